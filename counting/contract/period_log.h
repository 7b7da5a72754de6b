#pragma once
// The runs of a billing period as the log holds them, read from the file's end: runs are logged
// as they end, so the reading stops at the first run that ended before the period began.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "counting/contract/terms.h"
#include "counting/log_reader.h"

namespace kl {

// The day number of a log date dd.mm.yyyy; empty when it is none.
std::optional<int64_t> LogDayNumber(std::string_view date);
// Seconds since the epoch of a run's local start; empty when its start cannot be read.
std::optional<int64_t> LogStartMoment(const LogRunFields& run);

// Gives each run that began within the period to `take`, in log order.
void ForEachRunOfPeriod(const std::string& logPath, BillingPeriod period,
                        const std::function<void(const LogRunFields&)>& take);

}  // namespace kl
