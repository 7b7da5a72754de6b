#pragma once
#include <cstddef>
#include <string>

namespace kl {

// Cuts a UTF-8 text to at most maxChars characters (a character the old buffers held in one byte).
inline void CutText(std::string& text, size_t maxChars) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == maxChars) {
      text.resize(i);
      return;
    }
    ++chars;
  }
}

inline std::string CutCopy(std::string text, size_t maxChars) {
  CutText(text, maxChars);
  return text;
}

}  // namespace kl
