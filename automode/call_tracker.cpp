#include "automode/call_tracker.h"

#include <algorithm>

#include "tariff/common/dialled_number.h"

namespace kl {
namespace {

// Calls that never end (a monitor that lost lines) must not pile up.
constexpr size_t kCallsKept = 16;

}  // namespace

bool NumberMatches(const std::string& configured, const std::string& reported, const std::string& ownArea) {
  const numbers::Plan plan = numbers::GermanPlan(ownArea);
  const numbers::Number number = numbers::Read(reported, plan);
  for (const numbers::Number& own : numbers::ReadNumberList(configured, plan)) {
    if (numbers::SameNumber(own, number, plan)) return true;
  }
  return false;
}

bool NumberFilterReadable(const std::string& configured) {
  return !numbers::ReadNumberList(configured, numbers::GermanPlan()).empty();
}

bool CallTracker::ExtensionPasses(const std::string& extension) const {
  return filter_.extension.empty() || extension == filter_.extension;
}

bool CallTracker::NumberPasses(const std::string& number) const {
  return filter_.ownNumber.empty() || NumberMatches(filter_.ownNumber, number, filter_.ownArea);
}

void CallTracker::Take(const CallEvent& event) {
  using Kind = CallEvent::Kind;
  switch (event.kind) {
    case Kind::Ring:
    case Kind::Call:
      Begin(event);
      break;
    case Kind::Connect:
      Connect(event);
      break;
    case Kind::Disconnect:
      if (counted_ && counted_->id == event.id) counted_.reset();
      calls_.erase(event.id);
      break;
  }
}

// Routers reuse ids: a new call with the id of one in progress takes its place, also when that
// one is counted (its end was never reported).
void CallTracker::Begin(const CallEvent& event) {
  if (counted_ && counted_->id == event.id) counted_.reset();
  if (!calls_.count(event.id) && calls_.size() >= kCallsKept) calls_.erase(calls_.begin());
  if (event.kind == CallEvent::Kind::Ring) {
    // Which telephone answers is known only at the connection.
    calls_[event.id] = {true, NumberPasses(event.ownNumber), ""};
  } else {
    calls_[event.id] = {false, ExtensionPasses(event.extension) && NumberPasses(event.ownNumber), event.dialled};
  }
}

// A call connected while another is counted, or not ours, rings no longer and is not followed.
// A connection of a call we never saw begin (the monitor was connected during it) passes only
// where the filter needs no number, and counts as outgoing.
void CallTracker::Connect(const CallEvent& event) {
  if (counted_ && counted_->id == event.id) return;
  const auto found = calls_.find(event.id);
  Call call = found != calls_.end() ? found->second : Call{false, filter_.ownNumber.empty(), ""};
  if (found != calls_.end()) calls_.erase(found);
  if (!counted_ && call.ours && ExtensionPasses(event.extension)) {
    counted_ = Counted{event.id, call.incoming, call.dialled, ++lastSerial_ == 0 ? ++lastSerial_ : lastSerial_};
  }
}

bool CallTracker::Ringing() const {
  return std::any_of(calls_.begin(), calls_.end(),
                     [](const auto& call) { return call.second.incoming && call.second.ours; });
}

int16_t CallTracker::Code() const {
  if (counted_) return -2;
  return Ringing() ? -99 : -4;
}

void CallTracker::Clear() {
  calls_.clear();
  counted_.reset();
}

}  // namespace kl
