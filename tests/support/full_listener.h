#pragma once
// A loopback listener whose queue is full: the kernel drops further connection requests, so a
// connection to it is neither made nor refused, as with a router that is switched off.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/wait_until.h"

namespace kl::test {

class FullListener {
 public:
  FullListener() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 0);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    for (int i = 0; i < 3; ++i) {
      fillers_.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
      connect(fillers_.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    // The queue is full once the first filler is connected.
    pollfd connected{fillers_.front(), POLLOUT, 0};
    poll(&connected, 1, kGenerousMs);
  }
  ~FullListener() {
    for (int fd : fillers_) close(fd);
    close(listener_);
  }
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;
  uint16_t Port() const { return port_; }
  // Whether a connection request other than the fillers' waits for an answer: the kernel's list
  // of connections shows it as sent to the port and unanswered.
  bool RequestUnderWay() const {
    char remote[16];
    std::snprintf(remote, sizeof remote, "0100007F:%04X", port_);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    for (std::string slot, local, peer, state; table >> slot >> local >> peer >> state;) {
      std::getline(table, line);
      const uint16_t localPort = static_cast<uint16_t>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16));
      if (peer == remote && state == "02" && !IsFiller(localPort)) return true;
    }
    return false;
  }

 private:
  bool IsFiller(uint16_t localPort) const {
    for (int fd : fillers_) {
      sockaddr_in address{};
      socklen_t length = sizeof address;
      if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
          ntohs(address.sin_port) == localPort) {
        return true;
      }
    }
    return false;
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  std::vector<int> fillers_;
};

}  // namespace kl::test
