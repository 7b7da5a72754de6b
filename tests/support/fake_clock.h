#pragma once
#include <ctime>

#include "platform/clock.h"

namespace kl::test {

// A clock the test moves by hand. The wall time it shows is also what the C library's time()
// answers in the test executable, so the tariff libraries see the same moment.
class FakeClock : public Clock {
 public:
  FakeClock();
  ~FakeClock() override;
  int64_t Milliseconds() const override { return tick_; }
  LocalTime Now() const override;

  // Sets the local wall time (the tests run with TZ=UTC); the tick count is not touched.
  void SetLocal(int year, int month, int day, int hour, int minute, int second);
  void AdvanceMs(int64_t ms);
  std::time_t WallSeconds() const { return wallBase_ + static_cast<std::time_t>((tick_ - tickBase_) / 1000); }

 private:
  int64_t tick_ = 3'600'000;  // the program's tick counts start at an hour
  int64_t tickBase_ = 3'600'000;
  std::time_t wallBase_ = 0;
};

}  // namespace kl::test
