/*
 * Checks the day numbering and day types of the kl::kostar01 calendar against sources that do not
 * share its code: std::chrono, a plain four-year leap rule and an included Easter table. Dates
 * reach chrono through SysDays and come back through ToDate, so the expected values rest on
 * chrono's Gregorian calendar. The tests go from single known dates over whole ranges of years to
 * the holidays that move with Easter, and at last to the day type, which combines weekday and
 * holiday list. Day 1 is 1 March 2008, hence the 1 added or taken off wherever a day number meets
 * a chrono date.
 */
#include "tariff/kostar01/german_calendar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace kl::kostar01 {
namespace {

namespace chr = std::chrono;

struct YearMonthDay {
  int year;
  int month;
  int day;
};

constexpr YearMonthDay kNcalEaster[] = {
#include "tariff_libs/easter_ncal.inc"
};

chr::sys_days SysDays(const Date& d) {
  return chr::sys_days{chr::year{d.year} / chr::month(unsigned(d.month)) / chr::day(unsigned(d.day))};
}

Date ToDate(chr::sys_days days) {
  chr::year_month_day ymd{days};
  return {int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day()))};
}

// The 16-bit day count with a leap year every fourth year, as the tariff has always used
// it inside 1 March 1986 .. 28 February 2031.
int16_t FourYearDayNumber(const Date& d) {
  int m = d.month >= 3 ? d.month - 3 : d.month + 9;
  // January and February count as months 10 and 11 of the year before, so a leap day ends its
  // counted year and shifts no month within it.
  int y = d.month >= 3 ? d.year : d.year - 1;
  // A counted year has 1461 / 4 days. At the ends of the range y - 2008 is -22 and 22, so t is
  // -32142 and 32142, which still fits in 16 bits; one year further it would be 33603.
  int t = (y - 2008) * 1461;
  // Rounds down below zero too: for January 1996 y is 1995, t is -18993 and q is -4749, where
  // plain division would give -4748.
  int q = t >= 0 ? t / 4 : -((-t + 3) / 4);
  // For 7 April 1996 this is -4383 + 31 + 7 = -4345.
  return int16_t(q + (153 * m + 2) / 5 + d.day);
}

TEST(GermanCalendar, DayNumbersOfKnownDates) {
  EXPECT_EQ(DayNumber({2008, 3, 1}), 1);
  EXPECT_EQ(DayNumber({1996, 4, 7}), -4345);
  EXPECT_EQ(DayNumber({1996, 12, 31}), -4077);
  EXPECT_TRUE(IsSunday(DayNumber({1996, 4, 7})));
  EXPECT_TRUE(IsWeekendDay(DayNumber({2008, 3, 1})));
}

TEST(GermanCalendar, DayNumbersMatchTheFourYearCountInsideItsRange) {
  const chr::sys_days first = SysDays({1986, 3, 1}), last = SysDays({2031, 2, 28});
  for (chr::sys_days d = first; d <= last; d += chr::days{1}) {
    Date date = ToDate(d);
    ASSERT_EQ(DayNumber(date), FourYearDayNumber(date)) << date.year << "-" << date.month << "-" << date.day;
  }
}

// 1900 and 2100 have no leap day, so the four-year count would be one off before March 1900 and
// from March 2100 on.
TEST(GermanCalendar, DayNumbersAndWeekdaysAreGregorianFrom1900To2199) {
  const chr::sys_days epoch = SysDays({2008, 3, 1});
  for (chr::sys_days d = SysDays({1900, 1, 1}); d <= SysDays({2199, 12, 31}); d += chr::days{1}) {
    Date date = ToDate(d);
    int32_t n = DayNumber(date);
    ASSERT_EQ(n, (d - epoch).count() + 1) << date.year << "-" << date.month << "-" << date.day;
    unsigned weekday = chr::weekday{d}.c_encoding();
    ASSERT_EQ(IsSunday(n), weekday == 0);
    ASSERT_EQ(IsWeekendDay(n), weekday == 0 || weekday == 6);
    ASSERT_EQ(SysDays(NextDay(date)), d + chr::days{1});
  }
}

TEST(GermanCalendar, EasterSundayAgreesWithNcalFrom1900To2199) {
  // One row for each year from 1900 to 2199; without this check a shortened table would pass
  // unnoticed.
  ASSERT_EQ(std::size(kNcalEaster), 300u);
  for (const YearMonthDay& e : kNcalEaster) {
    EXPECT_EQ(EasterSunday(e.year), DayNumber({e.year, e.month, e.day})) << e.year;
  }
}

// 2011 tells the two readings apart: the full moon is itself on a Sunday, and Easter is a week
// later, not the same day.
TEST(GermanCalendar, EasterSundayIsTheSundayStrictlyAfterThePaschalFullMoon) {
  EXPECT_EQ(EasterSunday(2000), DayNumber({2000, 4, 23}));  // full moon on Tuesday 18 April
  EXPECT_EQ(EasterSunday(2011), DayNumber({2011, 4, 24}));  // full moon on Sunday 17 April
}

TEST(GermanCalendar, HolidaysOf1996) {
  auto h = Holidays(1996);
  std::vector<int32_t> got(h.begin(), h.end());
  std::vector<int32_t> expected;
  for (Date d : {Date{1996, 1, 1},
                 {1996, 5, 1},
                 {1996, 10, 3},
                 {1996, 12, 24},
                 {1996, 12, 25},
                 {1996, 12, 26},
                 {1996, 12, 31},
                 {1996, 4, 5},
                 {1996, 4, 7},
                 {1996, 4, 8},
                 {1996, 5, 16},
                 {1996, 5, 26},
                 {1996, 5, 27}})
    expected.push_back(DayNumber(d));
  // The order counts as well: first the fixed dates, then the days at -2, 0, 1, 39, 49 and 50 from
  // Easter Sunday.
  EXPECT_EQ(got, expected);
}

struct DayTypeCase {
  Date date;
  DayType expected;
};

class GermanDayType : public testing::TestWithParam<DayTypeCase> {};

TEST_P(GermanDayType, OfDate) {
  const DayTypeCase& c = GetParam();
  EXPECT_EQ(DayTypeOf(c.date), c.expected);
}

// Holiday wins over Weekend, as on Saturday 1 May 1999, and a weekend inside the Christmas week
// also becomes Holiday, not ChristmasWeek.
INSTANTIATE_TEST_SUITE_P(Cases, GermanDayType,
                         testing::Values(DayTypeCase{{1996, 7, 1}, Workday},          // Monday
                                         DayTypeCase{{1996, 7, 6}, Weekend},          // Saturday
                                         DayTypeCase{{1996, 7, 7}, Weekend},          // Sunday
                                         DayTypeCase{{1996, 4, 5}, Holiday},          // Good Friday
                                         DayTypeCase{{1996, 4, 8}, Holiday},          // Easter Monday
                                         DayTypeCase{{1996, 5, 16}, Holiday},         // Ascension
                                         DayTypeCase{{1996, 5, 27}, Holiday},         // Whit Monday
                                         DayTypeCase{{1999, 5, 1}, Holiday},          // a Saturday
                                         DayTypeCase{{1996, 12, 27}, ChristmasWeek},  // Friday
                                         DayTypeCase{{1996, 12, 28}, Holiday},        // Saturday in the Christmas week
                                         DayTypeCase{{1996, 12, 29}, Holiday},        // Sunday in the Christmas week
                                         DayTypeCase{{1996, 12, 30}, ChristmasWeek},  // Monday
                                         DayTypeCase{{1997, 1, 6}, Workday},          // Epiphany is an ordinary day
                                         DayTypeCase{{1996, 6, 6}, Workday},          // so is Corpus Christi
                                         DayTypeCase{{1996, 11, 1}, Workday},         // and All Saints
                                         DayTypeCase{{2100, 3, 1}, Workday},          // Monday, no 29 February 2100
                                         DayTypeCase{{2100, 3, 28}, Holiday}));       // Easter Sunday 2100

TEST(GermanCalendar, HolidaysAndChristmasWeekOverManyYears) {
  for (int year = 1900; year <= 2199; ++year) {
    int32_t easter = EasterSunday(year);
    for (int32_t d : Holidays(year)) {
      Date date = ToDate(SysDays({2008, 3, 1}) + chr::days{d - 1});
      // The list must hold no day of a neighbouring year, whatever the date of Easter.
      ASSERT_EQ(date.year, year);
      ASSERT_EQ(DayTypeOf(date), Holiday) << year << "-" << date.month << "-" << date.day;
    }
    for (int day = 27; day <= 30; ++day) {
      bool weekend = IsWeekendDay(DayNumber({year, 12, day}));
      ASSERT_EQ(DayTypeOf({year, 12, day}), weekend ? Holiday : ChristmasWeek) << year << "-12-" << day;
    }
    // Corpus Christi is 60 days after Easter Sunday: 7 April 1996 gives 6 June.
    Date corpusChristi = ToDate(SysDays({2008, 3, 1}) + chr::days{easter + 60 - 1});
    for (Date ordinary : {Date{year, 1, 6}, Date{year, 11, 1}, corpusChristi}) {
      bool weekend = IsWeekendDay(DayNumber(ordinary));
      ASSERT_EQ(DayTypeOf(ordinary), weekend ? Weekend : Workday) << year;
    }
  }
}

}  // namespace
}  // namespace kl::kostar01
