#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kl::test {

void SleepMs(int ms);

// Copies the built program, its libraries and its help file from binDir into folder.
void CopyBuiltProgram(const std::string& binDir, const std::string& folder);

// An X server of our own (Xvfb) for the tests of the built program, with xdotool for real input.
class X11Session {
 public:
  X11Session();
  ~X11Session();
  bool Ok() const { return server_ > 0; }
  const std::string& Display() const { return display_; }
  pid_t ServerPid() const { return server_; }
  // Runs xdotool with arguments; its output, trimmed.
  std::string XDoTool(const std::string& arguments) const;
  // Waits until a visible window whose title matches the pattern exists; its id or "".
  std::string WaitForWindow(const std::string& titlePattern, int timeoutMs = 10000) const;
  // The pixels of a window as the X server holds them; empty when they cannot be read.
  std::string WindowImage(const std::string& window) const;
  // The 32-bit values of a window's property; empty when it has none.
  std::vector<uint32_t> WindowProperty(const std::string& window, const std::string& name) const;
  // The names of the atoms a window's property lists (_NET_WM_ALLOWED_ACTIONS).
  std::vector<std::string> WindowAtoms(const std::string& window, const std::string& name) const;
  // Gives a window the input focus and types keys into it (XTEST input, as a person would).
  void PressKeys(const std::string& window, const std::string& keys) const;
  // Starts a window manager (IceWM) on the server; false when none is installed.
  bool StartWindowManager();

 private:
  void StartServer(int number);
  pid_t server_ = -1;
  pid_t windowManager_ = -1;
  std::string windowManagerHome_;
  std::string display_;
};

// A process the test started; killed if it still runs when the object goes.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  pid_t Pid() const { return pid_; }
  // Waits for the end; the exit code, or -1 after the timeout (the process is killed then).
  int Wait(int timeoutMs = 15000);
  bool Running();
  void Signal(int signal) const;

 protected:
  pid_t pid_ = -1;

 private:
  int status_ = -1;
};

// The built program started in a folder of its own.
class ProgramProcess : public ChildProcess {
 public:
  ProgramProcess(const std::string& folder, const std::vector<std::string>& args, const std::string& display,
                 const std::string& runtimeDir, const std::string& program = "kostlupe");
};

}  // namespace kl::test
