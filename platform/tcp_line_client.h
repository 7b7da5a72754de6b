#pragma once
// A TCP client that never waits: each Poll moves name resolution, connecting and reading on by
// what is ready and returns the whole lines that arrived. A failed or lost connection is tried
// again after a pause that grows up to a minute.
#include <netdb.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kl {

class TcpLineClient {
 public:
  enum class Failure { None, Unreachable, Refused, Lost };

  TcpLineClient(std::string host, uint16_t port, size_t maxLineLength);
  ~TcpLineClient();
  TcpLineClient(const TcpLineClient&) = delete;
  TcpLineClient& operator=(const TcpLineClient&) = delete;

  // nowMs: a monotonic millisecond count.
  std::vector<std::string> Poll(uint32_t nowMs);
  bool Connected() const { return state_ == State::Connected; }
  // Why the last attempt or connection ended; None once connected again.
  Failure LastFailure() const { return failure_; }

 private:
  enum class State { Waiting, Resolving, Connecting, Connected };
  void Resolve();
  void TakeResolution(uint32_t nowMs);
  void ConnectNext(uint32_t nowMs);
  void CheckConnected(uint32_t nowMs);
  void Read(std::vector<std::string>& lines, uint32_t nowMs);
  void Fail(Failure failure, uint32_t nowMs);
  void CloseSocket();
  void EndResolution();

  std::string host_, service_;
  size_t maxLineLength_;
  State state_ = State::Waiting;
  Failure failure_ = Failure::None;
  uint32_t retryAt_ = 0, deadline_ = 0, pauseMs_ = 1000;
  bool started_ = false;
  struct Resolution;
  std::unique_ptr<Resolution> resolution_;
  addrinfo* addresses_ = nullptr;
  addrinfo* next_ = nullptr;
  int socket_ = -1;
  std::string partial_;
  bool skipping_ = false;  // the rest of an over-long line is dropped
};

}  // namespace kl
