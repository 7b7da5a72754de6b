// A run's start under a contract: what the billing period has used of the pool, read back from
// the end of a log of 100 000 runs, against reading the whole log and splitting it into lines.
//   contract_bench [rounds]
#include <chrono>
#include <cstdio>
#include <string>

#include "bench_process.h"
#include "counting/contract/contract.h"
#include "log_files.h"
#include "paired_rounds.h"
#include "platform/clock.h"
#include "platform/library.h"
#include "tariff/tariff_binding.h"

namespace kl::bench {
namespace {

using Ms = std::chrono::duration<double, std::milli>;

LocalTime Today() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, 23, 59, 0, t.tm_wday};
}

double BeginRunMs(const std::string& rules, const std::string& log, const CallBills& bills) {
  Contract contract;
  const auto begin = std::chrono::steady_clock::now();
  contract.BeginRun(rules, log, "Mobilfunk", Today(), bills);
  const double ms = Ms(std::chrono::steady_clock::now() - begin).count();
  if (contract.AllowanceLeftNow() < 0) std::abort();
  return ms;
}

int Run(int rounds) {
  TempFolder folder;
  const std::string rules = folder.File("vertrag.tarif");
  WriteText(rules, kContractRules);
  ProgramFolderLoader loader(KOSTLUPE_BIN_DIR);
  TariffLibrary library;
  if (library.Bind(loader, kRulesLibraryName, rules) != TariffLibrary::BindResult::Bound) return 1;
  const CallBills bills = BillsOf(library);
  std::printf("contract_bench: %d rounds\n", rounds);
  // 50 a day: some 1 500 runs in the month so far; 3 400 a day: all of them in it.
  for (const int perDay : {50, 3400}) {
    const std::string log = MakeRecentRunsLog(folder.Path(), 100'000, perDay);
    const std::string what = "BeginRun, 100 000 runs, " + std::to_string(perDay) + " a day";
    Report(MeasurePairs(
               what, "ms", rounds, [&] { return BeginRunMs(rules, log, bills); }, [&] { return SplitLinesMs(log); }),
           0);
  }
  return 0;
}

}  // namespace
}  // namespace kl::bench

int main(int argc, char** argv) { return kl::bench::Run(argc > 1 ? std::stoi(argv[1]) : 15); }
