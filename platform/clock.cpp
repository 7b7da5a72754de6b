#include "platform/clock.h"

#include <chrono>
#include <ctime>

#include "platform/every_second.h"

namespace kl {
namespace {
int64_t MonotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// The count starts at 1 hour rather than 0 so that the program's "0 = not yet" second values
// never meet a real moment right after start-up.
SystemClock::SystemClock() : startMs_(MonotonicMs() - 3600 * 1000) {}

KL_EVERY_SECOND int64_t SystemClock::Milliseconds() const { return MonotonicMs() - startMs_; }

LocalTime SystemClock::Now() const {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday};
}

}  // namespace kl
