#pragma once
// A call charged under a contract: what its allowance takes of it and what it costs beyond, and a
// billing period's sums as its bill states them.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "counting/contract/terms.h"
#include "tariff/tariff_binding.h"

namespace kl {

// The tariff's bill of a call after some seconds: its amount in hundredths and the seconds its
// billing steps cover (up to the end of the step in progress).
struct BillAt {
  int64_t amount = 0;
  int64_t billed = 0;
};
using CallBill = std::function<BillAt(int32_t seconds)>;
// The bill of a call in the zone of this name begun at `start` (seconds since the epoch).
using CallBills = std::function<CallBill(const std::string& zone, int64_t start)>;

// The bills of a bound library: CALLCHARGE where the zone has it, else the counter's units at the
// library's present answer. A zone the library does not know is billed 0.
CallBills BillsOf(const TariffLibrary& library);

// What the allowances of a period have used, in seconds, one figure each.
using AllowanceUse = std::vector<int64_t>;

struct ContractCharge {
  int64_t charge = 0;       // hundredths
  int64_t taken = 0;        // seconds taken from the allowance
  int allowance = -1;       // the allowance drawn on, -1 none
  int64_t leftBefore = -1;  // what it had left before the call, -1 without limit
};

// A call of `seconds` whose tariff charge is `tariffCharge`: 0 while its allowance lasts; beyond,
// the tariff charge less the bill at the second the allowance ran out, so that the step then in
// progress is still included. A call that finds its allowance used up pays the whole bill.
ContractCharge ChargeUnderContract(const ContractTerms& terms, std::string_view zone, int32_t seconds,
                                   int64_t tariffCharge, const AllowanceUse& used, const CallBill& bill);

// A billing period's calls and what its bill states.
struct PeriodBill {
  struct Zone {
    std::string name;
    int64_t calls = 0, seconds = 0, charges = 0;
  };
  BillingPeriod period;
  std::vector<Zone> zones;  // in the order they first came
  AllowanceUse used;
  int64_t charges = 0;  // the calls' charges beyond allowances

  explicit PeriodBill(const ContractTerms& terms, BillingPeriod p) : period(p), used(terms.allowances.size(), 0) {}
  // Adds a call and gives what it was charged.
  ContractCharge Add(const ContractTerms& terms, const std::string& zone, int32_t seconds, const CallBill& bill);
  // Base fee and the calls' charges, at least the minimum spend.
  int64_t Total(const ContractTerms& terms) const;
};

// Each allowance's seconds left, -1 without limit.
int64_t AllowanceLeft(const ContractTerms& terms, const AllowanceUse& used, int allowance);

}  // namespace kl
