/*
 * Checks the counters that Clock derives from its milliseconds and the readings of SystemClock. A
 * clock with a fixed value makes the wrap of the tick count testable without waiting for it. The
 * system clock is checked against its starting range, its own earlier readings and the C library's
 * local time.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace kl {
namespace {

class FixedClock : public Clock {
 public:
  explicit FixedClock(int64_t ms) : ms_(ms) {}
  int64_t Milliseconds() const override { return ms_; }
  LocalTime Now() const override { return {}; }

 private:
  int64_t ms_;
};

TEST(ClockTest, TickCountWrapsAndSecondsDoNot) {
  // At 4'294'967'296 ms, which is 2^32, the tick count is back at 0 while the seconds go on from
  // 4'294'967. Fractions are dropped: 3'600'999 ms are 3600 seconds.
  struct Case {
    int64_t ms;
    uint32_t tickCount;
    int32_t seconds;
  } cases[] = {
      {0, 0, 0},
      {3'600'999, 3'600'999, 3600},
      {4'294'967'295, 4'294'967'295u, 4'294'967},
      {4'294'967'296, 0, 4'294'967},
      {4'294'968'296, 1000, 4'294'968},
      {100LL * 86'400'000, static_cast<uint32_t>(100LL * 86'400'000), 8'640'000},
  };
  for (const Case& c : cases) {
    FixedClock clock(c.ms);
    EXPECT_EQ(clock.TickCount(), c.tickCount) << c.ms;
    EXPECT_EQ(clock.Seconds(), c.seconds) << c.ms;
  }
}

TEST(ClockTest, SystemClockStartsAtAnHourAndNeverGoesBack) {
  SystemClock clock;
  int64_t first = clock.Milliseconds();
  EXPECT_GE(first, 3'600'000);
  EXPECT_LT(first, 3'660'000);
  int64_t last = first;
  for (int i = 0; i < 100000; ++i) {
    int64_t now = clock.Milliseconds();
    ASSERT_GE(now, last);
    last = now;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // real time passes
  EXPECT_GE(clock.Milliseconds() - first, 30);
  EXPECT_EQ(clock.TickCount() / 1000, static_cast<uint32_t>(clock.Seconds()));
}

TEST(ClockTest, SystemClockNowIsTheLocalTime) {
  SystemClock clock;
  // The times are comparable only if both fall in the same second; the first such attempt ends the
  // test.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::time_t t = std::time(nullptr);
    LocalTime now = clock.Now();
    if (std::time(nullptr) != t) continue;  // a second boundary passed in between
    std::tm tm{};
    localtime_r(&t, &tm);
    EXPECT_EQ(now.year, tm.tm_year + 1900);
    EXPECT_EQ(now.month, tm.tm_mon + 1);
    EXPECT_EQ(now.day, tm.tm_mday);
    EXPECT_EQ(now.hour, tm.tm_hour);
    EXPECT_EQ(now.minute, tm.tm_min);
    EXPECT_EQ(now.second, tm.tm_sec);
    EXPECT_EQ(now.weekday, tm.tm_wday);
    return;
  }
  FAIL() << "the second changed three times in a row";
}

}  // namespace
}  // namespace kl
