// Runs of calls charged in the zone of the dialled number: the rules library answers it from the
// file's [Rufnummern], the run keeps it for price, hint and log, and the menu's zone stays.
#include <gtest/gtest.h>

#include "platform/text_encoding.h"
#include "support/program_fixture.h"

namespace kl::test {
namespace {

constexpr char kRules[] =
    "[Bibliothek]\nWährung = €\nName = Heute\nTakt = 60/60\nVerbindungspreis = 0\n"
    "[Tagesarten]\n0 = Werktag\n[Kalender]\nRegel = sonst -> Werktag\n[Bänder]\n1 = Standard\n"
    "[Plan P]\nalle = 0:00 1\n"
    "[Zone 1]\nName = Ortsnetz\nPlan = P\nMinutenpreis = 0,01\n"
    "[Zone 2]\nName = Festnetz Deutschland\nPlan = P\nMinutenpreis = 0,02\n"
    "[Zone 3]\nName = Sonderzone\nPlan = P\nMinutenpreis = 0,50\n"
    "[Gruppe 1]\nName = Mobil ...\n[Zone 1]\nName = Mobilfunk\nPlan = P\nMinutenpreis = 0,09\n"
    "[Rufnummern]\nLandesvorwahl = 49\nBetreiberauswahl = 0100xx 010xx\nOrtsnetz = Ortsnetz\n"
    "0 = Festnetz Deutschland\n015 = Mobilfunk\n016 = Mobilfunk\n017 = Mobilfunk\n";

constexpr char kMobile[] = "01711234567";
constexpr char kFixed[] = "+49301234567";

class CallZoneTest : public ProgramTest {
 protected:
  void Start(const std::string& library, std::vector<std::string> extra = {}) {
    CopyFile(KOSTLUPE_BIN_DIR "/kostar03.dll", dir.File("kostar05.dll"));
    WriteFile(dir.File("kostar05.tarif"), rules);
    std::vector<std::string> lines = {"[intern]", "firsttime=1",      "[protokoll]", "protokollpfad=" + dir.Path(),
                                      "[tarif]",  "basis=" + library, "aktiv=3"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    Settings(lines);
    Launch();
    host.Advance(1000 - clock.TickCount() % 1000);
    clock.SetLocal(2026, 12, 21, 19, 0, 0);
  }
  // A call of `seconds` to the number, started as automatic mode starts it; its log end line.
  std::string Call(const std::string& number, int seconds) {
    W().StartCall(number);
    host.AdvanceSeconds(seconds);
    W().Stop();
    std::string log = Cp1252ToUtf8(ReadFile(LogPath()));
    size_t end = log.rfind("\r\n", log.size() - 3);
    return log.substr(end + 2, log.size() - end - 4);
  }
  std::string rules = kRules;
  static std::string Field(const std::string& line, int index) {
    size_t from = 0;
    for (int i = 0; i < index; ++i) from = line.find('\t', from) + 1;
    return line.substr(from, line.find('\t', from) - from);
  }
};

TEST_F(CallZoneTest, TwoCallsAreChargedInTheirOwnZonesWhileTheMenuKeepsItsZone) {
  Start("kostar05.dll");
  std::string mobile = Call(kMobile, 150);  // three minutes begun at 0,09
  EXPECT_EQ(Field(mobile, 1), "0.27 €");
  EXPECT_EQ(Field(mobile, 3), "Mobilfunk");
  std::string fixed = Call(kFixed, 150);
  EXPECT_EQ(Field(fixed, 1), "0.06 €");
  EXPECT_EQ(Field(fixed, 3), "Festnetz Deutschland");
  EXPECT_EQ(W().activeZone, 3);
  EXPECT_EQ(Ini("tarif", "aktiv"), "3");
  EXPECT_TRUE(W().zoneMenus[0]->At(2)->checked);
  // A run started by hand afterwards counts in the menu's zone again.
  Click();
  host.AdvanceSeconds(10);
  Click();
  std::string log = Cp1252ToUtf8(ReadFile(LogPath()));
  EXPECT_NE(log.find("\t0.50 €\t00:10\tSonderzone\r\n"), std::string::npos) << log;
  // The numbers were never written.
  for (const char* written : {"kostlupe.log", "kostlupe.ini"}) {
    std::string text = ReadFile(dir.File(written));
    for (const char* digits : {"1711234567", "301234567"}) EXPECT_EQ(text.find(digits), std::string::npos) << written;
  }
}

struct CallCase {
  const char* library;
  const char* number;
  std::vector<std::string> settings;
  const char* zoneName;
  const char* charges;
};

void PrintTo(const CallCase& c, std::ostream* os) { *os << c.library << " " << c.number; }

class CallZones : public CallZoneTest, public ::testing::WithParamInterface<CallCase> {};

TEST_P(CallZones, AreTheZoneOfTheRun) {
  const CallCase& c = GetParam();
  Start(c.library, c.settings);
  std::string line = Call(c.number, 30);
  EXPECT_EQ(Field(line, 3), c.zoneName);
  EXPECT_EQ(Field(line, 1), c.charges);
  EXPECT_EQ(W().runZone, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CallZones,
    ::testing::Values(
        // Numbers the file does not know, and no number, count in the menu's zone.
        CallCase{"kostar05.dll", "*31#", {}, "Sonderzone", "0.50 €"},
        CallCase{"kostar05.dll", "", {}, "Sonderzone", "0.50 €"},
        CallCase{"kostar05.dll", "1234567", {}, "Ortsnetz", "0.01 €"},
        CallCase{"kostar05.dll", "01013 01601234567#", {}, "Mobilfunk", "0.09 €"},
        // The own area code of the settings makes a call there local.
        CallCase{"kostar05.dll", "0301234567", {"[auto]", "ortsvorwahl=030"}, "Ortsnetz", "0.01 €"},
        CallCase{"kostar05.dll", "0891234567", {"[auto]", "ortsvorwahl=030"}, "Festnetz Deutschland", "0.02 €"},
        // ... in whichever form it was dialled.
        CallCase{"kostar05.dll", "+49301234567", {"[auto]", "ortsvorwahl=030"}, "Ortsnetz", "0.01 €"},
        CallCase{"kostar05.dll", "+49 (0)30 1234567", {"[auto]", "ortsvorwahl=030"}, "Ortsnetz", "0.01 €"},
        CallCase{"kostar05.dll", "01013 0301234567", {"[auto]", "ortsvorwahl=030"}, "Ortsnetz", "0.01 €"},
        CallCase{"kostar05.dll", "*31#030 1234567#", {"[auto]", "ortsvorwahl=030"}, "Ortsnetz", "0.01 €"},
        // A code for the call before the number does not hide its zone.
        CallCase{"kostar05.dll", "*31#0301234567", {}, "Festnetz Deutschland", "0.02 €"},
        CallCase{"kostar05.dll", "01013+491711234567", {}, "Mobilfunk", "0.09 €"},
        // An internal call costs nothing.
        CallCase{"kostar05.dll", "**610", {}, "Intern (kostenlos)", "0.00 €"},
        // A library without the entry charges every call in the menu's zone, as before.
        CallCase{"kostar01.dll", kMobile, {}, "Region 200", "0.24 DM"}));

TEST_F(CallZoneTest, TheHintShowsTheZoneOfTheRun) {
  Start("kostar05.dll");
  W().StartCall(kMobile);
  W().ShowHint();
  EXPECT_EQ(host.hintText.substr(0, host.hintText.find('\r')), "Mobilfunk");
  EXPECT_NE(host.hintText.find("\rStandard: 60.00 Sek für 0.09 €\r"), std::string::npos) << host.hintText;
  W().CloseHint();
  W().Stop();
  Click();
  W().ShowHint();
  EXPECT_EQ(host.hintText.rfind("Standard: 60.00 Sek für 0.50 €\r", 0), 0u) << host.hintText;
}

// A band change during a call's run bills each step in the zone of the call at the price of the
// band it begins in: from 17:59:00, 150 s to a mobile (60/60) are steps at 17:59 (0,09), 18:00
// and 18:01 (0,05 each): 0,19.
TEST_F(CallZoneTest, ATariffChangeKeepsTheZoneOfTheCall) {
  rules.replace(rules.find("alle = 0:00 1"), 13, "alle = 0:00 2, 8:00 1, 18:00 2");
  rules.replace(rules.find("1 = Standard"), 12, "1 = Standard\n2 = Abend");
  for (const char* price : {"0,01", "0,02", "0,50"}) {
    std::string line = std::string("Minutenpreis = ") + price;
    rules.replace(rules.find(line), line.size(), line + " 2:" + price);
    rules.replace(rules.find(line), line.size(), std::string("Minutenpreis = 1:") + price);
  }
  rules.replace(rules.find("Minutenpreis = 0,09"), 19, "Minutenpreis = 1:0,09 2:0,05");
  Start("kostar05.dll");
  ASSERT_TRUE(W().tariff.Fault().empty()) << W().tariff.Fault();
  clock.SetLocal(2026, 12, 21, 17, 59, 0);
  W().StartCall(kMobile);
  host.AdvanceSeconds(150);
  EXPECT_EQ(W().RunZone(), 257);
  EXPECT_TRUE(host.boxes.empty()) << "the evening is cheaper";
  W().Stop();
  std::string log = Cp1252ToUtf8(ReadFile(LogPath()));
  EXPECT_NE(log.find("\t0.19 €\t02:30\tMobilfunk\r\n"), std::string::npos) << log;
}

// A zone chosen from the menu during a call's run is the run's zone from then on: the whole minute
// is billed as one step of the fixed network's 0,02.
TEST_F(CallZoneTest, AZoneChosenDuringTheRunTakesOver) {
  Start("kostar05.dll");
  W().StartCall(kMobile);
  host.AdvanceSeconds(30);
  W().OnCommand(kCmdZoneBase + 2);
  host.AdvanceSeconds(30);
  W().Stop();
  std::string log = Cp1252ToUtf8(ReadFile(LogPath()));
  EXPECT_NE(log.find("\t0.02 €\t01:00\tFestnetz Deutschland\r\n"), std::string::npos) << log;
}

// The tariff of today for Germany is in the country list and counts a call to a mobile at its
// price while the menu shows the fixed network.
TEST_F(CallZoneTest, TheGermanTemplateIsListedAndChargesByTheNumber) {
  CopyFile(KOSTLUPE_BIN_DIR "/kostar05.dll", dir.File("kostar05.dll"));
  CopyFile(KOSTLUPE_BIN_DIR "/kostar05.tarif", dir.File("kostar05.tarif"));
  Settings({"[intern]", "firsttime=1", "[protokoll]", "protokollpfad=" + dir.Path()});
  Launch();
  bool listed = false;
  host.dialogScripts.push_back([&](FakeDialog& d) {
    for (int i = 0; i < d.ListCount(201); ++i) {
      if (d.ListText(201, i) != "Deutschland (Vorlage) (kostar05.dll)") continue;
      listed = true;
      d.Select(201, i);
    }
    d.Click(kIdOk);
  });
  W().CountryTariffDialog();
  ASSERT_TRUE(listed);
  EXPECT_EQ(Ini("tarif", "basis"), "kostar05.dll");
  W().OnCommand(kCmdZoneBase + 2);
  clock.SetLocal(2026, 12, 21, 19, 0, 0);
  std::string mobile = Call(kMobile, 150);
  EXPECT_EQ(Field(mobile, 1), "0.27 €");
  EXPECT_EQ(Field(mobile, 3), "Mobilfunk");
  EXPECT_EQ(W().zoneMenus[0]->At(0)->text, "Ortsnetz");
  EXPECT_EQ(W().activeZone, 2);
}

}  // namespace
}  // namespace kl::test

namespace kl::test {
namespace {

// The counter of a zone priced per minute shows at each second what the bill would state if the
// call ended then, the share of the billing step in progress and the seconds until the charge
// next rises. Mobile: 0,09 a minute; the fixed network 0,029 a minute at 60/1.
TEST_F(CallZoneTest, TheCounterShowsTheBillAtEverySecond) {
  rules.replace(rules.find("Minutenpreis = 0,02\n"), 20, "Takt = 60/1\nMinutenpreis = 0,029\n");
  rules.replace(rules.find("Name = Sonderzone\nPlan = P\nMinutenpreis = 0,50\n"), 46,
                "Name = Service 0180-7\nPlan = P\nfrei = 30\nMinutenpreis = 0,14\n");
  rules += "01807 = Service 0180-7\n";
  Start("kostar05.dll");
  struct Shown {
    int second;
    const char* text;
    const char* hint;
  };
  const struct {
    const char* number;
    std::vector<Shown> seconds;
    const char* logged;
  } calls[] = {
      // 60/60 at 0,09: one minute is one step; the second minute from second 61 on.
      {kMobile,
       {{1, "0.09 € - 00:01 - (01%)", "noch 60 Sek."},
        {30, "0.09 € - 00:30 - (50%)", "noch 31 Sek."},
        {60, "0.09 € - 01:00 - (100%)", "noch 1 Sek."},
        {61, "0.18 € - 01:01 - (01%)", "noch 60 Sek."}},
       "\t0.18 €\t01:01\tMobilfunk"},
      // 60/1 at 0,029: 0,03 for the first minute (0,029 rounded up), 0,04 once 0,029 * d/60 passes
      // 0,03, at d = 63 (0,03045); 0,05 once it passes 0,04, at d = 83 (0,040117; 82 gives 0,039633).
      {kFixed,
       {{10, "0.03 € - 00:10 - (16%)", "noch 53 Sek."},
        {60, "0.03 € - 01:00 - (100%)", "noch 3 Sek."},
        {62, "0.03 € - 01:02 - (100%)", "noch 1 Sek."},
        {63, "0.04 € - 01:03 - (100%)", "noch 20 Sek."}},
       "\t0.04 €\t01:03\tFestnetz Deutschland"},
      // 0180-7: the first 30 s free, then 0,14 a minute at 60/60 from second 30 on: a step begins
      // there, charged from second 31; the next at 90, charged from 91.
      {"018071234567",
       {{10, "0.00 € - 00:10 - (00%)", "noch 21 Sek."},
        {30, "0.00 € - 00:30 - (00%)", "noch 1 Sek."},
        {31, "0.14 € - 00:31 - (01%)", "noch 60 Sek."},
        {90, "0.14 € - 01:30 - (100%)", "noch 1 Sek."},
        {91, "0.28 € - 01:31 - (01%)", "noch 60 Sek."}},
       "\t0.28 €\t01:31\tService 0180-7"},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call.number);
    W().StartCall(call.number);
    host.pointerOver = true;  // the hint stays while the pointer rests on the counter
    W().ShowHint();
    int at = 0;
    for (const Shown& shown : call.seconds) {
      host.AdvanceSeconds(shown.second - at);
      at = shown.second;
      EXPECT_EQ(host.displayText, shown.text);
      EXPECT_EQ(host.hintText.substr(host.hintText.rfind('\r') + 1), shown.hint);
    }
    W().CloseHint();
    W().Stop();
    const std::string log = Cp1252ToUtf8(ReadFile(LogPath()));
    EXPECT_NE(log.find(std::string(call.logged) + "\r\n"), std::string::npos) << log;
  }
}

// A band of a higher price per minute that begins during the call is told once, as a dearer
// tariff is; the steps after it cost its price. From 17:59:00, 0,05 until 18:00, 0,09 from then on:
// 150 s are 0,05 + 0,09 + 0,09 = 0,23.
TEST_F(CallZoneTest, ADearerBandDuringTheCallIsToldOnce) {
  rules.replace(rules.find("alle = 0:00 1"), 13, "alle = 0:00 1, 18:00 2");
  rules.replace(rules.find("1 = Standard"), 12, "1 = Standard\n2 = Abend");
  for (const char* price : {"0,01", "0,02", "0,50"}) {
    std::string line = std::string("Minutenpreis = ") + price;
    rules.replace(rules.find(line), line.size(), std::string("Minutenpreis = ") + price + " 2:" + price);
    rules.replace(rules.find(std::string("Minutenpreis = ") + price), 15 + 4, std::string("Minutenpreis = 1:") + price);
  }
  rules.replace(rules.find("Minutenpreis = 0,09"), 19, "Minutenpreis = 1:0,05 2:0,09");
  Start("kostar05.dll");
  ASSERT_TRUE(W().tariff.Fault().empty()) << W().tariff.Fault();
  clock.SetLocal(2026, 12, 21, 17, 59, 0);
  W().StartCall(kMobile);
  host.AdvanceSeconds(150);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Achtung: Von nun an gilt ein neuer, teurerer Tarif.");
  W().Stop();
  const std::string log = Cp1252ToUtf8(ReadFile(LogPath()));
  EXPECT_NE(log.find("\t0.23 €\t02:30\tMobilfunk\r\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace kl::test
