// The built program's tray entry and notifications, on an X server and a session bus of the
// test's own, where a small tray watcher and notification server (desktop_services.py) report
// what the program tells the desktop; the router is a loopback call monitor.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/accessibility_bus.h"
#include "e2e/x11_session.h"
#include "support/fake_call_monitor.h"
#include "support/program_fixture.h"

namespace kl::test {
namespace {

constexpr const char* kTitle = "^Kostenlupe by ZAK";
constexpr int kBound = 30000;

std::string Line(const std::string& event) { return "03.01.27 11:00:00;" + event + ";"; }

// desktop_services.py as a child: commands to its input, its report lines from its output.
class DesktopServices {
 public:
  DesktopServices() {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(toChild[0], STDIN_FILENO);
      dup2(fromChild[1], STDOUT_FILENO);
      for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
      execl("/usr/bin/python3", "python3", KOSTLUPE_E2E_SOURCE_DIR "/desktop_services.py", nullptr);
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    input_ = toChild[1];
    output_ = fromChild[0];
  }
  ~DesktopServices() {
    if (input_ >= 0) close(input_);
    if (output_ >= 0) close(output_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  DesktopServices(const DesktopServices&) = delete;
  DesktopServices& operator=(const DesktopServices&) = delete;

  void Command(const std::string& command) const {
    const std::string line = command + "\n";
    ASSERT_EQ(write(input_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  // The next report line beginning with `prefix`, passing over others (all are kept in Seen);
  // nullopt when none came within the bound.
  std::optional<std::string> WaitFor(const std::string& prefix, int timeoutMs = kBound) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      while (next_ < seen_.size()) {
        const std::string& line = seen_[next_++];
        if (line.starts_with(prefix)) return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return std::nullopt;
    }
  }
  // Every report line so far that begins with `prefix`.
  std::vector<std::string> Seen(const std::string& prefix) const {
    std::vector<std::string> lines;
    for (const std::string& line : seen_) {
      if (line.starts_with(prefix)) lines.push_back(line);
    }
    return lines;
  }

 private:
  bool ReadSome(int timeoutMs) {
    pollfd readable{output_, POLLIN, 0};
    if (poll(&readable, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    const ssize_t got = read(output_, buffer, sizeof buffer);
    if (got <= 0) return false;
    partial_.append(buffer, static_cast<size_t>(got));
    for (size_t end; (end = partial_.find('\n')) != std::string::npos; partial_.erase(0, end + 1)) {
      seen_.push_back(partial_.substr(0, end));
    }
    return true;
  }

  pid_t pid_ = -1;
  int input_ = -1, output_ = -1;
  std::string partial_;
  std::vector<std::string> seen_;
  size_t next_ = 0;
};

bool HaveServiceModules() {
  return std::system("/usr/bin/python3 -c \"from gi.repository import Gio\" 2>/dev/null") == 0;
}

class DesktopE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x11.Ok()) GTEST_SKIP() << "Xvfb is not installed";
    if (!HaveServiceModules()) GTEST_SKIP() << "python3-gi is not installed";
    CopyBuiltProgram(KOSTLUPE_BIN_DIR, folder.Path());
    // One zone whose unit of 0.12 lasts 2 s at every hour.
    std::filesystem::copy_file(KOSTLUPE_UNIT_FIXTURE, folder.File("kostar09.dll"));
    bus.emplace(busFolder.Path());
    busAddress.emplace("DBUS_SESSION_BUS_ADDRESS", bus->Address());
    services.emplace();
    ASSERT_TRUE(services->WaitFor("ready"));
  }
  void Launch(const std::string& options) {
    WriteFile(folder.File("kostlupe.ini"),
              "[intern]\r\nfirsttime=1\r\nfirstauto=2\r\n[protokoll]\r\nprotokollpfad=" + folder.Path() +
                  "\r\n[tarif]\r\nbasis=kostar09.dll\r\naktiv=1\r\n[optionen]\r\n" + options +
                  "[auto]\r\nauto_intervall=250\r\nanrufmonitor=" + server.Address() + "\r\n");
    program.emplace(folder.Path(), std::vector<std::string>{"/auto"}, x11.Display(), runtime.Path());
    ASSERT_NE(x11.WaitForWindow(kTitle), "") << ReadFile(folder.File("kostlupe.stderr"));
  }
  bool CounterVisible() const {
    return !x11.XDoTool(std::string("search --onlyvisible --name '") + kTitle + "'").empty();
  }
  bool WaitForCounterVisible(bool visible) const {
    for (int waited = 0; waited < kBound; waited += 20) {
      if (CounterVisible() == visible) return true;
      SleepMs(20);
    }
    return false;
  }
  void TearDown() override {
    if (program && program->Running()) {
      program->Signal(SIGTERM);
      EXPECT_EQ(program->Wait(), 0);
    }
    program.reset();
    services.reset();
    busAddress.reset();
    bus.reset();
  }

  X11Session x11;
  TempDir folder, runtime, busFolder;
  FakeCallMonitor server;
  std::optional<SessionBus> bus;
  std::optional<ScopedEnv> busAddress;
  std::optional<DesktopServices> services;
  std::optional<ProgramProcess> program;
};

TEST_F(DesktopE2eTest, TrayEntryShowsTheChargeAndTheZoneAndItsClickAndMenuWork) {
  Launch("tray=1\r\n");
  ASSERT_TRUE(services->WaitFor("registered "));
  EXPECT_EQ(services->WaitFor("tooltip "), "tooltip Kostenlupe - Zone");
  ASSERT_TRUE(server.Accept(kBound));

  // Charged at the start with one unit, 0.12; 2 s later a second one begins: 0.24.
  server.SendLine(Line("CALL;1;2;5551234;030123456;SIP0"));
  server.SendLine(Line("CONNECT;1;2;030123456"));
  EXPECT_EQ(services->WaitFor("tooltip "), "tooltip Kostenlupe: 0.12 Fix - Zone");
  EXPECT_EQ(services->WaitFor("tooltip "), "tooltip Kostenlupe: 0.24 Fix - Zone");
  server.SendLine(Line("DISCONNECT;1;3"));
  EXPECT_EQ(services->WaitFor("tooltip Kostenlupe - "), "tooltip Kostenlupe - Zone");

  // A click hides the counter and the next shows it again.
  services->Command("activate");
  EXPECT_TRUE(WaitForCounterVisible(false));
  services->Command("activate");
  EXPECT_TRUE(WaitForCounterVisible(true));

  // The menu is the counter's popup menu, and its commands are the program's.
  services->Command("menu");
  EXPECT_EQ(services->WaitFor("menu "), "menu Man. Start|Tarifzone|Optionen|Hilfe|Statistik/Tarif...|Beenden");
  services->Command("choose Beenden");
  EXPECT_EQ(program->Wait(kBound), 0);
  EXPECT_TRUE(services->Seen("notify ").empty()) << "notifications are off";
}

TEST_F(DesktopE2eTest, NotificationsWhenTheRouterGoesAwayAndIsBack) {
  Launch("meldungen=1\r\n");
  ASSERT_TRUE(server.Accept(kBound));
  server.Drop();
  server.StopListening();
  const std::optional<std::string> away = services->WaitFor("notify ");
  ASSERT_TRUE(away);
  EXPECT_TRUE(away->starts_with("notify Router nicht erreichbar|Anrufmonitor nicht erreichbar seit ")) << *away;
  EXPECT_NE(away->find("(" + server.Address() + ")"), std::string::npos) << *away;
  server.ListenAgain();
  ASSERT_TRUE(server.Accept(kBound));
  EXPECT_EQ(services->WaitFor("notify "),
            "notify Router wieder erreichbar|Der Anrufmonitor (" + server.Address() + ") meldet wieder Anrufe.");
  EXPECT_TRUE(services->Seen("registered ").empty()) << "the tray entry is off";
}

// Both off: the router never reached puts up its box, where a notification would have gone out
// before; neither a notification nor a tray entry came, and the program asked the watcher nothing.
TEST_F(DesktopE2eTest, SwitchedOffNothingReachesTheDesktop) {
  server.StopListening();
  Launch("tray=0\r\nmeldungen=0\r\n");
  ASSERT_NE(x11.WaitForWindow("^Fehler"), "");
  services->Command("pids");
  ASSERT_TRUE(services->WaitFor("pids "));
  EXPECT_TRUE(services->Seen("notify ").empty());
  EXPECT_TRUE(services->Seen("registered ").empty());
}

}  // namespace
}  // namespace kl::test
