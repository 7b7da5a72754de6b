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
    size_t colon = text.find(':');
    address.host = text.substr(0, colon);
    if (colon != std::string::npos) rest = text.substr(colon);
  }
  if (address.host.empty()) return std::nullopt;
  if (rest.empty()) return address;
  std::string port = rest.substr(1);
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

int16_t CallMonitor::Poll(uint32_t nowMs) {
  for (const std::string& line : client_.Poll(nowMs)) {
    if (std::optional<CallEvent> event = ParseCallMonitorLine(line)) tracker_.Take(*event);
  }
  if (client_.Connected() || client_.LastFailure() == TcpLineClient::Failure::None) return tracker_.NextCode();
  // Without the monitor nobody says when the call ends: it ends now, and the failure shows next.
  if (tracker_.InCall()) {
    tracker_.Clear();
    return -4;
  }
  tracker_.Clear();
  switch (client_.LastFailure()) {
    case TcpLineClient::Failure::Refused:
      return kMonitorRefused;
    case TcpLineClient::Failure::Lost:
      return kMonitorLost;
    default:
      return kMonitorUnreachable;
  }
}

std::string CallMonitorReason(int16_t code) {
  switch (code) {
    case kMonitorUnreachable:
      return "Keine Verbindung.";
    case kMonitorRefused:
      return "Verbindung abgewiesen.";
    case kMonitorLost:
      return "Verbindung verloren.";
    case kMonitorBadAddress:
      return "Keine gültige Adresse.";
    default:
      return "";
  }
}

}  // namespace kl
