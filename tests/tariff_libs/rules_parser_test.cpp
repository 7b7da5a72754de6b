// Reading rules files: every fault found with its line and reason, the rules that the shipped
// files do not use, and random damage that must never crash the reader or reach an answer.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "tariff/kostar01/german_calendar.h"
#include "tariff/kostar03/rules.h"
#include "tariff_libs/tariff_cases.h"

namespace kl::kostar03 {
namespace {

// Lines 1..22; the cases below replace one line.
constexpr const char* kSmall[] = {
    "# klein",                            // 1
    "[Bibliothek]",                       // 2
    "Währung = €",                        // 3
    "Name = Probe",                       // 4
    "Einheitspreis = 0,20",               // 5
    "[Tagesarten]",                       // 6
    "0 = Werktag",                        // 7
    "1 = Ruhetag",                        // 8
    "[Kalender]",                         // 9
    "Feiertage = 24.12. Ostern-2",        // 10
    "Regel = Sa,So -> Ruhetag",           // 11
    "Regel = sonst -> Werktag",           // 12
    "[Bänder]",                           // 13
    "1 = Tag",                            // 14
    "2 = Nacht",                          // 15
    "[Plan P]",                           // 16
    "Werktag = 0:00 2, 8:00 1, 18:00 2",  // 17
    "Ruhetag = 0:00 2",                   // 18
    "[Zone 1]",                           // 19
    "Name = Ort",                         // 20
    "Plan = P",                           // 21
    "Takt = 1:60 2:120",                  // 22
};

// Changes the first match. The texts from Small end their lines with CRLF, so a search across two
// lines must contain "\r\n".
void Replace(std::string& text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

// Joins kSmall with CRLF and puts the replacement in place of one line, counted from 1; 0 leaves
// the file as it is. An empty replacement leaves a blank line, so later numbers stay. A
// replacement containing "\r\n" moves them down.
std::string Small(int replacedLine = 0, const std::string& replacement = "") {
  std::string text;
  for (int i = 1; i <= int(std::size(kSmall)); ++i)
    text += (i == replacedLine ? replacement : kSmall[i - 1]) + std::string("\r\n");
  return text;
}

// Turns the problems into the messages a user reads, in the reader's order, so the tests compare
// wording, line and order at once.
std::vector<std::string> Texts(const Parsed& parsed) {
  std::vector<std::string> texts;
  for (const Problem& p : parsed.problems) texts.push_back(ProblemText("probe.tarif", p));
  return texts;
}

TEST(RulesParser, TheSmallFileAnswers) {
  Parsed parsed = ParseRules(Small());
  // Comparing with an empty list, rather than asking whether there are problems, prints the
  // messages when the file is refused.
  ASSERT_EQ(Texts(parsed), std::vector<std::string>{});
  // The euro sign, three bytes in UTF-8, is the single byte 80 in Windows-1252.
  EXPECT_STREQ(LibInfo(parsed.rules, 0), "\x80");
  TariffAnswer a = CallTarif(parsed.rules, 1, {{1996, 7, 1}, 17, 30, 0});
  // Monday 17:30 falls in band 1, from 8:00 to 18:00. The answer is 20 hundredths per unit, 60.00
  // s now, 120.00 s in band 2 afterwards, 1800 s to the change, band 1 and day type 0.
  EXPECT_EQ(tariff::Tie(a), tariff::Tie({20, 0, 6000, 12000, 1800, 1, 0}));
}

struct Fault {
  // The line of kSmall to replace, counted from 1. The messages may name another line, where the
  // replacement causes a fault elsewhere.
  int line;
  const char* replacement;
  // The complete list, in the order of the lines; a fault of the file as a whole, without a line,
  // comes first.
  std::vector<std::string> problems;
};

void PrintTo(const Fault& f, std::ostream* os) { *os << "line " << f.line << ": " << f.replacement; }

class RulesFaults : public ::testing::TestWithParam<Fault> {};

TEST_P(RulesFaults, AreReportedWithLineAndReason) {
  const Fault& f = GetParam();
  // The whole list must match, so a needless follow-on message fails as surely as a missing one.
  EXPECT_EQ(Texts(ParseRules(Small(f.line, f.replacement))), f.problems);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RulesFaults,
    ::testing::Values(
        Fault{17, "Werktag = 0:00 2, 25:00 1", {"probe.tarif, Zeile 17: Uhrzeit 25:00 ungültig"}},
        Fault{17,
              "Werktag = 0:00 2, 8:30 1",
              {"probe.tarif, Zeile 17: Uhrzeit 8:30: Tarife wechseln nur zur vollen Stunde"}},
        Fault{17, "Werktag = 0:00 2, 24:00 1", {"probe.tarif, Zeile 17: Uhrzeit 24:00 ungültig"}},
        Fault{17, "Werktag = 1:00 2", {"probe.tarif, Zeile 17: die erste Uhrzeit muss 0:00 sein"}},
        Fault{17, "Werktag = 0:00 2, 9:00 1, 8:00 2", {"probe.tarif, Zeile 17: Uhrzeit 8:00 nicht nach der vorigen"}},
        Fault{17, "Werktag = 0:00 3", {"probe.tarif, Zeile 17: Band „3“ nicht unter [Bänder]"}},
        Fault{17, "Werktag = 0:00", {"probe.tarif, Zeile 17: erwartet: Uhrzeit Band, Uhrzeit Band, ..."}},
        Fault{17, "Feiertag = 0:00 2", {"probe.tarif, Zeile 17: unbekannte Tagesart „Feiertag“"}},
        Fault{17, "Ruhetag = 0:00 1", {"probe.tarif, Zeile 18: Tagesart doppelt im Plan"}},
        Fault{17, "# kein Werktag", {"probe.tarif, Zeile 16: Plan „P“: Tagesart „Werktag“ fehlt"}},
        Fault{17, "Regel = sonst -> 1 bis 8:00 dann 2", {"probe.tarif, Zeile 16: Plan „P“ mischt Regeln und Tabelle"}},
        Fault{22, "Takt = 1:60", {"probe.tarif, Zeile 22: Takt für Band 2 fehlt"}},
        Fault{
            22,
            "Takt = 1:60 2:0.5",
            {"probe.tarif, Zeile 22: Takt „2:0.5“ ungültig (1 bis 655,35 Sekunden, oder Sekunden/Sekunden wie 60/1)"}},
        Fault{22, "Takt = 1:60 2:120 1:30", {"probe.tarif, Zeile 22: Takt für Band 1 doppelt"}},
        Fault{22,
              "Takt = 1 60",
              {"probe.tarif, Zeile 22: Takt „1“: erwartet Band:Sekunden, Band:Sekunden/Sekunden oder "
               "Sekunden/Sekunden wie 60/1",
               "probe.tarif, Zeile 22: Takt „60“: erwartet Band:Sekunden, Band:Sekunden/Sekunden oder "
               "Sekunden/Sekunden wie 60/1"}},
        Fault{22, "", {"probe.tarif, Zeile 19: „Takt“ fehlt"}},
        Fault{21, "Plan = Q", {"probe.tarif, Zeile 21: Plan „Q“ unbekannt"}},
        Fault{20,
              "Name = Ortsbereich mit langem Namen",
              {"probe.tarif, Zeile 20: Text „Ortsbereich mit langem Namen“ länger als 21 Zeichen"}},
        Fault{20, "Name = Ort ✓", {"probe.tarif, Zeile 20: Zeichen U+2713 hat keine Windows-1252-Form"}},
        Fault{20,
              "Name = Ort\xE4",
              {"probe.tarif, Zeile 19: „Name“ fehlt", "probe.tarif, Zeile 20: kein gültiges UTF-8"}},
        Fault{20, "Name =", {"probe.tarif, Zeile 20: Text fehlt"}},
        Fault{19, "[Zone 2]", {"probe.tarif, Zeile 19: Zone 1 erwartet"}},
        Fault{19,
              "[Zone 1",
              {"probe.tarif: keine Hauptzone: [Zone 1] fehlt vor der ersten [Gruppe]",
               "probe.tarif, Zeile 19: Abschnitt ohne „]“"}},
        Fault{19,
              "[Zonen]",
              {"probe.tarif: keine Hauptzone: [Zone 1] fehlt vor der ersten [Gruppe]",
               "probe.tarif, Zeile 19: unbekannter Abschnitt [Zonen]"}},
        Fault{5,
              "Einheitspreis = 1.234",
              {"probe.tarif, Zeile 5: Betrag „1.234“ ungültig: höchstens zwei Nachkommastellen, oder Minutenpreis "
               "verwenden"}},
        Fault{5,
              "Einheitspreis = 655.36",
              {"probe.tarif, Zeile 5: Betrag „655.36“ ungültig: erwartet 0 bis 655,35 mit höchstens zwei "
               "Nachkommastellen"}},
        Fault{5, "Preis = 1", {"probe.tarif, Zeile 5: unbekannter Eintrag „Preis“"}},
        Fault{5, "Name = Noch einer", {"probe.tarif, Zeile 5: „Name“ doppelt"}},
        Fault{4, "Name", {"probe.tarif, Zeile 2: „Name“ fehlt", "probe.tarif, Zeile 4: Zeile ohne „=“"}},
        Fault{4, "", {"probe.tarif, Zeile 2: „Name“ fehlt"}},
        Fault{1, "Name = Vorab", {"probe.tarif, Zeile 1: Eintrag vor dem ersten Abschnitt"}},
        Fault{8,
              "0 = Ruhetag",
              {"probe.tarif, Zeile 8: Tagesart 0 doppelt", "probe.tarif, Zeile 11: unbekannte Tagesart „Ruhetag“",
               "probe.tarif, Zeile 18: unbekannte Tagesart „Ruhetag“"}},
        Fault{8,
              "16 = Ruhetag",
              {"probe.tarif, Zeile 8: Tagesart „16“ ungültig (0 bis 15)",
               "probe.tarif, Zeile 11: unbekannte Tagesart „Ruhetag“",
               "probe.tarif, Zeile 18: unbekannte Tagesart „Ruhetag“"}},
        Fault{10, "Feiertage = 30.02.", {"probe.tarif, Zeile 10: Feiertag „30.02.“ ungültig"}},
        Fault{10, "Feiertage = Ostern*2", {"probe.tarif, Zeile 10: Feiertag „Ostern*2“ ungültig"}},
        Fault{11, "Regel = Sa,Xo -> Ruhetag", {"probe.tarif, Zeile 11: Wochentage „Sa,Xo“ ungültig"}},
        Fault{11, "Regel = Sa,So Ruhetag", {"probe.tarif, Zeile 11: Regel ohne „->“"}},
        Fault{11, "Regel = Sa,So -> Sonntag", {"probe.tarif, Zeile 11: unbekannte Tagesart „Sonntag“"}},
        Fault{11, "Regel = sonst -> Ruhetag", {"probe.tarif, Zeile 12: Regel nach „sonst“ gilt nie"}},
        Fault{12, "Regel = Mo-Fr -> Werktag", {"probe.tarif, Zeile 12: die letzte Regel muss „sonst“ sein"}},
        Fault{1,
              "[Kalender]",
              {"probe.tarif, Zeile 1: keine Regel", "probe.tarif, Zeile 9: Abschnitt [Kalender] doppelt"}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The keys of a bill, from line 24 of a zone priced per minute (line 22 "Takt = 60/1", line 23
// "Minutenpreis = 0,10"), or where the row says.
struct BillFault {
  int line;
  // A std::string, since most rows build it by appending to kPerMinute; it may hold several lines.
  std::string replacement;
  std::vector<std::string> problems;
};

void PrintTo(const BillFault& f, std::ostream* os) { *os << "line " << f.line << ": " << f.replacement; }

class BillKeyFaults : public ::testing::TestWithParam<BillFault> {};

TEST_P(BillKeyFaults, AreReportedWithLineAndReason) {
  const BillFault& f = GetParam();
  EXPECT_EQ(Texts(ParseRules(Small(f.line, f.replacement))), f.problems);
}

const std::string kPerMinute = "Takt = 60/1\r\nMinutenpreis = 0,10\r\n";

INSTANTIATE_TEST_SUITE_P(
    Lines, BillKeyFaults,
    ::testing::Values(
        BillFault{22,
                  kPerMinute + "Preis je Anruf = 0,12345",
                  {"probe.tarif, Zeile 24: Preis je Anruf „0,12345“ ungültig: erwartet 0 bis 655,35 mit höchstens vier "
                   "Nachkommastellen"}},
        BillFault{22,
                  kPerMinute + "Preis je Anruf = 0,06 €",
                  {"probe.tarif, Zeile 24: Preis je Anruf „0,06 €“ ungültig: Betrag ohne Währung schreiben, wie 0,09"}},
        BillFault{22,
                  kPerMinute + "Preis je Anruf = 0,06\r\nVerbindungspreis = 0,05",
                  {"probe.tarif, Zeile 24: Preis je Anruf und Verbindungspreis: nur eines von beiden angeben"}},
        BillFault{22,
                  kPerMinute + "frei = 3601",
                  {"probe.tarif, Zeile 24: frei „3601“ ungültig: erwartet Sekunden von 0 bis 3600"}},
        BillFault{22,
                  kPerMinute + "frei = 2,5",
                  {"probe.tarif, Zeile 24: frei „2,5“ ungültig: erwartet Sekunden von 0 bis 3600"}},
        BillFault{22, kPerMinute + "frei = 1:30 1:20", {"probe.tarif, Zeile 24: frei für Band 1 doppelt"}},
        BillFault{22,
                  kPerMinute + "Minutenpreis ab 0 = 0,05",
                  {"probe.tarif, Zeile 24: „Minutenpreis ab 0“ ungültig: erwartet die Minute von 1 bis 999, wie "
                   "„Minutenpreis ab 10“"}},
        BillFault{22,
                  kPerMinute + "Minutenpreis ab zehn = 0,05",
                  {"probe.tarif, Zeile 24: „Minutenpreis ab zehn“ ungültig: erwartet die Minute von 1 bis 999, wie "
                   "„Minutenpreis ab 10“"}},
        BillFault{22,
                  kPerMinute + "Minutenpreis ab 10 = 0,05\r\nMinutenpreis ab 20 = 0,04",
                  {"probe.tarif, Zeile 25: nur ein „Minutenpreis ab“ je Abschnitt"}},
        BillFault{22,
                  kPerMinute + "Minutenpreis ab 10 = 0,00001",
                  {"probe.tarif, Zeile 24: Minutenpreis „0,00001“ ungültig: erwartet 0 bis 655,35 mit höchstens vier "
                   "Nachkommastellen"}},
        BillFault{22,
                  kPerMinute + "Mindestpreis = 1,00\r\nHöchstpreis = 0,50",
                  {"probe.tarif, Zeile 25: Höchstpreis 0,50 kleiner als der Mindestpreis 1,00"}},
        BillFault{22,
                  kPerMinute + "Höchstpreis = 0",
                  {"probe.tarif, Zeile 24: Höchstpreis „0“ zu klein: mindestens 0,01, oder die Zeile weglassen"}},
        BillFault{22,
                  kPerMinute + "Rundung = 0,05",
                  {"probe.tarif, Zeile 24: Rundung „0,05“ ungültig: erwartet 0,01, 0,10 oder keine"}},
        BillFault{22, kPerMinute + "Rundung = 2:0,10 2:keine", {"probe.tarif, Zeile 24: Rundung für Band 2 doppelt"}},
        // [Bibliothek] gives one value for all bands.
        BillFault{5,
                  "Einheitspreis = 0,20\r\nRundung = 1:0,10",
                  {"probe.tarif, Zeile 6: Rundung „1:0,10“ ungültig: erwartet 0,01, 0,10 oder keine"}},
        // A zone in units has no bill to state.
        BillFault{22,
                  "Takt = 1:60 2:120\r\nfrei = 30",
                  {"probe.tarif, Zeile 23: frei gilt nur mit Minutenpreis und einem Takt wie 60/1"}},
        BillFault{22,
                  "Takt = 1:60 2:120\r\nPreis je Anruf = 2:0,10",
                  {"probe.tarif, Zeile 23: Preis je Anruf gilt nur mit Minutenpreis und einem Takt wie 60/1"}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The keys of [Bibliothek] hold for every zone that does not give its own: the library's price
// per call 0,10 and Rundung 0,10, the zone's own 0,20 where it gives one.
TEST(RulesParser, TheLibraryGivesTheBillKeysOfEveryZone) {
  std::string text = Small(22, kPerMinute);
  // The price per unit can go, because the zone is now priced per minute. The three new lines
  // stand in [Bibliothek], ahead of the zone they are to serve.
  Replace(text, "Einheitspreis = 0,20", "Preis je Anruf = 0,10\r\nRundung = 0,10\r\nfrei = 5");
  const Parsed parsed = ParseRules(text);
  ASSERT_EQ(Texts(parsed), std::vector<std::string>{});
  // Zones before the first [Gruppe] are in groups[0], and units is indexed by the band's number,
  // so [1] is band 1. The reference points into parsed, which has to stay alive while it is used.
  const BillRule& bill = parsed.rules.groups[0].zones[0].units[1].bill;
  // Bill amounts are kept in ten-thousandths, to hold four decimals: 0,10 becomes 1000. The
  // rounding uses the same scale.
  EXPECT_EQ(bill.callPrice, 1000);
  EXPECT_EQ(bill.rounding, 1000);
  EXPECT_EQ(bill.freeSeconds, 5);
  // The prefix "2:" gives the price for band 2 alone. Band 1 must still take the library's 0,10,
  // so the fallback works band by band and not zone by zone.
  Replace(text, "Minutenpreis = 0,10", "Minutenpreis = 0,10\r\nPreis je Anruf = 2:0,20");
  const Parsed own = ParseRules(text);
  ASSERT_EQ(Texts(own), std::vector<std::string>{});
  EXPECT_EQ(own.rules.groups[0].zones[0].units[1].bill.callPrice, 1000);
  EXPECT_EQ(own.rules.groups[0].zones[0].units[2].bill.callPrice, 2000);
}

TEST(RulesParser, AFileWithoutItsSectionsNamesEachMissingOne) {
  // Nothing here has a line to point at, so the messages carry none. All five come at once; the
  // reader doesn't stop at the first missing section.
  EXPECT_EQ(Texts(ParseRules("# leer\n")),
            (std::vector<std::string>{
                "probe.tarif: Abschnitt [Bibliothek] fehlt", "probe.tarif: Abschnitt [Tagesarten] fehlt",
                "probe.tarif: Abschnitt [Bänder] fehlt", "probe.tarif: Abschnitt [Kalender] fehlt",
                "probe.tarif: keine Hauptzone: [Zone 1] fehlt vor der ersten [Gruppe]"}));
}

TEST(RulesParser, RulePlansMustCoverEveryHourAndDay) {
  std::string text = Small(17, "Regel = 0:00-8:00 heute Werktag -> 2 bis 8:00 dann 1");
  text = text.substr(0, text.find("Ruhetag = 0:00 2")) + "Regel = 8:00-24:00 -> 1 bis 24:00 dann 2\r\n" +
         text.substr(text.find("[Zone 1]"));
  // The first rule covers 0:00 to 8:00 on a Werktag, the second the rest of any day. A Ruhetag is
  // left open for eight hours and for either following day, yet one message is expected, naming
  // the first gap.
  EXPECT_EQ(Texts(ParseRules(text)),
            std::vector<std::string>{
                "probe.tarif, Zeile 16: Plan „P“: keine Regel für 0:00 Uhr, heute Ruhetag, morgen Werktag"});
}

// Weekday ranges, a date range across the turn of the year, Easter before and after, rules by
// the following day, and the 23-hour answer.
TEST(RulesParser, CalendarAndRulesBeyondTheShippedFiles) {
  std::string text = Small();
  // Easter 1996 was 7 April: 48 days before is 19 February and 60 days after is 6 June, both of
  // type 1 in the table below. They are a Monday and a Thursday, so no weekday rule can be the
  // cause.
  Replace(text, "Feiertage = 24.12. Ostern-2", "Feiertage = Ostern-48, Ostern+60");
  // The range from 24.12. to 06.01. ends in a month before the one it starts in, so it must be
  // read as running over New Year. 23 December and 7 January, just outside it, are a Monday and a
  // Tuesday and stay Werktag.
  Replace(text, "Regel = Sa,So -> Ruhetag",
          "Regel = Feiertag -> Ruhetag\r\nRegel = 24.12.-06.01. -> Ruhetag\r\nRegel = Fr-So -> Ruhetag");
  // The first matching rule wins, so the one that also asks for the following day must stand
  // before the general one for today. The second rule names the day type by its number, 0, instead
  // of Werktag.
  Replace(text, "Werktag = 0:00 2, 8:00 1, 18:00 2\r\nRuhetag = 0:00 2",
          "Regel = 0:00-24:00 heute Werktag morgen Ruhetag -> 1 bis 24:00 dann 2\r\n"
          "Regel = 0:00-24:00 heute 0 -> 1 bis 0:00 dann 1\r\nRegel = sonst -> 2 bis 9:00 dann 1");
  Parsed parsed = ParseRules(text);
  ASSERT_EQ(Texts(parsed), std::vector<std::string>{});
  const Rules& r = parsed.rules;
  struct Day {
    Date date;
    int type;
  } days[] = {{{1996, 2, 19}, 1}, {{1996, 2, 20}, 0}, {{1996, 6, 6}, 1},  {{1996, 12, 23}, 0}, {{1996, 12, 24}, 1},
              {{1997, 1, 6}, 1},  {{1997, 1, 7}, 0},  {{1997, 1, 10}, 1}, {{1997, 1, 12}, 1},  {{1997, 1, 13}, 0}};
  for (const Day& d : days)
    EXPECT_EQ(DayTypeOf(r, d.date), d.type) << d.date.year << "-" << d.date.month << "-" << d.date.day;
  // Thursday before a Friday: the rule by the following day; Tuesday: to the same hour a day on.
  EXPECT_EQ(tariff::Tie(CallTarif(r, 1, {{1997, 1, 9}, 20, 0, 0})), tariff::Tie({20, 0, 6000, 12000, 14400, 1, 0}));
  // Tuesday and Wednesday are both of type 0, so the second rule applies. At 20:00 its "bis 0:00"
  // is the coming midnight, 14400 s away, and band 1 follows band 1, hence 6000 twice.
  EXPECT_EQ(tariff::Tie(CallTarif(r, 1, {{1997, 1, 7}, 20, 0, 0})), tariff::Tie({20, 0, 6000, 6000, 14400, 1, 0}));
  // Saturday at 10:00 falls to the last rule. Its 9:00 has passed for today and so means
  // tomorrow's: 23 hours, 82800 s, in band 2 and then band 1.
  EXPECT_EQ(tariff::Tie(CallTarif(r, 1, {{1997, 1, 11}, 10, 0, 0})), tariff::Tie({20, 0, 12000, 6000, 82800, 2, 1}));
  // A zone code the file does not have answers as zone 1.
  EXPECT_EQ(tariff::Tie(CallTarif(r, 0x0305, {{1997, 1, 11}, 10, 0, 0})),
            tariff::Tie(CallTarif(r, 1, {{1997, 1, 11}, 10, 0, 0})));
}

TEST(RulesCalendar, EasterAsTheGermanLibraryKnowsIt) {
  // The two libraries return Easter in different forms, a date here and a day number there, so
  // DayNumber converts one before comparing. The range takes in 1900 and 2100, which are not leap
  // years, and 2000, which is.
  for (int year = 1900; year <= 2199; ++year) {
    Date easter = EasterSunday(year);
    ASSERT_EQ(kostar01::DayNumber(easter), kostar01::EasterSunday(year)) << year;
  }
}

std::string ShippedGermanFile() {
  std::ifstream in(KOSTLUPE_BIN_DIR "/kostar03.tarif", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Damage as an editor or a disk might do it. Whatever the reader accepts must answer within
// the contract: never a unit length below a second, a change within a day, a text in its slot.
TEST(RulesFuzz, DamagedFilesNeverCrashAndNeverAnswerOutsideTheContract) {
  const std::string shipped = ShippedGermanFile();
  // A file that can't be read comes back as an empty string. Stopping here keeps the rounds from
  // running on nothing, where the modulo by the text's size could divide by zero.
  ASSERT_FALSE(shipped.empty());
  // A fixed seed gives the same sequence of numbers in each run, so a failure can be repeated.
  std::mt19937 random(20261220);
  // Mostly fragments of the file's own grammar, which get further into the reader than noise does.
  // The byte C3 opens a two-byte UTF-8 character and lacks its second half; FF never occurs in
  // UTF-8.
  const std::string pieces[] = {"[",    "]",     "=",           "->",           ":",     ",",       "-",
                                ".",    "24:00", "0:00",        "Regel = ",     "sonst", "\n",      "\xC3",
                                "\xFF", "99",    "[Zone 10]\n", "[Gruppe 4]\n", "alle",  "Ostern+", "\x00"};
  int accepted = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string text = shipped;
    int edits = 1 + int(random() % 6);
    for (int e = 0; e < edits; ++e) {
      // The extra 1 lets an edit fall at the very end. That position is valid for erase and insert
      // but not for overwriting a byte, hence the check in case 2. It is drawn anew because the
      // previous edit may have changed the length.
      size_t at = random() % (text.size() + 1);
      switch (random() % 4) {
        case 0:
          text.erase(at, random() % 40);
          break;
        case 1:
          text.insert(at, pieces[random() % std::size(pieces)]);
          break;
        case 2:
          if (at < text.size()) text[at] = char(random());
          break;
        default:
          // Copies up to 199 bytes from elsewhere in the text, which can repeat entries or
          // headings and split a line in the middle.
          text.insert(at, text.substr(random() % text.size(), random() % 200));
      }
    }
    // One round in ten throws the edited text away for 0 to 599 random bytes, to try input that is
    // no rules file at all.
    if (round % 10 == 0) {
      text.resize(random() % 600);
      for (char& c : text) c = char(random());
    }
    Parsed parsed = ParseRules(text);
    // A refused text must say why; it is then skipped, since the contract below holds for accepted
    // rules.
    for (const Problem& p : parsed.problems) ASSERT_FALSE(p.reason.empty());
    if (!parsed.problems.empty()) continue;
    ++accepted;
    const Rules& r = parsed.rules;
    for (int i = 0; i < 50; ++i) {
      // Years 1986 to 2031, and days up to 28 so that the date exists in every month.
      LocalTime now{{1986 + int(random() % 46), 1 + int(random() % 12), 1 + int(random() % 28)},
                    int(random() % 24),
                    int(random() % 60),
                    int(random() % 60)};
      // The zone is a random 16-bit code, so codes the file doesn't have are asked for as well and
      // must be answered too.
      TariffAnswer a = CallTarif(r, uint16_t(random()), now);
      // Lengths are in hundredths of a second, so 100 is one second. A caller can divide by them
      // or step forward by them without standing still.
      ASSERT_GE(a.unitLength, 100);
      ASSERT_GE(a.nextUnitLength, 100);
      ASSERT_GE(a.secondsToChange, 1);
      // The bound comes to 165600 s, or 46 hours. With the lower bound of 1, the change always
      // lies ahead of the moment asked about.
      ASSERT_LE(a.secondsToChange, 23 * 3600 + 23 * 3600);
      // strnlen looks at 22 bytes at most, so even a name without its terminating zero isn't read
      // beyond its slot. A result below 22 proves the zero is there, which leaves the 21
      // characters the reader allows.
      ASSERT_LT(strnlen(Name(r, 1, a.tariffBand), 22), 22u);
      ASSERT_STRNE(Name(r, 2, a.dayType), "");
    }
  }
  EXPECT_GT(accepted, 0);  // some damage leaves a valid file, so the answers were checked
}

}  // namespace
}  // namespace kl::kostar03
