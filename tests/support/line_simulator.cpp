// A modem for the tests of the built program, preloaded into it (LD_PRELOAD). It stands in at the
// system's border for one device, a pseudo-terminal that a test owns:
//   KOSTLUPE_LINE_DEVICE  the device (the slave of the pseudo-terminal)
//   KOSTLUPE_LINE_STATE   a file with the lines the modem asserts, for example "CTS DSR DCD"
//   KOSTLUPE_LINE_COUNTS  a file the simulator keeps up to date with what the program did
// Every other file and descriptor is left alone. Opening and closing stay real, so another
// process that holds the device really holds it.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace {

using OpenAtFn = int (*)(int, const char*, int, ...);
using CloseFn = int (*)(int);
using IoctlFn = int (*)(int, unsigned long, ...);
using PollFn = int (*)(struct pollfd*, nfds_t, int);
using PpollFn = int (*)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*);

// The C library's functions, looked up once: a lookup at every call would weigh on what the
// benchmark measures.
template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
OpenAtFn RealOpenAt() {
  static OpenAtFn next = Next<OpenAtFn>("openat");
  return next;
}
CloseFn RealClose() {
  static CloseFn next = Next<CloseFn>("close");
  return next;
}
IoctlFn RealIoctl() {
  static IoctlFn next = Next<IoctlFn>("ioctl");
  return next;
}
PollFn RealPoll() {
  static PollFn next = Next<PollFn>("poll");
  return next;
}
PpollFn RealPpoll() {
  static PpollFn next = Next<PpollFn>("ppoll");
  return next;
}

struct Simulator {
  std::mutex mutex;
  bool ready = false;
  dev_t device = 0;
  const char* statePath = nullptr;
  int counts = -1;
  std::set<int> open;  // the program's descriptors of the device
  int opens = 0, closes = 0, looks = 0, lowered = 0, waitsHolding = 0;

  void SetUp() {
    if (ready) return;
    ready = true;
    const char* path = getenv("KOSTLUPE_LINE_DEVICE");
    statePath = getenv("KOSTLUPE_LINE_STATE");
    const char* countsPath = getenv("KOSTLUPE_LINE_COUNTS");
    struct stat st;
    if (path && stat(path, &st) == 0) device = st.st_rdev;
    if (countsPath) counts = RealOpenAt()(AT_FDCWD, countsPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Write();
  }
  bool IsDevice(int fd) {
    struct stat st;
    return device != 0 && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device;
  }
  // Fixed width, so that each update overwrites the last one whole.
  void Write() {
    if (counts < 0) return;
    char line[128];
    int length = std::snprintf(line, sizeof line, "opens=%08d closes=%08d looks=%08d lowered=%08d waits=%08d\n", opens,
                               closes, looks, lowered, waitsHolding);
    if (pwrite(counts, line, static_cast<size_t>(length), 0) < 0) return;
  }
  int ModemLines() {
    char text[128] = "";
    int fd = statePath ? RealOpenAt()(AT_FDCWD, statePath, O_RDONLY | O_CLOEXEC) : -1;
    if (fd >= 0) {
      ssize_t got = read(fd, text, sizeof text - 1);
      text[got > 0 ? got : 0] = '\0';
      RealClose()(fd);
    }
    int bits = TIOCM_DTR | TIOCM_RTS;
    if (std::strstr(text, "CTS")) bits |= TIOCM_CTS;
    if (std::strstr(text, "DSR")) bits |= TIOCM_DSR;
    if (std::strstr(text, "RI")) bits |= TIOCM_RNG;
    if (std::strstr(text, "DCD")) bits |= TIOCM_CAR;
    return bits;
  }
};

Simulator& Sim() {
  static Simulator simulator;
  return simulator;
}

int Opened(int fd) {
  if (fd < 0) return fd;
  Simulator& sim = Sim();
  std::lock_guard lock(sim.mutex);
  sim.SetUp();
  if (sim.IsDevice(fd)) {
    sim.open.insert(fd);
    ++sim.opens;
    sim.Write();
  }
  return fd;
}

mode_t ModeOf(int flags, va_list args) { return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0; }

// Only the program's own thread counts: the X connection's thread waits on its own.
void BeforeWait(bool blocking) {
  if (!blocking || gettid() != getpid()) return;
  Simulator& sim = Sim();
  std::lock_guard lock(sim.mutex);
  if (sim.open.empty()) return;
  ++sim.waitsHolding;
  sim.Write();
}

}  // namespace

extern "C" {

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeOf(flags, args);
  va_end(args);
  return Opened(RealOpenAt()(dir, path, flags, mode));
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeOf(flags, args);
  va_end(args);
  return Opened(RealOpenAt()(AT_FDCWD, path, flags, mode));
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeOf(flags, args);
  va_end(args);
  return Opened(RealOpenAt()(AT_FDCWD, path, flags, mode));
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeOf(flags, args);
  va_end(args);
  return Opened(RealOpenAt()(dir, path, flags, mode));
}

int __open_2(const char* path, int flags) { return Opened(RealOpenAt()(AT_FDCWD, path, flags)); }
int __open64_2(const char* path, int flags) { return Opened(RealOpenAt()(AT_FDCWD, path, flags)); }

int close(int fd) {
  {
    Simulator& sim = Sim();
    std::lock_guard lock(sim.mutex);
    if (sim.open.erase(fd)) {
      ++sim.closes;
      sim.Write();
    }
  }
  return RealClose()(fd);
}

int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  Simulator& sim = Sim();
  {
    std::lock_guard lock(sim.mutex);
    if (sim.open.count(fd)) {
      // A hung-up descriptor (the device gone) answers EIO to this as to every request.
      termios settings;
      if (request == TIOCMGET && RealIoctl()(fd, TCGETS, &settings) != 0) return -1;
      if (request == TIOCMGET) {
        ++sim.looks;
        *static_cast<int*>(argument) = sim.ModemLines();
        sim.Write();
        return 0;
      }
      if (request == TIOCMBIC || request == TIOCMBIS || request == TIOCMSET) {
        if (request == TIOCMBIC) ++sim.lowered;
        sim.Write();
        return 0;
      }
    }
  }
  return RealIoctl()(fd, request, argument);
}

int poll(struct pollfd* fds, nfds_t count, int timeout) {
  BeforeWait(timeout != 0);
  return RealPoll()(fds, count, timeout);
}

int ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask) {
  BeforeWait(!timeout || timeout->tv_sec != 0 || timeout->tv_nsec != 0);
  return RealPpoll()(fds, count, timeout, mask);
}
}
