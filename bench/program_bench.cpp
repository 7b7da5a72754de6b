// Kostenlupe against a minimal Qt program (a frameless label with a one-second timer), each on an
// X server of its own, round by round in alternating order:
//   program_bench startup [rounds]            first paint, CPU of start + 2 s + quit, peak memory
//   program_bench settings [rounds]           first paint with a 1 MB settings file vs a tiny one
//   program_bench idle [rounds] [seconds] [settle]
//                                             CPU while idle (the label's timer runs, text unchanged),
//                                             8 rounds of 120 s after the first 30 s unless given
//   program_bench counting [rounds] [seconds] [settle]
//                                             CPU during a counting run (the label's text changes)
//   program_bench counting-bill [rounds] [seconds] the same with a zone billed by the call's
//                                                    duration (the German template, 60/1)
//   program_bench contract [rounds]           first paint of a run's start under a contract with a
//                                             log of 100 000 runs
//   program_bench wakeups [rounds]            sleeps ended in the second after the first paint and
//                                             in the 5 s wait after a stop
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "bench_process.h"
#include "e2e/x11_session.h"
#include "log_files.h"
#include "paired_rounds.h"
#include "x_paint_watch.h"

namespace kl::bench {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

const std::string kTinySettings = "[intern]\r\nfirsttime=1\r\n[protokoll]\r\nprotokollpfad=\r\n";

// A program with its folder and an X server of its own.
struct Contender {
  std::string program;
  std::vector<std::string> args;
  TempFolder folder;
  TempFolder runtime;
  test::X11Session x11;
  std::unique_ptr<PaintWatch> watch;
  int core = -1;  // the one core it runs on, -1: any

  Contender(std::string name, std::vector<std::string> arguments, const std::string& settings)
      : program(std::move(name)), args(std::move(arguments)) {
    if (program == "kostlupe") {
      CopyProgramFolder(KOSTLUPE_BIN_DIR, folder.Path());
    } else {
      CopyProgramFile(BENCH_DIR, program, folder.Path());
    }
    WriteText(folder.File("kostlupe.ini"), settings);
    watch = std::make_unique<PaintWatch>(x11.Display().c_str());
  }
  bool Ok() const { return x11.Ok() && watch->Ok(); }
  std::unique_ptr<BenchProcess> Launch() {
    watch->Reset();
    return std::make_unique<BenchProcess>(folder.Path(), program, args, x11.Display(), runtime.Path(), core);
  }
  // Starts the program; the milliseconds to its first paint, or -1.
  double LaunchToFirstPaint(std::unique_ptr<BenchProcess>& process) {
    process = Launch();
    Clock::time_point painted = watch->WaitFirstPaint(std::chrono::seconds(20));
    return painted == Clock::time_point{} ? -1 : Ms(painted - process->Started()).count();
  }
};

std::string Settings1MB() {
  std::string text = kTinySettings + "[ballast]\r\n";
  for (int i = 0; text.size() < (1u << 20); ++i)
    text += "zeile" + std::to_string(i) + "=" + std::string(40, 'x') + "\r\n";
  return text;
}

size_t SharedLibraries(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> libraries;
  for (std::string line; std::getline(maps, line);) {
    size_t slash = line.find('/');
    if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
      libraries.insert(line.substr(slash));
  }
  return libraries.size();
}

// What one start of a program shows: first paint, CPU of its whole life, memory, libraries.
struct StartFigures {
  std::vector<double> paint, cpu, memory, libraries;

  void Measure(Contender& contender) {
    std::unique_ptr<BenchProcess> process;
    paint.push_back(contender.LaunchToFirstPaint(process));
    SleepMs(2000);
    libraries.push_back(static_cast<double>(SharedLibraries(process->Pid())));
    Ended ended = process->Quit();
    cpu.push_back(ended.cpuMs);
    memory.push_back(ended.peakMiB);
  }
};

Figure Paired(const char* what, const char* unit, const std::vector<double>& ours, const std::vector<double>& theirs) {
  Figure figure{what, unit};
  for (size_t round = 0; round < ours.size() && round < theirs.size(); ++round) figure.Add(ours[round], theirs[round]);
  return figure;
}

int Startup(Contender& ours, Contender& theirs, int rounds) {
  StartFigures our, their;
  Interleave(
      rounds, [&](int) { our.Measure(ours); }, [&](int) { their.Measure(theirs); });
  Report(Paired("start to first paint", "ms", our.paint, their.paint), 1.1);
  Report(Paired("CPU of start, 2 s shown, quit", "ms", our.cpu, their.cpu), 1.15);
  Report(Paired("peak memory", "MiB", our.memory, their.memory), 1.1);
  std::printf("%-34s %10.0f against %.0f (target: at most 5 more)\n", "shared libraries mapped",
              MedianOf(our.libraries), MedianOf(their.libraries));
  return 0;
}

int SettingsSize(int rounds) {
  Contender big("kostlupe", {}, Settings1MB()), tiny("kostlupe", {}, kTinySettings);
  if (!big.Ok() || !tiny.Ok()) return 1;
  StartFigures withBig, withTiny;
  Interleave(
      rounds, [&](int) { withBig.Measure(big); }, [&](int) { withTiny.Measure(tiny); });
  Report(Paired("first paint, 1 MB vs tiny settings", "ms", withBig.paint, withTiny.paint), 1.2);
  return 0;
}

// A run begins at the start under a contract whose pool the log's 100 000 runs draw on (50 a day,
// the last today), so that the start reads the period's runs back from the log's end.
int ContractStart(int rounds) {
  Contender ours("kostlupe", {"/start"}, "");
  Contender theirs("minimal_label", {"--timer"}, kTinySettings);
  if (!ours.Ok() || !theirs.Ok()) return 1;
  WriteText(ours.folder.File("kostlupe.ini"),
            "[intern]\r\nfirsttime=1\r\n[protokoll]\r\nprotokollpfad=" + ours.folder.Path() +
                "\r\n[tarif]\r\nbasis=kostar03.dll\r\naktiv=1\r\n");
  WriteText(ours.folder.File("kostar03.tarif"), kContractRules);
  std::filesystem::rename(MakeRecentRunsLog(ours.folder.Path(), 100'000, 50), ours.folder.File("kostlupe.log"));
  StartFigures our, their;
  Interleave(
      rounds, [&](int) { our.Measure(ours); }, [&](int) { their.Measure(theirs); });
  Report(Paired("first paint, a run under a contract, 100 000 runs logged", "ms", our.paint, their.paint), 1.1);
  return 0;
}

// Both programs run side by side, each on its own server, over the same stretch of time. Each
// round starts them anew, in alternating order: where in the second each one wakes is set when
// its timer starts and shifts what a wake-up costs, so rounds of the same two processes would
// all share one draw of it.
// Each program on a core of its own, so that neither takes the other's caches or waits for it.
int CpuOver(Contender& ours, Contender& theirs, int rounds, int seconds, int settleSeconds, const char* what) {
  const std::vector<int> cores = AllowedCores();
  if (cores.size() >= 3) {
    ours.core = cores[cores.size() - 1];
    theirs.core = cores[cores.size() - 2];
  }
  std::printf("%d rounds of %d s after the first %d s; cores %d and %d\n", rounds, seconds, settleSeconds, ours.core,
              theirs.core);
  Figure cpu{what, "ms"};
  for (int round = 0; round < rounds; ++round) {
    std::unique_ptr<BenchProcess> our, their;
    if (round % 2 == 0) {
      ours.LaunchToFirstPaint(our);
      theirs.LaunchToFirstPaint(their);
    } else {
      theirs.LaunchToFirstPaint(their);
      ours.LaunchToFirstPaint(our);
    }
    SleepMs(settleSeconds * 1000);
    double ourStart = our->CpuMs(), theirStart = their->CpuMs();
    SleepMs(seconds * 1000);
    cpu.Add(our->CpuMs() - ourStart, their->CpuMs() - theirStart);
    our->Quit();
    their->Quit();
  }
  Report(cpu, 1.1);
  return 0;
}

long SwitchesDuring(BenchProcess& process, int ms) {
  long before = process.VoluntarySwitches();
  SleepMs(ms);
  return process.VoluntarySwitches() - before;
}

// A sleep that ends is a wake-up; a wait that sleeps until its events arrive has few of them. The
// wait after a stop is measured from 0.8 s after the click to 3.8 s, when the stop is done and no
// event arrives; from the click to the end also counts the click's X events, the stop and the
// tear-down, which the minimal program has no counterpart of.
int Wakeups(Contender& ours, Contender& theirs, int rounds) {
  Contender stopping("kostlupe", {"/start", "/exit"}, kTinySettings);
  if (!stopping.Ok()) return 1;
  Figure afterPaint{"wake-ups in 1 s after first paint", ""};
  Figure inWait{"wake-ups in 3 s of the wait after a stop", ""};
  Figure clickToEnd{"wake-ups from the stopping click to the end", ""};
  for (int round = 0; round < rounds; ++round) {
    std::unique_ptr<BenchProcess> our, their, stopped;
    ours.LaunchToFirstPaint(our);
    long ourSwitches = SwitchesDuring(*our, 1000);
    our->Quit();
    theirs.LaunchToFirstPaint(their);
    afterPaint.Add(ourSwitches, SwitchesDuring(*their, 1000));
    long theirThree = SwitchesDuring(*their, 3000);
    long theirFive = theirThree + SwitchesDuring(*their, 2000);
    their->Quit();
    stopping.LaunchToFirstPaint(stopped);
    SleepMs(1500);
    std::string window = stopping.x11.WaitForWindow("^Kostenlupe");
    long atClick = stopped->VoluntarySwitches();
    stopping.x11.XDoTool("mousemove --window " + window + " 5 5 click 1");
    SleepMs(800);
    inWait.Add(SwitchesDuring(*stopped, 3000), theirThree);
    Ended ended = stopped->WaitForEnd(15000);
    clickToEnd.Add(ended.voluntarySwitches - atClick, theirFive);
  }
  std::printf("(against the minimal program over the same time, its one-second timer running)\n");
  ReportCounts(afterPaint, 5);
  ReportCounts(inWait, 5);
  ReportCounts(clickToEnd, -1);
  return 0;
}

}  // namespace
}  // namespace kl::bench

int main(int argc, char** argv) {
  using namespace kl::bench;
  std::string mode = argc > 1 ? argv[1] : "startup";
  // Idle is measured over minutes: a second's wake-up costs as much as the cold caches it finds,
  // and short windows scatter far more than the difference looked for.
  const bool idle = mode == "idle";
  int rounds = argc > 2 ? std::stoi(argv[2]) : idle ? 8 : 15;
  int seconds = argc > 3 ? std::stoi(argv[3]) : idle ? 120 : 8;
  int settle = argc > 4 ? std::stoi(argv[4]) : idle ? 30 : 3;
  if (mode == "settings") return SettingsSize(rounds);
  if (mode == "contract") return ContractStart(rounds);
  const bool billed = mode == "counting-bill";
  bool counting = mode == "counting" || billed;
  const std::string settings = billed ? kTinySettings + "[tarif]\r\nbasis=kostar05.dll\r\naktiv=2\r\n" : kTinySettings;
  Contender ours("kostlupe", counting ? std::vector<std::string>{"/start"} : std::vector<std::string>{}, settings);
  Contender theirs("minimal_label", {counting ? "--tick" : "--timer"}, kTinySettings);
  if (!ours.Ok() || !theirs.Ok()) {
    std::fprintf(stderr, "Xvfb with the DAMAGE extension is needed\n");
    return 1;
  }
  std::printf("program_bench %s: %d rounds\n", mode.c_str(), rounds);
  if (mode == "startup") return Startup(ours, theirs, rounds);
  if (idle) return CpuOver(ours, theirs, rounds, seconds, settle, "CPU while idle");
  if (counting) return CpuOver(ours, theirs, rounds, seconds, settle, "CPU while counting");
  if (mode == "wakeups") return Wakeups(ours, theirs, rounds);
  std::fprintf(stderr,
               "usage: program_bench startup|settings|contract|idle|counting|counting-bill|wakeups [rounds] [seconds] "
               "[settle seconds]\n");
  return 2;
}
