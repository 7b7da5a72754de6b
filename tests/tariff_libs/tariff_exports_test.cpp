// The built country libraries through dlopen, as the program binds them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "tariff/kostar01/german_tariff.h"
#include "tariff/kostar02/swiss_tariff.h"
#include "tariff/tariff_library.h"
#include "tariff_libs/dl_tariff.h"

namespace kl {
namespace {

using test::DlTariff;
using test::Outputs;
using test::SetNow;
using test::Utc;

// Flattens an answer into the order Outputs compares in. The literal Outputs(...) expectations and
// the structured binding in the CallTarif test rely on this same order, so a field moved here has
// to move there too.
template <class Answer>
Outputs Tie(const Answer& a) {
  return {a.unitPrice, a.connectionPrice, a.unitLength, a.nextUnitLength, a.secondsToChange, a.tariffBand, a.dayType};
}

// std::tm counts years from 1900 and months from 0, so 1 July 1996 arrives as 96, 6, 1 and is
// passed on as 1996, 7, 1.
Outputs GermanPure(uint16_t zone, const std::tm& t) {
  return Tie(kostar01::CallTarif(zone, {{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday}, t.tm_hour, t.tm_min, t.tm_sec}));
}

Outputs SwissPure(uint16_t zone, const std::tm& t) {
  return Tie(kostar02::CallTarif(zone, {{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday}, t.tm_hour, t.tm_min, t.tm_sec}));
}

// UTF-8 as written here to the library's Windows-1252 (only Latin-1 letters occur).
std::string ToCp1252(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and
    // pass the ASCII test below.
    unsigned char c = utf8[i];
    if (c < 0x80) {
      out += char(c);
    } else {
      // Joins a two-byte sequence into one byte, with ++i consuming the second. For "ü", C3 BC
      // gives 0xC0 | 0x3C = 0xFC. Longer sequences, or letters above U+00FF, would come out wrong,
      // so the tables must not contain them.
      out += char(((c & 0x1F) << 6) | (utf8[++i] & 0x3F));
    }
  }
  return out;
}

// What one library has to answer. The texts stay in UTF-8 here and are converted in Lookup, while
// pure computes the CallTarif result from directly linked code as the reference for the loaded
// library.
struct Expected {
  const char* path;
  std::map<int, std::string> libInfo;
  // Group 0 answers two packed counts, with the main zones in the low byte and the groups in the
  // high byte: 0x0304 means 4 main zones and 3 groups. Keys 1 and up give the number of zones in
  // that group.
  std::map<int, uint16_t> zonen;  // every other group answers 0
  // Indexed by the kind passed to getName: 0 for zones, 1 for tariff bands, 2 for day types. A
  // zone inside a group has the key group << 8 | zone, so 257 is zone 1 of group 1 and 513 is zone
  // 1 of group 2.
  std::map<int, std::string> names[3];
  Outputs (*pure)(uint16_t zone, const std::tm& local);
};

// Bands 6 to 9 carry the same texts as 1 to 4, so a name alone does not identify a band; the
// CallTarif expectations compare the number.
const Expected kGerman{KOSTAR01_PATH,
                       {{0, "DM"}, {1, "Deutschland ab 7/96"}, {2, "01.07.96 (D) 3.0"}},
                       {{0, 0x0304}, {1, 9}, {2, 9}, {3, 9}},
                       {{{1, "City/Nahbereich"},
                         {2, "Region 50"},
                         {3, "Region 200"},
                         {4, "Fernzone"},
                         {5, "Ausland ..."},
                         {6, "Mobil ..."},
                         {7, "Service ..."},
                         {257, "Vis-à-vis 1"},
                         {258, "Euro City"},
                         {259, "Euro 1a"},
                         {260, "Euro 1b"},
                         {261, "Euro 2"},
                         {262, "Welt 1"},
                         {263, "Welt 2"},
                         {264, "Welt 3"},
                         {265, "Welt 4"},
                         {513, "C-Netz (nicht 01618)"},
                         {514, "C-Netz (nur 01618)"},
                         {515, "D1-Netz"},
                         {516, "D2-Netz"},
                         {517, "E-Plus"},
                         {518, "Scall 01680"},
                         {519, "Miniruf/Quix 01653"},
                         {520, "Miniruf/Quix 01656"},
                         {521, "Miniruf/Quix 016591-3"},
                         {769, "Inlandsauskunft"},
                         {770, "Auslandsauskunft"},
                         {771, "0 180 2"},
                         {772, "0 180 3"},
                         {773, "0 180 5"},
                         {774, "0 190 4/6"},
                         {775, "0 190 1/2/3/5"},
                         {776, "0 190 7/9"},
                         {777, "0 190 8"}},
                        {{1, "Vormittagstarif"},
                         {2, "Nachmittagstarif"},
                         {3, "Freizeittarif"},
                         {4, "Mondscheintarif"},
                         {5, "Nachttarif"},
                         {6, "Vormittagstarif"},
                         {7, "Nachmittagstarif"},
                         {8, "Freizeittarif"},
                         {9, "Mondscheintarif"},
                         {10, "Standardtarif"},
                         {11, "Spartarif"}},
                        {{0, "Werktag"}, {1, "Wochenende"}, {2, "Feiertag"}, {3, "Weihnachtswoche"}}},
                       GermanPure};

// The counts and the names must agree: 0x0305 gives 5 main zones and 3 groups, hence names 1 to 8,
// and the groups of 6, 9 and 3 zones end at 262, 521 and 771.
const Expected kSwiss{KOSTAR02_PATH,
                      {{0, "Fr"}, {1, "Schweiz"}, {2, "01.01.96 (CH) 3.0"}},
                      {{0, 0x0305}, {1, 6}, {2, 9}, {3, 3}},
                      {{{1, "Ortsbereich (konv.)"},
                        {2, "Ortsbereich (modern)"},
                        {3, "Nachbarzone (10km)"},
                        {4, "Fernzone 1 (100km)"},
                        {5, "Fernzone 2"},
                        {6, "Europa ..."},
                        {7, "Ausland ..."},
                        {8, "Mobil ..."},
                        {257, "Zentral (D,F,I,GB,NL)"},
                        {258, "Zentral (A)"},
                        {259, "Nord"},
                        {260, "Nord-Ost"},
                        {261, "Süd-Ost"},
                        {262, "Süd"},
                        {513, "USA, Kanada"},
                        {514, "Alaska, Hawaii"},
                        {515, "Nordafrika"},
                        {516, "Zentralasien"},
                        {517, "Australien"},
                        {518, "Neuseeland"},
                        {519, "Welt 1"},
                        {520, "Welt 2"},
                        {521, "Welt 3"},
                        {769, "Natel C"},
                        {770, "Natel C private"},
                        {771, "Natel D"}},
                       {{1, "Normaltarif"}, {2, "Niedertarif"}},
                       {{0, "Werktag"}, {1, "Wochenende"}}},
                      SwissPure};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Expected. Without it a failing test would print its parameter as a bare pointer.
void PrintTo(const Expected* e, std::ostream* os) { *os << e->path; }

// A text the program may show: never null, ends within its 22-byte slot.
::testing::AssertionResult IsSlotText(const char* text) {
  if (text == nullptr) return ::testing::AssertionFailure() << "null text";
  // strnlen stops after 22 bytes, so a text without a terminator is not followed further. The
  // longest that passes has 21 characters, as "Miniruf/Quix 016591-3" does.
  if (strnlen(text, 22) >= 22) return ::testing::AssertionFailure() << "no end within 22 bytes";
  return ::testing::AssertionSuccess();
}

// A key missing from the table yields an empty string, which makes "" the required answer for
// unknown arguments.
std::string Lookup(const std::map<int, std::string>& texts, int key) {
  auto it = texts.find(key);
  return it == texts.end() ? std::string() : ToCp1252(it->second);
}

class TariffExports : public ::testing::TestWithParam<const Expected*> {
 protected:
  // With UTC as the process time zone, the broken-down time a test gets from gmtime_r equals the
  // local time. A failed assertion here keeps the test body from running.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    ASSERT_TRUE(lib.Complete()) << dlerror();
  }

  // Must be declared before lib, because members are initialised in declaration order and lib
  // takes its path from here.
  const Expected& expected = *GetParam();
  DlTariff lib{expected.path};
};

TEST_P(TariffExports, DynamicSymbolTableHoldsTheSixEntriesOnly) {
  std::string command = std::string(NM_PATH) + " -D --defined-only " + expected.path;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    char address[64], type[8], name[256];
    // The widths leave room for the terminator in each buffer, and lines with fewer than three
    // fields are skipped. Comparing whole sets afterwards catches a missing entry as well as an
    // extra exported symbol.
    if (std::sscanf(line, "%63s %7s %255s", address, type, name) == 3) names.insert(name);
  }
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_EQ(names, (std::set<std::string>{"CALLTARIF", "GETLIBINFO", "GETNAME", "GETVER", "GETZONEN", "WEP"}));
}

TEST_P(TariffExports, VersionAndExit) {
  EXPECT_EQ(lib.getVer(), 0x0101);
  EXPECT_EQ(lib.wep(0), 1);
  EXPECT_EQ(lib.wep(-1), 1);
}

TEST_P(TariffExports, LibInfoForEveryArgument) {
  // The counter is an int because a uint16_t would wrap from 0xFFFF to 0 and the loop would not
  // end. The library must look at the low byte only: 0x0102 has to give the same text as 2.
  for (int kind = 0; kind <= 0xFFFF; ++kind) {
    const char* text = lib.getLibInfo(uint16_t(kind));
    ASSERT_TRUE(IsSlotText(text)) << kind;
    ASSERT_EQ(text, Lookup(expected.libInfo, kind & 0xFF)) << kind;
  }
}

TEST_P(TariffExports, ZoneCountsForEveryArgument) {
  for (int group = 0; group <= 0xFFFF; ++group) {
    auto it = expected.zonen.find(group);
    // Unlike the kind of getLibInfo, the group counts in full: 0x0101 must answer 0 and not the
    // count of group 1.
    ASSERT_EQ(lib.getZonen(uint16_t(group)), it == expected.zonen.end() ? 0 : it->second) << group;
  }
}

TEST_P(TariffExports, NamesForEveryKindAndIndex) {
  // These kinds probe the low-byte rule without trying all 65536: 256 must act as 0 and 258 as 2,
  // while 3, 255 and 0xFFFF have no names.
  for (int kind : {0, 1, 2, 3, 255, 256, 258, 0xFFFF}) {
    int low = kind & 0xFF;
    for (int index = 0; index <= 0xFFFF; ++index) {
      const char* text = lib.getName(uint16_t(kind), uint16_t(index));
      ASSERT_TRUE(IsSlotText(text)) << kind << "/" << index;
      // The check on low also keeps the access inside the three-element names array.
      std::string want = low <= 2 ? Lookup(expected.names[low], index) : std::string();
      ASSERT_EQ(text, want) << kind << "/" << index;
    }
  }
}

TEST_P(TariffExports, GroupNamesFollowTheMainZonesAndEveryCountedZoneHasAName) {
  uint16_t counts = lib.getZonen(0);
  int mainZones = counts & 0xFF, groups = counts >> 8;
  // The group titles are numbered straight after the main zones. With 4 main zones and 3 groups, 1
  // to 7 need a name and 8 must be empty.
  for (int zone = 1; zone <= mainZones + groups; ++zone) EXPECT_STRNE(lib.getName(0, zone), "");
  EXPECT_STREQ(lib.getName(0, uint16_t(mainZones + groups + 1)), "");
  for (int g = 1; g <= groups; ++g) {
    int zones = lib.getZonen(uint16_t(g));
    for (int z = 1; z <= zones; ++z) {
      const char* slot = lib.getName(0, uint16_t(g << 8 | z));
      EXPECT_STRNE(slot, "");
      if (z > 1) {
        // Neighbouring zones of a group must lie in consecutive 22-byte slots. An implementation
        // that copied each name into one shared buffer would give a distance of 0 and fail.
        EXPECT_EQ(slot - lib.getName(0, uint16_t(g << 8 | (z - 1))), 22);
      }
    }
    EXPECT_STREQ(lib.getName(0, uint16_t(g << 8 | (zones + 1))), "");
  }
}

TEST_P(TariffExports, CallTarifForEveryZoneAtSeveralMoments) {
  // Covers a weekday shortly before a change, a midnight, the last second of a day, the end of
  // February in 2100, which is no leap year, and a year's end. The last two need a time_t wider
  // than 32 bits.
  const std::time_t moments[] = {Utc(1996, 7, 1, 17, 50, 30), Utc(1996, 7, 6, 0, 0, 0), Utc(1996, 12, 27, 23, 59, 59),
                                 Utc(2100, 2, 28, 12, 0, 0), Utc(2199, 12, 31, 21, 30, 0)};
  for (std::time_t moment : moments) {
    SetNow(moment);
    std::tm local{};
    ASSERT_NE(gmtime_r(&moment, &local), nullptr);
    for (int zone = 0; zone <= 0xFFFF; ++zone) {
      Outputs got = lib.Call(uint16_t(zone));
      ASSERT_EQ(got, expected.pure(uint16_t(zone), local)) << zone << " at " << moment;
      auto [unitPrice, connectionPrice, unitLength, nextUnitLength, seconds, band, dayType] = got;
      // These limits hold for unknown zone numbers too, since the loop includes them. The time to
      // the next change is never 0 and at most one day, and the band and day type must have names
      // in the same library.
      ASSERT_GE(unitLength, 100) << zone;
      ASSERT_GE(nextUnitLength, 100) << zone;
      ASSERT_GE(seconds, 1) << zone;
      ASSERT_LE(seconds, 86400) << zone;
      ASSERT_STRNE(lib.getName(1, uint16_t(band)), "") << zone;
      ASSERT_STRNE(lib.getName(2, uint16_t(dayType)), "") << zone;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Libraries, TariffExports, ::testing::Values(&kGerman, &kSwiss), [](const auto& info) {
  return std::string(info.param == &kGerman ? "kostar01" : "kostar02");
});

// The entries read the local time anew at every call.
class ExportsAtAChosenMoment : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    ASSERT_TRUE(german.Complete() && swiss.Complete()) << dlerror();
  }
  // The time zone belongs to the whole process, so the change made by UseTheLocalTimeZone is
  // undone here for later tests.
  void TearDown() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  DlTariff german{KOSTAR01_PATH};
  DlTariff swiss{KOSTAR02_PATH};
};

TEST_F(ExportsAtAChosenMoment, AnswerForTheMomentOfTheCall) {
  SetNow(Utc(1996, 7, 1, 17, 50, 30));
  // From 17:50:30, 570 seconds lead to 18:00. The next unit length, 15000, is then the current one
  // in the 18:10 answer below, where 10200 seconds lead to 21:00.
  EXPECT_EQ(german.Call(1), Outputs(12, 0, 9000, 15000, 570, 2, 0));
  SetNow(Utc(1996, 7, 1, 18, 10, 0));
  EXPECT_EQ(german.Call(1), Outputs(12, 0, 15000, 24000, 10200, 3, 0));
  SetNow(Utc(1996, 12, 25, 10, 0, 0));
  EXPECT_EQ(german.Call(3), Outputs(12, 0, 3600, 3600, 50400, 8, 2));
  SetNow(Utc(1996, 7, 1, 16, 30, 0));
  EXPECT_EQ(swiss.Call(3), Outputs(10, 10, 3840, 5860, 1800, 1, 0));
  SetNow(Utc(1996, 7, 7, 12, 0, 0));
  // Sunday noon plus 72000 seconds is Monday 08:00, so the time to a change may run past midnight.
  // The two unit lengths are those of the weekday answer above, swapped.
  EXPECT_EQ(swiss.Call(3), Outputs(10, 10, 5860, 3840, 72000, 2, 1));
}

TEST_F(ExportsAtAChosenMoment, UseTheLocalTimeZone) {
  // POSIX offsets count westwards, so CET-1 is one hour ahead of UTC. The rules put summer time
  // between the last Sundays of March and October, which makes July two hours ahead.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  // Friday 22:30 UTC is Saturday 00:30 in summer time: a weekend night.
  SetNow(Utc(1996, 7, 5, 22, 30, 0));
  // From 00:30, 16200 seconds lead to 05:00. Day type 1 proves the conversion, as the UTC date
  // would still be a Friday with day type 0.
  EXPECT_EQ(german.Call(1), Outputs(12, 0, 24000, 15000, 16200, 4, 1));
  EXPECT_EQ(swiss.Call(1), Outputs(10, 0, 16400, 16400, 84600, 2, 1));
}

}  // namespace
}  // namespace kl
