// Automatic mode watching a router's call monitor: the fake monitor is a real TCP server on the
// loopback address; the program's clock is the test's.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "automode/auto_fixture.h"
#include "support/fake_call_monitor.h"
#include "support/wait_until.h"

namespace kl::test {
namespace {

constexpr const char* kCall = "20.12.26 11:00:00;CALL;1;2;5551234;030123456;SIP0;";
constexpr const char* kConnect = "20.12.26 11:00:07;CONNECT;1;2;030123456;";
constexpr const char* kEnd = "20.12.26 11:04:12;DISCONNECT;1;245;";
constexpr const char* kRing = "20.12.26 10:30:00;RING;0;01511234567;5551234;SIP0;";
constexpr const char* kAnswered = "20.12.26 10:30:05;CONNECT;0;1;01511234567;";
constexpr const char* kHungUp = "20.12.26 10:31:40;DISCONNECT;0;95;";
constexpr int kWithoutReports = 0x010F & ~0x0004;

class CallMonitorModeTest : public AutoModeTest {
 protected:
  void LaunchWatching(std::vector<std::string> keys = {}) {
    clock.SetLocal(1996, 7, 2, 10, 0, 0);
    keys.push_back("auto=1");
    keys.push_back("auto_intervall=250");
    keys.push_back("anrufmonitor=" + server.Address());
    LaunchAuto(keys);
  }
  void Tick() { host.Advance(250); }
  // Ticks until the program is connected; the name is resolved and the connection made in
  // their own time, never waited for by a tick.
  void WaitForConnection() {
    if (!WaitUntil([this] { return Tick(), server.Accept(5); })) FAIL() << "the program did not connect";
  }
  // Sends a line and ticks once the program's socket has it.
  void Deliver(const char* line) {
    server.SendLine(line);
    ASSERT_TRUE(host.WaitReadable(kGenerousMs)) << line;
    Tick();
  }
  // Closes the connection and ticks once the program's socket tells of it.
  void DropAndTick() {
    server.Drop();
    ASSERT_TRUE(host.WaitReadable(kGenerousMs));
    Tick();
  }
  // Sends a line and lets the program take it as soon as it is there, without a tick.
  void Arrive(const std::string& line) {
    server.SendLine(line);
    EXPECT_EQ(host.DeliverReadable(kGenerousMs), 1) << line;
  }
  void Gone() {
    server.Drop();
    EXPECT_EQ(host.DeliverReadable(kGenerousMs), 1);
  }
  int LoggedRuns() const {
    int runs = 0;
    std::string log = Log();
    for (size_t at = log.find("\t\t\t(auto"); at != std::string::npos; at = log.find("\t\t\t(auto", at + 1)) ++runs;
    return runs;
  }
  std::string AutoModeItem() { return W().optionsMenu->FindCommand(kCmdAutoMode)->text; }
  std::string Log() const { return ReadFile(LogPath()); }

  FakeCallMonitor server;
};

TEST_F(CallMonitorModeTest, OutgoingCallIsCountedFromItsConnectionAndLogged) {
  LaunchWatching();
  EXPECT_TRUE(W().autoMode);
  EXPECT_EQ(host.displayText, " > Auto < ");
  WaitForConnection();
  Deliver(kCall);
  EXPECT_FALSE(W().counting);
  Deliver(kConnect);
  ASSERT_TRUE(W().counting);
  host.AdvanceSeconds(200);
  Deliver(kEnd);
  EXPECT_FALSE(W().counting);
  EXPECT_NE(Log().find("\t\t\t(auto)\r\n"), std::string::npos) << Log();
  EXPECT_NE(Log().find("\t0.36 DM\t03:"), std::string::npos) << Log();
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "36");
  // The numbers serve the filter only.
  for (const std::string& file : {Log(), ReadFile(IniPath())}) {
    EXPECT_EQ(file.find("030123456"), std::string::npos);
    EXPECT_EQ(file.find("5551234"), std::string::npos);
  }
}

TEST_F(CallMonitorModeTest, IncomingCallIsShownAndCountedButNotLogged) {
  LaunchWatching();
  WaitForConnection();
  host.visible = false;
  Deliver(kRing);
  EXPECT_EQ(host.displayText, " > Anruf < ");
  EXPECT_TRUE(host.visible);
  Deliver(kAnswered);
  ASSERT_TRUE(W().counting);
  EXPECT_TRUE(W().ringing);
  host.AdvanceSeconds(60);
  Deliver(kHungUp);
  EXPECT_FALSE(W().counting);
  EXPECT_EQ(host.displayText, " > Auto < ");
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "");
}

TEST_F(CallMonitorModeTest, CallsOfOtherTelephonesPassByWithAFilter) {
  struct Case {
    const char* key;
    bool counted;
  } cases[] = {{"anrufmonitor_nebenstelle=1", false},
               {"anrufmonitor_nebenstelle=2", true},
               {"anrufmonitor_nummer=5559999", false},
               {"anrufmonitor_nummer=5551234", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    LaunchWatching({c.key});
    WaitForConnection();
    Deliver(kCall);
    Deliver(kConnect);
    EXPECT_EQ(W().counting, c.counted);
    Deliver(kEnd);
    EXPECT_FALSE(W().counting);
  }
}

// The user's own auto_methode with reports while waiting keeps its meaning.
TEST_F(CallMonitorModeTest, LostDuringARunEndsTheRunThenWithReportsOneBoxSwitchesTheModeOff) {
  LaunchWatching({"auto_methode=271"});
  WaitForConnection();
  Deliver(kCall);
  Deliver(kConnect);
  ASSERT_TRUE(W().counting);
  host.AdvanceSeconds(30);
  DropAndTick();
  EXPECT_FALSE(W().counting);
  EXPECT_NE(Log().find("\t\t\t(auto)\r\n"), std::string::npos);
  for (int i = 0; i < 20; ++i) Tick();
  ASSERT_EQ(host.boxes.size(), 1u) << BoxTexts();
  EXPECT_EQ(host.boxes[0].caption, "Fehler (-22)");
  EXPECT_EQ(host.boxes[0].text,
            "Zugriff auf Anrufmonitor " + server.Address() + " verwehrt.\rVerbindung verloren.\r\rAuto-Modus inaktiv.");
  EXPECT_FALSE(W().autoMode);
  EXPECT_EQ(Ini("auto", "auto"), "0");
}

// Each row: the lines as they arrive with the time after each, at the default interval of
// 3000 ms, and what is logged and totalled. One unit of 0.12 DM lasts 90 s at this hour.
struct Sequence {
  const char* name;
  std::vector<std::string> keys;
  std::vector<std::pair<std::string, int>> lines;  // line, seconds until the next one
  int runsLogged;
  const char* total;  // PF_Gesamt, "" when nothing was added
  const char* inLog;  // a piece of the log, "" for none
};

const char* kOtherRing = "20.12.26 11:00:10;RING;0;01511234567;5551234;SIP0;";
const char* kOtherTalks = "20.12.26 11:00:13;CONNECT;0;1;01511234567;";
const char* kOtherEnds = "20.12.26 11:00:33;DISCONNECT;0;20;";
const char* kOtherMissed = "20.12.26 11:00:05;DISCONNECT;0;0;";

class CallSequenceTest : public CallMonitorModeTest, public ::testing::WithParamInterface<Sequence> {};

TEST_P(CallSequenceTest, LoggedAndTotalled) {
  std::vector<std::string> keys = GetParam().keys;
  keys.push_back("auto_intervall=3000");
  LaunchWatching(keys);
  WaitForConnection();
  for (const auto& [line, seconds] : GetParam().lines) {
    Arrive(line);
    host.AdvanceSeconds(seconds);
  }
  EXPECT_FALSE(W().counting);
  EXPECT_EQ(LoggedRuns(), GetParam().runsLogged) << Log();
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), GetParam().total);
  EXPECT_NE(Log().find(GetParam().inLog), std::string::npos) << Log();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CallSequenceTest,
    ::testing::Values(
        Sequence{"OneSecondBetweenTwoTicks", {}, {{kCall, 0}, {kConnect, 1}, {kEnd, 5}}, 1, "12", "\t0.12 DM\t00:0"},
        Sequence{"ConnectedAndEndedInOneRead",
                 {},
                 {{kCall, 0}, {std::string(kConnect) + "\r\n" + kEnd, 5}},
                 1,
                 "12",
                 "\t0.12 DM\t00:00"},
        Sequence{"AnotherCallRingsAndTalksDuringACountedCall",
                 {},
                 {{kCall, 0}, {kConnect, 10}, {kOtherRing, 3}, {kOtherTalks, 20}, {kOtherEnds, 32}, {kEnd, 40}},
                 1,
                 "12",
                 "\t0.12 DM\t01:05"},
        Sequence{"OutgoingAfterAMissedRingOfAnotherId",
                 {},
                 {{kOtherRing, 5}, {kOtherMissed, 5}, {kCall, 0}, {kConnect, 20}, {kEnd, 5}},
                 1,
                 "12",
                 "\t0.12 DM\t00:20"},
        Sequence{"OutgoingWhileAnotherTelephoneRings",
                 {},
                 {{kOtherRing, 2}, {kCall, 0}, {kConnect, 20}, {kEnd, 3}, {kOtherMissed, 5}},
                 1,
                 "12",
                 "\t0.12 DM\t00:20"},
        Sequence{"IncomingIsNotLogged", {}, {{kRing, 0}, {kAnswered, 60}, {kHungUp, 5}}, 0, "", ""},
        Sequence{"IdReusedEndsTheCountedCallAtTheNewRing",
                 {},
                 {{kCall, 0},
                  {kConnect, 30},
                  {"20.12.26 11:10:00;RING;1;0151;5551234;SIP0;", 0},
                  {"20.12.26 11:10:05;CONNECT;1;2;0151;", 30},
                  {"20.12.26 11:10:35;DISCONNECT;1;30;", 5}},
                 1,
                 "12",
                 "\t0.12 DM\t00:30"},
        Sequence{"OwnNumberReportedWithCountryCode",
                 {"anrufmonitor_nummer=5551234"},
                 {{"20.12.26 11:00:00;CALL;1;2;+49305551234;030123456;SIP0;", 0}, {kConnect, 10}, {kEnd, 5}},
                 1,
                 "12",
                 "\t0.12 DM\t00:10"},
        Sequence{"OwnNumberConfiguredWithAreaCode",
                 {"anrufmonitor_nummer=0305551234"},
                 {{"20.12.26 11:00:00;CALL;1;2;0305551234#;030123456;SIP0;", 0}, {kConnect, 10}, {kEnd, 5}},
                 1,
                 "12",
                 ""},
        Sequence{"OwnNumbersWrittenAsPeopleWriteThem",
                 {"anrufmonitor_nummer=030 555 12 34, 5559876"},
                 {{"20.12.26 11:00:00;CALL;1;2;5551234;030123456;SIP0;", 0}, {kConnect, 10}, {kEnd, 5}},
                 1,
                 "12",
                 ""},
        // With the own area code known, the same number in another area is another number.
        Sequence{"OwnNumberOfAnotherAreaPassesBy",
                 {"anrufmonitor_nummer=5551234", "ortsvorwahl=030"},
                 {{"20.12.26 11:00:00;CALL;1;2;0895551234;030123456;SIP0;", 0}, {kConnect, 10}, {kEnd, 5}},
                 0,
                 "",
                 ""},
        Sequence{"OtherOwnNumberPassesBy",
                 {"anrufmonitor_nummer=5551234"},
                 {{"20.12.26 11:00:00;CALL;1;2;0305559999;030123456;SIP0;", 0}, {kConnect, 10}, {kEnd, 5}},
                 0,
                 "",
                 ""}),
    [](const ::testing::TestParamInfo<Sequence>& info) { return std::string(info.param.name); });

TEST_F(CallMonitorModeTest, OtherCallsNeitherEndNorMarkNorShowWhileACallIsCounted) {
  LaunchWatching({"auto_intervall=3000"});
  WaitForConnection();
  Arrive(kCall);
  Arrive(kConnect);
  ASSERT_TRUE(W().counting);
  host.AdvanceSeconds(2);
  Arrive(kOtherRing);
  Arrive(kOtherTalks);
  Arrive(kOtherEnds);
  EXPECT_TRUE(W().counting);
  EXPECT_FALSE(W().ringing);
  EXPECT_NE(host.displayText, " > Anruf < ");
  // A ring that goes on after the counted call is shown then, and ends with its own end.
  Arrive("20.12.26 11:01:00;RING;5;0151;5551234;SIP0;");
  Arrive(kEnd);
  EXPECT_FALSE(W().counting);
  EXPECT_EQ(LoggedRuns(), 1);
  EXPECT_EQ(host.displayText, " > Anruf < ");
  EXPECT_TRUE(W().ringing);
  Arrive("20.12.26 11:01:09;DISCONNECT;5;0;");
  EXPECT_EQ(host.displayText, " > Auto < ");
  EXPECT_FALSE(W().ringing);
}

// The router restarts: the mode stays on throughout, the call is logged at the loss, the next
// one is counted without a click, and no box is shown for it.
TEST_F(CallMonitorModeTest, RouterGoneDuringACallAndBack) {
  LaunchWatching();
  WaitForConnection();
  EXPECT_EQ(AutoModeItem(), "Auto-Modus");
  Arrive(kCall);
  Arrive(kConnect);
  host.AdvanceSeconds(20);
  Gone();
  EXPECT_FALSE(W().counting);
  EXPECT_NE(Log().find("\t0.12 DM\t00:20"), std::string::npos) << Log();
  server.StopListening();
  host.AdvanceSeconds(70);  // refused, again and again
  EXPECT_TRUE(host.boxes.empty()) << BoxTexts();
  EXPECT_TRUE(W().autoMode);
  EXPECT_EQ(Ini("auto", "auto"), "1");
  EXPECT_EQ(AutoModeItem(), "Auto-Modus (Anrufmonitor nicht erreichbar seit 10:00)");
  EXPECT_TRUE(W().optionsMenu->FindCommand(kCmdAutoMode)->checked);
  host.pointerOver = true;
  host.AdvanceSeconds(2);
  EXPECT_NE(host.hintText.find("\rAnrufmonitor nicht erreichbar seit 10:00"), std::string::npos) << host.hintText;
  host.pointerOver = false;
  host.AdvanceSeconds(2);
  server.ListenAgain();
  WaitForConnection();
  EXPECT_EQ(AutoModeItem(), "Auto-Modus");
  Arrive(kCall);
  Arrive(kConnect);
  EXPECT_TRUE(W().counting);
  host.AdvanceSeconds(5);
  Arrive(kEnd);
  EXPECT_EQ(LoggedRuns(), 2);
  EXPECT_TRUE(host.boxes.empty()) << BoxTexts();
}

// A rebuild of the menu (a country chosen anew, or not) keeps what the item says of the router.
TEST_F(CallMonitorModeTest, TheMenuRebuiltWhileTheRouterIsAwaySaysSoStill) {
  LaunchWatching();
  WaitForConnection();
  server.StopListening();
  Gone();
  host.AdvanceSeconds(3);
  const std::string away = "Auto-Modus (Anrufmonitor nicht erreichbar seit 10:00)";
  ASSERT_EQ(AutoModeItem(), away);
  host.dialogScripts.push_back([](FakeDialog& d) { d.Click(kIdCancel); });
  W().CountryTariffDialog();
  EXPECT_EQ(AutoModeItem(), away);
  EXPECT_TRUE(W().optionsMenu->FindCommand(kCmdAutoMode)->checked);
  host.AdvanceSeconds(10);
  EXPECT_EQ(AutoModeItem(), away);
  server.ListenAgain();
  WaitForConnection();
  EXPECT_EQ(AutoModeItem(), "Auto-Modus");
}

// OK in the options restarts the mode; a router that stays away has been away since it went,
// while another one is away from now on.
TEST_F(CallMonitorModeTest, OkOfTheOptionsWhileTheRouterIsAwayKeepsTheMomentItWent) {
  struct Case {
    bool otherRouter;
    const char* since;
  } cases[] = {{false, "10:00"}, {true, "10:05"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.otherRouter ? "another router" : "the same router");
    FakeCallMonitor other;
    other.StopListening();
    LaunchWatching();
    WaitForConnection();
    server.StopListening();
    Gone();
    host.AdvanceSeconds(3);
    ASSERT_EQ(AutoModeItem(), "Auto-Modus (Anrufmonitor nicht erreichbar seit 10:00)");
    host.AdvanceSeconds(300);
    host.dialogScripts.push_back([&](FakeDialog& d) {
      if (c.otherRouter) d.Type(307, other.Address());
      d.Click(kIdOk);
    });
    W().OptionsDialog();
    host.AdvanceSeconds(10);  // refused, again and again
    EXPECT_TRUE(W().autoMode);
    EXPECT_EQ(AutoModeItem(), std::string("Auto-Modus (Anrufmonitor nicht erreichbar seit ") + c.since + ")");
    EXPECT_TRUE(host.boxes.empty()) << BoxTexts();
    if (c.otherRouter) continue;
    // Reached again, it is away from its next going.
    server.ListenAgain();
    WaitForConnection();
    EXPECT_EQ(AutoModeItem(), "Auto-Modus");
    server.StopListening();
    Gone();
    host.AdvanceSeconds(3);
    EXPECT_EQ(AutoModeItem(), "Auto-Modus (Anrufmonitor nicht erreichbar seit 10:05)");
    server.ListenAgain();
  }
}

TEST_F(CallMonitorModeTest, RouterGoneDuringAWaitAndBack) {
  LaunchWatching();
  WaitForConnection();
  // Connected, the program wakes for the monitor's bytes only; the timer keeps the attempts.
  Tick();
  EXPECT_FALSE(host.TimerRunning(kAutoTimer));
  EXPECT_TRUE(host.Watching(W().callMonitor->Descriptor()));
  host.AdvanceSeconds(5);
  server.StopListening();
  Gone();
  EXPECT_TRUE(host.TimerRunning(kAutoTimer));
  host.AdvanceSeconds(30);
  EXPECT_TRUE(W().autoMode);
  EXPECT_TRUE(host.boxes.empty()) << BoxTexts();
  server.ListenAgain();
  WaitForConnection();
  Arrive(kCall);
  Arrive(kConnect);
  EXPECT_TRUE(W().counting);
}

TEST_F(CallMonitorModeTest, WithoutReportsARouterThatGoesAwayIsWaitedForSilently) {
  LaunchWatching({"auto_methode=" + std::to_string(kWithoutReports)});
  WaitForConnection();
  Deliver(kCall);
  Deliver(kConnect);
  ASSERT_TRUE(W().counting);
  server.StopListening();
  DropAndTick();
  EXPECT_FALSE(W().counting);
  host.AdvanceSeconds(10);  // refused, again and again
  EXPECT_TRUE(host.boxes.empty()) << BoxTexts();
  EXPECT_TRUE(W().autoMode);
  server.ListenAgain();
  WaitForConnection();
  Deliver(kCall);
  Deliver(kConnect);
  EXPECT_TRUE(W().counting);
}

// Never reached since the program started: one box says so, with the code that switches the
// monitor on; the mode stays on and counts once the router answers.
TEST_F(CallMonitorModeTest, SwitchOnWithTheRouterAwayLeavesTheModeOnAndWaiting) {
  server.StopListening();
  LaunchWatching();
  WaitUntil([this] { return Tick(), !host.boxes.empty(); });
  ASSERT_EQ(host.boxes.size(), 1u) << BoxTexts();
  EXPECT_EQ(host.boxes[0].caption, "Fehler (-21)");
  EXPECT_EQ(
      host.boxes[0].text.find("Zugriff auf Anrufmonitor " + server.Address() + " verwehrt.\rVerbindung abgewiesen."),
      0u);
  EXPECT_NE(host.boxes[0].text.find("#96*5*"), std::string::npos);
  EXPECT_EQ(host.boxes[0].text.find("inaktiv"), std::string::npos);
  host.AdvanceSeconds(20);
  EXPECT_EQ(host.boxes.size(), 1u) << BoxTexts();
  EXPECT_TRUE(W().autoMode);
  EXPECT_EQ(Ini("auto", "auto"), "1");
  server.ListenAgain();
  WaitForConnection();
  Arrive(kCall);
  Arrive(kConnect);
  EXPECT_TRUE(W().counting);
  // Once reached, switching off and on again while it is away shows no box.
  Arrive(kEnd);
  server.StopListening();
  Gone();
  W().OnCommand(kCmdAutoMode);
  W().OnCommand(kCmdAutoMode);
  host.AdvanceSeconds(10);
  EXPECT_EQ(host.boxes.size(), 1u) << BoxTexts();
  EXPECT_TRUE(W().autoMode);
}

TEST_F(CallMonitorModeTest, NoAddressSwitchesTheModeOff) {
  clock.SetLocal(1996, 7, 2, 10, 0, 0);
  LaunchAuto({"auto=1", "auto_intervall=250", "anrufmonitor=router:99999"});
  ASSERT_EQ(host.boxes.size(), 1u) << BoxTexts();
  EXPECT_EQ(host.boxes[0].caption, "Fehler (-23)");
  EXPECT_EQ(host.boxes[0].text,
            "Zugriff auf Anrufmonitor router:99999 verwehrt.\rKeine gültige Adresse.\r\rAuto-Modus inaktiv.");
  EXPECT_FALSE(W().autoMode);
}

// The wait after a stop runs the event loop inside the handling of the monitor's event; the mode
// switched off there ends the monitor whose event is being handled.
TEST_F(CallMonitorModeTest, ModeSwitchedOffDuringTheWaitAfterAStopOfAnEvent) {
  LaunchWatching({"auto_unsichtbar=5"});
  WaitForConnection();
  Arrive(kCall);
  Arrive(kConnect);
  host.AdvanceSeconds(3);
  host.Schedule(1000, [this] { W().OnCommand(kCmdAutoMode); });
  server.SendLine(std::string(kEnd) + "\r\n" + kRing);
  EXPECT_EQ(host.DeliverReadable(kGenerousMs), 1);
  EXPECT_FALSE(W().autoMode);
  EXPECT_EQ(W().callMonitor, nullptr);
  EXPECT_EQ(LoggedRuns(), 1);
  EXPECT_NE(host.displayText, " > Anruf < ");
  host.AdvanceSeconds(10);
  EXPECT_FALSE(W().autoMode);
}

TEST_F(CallMonitorModeTest, TheDialledNumberIsKeptInMemoryForTheCountedOutgoingCall) {
  LaunchWatching();
  WaitForConnection();
  Arrive(kCall);
  EXPECT_EQ(W().callMonitor->DialledNumber(), "");
  Arrive(kConnect);
  EXPECT_EQ(W().callMonitor->DialledNumber(), "030123456");
  Arrive(kEnd);
  EXPECT_EQ(W().callMonitor->DialledNumber(), "");
  Arrive(kRing);
  Arrive(kAnswered);
  EXPECT_EQ(W().callMonitor->DialledNumber(), "");
}

// Calls of the house at once, in the Fernzone, whose unit at 10:00 on a working day lasts 12 s
// for 0.12 DM: a call of s whole seconds costs 12 + 12 * (s * 100 div 1200). The window counts
// the first call; the others are timed from their connection to their end, to the millisecond,
// and charged as the nearest whole second.
//   second line of 14 s beside one of 40 s: 12 + 12 * 1 = 24 and 12 + 12 * 3 = 48, total 72;
//   23 s beside an answered incoming call: 12 + 12 * 1 = 24, the incoming one is not logged;
//   23.499 s is 23 s: 24; 23.500 s is 24 s: 12 + 12 * 2 = 36.
const char* kSecondLine = "20.12.26 11:00:10;CALL;2;3;5551234;040555;SIP1;";
const char* kSecondTalks = "20.12.26 11:00:10;CONNECT;2;3;040555;";
const char* kSecondEnds = "20.12.26 11:00:24;DISCONNECT;2;14;";

struct BesideCase {
  const char* name;
  std::vector<std::pair<std::string, int>> lines;  // line, milliseconds until the next one
  int runsLogged;
  const char* total;
  std::vector<std::string> inLog;
};

class FernzoneTest : public CallMonitorModeTest {
 protected:
  // Connected and 5 s after the moment given. The tariff's keys go last: a section named twice
  // is read where it first stands.
  void LaunchAt(int hour, int minute, int second) {
    const int64_t launched = clock.Milliseconds();
    clock.SetLocal(1996, 7, 2, hour, minute, second);
    LaunchAuto({"auto=1", "auto_intervall=250", "anrufmonitor=" + server.Address(), "[tarif]", "aktiv=4"});
    WaitForConnection();
    const int64_t rest = launched + 5000 - clock.Milliseconds();
    ASSERT_GT(rest, 0);
    host.Advance(static_cast<uint32_t>(rest));
  }
};

class CallsBesideTest : public FernzoneTest, public ::testing::WithParamInterface<BesideCase> {};

TEST_P(CallsBesideTest, EveryOutgoingCallIsLoggedWithItsOwnLengthAndCharge) {
  LaunchAt(10, 0, 0);
  for (const auto& [line, ms] : GetParam().lines) {
    Arrive(line);
    host.Advance(static_cast<uint32_t>(ms));
  }
  EXPECT_FALSE(W().counting);
  EXPECT_EQ(LoggedRuns(), GetParam().runsLogged) << Log();
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), GetParam().total);
  for (const std::string& piece : GetParam().inLog) EXPECT_NE(Log().find(piece), std::string::npos) << piece << Log();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CallsBesideTest,
    ::testing::Values(
        BesideCase{
            "SecondLineDuringACountedCall",
            {{kCall, 0}, {kConnect, 10000}, {kSecondLine, 0}, {kSecondTalks, 14000}, {kSecondEnds, 16000}, {kEnd, 0}},
            2,
            "72",
            {"> Di 02.07.1996 10:00:15\t\t\t(auto)\r\n  Di 02.07.1996 10:00:29\t0.24 DM\t00:14\tFernzone\r\n",
             "\t0.48 DM\t00:40\tFernzone\r\n"}},
        BesideCase{"OutgoingOutlastsAnAnsweredIncomingCall",
                   {{kRing, 0}, {kAnswered, 2000}, {kCall, 0}, {kConnect, 8000}, {kHungUp, 15000}, {kEnd, 0}},
                   1,
                   "24",
                   {"> Di 02.07.1996 10:00:07\t\t\t(auto)\r\n  Di 02.07.1996 10:00:30\t0.24 DM\t00:23\tFernzone"}},
        BesideCase{"JustBelowHalfASecondMore",
                   {{kRing, 0}, {kAnswered, 2000}, {kCall, 0}, {kConnect, 8000}, {kHungUp, 15499}, {kEnd, 0}},
                   1,
                   "24",
                   {"\t0.24 DM\t00:23\t"}},
        BesideCase{"HalfASecondMoreIsTheNextSecond",
                   {{kRing, 0}, {kAnswered, 2000}, {kCall, 0}, {kConnect, 8000}, {kHungUp, 15500}, {kEnd, 0}},
                   1,
                   "36",
                   {"\t0.36 DM\t00:24\t"}}),
    [](const ::testing::TestParamInfo<BesideCase>& info) { return std::string(info.param.name); });

// The call in the background stays there when the counted one ends; the window counts the next
// call that connects, and the hint says that another one runs.
TEST_F(CallMonitorModeTest, ACallInTheBackgroundStaysThereWhenTheCountedOneEnds) {
  LaunchWatching();
  WaitForConnection();
  for (const char* line : {kRing, kAnswered, kCall, kConnect}) Arrive(line);
  host.AdvanceSeconds(5);
  Arrive(kHungUp);
  EXPECT_FALSE(W().counting);
  EXPECT_EQ(host.displayText, " > Auto < ");
  host.pointerOver = true;
  host.AdvanceSeconds(2);
  EXPECT_NE(host.hintText.find("\rEin weiteres Gespräch läuft"), std::string::npos) << host.hintText;
  host.pointerOver = false;
  host.AdvanceSeconds(1);
  Arrive(kSecondLine);
  Arrive(kSecondTalks);
  ASSERT_TRUE(W().counting);
  EXPECT_FALSE(W().ringing);
  host.AdvanceSeconds(3);
  Arrive(kEnd);
  EXPECT_TRUE(W().counting);
  EXPECT_EQ(LoggedRuns(), 1);
  Arrive(kSecondEnds);
  EXPECT_FALSE(W().counting);
  EXPECT_EQ(LoggedRuns(), 2);
}

// Across noon the Fernzone's unit grows from 12 s to 13.5 s. A call in the background from
// 11:59:50 for 41 s: its first unit at 0 s; at the change (10 s) 2 s of that unit were left,
// stretched to 2/12 of 13.5 s = 2.25 s, so the next unit begins at the first whole second
// after 12.25 s, at 13 s; then units of 13.5 s begin at 26.5 s and 40 s: 4 units, 0.48 DM.
TEST_F(FernzoneTest, ACallInTheBackgroundIsChargedByTheTariffAtItsOwnMoments) {
  LaunchAt(11, 59, 40);
  Arrive(kCall);
  Arrive(kConnect);
  host.AdvanceSeconds(5);
  Arrive(kSecondLine);
  Arrive(kSecondTalks);
  host.AdvanceSeconds(41);
  Arrive(kSecondEnds);
  EXPECT_NE(Log().find("> Di 02.07.1996 11:59:50\t\t\t(auto)\r\n  Di 02.07.1996 12:00:31\t0.48 DM\t00:41\tFernzone"),
            std::string::npos)
      << Log();
  Arrive(kEnd);
}

// The program connects during a ring (a dropped connection, or the options dialog's OK): the
// call's connection comes without its ring, so it is shown as incoming and neither logged nor
// totalled.
TEST_F(CallMonitorModeTest, ACallWhoseBeginningWasNotSeenIsShownButNotLogged) {
  LaunchWatching();
  WaitForConnection();
  Arrive(kRing);
  EXPECT_EQ(host.displayText, " > Anruf < ");
  Gone();
  WaitForConnection();
  Arrive(kAnswered);
  ASSERT_TRUE(W().counting);
  EXPECT_TRUE(W().ringing);
  host.AdvanceSeconds(6);
  Arrive(kHungUp);
  EXPECT_FALSE(W().counting);
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "");
}

// The connection drops right after lines that end one call and begin another, and the wait after
// the first stop connects again before the rest of those lines is followed: the call they began
// still ends at the loss, so no run is left that only a reused id would end.
TEST_F(CallMonitorModeTest, ACallOfALostConnectionEndsAtTheLossAlsoWhenTheConnectionIsBackAlready) {
  LaunchWatching({"auto_unsichtbar=3"});
  WaitForConnection();
  Arrive(kCall);
  Arrive(kConnect);
  host.AdvanceSeconds(20);
  host.Schedule(2000, [this] {
    for (int i = 0; i < 5000 && !W().callMonitor->Connected(); ++i) {
      W().callMonitor->Step(clock.TickCount());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(W().callMonitor->Connected());
  });
  server.SendLine(std::string(kEnd) + "\r\n" + kSecondLine + "\r\n" + kSecondTalks);
  server.Drop();
  EXPECT_EQ(host.DeliverReadable(2000), 1);
  EXPECT_FALSE(W().counting);
  EXPECT_EQ(LoggedRuns(), 2) << Log();
  EXPECT_NE(Log().find("\t0.12 DM\t00:20"), std::string::npos) << Log();
  ASSERT_TRUE(server.Accept());
  Arrive(kCall);
  Arrive(kConnect);
  EXPECT_TRUE(W().counting);
  Arrive(kEnd);
  EXPECT_EQ(LoggedRuns(), 3);
}

// In monitor mode a run can be ended by hand, by the click or by Space: the menu item says so,
// and the log marks the run as one of the user's ("(manuell)"), which every reader of the log
// knows. The call goes on at the router and is not counted again.
TEST_F(CallMonitorModeTest, TheClickOrSpaceEndsAMonitorRunLoggedAsEndedByHand) {
  for (bool click : {true, false}) {
    SCOPED_TRACE(click ? "click" : "Space");
    LaunchWatching();
    WaitForConnection();
    Arrive(kCall);
    Arrive(kConnect);
    ASSERT_TRUE(W().counting);
    const MenuItem* item = W().popupMenu->FindCommand(kCmdStartStop);
    EXPECT_EQ(item->text, "Man. Stop");
    EXPECT_FALSE(item->grayed);
    host.AdvanceSeconds(30);
    if (click) {
      W().OnLeftButtonDown({5, 5});
      W().OnLeftButtonUp({5, 5});
    } else {
      W().OnKeyDown({Key::Space});
    }
    EXPECT_FALSE(W().counting);
    EXPECT_NE(Log().find("\t\t\t(manuell)\r\n"), std::string::npos) << Log();
    EXPECT_NE(Log().find("\t0.12 DM\t00:30"), std::string::npos) << Log();
    EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "12");
    host.AdvanceSeconds(5);
    Arrive(kEnd);
    EXPECT_FALSE(W().counting);
    Arrive(kCall);
    Arrive(kConnect);
    EXPECT_TRUE(W().counting);
    Arrive(kEnd);
    EXPECT_EQ(LoggedRuns(), 1);
    EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "24");
    std::filesystem::remove(LogPath());
  }
}

}  // namespace
}  // namespace kl::test
