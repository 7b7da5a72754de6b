// The exported entries of the rules library. The rules file beside the library is read when an
// entry is first called, which the program does right after loading (GETVER); a file that is
// missing or wrong leaves the library answering "Tarifdatei fehlerhaft" and, at GETLIBINFO 3, why.
// SETRULESFILE makes the loaded library answer from another file instead, one of the user's own;
// RULESFILEINFO tells what a file would answer without changing what the library answers.
#include <dlfcn.h>

#include "tariff/common/local_now.h"
#include "tariff/kostar03/rules.h"
#include "tariff/kostar03/rules_file.h"
#include "tariff/kostar03/text_1252.h"
#include "tariff/tariff_library.h"

namespace {

using namespace kl::kostar03;

constexpr size_t kMaxProblemBytes = 255;
constexpr char kFaulty[] = "Tarifdatei fehlerhaft";

struct Loaded {
  bool ok = false;
  Rules rules;
  std::string problem;  // Windows-1252
};

std::string OwnPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&GETVER), &info) == 0 || info.dli_fname == nullptr) return "kostar03.dll";
  return info.dli_fname;
}

std::string Describe(const std::string& name, const std::vector<Problem>& problems) {
  std::string text = ProblemText(name, problems.front());
  if (problems.size() > 1) text += " (und " + std::to_string(problems.size() - 1) + " weitere Fehler)";
  return text;
}

Loaded Load(const std::string& path) {
  Loaded loaded;
  std::string name = BaseName(path);
  try {
    FileText file = ReadRulesFile(path);
    if (!file.read) {
      loaded.problem = name + ": " + file.reason;
    } else if (Parsed parsed = ParseRules(file.text); !parsed.problems.empty()) {
      loaded.problem = Describe(name, parsed.problems);
    } else {
      loaded.ok = true;
      loaded.rules = std::move(parsed.rules);
    }
  } catch (...) {
    loaded.problem = name + ": Datei nicht lesbar";
  }
  loaded.problem = ToCp1252Lossy(loaded.problem).substr(0, kMaxProblemBytes);
  return loaded;
}

Loaded& State() {
  static Loaded loaded = Load(RulesPathFor(OwnPath()));
  return loaded;
}

}  // namespace

extern "C" {

KOSTAR_EXPORT uint16_t GETVER() {
  State();
  return 0x0102;
}

KOSTAR_EXPORT const char* GETLIBINFO(uint16_t kind) {
  const Loaded& s = State();
  uint8_t low = kind & 0xFF;
  if (low == 3) return s.problem.c_str();
  if (s.ok) return LibInfo(s.rules, low);
  return low == 1 ? kFaulty : "";
}

KOSTAR_EXPORT uint16_t GETZONEN(uint16_t group) {
  const Loaded& s = State();
  if (s.ok) return ZoneCount(s.rules, group);
  return group == 0 ? 1 : 0;
}

KOSTAR_EXPORT const char* GETNAME(uint16_t kind, uint16_t index) {
  const Loaded& s = State();
  uint8_t low = kind & 0xFF;
  if (s.ok) return Name(s.rules, low, index);
  bool named = (low == 0 && index == 1) || (low == 1 && index == 1) || (low == 2 && index == 0);
  return named ? kFaulty : "";
}

// A faulty file charges nothing; the program does not count with it, and any other caller
// sees the zone "Tarifdatei fehlerhaft".
KOSTAR_EXPORT void CALLTARIF(uint16_t* zone, uint16_t* unitPrice, uint16_t* connectionPrice, int32_t* unitLength,
                             int32_t* nextUnitLength, int32_t* secondsToChange, uint8_t* tariffBand, uint8_t* dayType) {
  const Loaded& s = State();
  kl::tariff::LocalTime now = kl::tariff::LocalNow();
  kl::tariff::TariffAnswer a =
      s.ok ? CallTarif(s.rules, *zone, now)
           : kl::tariff::TariffAnswer{0, 0, 6000, 6000, kl::tariff::SecondsToChange(0, now), 1, 0};
  *unitPrice = a.unitPrice;
  *connectionPrice = a.connectionPrice;
  *unitLength = a.unitLength;
  *nextUnitLength = a.nextUnitLength;
  *secondsToChange = a.secondsToChange;
  *tariffBand = a.tariffBand;
  *dayType = a.dayType;
}

// The zone of a dialled number from the file's [Rufnummern]; 0 when it has none or is faulty.
KOSTAR_EXPORT uint16_t GETZONEFORNUMBER(const char* digits) {
  const Loaded& s = State();
  if (!s.ok || digits == nullptr) return 0;
  return ZoneForNumber(s.rules, digits);
}

// Answers from the rules file at path from now on; null or empty: the file beside the library.
// Texts answered before stay valid only until this call.
KOSTAR_EXPORT void SETRULESFILE(const char* path) {
  State() = Load(path != nullptr && path[0] != '\0' ? std::string(path) : RulesPathFor(OwnPath()));
}

// Kind 1: the name the file at path gives (GETLIBINFO 1), kind 3: its fault (GETLIBINFO 3), each
// from a full reading; kind 0x101: its name as read from the top of the file alone. Null or empty:
// the file beside the library. The text stays valid until the next call.
KOSTAR_EXPORT const char* RULESFILEINFO(const char* path, uint16_t kind) {
  static std::string answer;
  std::string file = path != nullptr && path[0] != '\0' ? std::string(path) : RulesPathFor(OwnPath());
  if (kind == 0x101) {
    answer = QuickRulesName(file);
  } else {
    Loaded loaded = Load(file);
    answer = (kind & 0xFF) == 3 ? loaded.problem : loaded.ok ? LibInfo(loaded.rules, 1) : kFaulty;
  }
  return answer.c_str();
}

// The bill of a call of `seconds` in `zone` begun at `start`, for zones with prices per minute:
// 1 with *charge filled, 0 where the zone counts in units (or the file is faulty).
KOSTAR_EXPORT int16_t CALLCHARGE(uint16_t zone, int64_t start, int32_t seconds, KostarCharge* charge) {
  const Loaded& s = State();
  if (!s.ok || charge == nullptr) return 0;
  std::optional<CallBill> bill = BillCall(
      s.rules, zone, seconds,
      [](void* begin, int64_t offset) {
        return kl::tariff::LocalAt(static_cast<std::time_t>(*static_cast<int64_t*>(begin) + offset));
      },
      &start);
  if (!bill) return 0;
  *charge = {bill->amount, bill->stepStart, bill->stepLength, bill->nextRise, static_cast<int32_t>(bill->minutePrice),
             bill->band};
  return 1;
}

KOSTAR_EXPORT int16_t WEP(int16_t) { return 1; }

}  // extern "C"
