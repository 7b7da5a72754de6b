#pragma once

#include <array>
#include <cstdint>

#include "tariff/common/tariff_moment.h"

namespace kl::kostar01 {

using tariff::Date;

enum DayType : uint8_t { Workday = 0, Weekend = 1, Holiday = 2, ChristmasWeek = 3 };

// Days counted with 1 March 2008 = day 1, Gregorian throughout, so the count stays
// right past February 2100 where a four-year leap rule would not.
int32_t DayNumber(const Date& date);
bool IsSunday(int32_t dayNumber);
bool IsWeekendDay(int32_t dayNumber);
bool IsLeapYear(int year);
Date NextDay(const Date& date);

// Easter Sunday as a day number; the full moon table holds for 1900 to 2199.
int32_t EasterSunday(int year);

// 1 January, 1 May, 3 October, 24-26 and 31 December, Good Friday, Easter Sunday and
// Monday, Ascension, Whit Sunday and Monday.
std::array<int32_t, 13> Holidays(int year);

DayType DayTypeOf(const Date& date);

}  // namespace kl::kostar01
