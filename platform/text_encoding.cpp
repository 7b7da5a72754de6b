/*
 * Converts text between Windows-1252 and UTF-8 one character at a time, by way of its code point.
 * kHighControls serves both directions: by index from byte to code point, by search on the way
 * back. UTF-8 is read by one strict decoder, whose 0 becomes a '?' in Utf8ToCp1252 and a plain
 * "none" in Utf8SequenceLength.
 */
#include "platform/text_encoding.h"

#include <array>
#include <cstdint>

namespace kl {
namespace {

// Code points of the bytes 0x80 to 0x9F; the undefined ones stand for themselves.
constexpr std::array<char32_t, 32> kHighControls = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Three bytes are enough, as no 1252 character lies above U+2122. Byte 0x80 arrives as U+20AC
    // and becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

char ToCp1252(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == c) return static_cast<char>(0x80 + i);
  }
  return '?';
}

// Decodes one well-formed sequence at utf8[pos]; returns its length, 0 when it is invalid.
size_t DecodeUtf8(std::string_view utf8, size_t pos, char32_t& c) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(utf8[pos + i]); };
  // The lead byte is read before any length check, so pos must lie inside the text; both callers
  // see to that.
  const uint8_t lead = byte(0);
  size_t length;
  char32_t minimum;
  if (lead < 0x80) {
    c = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80, c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800, c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000, c = lead & 0x07;
  } else {
    return 0;
  }
  if (pos + length > utf8.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(i) & 0x3F);
  }
  const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
  // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80. By now c is overwritten,
  // so it counts only with a length above 0.
  if (c < minimum || c > 0x10FFFF || surrogate) return 0;
  return length;
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto b = static_cast<uint8_t>(ch);
    AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : char32_t{b});
  }
  return out;
}

std::string Utf8ToCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    char32_t c = 0;
    const size_t length = DecodeUtf8(utf8, pos, c);
    out += length == 0 ? '?' : ToCp1252(c);
    // An invalid byte is skipped alone: a text cut off after E2 82 gives two '?'.
    pos += length == 0 ? 1 : length;
  }
  return out;
}

size_t Utf8SequenceLength(std::string_view text, size_t pos) {
  char32_t c = 0;
  return pos < text.size() ? DecodeUtf8(text, pos, c) : 0;
}

}  // namespace kl
