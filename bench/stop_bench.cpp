// The whole Stop of a run (log and totals) against the log append alone, with a settings file of
// 1 KB and of 1 MB; how long a Stop takes to paint the stopped run, which it does before it writes
// anything; and how many times one Stop replaces the settings file.
//   stop_bench [rounds] [stops per round]
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/counter_window.h"
#include "bench_process.h"
#include "counting/log_file.h"
#include "paired_rounds.h"
#include "support/fake_clock.h"
#include "support/fake_host.h"

namespace kl::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kStart[] = "> Mo 01.07.1996 14:05:09\t\t\t(manuell)";
constexpr char kEnd[] = "  Mo 01.07.1996 14:05:44\t0.24 DM\t00:35\tCity/Nahbereich";

std::string Settings(size_t bytes) {
  std::string text = "[intern]\r\nfirsttime=1\r\n[protokoll]\r\nprotokollpfad=\r\n[ballast]\r\n";
  for (int i = 0; text.size() + 60 < bytes; ++i)
    text += "zeile" + std::to_string(i) + "=" + std::string(40, 'x') + "\r\n";
  return text;
}

// The counter window with the fake host and clock, in a program folder with the country libraries
// and a stand-in controls library; the settings file and the log are real files.
struct Program {
  TempFolder folder;
  test::FakeClock clock;
  test::FakeHost host{clock};
  ProgramFolderLoader loader{folder.Path()};
  std::unique_ptr<CounterWindow> window;

  explicit Program(size_t settingsBytes) {
    CopyProgramFile(KOSTLUPE_BIN_DIR, "kostar01.dll", folder.Path());
    CopyProgramFile(KOSTLUPE_BIN_DIR, "kostar02.dll", folder.Path());
    CopyProgramFile(KOSTLUPE_FIXTURE_DIR, "fixture_not_tariff.dll", folder.Path());
    std::rename(folder.File("fixture_not_tariff.dll").c_str(), folder.File("bwcc.dll").c_str());
    WriteText(folder.File("kostlupe.ini"), Settings(settingsBytes));
    window = std::make_unique<CounterWindow>(host, clock, loader, StartInfo{folder.File("kostlupe"), {}});
    window->Create();
    host.ShowWindow(true);
    window->OnPaint();
  }
  double StopsMs(int stops) {
    double total = 0;
    for (int i = 0; i < stops; ++i) {
      window->Start();
      clock.AdvanceMs(35000);
      auto begin = Clock::now();
      window->Stop();
      total += std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    }
    return total;
  }
};

// From the start of each Stop to its paint of the stopped run, in milliseconds.
std::vector<double> StopToPaintMs(Program& program, int stops) {
  std::vector<double> times;
  Clock::time_point begin;
  program.host.onPaintNow = [&] {
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
  };
  for (int i = 0; i < stops; ++i) {
    program.window->Start();
    program.clock.AdvanceMs(35000);
    begin = Clock::now();
    program.window->Stop();
  }
  program.host.onPaintNow = nullptr;
  return times;
}

void ReportStopToPaint(const std::vector<double>& times) {
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  if (sorted.empty()) return;
  std::printf("%-34s min %.3f median %.3f max %.3f ms (target <= 20, whatever the disk) %s\n",
              "stop -> stopped run painted", sorted.front(), sorted[sorted.size() / 2], sorted.back(),
              sorted[sorted.size() / 2] <= 20 ? "ok" : "OVER");
}

double AppendsMs(const std::string& path, int appends) {
  LogFile log(path);
  auto begin = Clock::now();
  for (int i = 0; i < appends; ++i) log.AppendRun(kStart, kEnd);
  return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

// Counts the times the settings file is written or replaced during one Stop.
int SettingsWritesOfOneStop(Program& program) {
  int watch = inotify_init1(IN_NONBLOCK);
  inotify_add_watch(watch, program.folder.Path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
  program.window->Start();
  program.clock.AdvanceMs(35000);
  program.window->Stop();
  int writes = 0;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + got;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      if (event->len && std::string(event->name) == "kostlupe.ini") ++writes;
      at += sizeof(inotify_event) + event->len;
    }
  }
  close(watch);
  return writes;
}

}  // namespace
}  // namespace kl::bench

int main(int argc, char** argv) {
  using namespace kl::bench;
  int rounds = argc > 1 ? std::stoi(argv[1]) : 15;
  int stops = argc > 2 ? std::stoi(argv[2]) : 20;
  std::printf("stop_bench: %d rounds of %d stops against as many log appends\n", rounds, stops);
  for (auto [name, bytes] : {std::pair{"1 KB", size_t{1} << 10}, std::pair{"1 MB", size_t{1} << 20}}) {
    Program program(bytes);
    std::string log = program.folder.File("kostlupe.log");
    Report(MeasurePairs(
               std::string("Stop, settings file of ") + name, "ms", rounds, [&] { return program.StopsMs(stops); },
               [&] { return AppendsMs(log, stops); }),
           0);
    ReportStopToPaint(StopToPaintMs(program, rounds * stops));
    std::printf("%-34s %d (target 1)\n", "settings writes of one Stop", SettingsWritesOfOneStop(program));
  }
  return 0;
}
