// kostlupe-protokoll as it runs, against the tight floor (a getline loop that splits each line at
// its tabs and sums the charges, streaming), both as processes of their own, each pinned to a core
// of its own, interleaved round by round, on logs of 10 000, 100 000 and 1 000 000 runs:
//   csv      the CSV to a pipe that is read and dropped          target <= 2 x the floor
//   months   --monate                                            target <= 1.5 x the floor
//   tarif    --tarif kostar01.dll, with TZ unset and with TZ set  target <= 1 s at 1 000 000 runs
//   memory   the CSV's peak resident memory, largest log against the smallest: flat, <= 1.1
// Arguments: rounds (11), then the numbers of runs (10000 100000 1000000 without any).
// log_export_bench --floor FILE is the floor's own process.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_process.h"
#include "log_files.h"
#include "paired_rounds.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Ran {
  double ms = 0;
  double peakMiB = 0;
};

std::string g_self;
int g_ourCore = -1, g_floorCore = -1;

// Runs a program on a core with its output to /dev/null; its time from fork to end and its memory.
Ran Run(const std::vector<std::string>& args, int core, const char* tz) {
  const auto begin = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (core >= 0) kl::bench::PinToCore(core);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    if (tz) {
      setenv("TZ", tz, 1);
    } else {
      unsetenv("TZ");
    }
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Ran ran{std::chrono::duration<double, std::milli>(Clock::now() - begin).count(), usage.ru_maxrss / 1024.0};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", args[0].c_str());
    std::exit(1);
  }
  return ran;
}

std::vector<std::string> Command(const std::string& path, std::vector<std::string> options) {
  std::vector<std::string> args{KOSTLUPE_BIN_DIR "/kostlupe-protokoll", "--format=de"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(path);
  return args;
}

Ran Floor(const std::string& path) { return Run({g_self, "--floor", path}, g_floorCore, nullptr); }

kl::bench::Figure Against(const std::string& what, int rounds, const std::vector<std::string>& command, const char* tz,
                          const std::string& path, std::vector<double>* peaks = nullptr) {
  return kl::bench::MeasurePairs(
      what, "ms", rounds,
      [&] {
        const Ran ran = Run(command, g_ourCore, tz);
        if (peaks) peaks->push_back(ran.peakMiB);
        return ran.ms;
      },
      [&] { return Floor(path).ms; });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--floor") == 0) return kl::bench::TightFloorSum(argv[2]) > 0 ? 0 : 1;
  g_self = fs::canonical("/proc/self/exe").string();
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 11;
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {10000, 100000, 1000000};
  const std::vector<int> cores = kl::bench::AllowedCores();
  if (cores.size() >= 2) g_ourCore = cores.back(), g_floorCore = cores[cores.size() - 2];
  std::printf("kostlupe-protokoll on core %d, the tight floor on core %d, %d rounds\n", g_ourCore, g_floorCore, rounds);
  char pattern[] = "/tmp/kl-export-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string folder = pattern;
  std::vector<double> firstPeaks, lastPeaks;
  for (const int runs : sizes) {
    const std::string path = kl::bench::MakeRunsLog(folder, runs);
    Floor(path);  // warms the page cache
    std::printf("%d runs, %.1f MiB\n", runs, static_cast<double>(fs::file_size(path)) / (1 << 20));
    std::vector<double> peaks;
    kl::bench::Report(Against("csv export", rounds, Command(path, {}), nullptr, path, &peaks), 2);
    kl::bench::Report(Against("--monate", rounds, Command(path, {"--monate"}), nullptr, path), 1.5);
    const int tarifRounds = runs >= 1000000 ? std::min(rounds, 5) : rounds;
    for (const char* tz : {static_cast<const char*>(nullptr), "Europe/Berlin"}) {
      const kl::bench::Figure tarif = Against(std::string("--tarif, TZ ") + (tz ? tz : "unset"), tarifRounds,
                                              Command(path, {"--tarif", "kostar01.dll"}), tz, path);
      kl::bench::Report(tarif, 0);
      const double median = kl::bench::MedianOf(tarif.ours);
      std::printf("%-34s %.3f s", "", median / 1000);
      if (runs >= 1000000) std::printf(" (target <= 1 s) %s", median <= 1000 ? "ok" : "OVER");
      std::printf("\n");
    }
    if (firstPeaks.empty()) firstPeaks = peaks;
    lastPeaks = peaks;
    fs::remove(path);
  }
  if (sizes.size() > 1) {
    kl::bench::Figure memory("csv peak memory, largest/smallest", "MiB");
    for (size_t i = 0; i < firstPeaks.size() && i < lastPeaks.size(); ++i) memory.Add(lastPeaks[i], firstPeaks[i]);
    kl::bench::Report(memory, 1.1);
  }
  fs::remove_all(folder);
  return 0;
}
