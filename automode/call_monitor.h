#pragma once
// Automatic mode's line watcher for a home router's call monitor: each event is taken as soon as
// the event loop sees it arrive. A connection that fails or is lost is a port failure with a code
// of its own; the calls it reported go with it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "automode/call_tracker.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/tcp_line_client.h"

namespace kl {

constexpr uint16_t kCallMonitorPort = 1012;

enum CallMonitorCode : int16_t {
  kMonitorUnreachable = -20,
  kMonitorRefused = -21,
  kMonitorLost = -22,
  kMonitorBadAddress = -23,
  kMonitorUnknownName = -24,
  kMonitorNoNameAnswer = -25,  // the name service gave no answer in time
  kMonitorForeign = -26,       // something answers, but not as a call monitor does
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
  ~CallMonitor();
  CallMonitor(const CallMonitor&) = delete;
  CallMonitor& operator=(const CallMonitor&) = delete;

  // From now on the event loop reads the socket as soon as it has something; onEvent runs after
  // each event the tracker took, and when the connection went with its calls. onEvent may end
  // this monitor.
  void Watch(Host& host, const Clock& clock, std::function<void()> onEvent);
  // nowMs: a monotonic millisecond count.
  // Name resolution, connecting, time-outs and the pause before the next attempt (the tick).
  void Step(uint32_t nowMs);
  // What has arrived, a bounded amount at a time.
  void ReadArrived(uint32_t nowMs);
  // Step and read, then the code a modem's lines would give: the tracker's, or the failure's
  // while the connection is down after a failure.
  int16_t Poll(uint32_t nowMs);
  // The code of the failure while down after one (MonitorFailureCode), else 0.
  int16_t FailureCode() const;
  bool Connected() const { return client_.Connected(); }
  bool Resolving() const { return client_.Resolving(); }  // the name is still being asked for
  int Descriptor() const { return watched_; }             // the socket watched, -1 for none
  const CallTracker& Tracker() const { return tracker_; }
  // The calls followed in the background that ended since the last call.
  std::vector<EndedCall> TakeEndedCalls() { return tracker_.TakeEnded(); }
  // The number the counted outgoing call dialled, empty when unknown or incoming. Kept in memory
  // only.
  std::string DialledNumber() const { return tracker_.DialledNumber(); }
  void SetFilter(CallFilter filter) { tracker_.SetFilter(std::move(filter)); }
  const MonitorAddress& Address() const { return address_; }

 private:
  // false when an event ended this monitor.
  bool Take(const std::vector<std::string>& lines, int64_t atMs);
  void NoteConnection();
  int64_t MomentMs() const;  // monotonic, 0 before Watch
  void Tell();
  void OnSocket(int fd, bool open);

  MonitorAddress address_;
  TcpLineClient client_;
  CallTracker tracker_;
  bool wasConnected_ = false;
  Host* host_ = nullptr;
  const Clock* clock_ = nullptr;
  std::function<void()> onEvent_;
  int watched_ = -1;
  bool reading_ = false;
  // Cleared when the monitor ends, so that a read in progress under an onEvent that ended it
  // touches nothing more.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The German reason for a failure code of the call monitor, naming the host where it is given;
// empty for other codes.
std::string CallMonitorReason(int16_t code, const std::string& host = "");
// The failure code of a connection that ended or never came; 0 for none.
int16_t MonitorFailureCode(TcpLineClient::Failure failure);

}  // namespace kl
