/*
 * Turns requests to the first copy into one-line texts and back, both ways through one table, so
 * the two directions cannot drift apart.
 */
#include "platform/instance.h"

#include <array>
#include <utility>

namespace kl {
namespace {
constexpr std::array<std::pair<PeerRequest, const char*>, 6> kWire = {{
    {PeerRequest::IsVisible, "visible?"},
    {PeerRequest::FocusAndPopup, "popup"},
    {PeerRequest::Show, "show"},
    {PeerRequest::Command501, "command 501"},
    {PeerRequest::Command601, "command 601"},
    {PeerRequest::CloseStatistics, "close-statistics"},
}};
}  // namespace

std::string EncodeRequest(PeerRequest request) {
  for (const auto& [value, text] : kWire) {
    if (value == request) return std::string(text) + "\n";
  }
  // A value without a row becomes a bare line end, which DecodeRequest answers with nullopt.
  return "\n";
}

std::optional<PeerRequest> DecodeRequest(const std::string& line) {
  std::string text = line;
  // At most one line end is dropped.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  for (const auto& [value, wire] : kWire) {
    if (text == wire) return value;
  }
  return std::nullopt;
}

}  // namespace kl
