#include "platform/text_encoding.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kl
