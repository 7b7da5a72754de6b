#include "tariff_libs/dl_tariff.h"

namespace {
std::time_t gNow = 0;
}

// Stands in for the C library's clock: the modules loaded here bind to it.
extern "C" std::time_t time(std::time_t* t) noexcept {
  if (t != nullptr) *t = gNow;
  return gNow;
}

namespace kl::test {

void SetNow(std::time_t now) { gNow = now; }

std::time_t Utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return timegm(&t);
}

}  // namespace kl::test
