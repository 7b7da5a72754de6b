#include "platform/qt/qt_single_instance.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace kl {
namespace {

constexpr int kConnectTimeoutMs = 2000;
constexpr int kBacklog = 16;
constexpr int kPauseMs = 250;      // accepting again after the descriptors ran out
constexpr int kMaxRetryMs = 8000;  // listening again after a failure, backing off to this

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~UniqueFd() {
    if (fd_ >= 0) close(fd_);
  }
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// A folder nobody else can write to: a real folder (no link) of ours, not writable by others.
bool PrivateFolder(const QByteArray& path) {
  struct stat info = {};
  return lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
         (info.st_mode & 022) == 0;
}

// Our own folder: created 0700 when missing, narrowed to 0700, refused when someone else made it.
QByteArray OwnFolder(const QByteArray& path) {
  mkdir(path.constData(), 0700);
  struct stat info = {};
  if (lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) return {};
  if ((info.st_mode & 077) != 0 && chmod(path.constData(), 0700) != 0) return {};
  return path;
}

QByteArray HomeFolder() {
  const QByteArray home = qgetenv("HOME");
  if (home.startsWith('/')) return home;
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? QByteArray(entry->pw_dir) : QByteArray();
}

QByteArray CacheFolder() {
  QByteArray cache = qgetenv("XDG_CACHE_HOME");
  if (!cache.startsWith('/')) {
    const QByteArray home = HomeFolder();
    if (home.isEmpty()) return {};
    cache = home + "/.cache";
  }
  mkdir(cache.constData(), 0700);
  return OwnFolder(cache + "/kostlupe");
}

// The socket's address. A path too long for sun_path is reached through a descriptor of its
// folder, which `folder` keeps open while the address is in use.
bool MakeAddress(const QByteArray& path, sockaddr_un& address, UniqueFd& folder) {
  address = {};
  address.sun_family = AF_UNIX;
  QByteArray target = path;
  if (target.size() >= static_cast<qsizetype>(sizeof address.sun_path)) {
    const qsizetype slash = path.lastIndexOf('/');
    folder = UniqueFd(open(path.left(slash).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return false;
    target = "/proc/self/fd/" + QByteArray::number(folder.Get()) + path.mid(slash);
    if (target.size() >= static_cast<qsizetype>(sizeof address.sun_path)) return false;
  }
  std::memcpy(address.sun_path, target.constData(), static_cast<size_t>(target.size()));
  return true;
}

bool PeerIsUs(int fd) {
  struct ucred peer = {};
  socklen_t length = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == getuid();
}

bool SendAll(int fd, const QByteArray& bytes) {
  qsizetype sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += n;
  }
  return true;
}

// The second copy's side: one short connection per request, never waiting long.
class SocketFirstCopy : public FirstCopy {
 public:
  explicit SocketFirstCopy(QByteArray path) : path_(std::move(path)) {}

  std::optional<bool> IsVisible() override {
    const UniqueFd fd = Connect();
    if (!fd || !SendAll(fd.Get(), QByteArray::fromStdString(EncodeRequest(PeerRequest::IsVisible)))) {
      return std::nullopt;
    }
    QByteArray answer;
    char buffer[4];
    while (!answer.contains('\n') && answer.size() <= 2) {
      const ssize_t n = recv(fd.Get(), buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;  // closed, or the timeout passed
      answer.append(buffer, n);
    }
    if (answer == "1\n") return true;
    if (answer == "0\n") return false;
    return std::nullopt;
  }

  bool Send(PeerRequest request) override {
    const UniqueFd fd = Connect();
    return fd && SendAll(fd.Get(), QByteArray::fromStdString(EncodeRequest(request)));
  }

 private:
  UniqueFd Connect() const {
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return fd;
    // Both bound connect() too: a first copy that answers nothing cannot hang this one.
    const timeval timeout{kConnectTimeoutMs / 1000, (kConnectTimeoutMs % 1000) * 1000};
    setsockopt(fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_un address;
    UniqueFd folder;
    if (!MakeAddress(path_, address, folder)) return UniqueFd();
    while (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      if (errno != EINTR) return UniqueFd();
    }
    return fd;
  }

  QByteArray path_;
};

}  // namespace

// One accepted connection: what it sent so far, its requests and its deadline.
class QtSingleInstance::Connection : public QObject {
 public:
  Connection(int fd, QObject* owner) : QObject(owner), fd(fd), notifier(fd, QSocketNotifier::Read, this) {
    deadline.setSingleShot(true);
    deadline.start(kIdleMs);
  }
  ~Connection() override {
    notifier.setEnabled(false);
    if (fd >= 0) close(fd);
  }
  int fd;
  QSocketNotifier notifier;
  QTimer deadline;
  QByteArray pending;
  int requests = 0;
};

QtSingleInstance::QtSingleInstance() : folder_(RuntimeFolder()) {
  retry_.setSingleShot(true);
  connect(&retry_, &QTimer::timeout, this, [this] {
    if (listenFd_ >= 0) {
      listenNotifier_->setEnabled(true);
    } else if (!Listen()) {
      ListenLater();
    }
  });
}

QtSingleInstance::~QtSingleInstance() {
  for (Connection* connection : connections_) delete connection;
  connections_.clear();
  if (listenFd_ >= 0) {
    StopListening();
    unlink(QFile::encodeName(SocketPath()).constData());
  }
  if (lockFd_ >= 0) close(lockFd_);
}

QString QtSingleInstance::RuntimeFolder(const QByteArray& tmpRoot) {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (runtime.startsWith('/') && PrivateFolder(runtime)) return QFile::decodeName(runtime);
  QByteArray folder = OwnFolder(tmpRoot + "/kostlupe-" + QByteArray::number(getuid()));
  if (folder.isEmpty()) folder = CacheFolder();
  return QFile::decodeName(folder);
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
  unlink(QFile::encodeName(SocketPath()).constData());
  return first_ = true;
}

void QtSingleInstance::Serve(PeerRequestHandler& handler) {
  if (!IsFirst() || folder_.isEmpty() || lockFd_ < 0) return;
  handler_ = &handler;
  if (!Listen()) ListenLater();
}

bool QtSingleInstance::Listen() {
  const QByteArray path = QFile::encodeName(SocketPath());
  sockaddr_un address;
  UniqueFd folder;
  if (!MakeAddress(path, address, folder)) return false;
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  unlink(path.constData());  // we hold the lock: a file there is a dead server's
  if (bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
  if (chmod(path.constData(), 0700) != 0 || listen(fd.Get(), kBacklog) != 0) {
    unlink(path.constData());
    return false;
  }
  listenFd_ = fd.Release();
  listenNotifier_ = std::make_unique<QuietNotifier>(listenFd_);
  connect(listenNotifier_.get(), &QuietNotifier::activated, this, [this] { Accept(); });
  retryMs_ = 0;
  return true;
}

void QtSingleInstance::StopListening() {
  listenNotifier_.reset();
  close(listenFd_);
  listenFd_ = -1;
}

void QtSingleInstance::ListenLater() {
  retryMs_ = retryMs_ == 0 ? kPauseMs : std::min(retryMs_ * 2, kMaxRetryMs);
  retry_.start(retryMs_);
}

// Takes new connections up to the cap; the rest wait in the backlog until one is done.
void QtSingleInstance::Accept() {
  while (static_cast<int>(connections_.size()) < kMaxConnections) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO || errno == EPERM) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors: the pending connection stays, so wait instead of spinning.
        listenNotifier_->setEnabled(false);
        retry_.start(kPauseMs);
        return;
      }
      StopListening();  // the socket itself is broken: a new one
      if (!Listen()) ListenLater();
      return;
    }
    if (!PeerIsUs(fd)) {
      close(fd);
      continue;
    }
    auto* connection = new Connection(fd, this);
    connections_.push_back(connection);
    connect(&connection->notifier, &QSocketNotifier::activated, this, [this, connection] { Read(connection); });
    connect(&connection->deadline, &QTimer::timeout, this, [this, connection] { Drop(connection); });
  }
  listenNotifier_->setEnabled(false);
}

void QtSingleInstance::Read(Connection* connection) {
  char buffer[256];
  for (;;) {
    const ssize_t n = recv(connection->fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) return Drop(connection);  // the peer is done (or gone)
    connection->pending.append(buffer, n);
    qsizetype end;
    while ((end = connection->pending.indexOf('\n')) >= 0) {
      const QByteArray line = connection->pending.left(end + 1);
      connection->pending.remove(0, end + 1);
      if (!Take(connection, line)) return Drop(connection);
    }
    if (connection->pending.size() > kMaxLine) return Drop(connection);
  }
}

// One line of a connection; false when the connection is to be dropped.
bool QtSingleInstance::Take(Connection* connection, const QByteArray& line) {
  const std::optional<PeerRequest> request = line.size() <= kMaxLine ? DecodeRequest(line.toStdString()) : std::nullopt;
  if (!request || ++connection->requests > kMaxRequests) return false;
  connection->deadline.start(kIdleMs);
  if (*request == PeerRequest::IsVisible) {
    return send(connection->fd, handler_->IsVisible() ? "1\n" : "0\n", 2, MSG_NOSIGNAL | MSG_DONTWAIT) == 2;
  }
  // The handler may open a menu or a dialog with a loop of its own: never inside this slot.
  QTimer::singleShot(0, this, [this, request] { Deliver(*request); });
  return true;
}

// Deleted later: the connection's own notifier or timer may be the one calling.
void QtSingleInstance::Drop(Connection* connection) {
  if (std::erase(connections_, connection) == 0) return;
  connection->notifier.setEnabled(false);
  connection->deadline.stop();
  connection->deleteLater();
  if (listenFd_ >= 0 && !retry_.isActive()) listenNotifier_->setEnabled(true);
}

void QtSingleInstance::Deliver(PeerRequest request) {
  switch (request) {
    case PeerRequest::FocusAndPopup:
      handler_->FocusAndPopup();
      break;
    case PeerRequest::Show:
      handler_->Show();
      break;
    case PeerRequest::Command501:
      handler_->Command(501);
      break;
    case PeerRequest::Command601:
      handler_->Command(601);
      break;
    case PeerRequest::CloseStatistics:
      handler_->CloseStatistics();
      break;
    case PeerRequest::IsVisible:
      break;
  }
}

std::unique_ptr<FirstCopy> QtSingleInstance::ConnectToFirst() {
  if (folder_.isEmpty()) return nullptr;
  return std::make_unique<SocketFirstCopy>(QFile::encodeName(SocketPath()));
}

}  // namespace kl
