// How a rules file answers: the calendar, the band plans and the names.
#include <algorithm>

#include "tariff/common/dialled_number.h"
#include "tariff/kostar03/rules.h"

namespace kl::kostar03 {
namespace {

// C++ division rounds towards zero, so one is taken off when there is a remainder and the signs
// differ: -1 by 7 gives -1, not 0. The calendar sums below need this for days before 1970.
constexpr int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, since it indexes the table directly.
int DaysInMonth(int64_t year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// 0 Sunday .. 6 Saturday; 1 January 1970 was a Thursday.
int Weekday(int64_t dayNumber) { return int(dayNumber - FloorDiv(dayNumber + 4, 7) * 7 + 4); }

bool IsHoliday(const Rules& rules, const Date& date, int64_t dayNumber) {
  // A day is at most 31, so with the factor 32 the values sort in calendar order: 24 December is
  // 12 * 32 + 24 = 408.
  MonthDay md = date.month * 32 + date.day;
  if (std::find(rules.fixedHolidays.begin(), rules.fixedHolidays.end(), md) != rules.fixedHolidays.end()) return true;
  if (rules.easterHolidays.empty()) return false;
  // Days counted from Easter Sunday, negative before it: Good Friday is -2, Easter Monday 1.
  int64_t offset = dayNumber - DayNumber(EasterSunday(date.year));
  return std::find(rules.easterHolidays.begin(), rules.easterHolidays.end(), offset) != rules.easterHolidays.end();
}

// All conditions set in a rule must hold together. One left unset (weekdays 0, no dates, holiday
// false) does not restrict, so a rule with none of them matches every day. Bit 0 of weekdays is
// Sunday.
bool Matches(const Rules& rules, const DayRule& rule, const Date& date, int64_t dayNumber) {
  if (rule.weekdays != 0 && (rule.weekdays & (1 << Weekday(dayNumber))) == 0) return false;
  if (!rule.dates.empty()) {
    MonthDay md = date.month * 32 + date.day;
    auto inRange = [md](const std::pair<MonthDay, MonthDay>& r) {
      // Both ends belong to the range. One whose start is greater than its end runs over New Year:
      // from 24 December (408) to 6 January (38), 1 January (33) is inside and 1 March (97) is
      // not.
      return r.first <= r.second ? md >= r.first && md <= r.second : md >= r.first || md <= r.second;
    };
    if (std::none_of(rule.dates.begin(), rule.dates.end(), inRange)) return false;
  }
  return !rule.holiday || IsHoliday(rules, date, dayNumber);
}

struct Outcome {
  uint8_t band;
  int32_t length;
  int changeHour;
  int32_t nextLength;
};

Outcome ByRules(const Plan& plan, const Zone& zone, int hour, uint8_t t0, uint8_t t1) {
  // One flat table, by hour, then today's day type, then tomorrow's. It needs 24 * kMaxDayTypes *
  // kMaxDayTypes entries, and the search for the change is already contained in it.
  const Step& s = plan.steps[(size_t(hour) * kMaxDayTypes + t0) * kMaxDayTypes + t1];
  return {s.band, zone.units[s.band].length, s.changeHour, zone.units[s.nextBand].length};
}

// Bands whose units differ only in price are a change as well: the program asks anew at a change.
bool SameUnit(const Unit& a, const Unit& b) { return a.length == b.length && a.unitPrice == b.unitPrice; }

// Hour by hour from the next full hour on, into the following day after midnight, until the
// unit (or the band) changes; a full day without a change reports midnight or 23 hours ahead.
Outcome ByTable(const Plan& plan, const Zone& zone, int hour, uint8_t t0, uint8_t t1) {
  uint8_t band = plan.bandByHour[t0][hour];
  const Unit& now = zone.units[band];
  Outcome out{band, now.length, 0, 0};
  int32_t midnightLength = 0;
  int h = hour;
  uint8_t t = t0;
  while (true) {
    // The hour advances before it is looked at, so the search starts at the next full hour and
    // comes back to the starting hour after 24 steps. From 22 it sees 23 of today, then 0 to 22
    // with tomorrow's day type.
    if (++h == 24) {
      h = 0;
      t = t1;
    }
    uint8_t b = plan.bandByHour[t][h];
    int32_t length = zone.units[b].length;
    // Kept for the answer without a change. It must precede the test for the last step, because a
    // search from hour 0 meets midnight only there.
    if (h == 0) midnightLength = length;
    bool changed = plan.stopAtBandChange ? b != band : !SameUnit(zone.units[b], now);
    // A whole day has been searched. With noChangeIn23Hours, hour 14 gives 37, deliberately beyond
    // 24; otherwise 0 stands for midnight. Either way the next length is the one valid from
    // midnight.
    if (h == hour) {
      // From midnight on, the search ends at the next midnight, where a change may fall.
      out.changeHour = plan.noChangeIn23Hours && !(hour == 0 && changed) ? hour + 23 : 0;
      out.nextLength = midnightLength;
      return out;
    }
    if (changed) {
      out.changeHour = h;
      out.nextLength = length;
      return out;
    }
  }
}

// The pointer leads into the slot itself, so it is valid only as long as the rules are kept.
const char* Text(const Slot& slot) { return slot.data(); }

const Slot kEmpty{};

}  // namespace

// Counts days from 1 January 1970, which is 0. The year is taken to begin in March, so that a leap
// day comes last and shifts no month after it; January and February therefore belong to the year
// before.
int64_t DayNumber(const Date& date) {
  int64_t year = int64_t(date.year) - (date.month <= 2 ? 1 : 0);
  int64_t era = FloorDiv(year, 400);
  int64_t yearOfEra = year - era * 400;
  int64_t marchMonth = date.month > 2 ? date.month - 3 : date.month + 9;
  // The fraction gives the days before each month counted from March: 31 for April (1), 61 for May
  // (2).
  int64_t dayOfYear = (153 * marchMonth + 2) / 5 + date.day - 1;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 400 Gregorian years have 146097 days; 719468 days lie between 1 March of year 0 and 1 January
  // 1970.
  return era * 146097 + dayOfEra - 719468;
}

Date NextDay(const Date& date) {
  if (date.day < DaysInMonth(date.year, date.month)) return {date.year, date.month, date.day + 1};
  if (date.month < 12) return {date.year, date.month + 1, 1};
  return {date.year + 1, 1, 1};
}

// The Gregorian computus (Meeus, Jones, Butcher).
Date EasterSunday(int year) {
  int64_t y = year;
  int64_t a = y - FloorDiv(y, 19) * 19, b = FloorDiv(y, 100), c = y - b * 100;
  int64_t d = FloorDiv(b, 4), e = b - d * 4, f = FloorDiv(b + 8, 25), g = FloorDiv(b - f + 1, 3);
  int64_t h = (19 * a + b - d - g + 15) % 30;
  if (h < 0) h += 30;
  int64_t i = c / 4, k = c % 4;
  int64_t l = (32 + 2 * e + 2 * i - h - k) % 7;
  if (l < 0) l += 7;
  int64_t m = (a + 11 * h + 22 * l) / 451;
  // n holds the month times 31 plus the day less one. For 2027, h is 1, l is 5 and m is 0, so n is
  // 120: month 3, remainder 27, hence 28 March.
  int64_t n = h + l - 7 * m + 114;
  return {year, int(n / 31), int(n % 31) + 1};
}

// The first matching rule wins, so the order of the calendar matters: a rule for special days has
// to stand before a general one that would match them too.
uint8_t DayTypeOf(const Rules& rules, const Date& date) {
  int64_t dayNumber = DayNumber(date);
  for (const DayRule& rule : rules.calendar) {
    if (Matches(rules, rule, date, dayNumber)) return rule.dayType;
  }
  return 0;  // the parser makes the last rule match every day
}

// The high byte is the group, the low byte the zone counted from 1: 0x0102 is the second zone of
// group 1. A code that fits nothing gets the first main zone, so group 0 must have at least one
// zone.
const Zone& ZoneOf(const Rules& rules, uint16_t code) {
  size_t group = code >> 8, number = code & 0xFF;
  if (group < rules.groups.size() && number >= 1 && number <= rules.groups[group].zones.size()) {
    return rules.groups[group].zones[number - 1];
  }
  return rules.groups[0].zones[0];
}

TariffAnswer CallTarif(const Rules& rules, uint16_t code, const LocalTime& now) {
  const Zone& zone = ZoneOf(rules, code);
  const Plan& plan = rules.plans[zone.plan];
  // Tomorrow's day type is needed as well, because the next change may lie after midnight.
  uint8_t t0 = DayTypeOf(rules, now.date), t1 = DayTypeOf(rules, NextDay(now.date));
  int hour = std::clamp(now.hour, 0, 23);
  Outcome out = plan.byRules ? ByRules(plan, zone, hour, t0, t1) : ByTable(plan, zone, hour, t0, t1);
  return {zone.units[out.band].unitPrice,
          zone.units[out.band].connectionPrice,
          out.length,
          out.nextLength,
          tariff::SecondsToChange(out.changeHour, now),
          out.band,
          t0};
}

namespace {

uint16_t LongestPrefix(const NumberPlan& plan, std::string_view number) {
  // Shortens the number digit by digit, so the first hit is the longest: with 49 and 4930 known,
  // 493012 finds 4930. The binary search needs the prefixes sorted, and longestPrefix must not be
  // below the length of the longest one.
  for (size_t length = std::min(number.size(), plan.longestPrefix); length > 0; --length) {
    std::string_view prefix = number.substr(0, length);
    auto it =
        std::lower_bound(plan.prefixes.begin(), plan.prefixes.end(), prefix,
                         [](const std::pair<std::string, uint16_t>& p, std::string_view key) { return p.first < key; });
    if (it != plan.prefixes.end() && it->first == prefix) return it->second;
  }
  return 0;
}

}  // namespace

// The number read the way the exchange reads it, then the longest prefix known gives the zone.
uint16_t ZoneForNumber(const Rules& rules, std::string_view dialled) {
  const NumberPlan& plan = rules.numbers;
  if (!plan.present) return 0;
  numbers::Number number = numbers::Read(dialled, {plan.countryCode, plan.carrierCodes, plan.areaCode});
  switch (number.kind) {
    case numbers::Kind::Unknown:
      return 0;
    case numbers::Kind::Internal:
      return kNoChargeableCall;
    case numbers::Kind::Local: {
      // A local number, unless it is a short number the file knows (110).
      uint16_t zone = LongestPrefix(plan, number.digits);
      return zone != 0 ? zone : plan.localZone;
    }
    default:
      return LongestPrefix(plan, number.digits);
  }
}

// Both branches must be const Slot objects that live on. If one were a temporary, the pointer
// returned would dangle.
const char* LibInfo(const Rules& rules, uint8_t kind) { return Text(kind < 3 ? rules.libInfo[kind] : kEmpty); }

uint16_t ZoneCount(const Rules& rules, uint16_t group) {
  // Group 0 answers two counts in one value: two further groups and five main zones give 0x0205.
  // There must be a main group, or the subtraction would wrap.
  size_t further = rules.groups.size() - 1;
  if (group == 0) return uint16_t(further << 8 | rules.groups[0].zones.size());
  return group <= further ? uint16_t(rules.groups[group].zones.size()) : 0;
}

const char* Name(const Rules& rules, uint8_t kind, uint16_t index) {
  switch (kind) {
    case 0: {
      size_t group = index >> 8, number = index & 0xFF;
      if (group >= rules.groups.size() || number == 0) return Text(kEmpty);
      const std::vector<Zone>& zones = rules.groups[group].zones;
      if (number <= zones.size()) return Text(zones[number - 1].name);
      // Further groups are named after the main zones.
      size_t further = number - zones.size();
      // With five main zones, index 7 leaves 2 and so names group 2. Only group 0 continues like
      // this.
      return Text(group == 0 && further < rules.groups.size() ? rules.groups[further].name : kEmpty);
    }
    case 1:
      return Text(index <= kMaxBands ? rules.bandNames[index] : kEmpty);
    case 2:
      return Text(index < kMaxDayTypes ? rules.dayTypeNames[index] : kEmpty);
    default:
      return Text(kEmpty);
  }
}

}  // namespace kl::kostar03
