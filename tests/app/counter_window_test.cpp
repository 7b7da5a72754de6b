/*
 * Runs the whole counter program against a fake host and clock and checks what the user would see
 * and what is left in the settings file. A test writes its settings, queues answers or dialog
 * scripts, and then calls Launch, because boxes and dialogs run inside that call. Afterwards it
 * reads the host's records, the window through W() and the settings through Ini. A program that
 * ends itself during start shows up as a thrown FakeExit.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/program_fixture.h"

namespace kl::test {
namespace {

// With firsttime=1 the welcome box and the country dialog stay away, so a test can count boxes
// from zero.
const std::vector<std::string> kKnownUser = {"[intern]", "firsttime=1"};

class CounterWindowTest : public ProgramTest {};

TEST_F(CounterWindowTest, FirstStartWithoutSettingsFile) {
  Launch();
  EXPECT_EQ(host.window.left, 0);
  EXPECT_EQ(host.window.top, 0);
  EXPECT_EQ(host.fonts.at(host.displayFont).faceName, "System");
  EXPECT_EQ(host.textColor, Rgb(0, 0, 128));
  EXPECT_EQ(W().tariffLibraryName, "kostar01.dll");
  EXPECT_EQ(W().activeZone, 1);
  // ASSERT rather than EXPECT, since the next line indexes the list and must not run on an empty
  // one.
  ASSERT_GE(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].caption, "Willkommen bei Kostenlupe!");
  EXPECT_EQ(Ini("intern", "firsttime"), "1");
  EXPECT_EQ(Ini("protokoll", "protokollpfad"), dir.Path());
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "0");
  EXPECT_NE(Ini("protokoll", "letzter_reset"), "");
  // The country dialog follows the welcome; it offers the Swiss library beside the bound one.
  ASSERT_EQ(host.dialogsRun, std::vector<std::string>{"DIALOG_5"});
  EXPECT_EQ(W().logFilePath, dir.File("kostlupe.log"));
  EXPECT_TRUE(host.topmost);
}

TEST_F(CounterWindowTest, WelcomeHelpOnYes) {
  // Queued before Launch, because the welcome box asks its question during the start.
  host.AnswerBoxes({MsgResult::Yes});
  Launch();
  EXPECT_EQ(host.help.calls.at(0), dir.File("kostlupe.hlp") + ">secnd#2");
}

TEST_F(CounterWindowTest, SmallFontGivesAWindowOf120Pixels) {
  Settings({"[intern]", "firsttime=1", "[font]", "he=4"});
  Launch();
  // The measured 11 * 2 = 22 pixels lie below 120, so the lower limit decides the width.
  EXPECT_EQ(host.window.width, 120);  // 11 characters of 2 pixels
}

TEST_F(CounterWindowTest, SizeMeasuredFromTheTitle) {
  Settings({"[intern]", "firsttime=1", "[font]", "he=-30"});
  Launch();
  // 11 * 15 = 165 lies above the limit of 120, so here the measured width stands.
  EXPECT_EQ(host.window.width, 11 * 15);
  EXPECT_EQ(host.window.height, 30);
  EXPECT_EQ(host.fonts.at(host.displayFont).height, -30);
}

TEST_F(CounterWindowTest, StartTextAboutASecondAfterFirstPaint) {
  Settings(kKnownUser);
  // Taken before Launch, so the difference spans the whole start. The lower bound shows that the
  // program waited, the upper one that it waited hardly longer than a second.
  uint32_t before = clock.TickCount();
  Launch();
  EXPECT_EQ(host.displayText, " > Start < ");
  EXPECT_GE(clock.TickCount() - before, 1000u);
  EXPECT_LE(clock.TickCount() - before, 1100u);
  EXPECT_TRUE(W().windowReady);
}

TEST_F(CounterWindowTest, StartOptionsStartARun) {
  // The last case shows that sofort_start is no plain yes or no: 1 starts a run, 2 does not.
  struct Case {
    std::vector<std::string> settings;
    std::vector<std::string> args;
    bool counting;
  } cases[] = {
      {{"[intern]", "firsttime=1"}, {}, false},
      {{"[intern]", "firsttime=1"}, {"/START"}, true},
      {{"[intern]", "firsttime=1", "[optionen]", "sofort_start=1"}, {}, true},
      {{"[intern]", "firsttime=1", "[optionen]", "sofort_start=2"}, {}, false},
  };
  for (const Case& c : cases) {
    // The previous window goes before the new settings are written, so each case starts a program
    // of its own.
    window.reset();
    Settings(c.settings);
    Launch(c.args);
    EXPECT_EQ(W().counting != 0, c.counting) << (c.args.empty() ? "" : c.args[0]);
  }
}

TEST_F(CounterWindowTest, PositionFromSettings) {
  Settings({"[intern]", "firsttime=1", "[optionen]", "position_x=300", "position_y=200"});
  Launch();
  EXPECT_EQ(host.window.left, 300);
  EXPECT_EQ(host.window.top, 200);
}

TEST_F(CounterWindowTest, LogFileNameFromSwitch) {
  // The limit counts the extension: abcdefgh.log has 8 + 1 + 3 = 12 characters and is accepted,
  // abcdefghi.log has 13 and falls back to the standard name with a message. The third case shows
  // that the switch may be in capitals and that the name is turned into lower case.
  struct Case {
    const char* arg;
    const char* expected;
    bool refused;
  } cases[] = {
      {"/p:abcdefgh.log", "abcdefgh.log", false},
      {"/p:abcdefghi.log", "kostlupe.log", true},
      {"/P:Calls.LOG", "calls.log", false},
  };
  for (const Case& c : cases) {
    window.reset();
    // The host outlives the window, so boxes of an earlier case would be counted again without
    // this.
    host.boxes.clear();
    // The folder is given with a trailing slash, and the path expected below has a single one
    // before the name, so the program must not add a second.
    Settings({"[intern]", "firsttime=1", "[protokoll]", "protokollpfad=" + dir.Path() + "/"});
    Launch({c.arg});
    EXPECT_EQ(W().logFileName, c.expected) << c.arg;
    EXPECT_EQ(W().logFilePath, dir.Path() + "/" + c.expected);
    ASSERT_EQ(host.boxes.size(), c.refused ? 1u : 0u) << c.arg;
    if (c.refused) {
      EXPECT_EQ(host.boxes[0].text, "Protokolldateiname darf max 12 Zeichen lang sein!\r\rWechsel auf Standard");
    }
  }
}

TEST_F(CounterWindowTest, EmptyLogFolderMeansNoLog) {
  // An entry that is present but empty is kept as a choice. On a first start without the entry,
  // the program fills in a folder instead.
  Settings({"[intern]", "firsttime=1", "[protokoll]", "protokollpfad="});
  Launch();
  EXPECT_EQ(W().logFilePath, "");
}

TEST_F(CounterWindowTest, ResetSwitchAndAutoResetResetTheTotals) {
  // The totals start above zero, so the zeros below show that the reset wrote them.
  Settings({"[intern]", "firsttime=1", "[Protokoll]", "PF_Gesamt=500", "Sec_Gesamt_1=7"});
  Launch({"/reset"});
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "0");
  EXPECT_EQ(Ini("protokoll", "sec_gesamt_1"), "0");
  EXPECT_EQ(Ini("protokoll", "letzter_reset"), "Mo 01.07.1996 10:00:00");
}

// One way the start can fail: what is broken beforehand, then the exit code and the last message
// box expected.
struct FatalCase {
  // Becomes part of the test's name, where googletest allows letters, digits and underscores but
  // no spaces.
  const char* name;
  const char* basis;  // [tarif] basis
  bool removeBwcc;
  bool failTimers;
  int code;
  const char* text;
  const char* caption;
};

class FatalTest : public ProgramTest, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(FatalTest, EndsWithMessageAndCode) {
  const FatalCase& c = GetParam();
  // Both libraries are copied for each case, but they matter just to the cases whose basis names
  // them.
  CopyFile(Fixture("fixture_too_new.dll"), dir.File("toonew.dll"));
  CopyFile(Fixture("fixture_no_calltarif.dll"), dir.File("nocall.dll"));
  if (c.removeBwcc) std::filesystem::remove(dir.File("bwcc.dll"));
  host.failTimers = c.failTimers;
  Settings({"[intern]", "firsttime=1", "[tarif]", std::string("basis=") + c.basis});
  try {
    Launch();
    // Reached when Launch returns normally; without it a program that kept running would pass the
    // exit code check unnoticed.
    FAIL() << "the program went on";
  } catch (const FakeExit& exit) {
    EXPECT_EQ(exit.code, c.code);
  }
  EXPECT_EQ(host.controlsLibrary, nullptr);  // never a library that is freed
  ASSERT_FALSE(host.boxes.empty());
  // The last box is compared, since others may come before the one that gives the reason for
  // ending.
  EXPECT_EQ(host.boxes.back().text, c.text);
  EXPECT_EQ(host.boxes.back().caption, c.caption);
}

// When a tariff library is refused, the caption is its name as the settings give it, folder
// included; without the controls library or a timer it is empty. The exit code is 0 except for the
// missing timer, which gives 255.
INSTANTIATE_TEST_SUITE_P(
    Startup, FatalTest,
    ::testing::Values(
        FatalCase{"NoControlsLibrary", "kostar01.dll", true, false, 0,
                  "Datei bwcc.dll kann nicht geladen werden.\rKostenlupe benötigt bwcc.dll.\r\rWünschen Sie "
                  "zusätzliche Informationen?",
                  ""},
        FatalCase{"LibraryMissing", "kostar09.dll", false, false, 0, "Kann Library nicht laden!", "kostar09.dll"},
        FatalCase{"LibraryInParentFolder", "../x.dll", false, false, 0, "Kann Library nicht laden!", "../x.dll"},
        FatalCase{"LibraryInAbsoluteFolder", "/tmp/x.dll", false, false, 0, "Kann Library nicht laden!", "/tmp/x.dll"},
        FatalCase{"LibraryTooNew", "toonew.dll", false, false, 0,
                  "Fehler: Für diese Tarifbibliothek benötigen Sie eine aktuelle Version von Kostenlupe.",
                  "toonew.dll"},
        FatalCase{"NoCallTarif", "nocall.dll", false, false, 0,
                  "Fehler: nocall.dll ist keine Tarifbibliothek für Kostenlupe.", "nocall.dll"},
        FatalCase{"NoTimer", "kostar01.dll", false, true, 255,
                  "Kein Timer mehr frei. Kostenlupe kann nicht ausgeführt werden.", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CounterWindowTest, ControlsLibraryHelpOnYes) {
  std::filesystem::remove(dir.File("bwcc.dll"));
  host.AnswerBoxes({MsgResult::Yes});
  // Answering Yes opens the help but does not save the program: it still ends.
  EXPECT_THROW(Launch(), FakeExit);
  // The whole list is compared, so a further help call, such as the "quit" of a normal end, would
  // fail the test.
  EXPECT_EQ(host.help.calls, std::vector<std::string>{dir.File("kostlupe.hlp") + ">secnd#401"});
}

TEST_F(CounterWindowTest, TearDownRunsOnceWhateverEndsTheProgram) {
  Settings(kKnownUser);
  Launch();
  Click();
  // A run must be going on, or the total at the end could not show how often it was stopped.
  ASSERT_TRUE(W().counting);
  EXPECT_TRUE(W().OnCloseQuery());
  EXPECT_TRUE(host.destroyed);
  EXPECT_FALSE(W().windowReady);
  // Three more endings follow the one by OnCloseQuery, and none of them may repeat its work.
  W().OnCommand(kCmdExit);
  W().TearDown();
  // The window is gone from here on, so the checks below use the host and the settings file
  // instead of W().
  window.reset();
  EXPECT_EQ(std::count(host.help.calls.begin(), host.help.calls.end(), "quit"), 1);
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "12");  // the run was stopped once
}

TEST_F(CounterWindowTest, ExitCommandTearsDown) {
  Settings(kKnownUser);
  Launch();
  W().OnCommand(kCmdExit);
  EXPECT_TRUE(host.destroyed);
  // The window object outlives the host's window, so its cleared menu and font can still be read.
  EXPECT_EQ(W().popupMenu, nullptr);
  EXPECT_EQ(W().displayFont, 0);
}

TEST_F(CounterWindowTest, HelpCommands) {
  Settings(kKnownUser);
  Launch();
  W().OnCommand(kCmdHelpContents);
  W().OnCommand(kCmdHelpSearch);
  W().OnCommand(kCmdHelpZones);
  std::string help = dir.File("kostlupe.hlp");
  // Comparing the full list checks the order of the calls as well as their targets.
  EXPECT_EQ(host.help.calls, (std::vector<std::string>{help + "#1", help + "#search", help + ">secnd#501"}));
}

TEST_F(CounterWindowTest, InfoDialogShowsVersionAndBasis) {
  Settings(kKnownUser);
  Launch();
  std::string version, basis;
  // The script runs while OnCommand shows the dialog. It copies the texts into locals, because the
  // dialog is over by the time they are compared, and clicks OK to close it.
  host.dialogScripts.push_back([&](FakeDialog& d) {
    version = d.ItemText(109);
    basis = d.ItemText(201);
    d.Click(kIdOk);
  });
  W().OnCommand(kCmdInfo);
  EXPECT_EQ(version, "Version: 3.0-01/07/96");
  EXPECT_EQ(basis, "Tarifbasis vom 01.07.96 (D) 3.0");
}

}  // namespace
}  // namespace kl::test
