#pragma once
// One running copy per user: a lock file decides which copy is the first, and the first copy
// answers the second one on a local AF_UNIX socket beside it.
#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

#include "platform/instance.h"
#include "platform/qt/quiet_notifier.h"

namespace kl {

class QtSingleInstance : public QObject, public SingleInstance {
  Q_OBJECT
 public:
  QtSingleInstance();
  ~QtSingleInstance() override;

  bool IsFirst() override;
  void Serve(PeerRequestHandler& handler) override;
  std::unique_ptr<FirstCopy> ConnectToFirst() override;

  // The folder of the lock file and the socket, private to this user: $XDG_RUNTIME_DIR, else
  // <tmpRoot>/kostlupe-<uid>, else $XDG_CACHE_HOME/kostlupe (~/.cache/kostlupe); empty when
  // none of them is safe.
  static QString RuntimeFolder(const QByteArray& tmpRoot = "/tmp");
  QString SocketPath() const { return folder_ + QStringLiteral("/kostlupe.socket"); }
  QString LockPath() const { return folder_ + QStringLiteral("/kostlupe.lock"); }
  // For tests: whether the socket is listening at the moment.
  bool Listening() const { return listenFd_ >= 0; }

  static constexpr int kMaxLine = 64;
  static constexpr int kMaxRequests = 8;
  static constexpr int kMaxConnections = 4;
  static constexpr int kIdleMs = 1000;

 private:
  class Connection;

  bool Listen();
  void StopListening();
  void ListenLater();
  void Accept();
  void Read(Connection* connection);
  bool Take(Connection* connection, const QByteArray& line);
  void Drop(Connection* connection);
  void Deliver(PeerRequest request);

  QString folder_;
  int lockFd_ = -1;
  bool checked_ = false;
  bool first_ = true;
  PeerRequestHandler* handler_ = nullptr;
  int listenFd_ = -1;
  std::unique_ptr<QuietNotifier> listenNotifier_;
  QTimer retry_;
  int retryMs_ = 0;
  std::vector<Connection*> connections_;
};

}  // namespace kl
