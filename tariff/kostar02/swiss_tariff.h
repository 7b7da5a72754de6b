#pragma once

#include <cstdint>

#include "tariff/common/tariff_moment.h"

namespace kl::kostar02 {

using tariff::Date;
using tariff::LocalTime;
using tariff::TariffAnswer;

enum DayType : uint8_t { Workday = 0, Weekend = 1 };

int Weekday(const Date& date);                    // 0 = Sunday .. 6 = Saturday, Gregorian
DayType DayTypeOf(const Date& date, int offset);  // offset 0 today, 1 the following day

TariffAnswer CallTarif(uint16_t zone, const LocalTime& now);

const char* LibInfo(uint8_t kind);
uint16_t ZoneCount(uint16_t group);
// kind 0 zone code, 1 band, 2 day type; an empty text where there is no name.
const char* Name(uint8_t kind, uint16_t index);

}  // namespace kl::kostar02
