// The options dialog with automatic mode: OK restarts the mode or only tells while a run counts,
// and the port test's "Yes" runs OK.
#include <gtest/gtest.h>

#include "automode/auto_fixture.h"
#include "support/fake_call_monitor.h"

namespace kl::test {
namespace {

constexpr int kIdle = TIOCM_CTS | TIOCM_DSR;
constexpr int kCall = kIdle | TIOCM_CAR;

class OptionsWithAutoModeTest : public AutoModeTest {};

TEST_F(OptionsWithAutoModeTest, OkWhileTheModeWaitsRestartsItWithTheNewInterval) {
  LaunchAuto({"auto=1", "auto_intervall=3000"});
  ASSERT_TRUE(W().autoMode);
  host.displayText = "";
  host.dialogScripts.push_back([](FakeDialog& d) { d.Click(kIdOk); });
  W().OptionsDialog();
  EXPECT_TRUE(W().autoMode);
  EXPECT_EQ(host.displayText, " > Auto < ") << "switched off and on again";
  EXPECT_EQ(Ini("auto", "auto_intervall"), "1000");
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(OptionsWithAutoModeTest, OkWhileAnAutomaticRunCountsOnlyTells) {
  LaunchAuto({"auto=1"});
  SetLines(kCall);
  host.AdvanceSeconds(4);
  ASSERT_TRUE(W().counting);
  host.dialogScripts.push_back([](FakeDialog& d) { d.Click(kIdOk); });
  W().OptionsDialog();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].caption, "Hinweis");
  EXPECT_TRUE(W().counting);
  EXPECT_TRUE(W().autoMode);
}

TEST_F(OptionsWithAutoModeTest, PortTestYesRunsTheOptionsOk) {
  LaunchAuto({});
  ASSERT_FALSE(W().autoMode);
  host.AnswerBoxes({MsgResult::Yes});
  bool closed = false;
  host.dialogScripts.push_back([&](FakeDialog& d) {
    d.Select(301, 1);
    d.Click(502);
    closed = d.ended && d.result == kIdOk;
  });
  W().OptionsDialog();
  EXPECT_TRUE(closed);
  EXPECT_TRUE(W().autoMode);
  EXPECT_EQ(Ini("auto", "com_port"), "2");
  EXPECT_EQ(Ini("optionen", "gelb_prozent"), "80") << "OK wrote the dialog's settings";
  EXPECT_EQ(host.displayText, " > Auto < ");
}

TEST_F(OptionsWithAutoModeTest, OkWithATypedMonitorMovesTheWaitingModeFromThePortToIt) {
  FakeCallMonitor router;
  LaunchAuto({"auto=1"});
  ASSERT_TRUE(W().autoMode);
  ASSERT_EQ(W().callMonitor, nullptr);
  host.dialogScripts.push_back([&](FakeDialog& d) {
    d.Type(307, router.Address());
    d.Click(kIdOk);
  });
  W().OptionsDialog();
  EXPECT_TRUE(W().autoMode);
  EXPECT_NE(W().callMonitor, nullptr);
  EXPECT_EQ(lines.OurDescriptors(), 0) << "the port is let go";
  EXPECT_EQ(Ini("auto", "anrufmonitor"), router.Address());
}

// The test of an address lets events in while it waits; the dialog's buttons then do nothing,
// so neither a second test nor the end of the dialog comes under the first one's feet.
TEST_F(OptionsWithAutoModeTest, ButtonsWaitWhileTheMonitorIsTried) {
  FakeCallMonitor router;
  LaunchAuto({});
  bool endedDuringTest = true;
  size_t boxesOfTheTest = 0;
  host.dialogScripts.push_back([&](FakeDialog& d) {
    d.Type(307, router.Address());
    host.Schedule(20, [&d] {
      d.Click(502);
      d.Click(501);
      d.Click(kIdOk);
      d.Click(kIdCancel);
    });
    d.Click(502);
    endedDuringTest = d.ended;
    boxesOfTheTest = host.boxes.size();
    d.Click(kIdCancel);
  });
  W().OptionsDialog();
  EXPECT_FALSE(endedDuringTest);
  EXPECT_EQ(boxesOfTheTest, 1u) << BoxTexts();
  EXPECT_TRUE(host.postedCommands.empty()) << "no font dialog on top";
  EXPECT_EQ(Ini("auto", "anrufmonitor", "(none)"), "(none)");
}

}  // namespace
}  // namespace kl::test
