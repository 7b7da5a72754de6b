#pragma once
// Telephone numbers read as the exchange reads them. One reading serves the tariff libraries
// (the zone of a dialled number) and the call monitor's filter of the own number, so the two
// cannot disagree. Depends on nothing of the program: the libraries compile it as well.
#include <string>
#include <string_view>
#include <vector>

namespace kl::numbers {

// What is known of the numbering plan a number was written in.
struct Plan {
  std::string countryCode;                // "49": "+49 30 ..." is the national "030 ..."
  std::vector<std::string> carrierCodes;  // "0100xx", "010xx": x any digit; longest first
  std::string areaCode;                   // "030": a number of the own area is a local one
};

// Germany, where the routers with a call monitor are: country code 49, carrier codes 010xx and
// 0100xx, and the own area code when known.
Plan GermanPlan(std::string_view areaCode = "");

enum class Kind {
  Unknown,        // no complete number: a fragment, too long, or not a number at all
  Internal,       // "**610": a telephone of the house
  Local,          // without the national 0: the subscriber's number, or a short number (110)
  National,       // with the national 0: "0301234567"
  International,  // with the international 00: "0043123456"
};

struct Number {
  Kind kind = Kind::Unknown;
  std::string digits;  // as Kind says; for Internal the digits after "**"
};

// Blanks, dashes, slashes, dots and brackets do not count, nor do closing "#"s; "(0)" after a
// country code goes; per-call codes before the number ("*31#", "#31#") and a carrier code (also
// before "+") are removed; "+" is the international 00; the own country code gives the national
// form (a "0" written after it goes too) and the own area code the local one.
Number Read(std::string_view written, const Plan& plan);

// The number of the own area as a tariff library is given it, without its area code, in whichever
// form it was dialled; any other number as it was dialled, for the library to read.
std::string WithoutOwnArea(std::string_view dialled, std::string_view areaCode);

// The own numbers of a number filter, written as people write them: separated by commas or
// semicolons, or by blanks where every word is a complete number of its own ("5551234 5559876"),
// while "030 5551234" is one number. Empty when any of them cannot be read.
std::vector<Number> ReadNumberList(std::string_view written, const Plan& plan);

// Whether a reported number is one of the own numbers: equal once read with the plan, or, where
// the plan knows no area code, one of the two without its area code and the other with it
// ("5551234" and "0305551234").
bool SameNumber(const Number& own, const Number& reported, const Plan& plan);

}  // namespace kl::numbers
