// Runs under a contract of the rules file: included minutes counted down in billing steps, a flat
// rate, the billing period's start, and the pool as a restart and a changed contract find it.
#include <gtest/gtest.h>

#include "platform/text_encoding.h"
#include "support/program_fixture.h"

namespace kl::test {
namespace {

// 60/60 everywhere: a call takes whole minutes from its pool.
constexpr char kRules[] =
    "[Bibliothek]\nWährung = €\nName = Vertrag\nTakt = 60/60\nVerbindungspreis = 0\n"
    "[Tagesarten]\n0 = Werktag\n[Kalender]\nRegel = sonst -> Werktag\n[Bänder]\n1 = Standard\n"
    "[Plan P]\nalle = 0:00 1\n"
    "[Zone 1]\nName = Ortsnetz\nPlan = P\nMinutenpreis = 0,01\n"
    "[Zone 2]\nName = Festnetz Deutschland\nPlan = P\nMinutenpreis = 0,02\n"
    "[Gruppe 1]\nName = Mobil ...\n[Zone 1]\nName = Mobilfunk\nPlan = P\nMinutenpreis = 0,09\n"
    "[Rufnummern]\nLandesvorwahl = 49\nOrtsnetz = Ortsnetz\n0 = Festnetz Deutschland\n017 = Mobilfunk\n";

constexpr char kMobile[] = "01711234567";
constexpr char kFixed[] = "0301234567";
constexpr char kLocal[] = "1234567";

std::string Contract(const std::string& period, const std::string& pool = "10 Min") {
  return "[Vertrag]\nGrundgebühr = 19,95\nAbrechnung = " + period +
         "\nFlat = Festnetz Deutschland\nInklusiv = " + pool + ": Mobilfunk\n";
}

class ContractTest : public ProgramTest {
 protected:
  void Start(const std::string& contract) {
    CopyFile(KOSTLUPE_BIN_DIR "/kostar03.dll", dir.File("kostar05.dll"));
    WriteFile(dir.File("kostar05.tarif"), std::string(kRules) + contract);
    Settings({"[intern]", "firsttime=1", "[protokoll]", "protokollpfad=" + dir.Path(), "[tarif]", "basis=kostar05.dll",
              "aktiv=1"});
    Launch();
    host.Advance(1000 - clock.TickCount() % 1000);
  }
  void Restart() {
    window.reset();
    Launch();
    host.Advance(1000 - clock.TickCount() % 1000);
  }
  // The hint's last line after `seconds` of a call begun at the clock's moment.
  std::string StatusAfter(const char* number, int seconds) {
    W().StartCall(number);
    host.pointerOver = true;
    W().lastMouseMove = 0;
    host.AdvanceSeconds(seconds);
    std::string status = host.hintText.substr(host.hintText.rfind('\r') + 1);
    host.pointerOver = false;
    W().Stop();
    return status;
  }
  std::string LastCharges() {
    std::string log = Cp1252ToUtf8(ReadFile(LogPath()));
    size_t end = log.rfind("\r\n", log.size() - 3);
    std::string line = log.substr(end + 2, log.size() - end - 4);
    size_t from = line.find('\t') + 1;
    return line.substr(from, line.find('\t', from) - from);
  }
};

struct CallRow {
  const char* number;
  int seconds;
  const char* charges;  // logged at the call's end
  int64_t poolLeft;     // seconds, -1 where the call draws on no pool with a limit
  const char* halfway;  // the hint's status at half the call
};

// Pool of 10 minutes for Mobilfunk (0,09/min), Festnetz flat (0,02/min), Ortsnetz outside (0,01/min).
TEST_F(ContractTest, PoolFlatAndAZoneOutsideAtEachCallsEnd) {
  clock.SetLocal(2027, 1, 20, 19, 0, 0);
  Start(Contract("monatlich ab 15."));
  const CallRow rows[] = {
      // 4 min taken: 10 - 4 = 6 left; at 2:00 exactly two minutes have begun: 8 left then.
      {kMobile, 240, "0.00 €", 360, "noch 8 Min. inklusive"},
      {kMobile, 300, "0.00 €", 60, "noch 3 Min. inklusive"},  // 6 - 5 = 1; at 2:30, 3 of 6 begun
      // 1 minute left: the first minute is included, 2:00 beyond at 0,09: 0,18.
      {kMobile, 180, "0.18 €", 0, "0.09 €"},
      {kFixed, 125, "0.00 €", -1, "Flat"},    // the zone's bill would be 3 min at 0,02
      {kLocal, 150, "0.03 €", -1, "0.02 €"},  // 3 minutes begun at 0,01, no pool
      {kMobile, 30, "0.09 €", 0, "0.09 €"},   // the pool is used up: the whole minute is charged
  };
  for (const CallRow& row : rows) {
    SCOPED_TRACE(std::string(row.number) + " " + std::to_string(row.seconds));
    W().StartCall(row.number);
    host.pointerOver = true;
    W().lastMouseMove = 0;
    host.AdvanceSeconds(row.seconds / 2);
    const std::string hint = host.hintText.substr(host.hintText.rfind('\r') + 1);
    if (std::string(row.halfway).find("€") != std::string::npos) {
      EXPECT_EQ(host.displayText.substr(0, host.displayText.find(" - ")), row.halfway);
    } else {
      EXPECT_EQ(hint, row.halfway);
    }
    host.AdvanceSeconds(row.seconds - row.seconds / 2);
    EXPECT_EQ(W().contract.AllowanceLeftNow(), row.poolLeft);
    host.pointerOver = false;
    W().Stop();
    EXPECT_EQ(LastCharges(), row.charges);
  }
}

// The third call crosses the pool's end: 60 s left, so 0,00 up to its 60th second, 0,09 from the
// 61st, 0,18 from the 121st; the hint tells the user from then on, without a box.
TEST_F(ContractTest, TheChargeRisesFromTheSecondThePoolRunsOut) {
  clock.SetLocal(2027, 1, 20, 19, 0, 0);
  Start(Contract("monatlich ab 15."));
  StatusAfter(kMobile, 540);  // 9 minutes
  W().StartCall(kMobile);
  host.pointerOver = true;
  W().ShowHint();
  const struct {
    int at;
    const char* shown;
    const char* status;
  } seconds[] = {{60, "0.00 €", "noch 0 Min. inklusive"},
                 {61, "0.09 €", "Inklusivminuten aufgebraucht! noch 60 Sek."},
                 {120, "0.09 €", "Inklusivminuten aufgebraucht! noch 1 Sek."},
                 {121, "0.18 €", "Inklusivminuten aufgebraucht! noch 60 Sek."}};
  int now = 0;
  for (const auto& s : seconds) {
    host.AdvanceSeconds(s.at - now);
    now = s.at;
    EXPECT_EQ(host.displayText.substr(0, host.displayText.find(" - ")), s.shown) << s.at;
    EXPECT_EQ(host.hintText.substr(host.hintText.rfind('\r') + 1), s.status) << s.at;
  }
  EXPECT_TRUE(host.boxes.empty());
  host.pointerOver = false;
  W().Stop();
  EXPECT_EQ(LastCharges(), "0.18 €");
}

struct PeriodCase {
  const char* period;
  int firstYear, firstMonth, firstDay, firstHour, firstMinute;  // a call of 4 minutes from here
  int secondYear, secondMonth, secondDay;                       // then one at 10:00 of this day
  const char* status;                                           // its hint after 30 s
};

void PrintTo(const PeriodCase& c, std::ostream* os) {
  *os << c.period << " " << c.firstDay << "." << c.firstMonth << "." << c.firstYear;
}

class Periods : public ContractTest, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(Periods, ThePoolIsFreshInANewPeriod) {
  const PeriodCase& c = GetParam();
  clock.SetLocal(c.firstYear, c.firstMonth, c.firstDay, c.firstHour, c.firstMinute, 0);
  Start(Contract(c.period));
  StatusAfter(kMobile, 240);
  clock.SetLocal(c.secondYear, c.secondMonth, c.secondDay, 10, 0, 0);
  EXPECT_EQ(StatusAfter(kMobile, 30), c.status);  // fresh: 10 - 1 begun; else 10 - 4 - 1
}

INSTANTIATE_TEST_SUITE_P(
    Table, Periods,
    ::testing::Values(
        // Across midnight into the period's first day: the call counts where it began.
        PeriodCase{"monatlich ab 15.", 2027, 1, 14, 23, 58, 2027, 1, 15, "noch 9 Min. inklusive"},
        PeriodCase{"monatlich ab 15.", 2027, 1, 15, 23, 58, 2027, 1, 16, "noch 5 Min. inklusive"},
        // 28 days from 20.01.2027: 20.01.-16.02., across January's end.
        PeriodCase{"alle 28 Tage ab 20.01.2027", 2027, 1, 31, 12, 0, 2027, 2, 1, "noch 5 Min. inklusive"},
        PeriodCase{"alle 28 Tage ab 20.01.2027", 2027, 2, 16, 12, 0, 2027, 2, 17, "noch 9 Min. inklusive"},
        // 30 days from 31.01.2028 end with the leap day: the next begins on 01.03.2028.
        PeriodCase{"alle 30 Tage ab 31.01.2028", 2028, 2, 29, 12, 0, 2028, 3, 1, "noch 9 Min. inklusive"},
        PeriodCase{"alle 30 Tage ab 31.01.2028", 2028, 2, 28, 12, 0, 2028, 2, 29, "noch 5 Min. inklusive"},
        // From the 29th: 2028 begins its February period on the leap day, 2027 on the 28th.
        PeriodCase{"monatlich ab 29.", 2028, 2, 28, 12, 0, 2028, 2, 29, "noch 9 Min. inklusive"},
        PeriodCase{"monatlich ab 29.", 2027, 2, 27, 12, 0, 2027, 2, 28, "noch 9 Min. inklusive"},
        // From the 31st: the period of April begins on the 30th.
        PeriodCase{"monatlich ab 31.", 2027, 4, 29, 12, 0, 2027, 4, 30, "noch 9 Min. inklusive"}));

// 4 minutes used: the next call's first step leaves 5 minutes, before and after a restart and in
// a second run; a larger pool gives the same use against its own size.
TEST_F(ContractTest, ARestartAndASecondStartFindTheSamePool) {
  clock.SetLocal(2027, 1, 20, 19, 0, 0);
  Start(Contract("monatlich ab 15."));
  StatusAfter(kMobile, 240);
  EXPECT_EQ(StatusAfter(kFixed, 30), "Flat");
  EXPECT_EQ(StatusAfter(kMobile, 30), "noch 5 Min. inklusive");  // 4 + 1 taken: 5 left
  Restart();
  EXPECT_EQ(StatusAfter(kMobile, 30), "noch 4 Min. inklusive");  // 4 + 1 + 1
  EXPECT_EQ(StatusAfter(kMobile, 30), "noch 3 Min. inklusive");
  WriteFile(dir.File("kostar05.tarif"), std::string(kRules) + Contract("monatlich ab 15.", "20 Min"));
  EXPECT_EQ(StatusAfter(kMobile, 30), "noch 12 Min. inklusive");  // 20 - 4 - 1 - 1 - 1 - 1
}

// Without a contract the same calls are charged by the zone's price.
TEST_F(ContractTest, WithoutAContractEveryCallPays) {
  clock.SetLocal(2027, 1, 20, 19, 0, 0);
  Start("");
  StatusAfter(kMobile, 240);
  EXPECT_EQ(LastCharges(), "0.36 €");  // 4 min at 0,09
  StatusAfter(kFixed, 125);
  EXPECT_EQ(LastCharges(), "0.06 €");  // 3 min at 0,02
}

}  // namespace
}  // namespace kl::test
