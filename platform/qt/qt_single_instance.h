#pragma once
// One running copy per user: a lock file decides which copy is the first, and the first copy
// answers the second one on a local socket beside it.
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <memory>

#include "platform/instance.h"

class QLocalSocket;

namespace kl {

class QtSingleInstance : public QObject, public SingleInstance {
  Q_OBJECT
 public:
  QtSingleInstance();
  ~QtSingleInstance() override;

  bool IsFirst() override;
  void Serve(PeerRequestHandler& handler) override;
  std::unique_ptr<FirstCopy> ConnectToFirst() override;

  // The folder of the lock file and the socket; empty when there is no safe one.
  static QString RuntimeFolder();
  QString SocketPath() const { return folder_ + QStringLiteral("/kostlupe.socket"); }
  QString LockPath() const { return folder_ + QStringLiteral("/kostlupe.lock"); }

  static constexpr int kMaxLine = 64;
  static constexpr int kMaxRequests = 8;

 private:
  void Accept();
  void Read(QLocalSocket* socket);
  void Handle(QLocalSocket* socket, PeerRequest request);

  QString folder_;
  int lockFd_ = -1;
  bool checked_ = false;
  bool first_ = true;
  PeerRequestHandler* handler_ = nullptr;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace kl
