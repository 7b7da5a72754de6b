#pragma once
// A router's call monitor for tests: a TCP server on the loopback address that the test tells
// what to send, when to drop the connection and when to stop listening.
#include <cstdint>
#include <string>

namespace kl::test {

class FakeCallMonitor {
 public:
  FakeCallMonitor();  // listens on a free port
  ~FakeCallMonitor();
  FakeCallMonitor(const FakeCallMonitor&) = delete;
  FakeCallMonitor& operator=(const FakeCallMonitor&) = delete;

  uint16_t Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Takes the next connection; false when none came in time.
  bool Accept(int timeoutMs = 5000);
  void Send(const std::string& bytes);
  void SendLine(const std::string& line) { Send(line + "\r\n"); }
  // Waits until all of it is sent; false once the connection is gone.
  bool SendAll(const std::string& bytes);
  void Drop();           // closes the connection taken
  void StopListening();  // connections are refused from now on
  void ListenAgain();    // on the same port
  int Accepted() const { return accepted_; }

 private:
  void Listen(uint16_t port);
  int listener_ = -1, client_ = -1;
  uint16_t port_ = 0;
  int accepted_ = 0;
};

}  // namespace kl::test
