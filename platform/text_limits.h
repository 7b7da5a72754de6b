#pragma once
#include <cstddef>
#include <string>

#include "platform/text_encoding.h"

namespace kl {

// Texts are UTF-8. A byte that starts no well-formed sequence is taken as one character of its
// own, as the one-byte character set of old settings and files had it.
inline size_t CharacterLength(std::string_view text, size_t pos) {
  const size_t length = Utf8SequenceLength(text, pos);
  return length == 0 ? 1 : length;
}

// Cuts a text to at most maxChars characters (a character the old buffers held in one byte).
inline void CutText(std::string& text, size_t maxChars) {
  size_t pos = 0;
  for (size_t chars = 0; pos < text.size() && chars < maxChars; ++chars) pos += CharacterLength(text, pos);
  text.resize(pos);
}

inline std::string CutCopy(std::string text, size_t maxChars) {
  CutText(text, maxChars);
  return text;
}

// Cuts a text to at most maxBytes bytes without splitting a character: what a buffer of that
// many bytes holds.
inline void CutBytes(std::string& text, size_t maxBytes) {
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t next = pos + CharacterLength(text, pos);
    if (next > maxBytes) break;
    pos = next;
  }
  text.resize(pos);
}

}  // namespace kl
