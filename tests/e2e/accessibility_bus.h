#pragma once
// The desktop's accessibility service for the tests of the built program: a D-Bus session bus of
// the test's own, where the accessibility bus starts on demand, and the readers in tests/e2e that
// print what a screen reader would find.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/x11_session.h"
#include "support/program_fixture.h"

namespace kl::test {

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
    WaitUntil([&] { return std::filesystem::exists(runtimeDir + "/bus"); });
  }
  ~SessionBus() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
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
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  for (size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
    lines.push_back(text.substr(begin, end - begin));
  }
  return lines;
}

// What a shell command prints on its standard output.
inline std::string CommandOutput(const std::string& command) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string output;
  char buffer[512];
  while (const size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
  pclose(pipe);
  return output;
}

// Runs a reader script of tests/e2e and hands each line it prints on as it comes.
inline void RunReader(const std::string& script, const std::vector<std::string>& arguments,
                      const std::function<void(const std::string&)>& onLine) {
  std::string command = "/usr/bin/python3 " KOSTLUPE_E2E_SOURCE_DIR "/" + script;
  for (const std::string& argument : arguments) command += " '" + argument + "'";
  std::FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return;
  std::string line;
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    onLine(line);
    line.clear();
  }
  pclose(pipe);
}

// The lines a reader script of tests/e2e prints.
inline std::vector<std::string> RunReader(const std::string& script, const std::vector<std::string>& arguments) {
  std::vector<std::string> lines;
  RunReader(script, arguments, [&lines](const std::string& line) { lines.push_back(line); });
  return lines;
}

inline bool HaveAccessibilityReader() {
  return std::system("/usr/bin/python3 -c \"import gi; gi.require_version('Atspi', '2.0')\" 2>/dev/null") == 0;
}

// The built program in a folder of its own, on the X server that the tests read through the
// accessibility service share; a session bus of its own is up for each test.
class AccessibleProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x11.Ok()) GTEST_SKIP() << "Xvfb is not installed";
    if (!HaveAccessibilityReader()) GTEST_SKIP() << "python3-gi and gir1.2-atspi-2.0 are not installed";
    x11.ResetInput();
    CopyBuiltProgram(KOSTLUPE_BIN_DIR, folder.Path());
    WriteFile(folder.File("kostlupe.ini"),
              "[intern]\r\nfirsttime=1\r\n[protokoll]\r\nprotokollpfad=" + folder.Path() + "\r\n");
    bus.emplace(runtime.Path());
    busAddress.emplace("DBUS_SESSION_BUS_ADDRESS", bus->Address());
    accessible.emplace("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
  }
  void TearDown() override {
    accessible.reset();
    busAddress.reset();
    bus.reset();
  }
  static const X11Session& SharedX11() {
    static const X11Session session;
    return session;
  }

  const X11Session& x11 = SharedX11();
  TempDir folder;
  TempDir runtime;
  std::optional<SessionBus> bus;
  std::optional<ScopedEnv> busAddress, accessible;
};

}  // namespace kl::test
