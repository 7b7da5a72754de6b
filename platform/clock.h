#pragma once
#include <cstdint>

namespace kl {

// Local date and time, broken down.
struct LocalTime {
  int year = 1996;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 0;  // 0 = Sunday
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds of a monotonic clock: never goes backwards, does not jump when the wall
  // clock is set.
  virtual uint32_t TickCount() const = 0;
  virtual LocalTime Now() const = 0;
  // The second count that runs are timed with.
  int32_t Seconds() const { return static_cast<int32_t>(TickCount() / 1000); }
};

class SystemClock : public Clock {
 public:
  SystemClock();
  uint32_t TickCount() const override;
  LocalTime Now() const override;

 private:
  int64_t startMs_;
};

}  // namespace kl
