#include <gtest/gtest.h>

#include <filesystem>

#include "platform/text_encoding.h"
#include "support/program_fixture.h"
#include "tariff/country_choice.h"

namespace kl::test {
namespace {

class CountryDialogTest : public ProgramTest {
 protected:
  // The settings must be written before Launch reads them. With firsttime=1 the welcome box stays
  // away, so tests can count boxes from zero. Extra lines follow [intern] and therefore open their
  // own section.
  void LaunchKnown(std::vector<std::string> extra = {}) {
    std::vector<std::string> lines = {"[intern]", "firsttime=1"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    Settings(lines);
    Launch();
  }
  // Opens the dialog, remembers its list and picks an entry (or cancels with -1).
  void Choose(int index) {
    // The script fills list by reference while the dialog runs, so list is ready when Choose
    // returns.
    ChooseInNextCountryDialog(host, list, index);
    W().CountryTariffDialog();
  }
  std::vector<std::string> list;
};

TEST_F(CountryDialogTest, SwitchToTheSwissLibrary) {
  LaunchKnown({"[tarif]", "aktiv=515"});
  Choose(1);
  EXPECT_EQ(list, (std::vector<std::string>{"Deutschland 1996 (DM) (aktuell)", "Schweiz 1996 (Fr) (kostar02.dll)"}));
  EXPECT_EQ(Ini("tarif", "basis"), "kostar02.dll");
  EXPECT_EQ(Ini("tarif", "aktiv"), "1");
  EXPECT_EQ(W().tariffLibraryName, "kostar02.dll");
  EXPECT_EQ(W().zoneMenus[0]->Count(), 9u);  // five zones, a separator, three groups
  EXPECT_EQ(W().zoneMenus[0]->At(6)->text, "Europa ...");
  EXPECT_EQ(W().currencySymbol, "Fr");
}

TEST_F(CountryDialogTest, CurrentEntryOrCancelKeepTheLibrary) {
  LaunchKnown({"[tarif]", "aktiv=515"});
  // Entry 0 is the current library confirmed with OK, -1 is Cancel; both must leave zone 515
  // active.
  for (int choice : {0, -1}) {
    Choose(choice);
    EXPECT_EQ(Ini("tarif", "basis"), "kostar01.dll");
    EXPECT_EQ(Ini("tarif", "aktiv"), "515");
    EXPECT_EQ(W().currencySymbol, "DM");
    EXPECT_EQ(W().activeZone, 515);
  }
}

TEST_F(CountryDialogTest, SameFileInOtherCaseIsNotListedTwiceAndOtherFilesAreSkipped) {
  std::filesystem::rename(dir.File("kostar01.dll"), dir.File("KOSTAR01.DLL"));
  CopyFile(Fixture("fixture_no_calltarif.dll"), dir.File("half.dll"));
  CopyFile(dir.File("kostar02.dll"), dir.File("kostar02-copy.dll"));  // too long for [tarif] basis
  LaunchKnown({"[tarif]", "basis=KOSTAR01.DLL"});
  Choose(0);
  EXPECT_EQ(list, (std::vector<std::string>{"Deutschland 1996 (DM) (aktuell)", "Schweiz 1996 (Fr) (kostar02.dll)"}));
}

// Listing reads each library beside the bound one: a call the router reports while the list is
// open is charged by the bound tariff in the menu's zone, not by a listed one.
TEST_F(CountryDialogTest, ACallDuringTheListIsChargedByTheBoundTariff) {
  CopyFile(KOSTLUPE_BIN_DIR "/kostar03.dll", dir.File("kostar05.dll"));
  CopyFile(KOSTLUPE_BIN_DIR "/kostar05.tarif", dir.File("kostar05.tarif"));
  CopyFile(Fixture("fixture_no_calltarif.dll"), dir.File("zz.dll"));
  LaunchKnown({"[protokoll]", "protokollpfad=" + dir.Path()});
  host.Advance(1000 - clock.TickCount() % 1000);
  clock.SetLocal(2026, 12, 21, 10, 0, 0);  // a Monday morning
  std::string boundMeanwhile;
  host.dialogScripts.push_back([&](FakeDialog& d) {
    boundMeanwhile = W().tariff.LibInfo(1);
    W().StartCall("+49301234567");
    host.AdvanceSeconds(9);
    W().Stop();
    d.Click(kIdCancel);
  });
  W().CountryTariffDialog();
  EXPECT_EQ(boundMeanwhile, "Deutschland ab 7/96");
  // One unit of 0.12 DM, charged as the call starts, in zone 1 of the 1996 tariff.
  std::string log = Cp1252ToUtf8(ReadFile(LogPath()));
  EXPECT_NE(log.find("\t0.12 DM\t00:09\tCity/Nahbereich\r\n"), std::string::npos) << log;
  EXPECT_EQ(W().tariff.LibInfo(1), "Deutschland ab 7/96");
  EXPECT_EQ(W().currencySymbol, "DM");
}

TEST_F(CountryDialogTest, FileNameWithAParenthesis) {
  std::filesystem::rename(dir.File("kostar02.dll"), dir.File("ch(neu).dll"));
  LaunchKnown();
  Choose(1);
  EXPECT_EQ(list, (std::vector<std::string>{"Deutschland 1996 (DM) (aktuell)", "Schweiz 1996 (Fr) (ch(neu).dll)"}));
  EXPECT_EQ(Ini("tarif", "basis"), "ch(neu).dll");
  EXPECT_EQ(W().currencySymbol, "Fr");
}

TEST_F(CountryDialogTest, NoOtherLibrary) {
  std::filesystem::remove(dir.File("kostar02.dll"));
  LaunchKnown();
  W().CountryTariffDialog();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Keine weiteren Landestarife verfügbar.");
  EXPECT_EQ(host.boxes[0].caption, "Hinweis");
  EXPECT_TRUE(host.dialogsRun.empty());
  EXPECT_EQ(Ini("tarif", "basis"), "");
}

TEST_F(CountryDialogTest, FirstStartWithOneLibraryIsSilent) {
  std::filesystem::remove(dir.File("kostar02.dll"));
  Launch();
  ASSERT_EQ(host.boxes.size(), 1u);  // only the welcome
  EXPECT_TRUE(host.dialogsRun.empty());
}

TEST_F(CountryDialogTest, RefusedDuringARun) {
  LaunchKnown();
  Click();
  W().CountryTariffDialog();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Ändern bei laufendem Gebührenzähler nicht möglich.");
  EXPECT_TRUE(host.dialogsRun.empty());
}

// The first start binds today's tariff of the user's country (a rules file of the user's own
// before it), which the dialog offers as the current one; today's are listed before the tariffs
// of 1996, which are named by year and currency. A cancel keeps today's.
struct FirstStartCase {
  const char* name;
  const char* lang;          // nullptr: no locale set
  bool ownFile;              // a rules file in the user's folder
  const char* chosenBefore;  // [tarif] basis of an earlier choice, nullptr: none
  std::vector<std::string> list;
  const char* basis;
  const char* currency;
};

TEST_F(CountryDialogTest, FirstStartOffersTodaysTariffFirst) {
  const std::string euro = "Deutschland (Vorlage) (kostar05.dll)";
  const std::string dm = "Deutschland 1996 (DM) (kostar01.dll)", fr = "Schweiz 1996 (Fr) (kostar02.dll)",
                    rulesDm = "Deutschland 1996 (DM) (kostar03.dll)";
  const FirstStartCase cases[] = {
      {"German locale",
       "de_DE.UTF-8",
       false,
       nullptr,
       {"Deutschland (Vorlage) (aktuell)", dm, fr, rulesDm},
       "kostar05.dll",
       "€"},
      {"no locale", nullptr, false, nullptr, {"Deutschland (Vorlage) (aktuell)", dm, fr, rulesDm}, "kostar05.dll", "€"},
      {"Swiss locale, no Swiss tariff of today",
       "de_CH.UTF-8",
       false,
       nullptr,
       {"Deutschland 1996 (DM) (aktuell)", euro, fr, rulesDm},
       "kostar01.dll",
       "DM"},
      {"a file of the user's own",
       "de_DE.UTF-8",
       true,
       nullptr,
       {"Mein Vertrag (aktuell)", euro, dm, fr, rulesDm},
       "kostar03.dll",
       "€"},
      {"chosen before",
       "de_DE.UTF-8",
       false,
       "kostar02.dll",
       {"Schweiz 1996 (Fr) (aktuell)", euro, dm, rulesDm},
       "kostar02.dll",
       "Fr"},
  };
  for (const char* file : {"kostar03.dll", "kostar03.tarif"})
    CopyFile(KOSTLUPE_BIN_DIR "/" + std::string(file), dir.File(file));
  CopyFile(KOSTLUPE_BIN_DIR "/kostar03.dll", dir.File("kostar05.dll"));
  CopyFile(KOSTLUPE_BIN_DIR "/kostar05.tarif", dir.File("kostar05.tarif"));
  const std::string own = dir.File("data/kostlupe/tarife/mein.tarif");
  for (const FirstStartCase& c : cases) {
    SCOPED_TRACE(c.name);
    window.reset();
    host.boxes.clear();
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    c.lang ? setenv("LANG", c.lang, 1) : unsetenv("LANG");
    std::filesystem::remove_all(dir.File("data"));
    if (c.ownFile) {
      std::filesystem::create_directories(dir.File("data/kostlupe/tarife"));
      WriteFile(own,
                "[Bibliothek]\nWährung = €\nName = Mein Vertrag\nTakt = 60/60\n[Tagesarten]\n0 = Werktag\n[Kalender]\n"
                "Regel = sonst -> Werktag\n[Bänder]\n1 = Standard\n[Plan P]\nalle = 0:00 1\n[Zone 1]\nName = Festnetz\n"
                "Plan = P\nMinutenpreis = 0,05\n");
    }
    Settings(c.chosenBefore ? std::vector<std::string>{"[tarif]", std::string("basis=") + c.chosenBefore}
                            : std::vector<std::string>{});
    ChooseInNextCountryDialog(host, list, -1);  // Esc
    Launch();
    EXPECT_EQ(list, c.list);
    EXPECT_EQ(Ini("tarif", "basis"), c.basis);
    EXPECT_EQ(W().currencySymbol, c.currency);
    EXPECT_EQ(Ini("tarif", "tarifdatei"), c.ownFile ? "mein.tarif" : "");
  }
  unsetenv("LANG");
}

}  // namespace
}  // namespace kl::test
