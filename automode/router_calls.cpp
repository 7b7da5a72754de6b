#include "automode/router_calls.h"

#include <algorithm>
#include <cstdlib>

#include "app/counter_window.h"
#include "app/settings_keys.h"
#include "counting/export/repricing.h"
#include "platform/library_moment.h"
#include "tariff/common/dialled_number.h"

namespace kl {

CallPricing CallListPricing(const TariffLibrary& tariff, const Profile& profile, uint16_t menuZone,
                            std::string currency) {
  CallPricing pricing;
  const std::string ownArea = profile.ReadString(kAuto, "ortsvorwahl", "", 13);
  pricing.zoneOf = [&tariff, ownArea, menuZone](const std::string& dialled) -> uint16_t {
    const uint16_t zone = tariff.ZoneForNumber(numbers::WithoutOwnArea(dialled, ownArea));
    if (zone == TariffLibrary::kNoCharge) return zone;
    const uint16_t layout = tariff.Zones(0);
    const int group = zone >> 8, index = zone & 0xFF;
    const bool known = zone != 0 && group <= std::min(layout >> 8, 5) && index >= 1 &&
                       index <= (group == 0 ? layout & 0xFF : tariff.Zones(static_cast<uint16_t>(group)) & 0xFF);
    return known ? zone : menuZone;
  };
  pricing.zoneName = [&tariff](uint16_t zone) {
    return zone == TariffLibrary::kNoCharge ? std::string("Intern (kostenlos)") : tariff.Name(0, zone);
  };
  // A bill charges a call of exactly n seconds the units it has used; the counter, stopped at the
  // n-th second, has already begun the next one. One second less is the bill's count.
  pricing.charges = [&tariff](uint16_t zone, std::time_t start, int64_t seconds) {
    return PriceRun(tariff, zone, start, std::max<int64_t>(seconds - 1, 0), ImposeLibraryMoment);
  };
  pricing.currency = std::move(currency);
  return pricing;
}

void CounterWindow::TakeOverCalls(const CallListRead& read, const Dialog* owner, bool quiet) {
  if (logFilePath.empty()) {
    if (!quiet) {
      host.MessageBox(
          {"Die Protokollaufzeichnung ist nicht aktiv.\rAktivieren Sie sie unter Optionen/Protokoll, "
           "um Anrufe des Routers zu übernehmen.",
           "Anrufliste", MsgIcon::Information, MsgButtons::Ok, true, owner});
    }
    return;
  }
  CallPricing pricing = CallListPricing(tariff, *profile, activeZone, currencySymbol);
  // As for a call the router's monitor reports.
  pricing.zoneOf = [this](const std::string& dialled) {
    const uint16_t zone = CallZone(dialled);
    return zone == TariffLibrary::kNoCharge ? zone : ChargedZone(zone);
  };
  pricing.zoneName = [this](uint16_t zone) { return ZoneNameOf(zone); };
  const TakeOverResult result = kl::TakeOverCalls(logFilePath, read.calls, pricing);
  if (result.failure) {
    host.MessageBox({result.failure->text, result.failure->caption,
                     result.failure->icon == MessageIcon::Stop ? MsgIcon::Stop : MsgIcon::Information, MsgButtons::Ok,
                     true, owner});
    return;
  }
  AddTakenToTotals(*profile, result, logFilePath);
  if (quiet) return;
  std::string text = TakeOverSummary(result, read.odd);
  if (read.cut) text += "\rDie Liste war länger als " + std::to_string(kMostListedCalls) + " Einträge.";
  host.MessageBox({text, "Anrufliste", MsgIcon::Information, MsgButtons::Ok, true, owner});
}

void CounterWindow::TakeOverCallFile(const Dialog* owner) {
  const char* home = std::getenv("HOME");
  const OpenFileSpec request{
      "Anrufliste des Routers öffnen", home && *home == '/' ? home : "", "", "Anrufliste (CSV)", "*.csv", "csv", owner};
  const std::string path = host.OpenFileDialog(request);
  if (path.empty()) return;
  std::string bytes, why;
  if (!ReadCallListFile(path, bytes, why)) {
    host.MessageBox(
        {"Fehler: Kann die Anrufliste nicht lesen: " + why, path, MsgIcon::Stop, MsgButtons::Ok, true, owner});
    return;
  }
  TakeOverCalls(ReadCallListCsv(bytes), owner, false);
}

}  // namespace kl
