// The shipped rules files against the compiled libraries they write down, through dlopen: every
// zone code at a few hundred thousand moments from 1986 to 2031, and every text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tariff/kostar01/german_calendar.h"
#include "tariff_libs/dl_tariff.h"

namespace kl::test {
namespace {

struct Pair {
  const char* country;
  const char* compiled;
  const char* rules;
};

const Pair kGermany{"Deutschland", KOSTLUPE_BIN_DIR "/kostar01.dll", KOSTLUPE_BIN_DIR "/kostar03.dll"};
const Pair kSwitzerland{"Schweiz", KOSTLUPE_BIN_DIR "/kostar02.dll", KOSTLUPE_BIN_DIR "/kostar04.dll"};

// Reads the codes from the library itself. The low byte of getZonen(0) is the number of main zones
// and the high byte the number of groups; 0x0203 would give 1 to 3 and then the zones of groups 1
// and 2, from 257 and 513 on.
std::vector<uint16_t> ZoneCodes(const DlTariff& lib) {
  uint16_t layout = lib.getZonen(0);
  std::vector<uint16_t> codes;
  for (int z = 1; z <= (layout & 0xFF); ++z) codes.push_back(uint16_t(z));
  for (int g = 1; g <= layout >> 8; ++g) {
    for (int z = 1; z <= lib.getZonen(uint16_t(g)); ++z) codes.push_back(uint16_t(g << 8 | z));
  }
  return codes;
}

// Days where a band may turn on the calendar: holidays and their eves, the Christmas week and the
// turn of the year, the days around Easter and Whitsun, month ends and beginnings, Fridays and
// Sundays (before and after a weekend).
bool Special(const tariff::Date& d) {
  // The calendar only chooses which moments are tried, for both countries alike; the expected
  // answers come from the compiled library.
  int32_t n = kostar01::DayNumber(d), easter = kostar01::EasterSunday(d.year);
  int fromEaster = n - easter;
  // Day 1, 1 March 2008, is a Saturday. Earlier days can leave a negative remainder, so 7 is
  // added: -4345 % 7 is -5 and becomes 2, a Sunday.
  int weekday = ((n % 7) + 7) % 7;  // 0 Friday, 1 Saturday, 2 Sunday
  if (weekday == 0 || weekday == 2) return true;
  if (d.month == 12 && d.day >= 20) return true;
  if (d.day == 1 || d.day >= 28) return true;
  if ((d.month == 4 && d.day == 30) || (d.month == 5 && d.day <= 2)) return true;
  if (d.month == 10 && d.day >= 2 && d.day <= 4) return true;
  // Good Friday to Easter Monday is -2 to 1, Ascension 39, Whitsun 49 and 50; each range takes one
  // more day on either side.
  return (fromEaster >= -3 && fromEaster <= 2) || (fromEaster >= 38 && fromEaster <= 40) ||
         (fromEaster >= 48 && fromEaster <= 51);
}

// Both sides of every full hour on special days; three hours that wander on the others.
std::vector<std::time_t> Moments(int fromYear, int toYear) {
  std::vector<std::time_t> moments;
  int index = 0;
  // The index counts special days too, so the wandering hours depend on the date alone within a
  // span.
  for (tariff::Date d{fromYear, 1, 1}; d.year <= toYear; d = kostar01::NextDay(d), ++index) {
    if (Special(d)) {
      for (int h = 0; h < 24; ++h) {
        moments.push_back(Utc(d.year, d.month, d.day, h, 0, 0));
        moments.push_back(Utc(d.year, d.month, d.day, h, 59, 59));
      }
    } else {
      // 5, 7 and 11 share no factor with 24, so each of the three hours passes through the whole
      // day. Index 10 gives 2:00:00, 1:59:59 and 3:17:42.
      moments.push_back(Utc(d.year, d.month, d.day, index * 5 % 24, 0, 0));
      moments.push_back(Utc(d.year, d.month, d.day, (index * 7 + 3) % 24, 59, 59));
      moments.push_back(Utc(d.year, d.month, d.day, (index * 11 + 13) % 24, 17, 42));
    }
  }
  return moments;
}

std::string Describe(std::time_t moment) {
  char text[32];
  std::tm t{};
  gmtime_r(&moment, &t);
  std::strftime(text, sizeof text, "%a %Y-%m-%d %H:%M:%S", &t);
  return text;
}

class RulesFileAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    // UTC has no summer time, so each hour of a day exists exactly once and both libraries see the
    // intended local time.
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

struct Span {
  const Pair* pair;
  int fromYear, toYear;
};

void PrintTo(const Span& span, std::ostream* os) {
  *os << span.pair->country << " " << span.fromYear << "-" << span.toYear;
}

// The parameter comes in through WithParamInterface because the fixture already derives from Test;
// TestWithParam would add a second Test base.
class RulesMatchCompiled : public RulesFileAnswers, public ::testing::WithParamInterface<Span> {};

TEST_P(RulesMatchCompiled, EveryZoneAtEveryMoment) {
  const Span& span = GetParam();
  DlTariff compiled(span.pair->compiled), rules(span.pair->rules);
  ASSERT_TRUE(compiled.Complete() && rules.Complete()) << dlerror();
  ASSERT_STREQ(rules.getLibInfo(3), "");
  std::vector<uint16_t> codes = ZoneCodes(compiled);
  // The loop below uses the codes of the compiled library alone, so the rules must first be shown
  // to have the same ones.
  ASSERT_EQ(ZoneCodes(rules), codes);
  for (std::time_t moment : Moments(span.fromYear, span.toYear)) {
    SetNow(moment);
    for (uint16_t zone : codes) {
      // Stops at the first difference, since one wrong rule would otherwise fail at thousands of
      // moments.
      ASSERT_EQ(rules.Call(zone), compiled.Call(zone)) << "zone " << zone << " at " << Describe(moment);
    }
  }
}

std::vector<Span> Spans() {
  std::vector<Span> spans;
  for (const Pair* pair : {&kGermany, &kSwitzerland}) {
    // Spans of six years, both ends included; the last one is cut to 2028 to 2031.
    for (int from = 1986; from <= 2031; from += 6) spans.push_back({pair, from, std::min(from + 5, 2031)});
  }
  return spans;
}

// Names of test cases may hold only letters, digits and underscores, so the years are not joined
// by a hyphen as in PrintTo.
INSTANTIATE_TEST_SUITE_P(Years, RulesMatchCompiled, ::testing::ValuesIn(Spans()), [](const auto& info) {
  return std::string(info.param.pair->country) + "_" + std::to_string(info.param.fromYear) + "_" +
         std::to_string(info.param.toYear);
});

class RulesTextsMatchCompiled : public RulesFileAnswers, public ::testing::WithParamInterface<const Pair*> {};

TEST_P(RulesTextsMatchCompiled, EveryTextAndCountByteForByte) {
  DlTariff compiled(GetParam()->compiled), rules(GetParam()->rules);
  ASSERT_TRUE(compiled.Complete() && rules.Complete()) << dlerror();
  for (int kind = 0; kind <= 0xFF; ++kind)
    ASSERT_STREQ(rules.getLibInfo(uint16_t(kind)), compiled.getLibInfo(uint16_t(kind))) << kind;
  // The counter is an int because a uint16_t would wrap after 0xFFFF and the loop would never end.
  for (int group = 0; group <= 0xFFFF; ++group) {
    ASSERT_EQ(rules.getZonen(uint16_t(group)), compiled.getZonen(uint16_t(group))) << group;
  }
  // Each kind is asked for all 65536 indexes, so indexes that name no zone must agree as well.
  for (int kind : {0, 1, 2, 3, 0x100, 0x102}) {
    for (int index = 0; index <= 0xFFFF; ++index) {
      ASSERT_STREQ(rules.getName(uint16_t(kind), uint16_t(index)), compiled.getName(uint16_t(kind), uint16_t(index)))
          << kind << "/" << index;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Countries, RulesTextsMatchCompiled, ::testing::Values(&kGermany, &kSwitzerland),
                         [](const auto& info) { return std::string(info.param->country); });

}  // namespace
}  // namespace kl::test
