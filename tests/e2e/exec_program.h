#pragma once
// Starting the built program from a child just forked, shared by the tests of the built program
// and the benchmarks.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kl::test {

// Runs folder/program with its arguments on the display, in the folder, with its own runtime
// folder. Its error output goes to stderrFd, its output to stdoutFd (-1: kept as it is).
[[noreturn]] inline void ExecProgram(const std::string& folder, const std::string& program,
                                     const std::vector<std::string>& args, const std::string& display,
                                     const std::string& runtimeDir, int stderrFd, int stdoutFd = -1) {
  std::string path = folder + "/" + program;
  std::vector<std::string> copies = args;
  std::vector<char*> argv{path.data()};
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  setenv("DISPLAY", display.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  if (chdir(folder.c_str()) != 0) _exit(126);
  if (stderrFd >= 0) dup2(stderrFd, 2);
  if (stdoutFd >= 0) dup2(stdoutFd, 1);
  execv(path.c_str(), argv.data());
  _exit(127);
}

}  // namespace kl::test
