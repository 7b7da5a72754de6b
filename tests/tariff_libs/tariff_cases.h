#pragma once
// Tables of (moment, zone) -> the seven outputs, shared by the tests of both libraries.
#include <gtest/gtest.h>

#include <ostream>
#include <tuple>

#include "tariff/common/tariff_moment.h"

namespace kl::tariff {

inline LocalTime At(int year, int month, int day, int hour, int minute = 0, int second = 0) {
  return {{year, month, day}, hour, minute, second};
}

inline auto Tie(const TariffAnswer& a) {
  return std::make_tuple(int(a.unitPrice), int(a.connectionPrice), a.unitLength, a.nextUnitLength, a.secondsToChange,
                         int(a.tariffBand), int(a.dayType));
}

struct Case {
  LocalTime now;
  uint16_t zone;
  TariffAnswer expected;  // unitPrice, connectionPrice, unitLength, nextUnitLength,
                          // secondsToChange, tariffBand, dayType
};

inline void PrintTo(const Case& c, std::ostream* os) {
  *os << "zone " << c.zone << " at " << c.now.date.year << "-" << c.now.date.month << "-" << c.now.date.day << " "
      << c.now.hour << ":" << c.now.minute << ":" << c.now.second;
}

}  // namespace kl::tariff
