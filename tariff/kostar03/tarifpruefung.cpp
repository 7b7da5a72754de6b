// The checker of rules files: prints every fault of each file named with its line and ends
// with 1 when any file has one (2 for a wrong call).
#include <cstdio>
#include <string>
#include <vector>

#include "tariff/kostar03/rules.h"
#include "tariff/kostar03/rules_file.h"

namespace {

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
  if (prices.approximated > 0) {
    std::printf("%s: Minutenpreise: %d genau, %d genähert, höchstens %s je Minute daneben\n", path.c_str(),
                prices.exact, prices.approximated, kl::kostar03::ErrorPerMinuteText(prices.largestError).c_str());
  } else if (prices.exact > 0) {
    std::printf("%s: Minutenpreise: %d genau\n", path.c_str(), prices.exact);
  }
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

int WrongCall(const std::string& why) {
  std::fprintf(stderr, "tarifpruefung: %s\nHilfe: tarifpruefung --help\n", why.c_str());
  return 2;
}

int main(int argc, char** argv) {
  std::vector<std::string> files;
  bool onlyFiles = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (onlyFiles || arg == "-" || !arg.starts_with("-")) {
      files.push_back(arg);
    } else if (arg == "--") {
      onlyFiles = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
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
  for (const std::string& file : files) allGood = Check(file) && allGood;
  return allGood ? 0 : 1;
}
