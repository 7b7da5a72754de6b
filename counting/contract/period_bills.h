#pragma once
// The bills of billing periods worked out from the log's runs: for the log command's periods and
// its comparison of contracts.
#include <cstdint>
#include <string>
#include <vector>

#include "counting/contract/pricing.h"
#include "counting/log_reader.h"
#include "platform/library.h"

namespace kl {

// A run as the bills need it, owning its zone's name.
struct BilledCall {
  std::string zone;
  int64_t startDay = 0;
  int64_t start = 0;  // seconds since the epoch
  int32_t seconds = 0;
};

// The call of a run; false where its start or length cannot be read.
bool CallOfRun(const LogRunFields& run, BilledCall& call);

// The bills of the periods holding the calls (in log order), oldest first; the last `count`
// periods only when count > 0, ending with the period of the last call.
std::vector<PeriodBill> BillPeriods(const ContractTerms& terms, const std::vector<BilledCall>& calls,
                                    const CallBills& bills, int count = 0);
// The bills of the given periods under another contract.
std::vector<PeriodBill> BillPeriodsLike(const ContractTerms& terms, const std::vector<BillingPeriod>& periods,
                                        const std::vector<BilledCall>& calls, const CallBills& bills);

// "15.01.2027 – 14.02.2027".
std::string PeriodText(const BillingPeriod& period);
// Hundredths as "19,95 €".
std::string Euros(int64_t hundredths);
// The periods as text: calls and minutes per zone, each allowance used and left, the charges
// beyond, the base fee and the total the bill states.
std::string PeriodsText(const ContractTerms& terms, const std::vector<PeriodBill>& bills);
// The same as an HTML page, one bar per period.
std::string PeriodsHtml(const ContractTerms& terms, const std::vector<PeriodBill>& bills);

// What each contract would have cost per period and in all, and the cheapest.
struct ContractCosts {
  std::string name;
  ContractTerms terms;
  std::vector<PeriodBill> bills;
};
std::string ComparisonText(const std::vector<ContractCosts>& contracts);

// Contracts compared over the calls of the first one's last billing periods. Each is priced as it
// is added, so that one loaded rules library may be told the next file afterwards.
class ContractComparison {
 public:
  ContractComparison(std::vector<BilledCall> calls, int periods) : calls_(std::move(calls)), periods_(periods) {}
  void Add(std::string name, const ContractTerms& terms, const CallBills& bills);
  std::string Text() const { return ComparisonText(costs_); }

 private:
  std::vector<BilledCall> calls_;
  int periods_;
  std::vector<BillingPeriod> shared_;
  std::vector<ContractCosts> costs_;
};

// Reads the contract of the rules file at path into terms and binds the rules library to the
// file; the lines of [Vertrag] not understood go to lineFaults. Empty, or why it cannot be priced.
std::string BindContract(LibraryLoader& loader, const std::string& path, TariffLibrary& library, ContractTerms& terms,
                         std::vector<std::string>& lineFaults);

}  // namespace kl
