/*
 * Reads a typed monitor address and tries one address without blocking its caller for the outcome.
 * The caller repeats Step with the clock used at construction; each call polls the client once
 * until an answer is final, and that answer then stays. A first line decides at once, silence
 * after kQuietMs, a failure or kConnectLimitMs without a connection ends the try.
 */
#include "automode/monitor_probe.h"

#include <algorithm>

#include "automode/call_monitor_line.h"

namespace kl {
namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

// Unsigned subtraction survives the counter's wrap: from 0xFFFFFF00 to 0x100 is 0x200, 512 ms.
bool Elapsed(uint32_t nowMs, uint32_t sinceMs, uint32_t spanMs) { return nowMs - sinceMs >= spanMs; }

}  // namespace

std::string TrimmedField(const std::string& text) {
  auto first = std::find_if_not(text.begin(), text.end(), Blank);
  // For blanks only, first is the end and last the beginning, hence the test below.
  auto last = std::find_if_not(text.rbegin(), text.rend(), Blank).base();
  return first < last ? std::string(first, last) : std::string();
}

std::optional<MonitorAddress> ParseMonitorField(const std::string& text) {
  std::string address = TrimmedField(text);
  if (std::any_of(address.begin(), address.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; })) {
    return std::nullopt;
  }
  return ParseMonitorAddress(address);
}

MonitorProbe::MonitorProbe(const MonitorAddress& address, uint32_t nowMs)
    : client_(address.host, address.port, kCallMonitorLineMax), startMs_(nowMs) {}

MonitorProbe::Answer MonitorProbe::Step(uint32_t nowMs) {
  if (answer_ != Answer::Pending) return answer_;
  std::vector<std::string> lines = client_.Poll(nowMs);
  // Lines that come with a drop are not judged; the failure below decides.
  if (!lines.empty() && client_.Connected()) {
    return answer_ = ParseCallMonitorLine(lines.front()) ? Answer::MonitorLines : Answer::OtherLines;
  }
  if (client_.Connected()) {
    if (!connectedMs_) connectedMs_ = nowMs;
    if (Elapsed(nowMs, *connectedMs_, kQuietMs)) answer_ = Answer::Quiet;
    return answer_;
  }
  if (client_.LastFailure() != TcpLineClient::Failure::None) {
    // Dropped again after it was taken: a port that is open, but no monitor behind it.
    failureCode_ = connectedMs_ ? int16_t{kMonitorLost} : MonitorFailureCode(client_.LastFailure());
    return answer_ = Answer::Failed;
  }
  if (Elapsed(nowMs, startMs_, kConnectLimitMs)) {
    failureCode_ = kMonitorUnreachable;
    answer_ = Answer::Failed;
  }
  return answer_;
}

}  // namespace kl
