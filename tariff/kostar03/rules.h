#pragma once
// A tariff read from a rules file: the model the parser fills and the tariff answers from.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tariff/common/tariff_moment.h"

namespace kl::kostar03 {

using tariff::Date;
using tariff::LocalTime;
using tariff::TariffAnswer;

constexpr int kMaxDayTypes = 16;
constexpr int kMaxBands = 99;
constexpr int kMaxGroups = 5;  // the program keeps room for five further groups
constexpr int kMaxZones = 99;

// A text as the library answers it: Windows-1252, at most 21 characters and the null.
using Slot = std::array<char, 22>;

// A fault of the file; line 0 stands for the file as a whole.
struct Problem {
  int line;
  std::string reason;
};

// A date within the year, month * 32 + day, so that ranges compare as numbers.
using MonthDay = int;

// One line of the calendar: a day matching all its conditions has the day type.
struct DayRule {
  bool holiday = false;
  uint8_t weekdays = 0;                              // bit 0 Sunday .. bit 6 Saturday; 0: any day
  std::vector<std::pair<MonthDay, MonthDay>> dates;  // any of the ranges; empty: any date
  uint8_t dayType = 0;
};

// What a rule of a rule plan answers: the band now, the change hour (0..24) and the band after it.
struct Step {
  uint8_t band;
  uint8_t changeHour;
  uint8_t nextBand;
};

struct Plan {
  bool byRules = false;
  // Band tables: the search for the next change stops where the band changes instead of the
  // unit length; a full day without a change reports the change 23 hours ahead, not at midnight.
  bool stopAtBandChange = false;
  bool noChangeIn23Hours = false;
  std::array<std::array<uint8_t, 24>, kMaxDayTypes> bandByHour{};
  // Rule plans: the first matching rule, by (hour * kMaxDayTypes + today) * kMaxDayTypes + tomorrow.
  std::vector<Step> steps;
};

// What a bill charges for a call of a zone whose prices are written per minute, in one band.
// Amounts in ten-thousandths of the currency.
struct BillRule {
  bool present = false;                   // false: the zone counts in units only
  int32_t firstStep = 60, nextStep = 60;  // seconds: the first billing step, then each further one
  int64_t minutePrice = 0;
  int64_t laterMinutePrice = -1;  // from minute laterFromMinute of the billed time on; -1: none
  int32_t laterFromMinute = 0;
  int64_t callPrice = 0;    // charged when the call connects
  int32_t freeSeconds = 0;  // at the start, before the first step
  int64_t minimum = 0;      // per call; 0: none
  int64_t cap = 0;          // per call; 0: none
  int64_t rounding = 100;   // the call's total rounded up to this; 0: to the nearest hundredth
};

// What a zone charges in one band.
struct Unit {
  int32_t length = 0;  // hundredths of a second; 0: the zone has no unit in this band
  uint16_t unitPrice = 0;
  uint16_t connectionPrice = 0;
  BillRule bill;
};

struct Zone {
  Slot name{};
  int plan = 0;
  std::array<Unit, kMaxBands + 1> units{};  // by band
};

// How a dialled number is read before its longest prefix is looked up.
struct NumberPlan {
  bool present = false;
  std::string countryCode;                                 // "49": "0049..." is a call within the country, "0..."
  std::string areaCode;                                    // "030": numbers of the own area are local calls
  std::vector<std::string> carrierCodes;                   // "0100xx", "010xx": x any digit, longest first
  uint16_t localZone = 0;                                  // 0: local calls are not known
  std::vector<std::pair<std::string, uint16_t>> prefixes;  // sorted by prefix
  size_t longestPrefix = 0;
};

struct Group {
  Slot name{};
  std::vector<Zone> zones;
};

struct Rules {
  std::array<Slot, 3> libInfo{};
  std::array<Slot, kMaxDayTypes> dayTypeNames{};
  std::array<Slot, kMaxBands + 1> bandNames{};
  std::vector<Group> groups;  // [0] the main zones
  std::vector<MonthDay> fixedHolidays;
  std::vector<int> easterHolidays;  // days from Easter Sunday
  std::vector<DayRule> calendar;
  std::vector<Plan> plans;
  NumberPlan numbers;
};

// How the prices per minute were turned into units, for the checker.
struct MinutePriceReport {
  int exact = 0;
  int approximated = 0;
  double largestError = 0;     // ten-thousandths of the currency per minute
  std::vector<Problem> notes;  // each conversion that is not exact
};

struct Parsed {
  Rules rules;
  std::vector<Problem> problems;  // empty: the rules are complete and may answer
  MinutePriceReport minutePrices;
};

Parsed ParseRules(std::string_view text);

// "kostar03.tarif, Zeile 12: Uhrzeit 25:00 ungültig"
std::string ProblemText(const std::string& fileName, const Problem& problem);
// An error per minute in ten-thousandths, in the currency: "0,00000048".
std::string ErrorPerMinuteText(double error);

// Day numbers of the Gregorian calendar, 1 January 1970 = 0.
int64_t DayNumber(const Date& date);
Date NextDay(const Date& date);
Date EasterSunday(int year);
uint8_t DayTypeOf(const Rules& rules, const Date& date);

TariffAnswer CallTarif(const Rules& rules, uint16_t zone, const LocalTime& now);
// The zone of a code; a code the file does not have stands for the first main zone.
const Zone& ZoneOf(const Rules& rules, uint16_t code);

// The bill of a call: what it costs if it ends after `seconds`, and where its charge goes next.
struct CallBill {
  uint32_t amount = 0;      // hundredths, as the bill states it
  int32_t stepStart = 0;    // second of the call where the billing step in progress began
  int32_t stepLength = 0;   // its length in seconds; 0 while no step runs (free seconds, the cap reached)
  int32_t nextRise = -1;    // second of the call from which the amount is higher; -1: never
  int64_t minutePrice = 0;  // ten-thousandths a minute, of the band in force at `seconds`
  uint8_t band = 0;
};
// The local time `offset` seconds after the call's start.
using MomentAt = LocalTime (*)(void* context, int64_t offset);
// A call of `seconds` in a zone whose prices are written per minute, begun at the moment that
// at(context, 0) gives; nothing for a zone that counts in units. Each billing step is laid from the
// call's start and charged at the price of the band in force when it begins; the call is rounded
// once.
std::optional<CallBill> BillCall(const Rules& rules, uint16_t zone, int32_t seconds, MomentAt at, void* context);
// The zone of a dialled number: 0 when the file does not know it, kNoChargeableCall for an
// internal number.
constexpr uint16_t kNoChargeableCall = 0xFFFF;
uint16_t ZoneForNumber(const Rules& rules, std::string_view number);
const char* LibInfo(const Rules& rules, uint8_t kind);
uint16_t ZoneCount(const Rules& rules, uint16_t group);
// kind 0 zone code, 1 band, 2 day type; an empty text where there is no name.
const char* Name(const Rules& rules, uint8_t kind, uint16_t index);

}  // namespace kl::kostar03
