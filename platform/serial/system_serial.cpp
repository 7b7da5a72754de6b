/*
 * Answers questions about serial devices and drives their control lines through Linux system
 * calls, most of them on a descriptor that Open returned and that the caller gives back through
 * Close. Open and the ioctl queries report failure as a negative errno value, so one int carries
 * both outcomes. Apart from these, one inotify queue records opens and closes of a watched path:
 * WatchOpens sets it up, EventDescriptor gives the descriptor to wait on, and TakeOpenCloseEvents
 * drains it. That queue and its current watch are the sole state kept between calls.
 */
#include "platform/serial/system_serial.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace kl {
namespace {

class SystemSerial : public SerialSystem {
 public:
  ~SystemSerial() override { StopWatching(); }

  std::string ResolvePath(const std::string& path) override {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : "";
  }

  FileKind Kind(const std::string& path) override {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return FileKind::Missing;
    return S_ISCHR(st.st_mode) ? FileKind::CharDevice : FileKind::Other;
  }

  std::optional<std::string> ReadText(const std::string& path) override {
    // O_NONBLOCK keeps the open from waiting, for instance on a FIFO without a writer, and
    // O_NOCTTY keeps a terminal from becoming the controlling one. A single read follows, so at
    // most 4096 bytes come back.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    char buffer[4096];
    ssize_t got = read(fd, buffer, sizeof buffer);
    close(fd);
    if (got < 0) return std::nullopt;
    return std::string(buffer, static_cast<size_t>(got));
  }

  int Open(const std::string& path) override {
    // Without O_NONBLOCK, opening a port could wait for its carrier signal.
    int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    return fd >= 0 ? fd : -errno;
  }

  void Close(int fd) override { close(fd); }

  bool IsTty(int fd) override { return isatty(fd) == 1; }

  int ModemLines(int fd) override {
    int bits = 0;
    return ioctl(fd, TIOCMGET, &bits) == 0 ? bits : -errno;
  }

  int UartType(int fd) override {
    serial_struct info{};
    return ioctl(fd, TIOCGSERIAL, &info) == 0 ? info.type : -errno;
  }

  int LowerDtrRts(int fd) override {
    int bits = TIOCM_DTR | TIOCM_RTS;
    return ioctl(fd, TIOCMBIC, &bits) == 0 ? 0 : -errno;
  }

  // Signal 0 only checks the target. EPERM means the process exists but may not be signalled; zero
  // and negative ids would address process groups.
  bool ProcessAlive(int pid) override { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

  // Counts processes, not descriptors: one that has the device open twice adds 1. The device is
  // compared with link targets under /proc, so it must be a resolved path. An unreadable /proc
  // gives 0.
  int HoldersElsewhere(const std::string& device) override {
    int holders = 0;
    std::string self = std::to_string(getpid());
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    while (dirent* process = readdir(proc)) {
      if (!std::isdigit(static_cast<unsigned char>(process->d_name[0])) || self == process->d_name) continue;
      holders += HoldsOpen(std::string("/proc/") + process->d_name + "/fd", device);
    }
    closedir(proc);
    return holders;
  }

  int Exclusive(int fd) override {
    int exclusive = 0;
    return ioctl(fd, TIOCGEXCL, &exclusive) == 0 ? exclusive != 0 : -errno;
  }

  int SetExclusive(int fd, bool on) override { return ioctl(fd, on ? TIOCEXCL : TIOCNXCL) == 0 ? 0 : -errno; }

  // The queue stays when the watched file changes, so that whoever waits on it keeps waiting.
  bool WatchOpens(const std::string& path) override {
    if (path.empty()) {
      StopWatching();
      return true;
    }
    if (inotify_ < 0) inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) return false;
    int watch = inotify_add_watch(inotify_, path.c_str(), IN_OPEN | IN_CLOSE | IN_DELETE_SELF);
    // Adding a watch for the same inode returns the number already held; removing it then would
    // end the watch just renewed. A failed add gives -1, which drops the old watch as well.
    if (watch_ >= 0 && watch_ != watch) inotify_rm_watch(inotify_, watch_);
    watch_ = watch;
    return watch_ >= 0;
  }

  // Events of a watch that was replaced are passed by.
  OpenCloseEvents TakeOpenCloseEvents() override {
    OpenCloseEvents events;
    if (inotify_ < 0) return events;
    alignas(inotify_event) char buffer[4096];
    ssize_t got;
    while ((got = read(inotify_, buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        // An overflow event carries wd -1, so it has to be noticed before the comparison with
        // watch_.
        if (event->mask & IN_Q_OVERFLOW) events.lost = true;
        if (event->wd != watch_) continue;
        if (event->mask & IN_OPEN) ++events.opens;
        if (event->mask & IN_CLOSE) ++events.closes;
        if (event->mask & (IN_DELETE_SELF | IN_IGNORED)) events.gone = true;
      }
    }
    return events;
  }

  int EventDescriptor() override { return inotify_; }

 private:
  static bool HoldsOpen(const std::string& fdFolder, const std::string& device) {
    DIR* fds = opendir(fdFolder.c_str());
    if (!fds) return false;  // another user's process: not ours to see
    bool found = false;
    char target[PATH_MAX];
    while (dirent* entry = readdir(fds)) {
      if (entry->d_name[0] == '.') continue;
      // readlink writes no terminating zero, so the comparison below goes by the returned length.
      ssize_t length = readlink((fdFolder + "/" + entry->d_name).c_str(), target, sizeof target - 1);
      if (length > 0 && device.compare(0, std::string::npos, target, static_cast<size_t>(length)) == 0) {
        found = true;
        break;
      }
    }
    closedir(fds);
    return found;
  }

  void StopWatching() {
    // Closing the queue frees its watches too; a descriptor got earlier from EventDescriptor is
    // invalid from here on.
    if (inotify_ >= 0) close(inotify_);
    inotify_ = watch_ = -1;
  }

  int inotify_ = -1;
  int watch_ = -1;
};

}  // namespace

std::unique_ptr<SerialSystem> MakeSystemSerial() { return std::make_unique<SystemSerial>(); }

}  // namespace kl
