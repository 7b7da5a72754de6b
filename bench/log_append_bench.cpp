// AppendRun on a log of 100 MB against a new log: appending reads only the version line, so the
// two should cost about the same.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "counting/log_file.h"

namespace {

namespace fs = std::filesystem;

constexpr char kStart[] = "> Mo 01.07.1996 14:05:09\t\t\t(manuell)";
constexpr char kEnd[] = "  Mo 01.07.1996 14:05:44\t0.24 DM\t00:35\tCity/Nahbereich";
constexpr uintmax_t kBigLogBytes = 100u << 20;

class BenchFolder {
 public:
  BenchFolder() {
    char pattern[] = "/tmp/kl-bench-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~BenchFolder() { fs::remove_all(path_); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

const BenchFolder& Folder() {
  static const BenchFolder folder;
  return folder;
}

// Times AppendRun alone; prepare() runs outside the measured time.
template <typename Prepare>
void TimeAppends(benchmark::State& state, const kl::LogFile& log, Prepare prepare) {
  for (auto _ : state) {
    prepare();
    const auto begin = std::chrono::steady_clock::now();
    const auto message = log.AppendRun(kStart, kEnd);
    const auto end = std::chrono::steady_clock::now();
    if (message) state.SkipWithError(message->text.c_str());
    state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
  }
}

void BM_AppendRunNewLog(benchmark::State& state) {
  const std::string path = Folder().Path() + "/neu.log";
  TimeAppends(state, kl::LogFile(path), [&] { unlink(path.c_str()); });
}

// Built once: the benchmark function runs several times while it finds its iteration count.
const std::string& BigLog() {
  static const std::string path = [] {
    const std::string path = Folder().Path() + "/gross.log";
    kl::LogFile(path).AppendRun(kStart, kEnd);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    const std::string run = std::string(kStart) + "\r\n" + kEnd + "\r\n";
    std::string block;
    while (block.size() < (1u << 20)) block += run;
    for (uintmax_t size = fs::file_size(path); size < kBigLogBytes; size += block.size()) {
      out.write(block.data(), block.size());
    }
    return path;
  }();
  return path;
}

void BM_AppendRunLog100MB(benchmark::State& state) {
  const kl::LogFile log(BigLog());
  state.counters["log_MB"] = static_cast<double>(fs::file_size(BigLog())) / (1u << 20);
  TimeAppends(state, log, [] {});
}

BENCHMARK(BM_AppendRunNewLog)->UseManualTime();
BENCHMARK(BM_AppendRunLog100MB)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
