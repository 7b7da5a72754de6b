#include "automode/call_tracker.h"

#include <algorithm>

namespace kl {
namespace {

// Calls that never end (a monitor that lost lines) must not pile up.
constexpr size_t kCallsKept = 16;

}  // namespace

bool CallTracker::ExtensionPasses(const std::string& extension) const {
  return filter_.extension.empty() || extension == filter_.extension;
}

bool CallTracker::NumberPasses(const std::string& number) const {
  return filter_.ownNumber.empty() || number == filter_.ownNumber;
}

void CallTracker::Take(const CallEvent& event) {
  using Kind = CallEvent::Kind;
  if (event.kind != Kind::Connect && event.kind != Kind::Disconnect && !calls_.count(event.id) &&
      calls_.size() >= kCallsKept) {
    calls_.erase(calls_.begin());
  }
  switch (event.kind) {
    case Kind::Ring:
      // Which telephone answers is known only at the connection.
      calls_[event.id] = {true, NumberPasses(event.ownNumber), false};
      break;
    case Kind::Call:
      calls_[event.id] = {false, ExtensionPasses(event.extension) && NumberPasses(event.ownNumber), false};
      break;
    case Kind::Connect:
      Connect(event);
      break;
    case Kind::Disconnect:
      if (counted_ == event.id) counted_.reset();
      calls_.erase(event.id);
      break;
  }
}

// A call connected while another is counted, or not ours, rings no longer and is not followed.
// A connection of a call we never saw begin (the monitor was connected during it) passes only
// where the filter needs no number.
void CallTracker::Connect(const CallEvent& event) {
  if (counted_ == event.id) return;
  const auto found = calls_.find(event.id);
  bool ours = found != calls_.end() ? found->second.ours : filter_.ownNumber.empty();
  if (!counted_ && ours && ExtensionPasses(event.extension)) {
    counted_ = event.id;
  } else {
    calls_.erase(event.id);
  }
}

int16_t CallTracker::Code() const {
  if (counted_) return -2;
  bool ringing = std::any_of(calls_.begin(), calls_.end(),
                             [](const auto& call) { return call.second.incoming && call.second.ours; });
  return ringing ? -99 : -4;
}

int16_t CallTracker::NextCode() {
  int16_t code = Code();
  if (code == -2) {
    const auto counted = calls_.find(*counted_);
    if (counted != calls_.end() && counted->second.incoming && !counted->second.ringShown) code = -99;
  }
  if (code == -99) {
    for (auto& [id, call] : calls_) call.ringShown = call.ringShown || call.incoming;
  }
  return code;
}

void CallTracker::Clear() {
  calls_.clear();
  counted_.reset();
}

}  // namespace kl
