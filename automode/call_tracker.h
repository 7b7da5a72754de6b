#pragma once
// Follows the calls a call monitor reports, each by its own connection id: which one is counted
// (the first one connected that passes the filter, until its own end) and whether a call for us
// rings. A call is incoming when its own RING began it, outgoing when its own CALL did.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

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

class CallTracker {
 public:
  explicit CallTracker(CallFilter filter) : filter_(std::move(filter)) {}
  void Take(const CallEvent& event);
  // -2 while the counted call is connected, -99 while a call for us rings, else -4.
  int16_t Code() const;
  bool InCall() const { return counted_.has_value(); }
  // A new number for each call that is counted, 0 while none is.
  uint32_t CountedSerial() const { return counted_ ? counted_->serial : 0; }
  bool CountedIncoming() const { return counted_ && counted_->incoming; }
  // The number the counted outgoing call dialled; empty when unknown or incoming.
  std::string DialledNumber() const { return counted_ && !counted_->incoming ? counted_->dialled : ""; }
  bool Ringing() const;
  // Forgets every call (the monitor's connection is gone).
  void Clear();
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
  void Begin(const CallEvent& event);
  void Connect(const CallEvent& event);
  std::map<uint32_t, Call> calls_;  // rung or dialled, not yet connected or ended
  std::optional<Counted> counted_;
  uint32_t lastSerial_ = 0;
  CallFilter filter_;
};

}  // namespace kl
