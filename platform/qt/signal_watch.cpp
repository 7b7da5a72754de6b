/*
 * Carries a signal out of its handler into a callback that may run ordinary code. OnSignal puts
 * the signal's number into a pipe as one byte, and the notifier on the read end runs Drain, which
 * hands each byte to the callback. The write end is a global because a handler is given no object.
 */
#include "platform/qt/signal_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace kl {
namespace {

std::atomic<int> writeEnd{-1};

void OnSignal(int number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  const int fd = writeEnd.load();
  if (fd >= 0 && write(fd, &byte, 1) < 0) {
    // Nothing to do in a signal handler; the pipe is full of wake-ups already.
  }
  // write may change errno, which the interrupted code may be about to read.
  errno = saved;
}

}  // namespace

SignalWatch::SignalWatch(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
  if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  writeEnd.store(fds_[1]);
  notifier_ = std::make_unique<QuietNotifier>(fds_[0]);
  connect(notifier_.get(), &QuietNotifier::activated, this, [this] { Drain(); });
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &previous_[i]);
}

SignalWatch::~SignalWatch() {
  if (fds_[0] < 0) return;
  // The old handlers come back first, so that no new signal starts OnSignal while the pipe is
  // taken down.
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  writeEnd.store(-1);
  notifier_.reset();
  close(fds_[0]);
  close(fds_[1]);
}

void SignalWatch::Drain() {
  unsigned char byte = 0;
  while (read(fds_[0], &byte, 1) == 1) onSignal_(byte);
}

}  // namespace kl
