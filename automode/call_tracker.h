#pragma once
// Follows the calls a call monitor reports, each by its own connection id: which one is counted
// (the first one connected that passes the filter, until its own end), which outgoing calls of
// ours connected meanwhile run in the background, and whether a call for us rings. A call is
// outgoing only when its own CALL began it: one whose beginning was not seen counts as incoming.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "automode/call_monitor_line.h"

namespace kl {

// Empty fields let every call of the house through.
struct CallFilter {
  std::string extension;  // the telephone that answers or calls
  std::string ownNumber;  // the numbers called, or calling out, as written ("030 5551234, 5559876")
  std::string ownArea{};  // the own area code ("030"), for numbers written or reported without it
};

// The number filter's rule: numbers are read as the tariff reads them (blanks, dashes, "+49",
// "0049", a trailing "#"), the own area code is folded in, and one written without its area code
// matches one with it, either way round. A withheld (empty) number never matches, nor does any
// with a filter that cannot be read.
bool NumberMatches(const std::string& configured, const std::string& reported, const std::string& ownArea = "");

// Whether a number filter as written can be read: one or several numbers, by commas or blanks.
bool NumberFilterReadable(const std::string& configured);

// An outgoing call of ours that connected while another one was counted.
struct BackgroundCall {
  uint32_t id = 0;      // the router's
  uint32_t serial = 0;  // the tracker's, never reused while the program runs
  std::string dialled;
  int64_t connectedMs = 0;  // when its connection arrived, monotonic
};

struct EndedCall {
  BackgroundCall call;
  int64_t endedMs = 0;
};

class CallTracker {
 public:
  // At most this many calls are followed in the background; more are passed by.
  static constexpr size_t kBackgroundKept = 16;

  explicit CallTracker(CallFilter filter) : filter_(std::move(filter)) {}
  // atMs: the monotonic moment the event arrived.
  void Take(const CallEvent& event, int64_t atMs = 0);
  // -2 while the counted call is connected, -99 while a call for us rings, else -4.
  int16_t Code() const;
  bool InCall() const { return counted_.has_value(); }
  // A new number for each call that is counted, 0 while none is.
  uint32_t CountedSerial() const { return counted_ ? counted_->serial : 0; }
  bool CountedIncoming() const { return counted_ && counted_->incoming; }
  // The number the counted outgoing call dialled; empty when unknown or incoming.
  std::string DialledNumber() const { return counted_ && !counted_->incoming ? counted_->dialled : ""; }
  bool Ringing() const;
  const std::vector<BackgroundCall>& Background() const { return background_; }
  // The background calls that ended since the last call, in the order they ended.
  std::vector<EndedCall> TakeEnded();
  // Forgets every call (the monitor's connection is gone); the background calls end at atMs.
  void Clear(int64_t atMs = 0);
  void SetFilter(CallFilter filter) { filter_ = std::move(filter); }

 private:
  struct Call {
    bool incoming = false;
    bool ours = false;  // passes the filter as far as the events so far tell
    std::string dialled;
  };
  struct Counted {
    uint32_t id = 0;
    bool incoming = false;
    std::string dialled;
    uint32_t serial = 0;
  };
  bool ExtensionPasses(const std::string& extension) const;
  bool NumberPasses(const std::string& number) const;
  void Begin(const CallEvent& event, int64_t atMs);
  void Connect(const CallEvent& event, int64_t atMs);
  void EndBackground(uint32_t id, int64_t atMs);
  uint32_t NextSerial();
  std::map<uint32_t, Call> calls_;  // rung or dialled, not yet connected or ended
  std::optional<Counted> counted_;
  std::vector<BackgroundCall> background_;
  std::vector<EndedCall> ended_;
  uint32_t lastSerial_ = 0;
  CallFilter filter_;
};

}  // namespace kl
