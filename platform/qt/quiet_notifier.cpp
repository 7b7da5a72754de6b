#include "platform/qt/quiet_notifier.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QPointer>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kl {
namespace {

// The thread that waits for all notifiers. It lives while a notifier does; its wake-up
// descriptor tells it that the set of descriptors to wait on has changed, or that it is to end.
class Waiter {
 public:
  Waiter() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    thread_ = std::thread([this] { Run(); });
    pthread_setname_np(thread_.native_handle(), "QuietNotifier");
  }
  ~Waiter() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    Wake();
    thread_.join();
    close(wake_);
  }

  int Add(int fd, QuietNotifier* notifier) {
    std::lock_guard lock(mutex_);
    const int key = nextKey_++;
    entries_[key] = {fd, notifier, true};
    Wake();
    return key;
  }
  void Remove(int key) {
    std::lock_guard lock(mutex_);
    entries_.erase(key);
    Wake();
  }
  void Arm(int key, bool armed) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(key);
    if (found == entries_.end() || found->second.armed == armed) return;
    found->second.armed = armed;
    Wake();
  }
  bool Empty() {
    std::lock_guard lock(mutex_);
    return entries_.empty();
  }

 private:
  struct Entry {
    int fd;
    QuietNotifier* notifier;
    bool armed;  // waited on; cleared when the descriptor fired, until the slots have run
  };

  void Wake() const {
    const uint64_t one = 1;
    if (write(wake_, &one, sizeof one) < 0) {
      // The counter is full only with wake-ups not yet read: the thread wakes anyway.
    }
  }

  void Run() {
    std::vector<pollfd> fds;
    std::vector<int> keys;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (ending_) return;
        fds.assign(1, {wake_, POLLIN, 0});
        keys.assign(1, -1);
        for (const auto& [key, entry] : entries_) {
          if (!entry.armed) continue;
          fds.push_back({entry.fd, POLLIN, 0});
          keys.push_back(key);
        }
      }
      if (poll(fds.data(), fds.size(), -1) < 0) continue;  // EINTR: a signal landed here
      if (fds[0].revents != 0) {
        uint64_t count = 0;
        if (read(wake_, &count, sizeof count) < 0) {
          // Nothing was left to read: another wake-up read it already.
        }
      }
      std::lock_guard lock(mutex_);
      for (size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        const auto found = entries_.find(keys[i]);
        if (found == entries_.end() || !found->second.armed) continue;
        found->second.armed = false;
        // Posted under the lock: the notifier cannot be deleted meanwhile, and a call posted to
        // it is dropped with it when it is deleted before the call runs.
        QMetaObject::invokeMethod(found->second.notifier, "Fire", Qt::QueuedConnection);
      }
    }
  }

  const int wake_;
  std::mutex mutex_;
  std::map<int, Entry> entries_;
  int nextKey_ = 0;
  bool ending_ = false;
  std::thread thread_;
};

std::unique_ptr<Waiter> waiter;

}  // namespace

QuietNotifier::QuietNotifier(int fd, QObject* parent) : QObject(parent) {
  if (!waiter) waiter = std::make_unique<Waiter>();
  key_ = waiter->Add(fd, this);
}

QuietNotifier::~QuietNotifier() {
  waiter->Remove(key_);
  if (waiter->Empty()) waiter.reset();
}

void QuietNotifier::setEnabled(bool enabled) {
  enabled_ = enabled;
  waiter->Arm(key_, enabled);
}

void QuietNotifier::Fire() {
  if (!enabled_) return;
  const QPointer<QuietNotifier> self(this);
  emit activated();
  // A slot may have deleted the notifier, or disabled it to wait until it can take more.
  if (self && enabled_) waiter->Arm(key_, true);
}

}  // namespace kl
