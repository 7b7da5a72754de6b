#pragma once

#include <cstdint>

#include "tariff/kostar01/german_calendar.h"

namespace kl::kostar01 {

using tariff::LocalTime;
using tariff::TariffAnswer;

TariffAnswer CallTarif(uint16_t zone, const LocalTime& now);

const char* LibInfo(uint8_t kind);
uint16_t ZoneCount(uint16_t group);
// kind 0 zone code, 1 band, 2 day type; an empty text where there is no name.
const char* Name(uint8_t kind, uint16_t index);

}  // namespace kl::kostar01
