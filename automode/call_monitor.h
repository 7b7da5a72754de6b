#pragma once
// Automatic mode's line watcher for a home router's call monitor: the calls it reports become
// the result codes a modem's lines would give. A connection that fails or is lost is a port
// failure with a code of its own; a call counted when the connection went is ended first.
#include <cstdint>
#include <optional>
#include <string>

#include "automode/call_tracker.h"
#include "platform/tcp_line_client.h"

namespace kl {

constexpr uint16_t kCallMonitorPort = 1012;

enum CallMonitorCode : int16_t {
  kMonitorUnreachable = -20,
  kMonitorRefused = -21,
  kMonitorLost = -22,
  kMonitorBadAddress = -23,
};

// "host", "host:port" or "[v6 address]:port"; nothing when the port is no number from 1 to 65535.
struct MonitorAddress {
  std::string host;
  uint16_t port = kCallMonitorPort;
  std::string Text() const;  // "host:port", as the messages show it
};
std::optional<MonitorAddress> ParseMonitorAddress(const std::string& text);

class CallMonitor {
 public:
  CallMonitor(const MonitorAddress& address, CallFilter filter);
  // nowMs: a monotonic millisecond count.
  int16_t Poll(uint32_t nowMs);
  const MonitorAddress& Address() const { return address_; }

 private:
  MonitorAddress address_;
  TcpLineClient client_;
  CallTracker tracker_;
};

// The German reason for a failure code of the call monitor; empty for other codes.
std::string CallMonitorReason(int16_t code);

}  // namespace kl
