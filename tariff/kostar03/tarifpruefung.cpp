// The checker of rules files: prints every fault of each file named with its line and ends
// with 1 when any file has one (2 for a wrong call).
#include <cstdio>
#include <string>
#include <vector>

#include "tariff/kostar03/rules.h"
#include "tariff/kostar03/rules_file.h"
#include "tariff/kostar03/text_1252.h"

namespace {

using kl::kostar03::Rules;

// Each call of the bills printed: its length in seconds and as the line names it.
constexpr std::pair<int32_t, const char*> kCalls[] = {{10, "10 s"}, {60, "1 min"}, {61, "61 s"}, {600, "10 min"}};

// Writes a decimal comma and always two decimals: 1234 becomes 12,34 and 5 becomes 0,05.
std::string Amount(uint32_t hundredths, const std::string& currency) {
  char text[32];
  std::snprintf(text, sizeof text, "%u,%02u", hundredths / 100, hundredths % 100);
  return text + (" " + currency);
}

// The first band of a zone priced per minute; 0 for a zone in units.
uint8_t FirstBand(const kl::kostar03::Zone& zone) {
  for (int band = 1; band <= kl::kostar03::kMaxBands; ++band) {
    if (zone.units[size_t(band)].bill.present) return uint8_t(band);
  }
  return 0;
}

// The clock handed to BillCall: it turns seconds since the start into a time of day. Only minutes
// and seconds move, so 600 gives 12:10:00 and the hour stays 12. That is enough here, because the
// plans billed have the same band in every hour and day type.
kl::tariff::LocalTime AnyMoment(void*, int64_t offset) {
  return {{2027, 1, 4}, 12, int(offset / 60 % 60), int(offset % 60)};
}

// What a bill states for calls of a few lengths in each zone priced per minute, at its first
// band: the zone is billed through a plan that keeps that band all day.
void PrintBills(const std::string& path, const Rules& rules) {
  // Works on a copy, since each zone billed is given a plan of its own and the caller's rules must
  // stay as parsed.
  Rules fixed = rules;
  const std::string currency = kl::kostar03::FromCp1252(rules.libInfo[0].data());
  for (size_t g = 0; g < fixed.groups.size(); ++g) {
    for (size_t z = 0; z < fixed.groups[g].zones.size(); ++z) {
      kl::kostar03::Zone& zone = fixed.groups[g].zones[z];
      const uint8_t band = FirstBand(zone);
      if (band == 0) continue;
      kl::kostar03::Plan always;
      for (auto& hours : always.bandByHour) hours.fill(band);
      // The index is taken before the plan is appended, so it is exactly the place the new plan
      // gets. The other way round it would point one past the end.
      zone.plan = int(fixed.plans.size());
      fixed.plans.push_back(always);
      // Builds the code that ZoneOf takes apart again: the group in the high byte, the zone
      // counted from 1 in the low byte.
      const uint16_t code = uint16_t(g << 8 | (z + 1));
      std::string line = path + ": „" + kl::kostar03::FromCp1252(zone.name.data()) + "“, " +
                         kl::kostar03::FromCp1252(rules.bandNames[band].data()) + ":";
      for (const auto& [seconds, name] : kCalls) {
        // A call for which there is no bill is printed with the amount 0.
        std::optional<kl::kostar03::CallBill> bill = BillCall(fixed, code, seconds, AnyMoment, nullptr);
        line += std::string(seconds == kCalls[0].first ? " " : ", ") + name + " " +
                Amount(bill ? bill->amount : 0, currency);
      }
      std::printf("%s\n", line.c_str());
    }
  }
}

// A file that cannot be read or has problems ends here with false, before any bill is computed
// from its rules. Notes on minute prices are only printed and leave the result good.
bool Check(const std::string& path) {
  kl::kostar03::FileText file = kl::kostar03::ReadRulesFile(path);
  if (!file.read) {
    std::printf("%s: %s\n", path.c_str(), file.reason.c_str());
    return false;
  }
  kl::kostar03::Parsed parsed = kl::kostar03::ParseRules(file.text);
  for (const kl::kostar03::Problem& problem : parsed.problems) {
    std::printf("%s\n", kl::kostar03::ProblemText(path, problem).c_str());
  }
  if (!parsed.problems.empty()) return false;
  const kl::kostar03::MinutePriceReport& prices = parsed.minutePrices;
  for (const kl::kostar03::Problem& note : prices.notes) {
    std::printf("%s\n", kl::kostar03::ProblemText(path, note).c_str());
  }
  // One approximated price is enough for the long line with the largest deviation; the short line
  // is for files whose minute prices are all exact. A file without minute prices gets neither.
  if (prices.approximated > 0) {
    std::printf(
        "%s: Minutenpreise: %d genau, %d genähert, höchstens %s je Minute daneben (die Einheiten für ältere "
        "Programme; die Rechnung gilt genau)\n",
        path.c_str(), prices.exact, prices.approximated, kl::kostar03::ErrorPerMinuteText(prices.largestError).c_str());
  } else if (prices.exact > 0) {
    std::printf("%s: Minutenpreise: %d genau\n", path.c_str(), prices.exact);
  }
  PrintBills(path, parsed.rules);
  std::printf("%s: in Ordnung\n", path.c_str());
  return true;
}

}  // namespace

constexpr const char* kHelp =
    "Aufruf: tarifpruefung TARIFDATEI...\n"
    "\n"
    "Prüft Tarifdateien der Regelbibliothek kostar03.dll und nennt jeden Fehler mit seiner\n"
    "Zeile; eine fehlerfreie Datei meldet \"in Ordnung\", bei genäherten Minutenpreisen mit der\n"
    "größten Abweichung je Minute.\n"
    "\n"
    "Optionen:\n"
    "  --help     diese Hilfe\n"
    "  --version  zeigt die Version\n"
    "  --         was folgt, sind Dateinamen, auch wenn sie mit - beginnen\n"
    "\n"
    "Rückgabewert: 0 wenn jede Datei in Ordnung ist, 1 wenn eine fehlt oder einen Fehler hat,\n"
    "2 bei falschem Aufruf.\n";

// Writes to stderr, so the reports on stdout stay unmixed, and returns the exit code for main to
// pass on.
int WrongCall(const std::string& why) {
  std::fprintf(stderr, "tarifpruefung: %s\nHilfe: tarifpruefung --help\n", why.c_str());
  return 2;
}

int main(int argc, char** argv) {
  std::vector<std::string> files;
  bool onlyFiles = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone - counts as a file name, and after -- every argument does.
    if (onlyFiles || arg == "-" || !arg.starts_with("-")) {
      files.push_back(arg);
    } else if (arg == "--") {
      onlyFiles = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      // Options act as soon as they are met: --help ends the program before later arguments are
      // looked at and before any file is checked.
      return 0;
    } else if (arg == "--version") {
      std::printf("tarifpruefung (Kostenlupe %s)\n", KOSTLUPE_VERSION);
      return 0;
    } else {
      return WrongCall("Unbekannte Option: " + arg);
    }
  }
  if (files.empty()) return WrongCall("Welche Tarifdatei? Aufruf: tarifpruefung TARIFDATEI...");
  bool allGood = true;
  // Check stands to the left of && so that it runs for every file. Swapped, the first bad file
  // would keep the rest from being checked.
  for (const std::string& file : files) allGood = Check(file) && allGood;
  return allGood ? 0 : 1;
}
