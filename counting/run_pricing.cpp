/*
 * Prices a run by replaying it from its start: PriceRun steps from one tariff change to the next
 * and counts the whole units in between. RecordedTariffs feeds it stored answers, so the same
 * replay can be repeated while the run goes on. Begin must come before the first Charges, or
 * second 0 gets a later answer.
 */
#include "counting/run_pricing.h"

#include <algorithm>
#include <cmath>

namespace kl {
namespace {

// The counter's state between the library's answers, in the widths of a sum (no 16-bit wrap).
struct Counting {
  TariffAnswer answer{};
  int64_t chargeBase = 0;
  int64_t runStart = 0;  // seconds after the start where the timing began anew
  bool pending = false;  // a tariff change passed; the unit in progress is stretched
  double changeMoment = 0;
  int64_t pendingFrom = 0;
};

// PriceRun divides by the unit length, so one of 0 or less becomes 1.
TariffAnswer Usable(TariffAnswer answer) {
  answer.unitLength = std::max<int32_t>(answer.unitLength, 1);
  return answer;
}

}  // namespace

int64_t PriceRun(const AnswerAt& answerAt, int64_t seconds) {
  Counting c;
  c.answer = Usable(answerAt(0));
  c.chargeBase = c.answer.unitPrice + c.answer.connectionPrice;
  for (;;) {
    const TariffAnswer& a = c.answer;
    if (!c.pending) {
      const int64_t at = std::max<int64_t>(1, a.secondsToChange);
      if (c.runStart + at > seconds) break;
      // A change at 120 s with unitLength 9000 and nextUnitLength 6000 finds 3000 of a unit used;
      // the other two thirds last 40 s, so changeMoment is 160.
      const int64_t used = (at * 100) % a.unitLength;
      c.chargeBase += a.unitPrice * ((at * 100) / a.unitLength);
      c.changeMoment = at + (1.0 - static_cast<double>(used) / a.unitLength) * a.nextUnitLength / 100.0;
      c.pending = true;
      c.pendingFrom = at;
    } else {
      const int64_t at = std::max<int64_t>(c.pendingFrom + 1, static_cast<int64_t>(std::ceil(c.changeMoment)));
      if (c.runStart + at > seconds) break;
      c.pending = false;
      c.chargeBase += a.unitPrice;
      c.runStart += at;
      c.answer = Usable(answerAt(c.runStart));
    }
  }
  // The unit being stretched was paid when it began and is already in chargeBase.
  if (c.pending) return c.chargeBase;
  return c.chargeBase + c.answer.unitPrice * (((seconds - c.runStart) * 100) / c.answer.unitLength);
}

// 1499 ms give 1 second, 1500 give 2; a negative length gives 0.
int32_t ChargedSeconds(int64_t milliseconds) {
  return static_cast<int32_t>(std::max<int64_t>(0, (milliseconds + 500) / 1000));
}

void RecordedTariffs::Begin() { answers_.assign(1, {0, now_()}); }

int64_t RecordedTariffs::Charges(int64_t seconds) {
  return PriceRun(
      [this](int64_t second) {
        const auto kept =
            std::find_if(answers_.begin(), answers_.end(), [&](const auto& a) { return a.first == second; });
        if (kept != answers_.end()) return kept->second;
        answers_.emplace_back(second, now_());
        return answers_.back().second;
      },
      seconds);
}

}  // namespace kl
