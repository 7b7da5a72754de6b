// The shipped tariff of today for Germany, kostar05.tarif: it passes the checker, and the built
// library answers its zones for dialled numbers and its prices at a few moments.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "tariff_libs/dl_tariff.h"

namespace kl::test {
namespace {

class GermanTemplate : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    ASSERT_TRUE(library.Complete());
    ASSERT_NE(library.getZoneForNumber, nullptr);
  }
  DlTariff library{KOSTLUPE_BIN_DIR "/kostar05.dll"};
};

TEST_F(GermanTemplate, PassesTheCheckerWhichTellsItsApproximations) {
  CheckerRun run = Checker(KOSTLUPE_BIN_DIR "/kostar05.tarif");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(
      run.output.find("kostar05.tarif: Minutenpreise: 8 genau, 3 genähert, höchstens 0,0000183 je Minute daneben\n"),
      std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("kostar05.tarif: in Ordnung\n"), std::string::npos);
}

TEST_F(GermanTemplate, IsNamedAsATemplateInEuro) {
  EXPECT_STREQ(library.getLibInfo(0), "\x80");
  EXPECT_STREQ(library.getLibInfo(1), "Deutschland (Vorlage)");
  EXPECT_STREQ(library.getLibInfo(3), "");
  EXPECT_EQ(library.getZonen(0), 0x0203);
  EXPECT_STREQ(library.getName(0, 3), "Mobilfunk");
  EXPECT_STREQ(library.getName(0, 4), "Sondernummern ...");
  EXPECT_STREQ(library.getName(0, 513), "EU und EWR");
}

struct Number {
  const char* dialled;
  uint16_t zone;
};

constexpr uint16_t kLocal = 1, kFixed = 2, kMobile = 3, kFree = 257, kService = 258, kVoting = 259, kPremium = 260,
                   kDirectory = 261, kEu = 513, kEurope = 514, kWorld = 515;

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
                          Number{"01805123456", kService},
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
           Moment{monday, kService, {14, 0, 6000, 6000, 50400, 1, 0}},    // the cap of 0180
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

}  // namespace
}  // namespace kl::test
