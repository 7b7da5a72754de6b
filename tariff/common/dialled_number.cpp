#include "tariff/common/dialled_number.h"

#include <algorithm>
#include <optional>

namespace kl::numbers {
namespace {

// The international numbering plan: at most 15 digits after the international prefix, country
// code included, and no country whose numbers with their code have fewer than 7. Short numbers
// (110, 112, 116117, 11880) have at least 3 digits, and a national number is at least an area
// code of one or two digits with a subscriber number of three.
constexpr size_t kLongestInternational = 15;
constexpr size_t kShortestInternational = 7;
constexpr size_t kShortestNational = 5;  // after the national 0
constexpr size_t kShortestLocal = 3;
constexpr size_t kLongestAreaCode = 5;  // after the national 0

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool AllDigits(std::string_view s) { return std::all_of(s.begin(), s.end(), IsDigit); }

size_t LongestNational(const Plan& plan) {
  return kLongestInternational - std::max<size_t>(plan.countryCode.size(), 1);
}

// What the exchange ignores: blanks and separators, "(0)" after a country code, closing "#"s.
std::string WithoutSeparators(std::string_view written) {
  std::string out;
  for (size_t i = 0; i < written.size(); ++i) {
    bool afterCountryCode = out.find('+') != std::string::npos || out.starts_with("00");
    if (written.substr(i, 3) == "(0)" && afterCountryCode) {
      i += 2;
      continue;
    }
    char c = written[i];
    if (c != ' ' && c != '\t' && c != '-' && c != '/' && c != '.' && c != '(' && c != ')') out += c;
  }
  while (!out.empty() && out.back() == '#') out.pop_back();
  return out;
}

// "*31#", "#31#", "*121#": a code for this one call, keyed before the number.
size_t ServiceCodeLength(std::string_view s) {
  if (s.size() < 3 || (s[0] != '*' && s[0] != '#')) return 0;
  size_t digits = 1;
  while (digits < s.size() && IsDigit(s[digits])) ++digits;
  if (digits == 1 || digits > 4 || digits >= s.size() || s[digits] != '#') return 0;
  return digits + 1;
}

bool StartsWithCode(std::string_view number, std::string_view code) {
  if (number.size() <= code.size()) return false;
  for (size_t i = 0; i < code.size(); ++i) {
    if (code[i] != 'x' && code[i] != number[i]) return false;
  }
  return true;
}

// A carrier code is followed by the whole number, national or international; the number after
// it is returned, or nothing when what follows is no such number.
std::optional<std::string_view> AfterCarrierCode(std::string_view number, const Plan& plan) {
  for (const std::string& code : plan.carrierCodes) {
    if (!StartsWithCode(number, code)) continue;
    std::string_view rest = number.substr(code.size());
    if (rest[0] != '0' && rest[0] != '+') return std::nullopt;
    return rest;
  }
  return number;
}

Number Complete(Kind kind, std::string digits, size_t shortest, size_t longest) {
  if (digits.size() < shortest || digits.size() > longest) return {};
  return {kind, std::move(digits)};
}

// Digits only, "00" for abroad, "0" within the country, none within the area.
Number Classify(std::string digits, const Plan& plan) {
  const std::string ownCountry = "00" + plan.countryCode;
  if (!plan.countryCode.empty() && digits.starts_with(ownCountry)) {
    digits.replace(0, ownCountry.size(), "0");
    if (digits.starts_with("00")) digits.erase(0, 1);  // "+49 0 30 ...": the national 0 written again
  } else if (digits.starts_with("00")) {
    return Complete(Kind::International, digits, kShortestInternational + 2, kLongestInternational + 2);
  }
  if (!digits.starts_with('0')) return Complete(Kind::Local, digits, kShortestLocal, LongestNational(plan) - 1);
  Number national = Complete(Kind::National, digits, kShortestNational + 1, LongestNational(plan) + 1);
  const std::string& area = plan.areaCode;
  if (national.kind == Kind::National && !area.empty() && digits.starts_with(area) &&
      digits.size() >= area.size() + kShortestLocal) {
    return {Kind::Local, digits.substr(area.size())};
  }
  return national;
}

}  // namespace

Plan GermanPlan(std::string_view areaCode) {
  Plan plan{"49", {"0100xx", "010xx"}, ""};
  if (areaCode.size() > 1 && areaCode[0] == '0' && AllDigits(areaCode)) plan.areaCode = areaCode;
  return plan;
}

Number Read(std::string_view written, const Plan& plan) {
  std::string number = WithoutSeparators(written);
  if (number.size() > 2 && number.starts_with("**") && AllDigits(std::string_view(number).substr(2))) {
    return {Kind::Internal, number.substr(2)};
  }
  std::string_view rest = number;
  while (size_t length = ServiceCodeLength(rest)) rest.remove_prefix(length);
  std::optional<std::string_view> afterCarrier = AfterCarrierCode(rest, plan);
  if (!afterCarrier || afterCarrier->empty()) return {};
  std::string digits(*afterCarrier);
  if (digits[0] == '+') digits.replace(0, 1, "00");
  if (!AllDigits(digits)) return {};
  return Classify(std::move(digits), plan);
}

std::string WithoutOwnArea(std::string_view dialled, std::string_view areaCode) {
  Plan plan = GermanPlan(areaCode);
  if (plan.areaCode.empty()) return std::string(dialled);
  Number number = Read(dialled, plan);
  return number.kind == Kind::Local ? number.digits : std::string(dialled);
}

namespace {

std::vector<std::string_view> Split(std::string_view s, std::string_view separators) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find_first_of(separators, start);
    if (end == std::string_view::npos) end = s.size();
    if (end > start) parts.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Blanks separate numbers only where each word is a number of its own, long enough not to be a
// group of digits of one number ("030 555 12 34").
bool WordsAreNumbers(const std::vector<std::string_view>& words, const Plan& plan) {
  if (words.size() < 2) return false;
  return std::all_of(words.begin(), words.end(), [&](std::string_view word) {
    size_t digits = std::count_if(word.begin(), word.end(), IsDigit);
    return digits >= kShortestNational && Read(word, plan).kind != Kind::Unknown;
  });
}

}  // namespace

std::vector<Number> ReadNumberList(std::string_view written, const Plan& plan) {
  std::vector<Number> numbers;
  for (std::string_view part : Split(written, ",;")) {
    std::vector<std::string_view> words = Split(part, " \t");
    if (words.empty()) continue;
    if (!WordsAreNumbers(words, plan)) words = {part};
    for (std::string_view word : words) {
      Number number = Read(word, plan);
      if (number.kind == Kind::Unknown) return {};
      numbers.push_back(std::move(number));
    }
  }
  return numbers;
}

bool SameNumber(const Number& own, const Number& reported, const Plan& plan) {
  if (own.kind == Kind::Unknown || reported.kind == Kind::Unknown) return false;
  if (own.kind == reported.kind) return own.digits == reported.digits;
  // With the area code known, both are read to the local form where they are of the area.
  if (!plan.areaCode.empty()) return false;
  const bool ownIsLocal = own.kind == Kind::Local;
  const Number& local = ownIsLocal ? own : reported;
  const Number& national = ownIsLocal ? reported : own;
  if (local.kind != Kind::Local || national.kind != Kind::National) return false;
  // The national one is "0", an area code, and the local one.
  size_t area = national.digits.size() - 1 - std::min(national.digits.size() - 1, local.digits.size());
  return area >= 1 && area <= kLongestAreaCode && national.digits.ends_with(local.digits);
}

}  // namespace kl::numbers
