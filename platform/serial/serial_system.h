#pragma once
#include <optional>
#include <string>

namespace kl {

enum class FileKind { Missing, CharDevice, Other };

// Opens and closes of a watched file by any process, this one included, since the last call.
struct OpenCloseEvents {
  int opens = 0;
  int closes = 0;
  bool lost = false;  // the queue overflowed: the counts are incomplete
  bool gone = false;  // the watched file was removed: a device of the same name is another file
};

// Everything the line watcher asks the operating system, so that the watching can run against a
// fake in tests. Errors are negative errno values.
class SerialSystem {
 public:
  virtual ~SerialSystem() = default;
  // The file a path names after every symbolic link; empty when it cannot be resolved.
  virtual std::string ResolvePath(const std::string& path) = 0;
  virtual FileKind Kind(const std::string& path) = 0;
  // A small text file (a lock file, a sysfs attribute); nothing when it cannot be read.
  virtual std::optional<std::string> ReadText(const std::string& path) = 0;
  // Opens a tty without becoming its controlling terminal and without waiting for carrier.
  virtual int Open(const std::string& path) = 0;
  virtual void Close(int fd) = 0;
  virtual bool IsTty(int fd) = 0;
  virtual int ModemLines(int fd) = 0;  // TIOCM_* bits
  virtual int UartType(int fd) = 0;    // PORT_* of the serial driver
  virtual int LowerDtrRts(int fd) = 0;
  // 1 when another open of the tty is refused to ordinary users (TIOCEXCL), 0 when not.
  virtual int Exclusive(int fd) = 0;
  // Sets (TIOCEXCL) or clears (TIOCNXCL) that flag: 0, or the error.
  virtual int SetExclusive(int fd, bool on) = 0;
  virtual bool ProcessAlive(int pid) = 0;
  // Processes other than this one that hold the device open, as far as /proc shows them.
  virtual int HoldersElsewhere(const std::string& device) = 0;
  // Starts reporting opens and closes of the file (an empty path stops it); false when it can't.
  // A new path replaces the watched file and keeps EventDescriptor.
  virtual bool WatchOpens(const std::string& path) = 0;
  virtual OpenCloseEvents TakeOpenCloseEvents() = 0;
  // Readable while events wait to be taken; -1 while nothing is watched.
  virtual int EventDescriptor() = 0;
};

}  // namespace kl
