#pragma once
// A read notifier for descriptors that stay quiet nearly all the time: the signal pipe and the
// other-copy link's listening socket. A thread of its own waits on them, so the event loop polls
// nothing extra at each of its wake-ups (every descriptor it polls costs each idle second). When
// the descriptor becomes readable, `activated` is emitted on the thread the notifier belongs to;
// once the slots have returned the descriptor is waited on again while the notifier is enabled,
// so that, as with QSocketNotifier, it fires again as long as something is left to read.
// Notifiers are made, changed and deleted on the GUI thread only.
#include <QObject>

namespace kl {

class QuietNotifier : public QObject {
  Q_OBJECT
 public:
  explicit QuietNotifier(int fd, QObject* parent = nullptr);
  ~QuietNotifier() override;

  void setEnabled(bool enabled);
  bool isEnabled() const { return enabled_; }

 signals:
  void activated();

 private:
  Q_INVOKABLE void Fire();  // called by the waiting thread, through the event loop

  bool enabled_ = true;
  int key_;
};

}  // namespace kl
