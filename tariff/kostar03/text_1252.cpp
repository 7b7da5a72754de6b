/*
 * Converts texts between UTF-8 and Windows-1252. Both directions to Windows-1252 first measure a
 * sequence with Utf8SequenceLength, which also validates it, and only then decode it and look up
 * its byte; the strict one stops at the first failure, the lossy one puts a question mark and goes
 * on. The way back needs no validation, since each byte stands for itself. One table serves both
 * ways for the range where the code page departs from Latin-1.
 */
#include "tariff/kostar03/text_1252.h"

namespace kl::kostar03 {
namespace {

// The characters of 0x80..0x9F; 0 where Windows-1252 has none.
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char32_t Decode(std::string_view text, size_t length) {
  auto byte = [&](size_t i) { return char32_t(static_cast<unsigned char>(text[i])); };
  if (length == 1) return byte(0);
  // The mask keeps the payload of the lead byte: 0x1F, 0x0F or 0x07 for two, three or four bytes.
  // C3 A4 gives 3, then 3 * 64 + 0x24 = 0xE4.
  char32_t c = byte(0) & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) c = (c << 6) | (byte(i) & 0x3F);
  return c;
}

// The Windows-1252 byte of c, or -1.
int Cp1252Byte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return int(c);
  for (int i = 0; i < 32; ++i) {
    if (kHigh[i] != 0 && kHigh[i] == c) return 0x80 + i;
  }
  return -1;
}

}  // namespace

size_t Utf8SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  unsigned char b = static_cast<unsigned char>(text[0]);
  size_t length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (length == 0 || length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
  }
  char32_t c = Decode(text, length);
  constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms, surrogates and values beyond Unicode. C0 80 would decode to 0, below
  // the least value 0x80 for two bytes.
  if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

bool IsValidUtf8(std::string_view text) {
  while (!text.empty()) {
    size_t length = Utf8SequenceLength(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

bool ToCp1252(std::string_view utf8, std::string& out, char32_t& bad) {
  out.clear();
  while (!utf8.empty()) {
    size_t length = Utf8SequenceLength(utf8);
    // Invalid input has no code point to report, so bad becomes U+FFFD.
    char32_t c = length == 0 ? 0xFFFD : Decode(utf8, length);
    int byte = length == 0 ? -1 : Cp1252Byte(c);
    if (byte < 0) {
      bad = c;
      return false;
    }
    out += char(byte);
    utf8.remove_prefix(length);
  }
  return true;
}

std::string ToCp1252Lossy(std::string_view utf8) {
  std::string out;
  while (!utf8.empty()) {
    size_t length = Utf8SequenceLength(utf8);
    int byte = length == 0 ? -1 : Cp1252Byte(Decode(utf8, length));
    out += byte < 0 ? '?' : char(byte);
    // Skips one byte of an invalid sequence, so the loop always advances and can pick up again at
    // the next valid character.
    utf8.remove_prefix(length == 0 ? 1 : length);
  }
  return out;
}

std::string FromCp1252(std::string_view cp1252) {
  std::string out;
  for (char byte : cp1252) {
    unsigned char b = static_cast<unsigned char>(byte);
    char32_t c = b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b;
    // Tells an unassigned byte from a real zero byte, which passes unchanged.
    if (c == 0 && b != 0) c = '?';
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace kl::kostar03
