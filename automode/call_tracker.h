#pragma once
// Follows the calls a call monitor reports and says, as a line watcher's result code, what the
// counting should see: one call at a time, the first one connected that passes the filter.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "automode/call_monitor_line.h"

namespace kl {

// Empty fields let every call of the house through.
struct CallFilter {
  std::string extension;  // the telephone that answers or calls
  std::string ownNumber;  // the number called, or calling out
};

class CallTracker {
 public:
  explicit CallTracker(CallFilter filter) : filter_(std::move(filter)) {}
  void Take(const CallEvent& event);
  // -2 while the counted call is connected, -99 while a call for us rings, else -4.
  int16_t Code() const;
  // The code as the counting is to see it next: the ring of an incoming call comes before its
  // connection, also when both arrived between two looks.
  int16_t NextCode();
  bool InCall() const { return counted_.has_value(); }
  // Forgets every call (the monitor's connection is gone).
  void Clear();

 private:
  struct Call {
    bool incoming = false;
    bool ours = false;  // passes the filter as far as the events so far tell
    bool ringShown = false;
  };
  bool ExtensionPasses(const std::string& extension) const;
  bool NumberPasses(const std::string& number) const;
  void Connect(const CallEvent& event);
  std::map<uint32_t, Call> calls_;  // rung or dialled, not yet ended
  std::optional<uint32_t> counted_;
  CallFilter filter_;
};

}  // namespace kl
