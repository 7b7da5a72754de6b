#pragma once
// The present local moment as every country library reads it, anew at every call.
#include <ctime>

#include "tariff/common/tariff_moment.h"

namespace kl::tariff {

inline LocalTime LocalAt(std::time_t t) {
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return {{1970, 1, 1}, 0, 0, 0};
  return {{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

inline LocalTime LocalNow() { return LocalAt(std::time(nullptr)); }

}  // namespace kl::tariff
