/*
 * Runs a TCP server on the loopback address that serves one client at a time. The constructor
 * starts listening, Accept takes a waiting connection, Send and SendAll write to it, and Drop
 * closes it. Both sockets are -1 while closed, and the port number outlives the listener so that
 * ListenAgain can bind it again.
 */
#include "support/fake_call_monitor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

namespace kl::test {

// A port below the kernel's range for outgoing connections: while the monitor is away between
// StopListening and ListenAgain, no connection of a test running beside it can take its number.
FakeCallMonitor::FakeCallMonitor() {
  std::random_device random;
  // A failed Listen leaves listener_ at -1, so the loop tries another port from 20000 to 31999.
  for (int attempt = 0; attempt < 100 && listener_ < 0; ++attempt) {
    Listen(static_cast<uint16_t>(20000 + random() % 12000));
  }
  if (listener_ < 0) Listen(0);
}

FakeCallMonitor::~FakeCallMonitor() {
  Drop();
  StopListening();
}

void FakeCallMonitor::Listen(uint16_t port) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  // Lets ListenAgain bind the port while old connections on it are still in TIME_WAIT.
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 4) != 0) {
    StopListening();
    return;
  }
  // Asks for the port really bound, which differs from the argument when that was 0.
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

bool FakeCallMonitor::Accept(int timeoutMs) {
  pollfd ready{listener_, POLLIN, 0};
  if (listener_ < 0 || poll(&ready, 1, timeoutMs) != 1) return false;
  // The old client goes once a new one is waiting; a timeout leaves it connected.
  Drop();
  client_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client_ >= 0) ++accepted_;
  return client_ >= 0;
}

void FakeCallMonitor::Send(const std::string& bytes) {
  if (client_ >= 0) (void)!send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

bool FakeCallMonitor::SendAll(const std::string& bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    // send may take part of the data, so the loop continues from there. MSG_NOSIGNAL turns a
    // closed peer into an error instead of a SIGPIPE that would end the test process.
    ssize_t now = send(client_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (now <= 0) return false;
    sent += static_cast<size_t>(now);
  }
  return true;
}

// Shut down first: a send blocked in another thread returns.
void FakeCallMonitor::Drop() {
  if (client_ >= 0) shutdown(client_, SHUT_RDWR);
  if (client_ >= 0) close(client_);
  client_ = -1;
}

void FakeCallMonitor::StopListening() {
  if (listener_ >= 0) close(listener_);
  listener_ = -1;
}

void FakeCallMonitor::ListenAgain() {
  StopListening();
  Listen(port_);
}

}  // namespace kl::test
