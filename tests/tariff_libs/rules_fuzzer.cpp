// libFuzzer on the reader of rules files (clang, -DKOSTLUPE_FUZZ=ON): no input may crash it, read
// outside a buffer or loop, and what it accepts must answer within the contract.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tariff/kostar03/rules.h"

using namespace kl::kostar03;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Parsed parsed = ParseRules(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed.problems.empty()) return 0;
  const Rules& rules = parsed.rules;
  const LocalTime moments[] = {{{1996, 7, 1}, 0, 0, 0}, {{1999, 12, 31}, 23, 59, 59}, {{2024, 2, 29}, 12, 30, 0}};
  for (const LocalTime& now : moments) {
    for (uint16_t zone : {uint16_t(1), uint16_t(2), uint16_t(0x0101), uint16_t(0x0503), uint16_t(0xFFFF)}) {
      TariffAnswer a = CallTarif(rules, zone, now);
      if (a.unitLength < 100 || a.nextUnitLength < 100 || a.secondsToChange < 1 || a.secondsToChange > 2 * 86400) {
        std::abort();
      }
      if (strnlen(Name(rules, 1, a.tariffBand), 22) >= 22 || Name(rules, 2, a.dayType)[0] == '\0') std::abort();
    }
  }
  return 0;
}
