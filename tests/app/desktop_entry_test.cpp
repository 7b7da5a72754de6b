// The tray entry and the notifications as the counter window drives them, on the fake desktop.
#include <gtest/gtest.h>

#include "support/program_fixture.h"

namespace kl::test {
namespace {

class DesktopEntryTest : public ProgramTest {
 protected:
  // At 10:00 on a weekday: the city zone of the 1996 tariff, 0.12 DM per 90 s.
  void LaunchWith(std::vector<std::string> options) {
    std::vector<std::string> lines = {"[intern]", "firsttime=1", "[optionen]"};
    lines.insert(lines.end(), options.begin(), options.end());
    lines.insert(lines.end(), {"[alarm]", "zeit=1"});
    Settings(lines);
    Launch();
    // Whole seconds from here, so that ticks fall on the run's seconds.
    host.Advance(static_cast<uint32_t>(1000 - clock.Milliseconds() % 1000));
    clock.SetLocal(1996, 7, 1, 10, 0, 0);
  }
  FakeDesktop& desktop = host.desktop;
};

TEST_F(DesktopEntryTest, SwitchedOffTheDesktopIsNeverAsked) {
  LaunchWith({});
  Click();
  host.AdvanceSeconds(100);  // past the time alarm at 60 s
  Click();
  EXPECT_FALSE(desktop.trayShown);
  EXPECT_TRUE(desktop.toolTips.empty());
  EXPECT_TRUE(desktop.notifications.empty());
  ASSERT_EQ(host.boxes.size(), 1u);  // the alarm itself stays as it was
}

// One unit at the start, 0.12 DM; the second begins after 90 s: 0.24 DM.
TEST_F(DesktopEntryTest, TooltipFollowsTheRunAndTheZone) {
  LaunchWith({"tray=1"});
  ASSERT_TRUE(desktop.trayShown);
  EXPECT_EQ(desktop.toolTips, std::vector<std::string>{"Kostenlupe - City/Nahbereich"});
  Click();
  host.AdvanceSeconds(89);
  EXPECT_EQ(desktop.toolTips.back(), "Kostenlupe: 0.12 DM - City/Nahbereich");
  host.AdvanceSeconds(1);
  EXPECT_EQ(desktop.toolTips.back(), "Kostenlupe: 0.24 DM - City/Nahbereich");
  Click();
  EXPECT_EQ(desktop.toolTips.back(), "Kostenlupe - City/Nahbereich");
  // Only changes go to the desktop: idle, two charges, idle again.
  EXPECT_EQ(desktop.toolTips.size(), 4u);
  EXPECT_TRUE(desktop.notifications.empty());
}

TEST_F(DesktopEntryTest, TheClickShowsAndHidesTheCounterAndTheMenuIsItsPopupMenu) {
  LaunchWith({"tray=1"});
  ASSERT_TRUE(desktop.onClick && desktop.menu);
  host.ShowWindow(false);
  desktop.onClick();
  EXPECT_FALSE(host.IsWindowVisible());
  desktop.onClick();
  EXPECT_TRUE(host.IsWindowVisible());
  EXPECT_EQ(desktop.menu(), W().popupMenu.get());
  Click();
  EXPECT_EQ(desktop.menu()->At(0)->text, "Stop");
}

TEST_F(DesktopEntryTest, AlarmLimitIsNotifiedBeforeItsBox) {
  LaunchWith({"meldungen=1"});
  size_t notifiedBeforeBox = 0;
  host.boxAnswers.push_back([&](const MessageBoxSpec&) {
    notifiedBeforeBox = desktop.notifications.size();
    return MsgResult::Ok;
  });
  Click();
  host.AdvanceSeconds(100);
  EXPECT_EQ(desktop.notifications,
            std::vector<std::string>{"Kostenlupe Alarm: Sie haben Ihr festgelegtes Zeitlimit überschritten."});
  EXPECT_EQ(notifiedBeforeBox, 1u);
  EXPECT_FALSE(desktop.trayShown);
}

// A contract of the rules library with a pool of one minute for mobile calls at 0,09 a minute.
TEST_F(DesktopEntryTest, APoolUsedUpIsNotifiedOnce) {
  CopyFile(KOSTLUPE_BIN_DIR "/kostar03.dll", dir.File("kostar05.dll"));
  WriteFile(dir.File("kostar05.tarif"),
            "[Bibliothek]\nWährung = €\nName = Vertrag\nTakt = 60/60\nVerbindungspreis = 0\n"
            "[Tagesarten]\n0 = Werktag\n[Kalender]\nRegel = sonst -> Werktag\n[Bänder]\n1 = Standard\n"
            "[Plan P]\nalle = 0:00 1\n[Zone 1]\nName = Mobilfunk\nPlan = P\nMinutenpreis = 0,09\n"
            "[Vertrag]\nAbrechnung = monatlich ab 1.\nInklusiv = 1 Min: Mobilfunk\n");
  Settings({"[intern]", "firsttime=1", "[optionen]", "meldungen=1", "[tarif]", "basis=kostar05.dll", "aktiv=1"});
  clock.SetLocal(2027, 1, 20, 19, 0, 0);
  Launch();
  host.Advance(1000 - clock.TickCount() % 1000);
  Click();
  host.AdvanceSeconds(60);
  EXPECT_TRUE(desktop.notifications.empty());
  host.AdvanceSeconds(90);  // the pool ended at the 61st second
  EXPECT_EQ(desktop.notifications, std::vector<std::string>{"Kostenlupe: Inklusivminuten aufgebraucht!"});
  Click();
}

TEST_F(DesktopEntryTest, OptionsSwitchTheTrayOnAndOffAtOnce) {
  LaunchWith({});
  host.dialogScripts.push_back([](FakeDialog& d) {
    d.Click(203);
    d.Click(kIdOk);
  });
  W().OnCommand(kCmdOptions);
  EXPECT_TRUE(desktop.trayShown);
  EXPECT_EQ(desktop.toolTips, std::vector<std::string>{"Kostenlupe - City/Nahbereich"});
  host.dialogScripts.push_back([](FakeDialog& d) {
    d.Click(203);
    d.Click(kIdOk);
  });
  W().OnCommand(kCmdOptions);
  EXPECT_FALSE(desktop.trayShown);
  W().TearDown();
  EXPECT_FALSE(desktop.trayShown);
}

}  // namespace
}  // namespace kl::test
