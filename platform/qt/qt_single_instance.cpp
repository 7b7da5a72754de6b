#include "platform/qt/qt_single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QLocalSocket>
#include <QTimer>
#include <QVariant>

namespace kl {
namespace {

constexpr int kConnectTimeoutMs = 2000;

bool OwnedDirectory(const QByteArray& path) {
  struct stat info = {};
  return lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid();
}

// Our own folder under /tmp: created private, and refused when someone else made it.
QString PrivateTmpFolder() {
  const QByteArray path = QByteArray("/tmp/kostlupe-") + QByteArray::number(getuid());
  mkdir(path.constData(), 0700);
  struct stat info = {};
  if (lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) return {};
  if ((info.st_mode & 077) != 0 && chmod(path.constData(), 0700) != 0) return {};
  return QString::fromLocal8Bit(path);
}

bool PeerIsUs(QLocalSocket* socket) {
  struct ucred peer = {};
  socklen_t length = sizeof peer;
  const int fd = static_cast<int>(socket->socketDescriptor());
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == getuid();
}

class SocketFirstCopy : public FirstCopy {
 public:
  explicit SocketFirstCopy(QString path) : path_(std::move(path)) {}

  std::optional<bool> IsVisible() override {
    QLocalSocket socket;
    if (!Connect(socket) || !Write(socket, PeerRequest::IsVisible)) return std::nullopt;
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() <= 2) {
      if (!socket.bytesAvailable() && !socket.waitForReadyRead(kConnectTimeoutMs)) return std::nullopt;
      answer += socket.read(4);
    }
    if (answer == "1\n") return true;
    if (answer == "0\n") return false;
    return std::nullopt;
  }

  bool Send(PeerRequest request) override {
    QLocalSocket socket;
    if (!Connect(socket) || !Write(socket, request)) return false;
    socket.disconnectFromServer();
    return true;
  }

 private:
  bool Connect(QLocalSocket& socket) {
    socket.connectToServer(path_);
    return socket.waitForConnected(kConnectTimeoutMs);
  }

  static bool Write(QLocalSocket& socket, PeerRequest request) {
    const QByteArray line = QByteArray::fromStdString(EncodeRequest(request));
    if (socket.write(line) != line.size()) return false;
    while (socket.bytesToWrite() > 0) {
      if (!socket.waitForBytesWritten(kConnectTimeoutMs)) return false;
    }
    return true;
  }

  QString path_;
};

}  // namespace

QtSingleInstance::QtSingleInstance() : folder_(RuntimeFolder()) {}

QtSingleInstance::~QtSingleInstance() {
  if (server_) server_->close();
  if (lockFd_ >= 0) close(lockFd_);
}

QString QtSingleInstance::RuntimeFolder() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && OwnedDirectory(runtime)) return QString::fromLocal8Bit(runtime);
  return PrivateTmpFolder();
}

bool QtSingleInstance::IsFirst() {
  if (checked_) return first_;
  checked_ = true;
  // Without a safe folder nothing can guard the single copy: this one runs.
  if (folder_.isEmpty()) return first_ = true;
  const QByteArray lock = QFile::encodeName(LockPath());
  lockFd_ = open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) return first_ = true;
  if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    first_ = errno != EWOULDBLOCK;
    return first_;
  }
  // Holding the lock, any socket left is a crashed copy's.
  QLocalServer::removeServer(SocketPath());
  return first_ = true;
}

void QtSingleInstance::Serve(PeerRequestHandler& handler) {
  if (!IsFirst() || folder_.isEmpty() || lockFd_ < 0) return;
  handler_ = &handler;
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(SocketPath())) {
    server_.reset();
    return;
  }
  connect(server_.get(), &QLocalServer::newConnection, this, [this] { Accept(); });
}

void QtSingleInstance::Accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    if (!PeerIsUs(socket)) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    socket->setProperty("requests", 0);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
      Read(socket);
      socket->deleteLater();
    });
    Read(socket);
  }
}

void QtSingleInstance::Read(QLocalSocket* socket) {
  while (socket->state() == QLocalSocket::ConnectedState || socket->bytesAvailable() > 0) {
    if (!socket->canReadLine()) {
      if (socket->bytesAvailable() > kMaxLine) socket->abort();
      return;
    }
    const QByteArray line = socket->readLine(kMaxLine + 2);
    const int requests = socket->property("requests").toInt() + 1;
    socket->setProperty("requests", requests);
    const std::optional<PeerRequest> request =
        line.size() <= kMaxLine ? DecodeRequest(line.toStdString()) : std::nullopt;
    if (!request || requests > kMaxRequests) {
      socket->abort();
      return;
    }
    Handle(socket, *request);
  }
}

void QtSingleInstance::Handle(QLocalSocket* socket, PeerRequest request) {
  if (request == PeerRequest::IsVisible) {
    socket->write(handler_->IsVisible() ? "1\n" : "0\n");
    socket->flush();
    return;
  }
  // The handler may open a menu or a dialog with a loop of its own: never inside this slot.
  PeerRequestHandler* handler = handler_;
  QTimer::singleShot(0, server_.get(), [handler, request] {
    switch (request) {
      case PeerRequest::FocusAndPopup:
        handler->FocusAndPopup();
        break;
      case PeerRequest::Show:
        handler->Show();
        break;
      case PeerRequest::Command501:
        handler->Command(501);
        break;
      case PeerRequest::Command601:
        handler->Command(601);
        break;
      case PeerRequest::CloseStatistics:
        handler->CloseStatistics();
        break;
      case PeerRequest::IsVisible:
        break;
    }
  });
}

std::unique_ptr<FirstCopy> QtSingleInstance::ConnectToFirst() {
  if (folder_.isEmpty()) return nullptr;
  return std::make_unique<SocketFirstCopy>(SocketPath());
}

}  // namespace kl
