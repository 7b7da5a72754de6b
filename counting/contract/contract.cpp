/*
 * Prices the running call under a contract, on top of what the billing period has already used.
 * BeginRun reads the terms afresh and replays the period's logged runs to fill used_ and
 * periodCharges_; RunCharge then reprices the whole call from that fixed base at each given second
 * and leaves the result in last_, which HintStatus and AllowanceLeftNow read. Without terms, also
 * after EndRun, the tariff's own charge and status pass through.
 */
#include "counting/contract/contract.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "counting/contract/period_log.h"

namespace kl {
namespace {

int64_t Moment(const LocalTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

}  // namespace

void Contract::BeginRun(const std::string& rulesPath, const std::string& logPath, const std::string& zone,
                        const LocalTime& start, const CallBills& bills) {
  terms_ = ReadContractFile(rulesPath).terms;
  notice_.clear();
  allowanceTold_ = limitTold_ = false;
  told_.clear();
  if (!terms_) return;
  zone_ = zone;
  bill_ = bills(zone, Moment(start));
  PeriodBill period(*terms_, terms_->PeriodOf(DayNumber(start.year, start.month, start.day)));
  if (!logPath.empty()) {
    ForEachRunOfPeriod(logPath, period.period, [&](const LogRunFields& run) {
      const std::optional<int64_t> began = LogStartMoment(run);
      if (!began || run.seconds < 0) return;
      period.Add(*terms_, std::string(run.zone), int32_t(std::min<int64_t>(run.seconds, INT32_MAX)),
                 bills(std::string(run.zone), *began));
    });
  }
  used_ = period.used;
  periodCharges_ = period.charges;
  // Pricing zero seconds shows what is left before the call. A pool already empty or a limit
  // already reached counts as told, so this run does not announce it again.
  last_ = ChargeUnderContract(*terms_, zone_, 0, 0, used_, bill_);
  const int64_t spent = terms_->baseFee + periodCharges_;
  limitTold_ = terms_->costLimit >= 0 && spent >= terms_->costLimit;
  allowanceTold_ = last_.leftBefore == 0;
}

uint32_t Contract::RunCharge(int32_t seconds, uint32_t tariffCharge) {
  if (!terms_) return tariffCharge;
  last_ = ChargeUnderContract(*terms_, zone_, seconds, tariffCharge, used_, bill_);
  // The charge must be above zero too: a call that has just used the pool up but costs nothing yet
  // gives no notice.
  if (!allowanceTold_ && last_.leftBefore > 0 && last_.taken >= last_.leftBefore && last_.charge > 0) {
    allowanceTold_ = true;
    notice_ = terms_->allowances[size_t(last_.allowance)].flat ? "Flat-Stunden aufgebraucht!"
                                                               : "Inklusivminuten aufgebraucht!";
  }
  // Checked second, so when both happen in one call the limit's notice replaces the allowance's.
  if (!limitTold_ && terms_->costLimit >= 0 && terms_->baseFee + periodCharges_ + last_.charge >= terms_->costLimit) {
    limitTold_ = true;
    notice_ = "Kostengrenze erreicht!";
  }
  return uint32_t(std::clamp<int64_t>(last_.charge, 0, UINT32_MAX));
}

std::string Contract::HintStatus(const std::string& moneyStatus) const {
  const bool covered = terms_ && last_.allowance >= 0 && last_.charge == 0 && last_.leftBefore != 0;
  if (covered && terms_->allowances[size_t(last_.allowance)].flat) return "Flat";
  if (covered && last_.leftBefore > 0) {
    // A minute begun counts as left, so that the pool shows 0 only when it is gone.
    return "noch " + std::to_string((last_.leftBefore - last_.taken + 59) / 60) + " Min. inklusive";
  }
  return told_.empty() ? moneyStatus : told_ + " " + moneyStatus;
}

std::string Contract::TakeNotice() {
  // The text is kept in told_ because notice_ is emptied here, and HintStatus goes on showing it
  // for the rest of the run.
  if (!notice_.empty()) told_ = notice_;
  return std::exchange(notice_, "");
}

int64_t Contract::AllowanceLeftNow() const {
  if (!terms_ || last_.allowance < 0 || last_.leftBefore < 0) return -1;
  return last_.leftBefore - last_.taken;
}

}  // namespace kl
