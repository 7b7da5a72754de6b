#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include "platform/text_limits.h"

#include <string>

namespace kl {
namespace {

struct RoundTrip {
  const char* utf8;
  std::string cp1252;
};

const RoundTrip kRoundTrips[] = {
    {"Kostenlupe 1.20 DM", "Kostenlupe 1.20 DM"},
    {"Gebühr für Zürich", "Geb\xFChr f\xFCr Z\xFCrich"},
    {"ÄÖÜäöüß", "\xC4\xD6\xDC\xE4\xF6\xFC\xDF"},
    {"€‚ƒ„…†‡ˆ‰Š‹ŒŽ", "\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E"},
    {"‘’“”•–—˜™š›œžŸ", "\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F"},
    {"\u0081\u008D\u008F\u0090\u009D", "\x81\x8D\x8F\x90\x9D"},
    {"\u00A0¤ÿ", "\xA0\xA4\xFF"},
    {"Tab\tCR\rLF\n", "Tab\tCR\rLF\n"},
    {"", ""},
};

TEST(TextEncoding, RoundTripsBothWays) {
  for (const RoundTrip& c : kRoundTrips) {
    EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8) << c.utf8;
    EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
  }
}

TEST(TextEncoding, EveryByteSurvivesARoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

struct Lossy {
  std::string utf8;
  std::string cp1252;
};

const Lossy kLossy[] = {
    {"Ω", "?"},         // no 1252 form
    {"a😀b", "a?b"},     // outside the basic plane
    {"\xC2\x80", "?"},  // U+0080: its byte is the euro sign
    {"\xC2\x9F", "?"},  // U+009F: its byte is Ÿ
    {"\xFF", "?"},      // never valid in UTF-8
    {"\x80z", "?z"},    // lone continuation byte
    {"x\xC3", "x?"},    // cut off at the end
    {"\xC3"
     "A",
     "?A"},                        // continuation missing
    {"\xC0\xAF", "??"},            // overlong '/'
    {"\xED\xA0\x80", "???"},       // surrogate
    {"\xF4\x90\x80\x80", "????"},  // above U+10FFFF
    {std::string("a\0b", 3), std::string("a\0b", 3)},
};

TEST(TextEncoding, UnmappableAndInvalidBecomeQuestionMarks) {
  for (const Lossy& c : kLossy) EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
}

struct Cut {
  std::string text;
  size_t limit;
  std::string chars;  // CutText: at most limit characters
  std::string bytes;  // CutBytes: at most limit bytes
};

// A byte that starts no UTF-8 character is one character, as in the old one-byte texts.
const Cut kCuts[] = {
    {"abcdef", 3, "abc", "abc"},
    {"äöüß", 3, "äöü", "ä"},
    {"a€b", 2, "a€", "a"},
    {"a€b", 4, "a€b", "a€"},
    {"😀😀", 1, "😀", ""},
    {"😀😀", 5, "😀😀", "😀"},
    {std::string(3000, '\x80'), 4, std::string(4, '\x80'), std::string(4, '\x80')},
    {"\xBF\xBFz", 2, "\xBF\xBF", "\xBF\xBF"},
    {"Geb\xFChr", 4, "Geb\xFC", "Geb\xFC"},
    {"x\xE2\x82\xACy", 2, "x€", "x"},
    {"x\xE2\x82", 2, "x\xE2", "x\xE2"},
    {"\xC0\xAFz", 1, "\xC0", "\xC0"},
    {"\xED\xA0\x80", 2, "\xED\xA0", "\xED\xA0"},
    {"abc", 0, "", ""},
    {"", 5, "", ""},
};

TEST(TextLimits, CutsByCharactersAndByBytes) {
  for (const Cut& c : kCuts) {
    SCOPED_TRACE(testing::PrintToString(c.text.substr(0, 20)) + " to " + std::to_string(c.limit));
    EXPECT_EQ(CutCopy(c.text, c.limit), c.chars);
    std::string bytes = c.text;
    CutBytes(bytes, c.limit);
    EXPECT_EQ(bytes, c.bytes);
  }
}

}  // namespace
}  // namespace kl
