#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial/serial_system.h"

namespace kl {

// Result codes of the watcher, as the error box shows them.
namespace line_code {
constexpr int16_t kIdle = -4;
constexpr int16_t kHeld = -2;        // another program holds the port: a connection
constexpr int16_t kInvalid = -1;     // no such port
constexpr int16_t kLocked = -10;     // no permission to open it
constexpr int16_t kNoAnswer = -12;   // the device does not answer
constexpr int16_t kOpenFailed = -5;  // any other failure of the open
constexpr int16_t kNoController = 2;
// The lines cannot be read: another program holds the port for itself alone (TIOCEXCL).
constexpr int16_t kUnreadable = -3;
}  // namespace line_code

// Status bits of a modem, as the UART's modem status register holds them.
constexpr uint8_t kCts = 0x10, kDsr = 0x20, kRi = 0x40, kDcd = 0x80;

// Watches one serial device without disturbing a program that owns it: no data is written, no
// setting is changed, the port is never locked, and only OpenAndClose touches a line (it lowers
// DTR and RTS of a free, quiet port, as that method always did). While nobody else holds the
// device the watcher keeps one descriptor, so that the lines are read without opening the port
// at every look; as soon as another program opens it the watcher lets go, and only opens it for
// each look, so that the other program's last close still hangs up. A program that takes the
// port for itself alone (TIOCEXCL) would lock every later open out: then the kept descriptor
// stays to read the lines, and is closed as soon as that program closes the port, which needs
// TakeEvents called whenever EventDescriptor is readable; the flag that program leaves on the
// port goes with it, so that the port can be opened again.
//
// The device is watched under the name it was given: when the file behind the name goes (a USB
// modem unplugged), the watcher looks the name up again, so a device plugged in again is watched
// as the file it is now.
class PortWatch {
 public:
  struct Places {
    std::vector<std::string> lockFolders{"/var/lock", "/run/lock"};
    std::string driverTable = "/proc/tty/driver/serial";
    std::string ttyClass = "/sys/class/tty";
  };

  PortWatch(SerialSystem& system, const std::string& device, Places places);
  PortWatch(SerialSystem& system, const std::string& device) : PortWatch(system, device, Places{}) {}
  ~PortWatch();
  PortWatch(const PortWatch&) = delete;
  PortWatch& operator=(const PortWatch&) = delete;

  // The I/O base address the system reports for the port; 0 when it reports none.
  uint16_t SystemBaseAddress();
  // kIdle when a serial controller answers behind the device, else kNoController or an open code.
  int16_t Presence();
  // The modem's status bits (kCts ... kDcd), or a negative code when they cannot be read.
  int ModemStatus();
  // kHeld when another program holds the port, kIdle when not, else the failure of the question.
  int16_t InUse();
  // Opens the port, lowers DTR and RTS and closes it again: kIdle, kHeld or the open's failure.
  int16_t OpenAndClose();
  // Lets go of the kept descriptor (the mode rests, and the lines are not looked at).
  void Rest();

  // Readable when another program has opened or closed the device; -1 when nothing tells.
  int EventDescriptor();
  // Answers another program's close at once: the kept descriptor is closed right after it.
  void TakeEvents();

  bool HoldsDescriptor() const { return kept_ >= 0; }

 private:
  void Follow();
  bool Present();
  void Notice();
  bool KeepForExclusiveUse();
  void LetGo(bool nobodyElse);
  void ClearLeftExclusiveFlag();
  void Drain(int ownOpens, int ownCloses);
  bool HeldElsewhere();
  bool LockHeld();
  int Acquire(bool& temporary);
  void Release(int fd, bool temporary);
  int OpenCounted();
  void CloseCounted(int fd);
  std::optional<std::string> DriverLine();

  SerialSystem& system_;
  Places places_;
  std::string name_;    // as the settings give it
  std::string device_;  // the file the name points to, empty when there is none
  std::vector<std::string> lockFiles_;
  int line_ = -1;  // n of /dev/ttySn
  bool driverTableReadable_ = false;
  int kept_ = -1;
  bool watching_ = false;
  bool restAfterOthers_ = false;
  int others_ = 0;                            // open descriptions of the device in other processes
  int foreignOpens_ = 0, foreignCloses_ = 0;  // seen since the last look
  bool eventsLost_ = false;
  bool deviceGone_ = false;  // the file behind the name was removed
};

// The code a failed open of the port reports (err is a positive errno).
int16_t OpenFailureCode(int err);

}  // namespace kl
