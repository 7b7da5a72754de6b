#pragma once
// The outgoing calls of the house that connect while the counter counts another one: each is
// timed by the monotonic clock from the arrival of its connection to that of its end, and charged
// by the tariff at its own moments, asked while it runs.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "automode/call_tracker.h"
#include "counting/run_pricing.h"

namespace kl {

class ParallelCalls {
 public:
  // What the log and the totals take of a call that ended.
  struct Finished {
    std::string startLine;
    uint32_t charges = 0;
    int32_t seconds = 0;
    std::string zoneName;
  };
  // How a call is charged: the library's answer at the present moment in the call's zone, and
  // that zone's name.
  struct Charging {
    std::function<TariffAnswer()> tariffNow;
    std::string zoneName;
    // Where the tariff bills the zone by the call's duration: the bill of a call of so many
    // seconds; else empty, and the units count.
    std::function<std::optional<uint32_t>(int32_t seconds)> bill;
  };

  bool Follows(uint32_t serial) const { return calls_.count(serial) != 0; }
  size_t Count() const { return calls_.size(); }
  // The call connected; asks the tariff for its first answer.
  void Begin(const BackgroundCall& call, std::string startLine, Charging charging);
  // Called at least once a second: each call asks the tariff at each change it passes.
  void Tick(int64_t nowMs);
  // The call ends and is no longer followed: its length to the millisecond, charged as its
  // nearest whole second. Nothing for a serial not followed.
  std::optional<Finished> End(uint32_t serial, int64_t endedMs);
  // The serials followed, oldest first.
  std::vector<uint32_t> Serials() const;

 private:
  struct Followed {
    int64_t connectedMs = 0;
    std::string startLine;
    std::string zoneName;
    RecordedTariffs tariffs;
    std::function<std::optional<uint32_t>(int32_t seconds)> bill;
  };
  std::map<uint32_t, Followed> calls_;
};

}  // namespace kl
