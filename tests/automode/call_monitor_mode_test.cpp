// Automatic mode watching a router's call monitor: the fake monitor is a real TCP server on the
// loopback address; the program's clock is the test's.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "automode/auto_fixture.h"
#include "support/fake_call_monitor.h"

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
    for (int i = 0; i < 400; ++i) {
      Tick();
      if (server.Accept(5)) return;
    }
    FAIL() << "the program did not connect";
  }
  // Sends a line and ticks once it is there.
  void Deliver(const char* line) {
    server.SendLine(line);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Tick();
  }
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

TEST_F(CallMonitorModeTest, LostDuringARunEndsTheRunThenOneBoxSwitchesTheModeOff) {
  LaunchWatching();
  WaitForConnection();
  Deliver(kCall);
  Deliver(kConnect);
  ASSERT_TRUE(W().counting);
  host.AdvanceSeconds(30);
  server.Drop();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Tick();
  EXPECT_FALSE(W().counting);
  EXPECT_NE(Log().find("\t\t\t(auto)\r\n"), std::string::npos);
  EXPECT_TRUE(host.boxes.empty());
  for (int i = 0; i < 20; ++i) Tick();
  ASSERT_EQ(host.boxes.size(), 1u) << BoxTexts();
  EXPECT_EQ(host.boxes[0].caption, "Fehler (-22)");
  EXPECT_EQ(host.boxes[0].text,
            "Zugriff auf Anrufmonitor " + server.Address() + " verwehrt.\rVerbindung verloren.\r\rAuto-Modus inaktiv.");
  EXPECT_FALSE(W().autoMode);
  EXPECT_EQ(Ini("auto", "auto"), "0");
}

TEST_F(CallMonitorModeTest, WithoutReportsARouterThatGoesAwayIsWaitedForSilently) {
  LaunchWatching({"auto_methode=" + std::to_string(kWithoutReports)});
  WaitForConnection();
  Deliver(kCall);
  Deliver(kConnect);
  ASSERT_TRUE(W().counting);
  server.Drop();
  server.StopListening();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Tick();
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

TEST_F(CallMonitorModeTest, ARouterThatIsNotThereOrNoAddress) {
  struct Case {
    std::string address;
    const char* caption;
    std::string text;
  } cases[] = {{"", "Fehler (-21)", "Verbindung abgewiesen."},
               {"router:99999", "Fehler (-23)", "Keine gültige Adresse."}};
  server.StopListening();
  for (const Case& c : cases) {
    std::string address = c.address.empty() ? server.Address() : c.address;
    SCOPED_TRACE(address);
    host.boxes.clear();
    clock.SetLocal(1996, 7, 2, 10, 0, 0);
    LaunchAuto({"auto=1", "auto_intervall=250", "anrufmonitor=" + address});
    for (int i = 0; i < 40 && W().autoMode; ++i) {
      Tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(host.boxes.size(), 1u) << BoxTexts();
    EXPECT_EQ(host.boxes[0].caption, c.caption);
    EXPECT_EQ(host.boxes[0].text,
              "Zugriff auf Anrufmonitor " + address + " verwehrt.\r" + c.text + "\r\rAuto-Modus inaktiv.");
    EXPECT_FALSE(W().autoMode);
  }
}

}  // namespace
}  // namespace kl::test
