// The shipped tariff of today for Germany, kostar05.tarif: it passes the checker, and the built
// library answers its zones for dialled numbers, its prices at a few moments and its bills.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "tariff_libs/dl_tariff.h"

namespace kl::test {
namespace {

// Each test gets its own fixture object and so opens the library anew.
class GermanTemplate : public ::testing::Test {
 protected:
  void SetUp() override {
    // The moments below are built in UTC. With the process in UTC too, local time equals them and
    // the seconds to midnight do not depend on the machine.
    setenv("TZ", "UTC", 1);
    tzset();
    ASSERT_TRUE(library.Complete());
    // The tests call through this pointer. A failed ASSERT in SetUp keeps the test body from
    // running, so a null pointer is reported and not called.
    ASSERT_NE(library.getZoneForNumber, nullptr);
  }
  DlTariff library{KOSTLUPE_BIN_DIR "/kostar05.dll"};
};

// The units for older programs come near the prices (0,2261 every 61,03 s the farthest), and
// the checker prints the bills, each worked out here by hand.
TEST_F(GermanTemplate, PassesTheCheckerWhichTellsItsApproximationsAndPrintsBills) {
  CheckerRun run = Checker(KOSTLUPE_BIN_DIR "/kostar05.tarif");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  for (const char* line :
       {"kostar05.tarif: Minutenpreise: 16 genau, 4 genähert, höchstens 0,0000183 je Minute daneben (die Einheiten "
        "für ältere Programme; die Rechnung gilt genau)\n",
        // 0,029 60/1: 0,029 for the first minute; 61 s 0,029483; 600 s 0,29.
        "kostar05.tarif: „Festnetz Deutschland“, Standard: 10 s 0,03 €, 1 min 0,03 €, 61 s 0,03 €, 10 min 0,29 €\n",
        // Free 30 s, then 0,14 60/60: 60 s and 61 s are the first step, 600 s ten (570 s billed).
        "kostar05.tarif: „Service 0180-7“, Standard: 10 s 0,00 €, 1 min 0,14 €, 61 s 0,14 €, 10 min 1,40 €\n",
        "kostar05.tarif: „Service 0180-2“, Standard: 10 s 0,06 €, 1 min 0,06 €, 61 s 0,06 €, 10 min 0,06 €\n",
        // 3,00 60/60, ten minutes 30,00, the cap.
        "kostar05.tarif: „Premium 0900“, Standard: 10 s 3,00 €, 1 min 3,00 €, 61 s 6,00 €, 10 min 30,00 €\n",
        // 0,2261 60/60: 0,2261 -> 0,23, 0,4522 -> 0,46, 2,261 -> 2,27.
        "kostar05.tarif: „EU und EWR“, Standard: 10 s 0,23 €, 1 min 0,23 €, 61 s 0,46 €, 10 min 2,27 €\n",
        "kostar05.tarif: in Ordnung\n"}) {
    EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
  }
}

TEST_F(GermanTemplate, IsNamedAsATemplateInEuro) {
  // The euro sign as the single byte of Windows-1252, not as UTF-8.
  EXPECT_STREQ(library.getLibInfo(0), "\x80");
  EXPECT_STREQ(library.getLibInfo(1), "Deutschland (Vorlage)");
  EXPECT_STREQ(library.getLibInfo(3), "");
  // The low byte counts the main zones, 3, and the high byte the groups, 2.
  EXPECT_EQ(library.getZonen(0), 0x0203);
  EXPECT_STREQ(library.getName(0, 3), "Mobilfunk");
  // Indexes after the three main zones name the groups, so 4 is group 1; a zone within a group is
  // named by its full code, as 513 below.
  EXPECT_STREQ(library.getName(0, 4), "Sondernummern ...");
  EXPECT_STREQ(library.getName(0, 513), "EU und EWR");
}

struct Number {
  const char* dialled;
  uint16_t zone;
};

constexpr uint16_t kLocal = 1, kFixed = 2, kMobile = 3, kFree = 257, kService1 = 258, kService2 = 259, kService3 = 260,
                   kService4 = 261, kService5 = 262, kService6 = 263, kService7 = 264, kVoting = 265, kPremium = 266,
                   kDirectory = 267, kPersonal = 268, kNational = 269, kEu = 513, kEurope = 514, kWorld = 515,
                   kSatellite = 516;

TEST_F(GermanTemplate, FindsTheZoneOfTodaysNumbers) {
  for (const Number& n : {Number{"+49301234567", kFixed},
                          Number{"004989123456", kFixed},
                          Number{"01013 0301234567", kFixed},
                          Number{"0100880301234567", kFixed},
                          Number{"0301234567", kFixed},
                          Number{"1234567", kLocal},
                          Number{"01511234567", kMobile},
                          Number{"01621234567", kMobile},
                          Number{"01711234567", kMobile},
                          Number{"+491791234567", kMobile},
                          Number{"08001234567", kFree},
                          Number{"110", kFree},
                          Number{"112", kFree},
                          Number{"116117", kFree},
                          Number{"01801123456", kService1},
                          Number{"01802123456", kService2},
                          Number{"01803123456", kService3},
                          Number{"01804123456", kService4},
                          Number{"01805123456", kService5},
                          Number{"01806123456", kService6},
                          Number{"01807123456", kService7},
                          Number{"+491807123456", kService7},
                          Number{"07001234567", kPersonal},
                          Number{"03212345678", kNational},
                          Number{"0080012345678", kFree},
                          Number{"+262262123456", kEu},
                          Number{"+590590123456", kEu},
                          Number{"+594594123456", kEu},
                          Number{"+596596123456", kEu},
                          Number{"+375171234567", kEurope},
                          Number{"+74951234567", kEurope},
                          Number{"+298123456", kEurope},
                          Number{"+881612345678", kSatellite},
                          Number{"+870772123456", kSatellite},
                          Number{"01371234567", kVoting},
                          Number{"09001234567", kPremium},
                          Number{"11880", kDirectory},
                          Number{"0043 1 234567", kEu},
                          Number{"+33123456789", kEu},
                          Number{"0041441234567", kEurope},
                          Number{"0044207123456", kEurope},
                          Number{"0012125551234", kWorld},
                          Number{"0081312345678", kWorld},
                          Number{"**610", 0xFFFF},
                          Number{"0301234567#", kFixed}}) {
    EXPECT_EQ(library.getZoneForNumber(n.dialled), n.zone) << n.dialled;
  }
}

// Numbers as routers report them and people write them, read as the exchange reads them; what
// cannot be a complete number is unknown (0), so that the menu's zone counts.
TEST_F(GermanTemplate, ReadsNumbersAsTheExchangeDoes) {
  for (const Number& n : {
           Number{"+49 (0)30 1234567", kFixed},  // "(0)" after the country code is not dialled
           Number{"+490301234567", kFixed},      // nor the 0 written without brackets
           Number{"0049 (0)171 1234567", kMobile},
           Number{"+43 (0)1 234567", kEu},
           Number{"030/123 45-67", kFixed},
           Number{"01013 (0)30 1234567", kFixed},  // "(0)" without a country code is dialled
           Number{"01013 +49 (0)171 1234567", kMobile},
           Number{"*31#0301234567", kFixed},  // a code for this call only, then the number
           Number{"#31#0301234567", kFixed},
           Number{"*31#+491711234567#", kMobile},
           Number{"01013+49301234567", kFixed},  // a carrier code before "+"
           Number{"010088 +33 1 23456789", kEu},
           Number{"110", kFree},  // short numbers of the list are complete
           Number{"112#", kFree},
           Number{"116117", kFree},
           Number{"11833", kDirectory},
           Number{"+49301234567890", kFixed},  // 13 digits after the 0: 15 with the 49
           Number{"+6831234", kWorld},         // 7 digits with the country code (Niue)
           Number{"0", 0},
           Number{"00", 0},
           Number{"0049", 0},
           Number{"+4930", 0},
           Number{"030", 0},
           Number{"01013", 0},
           Number{"0101312345", 0},  // a carrier code needs the whole number after it
           Number{"12", 0},
           Number{"+", 0},
           Number{"*31#", 0},
           Number{"+683123", 0},             // 6 digits with the country code
           Number{"+4930123456789012", 0},   // 15 digits after the 0
           Number{"001212555123456789", 0},  // 16 digits after 00
           Number{"1234567890123", 0},       // a local number of 13 digits
           Number{"#96*5*", 0},              // a command to the router, no number
       }) {
    EXPECT_EQ(library.getZoneForNumber(n.dialled), n.zone) << n.dialled;
  }
}

struct Moment {
  std::time_t when;
  uint16_t zone;
  Outputs outputs;
};

TEST_F(GermanTemplate, AnswersItsPricesAtAFewMoments) {
  const std::time_t monday = Utc(2026, 12, 21, 10, 0, 0), sunday = Utc(2026, 12, 27, 23, 30, 0);
  for (const Moment& m : {
           Moment{monday, kLocal, {1, 0, 2069, 2069, 50400, 1, 0}},   // 0,029 a minute by the second
           Moment{monday, kMobile, {9, 0, 6000, 6000, 50400, 1, 0}},  // 0,09 by the minute
           Moment{monday, kFree, {0, 0, 100, 100, 50400, 1, 0}},
           Moment{monday, kService5, {14, 0, 6000, 6000, 50400, 1, 0}},   // the cap of 0180
           Moment{monday, kService4, {0, 20, 100, 100, 50400, 1, 0}},     // per call
           Moment{monday, kVoting, {0, 14, 100, 100, 50400, 1, 0}},       // per call
           Moment{monday, kPremium, {300, 0, 6000, 6000, 50400, 1, 0}},   // the cap of 0900
           Moment{sunday, kDirectory, {300, 0, 6000, 6000, 1800, 1, 1}},  // 118xx at the same cap
           Moment{sunday, kEu, {23, 0, 6103, 6103, 1800, 1, 1}},          // the EU's cap with VAT
           Moment{sunday, kWorld, {99, 0, 6000, 6000, 1800, 1, 1}},
       }) {
    SetNow(m.when);
    EXPECT_EQ(library.Call(m.zone), m.outputs) << "zone " << m.zone << " at " << m.when;
  }
}

struct Bill {
  const char* dialled;
  int32_t seconds;
  uint32_t cents;
};

// Calls begun on a Monday at 10:00 and on a Sunday just before midnight (one band all week, so
// the same bills), each worked out by hand from the file's prices, rounded up once per call.
TEST_F(GermanTemplate, BillsItsNumbersAsTheBillStatesThem) {
  auto charge = reinterpret_cast<CallChargeFn>(dlsym(library.Handle(), "CALLCHARGE"));
  ASSERT_NE(charge, nullptr);
  const Bill bills[] = {
      {"0301234567", 10, 3},        // 0,029 60/1: the first minute
      {"0301234567", 125, 7},       // 0,029 * 125 / 60 = 0,060417
      {"01711234567", 60, 9},       // 0,09 60/60: one step
      {"01711234567", 61, 18},      //
      {"01801123456", 61, 8},       // 0,039 60/60: 0,078
      {"01802123456", 600, 6},      // 0,06 per call
      {"01803123456", 60, 9},       //
      {"01804123456", 3600, 20},    // 0,20 per call
      {"01805123456", 70, 28},      // 0,14 60/60: two steps
      {"01806123456", 1, 20},       // 0,20 per call
      {"01807123456", 30, 0},       // the free 30 s
      {"01807123456", 31, 14},      // one second billed: the first step
      {"01807123456", 90, 14},      // 60 s billed
      {"01807123456", 91, 28},      //
      {"01371234567", 300, 14},     // 0,14 per call
      {"09001234567", 540, 2700},   // 3,00 60/60: nine steps
      {"09001234567", 541, 3000},   // ten: 30,00, the cap
      {"09001234567", 3601, 3000},  // the cap holds
      {"11880", 61, 600},           //
      {"0080012345678", 600, 0},    // international freephone
      {"07001234567", 61, 18},      // 0,09 60/60
      {"03212345678", 10, 9},       //
      {"+262262123456", 60, 23},    // 0,2261 -> 0,23
      {"+590590123456", 61, 46},    // 0,4522 -> 0,46
      {"+375171234567", 60, 49},    //
      {"+74951234567", 61, 98},     //
      {"+298123456", 10, 49},       //
      {"+881612345678", 61, 998},   // 4,99 60/60
      {"+870772123456", 10, 499},   //
  };
  for (std::time_t start : {Utc(2027, 1, 4, 10, 0, 0), Utc(2027, 1, 3, 23, 59, 30)}) {
    for (const Bill& b : bills) {
      KostarCharge bill{};
      ASSERT_EQ(charge(library.getZoneForNumber(b.dialled), start, b.seconds, &bill), 1) << b.dialled;
      EXPECT_EQ(bill.amount, b.cents) << b.dialled << ", " << b.seconds << " s from " << start;
    }
  }
}

}  // namespace
}  // namespace kl::test
