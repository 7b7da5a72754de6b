#pragma once
// Selection in list and combo boxes by text, as the old list controls selected a string.
#include <cctype>
#include <string>
#include <string_view>

#include "platform/dialog.h"

namespace kl {

inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// Selects the first entry that begins with the text, without regard to case; false when none does.
inline bool SelectByPrefix(Dialog& dialog, int id, std::string_view prefix) {
  for (int i = 0; i < dialog.ListCount(id); ++i) {
    if (StartsWithNoCase(dialog.ListText(id, i), prefix)) {
      dialog.ListSelect(id, i);
      return true;
    }
  }
  return false;
}

// Selects the entry of the text, else the entry of the fallback text.
inline void SelectByPrefix(Dialog& dialog, int id, std::string_view prefix, std::string_view fallback) {
  if (!SelectByPrefix(dialog, id, prefix)) SelectByPrefix(dialog, id, fallback);
}

inline std::string SelectedText(const Dialog& dialog, int id) { return dialog.ListText(id, dialog.ListSelection(id)); }

}  // namespace kl
