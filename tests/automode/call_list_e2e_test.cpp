// The built program taking the router's call list over at its start, on an X server of its own: the
// password in gnome-keyring on a session bus of the test's, the router a TR-064 service of the
// test's on the loopback address.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "automode/call_list_day.h"
#include "e2e/x11_session.h"
#include "platform/secret/secret_service_store.h"
#include "support/fake_tr064.h"
#include "support/program_fixture.h"
#include "support/session_bus.h"

namespace kl::test {
namespace {

constexpr const char* kTitle = "^Kostenlupe by ZAK";

class CallListE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x11.Ok()) GTEST_SKIP() << "Xvfb is not installed";
    setenv("HOME", busDir.Path().c_str(), 1);
    setenv("XDG_DATA_HOME", busDir.File("data").c_str(), 1);
    const std::string address = StartSessionBus(busDir, bus);
    ASSERT_FALSE(address.empty());
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    ASSERT_TRUE(StartKeyring(keyring));
    ASSERT_TRUE(WaitForSecretService(store));
    CopyBuiltProgram(KOSTLUPE_BIN_DIR, folder.Path());
    std::filesystem::copy_file(KOSTLUPE_BIN_DIR "/kostar03.dll", folder.File("kostar05.dll"));
    WriteFile(folder.File("kostar05.tarif"), kRules);
    WriteFile(folder.File("kostlupe.ini"),
              "[intern]\r\nfirsttime=1\r\n[protokoll]\r\nprotokollpfad=" + folder.Path() +
                  "\r\n[tarif]\r\nbasis=kostar05.dll\r\naktiv=1\r\n[auto]\r\nanrufmonitor=127.0.0.1\r\n"
                  "anrufliste_port=" +
                  std::to_string(router.Port()) + "\r\nanrufliste_benutzer=kostenlupe\r\nanrufliste_beim_start=1\r\n");
    WriteFile(folder.File("kostlupe.log"), LogBytes(kLogged));
  }
  void Run() {
    program =
        std::make_unique<ProgramProcess>(folder.Path(), std::vector<std::string>{}, x11.Display(), runtime.Path());
    ASSERT_NE(x11.WaitForWindow(kTitle), "") << ReadFile(folder.File("kostlupe.stderr"));
  }
  // Until the log is as expected, or 30 seconds have passed.
  bool WaitForLog(const std::string& bytes) {
    for (int waited = 0; waited < 30000; waited += 20) {
      if (ReadFile(folder.File("kostlupe.log")) == bytes) return true;
      SleepMs(20);
    }
    return false;
  }
  void End() {
    program->Signal(SIGTERM);
    EXPECT_EQ(program->Wait(), 0);
  }

  X11Session x11;
  TempDir folder, runtime, busDir;
  Child bus, keyring;
  SecretServiceStore store;
  FakeTr064 router{"kostenlupe", "geheim 123"};
  std::unique_ptr<ProgramProcess> program;
};

TEST_F(CallListE2eTest, AtEachStartTheCallsTheLogLacksAreTakenOnce) {
  ASSERT_TRUE(store.Store("kostenlupe@127.0.0.1", "Kostenlupe: Router 127.0.0.1 (Anrufliste)", "geheim 123"));
  router.SetCallList(CallListXml(kRouterDay));
  Run();
  EXPECT_TRUE(WaitForLog(LogBytes(kExpected))) << Cp1252ToUtf8(ReadFile(folder.File("kostlupe.log")));
  EXPECT_EQ(x11.XDoTool("search --onlyvisible --name '^Anrufliste'"), "") << "no box at start";
  End();

  // One more call in the list by the next start: only it is added.
  std::vector<std::string> day = kRouterDay;
  day.insert(day.begin(), "3;0891234567;04.01.27 20:30;0:25");
  router.SetCallList(CallListXml(day));
  Run();
  std::vector<std::string> lines = kExpected;
  // 25 minutes to a fixed line by evening: 25 x 0.02 = 0.50 €.
  lines.insert(lines.end(), {"> Mo 04.01.2027 20:30:00\t\t\t(Router: Minuten)",
                             "  Mo 04.01.2027 20:55:00\t0.50 €\t25:00\tFestnetz Deutschland"});
  EXPECT_TRUE(WaitForLog(LogBytes(lines))) << Cp1252ToUtf8(ReadFile(folder.File("kostlupe.log")));
  End();
  EXPECT_EQ(router.ListsServed(), 2);
  // 48 + 35 + 50 hundredths, 720 + 420 + 1500 seconds.
  const std::string ini = ReadFile(folder.File("kostlupe.ini"));
  EXPECT_NE(ini.find("PF_Gesamt=133\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Sec_Gesamt_1=2640\r\n"), std::string::npos) << ini;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path())) {
    if (!entry.is_regular_file() || entry.path().extension() == ".dll" || entry.path().extension() == ".hlp") continue;
    const std::string text = ReadFile(entry.path().string());
    EXPECT_EQ(text.find("geheim"), std::string::npos) << entry.path();
    for (const char* digits : kDialled) EXPECT_EQ(text.find(digits), std::string::npos) << entry.path() << digits;
  }
}

// Without the password in the store the start asks nothing and takes nothing; the router is not
// even asked.
TEST_F(CallListE2eTest, WithoutAKeptPasswordTheStartAsksNothing) {
  router.SetCallList(CallListXml(kRouterDay));
  Run();
  End();
  EXPECT_EQ(router.Requests().size(), 0u);
  EXPECT_EQ(ReadFile(folder.File("kostlupe.log")), LogBytes(kLogged));
}

}  // namespace
}  // namespace kl::test
