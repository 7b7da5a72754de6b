/*
 * Checks the Swiss tariff functions by calling them directly with a given moment, so neither a
 * loaded library nor the clock plays a part. Tables of cases, grouped by kind of zone, all run
 * through one parameterized test that compares the seven outputs as tuples. Separate tests cover
 * the calendar underneath and the answer for unknown zone codes. Nearly all moments come from the
 * helpers for one week of July 1996, so an expected number of seconds can be worked out from
 * weekday and hour.
 */
#include "tariff/kostar02/swiss_tariff.h"

#include <gtest/gtest.h>

#include "tariff_libs/tariff_cases.h"

namespace kl::kostar02 {
namespace {

using tariff::At;
using tariff::Case;
using tariff::Tie;

LocalTime Mon(int h, int m = 0, int s = 0) { return At(1996, 7, 1, h, m, s); }
LocalTime Fri(int h, int m = 0, int s = 0) { return At(1996, 7, 5, h, m, s); }
LocalTime Sat(int h, int m = 0, int s = 0) { return At(1996, 7, 6, h, m, s); }
LocalTime Sun(int h, int m = 0, int s = 0) { return At(1996, 7, 7, h, m, s); }

class SwissCallTarif : public testing::TestWithParam<Case> {};

TEST_P(SwissCallTarif, AllSevenOutputs) {
  const Case& c = GetParam();
  EXPECT_EQ(Tie(CallTarif(c.zone, c.now)), Tie(c.expected));
}

// Before a weekend day the count ends at midnight even if the length stays the same: Friday 22:00
// gives 7200 seconds and 4060 twice. Before a workday it runs on to the morning: Sunday 12:00
// gives 72000 seconds, to Monday 8:00. The cases at 7:59:59 and 20:59:59 check the last second
// before a change.
INSTANTIATE_TEST_SUITE_P(
    MainZones, SwissCallTarif,
    testing::Values(
        Case{Mon(10), 1, {10, 0, 8200, 16400, 25200, 1, 0}}, Case{Mon(17, 15), 1, {10, 0, 16400, 8200, 6300, 2, 0}},
        Case{Mon(22), 2, {10, 10, 22400, 9900, 36000, 2, 0}}, Case{Mon(19, 30), 2, {10, 10, 9900, 22400, 5400, 1, 0}},
        Case{Sat(12), 2, {10, 10, 22400, 22400, 43200, 2, 1}}, Case{Mon(16, 30), 3, {10, 10, 3840, 5860, 1800, 1, 0}},
        Case{Mon(18), 3, {10, 10, 5860, 3840, 3600, 2, 0}}, Case{Sun(12), 3, {10, 10, 5860, 3840, 72000, 2, 1}},
        Case{Mon(8), 4, {10, 10, 2260, 4060, 32400, 1, 0}}, Case{Mon(7, 59, 59), 4, {10, 10, 4060, 2260, 1, 2, 0}},
        Case{Mon(0), 5, {10, 10, 4060, 1700, 28800, 2, 0}}, Case{Mon(20, 59, 59), 5, {10, 10, 1700, 4060, 1, 1, 0}},
        Case{Fri(22), 5, {10, 10, 4060, 4060, 7200, 2, 0}}));

// Codes 257 to 262 are 0x0101 to 0x0106: the high byte stands for the group, the low byte for the
// zone in it.
INSTANTIATE_TEST_SUITE_P(
    Europe, SwissCallTarif,
    testing::Values(
        Case{Mon(12), 257, {10, 0, 800, 1000, 32400, 1, 0}}, Case{Mon(6), 257, {10, 0, 1000, 800, 7200, 2, 0}},
        Case{Mon(21, 30), 258, {10, 0, 858, 704, 37800, 2, 0}}, Case{Mon(8, 30), 258, {10, 0, 704, 858, 45000, 1, 0}},
        Case{Mon(7), 259, {10, 0, 858, 666, 3600, 2, 0}}, Case{Mon(8), 259, {10, 0, 666, 858, 46800, 1, 0}},
        Case{Mon(20), 260, {10, 0, 468, 600, 3600, 1, 0}}, Case{Sat(10), 260, {10, 0, 600, 600, 50400, 2, 1}},
        Case{Sun(23), 261, {10, 0, 600, 402, 32400, 2, 1}}, Case{Fri(15), 261, {10, 0, 402, 600, 21600, 1, 0}},
        Case{Mon(9), 262, {10, 0, 564, 750, 43200, 1, 0}}, Case{Mon(1), 262, {10, 0, 750, 564, 25200, 2, 0}}));

// Zones 517 to 521 have one length all day, so they stay in band 1 and count to midnight. Sunday
// at 0:00 gives a full 86400 seconds, not 0.
INSTANTIATE_TEST_SUITE_P(
    Overseas, SwissCallTarif,
    testing::Values(
        Case{Mon(9, 30), 513, {10, 0, 800, 600, 1800, 2, 0}}, Case{Mon(20), 513, {10, 0, 600, 800, 3600, 1, 0}},
        Case{Mon(10), 514, {10, 0, 468, 600, 39600, 1, 0}}, Case{Sat(12), 514, {10, 0, 600, 600, 43200, 2, 1}},
        Case{Mon(8), 515, {10, 0, 282, 376, 46800, 1, 0}}, Case{Mon(21), 515, {10, 0, 376, 282, 39600, 2, 0}},
        Case{Fri(21), 516, {10, 0, 500, 500, 10800, 2, 0}}, Case{Mon(20, 30), 516, {10, 0, 376, 500, 1800, 1, 0}},
        Case{Mon(3), 517, {10, 0, 376, 376, 75600, 1, 0}}, Case{Mon(14), 518, {10, 0, 312, 312, 36000, 1, 0}},
        Case{Sat(23, 30), 518, {10, 0, 312, 312, 1800, 1, 1}}, Case{Sun(0), 519, {10, 0, 234, 234, 86400, 1, 1}},
        Case{Mon(12), 520, {10, 0, 282, 282, 43200, 1, 0}}, Case{Mon(12), 521, {10, 0, 176, 176, 43200, 1, 0}}));

// Zone 769 is in band 2 from 17:00 to 19:00, while 770 at 19:00 is in band 1 until 21:00, so the
// zones of this group can't share one timetable.
INSTANTIATE_TEST_SUITE_P(Mobile, SwissCallTarif,
                         testing::Values(Case{Mon(16), 769, {10, 0, 1140, 2700, 3600, 1, 0}},
                                         Case{Mon(17), 769, {10, 0, 2700, 1140, 7200, 2, 0}},
                                         Case{Mon(19), 770, {10, 0, 375, 2700, 7200, 1, 0}},
                                         Case{Sun(20), 770, {10, 0, 2700, 375, 43200, 2, 1}},
                                         Case{Fri(20), 771, {10, 0, 760, 1140, 3600, 1, 0}},
                                         Case{Fri(21), 771, {10, 0, 1140, 1140, 10800, 2, 0}}));

TEST(SwissCalendar, WeekdaysAndDayTypes) {
  // Weekdays count from 0 for Sunday. 2000 has a 29 February but 2100 does not, which the dates
  // right at these places check.
  struct {
    Date date;
    int weekday;
  } const cases[] = {{{1996, 7, 1}, 1},  {{1996, 7, 6}, 6}, {{1996, 7, 7}, 0},   {{1996, 1, 1}, 1},
                     {{2000, 2, 29}, 2}, {{2100, 3, 1}, 1}, {{2199, 12, 31}, 2}, {{1900, 1, 1}, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(Weekday(c.date), c.weekday) << c.date.year << "-" << c.date.month << "-" << c.date.day;
    bool weekend = c.weekday == 0 || c.weekday == 6;
    // Friday and Saturday, 5 and 6, are the days followed by a weekend day; the second argument of
    // DayTypeOf is the number of days ahead.
    bool tomorrowWeekend = c.weekday == 5 || c.weekday == 6;
    EXPECT_EQ(DayTypeOf(c.date, 0), weekend ? Weekend : Workday);
    EXPECT_EQ(DayTypeOf(c.date, 1), tomorrowWeekend ? Weekend : Workday);
  }
  EXPECT_EQ(DayTypeOf({1996, 12, 25}, 0), Workday);  // no holidays here
}

TEST(SwissCallTarif, ZonesItDoesNotHaveAnswerAsTheFirstMainZone) {
  const LocalTime moments[] = {Mon(17, 15), Sat(3), Sun(23, 59, 59)};
  // Most of these codes lie directly beside the valid ranges 1 to 5, 257 to 262, 513 to 521 and
  // 769 to 771, where a bound off by one would show.
  for (uint16_t zone : {0, 6, 9, 255, 256, 263, 512, 522, 768, 772, 1024, 1025, 65535}) {
    for (const LocalTime& now : moments) {
      EXPECT_EQ(Tie(CallTarif(zone, now)), Tie(CallTarif(1, now))) << "zone " << zone;
    }
  }
}

}  // namespace
}  // namespace kl::kostar02
