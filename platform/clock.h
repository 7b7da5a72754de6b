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
  // Milliseconds of a monotonic 64-bit count: never goes backwards, never wraps, does not jump
  // when the wall clock is set.
  virtual int64_t Milliseconds() const = 0;
  virtual LocalTime Now() const = 0;
  // The 32-bit tick count the program keeps in its fields; it wraps after about 49.7 days, so it
  // is only ever compared by differences.
  uint32_t TickCount() const { return static_cast<uint32_t>(Milliseconds()); }
  // The second count that runs are timed with, taken from the 64-bit count so that it never goes
  // backwards.
  int32_t Seconds() const { return static_cast<int32_t>(Milliseconds() / 1000); }
};

class SystemClock : public Clock {
 public:
  SystemClock();
  int64_t Milliseconds() const override;
  LocalTime Now() const override;

 private:
  int64_t startMs_;
};

}  // namespace kl
