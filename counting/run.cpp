// A counting run: start, stop, the reset of automatic mode, and the call totals.
#include <cstdio>

#include "app/counter_window.h"
#include "app/settings_keys.h"
#include "counting/log_file.h"
#include "tariff/common/dialled_number.h"

namespace kl {
namespace {

constexpr uint16_t kResetModeBit = 0x1000;

// The run's time as last displayed: what follows "- " up to the next blank. The whole field is
// taken, so that a run of ten hours or more is logged with all its digits.
std::string DurationFromDisplay(std::string text) {
  size_t dash = text.find('-');
  if (dash == std::string::npos) {
    text = "- 00:00";
    dash = 0;
  }
  std::string rest = text.substr(std::min(text.size(), dash + 2));
  size_t blank = rest.find(' ');
  return blank == std::string::npos ? rest : rest.substr(0, blank);
}

}  // namespace

std::string CounterWindow::DateTimeText() const {
  static const char kDays[] = "SoMoDiMiDoFrSa";
  LocalTime t = clock.Now();
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.2s %02d.%02d.%04d %02d:%02d:%02d", kDays + 2 * (t.weekday % 7), t.day,
                t.month, t.year, t.hour, t.minute, t.second);
  return buffer;
}

uint16_t CounterWindow::RunZone() const {
  return runZone != 0 && runZone != TariffLibrary::kNoCharge ? runZone : activeZone;
}

// A number of the user's own area goes to the library without its area code, as a local number.
void CounterWindow::StartCall(const std::string& dialledNumber) {
  if (!counting) {
    std::string ownArea = profile->ReadString(kAuto, "ortsvorwahl", "", 13);
    uint16_t zone = tariff.ZoneForNumber(numbers::WithoutOwnArea(dialledNumber, ownArea));
    runZone = zone == TariffLibrary::kNoCharge || IsZoneCode(zone) ? zone : 0;
  }
  Start();
}

void CounterWindow::Start() {
  lastTickSecond = 0;
  runStartSeconds = clock.Seconds();
  TariffAnswer answer = tariff.Call(RunZone());
  if (runZone == TariffLibrary::kNoCharge) answer.unitPrice = answer.connectionPrice = 0;
  TakeTariffAnswer(answer, true);
  if (counting) return;

  bool grayStop = false;
  if (autoMode) {
    if (autoMethod & kResetModeBit) {
      stopCaption = "Reset";
    } else {
      runStartSeconds -= autoReset;
      stopCaption = "Auto läuft";
      grayStop = true;
    }
  }
  host.Beep();
  host.SetDisplayText("Start - 00:00");
  if (popupMenu) {
    popupMenu->ModifyText(kCmdStartStop, stopCaption, grayStop);
    popupMenu->GrayPosition(1, false);
  }
  if (optionsMenu) optionsMenu->GrayCommand(kCmdAutoMode, true);

  chargeBase = static_cast<uint16_t>(unitPrice + connectionPrice);
  carriedSeconds = 0;
  pendingChange = false;
  timeAlarmGiven = 0;
  chargeAlarmGiven = 0;
  counting = 1;
  ++runSerial;

  startLine = "> " + DateTimeText() + (autoMode ? "\t\t\t(auto)" : "\t\t\t(manuell)");
  if (callKind == 2) startLine = startLine.substr(0, startLine.size() - 1) + ": Fax)";
}

void CounterWindow::Stop() {
  counting = 0;
  callKind = 0;
  host.InvalidateWindow();
  bool incomingCall = ringing != 0;
  std::string duration;
  int32_t now = clock.Seconds();
  uint16_t charges = 0;
  if (incomingCall) {
    ringing = 0;
    host.SetDisplayText(" > Auto < ");
  } else {
    host.Beep();
    duration = DurationFromDisplay(host.DisplayText());
    charges = pendingChange
                  ? chargeBase
                  : static_cast<uint16_t>(chargeBase + unitPrice * ((now - runStartSeconds) * 100 / unitLength));
  }
  if (manualStartInAuto) {
    manualStartInAuto = 0;
    AutoModeOn(0);
  }
  if (popupMenu) popupMenu->ModifyText(kCmdStartStop, startCaption, false);
  if (optionsMenu) optionsMenu->GrayCommand(kCmdAutoMode, false);
  if (!incomingCall) {
    if (!logFilePath.empty()) AppendRun(charges, duration);
    AddToTotals(charges, now - runStartSeconds + carriedSeconds);
  }
  runZone = 0;
  autoReset = static_cast<uint8_t>(profile->ReadInt(kAuto, "auto_reset", 0));
  WaitAfterStop();
  lastDisplayChange = clock.Seconds();
}

// The three totals go into the settings file in one write.
void CounterWindow::AddToTotals(uint16_t charges, int32_t seconds) {
  uint16_t total = static_cast<uint16_t>(profile->ReadInt(kProtokoll, "pf_gesamt", 0) + charges);
  uint32_t low = profile->ReadInt(kProtokoll, "sec_gesamt_1", 0);
  uint32_t high = profile->ReadInt(kProtokoll, "sec_gesamt_2", 0);
  uint32_t sum = static_cast<uint32_t>(seconds) + high * 65536u + low;
  profile->Write(Profile::Batch()
                     .WriteUnsigned(kProtokollWritten, "PF_Gesamt", total)
                     .WriteUnsigned(kProtokollWritten, "Sec_Gesamt_1", sum & 0xFFFF)
                     .WriteUnsigned(kProtokollWritten, "Sec_Gesamt_2", sum >> 16));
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
    PumpOneMessage(static_cast<int>(seconds * 1000 - clock.Milliseconds() % 1000));
  }
  waitingAfterStop = false;
  if (tornDown_) return;
  if (quitRequested || exitAfterStop) {
    TearDown();
  } else if (!counting) {
    host.HideWindow();
  }
}

void CounterWindow::AppendRun(uint16_t charges, const std::string& duration) {
  std::string endLine = LogEndLine(DateTimeText(), charges, currencySymbol, duration, RunZoneName());
  if (std::optional<LogMessage> message = LogFile(logFilePath).AppendRun(startLine, endLine)) {
    host.MessageBox({message->text, message->caption,
                     message->icon == MessageIcon::Stop ? MsgIcon::Stop : MsgIcon::Information, MsgButtons::Ok, true});
  }
}

std::string CounterWindow::RunZoneName() const {
  return runZone == TariffLibrary::kNoCharge ? "Intern (kostenlos)" : tariff.Name(0, RunZone());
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
