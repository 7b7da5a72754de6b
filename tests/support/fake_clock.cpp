#include "support/fake_clock.h"

#include <cstdlib>
#include <ctime>

#include "platform/library_moment.h"

namespace kl::test {
namespace {
const FakeClock* g_current = nullptr;
}

FakeClock::FakeClock() {
  setenv("TZ", "UTC", 1);
  tzset();
  SetLocal(1996, 7, 1, 10, 0, 0);
  g_current = this;
}

FakeClock::~FakeClock() {
  if (g_current == this) g_current = nullptr;
}

LocalTime FakeClock::Now() const {
  std::time_t t = WallSeconds();
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday};
}

void FakeClock::SetLocal(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  wallBase_ = timegm(&tm);
  tickBase_ = tick_ - tick_ % 1000;  // whole seconds of wall time change with whole ticks
}

void FakeClock::AdvanceMs(int64_t ms) { tick_ += ms; }

}  // namespace kl::test

// The C library's time() as the tariff libraries call it: the fake clock's moment while one exists.
extern "C" std::time_t time(std::time_t* result) {
  std::time_t now;
  if (const std::optional<std::time_t> imposed = kl::ImposedLibraryMoment()) {
    now = *imposed;
  } else if (kl::test::g_current) {
    now = kl::test::g_current->WallSeconds();
  } else {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    now = ts.tv_sec;
  }
  if (result) *result = now;
  return now;
}
