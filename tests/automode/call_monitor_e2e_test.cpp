// The built program counting the calls a router's call monitor reports (a fake monitor on the
// loopback address), on an X server of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "e2e/x11_session.h"
#include "platform/profile.h"
#include "platform/text_encoding.h"
#include "support/fake_call_monitor.h"
#include "support/program_fixture.h"
#include "support/wait_until.h"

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
  void Launch(const std::vector<std::string>& autoKeys, const char* interval = "250", bool routerThere = true) {
    std::string text = "[intern]\r\nfirsttime=1\r\nfirstauto=2\r\n[protokoll]\r\nprotokollpfad=" + folder.Path() +
                       "\r\n[auto]\r\nauto_intervall=" + interval + "\r\nanrufmonitor=" + server.Address() +
                       "\r\nanrufmonitor_nebenstelle=2\r\n";
    for (const std::string& key : autoKeys) text += key + "\r\n";
    WriteFile(folder.File("kostlupe.ini"), text);
    program = x11.StartProgram(folder.Path(), {"/auto"}, runtime.Path());
    ASSERT_NE(x11.WaitForWindow(kTitle), "") << ReadFile(folder.File("kostlupe.stderr"));
    if (routerThere) {
      ASSERT_TRUE(server.Accept(kGenerousMs));
    }
  }
  void Call(const std::string& extension, int connectedMs) {
    server.SendLine(Line("CALL;1;" + extension + ";5551234;030123456;SIP0"));
    server.SendLine(Line("CONNECT;1;" + extension + ";030123456"));
    SleepMs(connectedMs);
    server.SendLine(Line("DISCONNECT;1;2"));
  }
  size_t LogLines() const {
    std::string log = ReadFile(folder.File("kostlupe.log"));
    size_t lines = 0;
    for (size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at + 2)) ++lines;
    return lines;
  }
  // Waits until the log has at least `lines` lines; how many it has then.
  size_t WaitForLogLines(size_t lines) const {
    WaitUntil([&] { return LogLines() >= lines; });
    return LogLines();
  }
  // Waits until the counter window shows other pixels than these (a run begun, a second counted).
  bool WaitForRepaint(const std::string& window, const std::string& before) const {
    return WaitUntil([&] { return x11.WindowImage(window) != before; }, kGenerousMs, 50);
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
  // No box, the mode still on; with the router back, the next call is counted without a click.
  void ExpectCountingWhenTheRouterIsBack(size_t logLinesAfter) {
    EXPECT_TRUE(BoxWindows("^Fehler").empty());
    EXPECT_EQ(Ini("auto", "auto"), "1");
    server.ListenAgain();
    ASSERT_TRUE(server.Accept(kGenerousMs));
    Call("2", 1500);
    EXPECT_EQ(WaitForLogLines(logLinesAfter), logLinesAfter) << ReadFile(folder.File("kostlupe.log"));
  }
  // The resident memory of the program in KiB.
  long ResidentKiB() const {
    std::ifstream status("/proc/" + std::to_string(program->Pid()) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return -1;
  }
  std::string Ini(const char* section, const char* key) const {
    return Profile(folder.File("kostlupe.ini")).ReadString(section, key, "", 256);
  }
  // The totals, once they are the ones expected: they are written right after the log line.
  std::string TotalCharges(const std::string& expected) const {
    WaitUntil([&] { return Ini("protokoll", "pf_gesamt") == expected; });
    return Ini("protokoll", "pf_gesamt");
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
  ASSERT_EQ(WaitForLogLines(8), 8u) << ReadFile(folder.File("kostlupe.log"));
  std::string log = ReadFile(folder.File("kostlupe.log"));
  EXPECT_NE(log.find("\t\t\t(auto)\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\t0.12 DM\t00:0"), std::string::npos) << log;
  EXPECT_EQ(log.find("030123456"), std::string::npos);

  // An incoming call is counted, not logged; a call of another telephone is not counted.
  server.SendLine(Line("RING;0;01511234567;5551234;SIP0"));
  server.SendLine(Line("CONNECT;0;2;01511234567"));
  SleepMs(1500);  // the call's length
  server.SendLine(Line("DISCONNECT;0;1"));
  Call("3", 1500);
  SleepMs(1000);  // time for a run that should not be logged
  EXPECT_EQ(LogLines(), 8u);

  // The router goes away during a run: the run ends at once and is logged; no box, the mode
  // stays on, and when the router is back the next call is counted without a click.
  server.SendLine(Line("CALL;1;2;5551234;030123456;SIP0"));
  server.SendLine(Line("CONNECT;1;2;030123456"));
  SleepMs(1500);  // the call's length
  server.Drop();
  server.StopListening();
  EXPECT_EQ(WaitForLogLines(10), 10u);
  SleepMs(3000);  // attempts refused, time for a box that should not come
  ExpectCountingWhenTheRouterIsBack(12u);
  // And gone during a wait, then back.
  server.Drop();
  server.StopListening();
  SleepMs(2000);  // time for a box that should not come
  ExpectCountingWhenTheRouterIsBack(14u);
}

TEST_F(CallMonitorE2eTest, WithoutReportsTheProgramConnectsAgainWhenTheRouterIsBack) {
  Launch({"auto_methode=" + std::to_string(kWithoutReports)});
  server.Drop();
  server.StopListening();
  SleepMs(2500);  // time for a box that should not come
  ExpectCountingWhenTheRouterIsBack(8u);
}

TEST_F(CallMonitorE2eTest, SwitchedOnWithTheRouterAwayOneBoxThenTheModeWaitsForIt) {
  server.StopListening();
  Launch({}, "250", false);
  std::vector<std::string> boxes;
  WaitUntil([&] { return !(boxes = BoxWindows("^Fehler \\(-21\\)$")).empty(); }, kGenerousMs, 100);
  ASSERT_EQ(boxes.size(), 1u);
  x11.PressKeys(boxes[0], "Return");
  SleepMs(3000);  // time for a second box that should not come
  ExpectCountingWhenTheRouterIsBack(8u);
}

// Lines with the seconds between them, at the default interval of 3000 ms: how many runs are
// logged and what the totals hold.
struct Evening {
  const char* name;
  std::vector<std::pair<std::string, int>> lines;  // event, milliseconds until the next one
  size_t runsLogged;
  const char* total;
};

class CallMonitorEveningTest : public CallMonitorE2eTest, public ::testing::WithParamInterface<Evening> {};

TEST_P(CallMonitorEveningTest, LoggedAndTotalled) {
  Launch({"anrufmonitor_nummer=5551234"}, "3000");
  for (const auto& [event, ms] : GetParam().lines) {
    server.SendLine(Line(event));
    SleepMs(ms);
  }
  SleepMs(500);  // time for a run that should not be logged
  const size_t lines = GetParam().runsLogged == 0 ? 0u : 6u + 2 * GetParam().runsLogged;
  WaitUntil([&] { return LogLines() == lines && Ini("protokoll", "pf_gesamt") == GetParam().total; });
  EXPECT_EQ(LogLines(), GetParam().runsLogged == 0 ? 0u : 6u + 2 * GetParam().runsLogged)
      << ReadFile(folder.File("kostlupe.log"));
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), GetParam().total);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CallMonitorEveningTest,
    ::testing::Values(
        Evening{"OneSecondBetweenTwoTicks",
                {{"CALL;1;2;5551234;030123456;SIP0", 0}, {"CONNECT;1;2;030123456", 1000}, {"DISCONNECT;1;1", 0}},
                1,
                "12"},
        // Two calls of the house at once: the other one rings, is answered and ends
        // while ours is counted.
        Evening{"AnotherCallDuringACountedOne",
                {{"CALL;1;2;5551234;030123456;SIP0", 0},
                 {"CONNECT;1;2;030123456", 1000},
                 {"RING;0;0151;5551234;SIP0", 500},
                 {"CONNECT;0;1;0151", 1000},
                 {"DISCONNECT;0;1", 500},
                 {"DISCONNECT;1;3", 0}},
                1,
                "12"},
        Evening{"OutgoingAfterAMissedRingOfAnotherId",
                {{"RING;0;0151;5551234;SIP0", 1000},
                 {"DISCONNECT;0;0", 500},
                 {"CALL;1;2;5551234;030123456;SIP0", 0},
                 {"CONNECT;1;2;030123456", 1500},
                 {"DISCONNECT;1;1", 0}},
                1,
                "12"},
        Evening{"IdReused",
                {{"CALL;1;2;5551234;030123456;SIP0", 0},
                 {"CONNECT;1;2;030123456", 1500},
                 {"CALL;1;2;5551234;030999;SIP0", 0},
                 {"CONNECT;1;2;030999", 1500},
                 {"DISCONNECT;1;1", 0}},
                2,
                "24"},
        Evening{"OwnNumberWithCountryCode",
                {{"CALL;1;2;+49305551234#;030123456;SIP0", 0}, {"CONNECT;1;2;030123456", 1000}, {"DISCONNECT;1;1", 0}},
                1,
                "12"},
        Evening{"IncomingForAnotherNumber",
                {{"RING;0;0151;5559999;SIP0", 500}, {"CONNECT;0;2;0151", 1000}, {"DISCONNECT;0;1", 0}},
                0,
                ""}),
    [](const ::testing::TestParamInfo<Evening>& info) { return std::string(info.param.name); });

// Two calls of one evening through a tariff that knows today's numbers: each is charged and logged
// in the zone of the number dialled, the menu keeps its own zone, and the numbers are kept nowhere.
TEST_F(CallMonitorE2eTest, EachCallIsChargedInTheZoneOfItsNumber) {
  for (const char* file : {"kostar05.dll", "kostar05.tarif"}) {
    std::filesystem::copy_file(std::string(KOSTLUPE_BIN_DIR "/") + file, folder.File(file));
  }
  Launch({"[tarif]", "basis=kostar05.dll", "aktiv=515"});  // the menu: abroad, "Welt"
  size_t lines = 8;
  for (const char* number : {"01711234567", "0301234567"}) {
    server.SendLine(Line(std::string("CALL;1;2;5551234;") + number + ";SIP0"));
    server.SendLine(Line(std::string("CONNECT;1;2;") + number));
    SleepMs(1500);  // the call's length
    server.SendLine(Line("DISCONNECT;1;1"));
    EXPECT_EQ(WaitForLogLines(lines), lines) << number;
    lines += 2;
  }
  const std::string log = Cp1252ToUtf8(ReadFile(folder.File("kostlupe.log")));
  ASSERT_EQ(LogLines(), 10u) << log;
  EXPECT_NE(log.find("\t0.09 €\t00:0"), std::string::npos) << log;
  EXPECT_NE(log.find("\tMobilfunk\r\n"), std::string::npos) << log;
  // The fixed network is billed 60/1 at 0,029 a minute: the first minute, 0,03.
  EXPECT_NE(log.find("\t0.03 €\t00:0"), std::string::npos) << log;
  EXPECT_NE(log.find("\tFestnetz Deutschland\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Welt"), std::string::npos) << log;
  EXPECT_EQ(Ini("tarif", "aktiv"), "515");
  program->Signal(SIGTERM);
  EXPECT_EQ(program->Wait(), 0);
  program.reset();
  for (const std::string& folderOfItsOwn : {folder.Path(), runtime.Path()}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folderOfItsOwn)) {
      if (!entry.is_regular_file()) continue;
      const std::string name = entry.path().filename().string();
      if (name == "kostlupe" || name == "kostlupe.hlp" || name.ends_with(".dll")) continue;  // as copied
      EXPECT_EQ(ReadFile(entry.path().string()).find("1234567"), std::string::npos) << entry.path();
    }
  }
}

// A sender far busier than any router, in a child process of its own: random bytes with a line
// end every 37 bytes, or valid lines of other calls. The program stays small, its counter goes on
// being painted every second, the sender is dropped, and SIGTERM still ends it with the run logged.
class FastSender {
 public:
  FastSender(FakeCallMonitor& server, bool validLines) {
    pid_ = fork();
    if (pid_ != 0) return;
    std::mt19937 random(5);
    std::string block;
    for (int i = 0; block.size() < 64 * 1024; ++i) {
      if (validLines) {
        block += Line("CONNECT;" + std::to_string(100 + i % 50) + ";7;0151") + "\r\n";
      } else {
        std::string noise(36, ' ');
        for (char& c : noise) {
          c = static_cast<char>(random() % 256);
          if (c == '\n') c = 'x';
        }
        block += noise + "\n";
      }
    }
    while (server.SendAll(block)) {
    }
    _exit(0);
  }
  ~FastSender() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_;
};

TEST_F(CallMonitorE2eTest, AFastSenderIsDroppedWhileTheCounterGoesOn) {
  Launch({});
  const std::string window = x11.WaitForWindow(kTitle);
  const std::string idle = x11.WaitForSettledImage(window);
  server.SendLine(Line("CALL;1;2;5551234;030123456;SIP0"));
  server.SendLine(Line("CONNECT;1;2;030123456"));
  ASSERT_TRUE(WaitForRepaint(window, idle)) << "the run shown";
  long before = ResidentKiB();
  {
    FastSender sender(server, true);
    // The counter goes on being painted, second after second.
    for (int second = 0; second < 2; ++second) {
      EXPECT_TRUE(WaitForRepaint(window, x11.WindowImage(window))) << second;
    }
    // Dropped: the call ended there, logged with the seconds the counter showed.
    EXPECT_EQ(WaitForLogLines(8), 8u) << ReadFile(folder.File("kostlupe.log"));
    EXPECT_LT(ResidentKiB(), before + 64 * 1024);
  }
  EXPECT_NE(ReadFile(folder.File("kostlupe.log")).find("\t0.12 DM\t00:0"), std::string::npos);
  server.Drop();
  ASSERT_TRUE(server.Accept(kGenerousMs));
  Call("2", 1500);
  EXPECT_EQ(WaitForLogLines(10), 10u);
}

TEST_F(CallMonitorE2eTest, SigtermEndsTheProgramUnderAFastSenderWithTheRunLogged) {
  Launch({});
  const std::string window = x11.WaitForWindow(kTitle);
  const std::string idle = x11.WaitForSettledImage(window);
  server.SendLine(Line("CALL;1;2;5551234;030123456;SIP0"));
  server.SendLine(Line("CONNECT;1;2;030123456"));
  ASSERT_TRUE(WaitForRepaint(window, idle)) << "the run shown";
  long before = ResidentKiB();
  FastSender sender(server, false);
  SleepMs(1500);  // the noise pours in
  EXPECT_LT(ResidentKiB(), before + 64 * 1024);
  program->Signal(SIGTERM);
  EXPECT_EQ(program->Wait(), 0);
  program.reset();
  EXPECT_EQ(LogLines(), 8u) << ReadFile(folder.File("kostlupe.log"));
}

// Two calls of the house at once, in the city zone of the 1996 library, whose unit lasts at
// least 90 s at any hour: a call shorter than that costs its first unit, 0.12 DM. The window
// counts the first; the second line's call is followed in the background and logged at its end,
// before the first; the totals take both, 0.24 DM.
TEST_F(CallMonitorE2eTest, TwoCallsOfTheHouseAtOnceAreEachLoggedAtTheirEnd) {
  Launch({});
  server.SendLine(Line("CALL;1;2;5551234;030123456;SIP0"));
  server.SendLine(Line("CONNECT;1;2;030123456"));
  server.SendLine(Line("CALL;2;2;5551234;040555;SIP1"));
  server.SendLine(Line("CONNECT;2;2;040555"));
  SleepMs(1500);  // the second call's length
  server.SendLine(Line("DISCONNECT;2;1"));
  ASSERT_EQ(WaitForLogLines(8), 8u) << ReadFile(folder.File("kostlupe.log"));
  server.SendLine(Line("DISCONNECT;1;2"));
  ASSERT_EQ(WaitForLogLines(10), 10u) << ReadFile(folder.File("kostlupe.log"));
  const std::string log = ReadFile(folder.File("kostlupe.log"));
  for (size_t run = 0, at = 0; run < 2; ++run, ++at) {
    at = log.find("\t\t\t(auto)\r\n", at);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find("\t0.12 DM\t00:0", at), std::string::npos) << log;
  }
  EXPECT_EQ(TotalCharges("24"), "24");
}

// Connected again during a ring, the program sees the call's connection without its ring: the
// call is shown as incoming, not logged; the outgoing call after it is the only run logged.
TEST_F(CallMonitorE2eTest, AReconnectionDuringARingLogsThatCallAsNoOutgoingOne) {
  Launch({});
  server.SendLine(Line("RING;0;01511234567;5551234;SIP0"));
  server.Drop();
  ASSERT_TRUE(server.Accept(15000));
  server.SendLine(Line("CONNECT;0;2;01511234567"));
  SleepMs(1000);  // the call's length
  server.SendLine(Line("DISCONNECT;0;1"));
  server.SendLine(Line("CALL;1;2;5551234;030123456;SIP0"));
  server.SendLine(Line("CONNECT;1;2;030123456"));
  server.SendLine(Line("DISCONNECT;1;0"));
  EXPECT_EQ(WaitForLogLines(8), 8u);
  EXPECT_EQ(TotalCharges("12"), "12");
}

// The connection is lost right after lines that end the counted call, show and end a ring, and
// connect another call; the wait after the ring's stop connects again before that call is
// followed. The call still ends at the loss, and the next call is counted as usual.
TEST_F(CallMonitorE2eTest, ACallOfALostConnectionEndsAlsoWhenTheConnectionIsBackFirst) {
  Launch({"auto_unsichtbar=2"});
  server.SendLine(Line("CALL;1;2;5551234;030123456;SIP0"));
  server.SendLine(Line("CONNECT;1;2;030123456"));
  SleepMs(1000);  // the call's length
  server.SendLine(Line("DISCONNECT;1;1") + "\r\n" + Line("RING;3;0151;5551234;SIP0") + "\r\n" + Line("DISCONNECT;3;0") +
                  "\r\n" + Line("CALL;4;2;5551234;0891;SIP0") + "\r\n" + Line("CONNECT;4;2;0891"));
  server.Drop();
  ASSERT_TRUE(server.Accept(15000));
  ASSERT_EQ(WaitForLogLines(10), 10u) << ReadFile(folder.File("kostlupe.log"));
  Call("2", 1000);
  EXPECT_EQ(WaitForLogLines(12), 12u) << ReadFile(folder.File("kostlupe.log"));
  EXPECT_EQ(TotalCharges("36"), "36");
}

// A click on the counter ends a run of the call monitor, logged as one of the user's; the call's
// own end later changes nothing.
TEST_F(CallMonitorE2eTest, AClickEndsAMonitorRun) {
  Launch({});
  const std::string window = x11.WaitForWindow(kTitle);
  ASSERT_NE(window, "");
  const std::string waiting = x11.WindowImage(window);
  server.SendLine(Line("CALL;1;2;5551234;030123456;SIP0"));
  server.SendLine(Line("CONNECT;1;2;030123456"));
  for (int waited = 0; waited < 10000 && x11.WindowImage(window) == waiting; waited += 50) SleepMs(50);
  ASSERT_NE(x11.WindowImage(window), waiting) << "the run did not start";
  x11.XDoTool("mousemove --window " + window + " 5 5 click 1");
  ASSERT_EQ(WaitForLogLines(8), 8u);
  EXPECT_NE(ReadFile(folder.File("kostlupe.log")).find("\t\t\t(manuell)\r\n"), std::string::npos);
  server.SendLine(Line("DISCONNECT;1;3"));
  Call("2", 1000);
  EXPECT_EQ(WaitForLogLines(10), 10u);
  EXPECT_EQ(TotalCharges("24"), "24");
}

}  // namespace
}  // namespace kl::test
