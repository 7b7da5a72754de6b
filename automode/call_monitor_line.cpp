/*
 * Turns one line of a router's call monitor into a CallEvent, or into nothing when a check fails.
 * The line is cut at each ';' into views, the first field must be a moment, the second picks a row
 * of a table, and that row says which further fields are copied. The views point into the caller's
 * text and are dropped before the parse returns, while the event owns its strings.
 */
#include "automode/call_monitor_line.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace kl {
namespace {

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    size_t end = line.find(';', start);
    // Without a further ';' end is npos, and substr cuts the oversized count down to the rest.
    // "a;b;" gives three fields, the last one empty.
    fields.push_back(line.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return fields;
}

bool Digits(std::string_view text, size_t count) {
  return text.size() == count && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int Number(std::string_view two) { return (two[0] - '0') * 10 + (two[1] - '0'); }

// "dd.mm.yy hh:mm:ss" with each part in its range.
bool IsMoment(std::string_view text) {
  if (text.size() != 17 || text[2] != '.' || text[5] != '.' || text[8] != ' ' || text[11] != ':' || text[14] != ':') {
    return false;
  }
  // Digits must pass before Number, which subtracts '0' from whatever it gets.
  for (size_t at : {0u, 3u, 6u, 9u, 12u, 15u}) {
    if (!Digits(text.substr(at, 2), 2)) return false;
  }
  int day = Number(text.substr(0, 2)), month = Number(text.substr(3, 2));
  // The day is not held against the month: 31.02. passes.
  return day >= 1 && day <= 31 && month >= 1 && month <= 12 && Number(text.substr(9, 2)) <= 23 &&
         Number(text.substr(12, 2)) <= 59 && Number(text.substr(15, 2)) <= 59;
}

std::optional<uint32_t> Id(std::string_view text) {
  // Six digits end at 999999, so the sum below cannot overflow.
  if (text.empty() || text.size() > 6) return std::nullopt;
  uint32_t id = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + static_cast<uint32_t>(c - '0');
  }
  return id;
}

struct Layout {
  std::string_view name;
  CallEvent::Kind kind;
  // A count, not an index: RING reads index 4 and so needs 5.
  size_t fields;  // fields up to the last one used
  int extension;  // field index, -1 for none
  int ownNumber;
  int dialled;
};

constexpr Layout kLayouts[] = {
    {"RING", CallEvent::Kind::Ring, 5, -1, 4, -1},
    {"CALL", CallEvent::Kind::Call, 6, 3, 4, 5},
    {"CONNECT", CallEvent::Kind::Connect, 4, 3, -1, -1},
    {"DISCONNECT", CallEvent::Kind::Disconnect, 4, -1, -1, -1},
};

}  // namespace

std::optional<CallEvent> ParseCallMonitorLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > kCallMonitorLineMax) return std::nullopt;
  std::vector<std::string_view> fields = Fields(line);
  if (fields.size() < 3 || !IsMoment(fields[0])) return std::nullopt;
  const auto layout =
      std::find_if(std::begin(kLayouts), std::end(kLayouts), [&](const Layout& l) { return l.name == fields[1]; });
  // This count check keeps the indexing below within the vector.
  if (layout == std::end(kLayouts) || fields.size() < layout->fields) return std::nullopt;
  std::optional<uint32_t> id = Id(fields[2]);
  if (!id) return std::nullopt;
  CallEvent event{layout->kind, *id, {}, {}, {}};
  if (layout->extension >= 0) event.extension = fields[static_cast<size_t>(layout->extension)];
  if (layout->ownNumber >= 0) event.ownNumber = fields[static_cast<size_t>(layout->ownNumber)];
  if (layout->dialled >= 0) event.dialled = fields[static_cast<size_t>(layout->dialled)];
  return event;
}

}  // namespace kl
