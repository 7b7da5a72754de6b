// The log viewer under the bound rules file's contract: the bill of the selected line's billing
// period, and the comparison with a second rules file; without a contract no bill at all.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/templates.h"
#include "counting/log_viewer_dialog.h"
#include "support/contract_fixture.h"
#include "support/program_fixture.h"

namespace kl::test {
namespace {

// Newest first in the list: March 4th at entries 5/6, March 3rd 7/8, February 9/10, January 11 to 16.
class LogViewerBillTest : public ProgramTest {
 protected:
  void Start(const std::string& contract) {
    CopyFile(KOSTLUPE_BIN_DIR "/kostar03.dll", dir.File("kostar05.dll"));
    WriteFile(dir.File("kostar05.tarif"), std::string(kRules) + contract);
    WriteFile(LogPath(), kThreePeriodsLog);
    Settings({"[intern]", "firsttime=1", "[protokoll]", "protokollpfad=" + dir.Path(), "[tarif]", "basis=kostar05.dll",
              "aktiv=1"});
    Launch();
  }
  // Opens the viewer, lets the script act and gives the bill's lines at the end.
  std::vector<std::string> BillShown(const std::function<void(FakeDialog&)>& act) {
    std::vector<std::string> shown;
    host.dialogScripts.push_back([&](FakeDialog& d) {
      act(d);
      for (int i = 0; i < d.ListCount(kViewerBill); ++i) shown.push_back(d.ListText(kViewerBill, i));
      d.Click(kIdOk);
    });
    W().OnCommand(kCmdLogViewer);
    return shown;
  }
};

// Under A (base 10,00; Festnetz flat; 10 min for Mobilfunk at 0,09 beyond), 60/60:
//   January: 8 min from the pool, then 4:30 = 5 steps of which the pool's last 2 min: 3 x 0,09 = 0,27;
//            Festnetz flat: 10,00 + 0,27 = 10,27
//   February: Ortsnetz 2 min x 0,01 = 0,02: 10,02
//   March: 15 min, 10 from the pool, 5 x 0,09 = 0,45: 10,45
TEST_F(LogViewerBillTest, TheBillOfTheSelectedLinesPeriod) {
  Start(kContractA);
  const std::vector<std::string> january = {
      "Abrechnungszeitraum 01.01.2027 – 31.01.2027",
      "  Mobilfunk               2 Anrufe    12:30 Min.    0,27 €",
      "  Festnetz Deutschland    1 Anruf     20:00 Min.    0,00 €",
      "  Flat Festnetz Deutschland: 20:00 Min. verbraucht",
      "  Inklusiv Mobilfunk: 10:00 Min. verbraucht, 0:00 Min. übrig",
      "  Gebühren über das Inklusive hinaus: 0,27 €",
      "  Grundgebühr: 10,00 €",
      "  Summe laut Rechnung: 10,27 €",
  };
  EXPECT_EQ(BillShown([](FakeDialog& d) { d.Select(kViewerList, 16); }), january);
  struct {
    int line;
    const char* period;
    const char* pool;
    const char* total;
  } cases[] = {
      {5, "Abrechnungszeitraum 01.03.2027 – 31.03.2027", "  Inklusiv Mobilfunk: 10:00 Min. verbraucht, 0:00 Min. übrig",
       "  Summe laut Rechnung: 10,45 €"},
      {9, "Abrechnungszeitraum 01.02.2027 – 28.02.2027", "  Inklusiv Mobilfunk: 0:00 Min. verbraucht, 10:00 Min. übrig",
       "  Summe laut Rechnung: 10,02 €"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::vector<std::string> shown = BillShown([&](FakeDialog& d) { d.Select(kViewerList, c.line); });
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.front(), c.period);
    EXPECT_NE(std::find(shown.begin(), shown.end(), c.pool), shown.end());
    EXPECT_EQ(shown.back(), c.total);
  }
  // From February to January and back to February: each period's own bill, not the last one's.
  const std::vector<std::string> back = BillShown([](FakeDialog& d) {
    d.Select(kViewerList, 9);
    d.Select(kViewerList, 12);
  });
  EXPECT_EQ(back, january);
}

// The counter counts with the user's A.tarif through the rules library, which also serves the
// compared B.tarif: B's dearer prices (Mobilfunk 0,05, Festnetz 0,03) must price B alone, and the
// counter must answer from A again afterwards.
// B: base 5,00; 30 min shared by Mobilfunk and Festnetz, 60/60:
//   January: 8 + 5 from the pool, 17 left; Festnetz 20 min: 3 x 0,03 = 0,09: 5,09
//   February: Ortsnetz 2 x 0,01 = 0,02: 5,02;  March: 15 + 15 from the pool, 5 x 0,03 = 0,15: 5,15
// A: 10,27 + 10,02 + 10,45 = 30,74 (as above); B: 5,09 + 5,02 + 5,15 = 15,26.
TEST_F(LogViewerBillTest, WhichContractWouldBeCheaper) {
  CopyFile(KOSTLUPE_BIN_DIR "/kostar03.dll", dir.File("kostar03.dll"));
  const std::string folder = CounterWindow::UserTariffFolder();
  std::filesystem::create_directories(folder);
  WriteFile(folder + "/A.tarif", std::string(kRules) + kContractA);
  std::string dearer = kRules;
  dearer.replace(dearer.find("0,02"), 4, "0,03");
  dearer.replace(dearer.find("0,09"), 4, "0,05");
  WriteFile(folder + "/B.tarif", dearer +
                                     "[Vertrag]\nGrundgebühr = 5\nAbrechnung = monatlich ab 1.\n"
                                     "Inklusiv = 30 Min: Mobilfunk; Festnetz Deutschland\n");
  WriteFile(folder + "/ohne.tarif", kRules);
  WriteFile(LogPath(), kThreePeriodsLog);
  Settings({"[intern]", "firsttime=1", "[protokoll]", "protokollpfad=" + dir.Path(), "[tarif]", "basis=kostar03.dll",
            "tarifdatei=A.tarif", "aktiv=1"});
  Launch();
  const std::vector<std::string> compared = {
      "Zeitraum                  A.tarif         B.tarif         ",
      "01.01.2027 – 31.01.2027   10,27 €         5,09 €          ",
      "01.02.2027 – 28.02.2027   10,02 €         5,02 €          ",
      "01.03.2027 – 31.03.2027   10,45 €         5,15 €          ",
      "Summe                     30,74 €         15,26 €         ",
      "Am günstigsten: B.tarif (15,26 €)",
  };
  struct {
    std::string chosen;
    const char* box;
  } cases[] = {
      {folder + "/B.tarif", nullptr},
      // Cancelled, or a file without a contract: the selected period's bill stays.
      {"", nullptr},
      {folder + "/ohne.tarif", "ohne.tarif: kein Abschnitt [Vertrag]."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    host.fileDialogs.clear();
    host.boxes.clear();
    host.fileChoice = [&](const OpenFileSpec&) { return c.chosen; };
    std::vector<std::string> afterwards;
    const std::vector<std::string> shown = BillShown([&](FakeDialog& d) {
      d.Select(kViewerList, 12);
      d.Click(kViewerCompare);
      for (int i = 0; i < d.ListCount(kViewerBill); ++i) afterwards.push_back(d.ListText(kViewerBill, i));
      d.Select(kViewerList, 9);
      d.Select(kViewerList, 12);
    });
    if (c.box || c.chosen.empty()) {
      EXPECT_EQ(afterwards.front(), "Abrechnungszeitraum 01.01.2027 – 31.01.2027");
    } else {
      EXPECT_EQ(afterwards, compared);
    }
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "  Summe laut Rechnung: 10,27 €") << "January under A's own prices again";
    ASSERT_EQ(host.fileDialogs.size(), 1u);
    EXPECT_EQ(host.fileDialogs[0].folder, folder);
    EXPECT_EQ(host.fileDialogs[0].pattern, "*.tarif");
    ASSERT_EQ(host.boxes.size(), c.box ? 1u : 0u);
    if (c.box) {
      EXPECT_NE(host.boxes[0].text.find(c.box), std::string::npos) << host.boxes[0].text;
    }
  }
}

TEST_F(LogViewerBillTest, WithoutAContractNoBillAndNoComparison) {
  Start("");
  bool panel = true;
  host.dialogScripts.push_back([&](FakeDialog& d) {
    panel = std::any_of(d.tmpl.controls.begin(), d.tmpl.controls.end(),
                        [](const ControlTemplate& c) { return c.id == kViewerBill || c.id == kViewerCompare; });
    EXPECT_EQ(d.tmpl.height, 245);
    d.Click(kIdOk);
  });
  W().OnCommand(kCmdLogViewer);
  EXPECT_FALSE(panel);
}

}  // namespace
}  // namespace kl::test
