#pragma once
// The Qt side of the program, behind a header without Qt: the application object, the host
// and the single-instance guard.
#include <memory>
#include <string>

#include "platform/host.h"
#include "platform/instance.h"

namespace kl {

class QtPlatform {
 public:
  QtPlatform(int& argc, char** argv);
  ~QtPlatform();
  QtPlatform(const QtPlatform&) = delete;
  QtPlatform& operator=(const QtPlatform&) = delete;

  std::string ProgramPath() const;  // full file name of the running program
  kl::Host& Host();
  SingleInstance& Instance();
  int Exec();  // the message loop, until the counter window is destroyed
  // Ends the process once the program has saved all it keeps: the single-copy socket is removed
  // and the output flushed; windows, fonts and the X connection go with the process, which the
  // kernel and the X server take back faster than Qt's tear-down would.
  [[noreturn]] void EndProcess(int exitCode);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace kl
