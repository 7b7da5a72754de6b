// The bill of a call from a rules file's prices per minute, against bills worked out by hand.
#include <gtest/gtest.h>

#include <ctime>

#include "tariff/kostar03/rules.h"

namespace kl::kostar03 {
namespace {

// Zone 1: 0,029 a minute, 60/1. Zone 2: 0,09 a minute, 60/60. Zone 3: 0,19 a minute, 60/1.
// Zone 4: 0,029 a minute by the second (1/1). Zone 5: 60/60, 0,10 a minute until 18:00 and 0,05 from
// then on. One band all day in the plan "Immer", whose change the library reports at midnight.
constexpr const char* kRules = R"([Bibliothek]
Währung = €
Name = Rechnung
Verbindungspreis = 0
[Tagesarten]
0 = Alle
[Kalender]
Regel = sonst -> Alle
[Bänder]
1 = Tag
2 = Abend
[Plan Immer]
alle = 0:00 1
[Plan Abend]
alle = 0:00 1, 18:00 2
[Zone 1]
Name = Festnetz
Plan = Immer
Takt = 60/1
Minutenpreis = 0,029
[Zone 2]
Name = Mobilfunk
Plan = Immer
Takt = 60/60
Minutenpreis = 0,09
[Zone 3]
Name = Teuer
Plan = Immer
Takt = 60/1
Minutenpreis = 0,19
[Zone 4]
Name = Sekunden
Plan = Immer
Takt = 1/1
Minutenpreis = 0,029
[Zone 5]
Name = Abendpreis
Plan = Abend
Takt = 60/60
Minutenpreis = 1:0,10 2:0,05
)";

const Rules& TheRules() {
  static const Parsed parsed = ParseRules(kRules);
  return parsed.rules;
}

// The call's local moments from a start on 4 January 2027 (a Monday), in UTC arithmetic.
struct Start {
  int hour, minute, second;
};
LocalTime At(void* context, int64_t offset) {
  const Start& s = *static_cast<Start*>(context);
  std::tm tm{};
  tm.tm_year = 127;
  tm.tm_mon = 0;
  tm.tm_mday = 4;
  tm.tm_hour = s.hour;
  tm.tm_min = s.minute;
  tm.tm_sec = s.second;
  std::time_t t = timegm(&tm) + offset;
  gmtime_r(&t, &tm);
  return {{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

CallBill Bill(uint16_t zone, int32_t seconds, Start start = {20, 0, 0}) {
  std::optional<CallBill> bill = BillCall(TheRules(), zone, seconds, At, &start);
  EXPECT_TRUE(bill.has_value());
  return bill.value_or(CallBill{});
}

TEST(Bill, RulesOfTheTableAreSound) {
  ASSERT_TRUE(ParseRules(kRules).problems.empty()) << ParseRules(kRules).problems.front().reason;
}

struct Case {
  uint16_t zone;
  int32_t seconds;
  uint32_t cents;
};

// Each worked by hand: a step is charged once the call runs into it; the call's total is rounded
// up to the cent once.
TEST(Bill, CallsAsTheBillStatesThem) {
  const Case cases[] = {
      // 60/1 at 0,029: the first minute in full, then by the second.
      {1, 0, 0},       // no step begun
      {1, 1, 3},       // 0,029 -> 0,03
      {1, 10, 3},      //
      {1, 29, 3},      //
      {1, 30, 3},      //
      {1, 31, 3},      //
      {1, 59, 3},      //
      {1, 60, 3},      // exactly one step: one step
      {1, 61, 3},      // 0,029 * 61/60 = 0,029483 -> 0,03
      {1, 119, 6},     // 0,029 * 119/60 = 0,057517 -> 0,06
      {1, 120, 6},     // 0,058
      {1, 121, 6},     // 0,058483
      {1, 125, 7},     // 0,060417 -> 0,07
      {1, 3599, 174},  // 1,739517 -> 1,74
      {1, 3600, 174},  // 1,74 exactly
      {1, 3601, 175},  // 1,740483 -> 1,75
      // 60/60 at 0,09: whole minutes, a call of exactly one minute costs one.
      {2, 0, 0},
      {2, 1, 9},
      {2, 59, 9},
      {2, 60, 9},
      {2, 61, 18},
      {2, 119, 18},
      {2, 120, 18},
      {2, 121, 27},
      {2, 600, 90},
      {2, 3599, 540},
      {2, 3600, 540},
      {2, 3601, 549},
      // 60/1 at 0,19: ten seconds cost the first minute, 0,19.
      {3, 10, 19},
      {3, 61, 20},  // 0,19 * 61/60 = 0,193167 -> 0,20
      // 1/1 at 0,029: by the second.
      {4, 1, 1},    // 0,000483 -> 0,01
      {4, 10, 1},   // 0,004833
      {4, 125, 7},  // 0,060417
      {4, 3600, 174},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bill(c.zone, c.seconds).amount, c.cents) << "zone " << c.zone << ", " << c.seconds << " s";
  }
}

// The band in force at each step's start prices it: from 17:59:30, steps at 17:59:30 (0,10),
// 18:00:30 (0,05) and 18:01:30 (0,05) make 0,20 for 121 s.
TEST(Bill, EachStepAtThePriceOfTheBandItBeginsIn) {
  const Start beforeSix{17, 59, 30};
  EXPECT_EQ(Bill(5, 60, beforeSix).amount, 10u);
  EXPECT_EQ(Bill(5, 61, beforeSix).amount, 15u);
  EXPECT_EQ(Bill(5, 121, beforeSix).amount, 20u);
  EXPECT_EQ(Bill(5, 61, beforeSix).band, 2);
  EXPECT_EQ(Bill(5, 10, beforeSix).minutePrice, 1000);
  EXPECT_EQ(Bill(5, 61, beforeSix).minutePrice, 500);
}

// The change the plan reports at midnight changes no price: the steps go on from the call's start.
TEST(Bill, AChangeWhereNothingChangesChangesNothing) {
  EXPECT_EQ(Bill(1, 3601, {23, 59, 30}).amount, 175u);
  EXPECT_EQ(Bill(2, 3601, {23, 59, 30}).amount, 549u);
}

// The step in progress and the second from which the amount next rises.
TEST(Bill, StepInProgressAndTheNextRise) {
  CallBill at0 = Bill(2, 0);
  EXPECT_EQ(at0.stepLength, 0);
  EXPECT_EQ(at0.nextRise, 1);
  CallBill at30 = Bill(2, 30);
  EXPECT_EQ(at30.stepStart, 0);
  EXPECT_EQ(at30.stepLength, 60);
  EXPECT_EQ(at30.nextRise, 61);
  CallBill at60 = Bill(2, 60);
  EXPECT_EQ(at60.stepStart, 0);
  EXPECT_EQ(at60.nextRise, 61);
  // 60/1 at 0,029: 0,03 holds up to 0,029 * d/60 > 0,03, that is d = 63 (0,03045).
  CallBill at61 = Bill(1, 61);
  EXPECT_EQ(at61.stepStart, 60);
  EXPECT_EQ(at61.stepLength, 1);
  EXPECT_EQ(at61.nextRise, 63);
}

TEST(Bill, ZonesInUnitsHaveNone) {
  const Parsed units = ParseRules(R"([Bibliothek]
Währung = DM
Name = Einheiten
Einheitspreis = 0.12
Verbindungspreis = 0
[Tagesarten]
0 = Alle
[Kalender]
Regel = sonst -> Alle
[Bänder]
1 = Tag
[Plan Immer]
alle = 0:00 1
[Zone 1]
Name = City
Plan = Immer
Takt = 1:90
)");
  ASSERT_TRUE(units.problems.empty()) << ProblemText("units", units.problems.front());
  Start start{10, 0, 0};
  EXPECT_FALSE(BillCall(units.rules, 1, 60, At, &start).has_value());
}

}  // namespace
}  // namespace kl::kostar03
