// The rules library beside the compiled German library, round by round in one run:
//   rules_library_bench [rounds]
// CALLTARIF: the same zones and moments through kostar01.dll and through kostar03.dll with the
// German rules file (at most 5 times the compiled library). Loading: dlopen and the first entry
// call, which reads and checks the rules file (under 5 ms), beside loading kostar01.dll.
// Dialled numbers: the German rules with a [Rufnummern] table of 3000 prefixes beside the same
// rules without one: CALLTARIF within 1.1 times, loading under 5 ms, and a lookup per call.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "paired_rounds.h"
#include "tariff/tariff_library.h"

namespace {

// CallsNs sets this before each CALLTARIF call. It is 0 until the first query and afterwards keeps
// the moment of the last one, which later loads see if they ask for the time. The measurements
// themselves use steady_clock, so a frozen time() doesn't disturb them.
std::time_t gNow = 0;

}  // namespace

// The clock the loaded libraries read: the moment the benchmark sets.
extern "C" std::time_t time(std::time_t* t) noexcept {
  if (t != nullptr) *t = gNow;
  return gNow;
}

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Owns one dlopen handle. The entry pointers hold as long as the object lives, and the destructor
// closes the handle, so the object is handed on by reference.
struct Library {
  explicit Library(const std::string& path) : handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    // A failed dlopen, like a missing symbol, leaves null pointers; callers test the entries they
    // need instead of the handle.
    if (handle == nullptr) return;
    getVer = reinterpret_cast<kl::GetVerFn>(dlsym(handle, "GETVER"));
    callTarif = reinterpret_cast<kl::CallTarifFn>(dlsym(handle, "CALLTARIF"));
    zoneForNumber = reinterpret_cast<kl::GetZoneForNumberFn>(dlsym(handle, "GETZONEFORNUMBER"));
  }
  ~Library() {
    if (handle != nullptr) dlclose(handle);
  }
  void* handle;
  kl::GetVerFn getVer = nullptr;
  kl::CallTarifFn callTarif = nullptr;
  kl::GetZoneForNumberFn zoneForNumber = nullptr;
};

// The German rules with `count` prefixes of eight digits or fewer, each for one of its zones.
std::string WithPrefixes(std::string rules, int count) {
  // The larger values use the form Queries() builds, group << 8 | zone: 257 is 1 << 8 | 1 and 770
  // is 3 << 8 | 2.
  const uint16_t zones[] = {1, 2, 3, 4, 257, 258, 513, 514, 769, 770};
  // A fixed seed gives the same table in each run, so runs can be compared.
  std::mt19937 random(2026);
  rules += "\n[Rufnummern]\nLandesvorwahl = 49\nBetreiberauswahl = 0100xx 010xx\nOrtsnetz = 1\n0 = 4\n";
  std::set<std::string> prefixes;
  // A prefix drawn twice is skipped and draws no zone, so the loop ends with exactly `count`
  // different lines, besides the one for "0". The numbers run from 1 to 9999999, which with the
  // leading 0 makes two to eight digits.
  while (prefixes.size() < size_t(count)) {
    std::string prefix = "0" + std::to_string(1 + random() % 9999999);
    if (prefixes.insert(prefix).second)
      rules += prefix + " = " + std::to_string(zones[random() % std::size(zones)]) + "\n";
  }
  return rules;
}

std::vector<std::string> Numbers() {
  std::mt19937 random(7);
  std::vector<std::string> numbers;
  // Nine digits from 100000000 to 999999998 behind a 0: ten in all, with the second never 0.
  for (int i = 0; i < 1024; ++i) numbers.push_back("0" + std::to_string(100000000 + random() % 899999999));
  return numbers;
}

// Mean time of one lookup. The strings are built beforehand, so the timed stretch holds just the
// loop and the calls.
double LookupNs(const Library& lib, const std::vector<std::string>& numbers) {
  int64_t sum = 0;
  auto begin = Clock::now();
  for (const std::string& n : numbers) sum += lib.zoneForNumber(n.c_str());
  double ns = std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
  // Uses the sum so that the results count as needed; 42 has no meaning, and a hit merely prints
  // an empty line.
  if (sum == 42) std::puts("");
  return ns / double(numbers.size());
}

struct Query {
  std::time_t moment;
  uint16_t zone;
};

std::vector<Query> Queries() {
  std::vector<uint16_t> zones = {1, 2, 3, 4};
  for (int g = 1; g <= 3; ++g) {
    // Adds 27 zones to the four plain ones, 31 in all; g = 2, z = 3 gives 515.
    for (int z = 1; z <= 9; ++z) zones.push_back(uint16_t(g << 8 | z));
  }
  std::mt19937 random(1996);
  std::vector<Query> queries;
  for (int i = 0; i < 4096; ++i) {
    // The span is 45 years of 365 days without leap days, so the latest moment falls in December
    // 2030. Moment and zone are drawn in separate statements, which fixes their order and keeps
    // the list the same in each run.
    std::time_t moment = 504921600 + std::time_t(random() % (45u * 365 * 86400));  // 1986 to 2031
    queries.push_back({moment, zones[random() % zones.size()]});
  }
  return queries;
}

// Mean time of one call over `repeat` passes of the list. Loop and clock setting are included, but
// weigh the same on either library.
double CallsNs(const Library& lib, const std::vector<Query>& queries, int repeat) {
  uint16_t unitPrice, connectionPrice;
  int32_t unitLength, nextUnitLength, secondsToChange;
  uint8_t band, dayType;
  int64_t sum = 0;
  auto begin = Clock::now();
  for (int r = 0; r < repeat; ++r) {
    for (const Query& q : queries) {
      gNow = q.moment;
      // CALLTARIF takes a pointer to a writable zone; the copy keeps the query unchanged for the
      // next pass.
      uint16_t zone = q.zone;
      lib.callTarif(&zone, &unitPrice, &connectionPrice, &unitLength, &nextUnitLength, &secondsToChange, &band,
                    &dayType);
      sum += unitLength + secondsToChange;
    }
  }
  double ns = std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
  if (sum == 42) std::puts("");  // keeps the calls
  return ns / (double(queries.size()) * repeat);
}

// dlopen and GETVER, which reads and checks the rules file, then dlclose.
double LoadMs(const std::string& path) {
  auto begin = Clock::now();
  {
    // The inner block ends before the second clock reading, so dlclose is counted too. No other
    // Library may hold the same path open meanwhile: dlopen would then just return the library
    // already loaded.
    Library lib(path);
    if (lib.getVer == nullptr || lib.getVer() == 0) std::abort();
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

struct Spread {
  double min, median, max;
};

// Needs at least one value. With an even count the median is the upper middle one: 1, 2, 3, 4
// gives 3, where MedianOf gives 2.5.
Spread Of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

void Print(const char* what, const Spread& s, const char* unit) {
  std::printf("%-40s min %8.3f  median %8.3f  max %8.3f %s\n", what, s.min, s.median, s.max, unit);
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is no number counts as 0 and is raised to 1, so the lists given to Of() are never
  // empty.
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  // Fixes local time to Central European time with its summer time rule, whatever the machine's
  // own zone.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  // A folder of its own, so that each load is a new load that reads the file.
  fs::path folder = fs::temp_directory_path() / ("kl-rules-bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  for (const char* file : {"kostar01.dll", "kostar03.dll", "kostar03.tarif"}) {
    fs::copy_file(fs::path(KOSTLUPE_BIN_DIR) / file, folder / file, fs::copy_options::overwrite_existing);
  }
  // A copy under its own name loads as a separate library, so it can be open beside kostar03.dll.
  fs::copy_file(fs::path(KOSTLUPE_BIN_DIR) / "kostar03.dll", folder / "kostar06.dll",
                fs::copy_options::overwrite_existing);
  {
    std::FILE* in = std::fopen((folder / "kostar03.tarif").c_str(), "rb");
    std::string rules;
    char buffer[65536];
    size_t got;
    while (in && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0) rules.append(buffer, got);
    if (in) std::fclose(in);
    std::FILE* out = std::fopen((folder / "kostar06.tarif").c_str(), "wb");
    std::string numbered = WithPrefixes(rules, 3000);
    if (!out || std::fwrite(numbered.data(), 1, numbered.size(), out) != numbered.size()) return 1;
    std::fclose(out);
  }
  const std::string numberedPath = (folder / "kostar06.dll").string();
  const std::string compiledPath = (folder / "kostar01.dll").string(), rulesPath = (folder / "kostar03.dll").string();
  std::vector<double> callRatios, compiledNs, rulesNs, loadRulesMs, loadCompiledMs, loadRatios;
  const std::vector<Query> queries = Queries();
  {
    // Both close at the end of this block, before LoadMs has to load them anew.
    Library compiled(compiledPath), rules(rulesPath);
    if (compiled.callTarif == nullptr || rules.callTarif == nullptr) return 1;
    for (int round = 0; round < rounds; ++round) {
      bool rulesFirst = round % 2 == 1;
      double a = rulesFirst ? CallsNs(rules, queries, 20) : CallsNs(compiled, queries, 20);
      double b = rulesFirst ? CallsNs(compiled, queries, 20) : CallsNs(rules, queries, 20);
      // a is whichever ran first. In round 1 that is the rules library, so c takes b and r takes
      // a.
      double c = rulesFirst ? b : a, r = rulesFirst ? a : b;
      compiledNs.push_back(c);
      rulesNs.push_back(r);
      // The two halves of a pair run back to back, so a slow stretch of the machine largely
      // cancels out in the ratio.
      callRatios.push_back(r / c);
    }
  }
  for (int round = 0; round < rounds; ++round) {
    bool rulesFirst = round % 2 == 1;
    double a = LoadMs(rulesFirst ? rulesPath : compiledPath), b = LoadMs(rulesFirst ? compiledPath : rulesPath);
    double c = rulesFirst ? b : a, r = rulesFirst ? a : b;
    loadCompiledMs.push_back(c);
    loadRulesMs.push_back(r);
    loadRatios.push_back(r / c);
  }
  kl::bench::Figure numberedCalls("CALLTARIF 3000 prefixes / none", "ns");
  kl::bench::Figure numberedLoad("load 3000 prefixes / none", "ms");
  std::vector<double> lookupNs;
  {
    Library numbered(numberedPath), rules(rulesPath);
    if (numbered.callTarif == nullptr || numbered.zoneForNumber == nullptr || numbered.getVer() == 0) return 1;
    auto getLibInfo = reinterpret_cast<kl::GetLibInfoFn>(dlsym(numbered.handle, "GETLIBINFO"));
    // Text at index 3 is taken as the fault found in the rules file; stopping here keeps a faulty
    // table from being timed.
    if (getLibInfo == nullptr || getLibInfo(3)[0] != '\0') {
      std::fprintf(stderr, "the numbered rules file is faulty: %s\n", getLibInfo ? getLibInfo(3) : "?");
      return 1;
    }
    const std::vector<std::string> numbers = Numbers();
    for (int round = 0; round < rounds; ++round) {
      bool numberedFirst = round % 2 == 0;
      double a = CallsNs(numberedFirst ? numbered : rules, queries, 20);
      double b = CallsNs(numberedFirst ? rules : numbered, queries, 20);
      numberedCalls.Add(numberedFirst ? a : b, numberedFirst ? b : a);
      lookupNs.push_back(LookupNs(numbered, numbers));
    }
  }
  for (int round = 0; round < rounds; ++round) {
    bool numberedFirst = round % 2 == 0;
    double a = LoadMs(numberedFirst ? numberedPath : rulesPath), b = LoadMs(numberedFirst ? rulesPath : numberedPath);
    numberedLoad.Add(numberedFirst ? a : b, numberedFirst ? b : a);
  }
  fs::remove_all(folder);
  std::printf("%d rounds, %zu CALLTARIF calls of all German zones per library and round\n", rounds,
              queries.size() * 20);
  Print("CALLTARIF kostar01.dll", Of(compiledNs), "ns");
  Print("CALLTARIF kostar03.dll (German rules)", Of(rulesNs), "ns");
  Spread ratio = Of(callRatios);
  // Judged by the worst round, unlike Report, which goes by the median: ratios of 3, 4 and 5.2
  // print OVER here.
  Print("CALLTARIF ratio rules / compiled", ratio, ratio.max <= 5 ? "(at most 5: ok)" : "(at most 5: OVER)");
  Print("load kostar01.dll", Of(loadCompiledMs), "ms");
  Spread load = Of(loadRulesMs);
  Print("load kostar03.dll with kostar03.tarif", load, load.max < 5 ? "ms (under 5: ok)" : "ms (under 5: OVER)");
  Print("load ratio rules / compiled", Of(loadRatios), "");
  kl::bench::Report(numberedCalls, 1.1);
  kl::bench::Report(numberedLoad, 0);
  Spread numberedMs = Of(numberedLoad.ours);
  // The library timed here is kostar06.dll, the copy of kostar03.dll with the longer rules file.
  Print("load kostar03.dll with 3000 prefixes", numberedMs,
        numberedMs.max < 5 ? "ms (under 5: ok)" : "ms (under 5: OVER)");
  Print("GETZONEFORNUMBER, once per call", Of(lookupNs), "ns");
  // A missed target shows in the printed text and not in the exit status.
  return 0;
}
