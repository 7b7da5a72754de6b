#pragma once

#include <cstdint>

#include "tariff/kostar01/german_calendar.h"

namespace kl::kostar01 {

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

TariffAnswer CallTarif(uint16_t zone, const LocalTime& now);

const char* LibInfo(uint8_t kind);
uint16_t ZoneCount(uint16_t group);
// kind 0 zone code, 1 band, 2 day type; an empty text where there is no name.
const char* Name(uint8_t kind, uint16_t index);

}  // namespace kl::kostar01
