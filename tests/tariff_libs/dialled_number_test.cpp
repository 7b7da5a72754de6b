// The zone of a dialled number from a rules file's [Rufnummern]: how the number is read and
// which prefix wins, and the faults of the section.
#include <gtest/gtest.h>

#include "tariff/kostar03/rules.h"

namespace kl::kostar03 {
namespace {

// Parses small rules files and checks which zone a dialled number resolves to and which fault
// texts a bad number section yields. Each text is a fixed head of zones to which File appends a
// [Rufnummern] section; ParseRules turns it into rules and a list of problems, and the lookups use
// files whose list must be empty. One table shares a single parse, the others parse anew because
// their sections differ. Expected zone codes and the line numbers in fault texts both depend on
// the head, so a change there must be carried into the tables.
constexpr const char* kHead =
    "[Bibliothek]\nWährung = €\nName = Nummern\nTakt = 60/60\nMinutenpreis = 0,02\n"
    "[Tagesarten]\n0 = Werktag\n[Kalender]\nRegel = sonst -> Werktag\n[Bänder]\n1 = Tag\n[Plan P]\nalle = 0:00 1\n"
    "[Zone 1]\nName = Ortsnetz\nPlan = P\n[Zone 2]\nName = Deutschland\nPlan = P\n"
    "[Gruppe 1]\nName = Mobil ...\n[Zone 1]\nName = Mobilfunk\nPlan = P\n"
    "[Gruppe 2]\nName = Sonder ...\n[Zone 1]\nName = Kostenlos\nPlan = P\nMinutenpreis = 0\n"
    "[Zone 2]\nName = Ausland EU\nPlan = P\n";

std::string File(const std::string& numbers) { return std::string(kHead) + "[Rufnummern]\n" + numbers; }

// Zones are given both by name and by code. The prefixes 0, 00, 0043 and 0043664 overlap and do
// not stand in order of length.
constexpr const char* kNumbers =
    "Landesvorwahl = 49\nBetreiberauswahl = 010xx, 0100xx\nOrtsnetz = Ortsnetz\n"
    "0 = Deutschland\n015 = Mobilfunk\n016 = Mobilfunk\n017 = Mobilfunk\n0800 = Kostenlos\n110 = Kostenlos\n"
    "112 = Kostenlos\n116 = Kostenlos\n0043 = 514\n00 = 514\n0043664 = Mobilfunk\n";

struct Dialled {
  const char* number;
  uint16_t zone;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Dialled;
// without it a failing case would be shown as raw bytes.
void PrintTo(const Dialled& d, std::ostream* os) { *os << '"' << d.number << '"'; }

class DialledNumbers : public ::testing::TestWithParam<Dialled> {
 protected:
  static void SetUpTestSuite() {
    parsed_ = new Parsed(ParseRules(File(kNumbers)));
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    ASSERT_TRUE(parsed_->problems.empty()) << ProblemText("n.tarif", parsed_->problems.front());
  }
  static void TearDownTestSuite() { delete parsed_; }
  static Parsed* parsed_;
};
Parsed* DialledNumbers::parsed_ = nullptr;

TEST_P(DialledNumbers, FindTheirZone) { EXPECT_EQ(ZoneForNumber(parsed_->rules, GetParam().number), GetParam().zone); }

// A code is group * 256 + zone: 257 is zone 1 of group 1, 514 zone 2 of group 2, and zones outside
// a group keep their plain number.
constexpr uint16_t kLocal = 1, kNational = 2, kMobile = 257, kFree = 513, kAbroad = 514;

// For +49301234567 the country code gives way to a 0, and 0301234567 then matches prefix 0, zone
// 2. 010013 also fits 010xx with its first five digits, but that would leave a number starting
// with 3 instead of 0, so 0100xx has to be the one taken.
INSTANTIATE_TEST_SUITE_P(Table, DialledNumbers,
                         ::testing::Values(Dialled{"+49301234567", kNational}, Dialled{"0049301234567", kNational},
                                           Dialled{"01013 0301234567", kNational},
                                           Dialled{"010013 0301234567", kNational}, Dialled{"0301234567", kNational},
                                           Dialled{"1234567", kLocal}, Dialled{"01711234567", kMobile},
                                           Dialled{"+491711234567", kMobile}, Dialled{"0160 123 45 67", kMobile},
                                           Dialled{"08001234567", kFree}, Dialled{"110", kFree}, Dialled{"112#", kFree},
                                           Dialled{"116117", kFree}, Dialled{"0301234567#", kNational},
                                           Dialled{"1234567#", kLocal}, Dialled{"**610", kNoChargeableCall},
                                           Dialled{"**9#", kNoChargeableCall}, Dialled{"+43 1 234567", kAbroad},
                                           Dialled{"00436641234567", kMobile},  // the longer prefix
                                           Dialled{"0033123456789", kAbroad}, Dialled{"", 0}, Dialled{"#", 0},
                                           Dialled{"*31#0301234", kNational}, Dialled{"anonym", 0}));

struct OwnArea {
  const char* numbers;
  const char* number;
  uint16_t zone;
};

class OwnAreaCodes : public ::testing::TestWithParam<OwnArea> {};

TEST_P(OwnAreaCodes, MakeACallOfTheOwnAreaLocal) {
  Parsed parsed = ParseRules(File(GetParam().numbers));
  ASSERT_TRUE(parsed.problems.empty()) << ProblemText("n.tarif", parsed.problems.front());
  EXPECT_EQ(ZoneForNumber(parsed.rules, GetParam().number), GetParam().zone);
}

// With 030 as the own area, 0301234567 is zone 1 although prefix 0 matches too, while 0891234567
// stays in zone 2. In the last case 01013 is an ordinary prefix and beats the shorter 0.
INSTANTIATE_TEST_SUITE_P(
    Table, OwnAreaCodes,
    ::testing::Values(
        OwnArea{"Ortsvorwahl = 030\nLandesvorwahl = 49\nOrtsnetz = 1\n0 = 2\n", "0301234567", kLocal},
        OwnArea{"Ortsvorwahl = 030\nLandesvorwahl = 49\nOrtsnetz = 1\n0 = 2\n", "+49301234567", kLocal},
        OwnArea{"Ortsvorwahl = 030\nLandesvorwahl = 49\nOrtsnetz = 1\n0 = 2\n", "0891234567", kNational},
        OwnArea{"Ortsvorwahl = 030\nLandesvorwahl = 49\nOrtsnetz = 1\n0 = 2\n", "+49 (0)30 1234567", kLocal},
        OwnArea{"Ortsvorwahl = 030\nBetreiberauswahl = 010xx\nOrtsnetz = 1\n0 = 2\n", "01013 0301234567", kLocal},
        // The area code alone is no number.
        OwnArea{"Ortsvorwahl = 030\nOrtsnetz = 1\n0 = 2\n", "030", 0},
        // Without Ortsnetz a local number is not known: the menu's zone counts.
        OwnArea{"0 = 2\n", "1234567", 0}, OwnArea{"0 = 2\n", "0301234567", kNational},
        // Without a carrier code the number is read as it stands.
        OwnArea{"0 = 2\n01013 = 514\n", "010130301234567", kAbroad}));

TEST(DialledNumbers, AFileWithoutTheSectionKnowsNoNumber) {
  Parsed parsed = ParseRules(kHead);
  ASSERT_TRUE(parsed.problems.empty());
  EXPECT_EQ(ZoneForNumber(parsed.rules, "0301234567"), 0);
  // Even an internal number gives 0 here, not kNoChargeableCall as it does when the section
  // exists.
  EXPECT_EQ(ZoneForNumber(parsed.rules, "**610"), 0);
}

struct NumberFault {
  const char* numbers;
  std::vector<std::string> faults;
};

class NumberFaults : public ::testing::TestWithParam<NumberFault> {};

TEST_P(NumberFaults, AreTold) {
  std::vector<std::string> texts;
  // The loop may run over a member of the temporary result because binding that member keeps the
  // whole object alive; a reference returned by an accessor would not.
  for (const Problem& p : ParseRules(File(GetParam().numbers)).problems) texts.push_back(ProblemText("n.tarif", p));
  // Whole lists are compared, so an additional fault or another order fails as well.
  EXPECT_EQ(texts, GetParam().faults);
}

// 260 would be zone 4 of group 1, which has only zone 1. A repeated prefix is reported at its
// second line, hence 36.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberFaults,
    ::testing::Values(NumberFault{"017 = Mobil\n", {"n.tarif, Zeile 35: Zone „Mobil“ gibt es nicht"}},
                      NumberFault{"017 = 260\n", {"n.tarif, Zeile 35: Zone „260“ gibt es nicht"}},
                      NumberFault{"017 = 257\n017 = 2\n", {"n.tarif, Zeile 36: „017“ doppelt"}},
                      NumberFault{"+49 = 2\n",
                                  {"n.tarif, Zeile 35: unbekannter Eintrag „+49“: erwartet Vorwahl = Zone, "
                                   "Landesvorwahl, Ortsvorwahl, Ortsnetz oder Betreiberauswahl"}},
                      NumberFault{"Ortsvorwahl = 30\n",
                                  {"n.tarif, Zeile 35: „Ortsvorwahl“: „30“ ungültig: erwartet Ziffern mit der 0 vorn "
                                   "wie 030"}},
                      NumberFault{"Betreiberauswahl = 010yy\n",
                                  {"n.tarif, Zeile 35: Betreiberauswahl „010yy“ ungültig: erwartet Ziffern und x für "
                                   "jede Ziffer, wie 010xx"}}));

TEST(DialledNumbers, ZonesAreNamedAsWrittenInTheFile) {
  std::string text = File("0041 = Übriges Europa\n");
  // 17 is the length of the text searched for. If the head no longer contained it, find would
  // return npos and replace would throw.
  text.replace(text.find("Name = Ausland EU"), 17, "Name = Übriges Europa");
  Parsed parsed = ParseRules(text);
  ASSERT_TRUE(parsed.problems.empty()) << ProblemText("n.tarif", parsed.problems.front());
  EXPECT_EQ(ZoneForNumber(parsed.rules, "0041441234567"), 514);
}

TEST(DialledNumbers, ANameOfTwoZonesNeedsTheZoneCode) {
  std::string text = File("017 = Doppelt\n");
  size_t at = text.find("Name = Mobilfunk");
  text.replace(at, 16, "Name = Doppelt");
  at = text.find("Name = Kostenlos");
  text.replace(at, 16, "Name = Doppelt");
  Parsed parsed = ParseRules(text);
  ASSERT_EQ(parsed.problems.size(), 1u);
  EXPECT_EQ(ProblemText("n.tarif", parsed.problems[0]),
            "n.tarif, Zeile 35: Zone „Doppelt“ mehrdeutig: Zonennummer angeben");
}

}  // namespace
}  // namespace kl::kostar03
