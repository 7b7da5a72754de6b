// The built program counting the calls a router's call monitor reports (a fake monitor on the
// loopback address), on an X server of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "e2e/x11_session.h"
#include "platform/profile.h"
#include "support/fake_call_monitor.h"
#include "support/program_fixture.h"

namespace kl::test {
namespace {

constexpr const char* kTitle = "^Kostenlupe by ZAK";
constexpr int kWithoutReports = 0x010F & ~0x0004;

std::string Line(const std::string& event) { return "20.12.26 11:00:00;" + event + ";"; }

class CallMonitorE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x11.Ok()) GTEST_SKIP() << "Xvfb is not installed";
    CopyBuiltProgram(KOSTLUPE_BIN_DIR, folder.Path());
  }
  void Launch(const std::vector<std::string>& autoKeys) {
    std::string text = "[intern]\r\nfirsttime=1\r\nfirstauto=2\r\n[protokoll]\r\nprotokollpfad=" + folder.Path() +
                       "\r\n[auto]\r\nauto_intervall=250\r\nanrufmonitor=" + server.Address() +
                       "\r\nanrufmonitor_nebenstelle=2\r\n";
    for (const std::string& key : autoKeys) text += key + "\r\n";
    WriteFile(folder.File("kostlupe.ini"), text);
    program = std::make_unique<ProgramProcess>(folder.Path(), std::vector<std::string>{"/auto"}, x11.Display(),
                                               runtime.Path());
    ASSERT_NE(x11.WaitForWindow(kTitle), "") << ReadFile(folder.File("kostlupe.stderr"));
    ASSERT_TRUE(server.Accept(10000));
  }
  void Call(const std::string& extension, int connectedMs) {
    server.SendLine(Line("CALL;1;" + extension + ";5551234;030123456;SIP0"));
    server.SendLine(Line("CONNECT;1;" + extension + ";030123456"));
    SleepMs(connectedMs);
    server.SendLine(Line("DISCONNECT;1;2"));
    SleepMs(1000);
  }
  size_t LogLines() const {
    std::string log = ReadFile(folder.File("kostlupe.log"));
    size_t lines = 0;
    for (size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at + 2)) ++lines;
    return lines;
  }
  std::vector<std::string> BoxWindows(const char* caption) const {
    std::vector<std::string> windows;
    std::string found = x11.XDoTool(std::string("search --onlyvisible --name '") + caption + "'");
    for (size_t begin = 0, end; begin < found.size(); begin = end + 1) {
      end = found.find('\n', begin);
      if (end == std::string::npos) end = found.size();
      windows.push_back(found.substr(begin, end - begin));
    }
    return windows;
  }
  std::string Ini(const char* section, const char* key) const {
    return Profile(folder.File("kostlupe.ini")).ReadString(section, key, "", 256);
  }
  void TearDown() override {
    if (!program) return;
    program->Signal(SIGTERM);
    EXPECT_EQ(program->Wait(), 0);
  }

  X11Session x11;
  TempDir folder, runtime;
  FakeCallMonitor server;
  std::unique_ptr<ProgramProcess> program;
};

// One unit of the city zone costs 0.12 DM at every hour, so short calls cost the same any time.
TEST_F(CallMonitorE2eTest, CallsOfOwnTelephoneCountedWithoutAClickAndARouterThatGoesAway) {
  Launch({});
  Call("2", 2000);
  ASSERT_EQ(LogLines(), 8u) << ReadFile(folder.File("kostlupe.log"));
  std::string log = ReadFile(folder.File("kostlupe.log"));
  EXPECT_NE(log.find("\t\t\t(auto)\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\t0.12 DM\t00:0"), std::string::npos) << log;
  EXPECT_EQ(log.find("030123456"), std::string::npos);

  // An incoming call is counted, not logged; a call of another telephone is not counted.
  server.SendLine(Line("RING;0;01511234567;5551234;SIP0"));
  server.SendLine(Line("CONNECT;0;2;01511234567"));
  SleepMs(1500);
  server.SendLine(Line("DISCONNECT;0;1"));
  Call("3", 1500);
  EXPECT_EQ(LogLines(), 8u);

  // The router goes away during a run: the run ends and is logged, one box tells it, also while
  // the attempts to connect again are refused.
  server.SendLine(Line("CALL;1;2;5551234;030123456;SIP0"));
  server.SendLine(Line("CONNECT;1;2;030123456"));
  SleepMs(1500);
  server.Drop();
  server.StopListening();
  SleepMs(3000);
  EXPECT_EQ(LogLines(), 10u);
  std::vector<std::string> boxes = BoxWindows("^Fehler \\(-22\\)$");
  ASSERT_EQ(boxes.size(), 1u);
  x11.PressKeys(boxes[0], "Return");
  SleepMs(1000);
  EXPECT_TRUE(BoxWindows("^Fehler").empty());
  EXPECT_EQ(Ini("auto", "auto"), "0");
}

TEST_F(CallMonitorE2eTest, WithoutReportsTheProgramConnectsAgainWhenTheRouterIsBack) {
  Launch({"auto_methode=" + std::to_string(kWithoutReports)});
  server.Drop();
  server.StopListening();
  SleepMs(2500);
  EXPECT_TRUE(BoxWindows("^Fehler").empty());
  server.ListenAgain();
  ASSERT_TRUE(server.Accept(10000));
  Call("2", 1500);
  EXPECT_EQ(LogLines(), 8u);
}

}  // namespace
}  // namespace kl::test
