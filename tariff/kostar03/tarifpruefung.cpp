// The checker of rules files: prints every fault of each file named with its line and ends
// with 1 when any file has one (2 for a wrong call).
#include <cstdio>
#include <string>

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

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "Aufruf: %s TARIFDATEI...\nPrüft Tarifdateien und nennt jeden Fehler mit seiner Zeile.\n",
                 argv[0]);
    return 2;
  }
  bool allGood = true;
  for (int i = 1; i < argc; ++i) allGood = Check(argv[i]) && allGood;
  return allGood ? 0 : 1;
}
