/*
 * Simulates serial devices in memory, with their modem lines, exclusive mode and holders, and
 * answers failures with negative errno values. Opens by the code under test and by other programs
 * meet in Opened and Closed, which keep one count per device and pass the event to Report. Report
 * adds it to the pending events of the one watched device and makes a real eventfd readable, until
 * TakeOpenCloseEvents empties both. Each device carries a node number, which tells it from a later
 * one at the same path.
 */
#include "support/fake_lines.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace kl::test {

// Non-blocking, so that taking events when none wait returns at once and a full counter cannot
// stall Signal.
FakeLines::FakeLines() : eventFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

FakeLines::~FakeLines() { close(eventFd_); }

FakeLines::Device& FakeLines::AddDevice(const std::string& path) {
  Device& device = devices_[path];
  // Only a new entry gets a number, so adding a path twice gives the same device. After Unplug the
  // path gets a fresh number, and descriptors from before no longer match.
  if (device.node == 0) device.node = ++nodes_;
  return device;
}

// Each open raises DTR and RTS, even if an earlier holder had lowered them. The path must name a
// present device, as at() throws otherwise.
void FakeLines::Opened(const std::string& path) {
  Device& device = devices_.at(path);
  ++device.opens;
  device.dtr = device.rts = true;
  Report(path, 'o');
}

void FakeLines::Closed(const std::string& path) {
  Device& device = devices_.at(path);
  // Only the last close lowers the lines: with two holders the first close leaves them as they
  // are.
  if (--device.opens == 0) {
    device.dtr = device.rts = false;
    if (!device.exclusiveOutlivesClose) device.exclusive = false;  // the tty is released with its last close
  }
  Report(path, 'c');
}

// Like inotify, an event equal to the last one not read yet is merged into it.
void FakeLines::Report(const std::string& path, char kind) {
  // The opens and closes o, o, c, o, with no read between them, count as two opens and one close,
  // since only neighbours of the same kind merge.
  if (path != watched_ || devices_.at(path).node != watchedNode_ || kind == lastEvent_) return;
  lastEvent_ = kind;
  ++(kind == 'o' ? events_.opens : events_.closes);
  Signal();
}

void FakeLines::Signal() {
  const uint64_t one = 1;
  if (write(eventFd_, &one, sizeof one) < 0) {
    // Full only with events unread: it is readable anyway.
  }
}

// Goes past the checks in Open, so it succeeds even on an exclusive device. Hidden holders count
// as opens but are left out of HoldersElsewhere.
void FakeLines::OtherOpens(const std::string& path, bool hidden) {
  Opened(path);
  ++(hidden ? At(path).hiddenHolders : At(path).visibleHolders);
}

// The hidden flag has to match the one given at the open, or the two holder counts drift apart.
void FakeLines::OtherCloses(const std::string& path, bool hidden) {
  Closed(path);
  --(hidden ? At(path).hiddenHolders : At(path).visibleHolders);
}

void FakeLines::OtherOpensAlone(const std::string& path, bool hidden) {
  OtherOpens(path, hidden);
  At(path).exclusive = true;
}

// Only existing descriptors are affected; the device stays and can be opened anew.
void FakeLines::HangUp(const std::string& path) {
  for (auto& [fd, descriptor] : fds_) {
    if (descriptor.path == path) descriptor.hungUp = true;
  }
}

void FakeLines::Unplug(const std::string& path) {
  HangUp(path);
  // The node has to be compared before the device is erased. The watcher learns that the device is
  // gone and gets no close events for its holders.
  if (path == watched_ && At(path).node == watchedNode_) {
    events_.gone = true;
    Signal();
  }
  devices_.erase(path);
}

std::string FakeLines::ResolvePath(const std::string& path) {
  ++calls;
  std::string resolved = path;
  // Following at most eight links ends the loop even when links form a circle.
  for (int depth = 0; depth < 8 && links_.count(resolved); ++depth) resolved = links_[resolved];
  bool exists = devices_.count(resolved) || files_.count(resolved) || folders_.count(resolved);
  return exists ? resolved : "";
}

FileKind FakeLines::Kind(const std::string& path) {
  ++calls;
  if (devices_.count(path)) return FileKind::CharDevice;
  return files_.count(path) || folders_.count(path) ? FileKind::Other : FileKind::Missing;
}

std::optional<std::string> FakeLines::ReadText(const std::string& path) {
  ++calls;
  auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

FakeLines::Descriptor* FakeLines::Find(int fd) {
  auto it = fds_.find(fd);
  return it == fds_.end() ? nullptr : &it->second;
}

// The device a descriptor was opened on, while it is still there.
FakeLines::Device* FakeLines::DeviceOf(const Descriptor& descriptor) {
  // A matching path is not enough: a device plugged in later at the same path has another node.
  auto it = devices_.find(descriptor.path);
  return it == devices_.end() || it->second.node != descriptor.node ? nullptr : &it->second;
}

int FakeLines::Open(const std::string& path) {
  ++calls;
  auto it = devices_.find(path);
  if (it == devices_.end()) return -ENOENT;
  if (it->second.openError) return -it->second.openError;
  if (it->second.exclusive) return -EBUSY;
  Opened(path);
  ++ourOpens;
  // Keeping the node ties the descriptor to this device rather than to the path.
  fds_[nextFd_] = {path, it->second.node};
  return nextFd_++;
}

void FakeLines::Close(int fd) {
  ++calls;
  Descriptor* descriptor = Find(fd);
  if (!descriptor) return;
  // Both values are taken before the erase, which destroys the descriptor. If the device has been
  // unplugged, Closed is skipped, so a successor at the path keeps its own count.
  bool stillThere = DeviceOf(*descriptor) != nullptr;
  std::string path = descriptor->path;
  fds_.erase(fd);
  ++ourCloses;
  if (stillThere) Closed(path);
}

bool FakeLines::IsTty(int fd) {
  ++calls;
  Descriptor* descriptor = Find(fd);
  Device* device = descriptor ? DeviceOf(*descriptor) : nullptr;
  return device && device->tty;
}

// The device of one of our descriptors that still answers; else the errno it answers with.
int FakeLines::Answering(int fd, Device*& device) {
  ++calls;
  Descriptor* descriptor = Find(fd);
  if (!descriptor) return EBADF;
  device = DeviceOf(*descriptor);
  // The device may be null when EIO is returned, so callers use it only after a 0.
  return descriptor->hungUp || !device ? EIO : 0;
}

int FakeLines::ModemLines(int fd) {
  Device* device = nullptr;
  if (int err = Answering(fd, device)) return -err;
  if (!device->tty) return -ENOTTY;
  if (!device->modemLines) return -EINVAL;
  if (device->uartType == 0) return -EIO;  // the serial core marks such a port with an I/O error
  // DTR and RTS come from the tracked state, the other bits from what the test put in lines.
  return device->lines | (device->dtr ? TIOCM_DTR : 0) | (device->rts ? TIOCM_RTS : 0);
}

int FakeLines::UartType(int fd) {
  Device* device = nullptr;
  if (int err = Answering(fd, device)) return -err;
  return device->tty ? device->uartType : -ENOTTY;
}

int FakeLines::LowerDtrRts(int fd) {
  Device* device = nullptr;
  if (int err = Answering(fd, device)) return -err;
  // The lines belong to the device, not the descriptor, so this shows for all its holders until
  // the next open raises them.
  device->dtr = device->rts = false;
  return 0;
}

int FakeLines::Exclusive(int fd) {
  Device* device = nullptr;
  if (int err = Answering(fd, device)) return -err;
  return device->exclusive ? 1 : 0;
}

int FakeLines::SetExclusive(int fd, bool on) {
  Device* device = nullptr;
  if (int err = Answering(fd, device)) return -err;
  device->exclusive = on;
  // The hook is cleared before it runs, so it fires once and may itself call SetExclusive without
  // recursion.
  if (std::function<void()> act = std::exchange(afterExclusiveChange, nullptr)) act();
  return 0;
}

int FakeLines::HoldersElsewhere(const std::string& device) {
  ++calls;
  auto it = devices_.find(device);
  return it == devices_.end() ? 0 : it->second.visibleHolders;
}

// Like inotify_add_watch, the watch is on the file the path names now.
bool FakeLines::WatchOpens(const std::string& path) {
  ++calls;
  // The former watch and its pending events are dropped first, even if the new watch then fails.
  watched_.clear();
  watchedNode_ = 0;
  events_ = {};
  lastEvent_ = 0;
  // An empty path means to stop watching, and that counts as success.
  if (path.empty() || watchFails || !devices_.count(path)) return path.empty();
  watched_ = path;
  watchedNode_ = devices_.at(path).node;
  return true;
}

OpenCloseEvents FakeLines::TakeOpenCloseEvents() {
  ++calls;
  uint64_t count;
  // Reading resets the eventfd counter to zero, so it is no longer readable until the next Signal.
  if (read(eventFd_, &count, sizeof count) < 0) {
    // Nothing was waiting.
  }
  OpenCloseEvents events = events_;
  events.lost = loseEvents;
  loseEvents = false;
  events_ = {};
  // Forgetting the last kind lets an equal event count again after this read.
  lastEvent_ = 0;
  return events;
}

}  // namespace kl::test
