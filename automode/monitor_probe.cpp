/*
 * Tries a monitor address as typed: the text is trimmed and parsed, then a probe polls its line
 * client until an answer is known. Each step judges the received lines first, then the connection,
 * then a failure, and last the time limit. The caller repeats Step while the answer is Pending;
 * once given, an answer stays.
 */
#include "automode/monitor_probe.h"

#include <algorithm>

#include "automode/call_monitor_line.h"

namespace kl {
namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

// Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
bool Elapsed(uint32_t nowMs, uint32_t sinceMs, uint32_t spanMs) { return nowMs - sinceMs >= spanMs; }

}  // namespace

std::string TrimmedField(const std::string& text) {
  auto first = std::find_if_not(text.begin(), text.end(), Blank);
  // In a text of blanks only, first is the end and last the beginning, so the result is empty.
  auto last = std::find_if_not(text.rbegin(), text.rend(), Blank).base();
  return first < last ? std::string(first, last) : std::string();
}

std::optional<MonitorAddress> ParseMonitorField(const std::string& text) {
  std::string address = TrimmedField(text);
  // Without the cast, bytes above 0x7F would count as blanks where char is signed.
  if (std::any_of(address.begin(), address.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; })) {
    return std::nullopt;
  }
  return ParseMonitorAddress(address);
}

std::string InvalidMonitorFieldText(const std::string& text) {
  return "Die Adresse des Anrufmonitors ist ungültig: " + TrimmedField(text) +
         "\r\rBeispiele: fritz.box, 192.168.178.1, fritz.box:1012, [fd00::1]:1012";
}

MonitorProbe::MonitorProbe(const MonitorAddress& address, uint32_t nowMs)
    : client_(address.host, address.port, kCallMonitorLineMax), startMs_(nowMs) {}

MonitorProbe::Answer MonitorProbe::Step(uint32_t nowMs) {
  if (answer_ != Answer::Pending) return answer_;
  std::vector<std::string> lines = client_.Poll(nowMs);
  auto monitorLine = [](const std::string& line) { return ParseCallMonitorLine(line).has_value(); };
  if (!std::all_of(lines.begin(), lines.end(), monitorLine)) return Fail(kMonitorForeign);
  // Lines whose connection is already gone are no success; they go on to the failure checks.
  if (!lines.empty() && client_.Connected()) return answer_ = Answer::MonitorLines;
  if (client_.Connected()) {
    if (!connectedMs_) connectedMs_ = nowMs;
    if (!Elapsed(nowMs, *connectedMs_, kQuietMs)) return answer_;
    // A monitor sends each line whole: bytes that have made no line by now are something else.
    return client_.PartialLine() ? Fail(kMonitorForeign) : answer_ = Answer::Quiet;
  }
  if (client_.LastFailure() != TcpLineClient::Failure::None) {
    // Dropped again after it was taken: a port that is open, but no monitor behind it.
    return Fail(connectedMs_ ? int16_t{kMonitorLost} : MonitorFailureCode(client_.LastFailure()));
  }
  if (Elapsed(nowMs, startMs_, kConnectLimitMs)) {
    return Fail(client_.Resolving() ? int16_t{kMonitorNoNameAnswer} : int16_t{kMonitorUnreachable});
  }
  return answer_;
}

MonitorProbe::Answer MonitorProbe::Fail(int16_t code) {
  failureCode_ = code;
  return answer_ = Answer::Failed;
}

}  // namespace kl
