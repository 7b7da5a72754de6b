#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/wait_until.h"

namespace kl::test {

void SleepMs(int ms);

// Copies the built program, its libraries and its help file from binDir into folder.
void CopyBuiltProgram(const std::string& binDir, const std::string& folder);

class ChildProcess;
class ProgramProcess;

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
  std::string WaitForWindow(const std::string& titlePattern, int timeoutMs = kGenerousMs) const;
  // Waits until no visible window's title matches the pattern; false when one still does.
  bool WaitForNoWindow(const std::string& titlePattern, int timeoutMs = kGenerousMs) const;
  // The visible windows of a process, one id each.
  std::vector<std::string> VisibleWindows(pid_t pid) const;
  // Waits until the process shows exactly count menus: its visible windows without a title (a
  // hint or a box has one).
  bool WaitForMenus(pid_t pid, int count, int timeoutMs = kGenerousMs) const;
  // Waits until a window's top left corner is at x, y on the screen.
  bool WaitForPosition(const std::string& window, int x, int y, int timeoutMs = kGenerousMs) const;
  // A test starts from input at rest: no key or button held, the pointer in the screen's corner,
  // where no window of a test is, so that no hint opens and no menu item is under it.
  void ResetInput() const;
  // The pixels of a window as the X server holds them; empty when they cannot be read.
  std::string WindowImage(const std::string& window) const;
  // Waits until a window's pixels differ from unlike and then stay the same for a moment (a
  // change drawn to its end); those pixels, or empty when they never settle.
  std::string WaitForSettledImage(const std::string& window, const std::string& unlike = "",
                                  int timeoutMs = kGenerousMs) const;
  // The 32-bit values of a window's property; empty when it has none.
  std::vector<uint32_t> WindowProperty(const std::string& window, const std::string& name) const;
  // The names of the atoms a window's property lists (_NET_WM_ALLOWED_ACTIONS).
  std::vector<std::string> WindowAtoms(const std::string& window, const std::string& name) const;
  // Gives a window the input focus and types keys into it (XTEST input, as a person would).
  void PressKeys(const std::string& window, const std::string& keys) const;
  // Whether the server turned a program just started away (it ended at once on its connection,
  // see XDoTool); waits until the program shows a window or has ended.
  bool TurnedAway(ChildProcess& program) const;
  // Starts the built program (see ProgramProcess) on this server, again when it was turned away.
  std::unique_ptr<ProgramProcess> StartProgram(const std::string& folder, const std::vector<std::string>& args,
                                               const std::string& runtimeDir,
                                               const std::string& program = "kostlupe") const;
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
  int Wait(int timeoutMs = kGenerousMs);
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
