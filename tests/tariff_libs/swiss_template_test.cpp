// The shipped Swiss template of today, kostar06.tarif through kostar06.dll: it passes the checker,
// which prints its bills, and the built library bills its numbers up to ten Rappen a call.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "tariff_libs/dl_tariff.h"

namespace kl::test {
namespace {

class SwissTemplate : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    ASSERT_TRUE(library.Complete());
    ASSERT_NE(library.getZoneForNumber, nullptr);
  }
  DlTariff library{KOSTLUPE_BIN_DIR "/kostar06.dll"};
};

TEST_F(SwissTemplate, IsNamedAsATemplateInFranken) {
  EXPECT_STREQ(library.getLibInfo(0), "Fr");
  EXPECT_STREQ(library.getLibInfo(1), "Schweiz (Vorlage)");
  EXPECT_STREQ(library.getLibInfo(3), "");
  EXPECT_EQ(library.getZonen(0), 0x0202);
}

// Festnetz: 0,10 a call and 0,08 a minute by the second: 10 s 0,113333, 60 s 0,18, 61 s
// 0,181333, each up to 0,20; 600 s 0,90 exactly.
TEST_F(SwissTemplate, PassesTheCheckerWhichPrintsBills) {
  CheckerRun run = Checker(KOSTLUPE_BIN_DIR "/kostar06.tarif");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  for (const char* line :
       {"kostar06.tarif: „Festnetz Schweiz“, Standard: 10 s 0,20 Fr, 1 min 0,20 Fr, 61 s 0,20 Fr, 10 min 0,90 Fr\n",
        "kostar06.tarif: in Ordnung\n"}) {
    EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
  }
}

struct Bill {
  const char* dialled;
  int32_t seconds;
  uint32_t cents;
};

// Each worked out by hand from the file's prices, the call up to ten Rappen once.
TEST_F(SwissTemplate, BillsItsNumbersUpToTenRappen) {
  auto charge = reinterpret_cast<CallChargeFn>(dlsym(library.Handle(), "CALLCHARGE"));
  ASSERT_NE(charge, nullptr);
  const Bill bills[] = {
      {"044 123 45 67", 10, 20},      // 0,10 + 0,08 * 10 / 60 = 0,113333
      {"044 123 45 67", 600, 90},     // 0,10 + 0,80
      {"079 123 45 67", 61, 50},      // 0,10 + 0,35 * 61 / 60 = 0,455833
      {"0800 123 456", 600, 0},       // free
      {"112", 60, 0},                 //
      {"0848 123 456", 60, 10},       // 0,075 -> 0,10
      {"0848 123 456", 600, 80},      // 0,75 -> 0,80
      {"0900 123 456", 10, 300},      // 1,00 to enter + one minute 2,00
      {"0900 123 456", 61, 500},      // 1,00 + two minutes
      {"0049 30 1234567", 60, 30},    // 0,10 + 0,12 = 0,22
      {"001 212 5551234", 600, 160},  // 0,10 + 1,50
      {"0081 3 12345678", 61, 80},    // 0,10 + 0,61 = 0,71
  };
  for (const Bill& b : bills) {
    KostarCharge bill{};
    ASSERT_EQ(charge(library.getZoneForNumber(b.dialled), Utc(2027, 1, 4, 10, 0, 0), b.seconds, &bill), 1) << b.dialled;
    EXPECT_EQ(bill.amount, b.cents) << b.dialled << ", " << b.seconds << " s";
  }
}

}  // namespace
}  // namespace kl::test
