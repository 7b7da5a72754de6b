// Kostenlupe against a minimal Qt program, side by side on an X server of their own:
//   program_bench startup [runs]     time from exec to the visible window, and peak memory
//   program_bench idle [seconds]     CPU while idle (the minimal program runs a one-second timer)
//   program_bench counting [seconds] CPU during a counting run (the minimal program updates a label)
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/x11_session.h"
#include "support/program_fixture.h"

namespace kl::test {
namespace {

using Clock = std::chrono::steady_clock;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// CPU time of all threads of a process, in milliseconds.
double CpuMs(pid_t pid) {
  double total = 0;
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* dir = opendir(tasks.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
      double ns = 0;
      if (in >> ns) total += ns / 1e6;
    }
    closedir(dir);
  }
  return total;
}

// Peak resident memory in MiB.
double PeakMiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

class Contender {
 public:
  Contender(std::string name, std::string folder, std::string program, std::string title)
      : name_(std::move(name)), folder_(std::move(folder)), program_(std::move(program)), title_(std::move(title)) {}
  const std::string& Name() const { return name_; }

  // Starts the program and returns the milliseconds until its window is visible.
  double Launch(const X11Session& x11, const TempDir& runtime, std::vector<std::string> args) {
    Clock::time_point begin = Clock::now();
    process_ = std::make_unique<ProgramProcess>(folder_, args, x11.Display(), runtime.Path(), program_);
    while (x11.XDoTool("search --onlyvisible --name '" + title_ + "'").empty()) {
      if (Clock::now() - begin > std::chrono::seconds(20)) return -1;
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
  }
  pid_t Pid() const { return process_->Pid(); }
  void Stop() {
    process_->Signal(SIGTERM);
    process_->Wait(5000);
    process_.reset();
  }

 private:
  std::string name_, folder_, program_, title_;
  std::unique_ptr<ProgramProcess> process_;
};

struct Setup {
  X11Session x11;
  TempDir folder;
  TempDir runtime;
  Contender kostenlupe{"kostlupe", folder.Path(), "kostlupe", "^Kostenlupe by ZAK"};
  Contender minimal{"minimal", BENCH_DIR, "minimal_label", "^minimal label$"};
  Setup() {
    for (const char* file : {"kostlupe", "kostlupe.hlp", "kostar01.dll", "kostar02.dll", "bwcc.dll"}) {
      CopyFile(std::string(KOSTLUPE_BIN_DIR) + "/" + file, folder.File(file));
    }
    WriteFile(folder.File("kostlupe.ini"), "[intern]\r\nfirsttime=1\r\n[protokoll]\r\nprotokollpfad=\r\n");
  }
};

void Report(const char* what, double ours, double theirs, double limit, const char* unit) {
  double ratio = ours / theirs;
  std::printf("%-26s kostlupe %9.1f %s  minimal %9.1f %s  ratio %.2f (at most %.2f) %s\n", what, ours, unit, theirs,
              unit, ratio, limit, ratio <= limit ? "ok" : "OVER");
}

int Startup(Setup& s, int runs) {
  std::vector<double> ours, theirs, ourMemory, theirMemory;
  for (int i = 0; i < runs; ++i) {
    for (auto [contender, times, memory] :
         {std::tuple{&s.kostenlupe, &ours, &ourMemory}, std::tuple{&s.minimal, &theirs, &theirMemory}}) {
      times->push_back(contender->Launch(s.x11, s.runtime, {}));
      SleepMs(1500);
      memory->push_back(PeakMiB(contender->Pid()));
      contender->Stop();
    }
  }
  Report("exec to visible window", Median(ours), Median(theirs), 1.5, "ms ");
  Report("peak memory", Median(ourMemory), Median(theirMemory), 1.3, "MiB");
  return 0;
}

int CpuOver(Setup& s, int seconds, std::vector<std::string> ourArgs, std::vector<std::string> theirArgs,
            const char* what) {
  s.kostenlupe.Launch(s.x11, s.runtime, ourArgs);
  s.minimal.Launch(s.x11, s.runtime, theirArgs);
  SleepMs(3000);
  double ours = CpuMs(s.kostenlupe.Pid()), theirs = CpuMs(s.minimal.Pid());
  SleepMs(seconds * 1000);
  ours = CpuMs(s.kostenlupe.Pid()) - ours;
  theirs = CpuMs(s.minimal.Pid()) - theirs;
  s.kostenlupe.Stop();
  s.minimal.Stop();
  Report(what, ours, theirs, 1.5, "ms ");
  return 0;
}

}  // namespace
}  // namespace kl::test

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "startup";
  kl::test::Setup setup;
  if (!setup.x11.Ok()) {
    std::fprintf(stderr, "Xvfb is needed\n");
    return 1;
  }
  if (mode == "startup") return kl::test::Startup(setup, argc > 2 ? std::stoi(argv[2]) : 5);
  int seconds = argc > 2 ? std::stoi(argv[2]) : (mode == "idle" ? 60 : 600);
  if (mode == "idle") return kl::test::CpuOver(setup, seconds, {}, {"--timer"}, "CPU while idle");
  if (mode == "counting") return kl::test::CpuOver(setup, seconds, {"/start"}, {"--tick"}, "CPU while counting");
  std::fprintf(stderr, "usage: program_bench startup|idle|counting [runs|seconds]\n");
  return 2;
}
