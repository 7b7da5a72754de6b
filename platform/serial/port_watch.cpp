#include "platform/serial/port_watch.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kl {
namespace {

constexpr int kUnknownUart = 0;  // PORT_UNKNOWN

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// n of "ttySn", else -1.
int SerialLine(const std::string& name) {
  if (!StartsWith(name, "ttyS") || name.size() == 4 || name.size() > 7) return -1;
  for (size_t i = 4; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
  }
  return std::atoi(name.c_str() + 4);
}

int StatusFromModemLines(int bits) {
  return (bits & TIOCM_CTS ? kCts : 0) | (bits & TIOCM_DSR ? kDsr : 0) | (bits & TIOCM_RNG ? kRi : 0) |
         (bits & TIOCM_CAR ? kDcd : 0);
}

// The signal list that ends a row of the driver's table: "... rx:0 RTS|CTS|DTR|DSR|CD|RI".
int StatusFromDriverRow(const std::string& row) {
  std::string last = row.substr(row.find_last_of(' ') + 1);
  if (last.find(':') != std::string::npos) return 0;
  int status = 0;
  for (size_t begin = 0; begin <= last.size();) {
    size_t end = std::min(last.find('|', begin), last.size());
    std::string signal = last.substr(begin, end - begin);
    if (signal == "CTS") status |= kCts;
    if (signal == "DSR") status |= kDsr;
    if (signal == "RI") status |= kRi;
    if (signal == "CD") status |= kDcd;
    begin = end + 1;
  }
  return status;
}

// A UUCP lock file holds the process id as ten ASCII digits, or as a binary int in old programs.
int LockOwner(const std::string& text) {
  if (text.size() == 4 && !std::isdigit(static_cast<unsigned char>(text.back()))) {
    int32_t pid;
    std::memcpy(&pid, text.data(), sizeof pid);
    return pid;
  }
  return std::atoi(text.c_str());
}

// The file behind the name is gone or is no longer that device.
bool Vanished(int err) { return err == ENOENT || err == ENODEV || err == ENXIO; }

}  // namespace

int16_t OpenFailureCode(int err) {
  switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTTY:
    case EINVAL:
      return line_code::kInvalid;
    case EACCES:
    case EPERM:
    case EROFS:
      return line_code::kLocked;
    case EIO:
      return line_code::kNoAnswer;
    case EBUSY:
      return line_code::kHeld;
    default:
      return line_code::kOpenFailed;
  }
}

PortWatch::PortWatch(SerialSystem& system, const std::string& device, Places places)
    : system_(system), places_(std::move(places)), name_(device) {
  Follow();
}

PortWatch::~PortWatch() {
  Rest();
  if (watching_) system_.WatchOpens("");
}

// Only character devices under /dev/ are watched, whatever a symbolic link points to.
void PortWatch::Follow() {
  deviceGone_ = false;
  device_.clear();
  lockFiles_.clear();
  line_ = -1;
  driverTableReadable_ = false;
  if (!StartsWith(name_, "/dev/")) return;
  std::string resolved = system_.ResolvePath(name_);
  if (!StartsWith(resolved, "/dev/") || system_.Kind(resolved) != FileKind::CharDevice) return;
  device_ = resolved;
  std::string name = BaseName(device_);
  line_ = SerialLine(name);
  driverTableReadable_ = line_ >= 0 && system_.ReadText(places_.driverTable).has_value();
  for (const std::string& folder : places_.lockFolders) {
    std::string real = system_.ResolvePath(folder);
    std::string file = real + "/LCK.." + name;
    if (!real.empty() && std::find(lockFiles_.begin(), lockFiles_.end(), file) == lockFiles_.end()) {
      lockFiles_.push_back(file);
    }
  }
  watching_ = system_.WatchOpens(device_);
  others_ = system_.HoldersElsewhere(device_);
  foreignOpens_ = foreignCloses_ = 0;
  eventsLost_ = false;
}

// The device behind the name; its file is looked up again once it has gone, until there is one.
bool PortWatch::Present() {
  if (deviceGone_ || device_.empty()) {
    Rest();
    Follow();
  }
  return !device_.empty();
}

void PortWatch::Rest() {
  if (kept_ >= 0) CloseCounted(kept_);
  kept_ = -1;
}

int PortWatch::EventDescriptor() { return watching_ ? system_.EventDescriptor() : -1; }

void PortWatch::TakeEvents() {
  Drain(0, 0);
  if (foreignCloses_ == 0 && !eventsLost_ && !deviceGone_) return;
  LetGo(!eventsLost_ && !deviceGone_ && others_ + foreignOpens_ - foreignCloses_ <= 0);
}

// Closes the kept descriptor after other programs' opens or closes; nobodyElse: none holds the
// port now.
void PortWatch::LetGo(bool nobodyElse) {
  if (kept_ >= 0 && nobodyElse) ClearLeftExclusiveFlag();
  Rest();
}

// A program that took the port for itself alone leaves the flag on the tty after its close, for as
// long as the tty lives: while our descriptor keeps it, and on a pseudo-terminal while its master
// does. Then nobody but root could open the port again, not even that program, so the flag goes
// before our close. A program that opened the port meanwhile finds the flag as it was.
void PortWatch::ClearLeftExclusiveFlag() {
  if (system_.Exclusive(kept_) != 1 || system_.SetExclusive(kept_, false) != 0) return;
  int opensBefore = foreignOpens_;
  Drain(0, 0);
  if (foreignOpens_ > opensBefore || eventsLost_) system_.SetExclusive(kept_, true);
}

// Our own opens and closes are reported too. Equal events that follow each other unread are
// merged into one, so the queue is emptied right before and after each of ours: what comes then
// is ours alone.
void PortWatch::Drain(int ownOpens, int ownCloses) {
  if (!watching_) return;
  OpenCloseEvents events = system_.TakeOpenCloseEvents();
  foreignOpens_ += std::max(0, events.opens - ownOpens);
  foreignCloses_ += std::max(0, events.closes - ownCloses);
  eventsLost_ = eventsLost_ || events.lost;
  deviceGone_ = deviceGone_ || events.gone;
}

int PortWatch::OpenCounted() {
  Drain(0, 0);
  int fd = system_.Open(device_);
  if (fd >= 0) Drain(1, 0);
  return fd;
}

void PortWatch::CloseCounted(int fd) {
  Drain(0, 0);
  system_.Close(fd);
  Drain(0, 1);
}

// Another program has opened the port and taken it for itself alone: a descriptor given up now
// could not be had again before it lets go, and its call could not be followed.
bool PortWatch::KeepForExclusiveUse() {
  return kept_ >= 0 && foreignOpens_ > 0 && foreignCloses_ == 0 && !eventsLost_ && system_.Exclusive(kept_) == 1;
}

// Takes in what other processes did with the device since the last look. Any open or close of
// theirs makes the watcher let go of its descriptor, so that their last close is the last one,
// and the look after it uses a descriptor of its own: DTR then stays down for a whole interval
// after their last close, long enough for the modem to take it as a hang-up.
void PortWatch::Notice() {
  if (!watching_) {
    others_ = system_.HoldersElsewhere(device_);
    return;
  }
  Drain(0, 0);
  others_ = eventsLost_ ? system_.HoldersElsewhere(device_) : std::max(0, others_ + foreignOpens_ - foreignCloses_);
  restAfterOthers_ = foreignOpens_ > 0 || foreignCloses_ > 0 || eventsLost_;
  bool keep = KeepForExclusiveUse();
  bool nobodyElse = !eventsLost_ && others_ == 0;
  foreignOpens_ = foreignCloses_ = 0;
  eventsLost_ = false;
  if (restAfterOthers_ && !keep) LetGo(nobodyElse);
}

bool PortWatch::LockHeld() {
  for (const std::string& file : lockFiles_) {
    std::optional<std::string> text = system_.ReadText(file);
    if (!text) continue;
    int pid = LockOwner(*text);
    if (pid > 0 && pid != getpid() && system_.ProcessAlive(pid)) return true;
  }
  return false;
}

bool PortWatch::HeldElsewhere() {
  Notice();
  return others_ > 0 || LockHeld();
}

// A descriptor for one look: the kept one while there is one, else a new one that is kept while
// nobody else holds the device, or that Release closes again.
int PortWatch::Acquire(bool& temporary) {
  bool held = HeldElsewhere();
  temporary = false;
  if (kept_ >= 0) return kept_;
  temporary = held || restAfterOthers_ || !watching_;
  int fd = OpenCounted();
  if (!temporary && fd >= 0) kept_ = fd;
  return fd;
}

void PortWatch::Release(int fd, bool temporary) {
  if (temporary && fd >= 0) CloseCounted(fd);
}

std::optional<std::string> PortWatch::DriverLine() {
  if (!driverTableReadable_) return std::nullopt;
  std::optional<std::string> table = system_.ReadText(places_.driverTable);
  if (!table) return std::nullopt;
  std::string prefix = std::to_string(line_) + ":";
  for (size_t begin = 0; begin < table->size();) {
    size_t end = std::min(table->find('\n', begin), table->size());
    std::string row = table->substr(begin, end - begin);
    if (StartsWith(row, prefix)) return row;
    begin = end + 1;
  }
  return std::nullopt;
}

uint16_t PortWatch::SystemBaseAddress() {
  if (line_ < 0) return 0;
  std::optional<std::string> text = system_.ReadText(places_.ttyClass + "/ttyS" + std::to_string(line_) + "/port");
  return text ? static_cast<uint16_t>(std::strtoul(text->c_str(), nullptr, 0)) : 0;
}

int16_t PortWatch::Presence() {
  if (!Present()) return line_code::kInvalid;
  if (std::optional<std::string> row = DriverLine()) {
    return row->find("uart:unknown") != std::string::npos ? line_code::kNoController : line_code::kIdle;
  }
  bool temporary;
  int fd = Acquire(temporary);
  if (fd < 0) return OpenFailureCode(-fd);
  int16_t code = line_code::kIdle;
  if (!system_.IsTty(fd)) {
    code = line_code::kInvalid;
  } else if (line_ >= 0) {
    int type = system_.UartType(fd);
    if (type <= kUnknownUart) code = line_code::kNoController;
  }
  Release(fd, temporary);
  if (code != line_code::kIdle) Rest();
  return code;
}

// Only the lines tell of a call: a port that another program holds for itself alone is no call.
int PortWatch::ModemStatus() {
  if (!Present()) return line_code::kInvalid;
  if (std::optional<std::string> row = DriverLine()) {
    return row->find("uart:unknown") != std::string::npos ? line_code::kNoAnswer : StatusFromDriverRow(*row);
  }
  bool temporary;
  int fd = Acquire(temporary);
  int bits = fd < 0 ? fd : system_.ModemLines(fd);
  bool hungUp = bits == -EIO && !temporary;
  if (hungUp || Vanished(-bits)) {
    // The kept descriptor was hung up (carrier lost, device gone), or the file is gone: look once
    // more with a new descriptor, at the device the name points to now.
    Release(fd, temporary);
    Rest();
    deviceGone_ = deviceGone_ || Vanished(-bits);
    if (!Present()) return line_code::kInvalid;
    fd = Acquire(temporary);
    // Hung up while another program holds the port alone: the end of its call.
    if (fd == -EBUSY && hungUp) return line_code::kIdle;
    bits = fd < 0 ? fd : system_.ModemLines(fd);
  }
  Release(fd, temporary);
  if (bits == -EBUSY) return line_code::kUnreadable;
  return bits < 0 ? OpenFailureCode(-bits) : StatusFromModemLines(bits);
}

int16_t PortWatch::InUse() {
  if (!Present() || system_.Kind(device_) != FileKind::CharDevice) return line_code::kInvalid;
  Rest();  // a descriptor kept from the tests at switch-on
  return HeldElsewhere() ? line_code::kHeld : line_code::kIdle;
}

// A modem that shows carrier is in a call of some program that may be out of sight: its DTR is
// left alone.
int16_t PortWatch::OpenAndClose() {
  if (!Present()) return line_code::kInvalid;
  if (HeldElsewhere()) return line_code::kHeld;
  Rest();
  int fd = OpenCounted();
  if (fd < 0) return OpenFailureCode(-fd);
  int bits = system_.ModemLines(fd);
  bool inCall = HeldElsewhere() || (bits > 0 && (bits & TIOCM_CAR));
  if (!inCall) system_.LowerDtrRts(fd);
  CloseCounted(fd);
  return inCall ? line_code::kHeld : line_code::kIdle;
}

}  // namespace kl
