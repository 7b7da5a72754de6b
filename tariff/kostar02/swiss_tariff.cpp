/*
 * Answers what a Swiss call costs at a local time: it splits the zone code into group and number,
 * finds the band by hour and day type, and looks up the unit length for that band. CallTarif does
 * this and then walks ahead through the same tables to the next change, using DayTypeOf for today
 * and the following day. KnownZone takes its limits from the name tables, so names and lengths
 * must list the same zones.
 */
#include "tariff/kostar02/swiss_tariff.h"

#include "tariff/common/name_tables.h"

namespace kl::kostar02 {
namespace {

using tariff::NameSlot;

constexpr NameSlot kLibInfo[3] = {"Fr", "Schweiz", "01.01.96 (CH) 3.0"};

// [group][zone number]; zone number 0 and the slots after the last name stay empty.
constexpr NameSlot kZoneNames[4][10] = {
    {"", "Ortsbereich (konv.)", "Ortsbereich (modern)", "Nachbarzone (10km)", "Fernzone 1 (100km)", "Fernzone 2",
     "Europa ...", "Ausland ...", "Mobil ..."},
    {"", "Zentral (D,F,I,GB,NL)", "Zentral (A)", "Nord", "Nord-Ost",
     "S\xFC"
     "d-Ost",
     "S\xFC"
     "d"},
    {"", "USA, Kanada", "Alaska, Hawaii", "Nordafrika", "Zentralasien", "Australien", "Neuseeland", "Welt 1", "Welt 2",
     "Welt 3"},
    {"", "Natel C", "Natel C private", "Natel D"},
};

constexpr NameSlot kBandNames[3] = {"", "Normaltarif", "Niedertarif"};

constexpr NameSlot kDayTypeNames[2] = {"Werktag", "Wochenende"};

constexpr tariff::NameTables kNames(0x0305, kLibInfo, kZoneNames, kBandNames, kDayTypeNames);

// Band by hour; the row is the zone's row base plus the day type.
constexpr uint8_t kBandRows[6][24] = {
    {2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1, 2, 2, 2},
    {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2},
    {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2},
    {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
};

// Unit length by [group][zone number][band - 1].
constexpr uint16_t kLength[4][10][2] = {
    {{}, {8200, 16400}, {9900, 22400}, {3840, 5860}, {2260, 4060}, {1700, 4060}},
    {{}, {800, 1000}, {704, 858}, {666, 858}, {468, 600}, {402, 600}, {564, 750}},
    {{}, {600, 800}, {468, 600}, {282, 376}, {376, 500}, {376, 376}, {312, 312}, {234, 234}, {282, 282}, {176, 176}},
    {{}, {1140, 2700}, {375, 2700}, {760, 1140}},
};

constexpr uint16_t kUnitPrice = 10;
constexpr uint16_t kConnectionPrice = 10;

// C++ division rounds towards zero; this rounds down, so FloorDiv(-1, 4) is -1 and FloorMod gives
// no negative result for a positive b.
constexpr int FloorDiv(int a, int b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
constexpr int FloorMod(int a, int b) { return a - FloorDiv(a, b) * b; }

// First row of a zone in kBandRows; the day type, 0 or 1, is added, so rows come in pairs.
int RowBase(int group, int zone) {
  if (group == 1) return 2;
  if (group == 2) return zone <= 2 ? 4 : 2;
  return 0;
}

bool KnownZone(int group, int zone) {
  int count = group == 0 ? ZoneCount(0) & 0xFF : ZoneCount(group);
  return zone >= 1 && zone <= count;
}

}  // namespace

int Weekday(const Date& date) {
  // Counting the year from March puts the leap day last, so (153 * m + 2) / 5 gives the days
  // before month m. 1 January 1996 becomes y 1995, m 10: 728965 days, plus 2, leaves 1 modulo 7, a
  // Monday.
  bool beforeMarch = date.month < 3;
  int y = date.year - (beforeMarch ? 1 : 0);
  int m = date.month + (beforeMarch ? 9 : -3);
  int days = 365 * y + FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400) + (153 * m + 2) / 5 + date.day;
  return FloorMod(days + 2, 7);
}

DayType DayTypeOf(const Date& date, int offset) {
  int weekday = (Weekday(date) + offset) % 7;
  return weekday == 0 || weekday == 6 ? Weekend : Workday;
}

TariffAnswer CallTarif(uint16_t zone, const LocalTime& now) {
  int group = zone >> 8, number = zone & 0xFF;
  if (!KnownZone(group, number)) {
    // An unknown code is answered as zone 1 of group 0 instead of failing.
    group = 0;
    number = 1;
  }
  const uint16_t* lengths = kLength[group][number];
  int base = RowBase(group, number);
  uint8_t t0 = DayTypeOf(now.date, 0), t1 = DayTypeOf(now.date, 1);
  uint8_t band = kBandRows[base + t0][now.hour];
  // These zones have equal lengths in both bands, so this changes the band reported, not the unit
  // length.
  if (group == 2 && number >= 5) band = 1;
  int32_t unitLength = lengths[band - 1];

  // Hour by hour into the following day until the length changes; after a full day
  // without a change, midnight counts as the change.
  int h = now.hour, t = t0;
  int32_t next = 0, midnightLength = 0;
  while (true) {
    if (++h == 24) {
      h = 0;
      t = t1;
    }
    next = lengths[kBandRows[base + t][h] - 1];
    // Taken before the full-day test, since a start at hour 0 meets midnight and the end of the
    // day in the same pass.
    if (h == 0) midnightLength = next;
    if (h == now.hour) {
      next = midnightLength;
      h = 0;
      break;
    }
    if (next != unitLength) break;
  }
  bool mainZoneWithConnection = group == 0 && number >= 2;
  return {kUnitPrice,
          uint16_t(mainZoneWithConnection ? kConnectionPrice : 0),
          unitLength,
          next,
          tariff::SecondsToChange(h, now),
          band,
          t0};
}

const char* LibInfo(uint8_t kind) { return kNames.LibInfo(kind); }

uint16_t ZoneCount(uint16_t group) { return kNames.ZoneCount(group); }

const char* Name(uint8_t kind, uint16_t index) { return kNames.Name(kind, index); }

}  // namespace kl::kostar02
