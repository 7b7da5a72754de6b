// Prices per minute in rules files: the conversion into units with its largest error, and what a
// zone priced so answers.
#include <gtest/gtest.h>

#include "tariff/kostar03/minute_price.h"
#include "tariff/kostar03/rules.h"
#include "tariff_libs/tariff_cases.h"

namespace kl::kostar03 {
namespace {

struct Conversion {
  int64_t perMinute;  // ten-thousandths
  BillingStep step;
  uint16_t unitPrice;
  // Hundredths of a second.
  int32_t unitLength;
  // True only if both the price and the length of the step are met; the right price in longer
  // units is not exact.
  bool exact;
  double error;  // ten-thousandths per minute
};

// GoogleTest finds this by argument-dependent lookup and prints the row with it when a case fails.
void PrintTo(const Conversion& c, std::ostream* os) {
  *os << c.perMinute << " at " << c.step.first << "/" << c.step.next;
}

class MinutePrices : public ::testing::TestWithParam<Conversion> {};

TEST_P(MinutePrices, BecomeUnitsWithTheirLargestError) {
  const Conversion& c = GetParam();
  std::optional<UnitConversion> units = UnitsForMinutePrice(c.perMinute, c.step);
  // Must stop here: reading an empty optional below would be undefined.
  ASSERT_TRUE(units.has_value());
  EXPECT_EQ(units->unitPrice, c.unitPrice);
  EXPECT_EQ(units->unitLength, c.unitLength);
  EXPECT_EQ(units->exact, c.exact);
  // The errors in the table are rounded to five decimals, hence the wide tolerance; the check
  // below is the strict one.
  EXPECT_NEAR(units->errorPerMinute, c.error, 0.0001);
  // What the units charge per minute is off by exactly the error told.
  double shown = 600000.0 * units->unitPrice / units->unitLength;
  // 600000 is 6000 hundredths of a second in a minute times 100 ten-thousandths in a hundredth.
  // One unit every 2069 gives 289.99517 for a price of 290, so the error is 0.00483. The units may
  // charge too much or too little, hence the absolute value.
  EXPECT_NEAR(std::abs(shown - double(c.perMinute)), units->errorPerMinute, 1e-9);
}

// A unit costs whole hundredths, and its length follows from the price: 600000 * 3 / 290 = 6206.9,
// rounded to 6207. The number of hundredths brings the length near the step: at 60/60 a price of
// 290 takes three, as 6207 is closest to 6000, while at 60/1 one is enough. At 8000 one hundredth
// would last only 0.75 s, so two for 1.5 s are taken.
INSTANTIATE_TEST_SUITE_P(
    Table, MinutePrices,
    ::testing::Values(Conversion{600, {60, 60}, 6, 6000, true, 0},         // 0,06 a minute
                      Conversion{4200, {60, 60}, 42, 6000, true, 0},       // 0,42: the cap of 0180 from mobiles
                      Conversion{30000, {60, 60}, 300, 6000, true, 0},     // 3,00: the cap of 0900
                      Conversion{30000, {1, 1}, 5, 100, true, 0},          // per second, five hundredths each
                      Conversion{290, {60, 1}, 1, 2069, false, 0.00483},   // one hundredth every 20.69 s
                      Conversion{290, {60, 60}, 3, 6207, false, 0.00483},  // three every 62.07 s
                      Conversion{139, {60, 60}, 1, 4317, false, 0.01459},  // 0,0139
                      Conversion{1000, {1, 1}, 1, 600, false, 0},          // the right price, longer units
                      Conversion{8000, {1, 1}, 2, 150, false, 0},          // never below a second
                      Conversion{10, {60, 1}, 1, 60000, false, 0},         // the lowest price there is
                      Conversion{0, {60, 60}, 0, 6000, true, 0},           // free
                      Conversion{0, {1, 1}, 0, 100, true, 0}));

// 655,35 is the dearest unit: a minute at 655,35 by the minute is one, a step of 61 s at that
// price (666,27) is none.
TEST(MinutePrices, AStepDearerThanTheDearestUnitHasNoUnits) {
  std::optional<UnitConversion> dearest = UnitsForMinutePrice(6553500, {60, 60});
  ASSERT_TRUE(dearest.has_value());
  EXPECT_EQ(dearest->unitPrice, 65535);
  EXPECT_EQ(dearest->unitLength, 6000);
  EXPECT_FALSE(UnitsForMinutePrice(6553500, {60, 61}).has_value());
  EXPECT_FALSE(UnitsForMinutePrice(1200000, {60, 600}).has_value());
}

// One hundredth lasts 60000 hundredths of a second at the lowest price, 10, and would last 66667
// at 9. Zero lies below the limit as well but means free and does get units, as the table shows.
TEST(MinutePrices, BelowTheLowestThereAreNoUnits) {
  EXPECT_FALSE(UnitsForMinutePrice(9, {60, 60}).has_value());
  EXPECT_FALSE(UnitsForMinutePrice(kLowestMinutePrice - 1, {1, 1}).has_value());
  EXPECT_TRUE(UnitsForMinutePrice(kLowestMinutePrice, {1, 1}).has_value());
}

// A small file whose zone 1 is given by `zone` lines; band 1 from 8 to 18 on working days.
std::string FileWithZone(const std::string& zone, const std::string& library = "") {
  return "[Bibliothek]\nWährung = €\nName = Minuten\n" + library +
         "[Tagesarten]\n0 = Werktag\n1 = Ruhetag\n[Kalender]\nRegel = Sa,So -> Ruhetag\nRegel = sonst -> Werktag\n"
         "[Bänder]\n1 = Tag\n2 = Nacht\n[Plan P]\nWerktag = 0:00 2, 8:00 1, 18:00 2\nRuhetag = 0:00 2\n"
         "[Zone 1]\nName = Ort\nPlan = P\n" +
         zone;
}

// Comparing these texts with an empty list, as the tests below do, shows the problems themselves
// when a file is not accepted.
std::vector<std::string> Faults(const Parsed& parsed) {
  std::vector<std::string> texts;
  for (const Problem& p : parsed.problems) texts.push_back(ProblemText("m.tarif", p));
  return texts;
}

struct Priced {
  std::string zone;
  // Defaults in the library section, which hold where the zone says nothing; a zone's own line
  // wins, even with the value 0.
  std::string library;
  TariffAnswer at1730;  // Monday 1 July 1996, 17:30, band 1 until 18:00
};

class MinutePricedZones : public ::testing::TestWithParam<Priced> {};

TEST_P(MinutePricedZones, AnswerInUnits) {
  Parsed parsed = ParseRules(FileWithZone(GetParam().zone, GetParam().library));
  ASSERT_EQ(Faults(parsed), std::vector<std::string>{});
  EXPECT_EQ(tariff::Tie(CallTarif(parsed.rules, 1, {{1996, 7, 1}, 17, 30, 0})), tariff::Tie(GetParam().at1730));
}

INSTANTIATE_TEST_SUITE_P(
    Table, MinutePricedZones,
    ::testing::Values(
        Priced{"Takt = 60/1\nMinutenpreis = 1:0,029 2:0,019\nVerbindungspreis = 0,10\n",
               "",
               {1, 10, 2069, 3158, 1800, 1, 0}},
        // Only the price changes at 18:00: that is a change all the same.
        Priced{"Takt = 60/60\nMinutenpreis = 1:0,06 2:0,03\n", "", {6, 0, 6000, 6000, 1800, 1, 0}},
        Priced{
            "Takt = 1:60/60 2:90\nMinutenpreis = 1:0,06\nEinheitspreis = 2:0,12\n", "", {6, 0, 6000, 9000, 1800, 1, 0}},
        Priced{"Minutenpreis = 0\nVerbindungspreis = 0\n",
               "Takt = 60/60\nVerbindungspreis = 0,05\n",
               {0, 0, 6000, 6000, 23400, 1, 0}},  // free all day: the change reported at midnight
        Priced{"", "Takt = 60/1\nMinutenpreis = 0,029\nVerbindungspreis = 0,05\n", {1, 5, 2069, 2069, 23400, 1, 0}},
        Priced{"Verbindungspreis = 1:0,20 2:0\nTakt = 1:90 2:90\n",
               "Einheitspreis = 0,12\n",
               {12, 20, 9000, 9000, 23400, 1, 0}},
        // A step dearer than a unit carries is billed exactly; older programs count the dearest
        // unit, 655,35, at the nearest length: 120 a minute by steps of 600 s (1200 a step) every
        // 655,35 / 120 * 60 = 327,675 s, 32768 hundredths rounded; the same unit in both bands, so
        // the change is reported at midnight.
        Priced{"Takt = 60/600\nMinutenpreis = 120\n", "", {65535, 0, 32768, 32768, 23400, 1, 0}},
        // The price from [Bibliothek], 100 a minute: 60/60 is 100 a unit of 60 s; 70/450 is 750 a
        // step, counted as 655,35 every 655,35 / 100 * 60 = 393,21 s.
        Priced{"Takt = 1:60/60 2:70/450\n", "Minutenpreis = 100\n", {10000, 0, 6000, 39321, 1800, 1, 0}}));

struct PriceFault {
  std::string zone;
  std::vector<std::string> faults;
  std::string library = "";  // lines of [Bibliothek], from line 4 on
};

class MinutePriceFaults : public ::testing::TestWithParam<PriceFault> {};

TEST_P(MinutePriceFaults, SayWhatIsAllowed) {
  EXPECT_EQ(Faults(ParseRules(FileWithZone(GetParam().zone, GetParam().library))), GetParam().faults);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MinutePriceFaults,
    ::testing::Values(
        PriceFault{
            "Takt = 60/1\nEinheitspreis = 0,029\n",
            {"m.tarif, Zeile 19: Minutenpreis für Band 1 fehlt", "m.tarif, Zeile 19: Minutenpreis für Band 2 fehlt",
             "m.tarif, Zeile 20: Betrag „0,029“ ungültig: höchstens zwei Nachkommastellen, oder Minutenpreis "
             "verwenden"}},
        PriceFault{"Takt = 1:60/1 2:90\n", {"m.tarif, Zeile 19: Minutenpreis für Band 1 fehlt"}},
        PriceFault{"Takt = 1:90 2:90\nMinutenpreis = 0,029\n",
                   {"m.tarif, Zeile 20: Minutenpreis braucht einen Takt wie 60/1 oder 60/60, nicht in Sekunden"}},
        PriceFault{"Takt = 60/60\nMinutenpreis = 0,029\nEinheitspreis = 0,02\n",
                   {"m.tarif, Zeile 19: Takt 60/60 gilt mit Minutenpreis; Einheitspreis nur mit Takt in Sekunden"}},
        PriceFault{"Takt = 60/60\nMinutenpreis = 0,00001\n",
                   {"m.tarif, Zeile 20: Minutenpreis „0,00001“ ungültig: erwartet 0 bis 655,35 mit höchstens vier "
                    "Nachkommastellen"}},
        PriceFault{"Takt = 60/60\nMinutenpreis = 0,0005\n",
                   {"m.tarif, Zeile 20: Minutenpreis „0,0005“ zu klein: mindestens 0,001 je Minute, oder 0 für "
                    "kostenlos"}},
        PriceFault{"Takt = 60/0\nMinutenpreis = 0,02\n",
                   {"m.tarif, Zeile 19: Takt „60/0“: erwartet Band:Sekunden, Band:Sekunden/Sekunden oder "
                    "Sekunden/Sekunden wie 60/1"}},
        PriceFault{"Takt = 60/60\nMinutenpreis = 1:0,02\n", {"m.tarif, Zeile 19: Minutenpreis für Band 2 fehlt"}},
        PriceFault{"Takt = 60/60\nMinutenpreis = 0,02\nVerbindungspreis = 0,055\n",
                   {"m.tarif, Zeile 21: Betrag „0,055“ ungültig: höchstens zwei Nachkommastellen"}},
        // Amounts are written without their currency.
        PriceFault{"Takt = 60/60\nMinutenpreis = 0,09 €\n",
                   {"m.tarif, Zeile 20: Minutenpreis „0,09 €“ ungültig: Betrag ohne Währung schreiben, wie 0,09"}},
        PriceFault{"Takt = 60/60\nMinutenpreis = 1:9 ct 2:0,05\n",
                   {"m.tarif, Zeile 20: Minutenpreis „1:9 ct 2:0,05“ ungültig: Betrag ohne Währung schreiben, wie "
                    "0,09"}},
        PriceFault{"Takt = 60/60\nMinutenpreis = 0,02\nVerbindungspreis = 0,10EUR\n",
                   {"m.tarif, Zeile 21: Verbindungspreis „0,10EUR“ ungültig: Betrag ohne Währung schreiben, wie "
                    "0,09"}},
        PriceFault{"Takt = 60/60\n",
                   {"m.tarif, Zeile 4: Minutenpreis „0,02 €“ ungültig: Betrag ohne Währung schreiben, wie 0,09"},
                   "Minutenpreis = 0,02 €\n"}));

TEST(MinutePriceReport, TellsEachApproximationAndTheLargestError) {
  // Band 1 becomes one hundredth every 43.17 s and is approximated; band 2 becomes 6 every 60 s
  // and is exact.
  Parsed parsed = ParseRules(FileWithZone("Takt = 1:60/1 2:60/60\nMinutenpreis = 1:0,0139 2:0,06\n"));
  ASSERT_EQ(Faults(parsed), std::vector<std::string>{});
  // A reference into `parsed`, which must live as long as it is used.
  const MinutePriceReport& report = parsed.minutePrices;
  EXPECT_EQ(report.exact, 1);
  EXPECT_EQ(report.approximated, 1);
  EXPECT_NEAR(report.largestError, 0.01459, 0.0001);
  ASSERT_EQ(report.notes.size(), 1u);
  // The note names the line of the section [Zone 1], not that of the price.
  EXPECT_EQ(ProblemText("m.tarif", report.notes[0]),
            "m.tarif, Zeile 16: Zone „Ort“, Band 1: 0,0139 je Minute im Takt 60/1 wird 0,01 je 43,17 s, genähert: "
            "höchstens 0,00000146 je Minute daneben; die ersten 60 s zählen wie die übrigen");
  // The error is kept in ten-thousandths: 0.01459 / 10000 is 0,00000146 after rounding.
  EXPECT_EQ(ErrorPerMinuteText(report.largestError), "0,00000146");
}

}  // namespace
}  // namespace kl::kostar03
