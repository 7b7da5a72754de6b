// The export of a log of 100 000 runs (or the count given) against reading the same file and
// splitting it into lines with a plain loop (the floor), interleaved round by round:
//   csv      reading the log through the shared reader, the runs' fields and the CSV
//   months   the same reader and the months by zone (--monate)
// Target: each <= 2 x the floor. Then kostlupe-protokoll --tarif kostar01.dll on that log as
// the command runs, on one core (taskset -c 0): target <= 10 s, min/median/max of its rounds.
// Arguments: rounds (15), runs (100000).
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "counting/export/log_export.h"
#include "counting/log_reader.h"
#include "log_files.h"
#include "paired_rounds.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Collector : kl::LogVisitor {
  explicit Collector(kl::RunSink& sink) : sink(sink) {}
  void Run(const kl::LogRun& run) override { sink.Add(kl::ParseLogRun(run)); }
  kl::RunSink& sink;
};

size_t g_sink = 0;  // keeps the results alive

double Export(const std::string& path, bool months) {
  const auto begin = Clock::now();
  // Counted as written, as the command passes it on in blocks.
  struct Counted : kl::TextOut {
    void Write(std::string_view bytes) override { size += bytes.size(); }
    size_t size = 0;
  } counted;
  kl::CsvWriter csv(kl::CsvDialect::German, counted);
  kl::MonthTotaler totals;
  Collector collector(months ? static_cast<kl::RunSink&>(totals) : static_cast<kl::RunSink&>(csv));
  kl::ReadLog(path, collector);
  g_sink += months ? kl::MonthsText(totals.Months(), kl::CsvDialect::German).size() : counted.size;
  return Ms(Clock::now() - begin);
}

double Repricing(const std::string& path) {
  const std::string command =
      "taskset -c 0 " KOSTLUPE_BIN_DIR "/kostlupe-protokoll --tarif kostar01.dll '" + path + "' >/dev/null 2>&1";
  const auto begin = Clock::now();
  const int status = std::system(command.c_str());
  const double ms = Ms(Clock::now() - begin);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 100000;
  char pattern[] = "/tmp/kl-export-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string folder = pattern;
  const std::string path = kl::bench::MakeRunsLog(folder, runs);
  kl::bench::SplitLinesMs(path);  // warms the page cache
  std::printf("%d runs, %.1f MiB\n", runs, static_cast<double>(fs::file_size(path)) / (1 << 20));
  kl::bench::Report(kl::bench::MeasurePairs(
                        "csv export", "ms", rounds, [&] { return Export(path, false); },
                        [&] { return kl::bench::SplitLinesMs(path); }),
                    2);
  kl::bench::Report(kl::bench::MeasurePairs(
                        "months by zone", "ms", rounds, [&] { return Export(path, true); },
                        [&] { return kl::bench::SplitLinesMs(path); }),
                    2);
  std::vector<double> seconds;
  for (int i = 0; i < 3; ++i) seconds.push_back(Repricing(path) / 1000);
  std::sort(seconds.begin(), seconds.end());
  std::printf("%-34s min %.2f s median %.2f s max %.2f s (target <= 10 s) %s\n", "--tarif kostar01.dll, one core",
              seconds.front(), seconds[1], seconds.back(), seconds[1] <= 10 ? "ok" : "OVER");
  fs::remove_all(folder);
  return g_sink == 0;
}
