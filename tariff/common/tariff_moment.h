#pragma once
// What every country library's pure tariff works with: the local moment it answers for, its
// answer, and the seconds to the next change hour.
#include <cstdint>

namespace kl::tariff {

struct Date {
  int year;
  int month;  // 1..12
  int day;
};

struct LocalTime {
  Date date;
  int hour;
  int minute;
  int second;
};

// The seven outputs of CALLTARIF.
struct TariffAnswer {
  uint16_t unitPrice;
  uint16_t connectionPrice;
  int32_t unitLength;
  int32_t nextUnitLength;
  int32_t secondsToChange;
  uint8_t tariffBand;
  uint8_t dayType;
};

// Seconds from now to the next full hour changeHour; an hour not later than now lies on the
// following day, so the answer is 1 to 86400.
inline int32_t SecondsToChange(int changeHour, const LocalTime& now) {
  int hours = changeHour > now.hour ? changeHour - now.hour : changeHour + 24 - now.hour;
  return (hours * 60 - now.minute) * 60 - now.second;
}

}  // namespace kl::tariff
