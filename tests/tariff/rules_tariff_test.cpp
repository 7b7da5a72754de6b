// The program with the rules library: a wrong rules file is told in the country list and at
// start-up, where the country dialog is offered; a copied and changed file counts a call.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/text_encoding.h"
#include "support/program_fixture.h"
#include "tariff/country_choice.h"

namespace kl::test {
namespace {

// The text the library gives for the file WrongLibrary writes. Tests compare it whole, in boxes
// and in the list, so it depends on the file name and on the line where the changed Werktag entry
// stands in kostar04.tarif.
constexpr char kFault[] = "kostar09.tarif, Zeile 32: Uhrzeit 25:00 ungültig";

// Libraries and dialog scripts have to be in place before Start where the start itself reads them:
// with a faulty bound file the country dialog opens inside Launch.
class RulesTariffTest : public ProgramTest {
 protected:
  // The rules library as kostar0N.dll with the Swiss file, changed by (from, to) pairs.
  void RulesLibrary(const std::string& name, std::vector<std::pair<std::string, std::string>> changes) {
    // Library and rules file get the same stem, which is how kostar09.dll comes to answer from
    // kostar09.tarif.
    CopyFile(KOSTLUPE_BIN_DIR "/kostar03.dll", dir.File(name + ".dll"));
    std::string text = ReadFile(KOSTLUPE_BIN_DIR "/kostar04.tarif");
    for (const auto& [from, to] : changes) {
      size_t at = text.find(from);
      // ASSERT leaves this helper, not the calling test: the test then runs on with the library
      // copied but no rules file beside it.
      ASSERT_NE(at, std::string::npos) << from;
      // Replaces the first match, in the text as the earlier pairs left it.
      text.replace(at, from.size(), to);
    }
    WriteFile(dir.File(name + ".tarif"), text);
  }
  void WrongLibrary() {
    RulesLibrary("kostar09", {{"Werktag = 0:00 2, 8:00 1, 21:00 2", "Werktag = 0:00 2, 8:00 1, 25:00 2"}});
  }
  void Start(std::vector<std::string> extra = {}) {
    // The fixed lines end inside [protokoll], so extra lines for another section must open it
    // themselves, as "[tarif]" does below.
    std::vector<std::string> lines = {"[intern]", "firsttime=1", "[protokoll]", "protokollpfad=" + dir.Path()};
    lines.insert(lines.end(), extra.begin(), extra.end());
    Settings(lines);
    Launch();
  }
  // Remembers the list of the next country dialog and picks an entry (-1 cancels).
  void ChooseNext(int index) { ChooseInNextCountryDialog(host, list, index); }
  // Filled when the scripted dialog runs, so it is read after the dialog has closed.
  std::vector<std::string> list;
};

TEST_F(RulesTariffTest, AWrongFileIsToldInTheListAndCannotBeChosen) {
  WrongLibrary();
  // A value other than the usual 1, so that a refused choice which reset it would show below.
  Start({"[tarif]", "aktiv=2"});
  ChooseNext(2);
  W().CountryTariffDialog();
  // The current entry comes first and is marked instead of naming its library; the faulty one
  // shows its fault where the name would be. Index 2 is therefore the faulty library.
  EXPECT_EQ(list, (std::vector<std::string>{"Deutschland 1996 (DM) (aktuell)", "Schweiz 1996 (Fr) (kostar02.dll)",
                                            std::string(kFault) + " (kostar09.dll)"}));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, kFault);
  EXPECT_EQ(host.boxes[0].caption, "kostar09.dll");
  EXPECT_EQ(Ini("tarif", "basis"), "kostar01.dll");
  EXPECT_EQ(Ini("tarif", "aktiv"), "2");
  EXPECT_EQ(W().currencySymbol, "DM");
}

TEST_F(RulesTariffTest, AFileThatGoesWrongWhileTheListIsOpenIsNotBound) {
  // No changes: the file is sound when the list is built, and the entry at index 2 can be picked.
  RulesLibrary("kostar05", {});
  Start();
  host.dialogScripts.push_back([this](FakeDialog& d) {
    // Overwritten with the dialog already open, so the choice must be checked against the file as
    // it is at OK, not as it was listed.
    WriteFile(dir.File("kostar05.tarif"), "[Bibliothek]\n");
    d.Select(201, 2);
    d.Click(kIdOk);
  });
  W().CountryTariffDialog();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].caption, "kostar05.dll");
  // Compares the beginning alone; how many further faults are counted is left open.
  EXPECT_EQ(host.boxes[0].text.rfind("kostar05.tarif: Abschnitt [Tagesarten] fehlt (und ", 0), 0u)
      << host.boxes[0].text;
  EXPECT_EQ(Ini("tarif", "basis"), "kostar01.dll");
  EXPECT_EQ(W().currencySymbol, "DM");
  EXPECT_TRUE(W().tariff.Fault().empty());
}

TEST_F(RulesTariffTest, AWrongBoundFileAtStartUpOffersTheCountryDialog) {
  WrongLibrary();
  // Queued before Start, because the dialog opens during the launch.
  ChooseNext(2);
  Start({"[tarif]", "basis=kostar09.dll", "aktiv=3"});
  ASSERT_GE(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, std::string(kFault) + "\r\rBitte wählen Sie einen anderen Landestarif.");
  EXPECT_EQ(host.boxes[0].caption, "kostar09.dll");
  // The faulty bound library is the current entry and is not listed a second time, so index 2 is
  // the Swiss one here.
  EXPECT_EQ(list, (std::vector<std::string>{"Tarifdatei fehlerhaft (aktuell)", "Deutschland 1996 (DM) (kostar01.dll)",
                                            "Schweiz 1996 (Fr) (kostar02.dll)"}));
  EXPECT_EQ(Ini("tarif", "basis"), "kostar02.dll");
  EXPECT_EQ(W().currencySymbol, "Fr");
  EXPECT_EQ(W().zoneMenus[0]->At(0)->text, "Ortsbereich (konv.)");
}

TEST_F(RulesTariffTest, AWrongBoundFileKeptAtStartUpEndsTheProgram) {
  WrongLibrary();
  // Cancelling and confirming the faulty current entry both leave no usable tariff, and both must
  // end the program.
  for (int choice : {-1, 0}) {
    ChooseNext(choice);
    Settings({"[intern]", "firsttime=1", "[tarif]", "basis=kostar09.dll"});
    try {
      // Built by hand instead of through Start, so that the exit can be caught. The window is
      // already held when Create throws, and its tariff can still be examined.
      window = std::make_unique<CounterWindow>(host, clock, loader, StartInfo{dir.File("kostlupe"), {}});
      window->Create();
      ADD_FAILURE() << "the program went on with a wrong tariff";
    } catch (const FakeExit& exit) {
      EXPECT_EQ(exit.code, 0);
    }
    EXPECT_EQ(Ini("tarif", "basis"), "kostar09.dll");
    EXPECT_FALSE(W().tariff.IsBound());
    window.reset();
  }
}

// Enter in the country dialog offered at start-up is OK on the entry selected at set-up: that is
// the first library that can be bound, and with none such the faulty one says why.
TEST_F(RulesTariffTest, EnterInTheOfferedCountryDialogTakesTheFirstUsableLibrary) {
  WrongLibrary();
  // Neither an index nor the -1 for no selection, so a script that did not run is noticed.
  int selected = -2;
  host.dialogScripts.push_back([&](FakeDialog& d) {
    selected = d.ListSelection(201);
    d.Click(kIdOk);
  });
  Start({"[tarif]", "basis=kostar09.dll"});
  // Entry 0 is the faulty current one; entry 1 is the first that can be bound.
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(Ini("tarif", "basis"), "kostar01.dll");
  EXPECT_EQ(W().currencySymbol, "DM");
  EXPECT_TRUE(W().tariff.Fault().empty());
}

TEST_F(RulesTariffTest, EnterOnAFaultyLibraryTellsItsFaultBeforeTheProgramEnds) {
  WrongLibrary();
  // A second faulty library, from an unclosed section heading. With the two libraries removed
  // below, nothing that can be bound is left.
  RulesLibrary("kostar08", {{"[Tagesarten]", "[Tagesarten"}});
  std::filesystem::remove(dir.File("kostar01.dll"));
  std::filesystem::remove(dir.File("kostar02.dll"));
  int selected = -2;
  host.dialogScripts.push_back([&](FakeDialog& d) {
    selected = d.ListSelection(201);
    d.Click(kIdOk);
  });
  Settings({"[intern]", "firsttime=1", "[tarif]", "basis=kostar09.dll"});
  window = std::make_unique<CounterWindow>(host, clock, loader, StartInfo{dir.File("kostlupe"), {}});
  EXPECT_THROW(window->Create(), FakeExit);
  EXPECT_EQ(selected, -1);
  // The first box comes with the offer of the dialog, the second answers OK. It names the bound
  // kostar09, not the equally faulty kostar08.
  ASSERT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(host.boxes[1].text, kFault);
  EXPECT_EQ(host.boxes[1].caption, "kostar09.dll");
  EXPECT_EQ(Ini("tarif", "basis"), "kostar09.dll");
}

// Copy the Swiss file, change a price and a band, choose it and count a call.
TEST_F(RulesTariffTest, ACopiedAndChangedSwissFileCountsACall) {
  RulesLibrary("kostar05", {{"Name = Schweiz", "Name = Schweiz neu"},
                            {"Einheitspreis = 0.10", "Einheitspreis = 0.20"},
                            {"Werktag = 0:00 2, 8:00 1, 17:00 2", "Werktag = 0:00 2, 8:00 1, 16:00 2"}});
  Start();
  ChooseNext(2);
  W().CountryTariffDialog();
  EXPECT_EQ(list, (std::vector<std::string>{"Deutschland 1996 (DM) (aktuell)", "Schweiz 1996 (Fr) (kostar02.dll)",
                                            "Schweiz neu 1996 (Fr) (kostar05.dll)"}));
  EXPECT_EQ(Ini("tarif", "basis"), "kostar05.dll");
  // Moves the tick count on to a full second, for example by 750 from 1250, so that the seconds
  // counted below start evenly.
  host.Advance(1000 - clock.TickCount() % 1000);
  clock.SetLocal(1996, 7, 1, 16, 30, 0);  // a Monday, in the changed low band
  Click();
  // In hundredths of a second: 164 s a unit. The 200 s call begins units at 0 s and 164 s, and two
  // at the changed price of 0.20 make the 0.40 Fr in the log.
  EXPECT_EQ(W().unitLength, 16400);
  host.AdvanceSeconds(200);
  Click();
  std::string log = Cp1252ToUtf8(ReadFile(LogPath()));
  EXPECT_NE(log.find("  Mo 01.07.1996 16:33:20\t0.40 Fr\t03:20\tOrtsbereich (konv.)\r\n"), std::string::npos) << log;
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "40");
}

}  // namespace
}  // namespace kl::test
