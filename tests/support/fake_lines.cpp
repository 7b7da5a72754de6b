#include "support/fake_lines.h"

#include <cerrno>

namespace kl::test {

void FakeLines::Opened(const std::string& path) {
  Device& device = devices_.at(path);
  ++device.opens;
  device.dtr = device.rts = true;
  if (path == watched_) Report('o');
}

void FakeLines::Closed(const std::string& path) {
  Device& device = devices_.at(path);
  if (--device.opens == 0) device.dtr = device.rts = false;
  if (path == watched_) Report('c');
}

// Like inotify, an event equal to the last one not read yet is merged into it.
void FakeLines::Report(char kind) {
  if (kind == lastEvent_) return;
  lastEvent_ = kind;
  ++(kind == 'o' ? events_.opens : events_.closes);
}

void FakeLines::OtherOpens(const std::string& path, bool hidden) {
  Opened(path);
  ++(hidden ? At(path).hiddenHolders : At(path).visibleHolders);
}

void FakeLines::OtherCloses(const std::string& path, bool hidden) {
  Closed(path);
  --(hidden ? At(path).hiddenHolders : At(path).visibleHolders);
}

void FakeLines::HangUp(const std::string& path) {
  for (auto& [fd, descriptor] : fds_) {
    if (descriptor.path == path) descriptor.hungUp = true;
  }
}

std::string FakeLines::ResolvePath(const std::string& path) {
  ++calls;
  std::string resolved = path;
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

int FakeLines::Open(const std::string& path) {
  ++calls;
  auto it = devices_.find(path);
  if (it == devices_.end()) return -ENOENT;
  if (it->second.openError) return -it->second.openError;
  Opened(path);
  ++ourOpens;
  fds_[nextFd_] = {path};
  return nextFd_++;
}

void FakeLines::Close(int fd) {
  ++calls;
  Descriptor* descriptor = Find(fd);
  if (!descriptor) return;
  std::string path = descriptor->path;
  fds_.erase(fd);
  ++ourCloses;
  Closed(path);
}

bool FakeLines::IsTty(int fd) {
  ++calls;
  Descriptor* descriptor = Find(fd);
  return descriptor && At(descriptor->path).tty;
}

int FakeLines::ModemLines(int fd) {
  ++calls;
  Descriptor* descriptor = Find(fd);
  if (!descriptor) return -EBADF;
  if (descriptor->hungUp) return -EIO;
  const Device& device = At(descriptor->path);
  if (!device.tty) return -ENOTTY;
  if (!device.modemLines) return -EINVAL;
  if (device.uartType == 0) return -EIO;  // the serial core marks such a port with an I/O error
  return device.lines | (device.dtr ? TIOCM_DTR : 0) | (device.rts ? TIOCM_RTS : 0);
}

int FakeLines::UartType(int fd) {
  ++calls;
  Descriptor* descriptor = Find(fd);
  if (!descriptor) return -EBADF;
  return At(descriptor->path).tty ? At(descriptor->path).uartType : -ENOTTY;
}

int FakeLines::LowerDtrRts(int fd) {
  ++calls;
  Descriptor* descriptor = Find(fd);
  if (!descriptor) return -EBADF;
  if (descriptor->hungUp) return -EIO;
  At(descriptor->path).dtr = At(descriptor->path).rts = false;
  return 0;
}

int FakeLines::HoldersElsewhere(const std::string& device) {
  ++calls;
  auto it = devices_.find(device);
  return it == devices_.end() ? 0 : it->second.visibleHolders;
}

bool FakeLines::WatchOpens(const std::string& path) {
  ++calls;
  watched_.clear();
  events_ = {};
  lastEvent_ = 0;
  if (path.empty()) return true;
  if (watchFails) return false;
  watched_ = path;
  return true;
}

OpenCloseEvents FakeLines::TakeOpenCloseEvents() {
  ++calls;
  OpenCloseEvents events = events_;
  events.lost = loseEvents;
  loseEvents = false;
  events_ = {};
  lastEvent_ = 0;
  return events;
}

}  // namespace kl::test
