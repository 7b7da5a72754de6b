#pragma once
// SIGTERM, SIGINT and SIGHUP as an event of the Qt loop (through a pipe written by the handler).
#include <QObject>
#include <csignal>
#include <functional>
#include <memory>

#include "platform/qt/quiet_notifier.h"

namespace kl {

class SignalWatch : public QObject {
  Q_OBJECT
 public:
  explicit SignalWatch(std::function<void(int)> onSignal);
  ~SignalWatch() override;

  static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

 private:
  void Drain();
  std::function<void(int)> onSignal_;
  int fds_[2] = {-1, -1};
  struct sigaction previous_[3] = {};
  std::unique_ptr<QuietNotifier> notifier_;
};

}  // namespace kl
