#pragma once

#include <cstdint>

namespace kl::kostar02 {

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

enum DayType : uint8_t { Workday = 0, Weekend = 1 };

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

int Weekday(const Date& date);                    // 0 = Sunday .. 6 = Saturday, Gregorian
DayType DayTypeOf(const Date& date, int offset);  // offset 0 today, 1 the following day

TariffAnswer CallTarif(uint16_t zone, const LocalTime& now);

const char* LibInfo(uint8_t kind);
uint16_t ZoneCount(uint16_t group);
// kind 0 zone code, 1 band, 2 day type; an empty text where there is no name.
const char* Name(uint8_t kind, uint16_t index);

}  // namespace kl::kostar02
