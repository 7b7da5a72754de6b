/*
 * Keeps a charging record for each background call under the tracker's serial, from Begin through
 * the ticks to End. End hands the finished run out once; a second End of the same serial gives
 * nothing.
 */
#include "automode/parallel_calls.h"

namespace kl {

void ParallelCalls::Begin(const BackgroundCall& call, std::string startLine, Charging charging) {
  auto [place, added] = calls_.try_emplace(
      call.serial, Followed{call.connectedMs, std::move(startLine), std::move(charging.zoneName),
                            RecordedTariffs(std::move(charging.tariffNow)), std::move(charging.bill)});
  // A serial already followed keeps its entry, and its tariffs are not begun again.
  if (added) place->second.tariffs.Begin();
}

void ParallelCalls::Tick(int64_t nowMs) {
  for (auto& [serial, call] : calls_) call.tariffs.Charges((nowMs - call.connectedMs) / 1000);
}

std::optional<ParallelCalls::Finished> ParallelCalls::End(uint32_t serial, int64_t endedMs) {
  const auto found = calls_.find(serial);
  if (found == calls_.end()) return std::nullopt;
  Followed& call = found->second;
  const int32_t seconds = ChargedSeconds(endedMs - call.connectedMs);
  // A bill of 0 still counts as billed; only a missing one falls back to the recorded tariffs.
  const std::optional<uint32_t> billed = call.bill ? call.bill(seconds) : std::nullopt;
  Finished finished{std::move(call.startLine), billed ? *billed : static_cast<uint32_t>(call.tariffs.Charges(seconds)),
                    seconds, std::move(call.zoneName)};
  calls_.erase(found);
  return finished;
}

// A copy, so that the caller can end calls while going through it.
std::vector<uint32_t> ParallelCalls::Serials() const {
  std::vector<uint32_t> serials;
  for (const auto& entry : calls_) serials.push_back(entry.first);
  return serials;
}

}  // namespace kl
