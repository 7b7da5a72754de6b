#pragma once
// The lines a home router's call monitor sends, one event a line:
//   20.12.26 10:30:00;RING;0;<caller>;<called number>;SIP0;
//   20.12.26 11:00:00;CALL;1;<extension>;<own number>;<dialled number>;SIP0;
//   20.12.26 11:00:07;CONNECT;1;<extension>;<number>;
//   20.12.26 11:04:12;DISCONNECT;1;<seconds connected>;
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kl {

// Longer lines than any real one are not in the format.
constexpr size_t kCallMonitorLineMax = 512;

struct CallEvent {
  enum class Kind { Ring, Call, Connect, Disconnect };
  Kind kind = Kind::Ring;
  uint32_t id = 0;        // the router's connection id
  std::string extension;  // Call, Connect: the telephone of the house
  std::string ownNumber;  // Ring: the number called; Call: the number calling out
  std::string dialled;    // Call: the number dialled
};

// The event of one line (without its line end; a "\r" before it is dropped); nothing for a line
// that is not in the format. Fields after the ones used, and the last ";", may be there or not.
std::optional<CallEvent> ParseCallMonitorLine(std::string_view line);

}  // namespace kl
