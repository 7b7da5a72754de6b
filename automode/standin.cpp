// STANDIN until main's run rewrite lands
#include <cstdio>

#include "app/counter_window.h"
#include "app/settings_keys.h"
#include "counting/log_file.h"

namespace kl {

// The weekday picks two letters out of the packed names: 3 gives offset 6 and so "Mi", while 0
// and, through the remainder, 7 both give "So".
std::string CounterWindow::DateTimeText(const LocalTime& t) {
  static const char kDays[] = "SoMoDiMiDoFrSa";
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.2s %02d.%02d.%04d %02d:%02d:%02d", kDays + 2 * (t.weekday % 7), t.day,
                t.month, t.year, t.hour, t.minute, t.second);
  return buffer;
}

// Hours appear only from 3600 seconds on: 3599 gives "59:59" and 3725 gives "1:02:05".
static std::string Dur(int32_t s) {
  char b[32];
  if (s >= 3600)
    std::snprintf(b, sizeof b, "%d:%02d:%02d", s / 3600, s % 3600 / 60, s % 60);
  else
    std::snprintf(b, sizeof b, "%02d:%02d", s / 60, s % 60);
  return b;
}

// The totals take the run even when no log is kept.
void CounterWindow::LogRun(const std::string& line, uint32_t charges, int32_t seconds, const std::string& zoneName) {
  if (!logFilePath.empty()) {
    std::string endLine =
        LogEndLine(DateTimeText(clock.Now()), static_cast<uint16_t>(charges), currencySymbol, Dur(seconds), zoneName);
    LogFile(logFilePath).AppendRun(line, endLine);
  }
  AddToTotals(static_cast<uint16_t>(charges), seconds);
}

uint16_t CounterWindow::CallZone(const std::string& dialledNumber) const {
  std::string number = dialledNumber;
  std::string ownArea = profile->ReadString(kAuto, "ortsvorwahl", "", 13);
  // With the own area "030" the number "0301234567" is looked up as "1234567". A number that
  // consists of the area code alone is left whole.
  if (ownArea.size() > 1 && ownArea[0] == '0' && number.size() > ownArea.size() && number.rfind(ownArea, 0) == 0) {
    number.erase(0, ownArea.size());
  }
  uint16_t zone = tariff.ZoneForNumber(number);
  // A code the tariff does not know becomes 0, which ChargedZone replaces by the active zone;
  // kNoCharge passes unchanged.
  return zone == TariffLibrary::kNoCharge || IsZoneCode(zone) ? zone : 0;
}

// This gives the active zone for kNoCharge too, so a caller that must keep a call free tests for
// that first, as ZoneNameOf does.
uint16_t CounterWindow::ChargedZone(uint16_t callZone) const {
  return callZone != 0 && callZone != TariffLibrary::kNoCharge ? callZone : activeZone;
}

std::string CounterWindow::ZoneNameOf(uint16_t callZone) const {
  return callZone == TariffLibrary::kNoCharge ? "Intern (kostenlos)" : tariff.Name(0, ChargedZone(callZone));
}

}  // namespace kl
