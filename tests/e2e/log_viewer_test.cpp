// The log viewer of the built program, opened from the statistics dialog on a log file, with its
// sums read off the dialog through the desktop's accessibility service (AT-SPI on a session bus
// of the test's own).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "e2e/x11_session.h"
#include "support/program_fixture.h"

namespace kl::test {
namespace {

// A D-Bus session bus in a folder of the test's, where the accessibility bus starts on demand.
class SessionBus {
 public:
  explicit SessionBus(const std::string& runtimeDir) : address_("unix:path=" + runtimeDir + "/bus") {
    pid_ = fork();
    if (pid_ == 0) {
      setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, STDERR_FILENO);
      const std::string address = "--address=" + address_;
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", address.c_str(), nullptr);
      _exit(127);
    }
    for (int waited = 0; waited < 5000 && !std::filesystem::exists(runtimeDir + "/bus"); waited += 20) SleepMs(20);
  }
  ~SessionBus() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& Address() const { return address_; }

 private:
  std::string address_;
  pid_t pid_ = -1;
};

// The environment a started program inherits, for the length of a test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { unsetenv(name_); }

 private:
  const char* name_;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  for (size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
    lines.push_back(text.substr(begin, end - begin));
  }
  return lines;
}

std::string ExecOutput(const std::string& command) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string output;
  char buffer[512];
  while (const size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
  pclose(pipe);
  return output;
}

// What read_dialog.py prints of the named dialog of the running program: its labels, or with
// options what they ask for; empty when the dialog is not found.
std::vector<std::string> ReadDialog(const std::string& caption, const std::string& options = "") {
  const std::string command =
      "/usr/bin/python3 " KOSTLUPE_E2E_SOURCE_DIR "/read_dialog.py '" + caption + "' " + options + " 2>/dev/null";
  return Lines(ExecOutput(command));
}

std::vector<std::string> DialogLabels(const std::string& caption) { return ReadDialog(caption); }

// The screen position "x y" of the centre of an entry of the named dialog's list, as one line.
std::vector<std::string> DialogEntryCentre(const std::string& caption, int entry) {
  return ReadDialog(caption, "--entry " + std::to_string(entry));
}

bool HaveAccessibilityReader() {
  return std::system("/usr/bin/python3 -c \"import gi; gi.require_version('Atspi', '2.0')\" 2>/dev/null") == 0;
}

const X11Session& ViewerX11() {
  static const X11Session session;
  return session;
}

class LogViewerE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x11.Ok()) GTEST_SKIP() << "Xvfb is not installed";
    if (!HaveAccessibilityReader()) GTEST_SKIP() << "python3-gi and gir1.2-atspi-2.0 are not installed";
    CopyBuiltProgram(KOSTLUPE_BIN_DIR, folder.Path());
    WriteFile(folder.File("kostlupe.ini"),
              "[intern]\r\nfirsttime=1\r\n[protokoll]\r\nprotokollpfad=" + folder.Path() + "\r\n");
  }

  // Opens the statistics dialog of the started program from its menu; its window, "" when it
  // did not open.
  std::string OpenStatistics() const {
    if (x11.WaitForWindow("^Kostenlupe by ZAK").empty()) return "";
    SleepMs(1500);
    // The menu's second item from the bottom is "Statistik/Tarif...".
    x11.XDoTool("mousemove 20 8 click 3");
    SleepMs(500);
    x11.XDoTool("key Up Up Return");
    return x11.WaitForWindow("^Statistik und Tarifinformation$");
  }

  const X11Session& x11 = ViewerX11();
  TempDir folder;
  TempDir runtime;
};

TEST_F(LogViewerE2eTest, OpenedFromTheStatisticsDialogShowsTheSums) {
  WriteFile(folder.File("kostlupe.log"),
            "257\r\nKostenlupe (Version: 3.0-01/07/96) Protokoll\r\n"
            "---------------------------------------------------------\r\n"
            "> BEGINN: Datum     Zeit\t\t\tModus\r\n"
            "  ENDE:   Datum     Zeit\tKosten\tZeit\tTarifzone\r\n"
            "---------------------------------------------------------\r\n"
            "> Mo 01.07.1996 10:00:00\t\t\t(manuell)\r\n  Mo 01.07.1996 10:01:30\t0.24 DM\t01:30\tCity/Nahbereich\r\n"
            "> Mo 01.07.1996 11:00:00\t\t\t(auto)\r\n  Mo 01.07.1996 11:02:00\t0.36 DM\t02:00\tCity/Nahbereich\r\n"
            "> Mo 15.07.1996 10:00:00\t\t\t(auto: Fax)\r\n  Mo 15.07.1996 10:00:45\t0.12 DM\t00:45\tCity/Nahbereich\r\n"
            "> Sa 03.08.1996 10:00:00\t\t\t(manuell)\r\n  Sa 03.08.1996 10:05:00\t1.20 DM\t05:00\tRegion 50\r\n");
  const SessionBus bus(runtime.Path());
  const ScopedEnv busAddress("DBUS_SESSION_BUS_ADDRESS", bus.Address());
  const ScopedEnv accessible("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
  ProgramProcess program(folder.Path(), {}, x11.Display(), runtime.Path());
  const std::string statistics = OpenStatistics();
  ASSERT_NE(statistics, "") << ReadFile(folder.File("kostlupe.stderr"));
  x11.PressKeys(statistics, "alt+p");
  std::string caption = folder.File("kostlupe.log");  // the viewer's caption: the log's path in lower case
  for (char& c : caption) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string viewer = x11.WaitForWindow("^" + caption + "$");
  ASSERT_NE(viewer, "");

  // The labels in the template's order: two texts, then day, its sum, month, its sum, year, its sum.
  const std::vector<std::string> newest = {"03.08.1996", "1.20 DM", "08.1996", "1.20 DM", "1996", "1.92 DM"};
  std::vector<std::string> labels = DialogLabels(caption);
  ASSERT_EQ(labels.size(), 8u);
  EXPECT_EQ(labels[0], "Gebühren gesamt für");
  EXPECT_EQ(std::vector<std::string>(labels.begin() + 2, labels.end()), newest);

  // Down to the first run's start line: entry 5 is the newest start line, entry 11 the oldest.
  x11.PressKeys(viewer, "Down Down Down Down Down Down");
  labels = DialogLabels(caption);
  ASSERT_EQ(labels.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(labels.begin() + 2, labels.end()),
            (std::vector<std::string>{"01.07.1996", "0.60 DM", "07.1996", "0.72 DM", "1996", "1.92 DM"}));

  // A real click on the fax run's start line: its sums at once, and the next key goes on from it.
  const std::vector<std::string> centre = DialogEntryCentre(caption, 7);
  ASSERT_EQ(centre.size(), 1u);
  x11.XDoTool("mousemove " + centre[0] + " click 1");
  labels = DialogLabels(caption);
  ASSERT_EQ(labels.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(labels.begin() + 2, labels.end()),
            (std::vector<std::string>{"15.07.1996", "0.12 DM", "07.1996", "0.72 DM", "1996", "1.92 DM"}));
  x11.PressKeys(viewer, "Up");
  labels = DialogLabels(caption);
  ASSERT_EQ(labels.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(labels.begin() + 2, labels.end()), newest);

  x11.PressKeys(viewer, "Escape");
  x11.PressKeys(statistics, "Escape");
  SleepMs(300);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
}

std::vector<std::string> WindowsOf(const X11Session& x11, pid_t pid) {
  return Lines(x11.XDoTool("search --onlyvisible --pid " + std::to_string(pid)) + "\n");
}

TEST_F(LogViewerE2eTest, WithLoggingOffTheCaptionIsEmpty) {
  WriteFile(folder.File("kostlupe.ini"), "[intern]\r\nfirsttime=1\r\n");
  ProgramProcess program(folder.Path(), {}, x11.Display(), runtime.Path());
  const std::string statistics = OpenStatistics();
  ASSERT_NE(statistics, "") << ReadFile(folder.File("kostlupe.stderr"));
  const std::vector<std::string> before = WindowsOf(x11, program.Pid());
  x11.PressKeys(statistics, "alt+p");
  std::string viewer;
  for (int waited = 0; waited < 5000 && viewer.empty(); waited += 100) {
    SleepMs(100);
    for (const std::string& window : WindowsOf(x11, program.Pid())) {
      if (!window.empty() && std::find(before.begin(), before.end(), window) == before.end()) viewer = window;
    }
  }
  ASSERT_NE(viewer, "");
  const std::string names = ExecOutput("DISPLAY=" + x11.Display() + " xprop -id " + viewer + " WM_NAME _NET_WM_NAME");
  EXPECT_EQ(names, "WM_NAME(STRING) = \n_NET_WM_NAME(UTF8_STRING) = \n");

  x11.PressKeys(viewer, "Escape");
  x11.PressKeys(statistics, "Escape");
  SleepMs(300);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
}

}  // namespace
}  // namespace kl::test
