#pragma once
// The contract while the counter runs: at a run's start, what the billing period has used of the
// run's allowance (from the runs of the period the log holds, priced anew under the contract as
// it now reads, so that a restart or a changed contract gives the same figure); during the run,
// its charge under the contract and the hint's status.
#include <cstdint>
#include <optional>
#include <string>

#include "counting/contract/pricing.h"
#include "counting/contract/terms.h"
#include "platform/clock.h"

namespace kl {

class Contract {
 public:
  // A run begins in `zone` at the local moment `start`; `rulesPath` is the bound rules file.
  void BeginRun(const std::string& rulesPath, const std::string& logPath, const std::string& zone,
                const LocalTime& start, const CallBills& bills);
  void EndRun() { terms_.reset(); }
  // The run's charge after `seconds` when the tariff charges `tariffCharge`.
  uint32_t RunCharge(int32_t seconds, uint32_t tariffCharge);
  // The hint's status: "Flat" or "noch 87 Min. inklusive" while the allowance covers the run, then
  // moneyStatus, after what the user was told in this run (the allowance used up, the period's
  // cost limit reached).
  std::string HintStatus(const std::string& moneyStatus) const;
  // What the user is told once, as it happens; empty at every other call.
  std::string TakeNotice();
  // Seconds the run's allowance has left after the last RunCharge; -1 without limit or allowance.
  int64_t AllowanceLeftNow() const;

 private:
  std::optional<ContractTerms> terms_;
  std::string zone_;
  CallBill bill_;
  AllowanceUse used_;
  int64_t periodCharges_ = 0;  // of the period's runs before this one
  ContractCharge last_;
  std::string notice_, told_;
  bool allowanceTold_ = false, limitTold_ = false;
};

}  // namespace kl
