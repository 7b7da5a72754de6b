#pragma once
// A run's charges as the counter counts them, worked out from its length in whole seconds and the
// tariff library's answers at the seconds where it asks: for the log command's re-pricing, and for
// calls the program follows without showing them.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "tariff/tariff_binding.h"

namespace kl {

// The library's answer at a second of the run (0 at its start).
using AnswerAt = std::function<TariffAnswer(int64_t second)>;

// The charges in hundredths of a run of `seconds`: the connection price and the first unit at the
// start, a unit as each one begins; at a tariff change the unit in progress is stretched to the
// next unit length, and the first second past it charges that unit and asks the library anew.
int64_t PriceRun(const AnswerAt& answerAt, int64_t seconds);

// The whole seconds charged for a run measured in milliseconds: the nearest second, so that a
// run's log line, its totals and a re-pricing of the line all read the same length.
int32_t ChargedSeconds(int64_t milliseconds);

// The answers one run is charged by, each kept for the second it was asked at: the tariff at the
// run's own moments, also when it is priced only at its end.
class RecordedTariffs {
 public:
  // `now` asks the library at the present moment.
  explicit RecordedTariffs(std::function<TariffAnswer()> now) : now_(std::move(now)) {}
  // The run begins: the first answer.
  void Begin();
  // The charges after `seconds`; asks the library for each change the run has passed since the
  // last call. Called at least once a second while the run goes on.
  int64_t Charges(int64_t seconds);

 private:
  std::function<TariffAnswer()> now_;
  std::vector<std::pair<int64_t, TariffAnswer>> answers_;
};

}  // namespace kl
