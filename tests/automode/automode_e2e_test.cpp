// The built program in automatic mode, with a simulated modem (tests/support/line_simulator.cpp)
// on a pseudo-terminal, on an X server of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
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

constexpr uid_t kNobody = 65534;

// Another program that holds the device open until it leaves; alone: for itself alone. It runs as
// root where the test does, as a fax program may, so that the flag it sets never keeps it out. On
// a pseudo-terminal that flag outlives its close (the master keeps the pair).
class Holder {
 public:
  explicit Holder(const std::string& device, bool alone = false) {
    int ready[2], commands[2];
    if (pipe(ready) != 0 || pipe(commands) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(commands[1]);
      char c = '1';
      do {
        int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0 || (alone && ioctl(fd, TIOCEXCL) != 0)) _exit(1);
        if (write(ready[1], &c, 1) != 1) _exit(1);
        if (read(commands[0], &c, 1) != 1) _exit(0);
        close(fd);
      } while (true);
    }
    close(ready[1]);
    close(commands[0]);
    commands_ = commands[1];
    ready_ = ready[0];
    Await();
  }
  ~Holder() { Leave(); }
  void Leave() {
    if (pid_ <= 0) return;
    close(commands_);
    close(ready_);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Closes the device and at once opens it again, as a fax program waiting for the next call does.
  void CloseAndTakeAgain() {
    if (write(commands_, "a", 1) == 1) Await();
  }
  bool Holding() const { return holding_; }

 private:
  void Await() {
    pollfd entry{ready_, POLLIN, 0};
    char c;
    holding_ = poll(&entry, 1, 10000) == 1 && read(ready_, &c, 1) == 1;
  }
  pid_t pid_ = -1;
  int commands_ = -1, ready_ = -1;
  bool holding_ = false;
};

// Waits for a condition, polling, up to a bound that a busy machine still keeps.
bool Eventually(const std::function<bool()>& condition, int timeoutMs = 20000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    SleepMs(10);
  }
  return true;
}

class AutoModeE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x11.Ok()) GTEST_SKIP() << "Xvfb is not installed";
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    fcntl(master_, F_SETFD, FD_CLOEXEC);  // else the program would keep the device from going
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    device = ptsname(master_);
    CopyBuiltProgram(KOSTLUPE_BIN_DIR, folder.Path());
    Wrapper("");
    std::filesystem::permissions(folder.File("kostlupe"), std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    Lines("CTS DSR");
  }
  void TearDown() override {
    PullOut();
    if (!link.empty()) unlink(link.c_str());
  }
  // The program with the simulated modem, started by a command such as one that changes its user.
  void Wrapper(const std::string& command) {
    WriteFile(folder.File("kostlupe-modem"),
              "#!/bin/sh\nexec " + command + " env LD_PRELOAD=" KOSTLUPE_LINE_SIMULATOR " KOSTLUPE_LINE_DEVICE=" +
                  device + " KOSTLUPE_LINE_STATE=" + folder.File("lines") +
                  " KOSTLUPE_LINE_COUNTS=" + folder.File("counts") + " \"$(dirname \"$0\")/kostlupe\" \"$@\"\n");
    std::filesystem::permissions(folder.File("kostlupe-modem"), std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
  }
  // Root is not stopped by another program's TIOCEXCL: the program runs as an ordinary user, who
  // owns its folder and may open the device.
  void AsOrdinaryUser() {
    if (geteuid() != 0) return;
    for (const std::string& path : {folder.Path(), runtime.Path(), device})
      ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0);
    }
    Wrapper("setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=" + folder.Path());
  }
  // The device pulled out: the pseudo-terminal's other end closed, its name gone.
  void PullOut() {
    if (master_ >= 0) close(master_);
    master_ = -1;
    if (!link.empty()) unlink(link.c_str());
  }
  // Settings with the log in the folder and the modem as COM2, watched every 250 ms.
  void Settings(const std::vector<std::string>& autoKeys, int intervalMs = 250) {
    std::string text =
        "[intern]\r\nfirsttime=1\r\nfirstauto=2\r\n[protokoll]\r\nprotokollpfad=" + folder.Path() + "\r\n[auto]\r\n";
    for (const std::string& key : autoKeys) text += key + "\r\n";
    text += "COM_Port=2\r\nCOM2_Geraet=" + (link.empty() ? device : link) +
            "\r\nauto_intervall=" + std::to_string(intervalMs) + "\r\n";
    WriteFile(folder.File("kostlupe.ini"), text);
  }
  uid_t ProgramUser(const ProgramProcess& program) const {
    struct stat st;
    return stat(("/proc/" + std::to_string(program.Pid())).c_str(), &st) == 0 ? st.st_uid : 0;
  }
  void Lines(const std::string& names) { WriteFile(folder.File("lines"), names); }
  std::unique_ptr<ProgramProcess> Start(std::vector<std::string> args = {}) {
    auto program = x11.StartProgram(folder.Path(), args, runtime.Path(), "kostlupe-modem");
    EXPECT_NE(x11.WaitForWindow(kTitle), "") << ReadFile(folder.File("kostlupe-modem.stderr"));
    return program;
  }
  // Waits until the program has looked at the lines that many times more; the counts then.
  std::map<std::string, int> AfterLooks(int more) {
    const int looks = Counts()["looks"];
    std::map<std::string, int> counts;
    EXPECT_TRUE(WaitUntil([&] { return (counts = Counts())["looks"] >= looks + more; })) << "looks " << looks;
    return counts;
  }
  // The mode switched on, as its settings say, and the device taken.
  bool WaitForModeOn() {
    return WaitUntil([&] {
      std::map<std::string, int> counts = Counts();
      return Ini("auto", "auto") == "1" && counts["opens"] > counts["closes"];
    });
  }
  bool WaitForLogLines(size_t count) {
    return WaitUntil([&] { return LogLines().size() == count; });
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
  // True once the program has looked at the lines that many times more: the first of them may
  // have read them before a change of the test's.
  bool Looked(int times) {
    int target = Counts()["looks"] + times;
    return Eventually([&] { return Counts()["looks"] >= target; });
  }
  bool Logged(size_t lines) {
    return Eventually([&] { return LogLines().size() >= lines; });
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
  std::string link;  // a name under /dev that points to the device, as /dev/serial/by-id/... do

 private:
  int master_ = -1;
};

// One unit of the city zone costs 0.12 DM at every hour, so short calls cost the same any time.
TEST_F(AutoModeE2eTest, CallsWithoutAClickAreLoggedWithTheirKind) {
  Settings({});
  auto program = Start({"/auto"});
  EXPECT_TRUE(WaitForModeOn()) << Ini("auto", "auto");
  Lines("CTS DSR DCD");
  SleepMs(2000);  // the call's length
  Lines("CTS DSR");
  EXPECT_TRUE(WaitForLogLines(8)) << "carrier lost: the run ends while the program goes on";
  Lines("DSR DCD");
  SleepMs(2000);  // the call's length
  Lines("CTS DSR");
  EXPECT_TRUE(WaitForLogLines(10));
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
  EXPECT_TRUE(WaitUntil([&] { return !WindowVisible(); }, kGenerousMs, 50));
  Lines("CTS DSR RI");
  EXPECT_NE(x11.WaitForWindow(kTitle), "");
  Lines("CTS DSR DCD");
  SleepMs(2000);  // the call's length
  Lines("CTS DSR");
  AfterLooks(2);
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
  EXPECT_TRUE(WaitUntil([&] { return Ini("auto", "auto") == "0"; }));
  Stop(*program);
}

TEST_F(AutoModeE2eTest, ModeComesBackAfterARestart) {
  Settings({});
  auto first = Start({"/auto"});
  EXPECT_TRUE(WaitForModeOn()) << Ini("auto", "auto");
  Stop(*first);
  EXPECT_EQ(Ini("auto", "auto"), "1");
  auto program = Start();
  Lines("CTS DSR DCD");
  SleepMs(1500);  // the call's length
  Lines("CTS DSR");
  EXPECT_TRUE(WaitForLogLines(8));
  Stop(*program);
}

// While another program holds the device, no descriptor of ours is open while the program
// waits between ticks; while nobody holds it, the program keeps one and does not open it again.
TEST_F(AutoModeE2eTest, DescriptorIsHeldOnlyWhileNobodyElseHoldsTheDevice) {
  Settings({});
  auto program = Start({"/auto"});
  std::map<std::string, int> free1 = AfterLooks(1);
  std::map<std::string, int> free2 = AfterLooks(4);
  EXPECT_EQ(free2["opens"], free1["opens"]);
  EXPECT_EQ(free2["closes"], free1["closes"]);
  EXPECT_GT(free2["waits"], free1["waits"]);
  EXPECT_EQ(free2["lowered"], 0);
  {
    Holder holder(device);
    // Ours is closed once the program has seen the other holder.
    std::map<std::string, int> held1;
    EXPECT_TRUE(WaitUntil([&] { return (held1 = Counts())["opens"] == held1["closes"]; }));
    std::map<std::string, int> held2;
    EXPECT_TRUE(WaitUntil([&] {
      held2 = Counts();
      return held2["opens"] - held1["opens"] >= 4 && held2["opens"] == held2["closes"];  // between two ticks
    }));
    EXPECT_EQ(held2["waits"], held1["waits"]);
  }
  // Ours is kept again once nobody else holds the device.
  std::map<std::string, int> again1;
  EXPECT_TRUE(WaitUntil([&] { return (again1 = Counts())["opens"] == again1["closes"] + 1; }));
  std::map<std::string, int> again2 = AfterLooks(4);
  EXPECT_EQ(again2["opens"], again1["opens"]);
  EXPECT_GT(again2["waits"], again1["waits"]);
  Stop(*program);
}

// A dialer that takes the port for itself alone makes no call of its own: only its carrier does,
// and the run ends with it while the dialer still holds the port.
TEST_F(AutoModeE2eTest, PortTakenAloneByAnotherProgramCountsOnlyItsCarrier) {
  Settings({});
  AsOrdinaryUser();
  auto program = Start({"/auto"});
  EXPECT_NE(ProgramUser(*program), 0u);
  EXPECT_TRUE(WaitForModeOn()) << Ini("auto", "auto");
  Holder dialer(device, true);
  AfterLooks(2);
  Lines("CTS DSR DCD");
  SleepMs(2000);  // the call's length
  Lines("CTS DSR");
  EXPECT_TRUE(WaitForLogLines(8)) << ReadFile(folder.File("kostlupe-modem.stderr"));
  dialer.Leave();
  SleepMs(500);  // time for a run that should not come
  Stop(*program);
  std::vector<std::string> log = LogLines();
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(log[6].substr(log[6].find('\t')), "\t\t\t(auto)");
  EXPECT_NE(log[7].find("\t0.12 DM\t00:0"), std::string::npos) << log[7];
}

// The dialer's close is followed by ours as it happens, long before the next look at the lines.
TEST_F(AutoModeE2eTest, CloseOfAPortTakenAloneIsFollowedByOursAtOnce) {
  Settings({}, 60000);
  AsOrdinaryUser();
  auto program = Start({"/auto"});
  ASSERT_TRUE(WaitForModeOn()) << Ini("auto", "auto");
  Holder dialer(device, true);
  std::map<std::string, int> held = Counts();
  EXPECT_EQ(held["opens"] - held["closes"], 1);  // ours, kept to read the lines
  dialer.Leave();
  std::map<std::string, int> after;
  EXPECT_TRUE(WaitUntil([&] { return (after = Counts())["closes"] == held["closes"] + 1; }));
  EXPECT_EQ(after["looks"], held["looks"]);
  Stop(*program);
}

// A dialer that takes the port alone and lets go of it during a call: its close hangs up, and
// the run ends at the next look, where the lines are quiet, or where they cannot be read, since
// the dialer took the port alone again at once. One unit of the city zone: 0.12 DM.
TEST_F(AutoModeE2eTest, RunEndsWhenTheDialerLetsGoOfThePortTakenAlone) {
  for (bool takeAgain : {false, true}) {  // the dialer that took it again leaves the flag behind
    SCOPED_TRACE(takeAgain ? "taken alone again at once" : "let go");
    std::filesystem::remove(folder.File("kostlupe.log"));
    Lines("CTS DSR");
    Settings({});
    AsOrdinaryUser();
    auto program = Start({"/auto"});
    EXPECT_NE(ProgramUser(*program), 0u);
    ASSERT_EQ(Ini("auto", "auto"), "1");
    Holder dialer(device, true);
    ASSERT_TRUE(dialer.Holding());
    ASSERT_TRUE(Looked(2));
    std::map<std::string, int> held = Counts();
    EXPECT_EQ(held["opens"] - held["closes"], 1);  // ours, kept to read the lines
    Lines("CTS DSR DCD");
    ASSERT_TRUE(Looked(3));
    if (takeAgain) {
      dialer.CloseAndTakeAgain();
      ASSERT_TRUE(dialer.Holding());
    } else {
      dialer.Leave();
    }
    Lines("CTS DSR");
    ASSERT_TRUE(Logged(8)) << ReadFile(folder.File("kostlupe-modem.stderr"));
    std::vector<std::string> log = LogLines();
    EXPECT_EQ(log[6].substr(log[6].find('\t')), "\t\t\t(auto)");
    EXPECT_NE(log[7].find("\t0.12 DM\t00:0"), std::string::npos) << log[7];
    Stop(*program);
    EXPECT_EQ(LogLines().size(), 8u);
  }
}

// After a dialer that took the port alone has let go of it, calls are counted again: two of one
// unit each, 0.12 DM, 24 Pfennig in all.
TEST_F(AutoModeE2eTest, CallsAfterADialerLetGoOfThePortTakenAloneAreCounted) {
  Settings({});
  AsOrdinaryUser();
  auto program = Start({"/auto"});
  EXPECT_NE(ProgramUser(*program), 0u);
  ASSERT_EQ(Ini("auto", "auto"), "1");
  {
    Holder dialer(device, true);
    ASSERT_TRUE(dialer.Holding());
    ASSERT_TRUE(Looked(2));
  }
  for (size_t call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call);
    Lines("CTS DSR DCD");
    ASSERT_TRUE(Looked(3)) << ReadFile(folder.File("kostlupe-modem.stderr"));
    Lines("CTS DSR");
    ASSERT_TRUE(Logged(6 + 2 * call));
  }
  Stop(*program);
  std::vector<std::string> log = LogLines();
  ASSERT_EQ(log.size(), 10u);
  EXPECT_NE(log[7].find("\t0.12 DM\t00:0"), std::string::npos) << log[7];
  EXPECT_NE(log[9].find("\t0.12 DM\t00:0"), std::string::npos) << log[9];
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "24");
}

// A USB modem pulled out during a call: the run ends then and is logged, and the failure is told
// as while waiting.
TEST_F(AutoModeE2eTest, ModemPulledOutDuringACallEndsTheRun) {
  link = "/dev/shm/kostlupe-e2e-modem-" + std::to_string(getpid());
  ASSERT_EQ(symlink(device.c_str(), link.c_str()), 0);
  Settings({});
  auto program = Start({"/auto"});
  Lines("CTS DSR DCD");
  SleepMs(2000);  // the call's length
  PullOut();
  std::string box = x11.WaitForWindow("^Fehler \\(-1\\)$");
  ASSERT_NE(box, "");
  ASSERT_TRUE(WaitForLogLines(8));
  std::vector<std::string> log = LogLines();
  EXPECT_NE(log[7].find("\t0.12 DM\t00:0"), std::string::npos) << log[7];
  x11.PressKeys(box, "Return");
  EXPECT_TRUE(WaitUntil([&] { return Ini("auto", "auto") == "0"; }));
  Stop(*program);
}

}  // namespace
}  // namespace kl::test
