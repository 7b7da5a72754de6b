/*
 * Prices logged runs anew with a tariff library and sets the new sums beside the logged ones,
 * month by month. Repricer::Add looks up the zone's code and the start moment, has PriceRun
 * compute the charge and adds both amounts to the month; a run it cannot price goes to PutApart
 * with a reason. Text then prints the months and the runs set apart. StartMoment works in local
 * time, so ReadLocalZoneOnce belongs before the first Add.
 */
#include "counting/export/repricing.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>

#include "counting/run_pricing.h"

namespace kl {
namespace {

TariffAnswer Ask(const TariffLibrary& library, uint16_t zone, std::time_t moment, const ImposeMoment& impose) {
  // Call takes a zone but no time, so the moment is imposed for this one call and lifted before
  // the answer is returned.
  impose(moment);
  TariffAnswer answer = library.Call(zone);
  impose(std::nullopt);
  return answer;
}

std::string Padded(const std::string& text, size_t width) {
  size_t chars = 0;
  for (const char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return chars >= width ? text : std::string(width - chars, ' ') + text;
}

// Needs two characters from at on; StartMoment checks the length beforehand. On failure value is
// left alone.
bool TwoDigits(std::string_view text, size_t at, int& value) {
  const char high = text[at], low = text[at + 1];
  if (high < '0' || high > '9' || low < '0' || low > '9') return false;
  value = (high - '0') * 10 + (low - '0');
  return true;
}

}  // namespace

std::vector<std::pair<std::string, uint16_t>> ZonesByName(const TariffLibrary& library) {
  std::vector<std::pair<std::string, uint16_t>> zones;
  const uint16_t layout = library.Zones(0);
  // The low byte of Zones(0) counts the zones of group 0, the high byte the further groups, of
  // which at most 5 are used. 0x0204 means four zones in group 0 and the further groups 1 and 2.
  // Zone 3 of group 1 gets the code 256 + 3 = 259.
  const int groups = std::min(layout >> 8, 5);
  for (int g = 0; g <= groups; ++g) {
    const int count = g == 0 ? layout & 0xFF : library.Zones(static_cast<uint16_t>(g)) & 0xFF;
    for (int z = 1; z <= count; ++z) {
      const auto code = static_cast<uint16_t>(256 * g + z);
      zones.emplace_back(library.Name(0, code), code);
    }
  }
  return zones;
}

// Charge takes the duration in 32 bits, so seconds must fit; Repricer::Add turns away negative and
// overlong runs first. The result is empty when pricing needs more than kMostAnswersPerRun
// answers.
std::optional<int64_t> PriceRun(const TariffLibrary& library, uint16_t zone, std::time_t start, int64_t seconds,
                                const ImposeMoment& impose) {
  // A zone the library bills by the call's duration is priced by the bill, as the counter shows it.
  if (std::optional<KostarCharge> bill = library.Charge(zone, start, static_cast<int32_t>(seconds))) {
    return bill->amount;
  }
  struct TooManyAnswers {};
  int asked = 0;
  try {
    return PriceRun(
        [&](int64_t second) {
          // The throw comes before Ask, so no moment stays imposed when the pricing is broken off.
          if (++asked > kMostAnswersPerRun) throw TooManyAnswers{};
          return Ask(library, zone, start + second, impose);
        },
        seconds);
  } catch (const TooManyAnswers&) {
    return std::nullopt;
  }
}

// With TZ set, glibc need not check the zone file again at each conversion. setenv must not run
// beside threads that read the environment, so call this before they start.
void ReadLocalZoneOnce() {
  // The C library's own default: the file it reads when TZ is unset.
  if (!std::getenv("TZ")) setenv("TZ", ":/etc/localtime", 1);
  tzset();
}

std::optional<std::time_t> StartMoment(const LogRunFields& run) {
  const int32_t key = LogDateKey(run.startDate);
  const std::string_view t = run.startTime;
  if (key < 0 || t.size() != 8 || t[2] != ':' || t[5] != ':') return std::nullopt;
  std::tm tm{};
  // 20261221 gives 126, 11 and 21, as tm counts years from 1900 and months from 0.
  tm.tm_year = key / 10000 - 1900;
  tm.tm_mon = key / 100 % 100 - 1;
  tm.tm_mday = key % 100;
  if (!TwoDigits(t, 0, tm.tm_hour) || !TwoDigits(t, 3, tm.tm_min) || !TwoDigits(t, 6, tm.tm_sec)) {
    // Blanks or signs in a time edited by hand: read as the C library reads them.
    if (std::sscanf(std::string(t).c_str(), "%2d:%2d:%2d", &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 3)
      return std::nullopt;
  }
  // -1 leaves it to mktime to find out whether summer time applies at that moment.
  tm.tm_isdst = -1;
  const std::time_t moment = std::mktime(&tm);
  if (moment == static_cast<std::time_t>(-1)) return std::nullopt;
  return moment;
}

Repricer::Repricer(const TariffLibrary& library, ImposeMoment impose, CsvDialect numbers)
    : library_(library), impose_(std::move(impose)), numbers_(numbers), zones_(ZonesByName(library)) {}

void Repricer::PutApart(const LogRunFields& run, const char* why) {
  // Counting goes on past the limit so that Text can say how many runs are not listed.
  if (++apartCount_ > kMostListedApart) return;
  apart_.append("  ").append(IsoDate(run.startDate)).append(" ").append(run.startTime).append("  ");
  apart_.append(run.zone).append("  ").append(Amount(run.charges, numbers_)).append(" ").append(run.currency);
  apart_.append("  (").append(why).append(")\n");
}

void Repricer::Add(const LogRunFields& run) {
  const auto zone = std::find_if(zones_.begin(), zones_.end(), [&](const auto& z) { return z.first == run.zone; });
  const std::optional<std::time_t> start = StartMoment(run);
  // The first reason that applies is the one given. With none, the zone was found, start holds a
  // value and the duration is in range, which the pricing below relies on.
  const char* why = zone == zones_.end()                ? "Tarifzone unbekannt"
                    : !start                            ? "Beginn nicht lesbar"
                    : run.seconds < 0                   ? "Dauer nicht lesbar"
                    : run.seconds > kLongestRepricedRun ? "Dauer über 31 Tage"
                                                        : nullptr;
  if (why) return PutApart(run, why);
  const std::optional<int64_t> priced = PriceRun(library_, zone->second, *start, run.seconds, impose_);
  if (!priced) return PutApart(run, "zu viele Tarifwechsel");
  const std::string iso = IsoDate(run.endDate);
  Month& month = months_[{iso.size() == 10 ? iso.substr(0, 7) : "unbekannt", std::string(run.currency)}];
  // Both sums change or neither does, so the two columns cover the same runs.
  int64_t logged = month.logged, repriced = month.priced;
  if (!AddChecked(logged, run.charges) || !AddChecked(repriced, *priced)) {
    overflowed_ = true;
    return;
  }
  ++month.runs;
  month.logged = logged;
  month.priced = repriced;
}

std::string Repricer::Text() const {
  // New amounts are in the library's currency, logged ones in that of the log, key.second; the two
  // can differ within a row.
  const std::string currency = library_.LibInfo(0);
  std::string out = "Neu berechnet mit " + library_.FileName() + " (" + library_.LibInfo(1) + ")\n\n";
  out += "Monat      Läufe" + Padded("Protokoll", 16) + Padded(library_.FileName(), 16) + "\n";
  for (const auto& [key, month] : months_) {
    out += key.first + Padded(std::to_string(month.runs), 10) +
           Padded(Amount(month.logged, numbers_) + " " + key.second, 16) +
           Padded(Amount(month.priced, numbers_) + " " + currency, 16) + "\n";
  }
  if (!apart_.empty()) out += "\nNicht neu berechnet:\n" + apart_;
  if (apartCount_ > kMostListedApart) {
    out += "  und " + std::to_string(apartCount_ - kMostListedApart) + " weitere\n";
  }
  return out;
}

}  // namespace kl
