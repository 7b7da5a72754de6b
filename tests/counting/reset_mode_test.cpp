/*
 * Drives runs started in automatic mode, from a plain run to reset mode with its question and its
 * countdown. LaunchAuto writes the settings, starts the program, moves the fake clock to a whole
 * second and then sets the mode flag. After that a test calls Start and Stop itself or clicks,
 * advances the clock, and compares display, menus, settings file and log.
 */
#include <gtest/gtest.h>

#include "support/program_fixture.h"

namespace kl::test {
namespace {

// Runs that automatic mode starts: its own mode flags are set by hand here, since the line
// watcher is not part of these tests.
class AutoRunTest : public ProgramTest {
 protected:
  void LaunchAuto(std::vector<std::string> autoKeys) {
    std::vector<std::string> lines = {"[intern]", "firsttime=1", "[protokoll]", "protokollpfad=" + dir.Path(),
                                      "[auto]"};
    lines.insert(lines.end(), autoKeys.begin(), autoKeys.end());
    Settings(lines);
    Launch();
    host.Advance(static_cast<uint32_t>(1000 - clock.Milliseconds() % 1000));
    W().autoMode = 1;
  }
};

TEST_F(AutoRunTest, HeadStartAndGreyedStop) {
  // Outside reset mode auto_reset is a head start in seconds: after 1 second the display shows 1 +
  // 10 = 11, and 11 of 90 seconds is 12.2%, rounded up to 13.
  LaunchAuto({"auto_reset=10"});
  W().Start();
  EXPECT_EQ(host.displayText, "Start - 00:00");
  EXPECT_EQ(W().popupMenu->At(0)->text, "Auto läuft");
  EXPECT_TRUE(W().popupMenu->At(0)->grayed);
  EXPECT_TRUE(W().optionsMenu->FindCommand(kCmdAutoMode)->grayed);
  host.AdvanceSeconds(1);
  EXPECT_EQ(host.displayText, "0.12 DM - 00:11 - (13%)");
  Click();  // a click never stops an automatic run outside reset mode
  EXPECT_TRUE(W().counting);
}

TEST_F(AutoRunTest, IncomingCallIsShownButNeitherLoggedNorAdded) {
  LaunchAuto({});
  W().ringing = 1;
  W().Start();
  host.AdvanceSeconds(30);
  W().Stop();
  EXPECT_EQ(host.displayText, " > Auto < ");
  EXPECT_FALSE(W().ringing);
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "");
  EXPECT_EQ(ReadFile(LogPath()), "");
  EXPECT_EQ(W().popupMenu->At(0)->text, "Start");
  EXPECT_FALSE(W().optionsMenu->FindCommand(kCmdAutoMode)->grayed);
}

TEST_F(AutoRunTest, FaxRunIsMarkedAndTheNextIsNot) {
  LaunchAuto({});
  W().callKind = 2;
  W().Start();
  EXPECT_EQ(W().startLine.substr(W().startLine.size() - 12), "\t(auto: Fax)");
  W().Stop();
  W().Start();
  EXPECT_EQ(W().startLine.substr(W().startLine.size() - 7), "\t(auto)");
}

TEST_F(AutoRunTest, ResetQuestionAndAnswers) {
  // With auto_resetbox=1 a click asks first, and No leaves the old run going; with 0 it restarts
  // unasked. The run counts on in all three cases, so a restart is recognised by the display being
  // back at its start text.
  struct Case {
    const char* resetBox;
    MsgResult answer;
    size_t boxes;
    bool restarted;
  } cases[] = {{"1", MsgResult::No, 1, false}, {"1", MsgResult::Yes, 1, true}, {"0", MsgResult::No, 0, true}};
  for (const Case& c : cases) {
    window.reset();
    host.boxes.clear();
    LaunchAuto({"auto_methode=4367", std::string("auto_resetbox=") + c.resetBox});  // 0x110F: reset mode
    W().Start();
    EXPECT_EQ(W().popupMenu->At(0)->text, "Reset");
    host.AdvanceSeconds(100);
    host.AnswerBoxes({c.answer});
    Click();
    ASSERT_EQ(host.boxes.size(), c.boxes);
    if (c.boxes) {
      EXPECT_EQ(host.boxes[0].caption, "Auto-Modus aktiv");
    }
    EXPECT_EQ(host.displayText == "Start - 00:00", c.restarted) << c.resetBox;
    EXPECT_TRUE(W().counting);
  }
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "");  // nothing before a reset is counted
}

TEST_F(AutoRunTest, AutomaticResetCountsDownAndRestarts) {
  LaunchAuto({"auto_methode=4367", "auto_reset=30"});
  host.pointerOver = true;
  W().lastMouseMove = 0;
  W().Start();
  host.AdvanceSeconds(1);
  // The countdown is the last line of the hint. If there were no '\r', rfind would give npos and
  // npos + 1 is 0, so the whole text would be compared.
  EXPECT_EQ(host.hintText.substr(host.hintText.rfind('\r') + 1), "Reset in 29 Sek.");
  host.AdvanceSeconds(28);
  EXPECT_EQ(host.hintText.substr(host.hintText.rfind('\r') + 1), "Reset in 1 Sek.");
  int beeps = host.beeps;
  host.AdvanceSeconds(1);
  EXPECT_EQ(host.displayText, "Start - 00:00");
  EXPECT_EQ(host.beeps, beeps + 2);  // the reset and the new start
  // The restarted run has no countdown of its own, since the value stays 0 until a stop.
  EXPECT_EQ(W().autoReset, 0);
  W().Stop();
  EXPECT_EQ(W().autoReset, 30);  // read again at the stop
}

TEST_F(AutoRunTest, ManualRunWhileWaitingSwitchesAutomaticModeBackOn) {
  LaunchAuto({});
  Click();
  EXPECT_TRUE(W().counting);
  EXPECT_FALSE(W().autoMode);
  EXPECT_TRUE(W().manualStartInAuto);
  EXPECT_EQ(W().startLine.substr(W().startLine.size() - 9), "(manuell)");
  Click();
  EXPECT_FALSE(W().counting);
  EXPECT_FALSE(W().manualStartInAuto);
}

TEST_F(AutoRunTest, WindowHidesAfterAStop) {
  LaunchAuto({"auto_unsichtbar=3"});
  W().Start();
  host.AdvanceSeconds(5);
  // Nothing advances the clock after this call, so the window must already be hidden, and the wait
  // over, when Stop returns.
  W().Stop();
  EXPECT_FALSE(host.visible);
  EXPECT_FALSE(W().waitingAfterStop);
}

}  // namespace
}  // namespace kl::test
