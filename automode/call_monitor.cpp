#include "automode/call_monitor.h"

namespace kl {

std::string MonitorAddress::Text() const {
  bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<MonitorAddress> ParseMonitorAddress(const std::string& text) {
  MonitorAddress address;
  std::string rest;  // empty, or ":port"
  if (text.starts_with('[')) {
    size_t close = text.find(']');
    if (close == std::string::npos) return std::nullopt;
    address.host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
  } else {
    // Without brackets the first colon ends the host, so "fe80::1" leaves "::1" as the rest and is
    // refused; a v6 address needs its brackets.
    size_t colon = text.find(':');
    address.host = text.substr(0, colon);
    if (colon != std::string::npos) rest = text.substr(colon);
  }
  if (address.host.empty()) return std::nullopt;
  if (rest.empty()) return address;
  std::string port = rest.substr(1);
  // At most five digits are let through, so stoi cannot overflow; 65536 passes here and fails the
  // range test below.
  if (rest[0] != ':' || port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  int number = std::stoi(port);
  if (number < 1 || number > 65535) return std::nullopt;
  address.port = static_cast<uint16_t>(number);
  return address;
}

CallMonitor::CallMonitor(const MonitorAddress& address, CallFilter filter)
    : address_(address), client_(address.host, address.port, kCallMonitorLineMax), tracker_(std::move(filter)) {}

CallMonitor::~CallMonitor() {
  *alive_ = false;
  // Drops the callback that captures this before the members are destroyed.
  client_.OnSocket(nullptr);
  if (host_ && watched_ >= 0) host_->UnwatchDescriptor(watched_);
}

void CallMonitor::Watch(Host& host, const Clock& clock, std::function<void()> onEvent) {
  // Only pointers are kept, so host and clock must outlive the monitor.
  host_ = &host;
  clock_ = &clock;
  onEvent_ = std::move(onEvent);
  client_.OnSocket([this](int fd, bool open) { OnSocket(fd, open); });
}

void CallMonitor::OnSocket(int fd, bool open) {
  if (!open) {
    host_->UnwatchDescriptor(fd);
    watched_ = -1;
    return;
  }
  watched_ = fd;
  host_->WatchDescriptor(fd, [this] { ReadArrived(clock_->TickCount()); });
}

void CallMonitor::Step(uint32_t nowMs) {
  client_.Step(nowMs);
  NoteConnection();
}

// A read is not begun again from inside the handling of its own events (a wait after a stop runs
// the event loop): the lines left are taken first, and the socket stays readable for later.
// A connection lost in this read ends every call it reported, after its last lines, also when
// the ticks of such a wait have already connected again.
void CallMonitor::ReadArrived(uint32_t nowMs) {
  if (reading_) return;
  reading_ = true;
  std::shared_ptr<bool> alive = alive_;
  const int64_t at = MomentMs();
  std::vector<std::string> lines = client_.ReadReady(nowMs);
  const bool lost = wasConnected_ && !client_.Connected();
  if (lost) wasConnected_ = false;  // taken after the lines, not by a Step in between
  if (!Take(lines, at)) return;
  if (lost) {
    tracker_.Clear(at);
    Tell();
    if (!*alive) return;
  }
  NoteConnection();
  if (*alive) reading_ = false;
}

int16_t CallMonitor::Poll(uint32_t nowMs) {
  Step(nowMs);
  ReadArrived(nowMs);
  // A failure goes before the tracker's code. While no attempt has failed yet the failure code is
  // 0, and the tracker answers.
  if (int16_t failure = FailureCode()) return failure;
  return tracker_.Code();
}

bool CallMonitor::Take(const std::vector<std::string>& lines, int64_t atMs) {
  std::shared_ptr<bool> alive = alive_;
  for (const std::string& line : lines) {
    std::optional<CallEvent> event = ParseCallMonitorLine(line);
    if (!event) continue;
    tracker_.Take(*event, atMs);
    Tell();
    if (!*alive) return false;
  }
  return true;
}

// Without the monitor nobody says when a call ends: it ends now.
void CallMonitor::NoteConnection() {
  bool connected = client_.Connected();
  if (connected == wasConnected_) return;
  wasConnected_ = connected;
  if (connected) return;
  tracker_.Clear(MomentMs());
  Tell();
}

int64_t CallMonitor::MomentMs() const { return clock_ ? clock_->Milliseconds() : 0; }

// Called from a copy: the call may end this monitor, and with it onEvent_.
void CallMonitor::Tell() {
  if (!onEvent_) return;
  std::function<void()> call = onEvent_;
  call();
}

int16_t CallMonitor::FailureCode() const { return client_.Connected() ? 0 : MonitorFailureCode(client_.LastFailure()); }

int16_t MonitorFailureCode(TcpLineClient::Failure failure) {
  switch (failure) {
    case TcpLineClient::Failure::None:
      return 0;
    case TcpLineClient::Failure::Refused:
      return kMonitorRefused;
    case TcpLineClient::Failure::Lost:
      return kMonitorLost;
    case TcpLineClient::Failure::UnknownName:
      return kMonitorUnknownName;
    case TcpLineClient::Failure::NoNameAnswer:
      return kMonitorNoNameAnswer;
    default:
      return kMonitorUnreachable;
  }
}

std::string CallMonitorReason(int16_t code, const std::string& host) {
  std::string name = host.empty() ? "Der Name" : "Der Name " + host;
  switch (code) {
    case kMonitorUnreachable:
      return "Keine Verbindung.";
    case kMonitorRefused:
      return "Verbindung abgewiesen.";
    case kMonitorLost:
      return "Verbindung verloren.";
    case kMonitorBadAddress:
      return "Keine gültige Adresse.";
    case kMonitorUnknownName:
      return name + " ist unbekannt.";
    case kMonitorNoNameAnswer:
      return name + " lässt sich nicht auflösen: der Namensdienst antwortet nicht.";
    case kMonitorForeign:
      return "Die Gegenstelle antwortet nicht wie ein Anrufmonitor.";
    default:
      return "";
  }
}

}  // namespace kl
