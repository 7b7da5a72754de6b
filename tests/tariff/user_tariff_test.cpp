// Rules files of the user's own folder in the country list, served by the rules library of the
// program's folder without a copy of it, and bound again at the next start.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/text_encoding.h"
#include "support/program_fixture.h"

namespace kl::test {
namespace {

namespace fs = std::filesystem;

constexpr char kOwn[] =
    "[Bibliothek]\nWährung = €\nName = Mein Vertrag\nTakt = 60/60\n"
    "[Tagesarten]\n0 = Werktag\n[Kalender]\nRegel = sonst -> Werktag\n[Bänder]\n1 = Standard\n"
    "[Plan P]\nalle = 0:00 1\n[Zone 1]\nName = Festnetz\nPlan = P\nMinutenpreis = 0,05\n";

class UserTariffTest : public ProgramTest {
 protected:
  UserTariffTest() {
    CopyFile(KOSTLUPE_BIN_DIR "/kostar03.dll", dir.File("kostar03.dll"));
    CopyFile(KOSTLUPE_BIN_DIR "/kostar03.tarif", dir.File("kostar03.tarif"));
    fs::create_directories(Tariffs());
  }
  std::string Tariffs() const { return dir.File("data/kostlupe/tarife"); }
  void Start(std::vector<std::string> extra = {}) {
    std::vector<std::string> lines = {"[intern]", "firsttime=1"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    Settings(lines);
    Launch();
  }
  // A run of nine seconds by hand; its log line from the price on.
  std::string NineSeconds() {
    Click();
    host.AdvanceSeconds(9);
    Click();
    std::string log = Cp1252ToUtf8(ReadFile(LogPath()));
    size_t end = log.rfind("\r\n", log.size() - 3);
    std::string line = log.substr(end + 2, log.size() - end - 4);
    return line.substr(line.find('\t') + 1);
  }
  // Opens the country dialog, keeps its list and picks the entry with the text (none: cancel).
  void Choose(const std::string& text) {
    host.dialogScripts.push_back([this, text](FakeDialog& d) {
      list.clear();
      for (int i = 0; i < d.ListCount(201); ++i) list.push_back(d.ListText(201, i));
      auto at = std::find(list.begin(), list.end(), text);
      if (at == list.end()) return d.Click(kIdCancel);
      d.Select(201, static_cast<int>(at - list.begin()));
      d.Click(kIdOk);
    });
    W().CountryTariffDialog();
  }
  bool Listed(const std::string& text) const { return std::find(list.begin(), list.end(), text) != list.end(); }
  std::vector<std::string> list;
};

TEST_F(UserTariffTest, AnOwnFileIsChosenAndBoundAgainAtTheNextStart) {
  WriteFile(Tariffs() + "/mein vertrag.tarif", kOwn);
  auto before = fs::directory_iterator(dir.Path());
  size_t programFiles = static_cast<size_t>(std::distance(before, fs::directory_iterator()));
  Start();
  Choose("Mein Vertrag (mein vertrag.tarif)");
  EXPECT_TRUE(Listed("Deutschland 1996 (DM) (kostar03.dll)"));
  EXPECT_EQ(Ini("tarif", "basis"), "kostar03.dll");
  EXPECT_EQ(Ini("tarif", "tarifdatei"), "mein vertrag.tarif");
  EXPECT_EQ(Ini("tarif", "aktiv"), "1");
  EXPECT_EQ(W().currencySymbol, "€");
  EXPECT_EQ(W().zoneMenus[0]->At(0)->text, "Festnetz");

  window.reset();
  Launch();
  EXPECT_EQ(W().tariff.LibInfo(1), "Mein Vertrag");
  EXPECT_TRUE(W().tariff.Fault().empty());
  Click();
  EXPECT_EQ(W().unitPrice, 5);
  EXPECT_EQ(W().unitLength, 6000);
  Click();
  // Nothing was copied into the program's folder but the settings file.
  size_t now = static_cast<size_t>(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()));
  EXPECT_EQ(now, programFiles + 1);
}

// An own file with the name of a shipped one stands beside it; going back to the shipped library
// answers from its own file again.
TEST_F(UserTariffTest, AnOwnFileNamedLikeAShippedOneStandsBesideIt) {
  WriteFile(Tariffs() + "/kostar03.tarif", kOwn);
  Start();
  Choose("Mein Vertrag (kostar03.tarif)");
  EXPECT_TRUE(Listed("Deutschland 1996 (DM) (kostar03.dll)"));
  EXPECT_EQ(W().tariff.LibInfo(1), "Mein Vertrag");
  Choose("Deutschland 1996 (DM) (kostar03.dll)");
  EXPECT_EQ(list.front(), "Mein Vertrag (aktuell)");
  EXPECT_EQ(W().tariff.LibInfo(1), "Deutschland ab 7/96");
  EXPECT_EQ(W().currencySymbol, "DM");
  EXPECT_EQ(Ini("tarif", "basis"), "kostar03.dll");
  EXPECT_EQ(Ini("tarif", "tarifdatei"), "");
  Choose("");
  EXPECT_EQ(list.front(), "Deutschland 1996 (DM) (aktuell)");
  EXPECT_TRUE(Listed("Mein Vertrag (kostar03.tarif)"));
}

TEST_F(UserTariffTest, AWrongOwnFileIsToldAndNotChosen) {
  WriteFile(Tariffs() + "/kaputt.tarif", "[Bibliothek]\nWährung = €\n");
  Start();
  Choose("kaputt.tarif: Abschnitt [Tagesarten] fehlt (und 4 weitere Fehler) (kaputt.tarif)");
  ASSERT_EQ(host.boxes.size(), 1u) << (list.size() > 2 ? list[2] : "");
  EXPECT_EQ(Ini("tarif", "basis"), "kostar01.dll");
  EXPECT_EQ(Ini("tarif", "tarifdatei"), "");
  EXPECT_EQ(W().tariff.LibInfo(1), "Deutschland ab 7/96");
}

TEST_F(UserTariffTest, WithoutTheRulesLibraryOwnFilesAreNotListed) {
  fs::remove(dir.File("kostar03.dll"));
  WriteFile(Tariffs() + "/mein.tarif", kOwn);
  Start();
  Choose("");
  EXPECT_EQ(list, (std::vector<std::string>{"Deutschland 1996 (DM) (aktuell)", "Schweiz 1996 (Fr) (kostar02.dll)"}));
}

// A stored name with a folder in it is no file of the user's tariff folder.
TEST_F(UserTariffTest, AStoredNameWithAFolderIsNotFollowed) {
  WriteFile(dir.File("fremd.tarif"), kOwn);
  Settings({"[intern]", "firsttime=1", "[tarif]", "basis=kostar03.dll", "tarifdatei=../../../fremd.tarif"});
  Launch();
  EXPECT_EQ(W().tariff.LibInfo(1), "Deutschland ab 7/96");
}

// A listing checks files in full up to 1 MiB; a later one shows the name at its top and is checked
// when chosen, and what that found is listed from then on.
TEST_F(UserTariffTest, FilesBeyondWhatAListingChecksAreCheckedWhenChosen) {
  std::string padding;
  while (padding.size() < 250 * 1000) padding += "# " + std::string(60, '-') + "\n";
  for (const char* name : {"a", "b", "c", "d"}) WriteFile(Tariffs() + "/" + name + ".tarif", kOwn + padding);
  std::string wrong = std::string(kOwn).replace(std::string(kOwn).find("alle = 0:00 1"), 13, "alle = 25:00 1");
  WriteFile(Tariffs() + "/e.tarif", wrong + padding);
  Start();
  const std::string fault = "e.tarif, Zeile 12: Uhrzeit 25:00 ungültig (e.tarif)";
  Choose("Mein Vertrag (e.tarif)");
  EXPECT_TRUE(Listed("Mein Vertrag (d.tarif)"));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text + " (e.tarif)", fault);
  EXPECT_EQ(W().tariff.LibInfo(1), "Deutschland ab 7/96");
  Choose("");
  EXPECT_TRUE(Listed(fault));
}

struct OddName {
  const char* file;
  const char* entry;  // as listed
  bool kept;          // chosen and bound again after a restart
};

// Names read back from the settings file exactly are chosen and kept; others are listed with the
// reason and refused, never stored half. Every name is listed on one line, readable.
TEST_F(UserTariffTest, OddFileNamesAreKeptAcrossARestartOrRefused) {
  const OddName cases[] = {
      {"zwei\nzeilen.tarif",
       "Dateiname mit Zeilenumbruch, in den Einstellungen nicht speicherbar (zwei\\nzeilen.tarif)", false},
      {"wagen\rr.tarif", "Dateiname mit Zeilenumbruch, in den Einstellungen nicht speicherbar (wagen\\rr.tarif)",
       false},
      {" mein.tarif", "Dateiname mit Leerzeichen am Rand, in den Einstellungen nicht speicherbar ( mein.tarif)", false},
      {"zy\xE4.tarif", "Mein Vertrag (zy\\xE4.tarif)", true},
      {"tab\t.tarif", "Mein Vertrag (tab\\t.tarif)", true},
      {"grüß.tarif", "Mein Vertrag (grüß.tarif)", true},
  };
  // A file of the name the settings would read back for " mein.tarif".
  WriteFile(Tariffs() + "/mein.tarif",
            std::string(kOwn).replace(std::string(kOwn).find("Mein Vertrag"), 12, "Anderer"));
  for (const OddName& odd : cases) {
    SCOPED_TRACE(odd.entry);
    WriteFile(Tariffs() + "/" + odd.file, kOwn);
    host.boxes.clear();
    Start();
    Choose(odd.entry);
    EXPECT_TRUE(Listed(odd.entry));
    EXPECT_EQ(host.boxes.size(), odd.kept ? 0u : 1u);
    window.reset();
    Launch();
    EXPECT_EQ(W().tariff.LibInfo(1), odd.kept ? "Mein Vertrag" : "Deutschland ab 7/96");
    EXPECT_EQ(Ini("tarif", "basis"), odd.kept ? "kostar03.dll" : "kostar01.dll");
    window.reset();
    fs::remove(Tariffs() + "/" + odd.file);
  }
}

// The bound file edited into a fault: the tariff goes on answering as it was read, the list shows
// the file as it is now with its fault, and only its repaired form can be chosen and counts.
TEST_F(UserTariffTest, AnEditedBoundFileChangesNothingUntilItIsChosen) {
  std::string own = Tariffs() + "/mein.tarif";
  WriteFile(own, kOwn);
  Start({"[protokoll]", "protokollpfad=" + dir.Path()});
  Choose("Mein Vertrag (mein.tarif)");
  std::string broken = kOwn;
  broken.replace(broken.find("alle = 0:00 1"), 13, "alle = 25:00 1");
  WriteFile(own, broken);
  const std::string fault = "mein.tarif, Zeile 12: Uhrzeit 25:00 ungültig";
  for (const std::string& choice : {std::string(), std::string("Mein Vertrag (aktuell)"), fault + " (mein.tarif)"}) {
    host.boxes.clear();
    Choose(choice);
    EXPECT_EQ(list, (std::vector<std::string>{"Mein Vertrag (aktuell)", "Deutschland 1996 (DM) (kostar01.dll)",
                                              "Schweiz 1996 (Fr) (kostar02.dll)",
                                              "Deutschland 1996 (DM) (kostar03.dll)", fault + " (mein.tarif)"}));
    EXPECT_EQ(host.boxes.size(), choice.rfind(fault, 0) == 0 ? 1u : 0u) << choice;
    EXPECT_EQ(W().tariff.Fault(), "");
    EXPECT_EQ(W().currencySymbol, "€");
    // 0,05 a minute by the minute: the first minute, begun, is charged at the start.
    EXPECT_EQ(NineSeconds(), "0.05 €\t00:09\tFestnetz");
  }
  std::string repaired = kOwn;
  repaired.replace(repaired.find("0,05"), 4, "0,1");
  WriteFile(own, repaired);
  Choose("");
  EXPECT_EQ(list.at(1), "Mein Vertrag (mein.tarif)");  // today's before the historical ones
  EXPECT_EQ(NineSeconds(), "0.05 €\t00:09\tFestnetz");
  Choose("Mein Vertrag (mein.tarif)");
  EXPECT_EQ(NineSeconds(), "0.10 €\t00:09\tFestnetz");
  Choose("");
  EXPECT_EQ(list.size(), 4u);  // bound as it is, the file is the current entry alone
}

}  // namespace
}  // namespace kl::test
