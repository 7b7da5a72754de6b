/*
 * Turns dates into a running day count and works out the day type from it. Weekdays are remainders
 * modulo 7, and the movable feasts lie at fixed distances from Easter Sunday. All the counts
 * compared or added here come from DayNumber and share its epoch.
 */
#include "tariff/kostar01/german_calendar.h"

#include <algorithm>

namespace kl::kostar01 {
namespace {

// Day of the paschal full moon plus 50, by year mod 19: 19 and above in March, below in April.
constexpr uint8_t kPaschalFullMoon[19] = {64, 53, 73, 61, 81, 68, 58, 78, 66, 55, 75, 63, 52, 72, 60, 80, 67, 57, 77};

// C++ division rounds toward zero, which would give days before March 2008 negative remainders;
// here day -1 modulo 7 is 6.
constexpr int32_t FloorDiv(int32_t a, int32_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
constexpr int32_t FloorMod(int32_t a, int32_t b) { return a - FloorDiv(a, b) * b; }

// Days since a fixed epoch of the Gregorian calendar, years starting in March.
int32_t CivilDays(int32_t year, int32_t marchMonth, int32_t day) {
  // With March as month 0 the leap day ends the year, so the month term needs no leap case: 0, 31
  // and 61 days precede March, April and May.
  return 365 * year + FloorDiv(year, 4) - FloorDiv(year, 100) + FloorDiv(year, 400) + (153 * marchMonth + 2) / 5 + day;
}

int DaysInMonth(int year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

int32_t DayNumber(const Date& date) {
  bool beforeMarch = date.month < 3;
  int32_t year = date.year - (beforeMarch ? 1 : 0);
  int32_t marchMonth = date.month + (beforeMarch ? 9 : -3);
  return CivilDays(year, marchMonth, date.day) - CivilDays(2008, 0, 0);
}

// Day 1 was a Saturday, so Sundays leave 2.
bool IsSunday(int32_t dayNumber) { return FloorMod(dayNumber, 7) == 2; }

bool IsWeekendDay(int32_t dayNumber) {
  int32_t r = FloorMod(dayNumber, 7);
  return r == 1 || r == 2;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

Date NextDay(const Date& date) {
  if (date.day < DaysInMonth(date.year, date.month)) return {date.year, date.month, date.day + 1};
  if (date.month < 12) return {date.year, date.month + 1, 1};
  return {date.year + 1, 1, 1};
}

int32_t EasterSunday(int year) {
  int v = kPaschalFullMoon[FloorMod(year, 19)] - 50;
  int32_t fullMoon = v >= 19 ? DayNumber({year, 3, v}) : DayNumber({year, 4, v});
  int32_t d = 2 - FloorMod(fullMoon, 7);
  // A full moon on a Sunday moves Easter a week on. For 2024 the table gives Monday 25 March,
  // remainder 3, so d becomes 6 and Easter is 31 March.
  if (d <= 0) d += 7;
  return fullMoon + d;
}

std::array<int32_t, 13> Holidays(int year) {
  int32_t easter = EasterSunday(year);
  return {DayNumber({year, 1, 1}),
          DayNumber({year, 5, 1}),
          DayNumber({year, 10, 3}),
          DayNumber({year, 12, 24}),
          DayNumber({year, 12, 25}),
          DayNumber({year, 12, 26}),
          DayNumber({year, 12, 31}),
          easter - 2,
          easter,
          easter + 1,
          easter + 39,
          easter + 49,
          easter + 50};
}

DayType DayTypeOf(const Date& date) {
  int32_t target = DayNumber(date);
  bool weekend = IsWeekendDay(target);
  auto holidays = Holidays(date.year);
  // Tested first, so a holiday on a weekend stays a Holiday.
  if (std::find(holidays.begin(), holidays.end(), target) != holidays.end()) return Holiday;
  if (date.month == 12 && date.day >= 27 && date.day <= 30) return weekend ? Holiday : ChristmasWeek;
  return weekend ? Weekend : Workday;
}

}  // namespace kl::kostar01
