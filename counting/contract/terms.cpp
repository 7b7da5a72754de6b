/*
 * Reads the [Vertrag] section of a rules file into ContractTerms and works out billing periods on
 * day numbers. ReadContractFile fetches the text, ReadContract walks its lines and hands each
 * entry to ReadEntry, which picks the reader for the key. A value that cannot be read changes
 * nothing in the terms, and its line goes to the faults. Date and PeriodOf both rest on DayNumber
 * and DateOfDay, which must stay exact inverses of each other.
 */
#include "counting/contract/terms.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

namespace kl {
namespace {

constexpr size_t kMostFileBytes = 1 << 20;  // as much as the rules library reads of a file

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The whole text must be one number: from_chars stops at the first odd character, so the end is
// compared as well. An empty text, a blank or a leading plus is refused, and the upper bound keeps
// later products, such as hundredths and seconds, from overflowing.
std::optional<int64_t> Whole(std::string_view s, int64_t most) {
  int64_t value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size() || value < 0 || value > most) return std::nullopt;
  return value;
}

// "19,95", "19.95", "19,9" or "5": hundredths; at most 99 999,99.
std::optional<int64_t> Money(std::string_view s) {
  s = Trim(s);
  if (s.ends_with("€")) s = Trim(s.substr(0, s.size() - std::string_view("€").size()));
  const size_t mark = s.find_first_of(",.");
  const std::optional<int64_t> whole = Whole(s.substr(0, mark), 99999);
  if (!whole || mark == 0) return std::nullopt;
  if (mark == std::string_view::npos) return *whole * 100;
  std::string_view cents = s.substr(mark + 1);
  if (cents.empty() || cents.size() > 2) return std::nullopt;
  const std::optional<int64_t> part = Whole(cents, 99);
  if (!part) return std::nullopt;
  // One digit means tenths: "19,9" gives 1900 + 90 = 1990, "19,95" gives 1995.
  return *whole * 100 + (cents.size() == 1 ? *part * 10 : *part);
}

// dd.mm.yyyy as a day number.
std::optional<int64_t> Date(std::string_view s) {
  if (s.size() != 10 || s[2] != '.' || s[5] != '.') return std::nullopt;
  auto day = Whole(s.substr(0, 2), 31), month = Whole(s.substr(3, 2), 12), year = Whole(s.substr(6), 9999);
  if (!day || !month || !year || *day < 1 || *month < 1 || *year < 1970) return std::nullopt;
  const int64_t number = DayNumber(int(*year), int(*month), int(*day));
  const CivilDate back = DateOfDay(number);
  // DayNumber runs on past a month's end: 31.02.2027 becomes 3 March, and the way back gives
  // another day, so the date is refused.
  if (back.day != *day || back.month != *month) return std::nullopt;
  return number;
}

int DaysInMonth(int year, int month) {
  return int(DayNumber(month == 12 ? year + 1 : year, month == 12 ? 1 : month + 1, 1) - DayNumber(year, month, 1));
}

// "monatlich ab 15." or "alle 28 Tage ab 03.01.2027".
bool ReadPeriod(std::string_view s, ContractTerms& terms) {
  if (s.starts_with("monatlich ab ")) {
    std::string_view day = Trim(s.substr(13));
    if (day.ends_with('.')) day.remove_suffix(1);
    const std::optional<int64_t> d = Whole(day, 31);
    if (!d || *d < 1) return false;
    terms.monthDay = int(*d);
    // Zero sends PeriodOf down the monthly branch, even after an earlier line that counted in
    // days.
    terms.everyDays = 0;
    return true;
  }
  if (!s.starts_with("alle ")) return false;
  s.remove_prefix(5);
  const size_t blank = s.find(' ');
  const std::optional<int64_t> days = Whole(s.substr(0, blank), 366);
  // A missing blank must be caught here, as the substr below would throw for npos.
  if (!days || *days < 1 || blank == std::string_view::npos) return false;
  std::string_view rest = Trim(s.substr(blank));
  if (!rest.starts_with("Tage ab ")) return false;
  const std::optional<int64_t> anchor = Date(Trim(rest.substr(8)));
  if (!anchor) return false;
  terms.everyDays = int(*days);
  terms.anchorDay = *anchor;
  return true;
}

// "[120 Min:] Mobilfunk; EU und EWR": the amount before the colon, if any, then the zones.
bool ReadAllowance(std::string_view s, bool flat, Allowance& allowance) {
  allowance.flat = flat;
  const size_t colon = s.find(':');
  if (colon != std::string_view::npos) {
    std::string_view amount = Trim(s.substr(0, colon));
    const std::string_view unit = flat ? " Std" : " Min";
    if (!amount.ends_with(unit)) return false;
    const std::optional<int64_t> n = Whole(Trim(amount.substr(0, amount.size() - unit.size())), 100000);
    if (!n) return false;
    // "120 Min" gives 7200 s, "100 Std" gives 360000 s. A flat rate without a colon keeps -1, no
    // limit.
    allowance.seconds = *n * (flat ? 3600 : 60);
    s = s.substr(colon + 1);
  } else if (!flat) {
    return false;
  }
  while (!s.empty()) {
    const size_t semicolon = s.find(';');
    const std::string_view zone = Trim(s.substr(0, semicolon));
    if (!zone.empty()) allowance.zones.emplace_back(zone);
    s.remove_prefix(semicolon == std::string_view::npos ? s.size() : semicolon + 1);
  }
  return !allowance.zones.empty();
}

bool ReadEntry(std::string_view key, std::string_view value, ContractTerms& terms) {
  if (key == "Grundgebühr" || key == "Mindestumsatz" || key == "Kostengrenze") {
    const std::optional<int64_t> amount = Money(value);
    if (!amount) return false;
    (key == "Grundgebühr" ? terms.baseFee : key == "Mindestumsatz" ? terms.minimumSpend : terms.costLimit) = *amount;
    return true;
  }
  if (key == "Abrechnung") return ReadPeriod(value, terms);
  if (key == "Flat" || key == "Inklusiv") {
    // Repeated lines each add an allowance, while the other keys keep the last value read.
    Allowance allowance;
    if (!ReadAllowance(value, key == "Flat", allowance)) return false;
    terms.allowances.push_back(std::move(allowance));
    return true;
  }
  return false;
}

}  // namespace

int64_t DayNumber(int year, int month, int day) {
  // Years are counted from March, which puts the leap day at their end, in eras of 400 years or
  // 146097 days. For 1 January 1970 y is 1969, era 4, yoe 369, doy 306 and doe 135080, so 584388 +
  // 135080 - 719468 gives 0.
  const int y = year - (month <= 2);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return int64_t{era} * 146097 + doe - 719468;
}

CivilDate DateOfDay(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The corrections take out the leap days before the division, so that the last day of a leap
  // year does not spill into the next. Below, mp counts months from March as 0; 10 and 11 are
  // January and February, which belong to the following civil year.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = int(doy - (153 * mp + 2) / 5 + 1);
  const int month = int(mp < 10 ? mp + 3 : mp - 9);
  return {int(yoe + era * 400 + (month <= 2)), month, day};
}

int ContractTerms::AllowanceOf(std::string_view zoneName) const {
  for (size_t i = 0; i < allowances.size(); ++i) {
    const auto& zones = allowances[i].zones;
    if (std::find(zones.begin(), zones.end(), zoneName) != zones.end()) return int(i);
  }
  return -1;
}

// A month shorter than the period's day begins its period on its last day.
BillingPeriod ContractTerms::PeriodOf(int64_t day) const {
  if (everyDays > 0) {
    const int64_t offset = day - anchorDay;
    // Days before the anchor need rounding down: with 28 days, an offset of -1 gives index -1 and
    // the period that ends at the anchor, where plain division would give 0.
    const int64_t index = offset >= 0 ? offset / everyDays : -((-offset + everyDays - 1) / everyDays);
    return {anchorDay + index * everyDays, anchorDay + (index + 1) * everyDays};
  }
  auto startIn = [&](int year, int month) {
    return DayNumber(year, month, std::min(monthDay, DaysInMonth(year, month)));
  };
  const CivilDate d = DateOfDay(day);
  int year = d.year, month = d.month;
  // With monthDay 15, 10 March still belongs to the period from 15 February to 15 March.
  if (day < startIn(year, month)) {
    month == 1 ? (--year, month = 12) : --month;
  }
  const int nextYear = month == 12 ? year + 1 : year, nextMonth = month == 12 ? 1 : month + 1;
  return {startIn(year, month), startIn(nextYear, nextMonth)};
}

ContractRead ReadContract(std::string_view text) {
  ContractRead read;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  bool inside = false;
  for (int number = 1; !text.empty(); ++number) {
    const size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inside = line == "[Vertrag]";
      // A second [Vertrag] section adds to the same terms. Once inside is true, terms holds a
      // value, which the dereference below needs.
      if (inside && !read.terms) read.terms.emplace();
      continue;
    }
    if (!inside) continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos ||
        !ReadEntry(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)), *read.terms)) {
      read.faults.push_back("Zeile " + std::to_string(number) + ": " + std::string(line));
    }
  }
  return read;
}

ContractRead ReadContractFile(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a pipe; the fstat below then lets only regular files
  // of limited size through.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {};
  struct stat info {};
  std::string text;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && size_t(info.st_size) <= kMostFileBytes) {
    text.resize(size_t(info.st_size));
    const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
    text.resize(got > 0 ? size_t(got) : 0);
  }
  ::close(fd);
  return ReadContract(text);
}

}  // namespace kl
