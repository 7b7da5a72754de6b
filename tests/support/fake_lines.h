#pragma once
#include <sys/ioctl.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "platform/serial/serial_system.h"

namespace kl::test {

// Serial devices as the kernel shows them, without hardware. The kernel's rules are kept: every
// open raises DTR and RTS, the last close of a device lowers them (HUPCL), a hung-up descriptor
// answers EIO, a port taken for exclusive use refuses every further open (this process is an
// ordinary user's) until its last close (on a pseudo-terminal, until it is cleared: the master
// keeps the tty), and opens and closes by anybody are reported to a watch of that very device
// file, equal ones merged, with a descriptor that is readable while they wait.
class FakeLines : public SerialSystem {
 public:
  FakeLines();
  ~FakeLines() override;
  FakeLines(const FakeLines&) = delete;
  FakeLines& operator=(const FakeLines&) = delete;

  struct Device {
    int lines = 0;           // TIOCM_CTS, TIOCM_DSR, TIOCM_RNG, TIOCM_CAR as the modem asserts them
    int uartType = 4;        // PORT_16550A; 0 = no controller
    bool tty = true;         // false: a character device that is no terminal
    bool modemLines = true;  // false: the driver knows no modem lines (a pseudo-terminal)
    int openError = 0;       // errno every open fails with
    bool dtr = false, rts = false;
    int opens = 0;          // open descriptions, every process
    int hiddenHolders = 0;  // holders that /proc does not show (another user's)
    int visibleHolders = 0;
    bool exclusive = false;               // TIOCEXCL
    bool exclusiveOutlivesClose = false;  // a pseudo-terminal's slave, whose master stays open
    int node = 0;                         // which file: a device plugged in again is another one
  };

  // A device file; again after Unplug: a new file under the old name.
  Device& AddDevice(const std::string& path);
  Device& At(const std::string& path) { return devices_.at(path); }
  void AddFile(const std::string& path, const std::string& text) { files_[path] = text; }
  void RemoveFile(const std::string& path) { files_.erase(path); }
  void AddFolder(const std::string& path) { folders_.insert(path); }
  void Link(const std::string& from, const std::string& to) { links_[from] = to; }
  // Another process opens or closes the device; hidden: /proc does not show it.
  void OtherOpens(const std::string& path, bool hidden = false);
  void OtherCloses(const std::string& path, bool hidden = false);
  // Another program opens the device and takes it for itself alone (TIOCEXCL).
  void OtherOpensAlone(const std::string& path, bool hidden = false);
  // Carrier lost on a port without CLOCAL: every descriptor of the device is hung up.
  void HangUp(const std::string& path);
  // The device goes (a USB modem pulled out): its descriptors are hung up, its file removed.
  void Unplug(const std::string& path);

  // SerialSystem
  std::string ResolvePath(const std::string& path) override;
  FileKind Kind(const std::string& path) override;
  std::optional<std::string> ReadText(const std::string& path) override;
  int Open(const std::string& path) override;
  void Close(int fd) override;
  bool IsTty(int fd) override;
  int ModemLines(int fd) override;
  int UartType(int fd) override;
  int LowerDtrRts(int fd) override;
  int Exclusive(int fd) override;
  int SetExclusive(int fd, bool on) override;
  bool ProcessAlive(int pid) override { return ++calls, alive.count(pid) > 0; }
  int HoldersElsewhere(const std::string& device) override;
  bool WatchOpens(const std::string& path) override;
  OpenCloseEvents TakeOpenCloseEvents() override;
  int EventDescriptor() override { return watchedNode_ != 0 ? eventFd_ : -1; }

  // The test's view.
  int OurDescriptors() const { return static_cast<int>(fds_.size()); }
  std::set<int> alive;                         // process ids that exist
  bool watchFails = false;                     // no inotify
  bool loseEvents = false;                     // the next events overflow the queue
  std::function<void()> afterExclusiveChange;  // once: another program acts right after our change of TIOCEXCL
  int ourOpens = 0, ourCloses = 0;
  int calls = 0;  // questions asked of the system

 private:
  struct Descriptor {
    std::string path;
    int node = 0;
    bool hungUp = false;
  };
  void Opened(const std::string& path);
  void Closed(const std::string& path);
  void Report(const std::string& path, char kind);
  void Signal();
  Descriptor* Find(int fd);
  Device* DeviceOf(const Descriptor& descriptor);
  int Answering(int fd, Device*& device);
  std::map<std::string, Device> devices_;
  std::map<std::string, std::string> files_, links_;
  std::set<std::string> folders_;
  std::map<int, Descriptor> fds_;
  int nextFd_ = 10;
  std::string watched_;
  int watchedNode_ = 0;
  int nodes_ = 0;
  int eventFd_ = -1;
  OpenCloseEvents events_;
  char lastEvent_ = 0;
};

}  // namespace kl::test
