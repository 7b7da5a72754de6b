/*
 * Pins the answers of CallTarif for a zone code and a local time to literal rows. Small helpers
 * place a time of day on a date whose own day type and following day are known, because the next
 * change of price may lie after midnight and then depends on the row of the next day. The
 * parameterised test runs through the tables of main, foreign, mobile and service zones. Two plain
 * tests add the turn of the year and the zone codes that have no tariff of their own.
 */
#include "tariff/kostar01/german_tariff.h"

#include <gtest/gtest.h>

#include "tariff_libs/tariff_cases.h"

namespace kl::kostar01 {
namespace {

using tariff::At;
using tariff::Case;
using tariff::Tie;

// Days of 1996 and 2016 with known kinds and following days.
LocalTime Mon(int h, int m = 0, int s = 0) { return At(1996, 7, 1, h, m, s); }          // then Tue
// Friday night runs into Saturday's row. In zone 2 at 22:30 the next change is at 5:00, 23400 s
// away, because Saturday lacks the step to 12000 at 2:00 which Mon(23, 10) meets after 10200 s.
LocalTime Fri(int h, int m = 0, int s = 0) { return At(1996, 7, 5, h, m, s); }          // then Sat
// Saturday and Sunday share their rows, so zone 258 at noon finds no change at midnight: 900 stays
// 900.
LocalTime Sat(int h, int m = 0, int s = 0) { return At(1996, 7, 6, h, m, s); }          // then Sun
// The reverse of Friday: Sun(22) in zone 3 changes to 12000 at 2:00 on Monday, 14400 s away, a
// length the weekend does not have.
LocalTime Sun(int h, int m = 0, int s = 0) { return At(1996, 7, 7, h, m, s); }          // then Mon
// A holiday followed by a holiday. Zone 3 keeps 3600 throughout, and the answer then names
// midnight as the change with the same length twice: 50400 s from 10:00 and a full 86400 s from
// 0:00. Zone 1 still changes at 5:00 on the 26th, 23400 s after 22:30.
LocalTime Christmas(int h, int m = 0, int s = 0) { return At(1996, 12, 25, h, m, s); }  // then 26th
// A day of the Christmas week followed by another one, which has the working day's step at 2:00:
// zone 4 at 10:00 changes to 12000 after 16 hours, 57600 s.
LocalTime Dec27Tue(int h, int m = 0, int s = 0) { return At(2016, 12, 27, h, m, s); }   // then Wed
// The 28th is a Saturday and counts as a holiday, not as a weekend. Zone 258 therefore goes from
// 900 to 860 at midnight, the length it also has on Christmas Day.
LocalTime Dec27Fri(int h, int m = 0, int s = 0) { return At(1996, 12, 27, h, m, s); }   // then Sat
// The 31st is a holiday, so zone 3 finds no step at 2:00 and answers midnight, 43200 s from noon,
// where Dec27Tue(12, 30) finds 12000 after 48600 s.
LocalTime Dec30Mon(int h, int m = 0, int s = 0) { return At(1996, 12, 30, h, m, s); }   // then 31st

// An expected row holds the price of a unit and the price per call in hundredths, the length of a
// unit now and after the next change in hundredths of a second, the seconds until that change, the
// band and the day type. Mon(17, 50, 30) in zone 1 thus reads: 0,12 for each 90 s, 150 s per unit
// from 18:00 on, which is 570 s away, band 2, a working day.
class GermanCallTarif : public testing::TestWithParam<Case> {};

// What counts as a change depends on the zone. Zone 1 passes over a new band with the same length:
// at 22:30 it is in band 4 and answers 5:00, though band 5 has begun by 3:30. Zones 257 and 513
// stop at the border of the band all the same, so Mon(10, 30) in 513 answers 540 and again 540
// after 5400 s.
TEST_P(GermanCallTarif, AllSevenOutputs) {
  // The high byte of a zone code is its group and the low byte the zone in it: 257 is zone 1 of
  // group 1, 513 of group 2, 769 of group 3. Main zones have group 0.
  const Case& c = GetParam();
  // Foreign zones such as 262 and 264 that see no change ahead do not answer midnight but 23 hours
  // from the start of the running hour: 9:15 gives 8:00 the next day, 81900 s, and 23:59:59 gives
  // 22:00, 79201 s.
  EXPECT_EQ(Tie(CallTarif(c.zone, c.now)), Tie(c.expected));
}

// Main zones on working days: every day part of every zone.
INSTANTIATE_TEST_SUITE_P(
    MainZonesWorkday, GermanCallTarif,
    testing::Values(
        Case{Mon(22, 30), 1, {12, 0, 24000, 15000, 23400, 4, 0}},
        Case{Mon(3, 30), 1, {12, 0, 24000, 15000, 5400, 5, 0}}, Case{Mon(6, 30), 1, {12, 0, 15000, 9000, 9000, 3, 0}},
        Case{Mon(10, 30), 1, {12, 0, 9000, 15000, 27000, 1, 0}},
        Case{Mon(17, 50, 30), 1, {12, 0, 9000, 15000, 570, 2, 0}},
        Case{Mon(19, 30), 1, {12, 0, 15000, 24000, 5400, 3, 0}},
        Case{Mon(23, 10), 2, {12, 0, 6000, 12000, 10200, 4, 0}}, Case{Mon(3, 30), 2, {12, 0, 12000, 4500, 5400, 5, 0}},
        Case{Mon(6, 30), 2, {12, 0, 4500, 2600, 9000, 3, 0}}, Case{Mon(10, 30), 2, {12, 0, 2600, 3000, 5400, 1, 0}},
        Case{Mon(13, 30), 2, {12, 0, 3000, 4500, 16200, 2, 0}}, Case{Mon(20, 30), 2, {12, 0, 4500, 6000, 1800, 3, 0}},
        Case{Mon(9), 3, {12, 0, 1300, 1400, 10800, 1, 0}}, Case{Mon(12), 3, {12, 0, 1400, 2250, 21600, 2, 0}},
        Case{Mon(0, 20), 3, {12, 0, 3600, 12000, 6000, 4, 0}}, Case{Mon(2), 3, {12, 0, 12000, 2250, 10800, 5, 0}},
        Case{Mon(8, 59, 59), 3, {12, 0, 2250, 1300, 1, 3, 0}}, Case{Mon(11), 4, {12, 0, 1200, 1350, 3600, 1, 0}},
        Case{Mon(17, 59, 59), 4, {12, 0, 1350, 2150, 1, 2, 0}}, Case{Mon(18), 4, {12, 0, 2150, 3000, 10800, 3, 0}},
        Case{Mon(21), 4, {12, 0, 3000, 12000, 18000, 4, 0}}, Case{Mon(4, 30), 4, {12, 0, 12000, 2150, 1800, 5, 0}}));

// Weekends, holidays and the Christmas week, with the following day's row after midnight.
INSTANTIATE_TEST_SUITE_P(MainZonesOtherDays, GermanCallTarif,
                         testing::Values(Case{Sat(10), 1, {12, 0, 15000, 24000, 39600, 3, 1}},
                                         Case{Fri(22, 30), 2, {12, 0, 6000, 4500, 23400, 4, 0}},
                                         Case{Sun(22), 3, {12, 0, 3600, 12000, 14400, 4, 1}},
                                         Case{Sat(3), 4, {12, 0, 3000, 2150, 7200, 4, 1}},
                                         Case{Christmas(10), 3, {12, 0, 3600, 3600, 50400, 8, 2}},
                                         Case{Christmas(0), 3, {12, 0, 3600, 3600, 86400, 9, 2}},
                                         Case{Christmas(23), 3, {12, 0, 3600, 3600, 3600, 9, 2}},
                                         Case{Christmas(22, 30), 1, {12, 0, 24000, 15000, 23400, 9, 2}},
                                         Case{Christmas(4, 30), 2, {12, 0, 6000, 4500, 1800, 9, 2}},
                                         Case{Christmas(12), 4, {12, 0, 3600, 3600, 43200, 8, 2}},
                                         Case{Dec27Tue(10), 4, {12, 0, 3600, 12000, 57600, 6, 3}},
                                         Case{Dec27Tue(17), 4, {12, 0, 3600, 12000, 32400, 7, 3}},
                                         Case{Dec27Tue(0, 30), 4, {12, 0, 3600, 12000, 5400, 9, 3}},
                                         Case{Dec27Tue(14, 30), 1, {12, 0, 9000, 15000, 12600, 7, 3}},
                                         Case{Dec27Tue(1, 30), 1, {12, 0, 24000, 15000, 12600, 9, 3}},
                                         Case{Dec27Tue(3, 30), 1, {12, 0, 24000, 15000, 5400, 5, 3}},
                                         Case{Dec27Tue(6, 30), 1, {12, 0, 15000, 9000, 9000, 8, 3}},
                                         Case{Dec27Tue(11), 1, {12, 0, 9000, 15000, 25200, 6, 3}},
                                         Case{Dec27Tue(19, 30), 2, {12, 0, 4500, 6000, 5400, 8, 3}},
                                         Case{Dec27Tue(23, 30), 2, {12, 0, 6000, 12000, 9000, 9, 3}},
                                         Case{Dec27Tue(9), 2, {12, 0, 3600, 4500, 32400, 6, 3}},
                                         Case{Dec27Tue(13), 2, {12, 0, 3600, 4500, 18000, 7, 3}},
                                         Case{Dec27Tue(3), 2, {12, 0, 12000, 4500, 7200, 5, 3}},
                                         Case{Dec27Tue(16), 3, {12, 0, 3600, 12000, 36000, 7, 3}},
                                         Case{Dec27Tue(12, 30), 3, {12, 0, 3600, 12000, 48600, 6, 3}},
                                         Case{Dec27Fri(22), 1, {12, 0, 24000, 15000, 25200, 9, 3}},
                                         Case{Dec30Mon(12), 3, {12, 0, 3600, 3600, 43200, 6, 3}}));

// Foreign zones.
INSTANTIATE_TEST_SUITE_P(
    Foreign, GermanCallTarif,
    testing::Values(
        Case{Mon(22, 30), 257, {12, 0, 6000, 6000, 12600, 4, 0}},
        Case{Mon(0, 30), 257, {12, 0, 6000, 6000, 5400, 4, 0}}, Case{Mon(3, 30), 257, {12, 0, 6000, 4500, 5400, 5, 0}},
        Case{Mon(6, 30), 257, {12, 0, 4500, 2600, 9000, 3, 0}}, Case{Mon(10, 30), 257, {12, 0, 2600, 3000, 5400, 1, 0}},
        Case{Mon(12, 30), 257, {12, 0, 3000, 4500, 19800, 2, 0}},
        Case{Mon(20, 30), 257, {12, 0, 4500, 6000, 1800, 3, 0}},
        Case{Christmas(10, 30), 257, {12, 0, 2600, 3000, 5400, 1, 2}},
        Case{Mon(12), 258, {12, 0, 860, 860, 82800, 10, 0}}, Case{Fri(12), 258, {12, 0, 860, 900, 43200, 10, 0}},
        Case{Sat(12), 258, {12, 0, 900, 900, 82800, 11, 1}}, Case{Christmas(12), 258, {12, 0, 860, 860, 82800, 10, 2}},
        Case{Dec27Fri(12), 258, {12, 0, 900, 860, 43200, 11, 3}}, Case{Sun(12), 262, {12, 0, 546, 500, 43200, 11, 1}},
        Case{Mon(9, 15), 262, {12, 0, 500, 500, 81900, 10, 0}},
        Case{Dec27Tue(12), 262, {12, 0, 546, 546, 82800, 11, 3}},
        Case{Mon(19, 30), 259, {12, 0, 900, 750, 45000, 11, 0}},
        Case{Fri(18, 30), 259, {12, 0, 900, 750, 48600, 11, 0}},
        Case{Fri(19, 30), 259, {12, 0, 900, 900, 16200, 11, 0}}, Case{Mon(10), 259, {12, 0, 750, 900, 28800, 10, 0}},
        Case{Sun(22), 259, {12, 0, 900, 750, 7200, 11, 1}}, Case{Christmas(10), 259, {12, 0, 750, 900, 28800, 10, 2}},
        Case{Mon(7), 260, {12, 0, 900, 750, 3600, 11, 0}}, Case{Mon(19), 260, {12, 0, 750, 900, 3600, 10, 0}},
        Case{Mon(21), 260, {12, 0, 900, 750, 39600, 11, 0}}, Case{Sat(12), 260, {12, 0, 900, 750, 72000, 11, 1}},
        Case{Sat(22), 260, {12, 0, 900, 900, 36000, 11, 1}}, Case{Mon(0), 261, {12, 0, 563, 563, 82800, 10, 0}},
        Case{Mon(14, 20), 263, {12, 0, 300, 300, 81600, 10, 0}},
        Case{Mon(23, 59, 59), 264, {12, 0, 260, 260, 79201, 10, 0}},
        Case{Mon(12), 265, {12, 0, 231, 231, 82800, 10, 0}}, Case{Mon(12), 256, {12, 0, 231, 231, 82800, 10, 0}},
        Case{Mon(12), 456, {12, 0, 231, 231, 82800, 10, 0}}));

// Mobile networks.
INSTANTIATE_TEST_SUITE_P(
    Mobile, GermanCallTarif,
    testing::Values(
        Case{Mon(22, 30), 513, {12, 0, 1150, 1150, 12600, 4, 0}},
        Case{Mon(3, 30), 513, {12, 0, 1150, 1150, 5400, 5, 0}}, Case{Mon(6, 30), 513, {12, 0, 1150, 540, 9000, 3, 0}},
        Case{Mon(10, 30), 513, {12, 0, 540, 540, 5400, 1, 0}}, Case{Mon(12, 30), 513, {12, 0, 540, 1150, 19800, 2, 0}},
        Case{Mon(20, 30), 513, {12, 0, 1150, 1150, 1800, 3, 0}}, Case{Sat(1), 514, {12, 0, 1670, 1670, 3600, 4, 1}},
        Case{Sat(2), 514, {12, 0, 1670, 1670, 10800, 5, 1}}, Case{Sat(8), 514, {12, 0, 1670, 1140, 3600, 3, 1}},
        Case{Sat(9), 514, {12, 0, 1140, 1140, 10800, 1, 1}}, Case{Sat(17), 514, {12, 0, 1140, 1670, 3600, 2, 1}},
        Case{Sat(18), 514, {12, 0, 1670, 1670, 10800, 3, 1}},
        Case{Christmas(21), 515, {12, 0, 1300, 1300, 18000, 4, 2}},
        Case{Christmas(4, 59, 59), 515, {12, 0, 1300, 1300, 1, 5, 2}},
        Case{Christmas(5), 515, {12, 0, 1300, 540, 14400, 3, 2}},
        Case{Christmas(11, 59, 59), 515, {12, 0, 540, 540, 1, 1, 2}},
        Case{Christmas(15), 515, {12, 0, 540, 1300, 10800, 2, 2}},
        Case{Dec27Tue(0), 516, {12, 0, 1300, 1300, 7200, 4, 3}},
        Case{Dec27Tue(3), 516, {12, 0, 1300, 1300, 7200, 5, 3}}, Case{Dec27Tue(7), 516, {12, 0, 1300, 540, 7200, 3, 3}},
        Case{Dec27Tue(10), 516, {12, 0, 540, 540, 7200, 1, 3}},
        Case{Dec27Tue(14), 516, {12, 0, 540, 1300, 14400, 2, 3}}, Case{Mon(23), 517, {12, 0, 1280, 1280, 10800, 4, 0}},
        Case{Mon(2, 30), 517, {12, 0, 1280, 1280, 9000, 5, 0}}, Case{Mon(19), 517, {12, 0, 1280, 1280, 7200, 3, 0}},
        Case{Mon(9, 30), 517, {12, 0, 530, 530, 9000, 1, 0}}, Case{Mon(12), 517, {12, 0, 530, 1280, 21600, 2, 0}},
        Case{Mon(14, 20), 518, {0, 60, 10000, 10000, 34800, 10, 0}}, Case{Mon(0), 519, {12, 0, 400, 400, 86400, 10, 0}},
        Case{Mon(23, 59, 59), 520, {12, 0, 200, 200, 1, 10, 0}}, Case{Mon(12), 521, {12, 0, 200, 200, 43200, 10, 0}}));

// Services: charged per call or by a fixed unit, the change always at midnight.
INSTANTIATE_TEST_SUITE_P(Services, GermanCallTarif,
                         testing::Values(Case{Mon(0, 20), 769, {0, 60, 10000, 10000, 85200, 10, 0}},
                                         Case{Mon(12), 770, {0, 96, 10000, 10000, 43200, 10, 0}},
                                         Case{Sat(12), 771, {0, 12, 10000, 10000, 43200, 10, 1}},
                                         Case{Christmas(18), 772, {12, 0, 3000, 3000, 21600, 10, 2}},
                                         Case{Mon(6), 773, {12, 0, 1500, 1500, 64800, 10, 0}},
                                         Case{Mon(23), 774, {12, 0, 900, 900, 3600, 10, 0}},
                                         Case{Mon(12), 775, {12, 0, 600, 600, 43200, 10, 0}},
                                         Case{Mon(12), 776, {12, 0, 300, 300, 43200, 10, 0}},
                                         Case{Mon(12), 777, {12, 0, 200, 200, 43200, 10, 0}}));

// The next day lies in another year, so its holidays must come from that year's list. Were 1
// January taken for a working day, zone 3 would answer 12000 after 50400 s, and zone 4 would
// answer 12000 after 14400 s.
TEST(GermanCallTarif, FollowingDayOfNewYearsEveIsAHoliday) {
  // 31 December 1996, Tuesday, a holiday; 1 January 1997 too: the search runs a full day.
  EXPECT_EQ(Tie(CallTarif(3, At(1996, 12, 31, 12))), Tie({12, 0, 3600, 3600, 43200, 8, 2}));
  // Wednesday 31 December 1997 22:00 in "Fernzone": 1 January keeps the holiday night.
  EXPECT_EQ(Tie(CallTarif(4, At(1997, 12, 31, 22))), Tie({12, 0, 3600, 3600, 7200, 9, 2}));
}

// An unknown code still gets a full answer and no error, so a caller cannot tell it from zone 1 by
// the result.
TEST(GermanCallTarif, ZonesItDoesNotHaveAnswerAsTheFirstMainZone) {
  // One moment for each day type: working day, weekend, holiday and Christmas week.
  const LocalTime moments[] = {Mon(17, 50, 30), Sat(3), Christmas(0), Dec27Tue(23, 59, 59)};
  // The codes lie just outside the known ranges 1 to 4, 513 to 521 and 769 to 777, at the ends of
  // groups and beyond the last group. 256 and 456 are left out on purpose of the rule: in the
  // foreign group an unknown zone answers as 265 does, which the table of foreign zones pins.
  for (uint16_t zone : {0, 5, 9, 255, 512, 522, 767, 768, 778, 1023, 1024, 1025, 65535}) {
    for (const LocalTime& now : moments) {
      // Compares two calls with each other; the values themselves are held by the tables.
      EXPECT_EQ(Tie(CallTarif(zone, now)), Tie(CallTarif(1, now))) << "zone " << zone;
    }
  }
}

}  // namespace
}  // namespace kl::kostar01
