/*
 * Moves a TCP connection through Waiting, Resolving, Connecting and Connected without blocking the
 * caller, and cuts the received bytes into lines. Step starts an attempt and advances it;
 * ReadReady finishes a pending connect and reads; Poll does both in turn. The addresses found are
 * tried one after the other, and failures end in Fail, which clears what belonged to the
 * connection and sets the time of the next attempt. Only the resolver thread runs beside the
 * caller, and it shares nothing but a Resolution guarded by its mutex.
 */
#include "platform/tcp_line_client.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace kl {
namespace {

constexpr uint32_t kConnectTimeoutMs = 10000;
constexpr uint32_t kResolveTimeoutMs = 10000;
constexpr uint32_t kLongestPauseMs = 60000;

// The signed difference survives the wrap of the 32-bit count: with moment 0xFFFFFFFB and nowMs 5
// it is 10, so the moment is due. Moments must lie less than 2^31 ms (about 24 days) away.
bool Due(uint32_t nowMs, uint32_t moment) { return static_cast<int32_t>(nowMs - moment) >= 0; }

// A router that is switched off sends no reset: keep-alive finds out within about 90 s.
void KeepAlive(int fd) {
  // 60 s of silence, then three probes 10 s apart: 60 + 3 * 10 = 90 s.
  int on = 1, idle = 60, interval = 10, count = 3;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

TcpLineClient::Failure ResolutionFailure(int result) {
  switch (result) {
    case EAI_NONAME:
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
      return TcpLineClient::Failure::UnknownName;
    case EAI_AGAIN:
      return TcpLineClient::Failure::NoNameAnswer;  // the name servers did not answer
    default:
      return TcpLineClient::Failure::Unreachable;
  }
}

}  // namespace

// A resolver that never answers must not hold up the program: the name is resolved in a thread
// of its own, which shares this with the client and frees it when the client gave up first.
struct TcpLineClient::Resolution {
  // Guards the fields below until done is set; the thread writes nothing after that.
  std::mutex mutex;
  bool done = false;
  int result = 0;
  addrinfo* addresses = nullptr;
  ~Resolution() {
    if (addresses) freeaddrinfo(addresses);
  }
};

TcpLineClient::TcpLineClient(std::string host, uint16_t port, size_t maxLineLength)
    : host_(std::move(host)), service_(std::to_string(port)), maxLineLength_(maxLineLength) {}

// A resolver thread still under way is not waited for, since it holds its own share of the
// Resolution.
TcpLineClient::~TcpLineClient() { CloseSocket(); }

std::vector<std::string> TcpLineClient::Poll(uint32_t nowMs) {
  Step(nowMs);
  return ReadReady(nowMs);
}

void TcpLineClient::Step(uint32_t nowMs) {
  if (!started_ || (state_ == State::Waiting && Due(nowMs, retryAt_))) {
    started_ = true;
    Resolve(nowMs);
  }
  // The order lets one call go through several states: an answer taken here may start a connect
  // that the next line already finds complete.
  if (state_ == State::Resolving) TakeResolution(nowMs);
  if (state_ == State::Connecting) CheckConnected(nowMs);
  MarkConnected();
}

std::vector<std::string> TcpLineClient::ReadReady(uint32_t nowMs) {
  std::vector<std::string> lines;
  if (state_ == State::Connecting) CheckConnected(nowMs);
  if (state_ == State::Connected) Read(lines, nowMs);
  MarkConnected();
  return lines;
}

void TcpLineClient::MarkConnected() {
  // The pause differs from its initial 1000 ms only after Fail, which also sets failure_, so this
  // test covers both.
  if (state_ == State::Connected && failure_ != Failure::None) {
    failure_ = Failure::None;
    pauseMs_ = 1000;
  }
}

void TcpLineClient::Resolve(uint32_t nowMs) {
  auto resolution = std::make_shared<Resolution>();
  state_ = State::Resolving;
  deadline_ = nowMs + kResolveTimeoutMs;
  try {
    // Host and service are captured as copies, because the client may be destroyed while
    // getaddrinfo still runs.
    std::thread([resolution, host = host_, service = service_] {
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* addresses = nullptr;
      int result = getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses);
      std::lock_guard<std::mutex> lock(resolution->mutex);
      resolution->result = result;
      resolution->addresses = addresses;
      resolution->done = true;
    }).detach();
  } catch (const std::system_error&) {
    return Fail(Failure::Unreachable, nowMs);  // no thread to be had now: tried again later
  }
  resolution_ = std::move(resolution);
}

void TcpLineClient::TakeResolution(uint32_t nowMs) {
  bool done = false;
  int result = 0;
  {
    std::lock_guard<std::mutex> lock(resolution_->mutex);
    done = resolution_->done;
    result = resolution_->result;
  }
  // An answer that is there counts even when the deadline has passed.
  if (!done && !Due(nowMs, deadline_)) return;
  // Given up or done: a thread still asking keeps its request alive until it has its answer.
  std::shared_ptr<Resolution> taken = std::move(resolution_);
  if (!done) return Fail(Failure::NoNameAnswer, nowMs);
  if (result != 0) return Fail(ResolutionFailure(result), nowMs);
  // This frees the list of the previous attempt, into which next_ may still point, so next_ is set
  // right after it.
  resolved_ = std::move(taken);
  next_ = resolved_->addresses;
  if (!next_) return Fail(Failure::UnknownName, nowMs);
  ConnectNext(nowMs);
}

void TcpLineClient::ConnectNext(uint32_t nowMs) {
  Failure failure = Failure::Unreachable;
  for (; next_; next_ = next_->ai_next) {
    socket_ = socket(next_->ai_family, next_->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, next_->ai_protocol);
    if (socket_ < 0) continue;
    if (socketHook_) socketHook_(socket_, true);
    if (connect(socket_, next_->ai_addr, next_->ai_addrlen) == 0 || errno == EINPROGRESS) {
      // Moved on before returning, so that CheckConnected continues with the following address if
      // this one fails. Each address gets its own 10 s.
      next_ = next_->ai_next;
      state_ = State::Connecting;
      deadline_ = nowMs + kConnectTimeoutMs;
      return;
    }
    // errno is read before CloseSocket, whose hook and close could change it.
    if (errno == ECONNREFUSED) failure = Failure::Refused;
    CloseSocket();
  }
  Fail(failure, nowMs);
}

void TcpLineClient::CheckConnected(uint32_t nowMs) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  // getpeername succeeds only on a connected socket; until then SO_ERROR tells a failed attempt
  // from one still under way.
  if (getpeername(socket_, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
    KeepAlive(socket_);
    state_ = State::Connected;
    return;
  }
  int error = 0;
  socklen_t size = sizeof error;
  getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &size);
  if (error == 0 && !Due(nowMs, deadline_)) return;  // still connecting
  CloseSocket();
  // While addresses remain, the error of this one is dropped and no pause is made.
  if (next_) return ConnectNext(nowMs);
  Fail(error == ECONNREFUSED ? Failure::Refused : Failure::Unreachable, nowMs);
}

void TcpLineClient::Read(std::vector<std::string>& lines, uint32_t nowMs) {
  char buffer[16 * 1024];
  for (size_t taken = 0; taken < kReadLimit;) {
    // The size is capped by what is left of kReadLimit; bytes beyond it stay in the socket for the
    // next call.
    ssize_t got = recv(socket_, buffer, std::min(sizeof buffer, kReadLimit - taken), 0);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got < 0 && errno == EINTR) continue;
    // Zero means the peer closed the connection. Whole lines read earlier in this call are still
    // returned, unlike in the busy case below.
    if (got <= 0) return Fail(Failure::Lost, nowMs);
    size_t before = lines.size();
    Split(buffer, static_cast<size_t>(got), lines);
    taken += static_cast<size_t>(got);
    if (TooBusy(nowMs, static_cast<size_t>(got), lines.size() - before)) {
      lines.clear();
      return Fail(Failure::Lost, nowMs);
    }
  }
}

// An unfinished line stays in partial_ across reads. With maxLineLength_ 3, "abcd\nef\n" yields
// only "ef": the d makes four characters, so everything up to the newline is skipped. A line of
// exactly the maximum passes, and a carriage return is kept as part of it.
void TcpLineClient::Split(const char* bytes, size_t count, std::vector<std::string>& lines) {
  for (size_t i = 0; i < count; ++i) {
    char c = bytes[i];
    if (c == '\n') {
      if (!skipping_) lines.push_back(std::move(partial_));
      partial_.clear();
      skipping_ = false;
    } else if (!skipping_) {
      partial_ += c;
      if (partial_.size() > maxLineLength_) {
        partial_.clear();
        skipping_ = true;
      }
    }
  }
}

// Counted in whole seconds from the first byte of each; a quiet second in between starts afresh.
bool TcpLineClient::TooBusy(uint32_t nowMs, size_t bytes, size_t lines) {
  uint32_t since = nowMs - secondStart_;
  if (since >= 1000) {
    bool busy = secondLines_ > kBusyLines || secondBytes_ > kBusyBytes;
    // 2000 ms or more since the start means a whole second without data, which breaks the row.
    busySeconds_ = busy && since < 2000 ? busySeconds_ + 1 : 0;
    secondStart_ = nowMs;
    secondLines_ = secondBytes_ = 0;
  }
  secondLines_ += lines;
  secondBytes_ += bytes;
  bool busyNow = secondLines_ > kBusyLines || secondBytes_ > kBusyBytes;
  return busyNow && busySeconds_ >= kBusySeconds - 1;
}

void TcpLineClient::Fail(Failure failure, uint32_t nowMs) {
  CloseSocket();
  // Half a line from the old connection must not be joined to the first bytes of the next one.
  partial_.clear();
  skipping_ = false;
  busySeconds_ = 0;
  secondLines_ = secondBytes_ = 0;
  failure_ = failure;
  state_ = State::Waiting;
  // The current pause is used before it doubles: failures in a row wait 1, 2, 4, 8, 16, 32 and
  // then 60 s.
  retryAt_ = nowMs + pauseMs_;
  pauseMs_ = std::min(pauseMs_ * 2, kLongestPauseMs);
}

void TcpLineClient::CloseSocket() {
  if (socket_ < 0) return;
  if (socketHook_) socketHook_(socket_, false);
  close(socket_);
  // Marks the socket as gone, so a repeated call, such as the destructor's after Fail, neither
  // calls the hook nor closes a reused number.
  socket_ = -1;
}

}  // namespace kl
