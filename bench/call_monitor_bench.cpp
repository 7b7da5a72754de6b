// Automatic mode with a router's call monitor (a quiet fake monitor on the loopback address),
// each program on an X server of its own:
//   call_monitor_bench idle [rounds] [seconds]  CPU with the monitor connected and quiet, against
//                                               the same program with the mode off, side by side
//   call_monitor_bench latency [rounds]         from a CONNECT line's sending to the counter's
//                                               next drawing, at the default interval of 3000 ms
#include <memory>
#include <string>
#include <thread>

#include "bench_process.h"
#include "e2e/x11_session.h"
#include "paired_rounds.h"
#include "support/fake_call_monitor.h"
#include "x_paint_watch.h"

namespace kl::bench {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string Settings(const std::string& autoKeys) {
  return "[intern]\r\nfirsttime=1\r\nfirstauto=2\r\n[protokoll]\r\nprotokollpfad=\r\n[auto]\r\n" + autoKeys;
}

std::string Line(const std::string& event) { return "21.12.26 10:00:00;" + event + ";"; }

struct Contender {
  TempFolder folder, runtime;
  test::X11Session x11;
  std::unique_ptr<PaintWatch> watch;
  std::unique_ptr<test::FakeCallMonitor> monitor;

  explicit Contender(bool watching) {
    CopyProgramFolder(KOSTLUPE_BIN_DIR, folder.Path());
    std::string keys = "auto=0\r\n";
    if (watching) {
      monitor = std::make_unique<test::FakeCallMonitor>();
      keys = "auto=1\r\nanrufmonitor=" + monitor->Address() + "\r\n";
    }
    WriteText(folder.File("kostlupe.ini"), Settings(keys));
    watch = std::make_unique<PaintWatch>(x11.Display().c_str());
  }
  bool Ok() const { return x11.Ok() && watch->Ok(); }
  // Started, first painted and, with a monitor, connected to it.
  std::unique_ptr<BenchProcess> Launch() {
    watch->Reset();
    auto process = std::make_unique<BenchProcess>(folder.Path(), "kostlupe", std::vector<std::string>{},
                                                  x11.Display(), runtime.Path());
    watch->WaitFirstPaint(std::chrono::seconds(20));
    if (monitor && !monitor->Accept(15000)) std::fprintf(stderr, "the program did not connect\n");
    return process;
  }
};

int Idle(int rounds, int seconds) {
  Contender watching(true), off(false);
  if (!watching.Ok() || !off.Ok()) return std::fprintf(stderr, "Xvfb with DAMAGE is needed\n"), 1;
  Figure cpu{"CPU, monitor connected and quiet", "ms"};
  for (int round = 0; round < rounds; ++round) {
    std::unique_ptr<BenchProcess> ours, theirs;
    if (round % 2 == 0) {
      ours = watching.Launch();
      theirs = off.Launch();
    } else {
      theirs = off.Launch();
      ours = watching.Launch();
    }
    SleepMs(3000);
    double ourStart = ours->CpuMs(), theirStart = theirs->CpuMs();
    SleepMs(seconds * 1000);
    cpu.Add(ours->CpuMs() - ourStart, theirs->CpuMs() - theirStart);
    ours->Quit();
    theirs->Quit();
    watching.monitor->Drop();
  }
  std::printf("(against the same program with the mode off, over %d s a round)\n", seconds);
  Report(cpu, 1.05);
  return 0;
}

// The display changes at the connection ("Start - 00:00"); the idle clock starts only 6 s after
// a change, so no other drawing comes between.
int Latency(int rounds) {
  Contender watching(true);
  if (!watching.Ok()) return std::fprintf(stderr, "Xvfb with DAMAGE is needed\n"), 1;
  WriteText(watching.folder.File("kostlupe.ini"),
            Settings("auto=1\r\nauto_intervall=3000\r\nanrufmonitor=" + watching.monitor->Address() + "\r\n"));
  std::unique_ptr<BenchProcess> process = watching.Launch();
  SleepMs(2000);
  std::vector<double> latencies;
  for (int round = 0; round < rounds; ++round) {
    watching.monitor->SendLine(Line("CALL;1;2;5551234;030123456;SIP0"));
    SleepMs(300);
    watching.watch->Drain();
    Clock::time_point sent = Clock::now();
    watching.monitor->SendLine(Line("CONNECT;1;2;030123456"));
    Clock::time_point painted = watching.watch->WaitNextPaint(std::chrono::seconds(5));
    if (painted != Clock::time_point{}) latencies.push_back(Ms(painted - sent).count());
    SleepMs(1300);
    watching.monitor->SendLine(Line("DISCONNECT;1;1"));
    SleepMs(2000);
  }
  process->Quit();
  if (latencies.empty()) return std::fprintf(stderr, "no drawing seen\n"), 1;
  std::sort(latencies.begin(), latencies.end());
  double median = MedianOf(latencies);
  std::printf("%-34s min %.2f median %.2f max %.2f ms over %zu rounds (target <= 20 ms) %s\n",
              "CONNECT line to repainted counter", latencies.front(), median, latencies.back(), latencies.size(),
              median <= 20 ? "ok" : "OVER");
  return 0;
}

}  // namespace
}  // namespace kl::bench

int main(int argc, char** argv) {
  using namespace kl::bench;
  std::string mode = argc > 1 ? argv[1] : "idle";
  int rounds = argc > 2 ? std::stoi(argv[2]) : 15;
  if (mode == "idle") return Idle(rounds, argc > 3 ? std::stoi(argv[3]) : 8);
  if (mode == "latency") return Latency(rounds);
  std::fprintf(stderr, "usage: call_monitor_bench idle [rounds] [seconds] | latency [rounds]\n");
  return 2;
}
