#pragma once
// One try of a call monitor's address, as the options dialog's test makes it: a working monitor
// takes the connection and then sends its lines or stays quiet; it does not drop it, and it sends
// nothing else.
#include <cstdint>
#include <optional>
#include <string>

#include "automode/call_monitor.h"
#include "platform/tcp_line_client.h"

namespace kl {

// The address as typed into the options dialog: blanks around it dropped, none inside.
std::optional<MonitorAddress> ParseMonitorField(const std::string& text);
std::string TrimmedField(const std::string& text);
// What the options dialog says of a field that ParseMonitorField does not take.
std::string InvalidMonitorFieldText(const std::string& text);

class MonitorProbe {
 public:
  enum class Answer { Pending, Quiet, MonitorLines, Failed };
  static constexpr uint32_t kConnectLimitMs = 5000;
  static constexpr uint32_t kQuietMs = 2000;

  MonitorProbe(const MonitorAddress& address, uint32_t nowMs);
  // Moves the try on (nowMs: a monotonic millisecond count); the answer once it is known.
  Answer Step(uint32_t nowMs);
  // For Failed: the call monitor's failure code (kMonitorForeign where something else answered).
  int16_t FailureCode() const { return failureCode_; }

 private:
  TcpLineClient client_;
  uint32_t startMs_;
  std::optional<uint32_t> connectedMs_;
  Answer answer_ = Answer::Pending;
  int16_t failureCode_ = 0;
  Answer Fail(int16_t code);
};

}  // namespace kl
