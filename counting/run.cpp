// A counting run: start, stop, the reset of automatic mode, and the call totals.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "app/counter_window.h"
#include "app/settings_keys.h"
#include "counting/contract/pricing.h"
#include "counting/log_file.h"
#include "counting/log_reader.h"
#include "counting/run_pricing.h"
#include "platform/text_limits.h"
#include "tariff/common/dialled_number.h"

namespace kl {
namespace {

// Opens and closes a counting run and keeps the totals in the settings file. StartCall picks the
// tariff zone and calls Start, which sets the counters the ticks work from; Stop settles the
// charge, writes log and totals and may wait before hiding the window. Start also runs in the
// middle of a run when the tariff changes: with counting set it takes the new prices and a new
// start second and leaves the run's other counters alone. ResetRun clears counting and calls Start
// without Stop, so the abandoned run reaches neither log nor totals.
constexpr uint16_t kResetModeBit = 0x1000;

// yyyymmddhhmmss of a run's end, -1 where the line does not say it.
int64_t EndKey(const LogRunFields& run) {
  const int32_t day = LogDateKey(run.endDate);
  const std::string_view t = run.endTime;
  if (day < 0 || t.size() != 8) return -1;
  return int64_t{day} * 1000000 + (t[0] - '0') * 100000 + (t[1] - '0') * 10000 + (t[3] - '0') * 1000 +
         (t[4] - '0') * 100 + (t[6] - '0') * 10 + (t[7] - '0');
}

// Whether the log's last run is none the totals took: it ended after the run they took last, or
// in the same second with other figures.
bool EndsLater(const LoggedRun& logged, const std::string& takenEndLine) {
  const std::optional<LogRunFields> last = ParseLogRun(logged.start, logged.end);
  const std::optional<LogRunFields> taken = ParseLogRun(logged.start, takenEndLine);
  if (!last || !taken || last->seconds < 0) return false;
  const int64_t lastEnd = EndKey(*last), takenEnd = EndKey(*taken);
  if (lastEnd < 0 || takenEnd < 0) return false;
  return lastEnd > takenEnd || (lastEnd == takenEnd && logged.end != takenEndLine);
}

}  // namespace

std::string CounterWindow::DateTimeText() const { return DateTimeText(clock.Now()); }

std::string CounterWindow::DateTimeText(const LocalTime& t) {
  static const char kDays[] = "SoMoDiMiDoFrSa";
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.2s %02d.%02d.%04d %02d:%02d:%02d", kDays + 2 * (t.weekday % 7), t.day,
                t.month, t.year, t.hour, t.minute, t.second);
  return buffer;
}

uint16_t CounterWindow::RunZone() const { return ChargedZone(runZone); }

uint16_t CounterWindow::ChargedZone(uint16_t callZone) const {
  return callZone != 0 && callZone != TariffLibrary::kNoCharge ? callZone : activeZone;
}

// A number of the user's own area goes to the library without its area code, as a local number.
uint16_t CounterWindow::CallZone(const std::string& dialledNumber) const {
  std::string ownArea = profile->ReadString(kAuto, "ortsvorwahl", "", 13);
  uint16_t zone = tariff.ZoneForNumber(numbers::WithoutOwnArea(dialledNumber, ownArea));
  return zone == TariffLibrary::kNoCharge || IsZoneCode(zone) ? zone : 0;
}

void CounterWindow::StartCall(const std::string& dialledNumber) {
  if (!counting) runZone = CallZone(dialledNumber);
  Start();
}

// While a run counts, Start only asks the library again: the tick restarts the timing itself.
void CounterWindow::Start() {
  lastTickSecond = 0;
  if (!counting) runStartMs = clock.Milliseconds();
  TariffAnswer answer = tariff.Call(RunZone());
  if (runZone == TariffLibrary::kNoCharge) answer.unitPrice = answer.connectionPrice = 0;
  TakeTariffAnswer(answer, true);
  if (counting) return;
  billedRun.Begin(tariff, RunZone(), std::time(nullptr));
  if (runZone == TariffLibrary::kNoCharge) billedRun.End();
  contract.BeginRun(RulesPathOf(tariffLibraryName, userTariffFile), logFilePath, RunZoneName(), clock.Now(),
                    BillsOf(tariff));

  bool grayStop = false;
  if (autoMode) {
    if (autoMethod & kResetModeBit) {
      stopCaption = "Reset";
    } else {
      runStartMs -= autoReset * 1000;
      // A router's end line may never come: its run is the user's to end.
      stopCaption = callMonitor ? "Man. Stop" : "Auto läuft";
      grayStop = !callMonitor;
    }
  }
  host.Beep();
  host.SetDisplayText("Start - 00:00");
  if (popupMenu) {
    popupMenu->ModifyText(kCmdStartStop, stopCaption, grayStop);
    popupMenu->GrayPosition(1, false);
  }
  if (optionsMenu) optionsMenu->GrayCommand(kCmdAutoMode, true);

  chargeBase = unitPrice + connectionPrice;
  carriedSeconds = 0;
  pendingChange = false;
  timeAlarmGiven = 0;
  chargeAlarmGiven = 0;
  counting = 1;
  ++runSerial;

  startLine = "> " + DateTimeText() + (autoMode ? "\t\t\t(auto)" : "\t\t\t(manuell)");
  if (callKind == 2) startLine = startLine.substr(0, startLine.size() - 1) + ": Fax)";
}

int32_t CounterWindow::ElapsedSeconds() const {
  return static_cast<int32_t>((clock.Milliseconds() - runStartMs) / 1000);
}

// A unit stretched over a tariff change is charged once its end has passed.
uint32_t CounterWindow::ChargesAfter(int32_t elapsed) {
  uint32_t charges = chargeBase + unitPrice * static_cast<uint32_t>((elapsed * 100) / unitLength);
  if (billedRun.Active()) {
    charges = billedRun.Charges(tariff, elapsed + carriedSeconds);
  } else if (pendingChange) {
    charges = elapsed >= changeMoment ? chargeBase + unitPrice : chargeBase;
  }
  return contract.RunCharge(elapsed + carriedSeconds, charges);
}

// The run ends at this moment, to the millisecond: its whole seconds are charged, shown, logged
// and totalled alike. The display shows them before the log and the settings reach the disk.
void CounterWindow::Stop() {
  const int32_t elapsed = ChargedSeconds(clock.Milliseconds() - runStartMs);
  counting = 0;
  callKind = 0;
  host.InvalidateWindow();
  bool incomingCall = ringing != 0;
  uint32_t charges = 0;
  if (incomingCall) {
    ringing = 0;
    host.SetDisplayText(" > Auto < ");
  } else {
    host.Beep();
    charges = ChargesAfter(elapsed);
    host.SetDisplayText(CounterText(charges, elapsed + carriedSeconds, -1));
  }
  billedRun.End();
  contract.EndRun();
  if (manualStartInAuto) {
    manualStartInAuto = 0;
    AutoModeOn(0);
  }
  if (popupMenu) popupMenu->ModifyText(kCmdStartStop, startCaption, false);
  if (optionsMenu) optionsMenu->GrayCommand(kCmdAutoMode, false);
  host.PaintNow();
  if (!incomingCall) LogRun(startLine, charges, elapsed + carriedSeconds, RunZoneName());
  runZone = 0;
  ShowChargeInTray(0);
  autoReset = static_cast<uint8_t>(profile->ReadInt(kAuto, "auto_reset", 0));
  WaitAfterStop();
  lastDisplayChange = clock.Seconds();
}

void CounterWindow::LogRun(const std::string& runStartLine, uint32_t charges, int32_t seconds,
                           const std::string& zoneName) {
  const std::string endLine = LogEndLine(DateTimeText(), charges, currencySymbol, RunDurationText(seconds), zoneName);
  if (!logFilePath.empty()) {
    if (std::optional<LogMessage> message = LogFile(logFilePath).AppendRun(runStartLine, endLine)) {
      host.MessageBox({message->text, message->caption,
                       message->icon == MessageIcon::Stop ? MsgIcon::Stop : MsgIcon::Information, MsgButtons::Ok,
                       true});
    }
  }
  AddToTotals(charges, seconds, endLine);
}

// The totals and the end line of the run they last took go into the settings file in one write,
// so that a start after a kill between the log and the totals can tell what the totals miss.
void CounterWindow::AddToTotals(uint32_t charges, int32_t seconds, const std::string& lastRun) {
  uint32_t total = TotalCharges(*profile) + charges;
  uint32_t low = profile->ReadInt(kProtokoll, "sec_gesamt_1", 0);
  uint32_t high = profile->ReadInt(kProtokoll, "sec_gesamt_2", 0);
  uint32_t sum = static_cast<uint32_t>(seconds) + high * 65536u + low;
  profile->Write(Profile::Batch()
                     .WriteUnsigned(kProtokollWritten, "PF_Gesamt", total)
                     .WriteUnsigned(kProtokollWritten, "Sec_Gesamt_1", sum & 0xFFFF)
                     .WriteUnsigned(kProtokollWritten, "Sec_Gesamt_2", sum >> 16)
                     .WriteString(kProtokollWritten, "Letzter_Lauf",
                                  CutCopy(lastRun.substr(lastRun.find_first_not_of(' ')), kLastRunMax)));
}

void CounterWindow::RepairTotals() {
  if (logFilePath.empty()) return;
  // The settings file keeps the end line without its two leading blanks.
  const std::string taken = "  " + profile->ReadString(kProtokoll, "letzter_lauf", "", kLastRunMax);
  if (taken.size() == 2) return;
  const std::optional<LoggedRun> logged = LastLoggedRun(logFilePath);
  if (!logged || !EndsLater(*logged, taken)) return;
  const std::optional<LogRunFields> last = ParseLogRun(logged->start, logged->end);
  AddToTotals(static_cast<uint32_t>(std::clamp<int64_t>(last->charges, 0, UINT32_MAX)),
              static_cast<int32_t>(std::min<int64_t>(last->seconds, INT32_MAX)), logged->end);
}

void CounterWindow::WaitAfterStop() {
  int wait = autoMode ? profile->ReadInt(kAuto, "auto_unsichtbar", 0) : 0;
  if (exitAfterStop) wait = 5;
  if (wait == 0 || closing) return;
  waitingAfterStop = true;
  int32_t waitStart = clock.Seconds();
  while (clock.Seconds() < waitStart + wait && !quitRequested && !tornDown_) {
    // Until the second count reaches the end of the wait.
    int32_t seconds = waitStart + wait - clock.Seconds();
    // With 5 seconds left and the clock 300 ms into its second, the timeout is 4700 ms.
    PumpOneMessage(static_cast<int>(seconds * 1000 - clock.Milliseconds() % 1000));
  }
  waitingAfterStop = false;
  // Messages handled in the loop may have torn the window down, or started a new run, which then
  // keeps it visible.
  if (tornDown_) return;
  if (quitRequested || exitAfterStop) {
    TearDown();
  } else if (!counting) {
    host.HideWindow();
  }
}

std::string CounterWindow::RunZoneName() const { return ZoneNameOf(runZone); }

std::string CounterWindow::ZoneNameOf(uint16_t callZone) const {
  return callZone == TariffLibrary::kNoCharge ? "Intern (kostenlos)" : tariff.Name(0, ChargedZone(callZone));
}

void CounterWindow::ResetRun(bool force) {
  if (!(autoMethod & kResetModeBit)) return;
  mouseBusy = true;
  if (!force && profile->ReadInt(kAuto, "auto_resetbox", 1) != 0) {
    MsgResult answer = host.MessageBox({"Soll ein Reset durchgeführt werden?\r\r(Stop/Start ohne Aufzeichnung)",
                                        "Auto-Modus aktiv", MsgIcon::Question, MsgButtons::YesNo, true});
    if (answer != MsgResult::Yes) {
      mouseBusy = false;
      return;
    }
  }
  mouseBusy = false;
  host.Beep();
  // Makes Start take its full path, with a fresh charge base, serial and start line.
  counting = 0;
  Start();
}

void CounterWindow::ResetTotals() {
  profile->Write(Profile::Batch()
                     .WriteString(kProtokollWritten, "Letzter_Reset", DateTimeText())
                     .WriteString(kProtokollWritten, "Sec_Gesamt_1", "0")
                     .WriteString(kProtokollWritten, "Sec_Gesamt_2", "0")
                     .WriteString(kProtokollWritten, "PF_Gesamt", "0"));
}

}  // namespace kl
