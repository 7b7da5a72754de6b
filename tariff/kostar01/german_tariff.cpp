/*
 * Answers what a zone costs at a given local moment and when that next changes. CallTarif splits
 * the zone code into group and number, replaces an unknown pair, finds the day types of today and
 * tomorrow and calls the function of the group. That function fills an Outcome, whose change hour
 * becomes seconds only at the end. The texts are read separately, through kNames.
 */
#include "tariff/kostar01/german_tariff.h"

#include "tariff/common/name_tables.h"

namespace kl::kostar01 {
namespace {

using tariff::NameSlot;

constexpr NameSlot kLibInfo[3] = {"DM", "Deutschland ab 7/96", "01.07.96 (D) 3.0"};

// [group][zone number]; zone number 0 and the slots after the last name stay empty.
constexpr NameSlot kZoneNames[4][10] = {
    {"", "City/Nahbereich", "Region 50", "Region 200", "Fernzone", "Ausland ...", "Mobil ...", "Service ..."},
    {"", "Vis-\xE0-vis 1", "Euro City", "Euro 1a", "Euro 1b", "Euro 2", "Welt 1", "Welt 2", "Welt 3", "Welt 4"},
    {"", "C-Netz (nicht 01618)", "C-Netz (nur 01618)", "D1-Netz", "D2-Netz", "E-Plus", "Scall 01680",
     "Miniruf/Quix 01653", "Miniruf/Quix 01656", "Miniruf/Quix 016591-3"},
    {"", "Inlandsauskunft", "Auslandsauskunft", "0 180 2", "0 180 3", "0 180 5", "0 190 4/6", "0 190 1/2/3/5",
     "0 190 7/9", "0 190 8"},
};

// Indexed by band number. Bands 6 to 9 repeat the names of 1 to 4 but have their own rows in
// kMainLength, used on holidays and in the Christmas week.
constexpr NameSlot kBandNames[12] = {"",
                                     "Vormittagstarif",
                                     "Nachmittagstarif",
                                     "Freizeittarif",
                                     "Mondscheintarif",
                                     "Nachttarif",
                                     "Vormittagstarif",
                                     "Nachmittagstarif",
                                     "Freizeittarif",
                                     "Mondscheintarif",
                                     "Standardtarif",
                                     "Spartarif"};

constexpr NameSlot kDayTypeNames[4] = {"Werktag", "Wochenende", "Feiertag", "Weihnachtswoche"};

// NameTables keeps references to the tables, so they must have static storage.
constexpr tariff::NameTables kNames(0x0304, kLibInfo, kZoneNames, kBandNames, kDayTypeNames);

// Band of the main zones by day type and hour.
constexpr uint8_t kBandByHour[4][24] = {
    {4, 4, 5, 5, 5, 3, 3, 3, 3, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4},
    {4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4},
    {9, 9, 9, 9, 9, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 9, 9, 9},
    {9, 9, 5, 5, 5, 8, 8, 8, 8, 6, 6, 6, 6, 7, 7, 7, 7, 7, 8, 8, 8, 9, 9, 9},
};

// Unit length of the main zones 1..4 by band 1..9.
constexpr uint16_t kMainLength[9][4] = {
    {9000, 2600, 1300, 1200},  {9000, 3000, 1400, 1350},     {15000, 4500, 2250, 2150},
    {24000, 6000, 3600, 3000}, {24000, 12000, 12000, 12000}, {9000, 3600, 3600, 3600},
    {9000, 3600, 3600, 3600},  {15000, 4500, 3600, 3600},    {24000, 6000, 3600, 3600},
};

constexpr uint16_t kUnitPrice = 12;

// A day part of the zones that follow the hour and not the day type.
struct DayPart {
  uint8_t band;
  int32_t length;
  int changeHour;
  int32_t nextLength;
};

struct PerCall {
  int32_t length;
  uint16_t unitPrice;
  uint16_t connectionPrice;
};

constexpr PerCall kServices[9] = {{10000, 0, 60}, {10000, 0, 96}, {10000, 0, 12}, {3000, 12, 0}, {1500, 12, 0},
                                  {900, 12, 0},   {600, 12, 0},   {300, 12, 0},   {200, 12, 0}};

bool WeekendLike(uint8_t dayType) { return dayType == Weekend || dayType == ChristmasWeek; }

// The result indexes the six-row tables in ForeignZone and MobileZone, whose rows must keep this
// order. The first test takes both sides of midnight, so the later ones need only an upper bound.
int DayPartIndex(int hour) {
  if (hour >= 21 || hour <= 1) return 0;
  if (hour <= 4) return 1;
  if (hour <= 8) return 2;
  if (hour <= 11) return 3;
  if (hour <= 17) return 4;
  return 5;
}

struct Outcome {
  uint8_t band;
  int32_t length;
  // 0 and 24 both mean the coming midnight. Values above 24 are allowed too: hour + 23 makes
  // SecondsToChange count 23 hours ahead.
  int changeHour;
  int32_t nextLength;
  uint16_t unitPrice = kUnitPrice;
  uint16_t connectionPrice = 0;
};

// Bands and zones count from 1, hence the subtractions: a workday at 10 in zone 2 has band 1 and
// length 2600.
int32_t MainLength(uint8_t dayType, int hour, int zone) {
  return kMainLength[kBandByHour[dayType][hour] - 1][zone - 1];
}

// Hour by hour from the next full hour on, into the following day after midnight, until
// the unit length changes; after a full day without a change, midnight counts as the change.
Outcome MainZone(int zone, int hour, uint8_t t0, uint8_t t1) {
  Outcome out{kBandByHour[t0][hour], MainLength(t0, hour, zone), 0, 0};
  int32_t midnightLength = 0;
  int h = hour;
  uint8_t t = t0;
  while (true) {
    if (++h == 24) {
      h = 0;
      t = t1;
    }
    int32_t length = MainLength(t, h, zone);
    if (h == 0) midnightLength = length;
    // Stops the walk after 24 steps at most. Midnight has been passed by then, even when starting
    // at hour 0, so midnightLength is set.
    if (h == hour) {
      out.nextLength = midnightLength;
      return out;
    }
    // Only the length counts, not the band: on a workday at 10, zone 1 keeps 9000 through the new
    // band at 12 and changes at 18, to 15000.
    if (length != out.length) {
      out.changeHour = h;
      out.nextLength = length;
      return out;
    }
  }
}

Outcome ForeignZone(int zone, int hour, uint8_t t0, uint8_t t1) {
  bool w0 = WeekendLike(t0), w1 = WeekendLike(t1);
  switch (zone) {
    case 1: {
      // Unlike in MainZone, a new band counts as a change even if the length stays: at 23 the next
      // change is at 2, from 6000 to 6000.
      constexpr DayPart kParts[6] = {{4, 6000, 2, 6000},  {5, 6000, 5, 4500},  {3, 4500, 9, 2600},
                                     {1, 2600, 12, 3000}, {2, 3000, 18, 4500}, {3, 4500, 21, 6000}};
      const DayPart& p = kParts[DayPartIndex(hour)];
      return {p.band, p.length, p.changeHour, p.nextLength};
    }
    case 2:
    case 6: {
      int32_t saving = zone == 2 ? 900 : 546, standard = zone == 2 ? 860 : 500;
      // If tomorrow has the same rate, the change is put 23 hours ahead, otherwise at midnight: at
      // 20:15 the value 24 gives 13500 seconds.
      return {uint8_t(w0 ? 11 : 10), w0 ? saving : standard, w0 == w1 ? hour + 23 : 24, w1 ? saving : standard};
    }
    case 3:
    case 4: {
      int limit = zone == 3 ? 18 : 20;
      Outcome out = hour < 8 || hour >= limit || w0 ? Outcome{11, 900, 8, 750} : Outcome{10, 750, limit, 900};
      if (hour > limit) {
        out.changeHour = w0 == w1 ? 8 : 24;
        out.nextLength = w1 ? 900 : 750;
      }
      return out;
    }
    default: {
      // KnownZone lets 0 and numbers above 9 through to here, and they get 231 like zone 9.
      int32_t length = zone == 5 ? 563 : zone == 7 ? 300 : zone == 8 ? 260 : 231;
      return {10, length, hour + 23, length};
    }
  }
}

Outcome MobileZone(int zone, int hour) {
  if (zone >= 6) {
    // Charged by the call: the unit price is 0 and the connection price 60.
    if (zone == 6) return {10, 10000, 0, 10000, 0, 60};
    int32_t length = zone == 7 ? 400 : 200;
    return {10, length, 0, length};
  }
  constexpr int32_t kPeak[5] = {540, 1140, 540, 540, 530};
  constexpr int32_t kOffPeak[5] = {1150, 1670, 1300, 1300, 1280};
  // The peak length p holds from 9 to 18 on every day, weekends included.
  int32_t p = kPeak[zone - 1], o = kOffPeak[zone - 1];
  const DayPart kParts[6] = {{4, o, 2, o}, {5, o, 5, o}, {3, o, 9, p}, {1, p, 12, p}, {2, p, 18, o}, {3, o, 21, o}};
  const DayPart& d = kParts[DayPartIndex(hour)];
  return {d.band, d.length, d.changeHour, d.nextLength};
}

Outcome ServiceZone(int zone) {
  const PerCall& s = kServices[zone - 1];
  return {10, s.length, 0, s.length, s.unitPrice, s.connectionPrice};
}

bool KnownZone(int group, int zone) {
  if (group == 0) return zone >= 1 && zone <= 4;
  if (group == 1) return true;  // every further zone number is charged as "Welt 4"
  return group <= 3 && zone >= 1 && zone <= 9;
}

}  // namespace

TariffAnswer CallTarif(uint16_t zone, const LocalTime& now) {
  int group = zone >> 8, number = zone & 0xFF;
  // Must come before the group functions, which index their tables with number - 1 and check no
  // range: 0x0300 would read before the start of kServices.
  if (!KnownZone(group, number)) {
    group = 0;
    number = 1;
  }
  // The next change can lie after midnight, under tomorrow's day type.
  DayType t0 = DayTypeOf(now.date), t1 = DayTypeOf(NextDay(now.date));
  Outcome out = group == 0   ? MainZone(number, now.hour, t0, t1)
                : group == 1 ? ForeignZone(number, now.hour, t0, t1)
                : group == 2 ? MobileZone(number, now.hour)
                             : ServiceZone(number);
  // On a workday at 10:20:30 zone 1 changes at 18, so secondsToChange is (8 * 60 - 20) * 60 - 30 =
  // 27570.
  return {out.unitPrice,
          out.connectionPrice,
          out.length,
          out.nextLength,
          tariff::SecondsToChange(out.changeHour, now),
          out.band,
          t0};
}

const char* LibInfo(uint8_t kind) { return kNames.LibInfo(kind); }

uint16_t ZoneCount(uint16_t group) { return kNames.ZoneCount(group); }

// Kind 0 takes the same code as CallTarif, so 0x0102 gives "Euro City", but an unknown code gives
// an empty text and not zone 1.
const char* Name(uint8_t kind, uint16_t index) { return kNames.Name(kind, index); }

}  // namespace kl::kostar01
