// The built program timing router calls to the millisecond, and its totals after a kill, on an X
// server of its own with a loopback call monitor.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <chrono>
#include <filesystem>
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

std::string Line(const std::string& event) { return "03.01.27 11:00:00;" + event + ";"; }

class CallTimingE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x11.Ok()) GTEST_SKIP() << "Xvfb is not installed";
    CopyBuiltProgram(KOSTLUPE_BIN_DIR, folder.Path());
  }
  void Launch(const std::string& settings) {
    WriteFile(folder.File("kostlupe.ini"), "[intern]\r\nfirsttime=1\r\nfirstauto=2\r\n[protokoll]\r\nprotokollpfad=" +
                                               folder.Path() + "\r\n" + settings);
    program = x11.StartProgram(folder.Path(), {"/auto"}, runtime.Path());
    ASSERT_NE(x11.WaitForWindow(kTitle), "") << ReadFile(folder.File("kostlupe.stderr"));
  }
  // The log's end lines once it has `runs` of them, waiting for the program to write them.
  std::vector<std::string> EndLines(size_t runs) const {
    std::vector<std::string> ends;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < until; std::this_thread::yield()) {
      ends.clear();
      const std::string log = Cp1252ToUtf8(ReadFile(folder.File("kostlupe.log")));
      // An end line follows its run's start line "> ".
      for (size_t at = log.find("\r\n> "); at != std::string::npos; at = log.find("\r\n> ", at + 2)) {
        const size_t end = log.find("\r\n", at + 2);
        if (end == std::string::npos || log.compare(end + 2, 2, "  ") != 0) break;
        if (!std::isdigit(static_cast<unsigned char>(log[at + 7]))) continue;  // the header's column names
        ends.push_back(log.substr(end + 2, log.find("\r\n", end + 2) - end - 2));
      }
      if (ends.size() >= runs) break;
      WaitMs(20);
    }
    return ends;
  }
  static void WaitMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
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

// A tariff of one zone whose unit of 0.12 lasts 21.5 s at every hour: a call of 21.2 s has begun one
// unit, a call of 21.8 s two. The pause between CONNECT and DISCONNECT is the call itself.
TEST_F(CallTimingE2eTest, CallsAreAsLongAsTheTimeBetweenTheirEvents) {
  std::filesystem::copy_file(KOSTLUPE_UNIT_FIXTURE, folder.File("kostar09.dll"));
  Launch("[tarif]\r\nbasis=kostar09.dll\r\naktiv=1\r\n[auto]\r\nanrufmonitor=" + server.Address() + "\r\n");
  ASSERT_TRUE(server.Accept(30000));
  const struct {
    int connectedMs;
    const char* end;  // charges, duration and zone of the end line
  } calls[] = {{21'200, "\t0.12 Fix\t00:21\tZone"}, {21'800, "\t0.24 Fix\t00:22\tZone"}};
  size_t runs = 0;
  for (const auto& call : calls) {
    server.SendLine(Line("CALL;1;2;5551234;030123456;SIP0"));
    server.SendLine(Line("CONNECT;1;2;030123456"));
    WaitMs(call.connectedMs);
    server.SendLine(Line("DISCONNECT;1;21"));
    const std::vector<std::string> ends = EndLines(++runs);
    ASSERT_EQ(ends.size(), runs) << ReadFile(folder.File("kostlupe.log"));
    EXPECT_EQ(ends.back().substr(24), call.end);
  }
  EXPECT_EQ(TotalCharges("36"), "36");
  EXPECT_EQ(Ini("protokoll", "sec_gesamt_1"), "43");
}

// An evening with the German template: 10 s to the fixed network, 60/1 at 0,029 a minute, is the
// first minute, 0,029 rounded up to 0,03; 70 s to 0180-5, 60/60 at 0,14, are two steps, 0,28.
TEST_F(CallTimingE2eTest, CallsOfAnEveningAreLoggedWithTheBillsAmounts) {
  for (const char* file : {"kostar05.dll", "kostar05.tarif"}) {
    std::filesystem::copy_file(std::string(KOSTLUPE_BIN_DIR "/") + file, folder.File(file));
  }
  Launch("[tarif]\r\nbasis=kostar05.dll\r\naktiv=1\r\n[auto]\r\nanrufmonitor=" + server.Address() + "\r\n");
  ASSERT_TRUE(server.Accept(30000));
  const struct {
    const char* dialled;
    int connectedMs;
    const char* end;
  } calls[] = {{"030123456", 10'000, "\t0.03 €\t00:10\tFestnetz Deutschland"},
               {"01805123456", 70'000, "\t0.28 €\t01:10\tService 0180-5"}};
  size_t runs = 0;
  for (const auto& call : calls) {
    server.SendLine(Line(std::string("CALL;1;2;5551234;") + call.dialled + ";SIP0"));
    server.SendLine(Line(std::string("CONNECT;1;2;") + call.dialled));
    WaitMs(call.connectedMs);
    server.SendLine(Line("DISCONNECT;1;70"));
    const std::vector<std::string> ends = EndLines(++runs);
    ASSERT_EQ(ends.size(), runs) << ReadFile(folder.File("kostlupe.log"));
    EXPECT_EQ(ends.back().substr(24), call.end);
  }
  EXPECT_EQ(TotalCharges("31"), "31");
  EXPECT_EQ(ReadFile(folder.File("kostlupe.log")).find("01805"), std::string::npos) << "no number written";
}

// The log holds a run that the totals lack, as a kill between the two writes leaves them.
TEST_F(CallTimingE2eTest, StartAfterAKillGivesTheTotalsTheLoggedRun) {
  WriteFile(folder.File("kostlupe.log"),
            "257\r\n\r\n\r\n\r\n\r\n\r\n"
            "> Mo 01.07.1996 09:00:00\t\t\t(manuell)\r\n  Mo 01.07.1996 09:01:30\t0.24 DM\t01:30\tCity/Nahbereich\r\n"
            "> Mo 01.07.1996 09:10:00\t\t\t(auto)\r\n  Mo 01.07.1996 09:10:45\t0.12 DM\t00:45\tCity/Nahbereich\r\n");
  Launch("PF_Gesamt=24\r\nSec_Gesamt_1=90\r\nLetzter_Lauf=Mo 01.07.1996 09:01:30\t0.24 DM\t01:30\tCity/Nahbereich\r\n");
  EXPECT_EQ(TotalCharges("36"), "36");
  EXPECT_EQ(Ini("protokoll", "sec_gesamt_1"), "135");
}

}  // namespace
}  // namespace kl::test
