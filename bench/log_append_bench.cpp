// Appending a run to a log of 1 MB, 100 MB and 1 GB against appending to a small existing log:
// an append reads only the version line, so the size of the log should not matter.
//   log_append_bench [rounds] [appends per round]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_process.h"
#include "counting/log_file.h"
#include "paired_rounds.h"

namespace kl::bench {
namespace {

namespace fs = std::filesystem;

constexpr char kStart[] = "> Mo 01.07.1996 14:05:09\t\t\t(manuell)";
constexpr char kEnd[] = "  Mo 01.07.1996 14:05:44\t0.24 DM\t00:35\tCity/Nahbereich";

// A log with its header, filled with runs up to the size asked for.
std::string MakeLog(const TempFolder& folder, const std::string& name, uintmax_t bytes) {
  std::string path = folder.File(name);
  LogFile(path).AppendRun(kStart, kEnd);
  std::ofstream out(path, std::ios::binary | std::ios::app);
  std::string run = std::string(kStart) + "\r\n" + kEnd + "\r\n", block;
  while (block.size() < (1u << 20)) block += run;
  for (uintmax_t size = fs::file_size(path); size + block.size() <= bytes; size += block.size()) {
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  return path;
}

double AppendsMs(const std::string& path, int appends) {
  LogFile log(path);
  auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < appends; ++i) log.AppendRun(kStart, kEnd);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

}  // namespace
}  // namespace kl::bench

int main(int argc, char** argv) {
  using namespace kl::bench;
  int rounds = argc > 1 ? std::stoi(argv[1]) : 15;
  int appends = argc > 2 ? std::stoi(argv[2]) : 200;
  TempFolder folder;
  std::string small = MakeLog(folder, "klein.log", 4096);
  std::printf("log_append_bench: %d rounds of %d appends, against a small log of %ju bytes\n", rounds, appends,
              std::filesystem::file_size(small));
  for (auto [name, bytes] : {std::pair{"1 MB", 1ull << 20}, std::pair{"100 MB", 100ull << 20}, std::pair{"1 GB", 1ull << 30}}) {
    std::string big = MakeLog(folder, "gross.log", bytes);
    Report(MeasurePairs(
               std::string("append to a log of ") + name, "ms", rounds, [&] { return AppendsMs(big, appends); },
               [&] { return AppendsMs(small, appends); }),
           1.2);
    std::filesystem::remove(big);
  }
  return 0;
}
