#include "automode/call_tracker.h"

#include <algorithm>
#include <utility>

#include "tariff/common/dialled_number.h"

namespace kl {
namespace {

// Calls that never end (a monitor that lost lines) must not pile up.
constexpr size_t kCallsKept = 16;
// Ends nobody took (no counter window follows this tracker) must not pile up either.
constexpr size_t kEndedKept = 64;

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

void CallTracker::Take(const CallEvent& event, int64_t atMs) {
  using Kind = CallEvent::Kind;
  switch (event.kind) {
    case Kind::Ring:
    case Kind::Call:
      Begin(event, atMs);
      break;
    case Kind::Connect:
      Connect(event, atMs);
      break;
    case Kind::Disconnect:
      if (counted_ && counted_->id == event.id) counted_.reset();
      EndBackground(event.id, atMs);
      calls_.erase(event.id);
      break;
  }
}

// Routers reuse ids: a new call with the id of one in progress takes its place, also when that
// one is counted or followed in the background (its end was never reported).
void CallTracker::Begin(const CallEvent& event, int64_t atMs) {
  if (counted_ && counted_->id == event.id) counted_.reset();
  EndBackground(event.id, atMs);
  if (!calls_.count(event.id) && calls_.size() >= kCallsKept) calls_.erase(calls_.begin());
  if (event.kind == CallEvent::Kind::Ring) {
    // Which telephone answers is known only at the connection.
    calls_[event.id] = {true, NumberPasses(event.ownNumber), ""};
  } else {
    calls_[event.id] = {false, ExtensionPasses(event.extension) && NumberPasses(event.ownNumber), event.dialled};
  }
}

// The first call of ours connected is counted; an outgoing one of ours connected while another is
// counted is followed in the background; any other rings no longer. A connection of a call we
// never saw begin (the monitor was connected during it) may be the answer to a ring: its number
// is the caller's or the dialled one, so it counts as incoming, and passes only where the filter
// needs no number.
void CallTracker::Connect(const CallEvent& event, int64_t atMs) {
  if (counted_ && counted_->id == event.id) return;
  const auto followed = std::find_if(background_.begin(), background_.end(),
                                     [&](const BackgroundCall& call) { return call.id == event.id; });
  if (followed != background_.end()) return;
  const auto found = calls_.find(event.id);
  Call call = found != calls_.end() ? found->second : Call{true, filter_.ownNumber.empty(), ""};
  if (found != calls_.end()) calls_.erase(found);
  if (!call.ours || !ExtensionPasses(event.extension)) return;
  if (!counted_) {
    counted_ = Counted{event.id, call.incoming, call.dialled, NextSerial()};
  } else if (!call.incoming && background_.size() < kBackgroundKept) {
    background_.push_back({event.id, NextSerial(), call.dialled, atMs});
  }
}

void CallTracker::EndBackground(uint32_t id, int64_t atMs) {
  const auto found =
      std::find_if(background_.begin(), background_.end(), [&](const BackgroundCall& call) { return call.id == id; });
  if (found == background_.end()) return;
  if (ended_.size() >= kEndedKept) ended_.erase(ended_.begin());
  ended_.push_back({std::move(*found), atMs});
  background_.erase(found);
}

uint32_t CallTracker::NextSerial() { return ++lastSerial_ == 0 ? ++lastSerial_ : lastSerial_; }

std::vector<EndedCall> CallTracker::TakeEnded() { return std::exchange(ended_, {}); }

bool CallTracker::Ringing() const {
  return std::any_of(calls_.begin(), calls_.end(),
                     [](const auto& call) { return call.second.incoming && call.second.ours; });
}

int16_t CallTracker::Code() const {
  if (counted_) return -2;
  return Ringing() ? -99 : -4;
}

void CallTracker::Clear(int64_t atMs) {
  calls_.clear();
  counted_.reset();
  while (!background_.empty()) EndBackground(background_.front().id, atMs);
}

}  // namespace kl
