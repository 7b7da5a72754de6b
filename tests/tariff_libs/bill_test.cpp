// The bill of a call from a rules file's prices per minute, against bills worked out by hand.
#include <gtest/gtest.h>

#include <ctime>

#include "tariff/kostar03/rules.h"

namespace kl::kostar03 {
namespace {

// Zone 1: 0,029 a minute, 60/1. Zone 2: 0,09 a minute, 60/60. Zone 3: 0,19 a minute, 60/1.
// Zone 4: 0,029 a minute by the second (1/1). Zone 5: 60/60, 0,10 a minute until 18:00 and 0,05 from
// then on. One band all day in the plan "Immer", whose change the library reports at midnight.
// Zones 6 to 14 state what bills state beyond price and step, each as the comment above the rows
// that bill it says.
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
[Zone 6]
Name = Service 0180-7
Plan = Immer
Takt = 60/60
frei = 30
Minutenpreis = 0,14
[Zone 7]
Name = Service 0180-6
Plan = Immer
Takt = 60/1
Minutenpreis = 0
Preis je Anruf = 0,20
[Zone 8]
Name = Premium 0900
Plan = Immer
Takt = 60/60
Minutenpreis = 3,00
Höchstpreis = 30,00
[Zone 9]
Name = Mindestpreis
Plan = Immer
Takt = 1/1
Minutenpreis = 0,06
Mindestpreis = 0,10
[Zone 10]
Name = Später billiger
Plan = Immer
Takt = 60/60
Minutenpreis = 0,10
Minutenpreis ab 1 = 0,05
[Zone 11]
Name = Schweiz
Plan = Immer
Takt = 1/1
Minutenpreis = 0,08
Preis je Anruf = 0,10
Rundung = 0,10
[Zone 12]
Name = Ungerundet
Plan = Immer
Takt = 1/1
Minutenpreis = 0,029
Rundung = keine
[Zone 13]
Name = Ab Minute 10
Plan = Immer
Takt = 60/60
Minutenpreis = 0,10
Minutenpreis ab 10 = 0,05
[Zone 14]
Name = Feiner Anrufpreis
Plan = Immer
Takt = 60/60
Minutenpreis = 0,0125
Preis je Anruf = 0,0049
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
      // 0180-7: the first 30 s free, then 0,14 a minute 60/60, the steps laid from second 30 on:
      // billed time b = d - 30, ceil(b / 60) steps.
      {6, 0, 0},
      {6, 1, 0},
      {6, 29, 0},
      {6, 30, 0},      // b = 0: no step begun
      {6, 31, 14},     // b = 1: the first step
      {6, 59, 14},     //
      {6, 60, 14},     // b = 30
      {6, 61, 14},     //
      {6, 90, 14},     // b = 60: exactly one step
      {6, 91, 28},     // b = 61: the second
      {6, 119, 28},    //
      {6, 120, 28},    //
      {6, 121, 28},    // b = 91
      {6, 3599, 840},  // b = 3569: 60 steps, 8,40
      {6, 3600, 840},  // b = 3570
      {6, 3601, 840},  // b = 3571
      {6, 3631, 854},  // b = 3601: 61 steps
      // 0180-6: 0,20 per call, charged when the call connects, whatever its length.
      {7, 0, 20},
      {7, 1, 20},
      {7, 61, 20},
      {7, 3601, 20},
      // 0900: 3,00 a minute 60/60, at most 30,00 a call, reached with the tenth minute.
      {8, 0, 0},
      {8, 1, 300},
      {8, 60, 300},
      {8, 61, 600},
      {8, 121, 900},
      {8, 540, 2700},   // 9 steps
      {8, 541, 3000},   // 10 steps
      {8, 600, 3000},   //
      {8, 601, 3000},   // 11 steps would be 33,00
      {8, 3599, 3000},  //
      {8, 3600, 3000},  //
      {8, 3601, 3000},  //
      // 0,06 a minute by the second (0,001 a second), at least 0,10 a call, also a call of 0 s.
      {9, 0, 10},
      {9, 1, 10},
      {9, 59, 10},
      {9, 100, 10},    // 0,100
      {9, 101, 11},    // 0,101 -> 0,11
      {9, 119, 12},    // 0,119
      {9, 120, 12},    //
      {9, 121, 13},    // 0,121
      {9, 3600, 360},  //
      {9, 3601, 361},  // 3,601 -> 3,61
      // 0,10 a minute 60/60, the steps that begin after the first minute at 0,05.
      {10, 0, 0},
      {10, 1, 10},
      {10, 60, 10},
      {10, 61, 15},     // step at 60: 0,05
      {10, 120, 15},    //
      {10, 121, 20},    //
      {10, 3599, 305},  // 0,10 + 59 * 0,05
      {10, 3600, 305},  //
      {10, 3601, 310},  // 61 steps
      // The same from minute 10: ten steps at 0,10, then 0,05.
      {13, 600, 100},
      {13, 601, 105},
      {13, 3600, 350},  // 1,00 + 50 * 0,05
      {13, 3601, 355},
      // Swiss: 0,10 per call and 0,08 a minute by the second, the call up to ten hundredths.
      {11, 0, 10},      // 0,10
      {11, 1, 20},      // 0,101333 -> 0,20
      {11, 29, 20},     // 0,138667
      {11, 60, 20},     // 0,18
      {11, 61, 20},     // 0,181333
      {11, 119, 30},    // 0,258667
      {11, 120, 30},    // 0,26
      {11, 121, 30},    // 0,261333
      {11, 3599, 490},  // 0,10 + 4,798667 = 4,898667
      {11, 3600, 490},  // 4,90 exactly
      {11, 3601, 500},  // 4,901333
      // No rounding up: 0,029 a minute by the second to the nearest hundredth (d * 0,00048333).
      {12, 1, 0},       // 0,000483
      {12, 10, 0},      // 0,004833
      {12, 11, 1},      // 0,005317
      {12, 30, 1},      // 0,0145
      {12, 31, 1},      // 0,014983
      {12, 59, 3},      // 0,028517
      {12, 60, 3},      // 0,029
      {12, 61, 3},      // 0,029483
      {12, 119, 6},     // 0,057517
      {12, 121, 6},     // 0,058483
      {12, 3599, 174},  // 1,739517
      {12, 3601, 174},  // 1,740483
      // A price per call of four decimals, 0,0049, and 0,0125 a minute 60/60.
      {14, 0, 1},    // 0,0049
      {14, 60, 2},   // 0,0174
      {14, 61, 3},   // 0,0299
      {14, 121, 5},  // 0,0424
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

// The free seconds hold no step; the first step begins where they end.
TEST(Bill, FreeSecondsThenTheFirstStep) {
  CallBill free = Bill(6, 20);
  EXPECT_EQ(free.stepLength, 0);
  EXPECT_EQ(free.nextRise, 31);
  CallBill first = Bill(6, 45);
  EXPECT_EQ(first.stepStart, 30);
  EXPECT_EQ(first.stepLength, 60);
  EXPECT_EQ(first.nextRise, 91);
}

// A step dearer than a unit can cost (120 a minute, 60/600: 1200 a step) is billed exactly; older
// programs count the dearest unit, 655,35, every 655,35 / 120 * 60 = 327,675 s (32768 hundredths,
// rounded), and the price per call 0,0049 as one hundredth, never as nothing.
TEST(Bill, AStepDearerThanAUnitIsBilledAndCountedInTheNearestUnits) {
  const Parsed dear = ParseRules(R"([Bibliothek]
Währung = €
Name = Teuer
[Tagesarten]
0 = Alle
[Kalender]
Regel = sonst -> Alle
[Bänder]
1 = Tag
[Plan Immer]
alle = 0:00 1
[Zone 1]
Name = Sehr teuer
Plan = Immer
Takt = 60/600
Minutenpreis = 120
Preis je Anruf = 0,0049
)");
  ASSERT_TRUE(dear.problems.empty()) << ProblemText("dear", dear.problems.front());
  TariffAnswer units = CallTarif(dear.rules, 1, {{2027, 1, 4}, 10, 0, 0});
  EXPECT_EQ(units.unitPrice, 65535);
  EXPECT_EQ(units.unitLength, 32768);
  EXPECT_EQ(units.connectionPrice, 1);
  Start start{10, 0, 0};
  // The first step, 60 s at 120 a minute: 120,00; with 0,0049 per call up to 120,01.
  EXPECT_EQ(BillCall(dear.rules, 1, 1, At, &start)->amount, 12001u);
  // Then 600 s more: 1200,00 + 120,0049 -> 1320,01.
  EXPECT_EQ(BillCall(dear.rules, 1, 61, At, &start)->amount, 132001u);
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
