// Automatic mode against the same program with the mode off, each on an X server of its own and
// with the simulated modem idle (tests/support/line_simulator.cpp):
//   automode_bench cpu [seconds] [rounds] [ms]  CPU of the register and in-use methods at an
//                                           interval (default 3000), round by round against the mode off
//   automode_bench syscalls [seconds] [ms]  system calls of one idle tick at an interval (strace,
//                                           root), and the files of the program's folder they touch
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/x11_session.h"
#include "support/program_fixture.h"

namespace kl::test {
namespace {

// CPU time of all threads of a process, in milliseconds.
double CpuMs(pid_t pid) {
  // The first number in schedstat is the thread's time on the CPU in nanoseconds. Threads that
  // have ended are no longer listed, so the sum covers the living ones.
  double total = 0;
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* dir = opendir(tasks.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
      double ns = 0;
      // A thread that ends between the listing and this read adds nothing.
      if (in >> ns) total += ns / 1e6;
    }
    closedir(dir);
  }
  return total;
}

// The program in a folder of its own with a simulated idle modem on a pseudo-terminal.
class Contender {
 public:
  Contender(std::string name, std::string autoKeys) : name_(std::move(name)) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    std::string device = ptsname(master_);
    CopyBuiltProgram(KOSTLUPE_BIN_DIR, folder_.Path());
    // The state file lies outside the program's folder, so reading it is not taken for a touch of
    // the program's own files. CTS without RI or DCD is what CodeFromStatus reads as an idle line.
    WriteFile(elsewhere_.File("lines"), "CTS DSR");
    // COM2_Geraet puts the pseudo-terminal in place of the default /dev/ttyS1. The [auto] section
    // must stay last, since autoKeys is appended to it.
    WriteFile(folder_.File("kostlupe.ini"),
              "[intern]\r\nfirsttime=1\r\nfirstauto=2\r\n[protokoll]\r\nprotokollpfad=\r\n"
              "[auto]\r\nCOM_Port=2\r\nCOM2_Geraet=" +
                  device + "\r\n" + autoKeys);
    // Only the program gets the preloaded simulator, not the bench. With exec it takes over the
    // shell's process id, so measuring that id measures the program and not a waiting shell.
    WriteFile(folder_.File("kostlupe-modem"),
              "#!/bin/sh\nLD_PRELOAD=" KOSTLUPE_LINE_SIMULATOR " KOSTLUPE_LINE_DEVICE=" + device +
                  " KOSTLUPE_LINE_STATE=" + elsewhere_.File("lines") + " exec \"$(dirname \"$0\")/kostlupe\" \"$@\"\n");
    for (const char* program : {"kostlupe", "kostlupe-modem"}) {
      std::filesystem::permissions(folder_.File(program), std::filesystem::perms::owner_exec,
                                   std::filesystem::perm_options::add);
    }
  }
  ~Contender() {
    if (master_ >= 0) close(master_);
  }
  bool Ok() const { return x11_.Ok() && master_ >= 0; }
  const std::string& Name() const { return name_; }
  const std::string& Folder() const { return folder_.Path(); }
  const std::string& Elsewhere() const { return elsewhere_.Path(); }  // the modem's and the bench's files
  // Must come before Pid and Stop, which use process_ unchecked. After Stop it may be called
  // again, as each round of Cpu does, with the same folder and X server.
  void Launch() {
    process_ = std::make_unique<ProgramProcess>(folder_.Path(), std::vector<std::string>{}, x11_.Display(),
                                                runtime_.Path(), "kostlupe-modem");
    x11_.WaitForWindow("^Kostenlupe by ZAK");
  }
  pid_t Pid() const { return process_->Pid(); }
  void Stop() {
    process_->Signal(SIGTERM);
    process_->Wait(5000);
    process_.reset();
  }

 private:
  std::string name_;
  X11Session x11_;
  TempDir folder_, runtime_, elsewhere_;
  int master_ = -1;
  // Declared last and so destroyed first, while the X server and the folders it was started with
  // still exist.
  std::unique_ptr<ProgramProcess> process_;
};

// Takes a copy because it sorts, and needs at least one ratio. With an even count the upper of the
// two middle values serves as the median: of four, the third. A limit of 0 prints no verdict.
void PrintRatios(const char* what, std::vector<double> ratios, double limit) {
  std::sort(ratios.begin(), ratios.end());
  double median = ratios[ratios.size() / 2];
  std::printf("%-40s ratio min %.2f median %.2f max %.2f", what, ratios.front(), median, ratios.back());
  if (limit > 0) std::printf(" (at most %.2f) %s", limit, median <= limit ? "ok" : "OVER");
  std::printf("\n");
}

// Measures the three contenders at the same time and compares them within each round, so that a
// busy spell of the machine weighs on all of them rather than on one.
int Cpu(int seconds, int rounds, int interval) {
  std::string every = "auto_intervall=" + std::to_string(interval) + "\r\n";
  // The high byte of 0x140F, 0x14, leads CheckLines to InUse; the low byte sets all four of the
  // method's test and report bits. The register contender names no method and runs with the
  // program's default.
  Contender off("mode off", "auto=0\r\n"), registers("register method", "auto=1\r\n" + every),
      inUse("in-use method", "auto=1\r\nauto_methode=5135\r\n" + every);  // 0x140F
  std::vector<Contender*> all{&off, &registers, &inUse};
  for (Contender* c : all) {
    if (!c->Ok()) return std::fprintf(stderr, "Xvfb and a pseudo-terminal are needed\n"), 1;
  }
  std::vector<double> registerRatios, inUseRatios;
  for (int round = 0; round < rounds; ++round) {
    // Side by side over the same seconds, each on its own server, started in a new order each round.
    std::rotate(all.begin(), all.begin() + 1, all.end());
    for (Contender* c : all) c->Launch();
    // Keeps the work of starting up out of the first reading.
    SleepMs(3000);
    std::vector<double> before;
    for (Contender* c : all) before.push_back(CpuMs(c->Pid()));
    SleepMs(seconds * 1000);
    double cpu[3];
    for (size_t i = 0; i < all.size(); ++i) {
      double used = CpuMs(all[i]->Pid()) - before[i];
      // The slot follows the contender, not its place in the rotated order: 0 is always mode off,
      // the divisor below.
      cpu[all[i] == &off ? 0 : all[i] == &registers ? 1 : 2] = used;
    }
    for (Contender* c : all) c->Stop();
    std::printf("round %d: mode off %.1f ms, register method %.1f ms, in-use method %.1f ms\n", round + 1, cpu[0],
                cpu[1], cpu[2]);
    // 55 ms against 50 ms with the mode off gives 1.10, within the limit of 1.2 set below.
    registerRatios.push_back(cpu[1] / cpu[0]);
    inUseRatios.push_back(cpu[2] / cpu[0]);
  }
  std::printf("CPU over %d idle seconds at an interval of %d ms, %d rounds:\n", seconds, interval, rounds);
  // Only the register method is held to a limit. The verdict is printed, and the exit status stays
  // 0 even for "OVER".
  PrintRatios("register method / mode off", registerRatios, 1.2);
  PrintRatios("in-use method / mode off", inUseRatios, 0);
  return 0;
}

// Traces the running program for some seconds (strace); the system calls it made, as lines of
// the trace file, or -1 without strace.
long TraceSyscalls(pid_t pid, int seconds, const std::string& trace, std::map<std::string, long>& byName) {
  // The child becomes strace and attaches to the running program, while the parent sleeps through
  // the measured time and then ends it.
  pid_t tracer = fork();
  if (tracer == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    std::string target = std::to_string(pid);
    execlp("strace", "strace", "-f", "-qq", "-o", trace.c_str(), "-p", target.c_str(), nullptr);
    // Reached only when strace could not be started; 127 tells the parent so. _exit leaves the
    // output buffers copied from the parent unwritten, which exit would print twice.
    _exit(127);
  }
  SleepMs(seconds * 1000);
  // On SIGINT strace detaches and the traced program runs on, so the caller still has to stop it.
  // A child that has already ended keeps its id until waitpid, so the signal cannot hit another
  // process.
  kill(tracer, SIGINT);
  int status = 0;
  waitpid(tracer, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return -1;
  long calls = 0;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    // With several threads strace may split a call into an "unfinished" and a "resumed" line; only
    // the first is counted.
    if (line.find("resumed>") != std::string::npos) continue;
    ++calls;
    // Skips the process id that -f puts in front: "1234 read(3, ..." is counted under "read".
    size_t name = line.find_first_not_of("0123456789 ");
    if (name != std::string::npos) ++byName[line.substr(name, line.find('(', name) - name)];
  }
  return calls;
}

int Syscalls(int seconds, int interval) {
  Contender off("mode off", "auto=0\r\n"),
      registers("register method", "auto=1\r\nauto_intervall=" + std::to_string(interval) + "\r\n"),
      inUse("in-use method", "auto=1\r\nauto_methode=5135\r\nauto_intervall=" + std::to_string(interval) + "\r\n");
  std::map<std::string, long> offByName;
  long offCalls = 0;
  // Runs them one after another. Mode off must be first, as its counts are subtracted from those
  // of the other two.
  for (Contender* c : {&off, &registers, &inUse}) {
    if (!c->Ok()) return std::fprintf(stderr, "Xvfb and a pseudo-terminal are needed\n"), 1;
    c->Launch();
    SleepMs(3000);
    std::string trace = c->Elsewhere() + "/calls.trace";
    std::map<std::string, long> byName;
    long calls = TraceSyscalls(c->Pid(), seconds, trace, byName);
    // Comes before the check of the result, so the program is also ended when strace is absent.
    c->Stop();
    if (calls < 0) return std::fprintf(stderr, "strace is needed (and the right to trace)\n"), 1;
    int touched = 0;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
      if (line.find(c->Folder()) != std::string::npos) {
        std::printf("  %s touched: %s\n", c->Name().c_str(), line.c_str());
        ++touched;
      }
    }
    if (c == &off) {
      offCalls = calls;
      offByName = byName;
      std::printf("%-16s %ld system calls in %d s\n", c->Name().c_str(), calls, seconds);
      continue;
    }
    // 30 s at 3000 ms are 10 ticks; 50 calls more than with the mode off make 5.0 per tick.
    double ticks = seconds * 1000.0 / interval;
    std::printf("%-16s %ld system calls in %d s: %.1f per tick of the mode, %d of the program's files touched\n",
                c->Name().c_str(), calls, seconds, (calls - offCalls) / ticks, touched);
    for (const auto& [name, count] : byName) {
      // A call that mode off never made is entered there as 0 and so counts in full.
      double perTick = (count - offByName[name]) / ticks;
      // Smaller shares would print as 0.0; calls made less often than with the mode off drop out
      // too.
      if (perTick >= 0.05) std::printf("    %-12s %.1f\n", name.c_str(), perTick);
    }
  }
  return 0;
}

}  // namespace
}  // namespace kl::test

// By default cpu takes a little over five minutes: 5 rounds of 3 s settling and 60 s measuring.
// Exit status 1 means something needed is absent, 2 an unknown mode.
int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "cpu";
  if (mode == "cpu") {
    return kl::test::Cpu(argc > 2 ? std::stoi(argv[2]) : 60, argc > 3 ? std::stoi(argv[3]) : 5,
                         argc > 4 ? std::stoi(argv[4]) : 3000);
  }
  if (mode == "syscalls") {
    return kl::test::Syscalls(argc > 2 ? std::stoi(argv[2]) : 30, argc > 3 ? std::stoi(argv[3]) : 3000);
  }
  std::fprintf(stderr, "usage: automode_bench cpu [seconds] [rounds] [interval] | syscalls [seconds] [interval]\n");
  return 2;
}
