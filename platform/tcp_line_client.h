#pragma once
// A TCP client that never waits: each Poll moves name resolution (in a thread of its own, given up
// after a bound), connecting and reading on by what is ready and returns the whole lines that
// arrived. A failed or lost connection is tried
// again after a pause that grows up to a minute. One read takes a bounded amount, so a fast
// sender never keeps the caller from its other work; a sender that stays busier than any line
// source of ours could is dropped and tried again like a lost connection.
#include <netdb.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kl {

class TcpLineClient {
 public:
  // UnknownName: the name service knows no such name; NoNameAnswer: it gave no answer in time.
  enum class Failure { None, Unreachable, Refused, Lost, UnknownName, NoNameAnswer };

  TcpLineClient(std::string host, uint16_t port, size_t maxLineLength);
  ~TcpLineClient();
  TcpLineClient(const TcpLineClient&) = delete;
  TcpLineClient& operator=(const TcpLineClient&) = delete;

  // nowMs: a monotonic millisecond count.
  std::vector<std::string> Poll(uint32_t nowMs);
  // Resolution, connecting, time-outs and the retry pause, without reading.
  void Step(uint32_t nowMs);
  // What the socket has for us: the end of a connection attempt, or up to kReadLimit bytes.
  std::vector<std::string> ReadReady(uint32_t nowMs);
  bool Connected() const { return state_ == State::Connected; }
  bool Resolving() const { return state_ == State::Resolving; }
  // Bytes of a line that has not ended yet (or the rest of an over-long one) are waiting.
  bool PartialLine() const { return !partial_.empty() || skipping_; }
  // Why the last attempt or connection ended; None once connected again.
  Failure LastFailure() const { return failure_; }
  // Told of each socket right after it is made (open true) and right before it is closed, so that
  // a watch on it ends before its number can be taken again.
  void OnSocket(std::function<void(int fd, bool open)> hook) { socketHook_ = std::move(hook); }

  static constexpr size_t kReadLimit = 64 * 1024;
  // More in each of kBusySeconds seconds in a row is no call monitor's traffic.
  static constexpr size_t kBusyLines = 2000;
  static constexpr size_t kBusyBytes = 256 * 1024;
  static constexpr int kBusySeconds = 3;

 private:
  enum class State { Waiting, Resolving, Connecting, Connected };
  void Resolve(uint32_t nowMs);
  void TakeResolution(uint32_t nowMs);
  void ConnectNext(uint32_t nowMs);
  void CheckConnected(uint32_t nowMs);
  void Read(std::vector<std::string>& lines, uint32_t nowMs);
  void Split(const char* bytes, size_t count, std::vector<std::string>& lines);
  bool TooBusy(uint32_t nowMs, size_t bytes, size_t lines);
  void MarkConnected();
  void Fail(Failure failure, uint32_t nowMs);
  void CloseSocket();

  std::string host_, service_;
  size_t maxLineLength_;
  State state_ = State::Waiting;
  Failure failure_ = Failure::None;
  uint32_t retryAt_ = 0, deadline_ = 0, pauseMs_ = 1000;
  bool started_ = false;
  struct Resolution;
  std::shared_ptr<Resolution> resolution_;
  std::shared_ptr<Resolution> resolved_;  // the addresses being tried
  const addrinfo* next_ = nullptr;
  int socket_ = -1;
  std::function<void(int, bool)> socketHook_;
  std::string partial_;
  bool skipping_ = false;  // the rest of an over-long line is dropped
  // The traffic of the current second and how many seconds before it were busy in a row.
  uint32_t secondStart_ = 0;
  size_t secondLines_ = 0, secondBytes_ = 0;
  int busySeconds_ = 0;
};

}  // namespace kl
