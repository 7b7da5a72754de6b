// The built program in automatic mode, with a simulated modem (tests/support/line_simulator.cpp)
// on a pseudo-terminal, on an X server of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "e2e/x11_session.h"
#include "platform/profile.h"
#include "support/program_fixture.h"

namespace kl::test {
namespace {

constexpr const char* kTitle = "^Kostenlupe by ZAK";

const X11Session& SharedX11() {
  static const X11Session session;
  return session;
}

// Another program that holds the device open until it leaves.
class Holder {
 public:
  explicit Holder(const std::string& device) {
    pid_ = fork();
    if (pid_ == 0) {
      if (open(device.c_str(), O_RDWR | O_NOCTTY) < 0) _exit(1);
      pause();
      _exit(0);
    }
  }
  ~Holder() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_;
};

class AutoModeE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x11.Ok()) GTEST_SKIP() << "Xvfb is not installed";
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    device = ptsname(master_);
    CopyBuiltProgram(KOSTLUPE_BIN_DIR, folder.Path());
    WriteFile(folder.File("kostlupe-modem"),
              "#!/bin/sh\nLD_PRELOAD=" KOSTLUPE_LINE_SIMULATOR " KOSTLUPE_LINE_DEVICE=" + device +
                  " KOSTLUPE_LINE_STATE=" + folder.File("lines") + " KOSTLUPE_LINE_COUNTS=" + folder.File("counts") +
                  " exec \"$(dirname \"$0\")/kostlupe\" \"$@\"\n");
    for (const char* program : {"kostlupe", "kostlupe-modem"}) {
      std::filesystem::permissions(folder.File(program), std::filesystem::perms::owner_exec,
                                   std::filesystem::perm_options::add);
    }
    Lines("CTS DSR");
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
  }
  // Settings with the log in the folder and the modem as COM2, watched every 250 ms.
  void Settings(const std::vector<std::string>& autoKeys) {
    std::string text =
        "[intern]\r\nfirsttime=1\r\nfirstauto=2\r\n[protokoll]\r\nprotokollpfad=" + folder.Path() + "\r\n[auto]\r\n";
    for (const std::string& key : autoKeys) text += key + "\r\n";
    text += "COM_Port=2\r\nCOM2_Geraet=" + device + "\r\nauto_intervall=250\r\n";
    WriteFile(folder.File("kostlupe.ini"), text);
  }
  void Lines(const std::string& names) { WriteFile(folder.File("lines"), names); }
  std::unique_ptr<ProgramProcess> Start(std::vector<std::string> args = {}) {
    auto program =
        std::make_unique<ProgramProcess>(folder.Path(), args, x11.Display(), runtime.Path(), "kostlupe-modem");
    EXPECT_NE(x11.WaitForWindow(kTitle), "") << ReadFile(folder.File("kostlupe-modem.stderr"));
    SleepMs(1500);
    return program;
  }
  void Stop(ProgramProcess& program) {
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
  }
  bool WindowVisible() { return !x11.XDoTool(std::string("search --onlyvisible --name '") + kTitle + "'").empty(); }
  std::string Ini(const char* section, const char* key) const {
    return Profile(folder.File("kostlupe.ini")).ReadString(section, key, "", 256);
  }
  std::map<std::string, int> Counts() const {
    std::map<std::string, int> counts;
    std::istringstream text(ReadFile(folder.File("counts")));
    for (std::string field; text >> field;) {
      size_t equals = field.find('=');
      counts[field.substr(0, equals)] = std::stoi(field.substr(equals + 1));
    }
    return counts;
  }
  std::vector<std::string> LogLines() const {
    std::string bytes = ReadFile(folder.File("kostlupe.log"));
    std::vector<std::string> lines;
    for (size_t begin = 0, end; (end = bytes.find("\r\n", begin)) != std::string::npos; begin = end + 2) {
      lines.push_back(bytes.substr(begin, end - begin));
    }
    return lines;
  }

  const X11Session& x11 = SharedX11();
  TempDir folder;
  TempDir runtime;
  std::string device;

 private:
  int master_ = -1;
};

// One unit of the city zone costs 0.12 DM at every hour, so short calls cost the same any time.
TEST_F(AutoModeE2eTest, CallsWithoutAClickAreLoggedWithTheirKind) {
  Settings({});
  auto program = Start({"/auto"});
  EXPECT_EQ(Ini("auto", "auto"), "1");
  Lines("CTS DSR DCD");
  SleepMs(2000);
  Lines("CTS DSR");
  SleepMs(1000);  // carrier lost: the run ends within one interval, not at the end of the program
  EXPECT_EQ(LogLines().size(), 8u);
  Lines("DSR DCD");
  SleepMs(2000);
  Lines("CTS DSR");
  SleepMs(1000);
  EXPECT_EQ(LogLines().size(), 10u);
  Stop(*program);
  std::vector<std::string> log = LogLines();
  ASSERT_EQ(log.size(), 10u) << ReadFile(folder.File("kostlupe.log"));
  EXPECT_EQ(log[6].substr(log[6].find('\t')), "\t\t\t(auto)");
  EXPECT_NE(log[7].find("\t0.12 DM\t00:0"), std::string::npos) << log[7];
  EXPECT_EQ(log[8].substr(log[8].find('\t')), "\t\t\t(auto: Fax)");
  EXPECT_NE(log[9].find("\t0.12 DM\t00:0"), std::string::npos) << log[9];
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "24");
}

TEST_F(AutoModeE2eTest, HiddenWindowComesBackAtARingAndTheCallIsNotLogged) {
  Settings({"auto_unsichtbar=10"});
  auto program = Start({"/auto"});
  EXPECT_FALSE(WindowVisible());
  Lines("CTS DSR RI");
  EXPECT_NE(x11.WaitForWindow(kTitle, 3000), "");
  Lines("CTS DSR DCD");
  SleepMs(2000);
  Lines("CTS DSR");
  SleepMs(1000);
  EXPECT_TRUE(WindowVisible());  // it hides 10 s after the end of the call
  Stop(*program);
  EXPECT_EQ(ReadFile(folder.File("kostlupe.log")), "");
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "");
}

TEST_F(AutoModeE2eTest, PortWithoutAModemOffersARetryAndNoLeavesTheModeOff) {
  Lines("");
  Settings({});
  auto program = Start({"/auto"});
  std::string box = x11.WaitForWindow("^Fehler \\(-11\\)$");
  ASSERT_NE(box, "");
  x11.PressKeys(box, "Return");  // No is the default: Yes would ask "Auto-Modus ohne CTS" next
  EXPECT_EQ(x11.WaitForWindow("^Auto-Modus ohne CTS$", 1000), "");
  EXPECT_TRUE(program->Running());
  EXPECT_EQ(Ini("auto", "auto"), "0");
  Stop(*program);
}

TEST_F(AutoModeE2eTest, ModeComesBackAfterARestart) {
  Settings({});
  Stop(*Start({"/auto"}));
  EXPECT_EQ(Ini("auto", "auto"), "1");
  auto program = Start();
  Lines("CTS DSR DCD");
  SleepMs(1500);
  Lines("CTS DSR");
  SleepMs(1000);
  EXPECT_EQ(LogLines().size(), 8u);
  Stop(*program);
}

// While another program holds the device, no descriptor of ours is open while the program
// waits between ticks; while nobody holds it, the program keeps one and does not open it again.
TEST_F(AutoModeE2eTest, DescriptorIsHeldOnlyWhileNobodyElseHoldsTheDevice) {
  Settings({});
  auto program = Start({"/auto"});
  std::map<std::string, int> free1 = Counts();
  SleepMs(2000);
  std::map<std::string, int> free2 = Counts();
  EXPECT_GE(free2["looks"] - free1["looks"], 4);
  EXPECT_EQ(free2["opens"], free1["opens"]);
  EXPECT_EQ(free2["closes"], free1["closes"]);
  EXPECT_GT(free2["waits"], free1["waits"]);
  EXPECT_EQ(free2["lowered"], 0);
  {
    Holder holder(device);
    SleepMs(1000);
    std::map<std::string, int> held1 = Counts();
    SleepMs(2000);
    std::map<std::string, int> held2 = Counts();
    EXPECT_EQ(held2["waits"], held1["waits"]);
    EXPECT_GE(held2["opens"] - held1["opens"], 4);
    EXPECT_EQ(held2["opens"] - held2["closes"], 0);
  }
  SleepMs(1000);
  std::map<std::string, int> again1 = Counts();
  SleepMs(2000);
  std::map<std::string, int> again2 = Counts();
  EXPECT_EQ(again2["opens"], again1["opens"]);
  EXPECT_GT(again2["waits"], again1["waits"]);
  Stop(*program);
}

}  // namespace
}  // namespace kl::test
