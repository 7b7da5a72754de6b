// Automatic mode: a second timer asks the line watcher for the modem's state and starts and
// stops runs by itself.
#include <algorithm>
#include <cstdio>

#include "app/counter_window.h"
#include "app/settings_keys.h"
#include "platform/every_second.h"

namespace kl {
namespace {

constexpr uint16_t kReportWhileWaiting = 0x0004;
constexpr uint16_t kReadyToSendTest = 0x0008;
constexpr int kWaitForRun = 0x01;
constexpr int kShowAuto = 0x02;
constexpr int kKeepPort = 0x04;
constexpr int kShortestInterval = 50;  // a 0 from the file would make the timer spin

std::string PortErrorReason(int16_t code) {
  switch (code) {
    case -98:
      return "Anschluss nicht sendebereit und schon geöffnet.";
    case -2:
      return "Anschluss ist schon geöffnet.";
    case -11:
      return "Anschluss nicht sendebereit.";
    case -12:
      return "Anschluss nicht betriebsbereit.";
    case -10:
      return "Anschluss gesperrt.";
    case -1:
      return "Anschluss ungültig.";
    default:
      return "";
  }
}

std::string Caption(int16_t code) { return "Fehler (" + std::to_string(code) + ")"; }

// A run ends with its carrier, and also when the modem is gone: unplugged, answering only EIO, or
// switched off (no line at all); or when its lines cannot be read any more (another program took
// the port for itself alone after it had closed it). Any other failure leaves it running.
bool CallEnded(int16_t code) {
  return code == line_code::kIdle || code == line_code::kInvalid || code == line_code::kNoAnswer || code == -11 ||
         code == line_code::kUnreadable;
}

MessageBoxSpec NoByDefault(MessageBoxSpec box) {
  box.noIsDefault = true;
  return box;
}

}  // namespace

MsgResult CounterWindow::AutoModeBox(MessageBoxSpec box) {
  box.ownerDialog = portBoxOwner;
  return host.MessageBox(box);
}

void CounterWindow::AutoModeOn(int flags) {
  int16_t code = FindPort(flags & kKeepPort);
  if (code != line_code::kIdle) {
    profile->WriteString(kAutoWritten, "Auto", "0");
    startCaption = "Start";
    stopCaption = "Stop";
    if (optionsMenu) optionsMenu->CheckCommand(kCmdAutoMode, false);
    ReportPortError(code, flags);
  }
  if (code == line_code::kIdle) {
    int interval = std::max<int>(kShortestInterval, profile->ReadInt(kAuto, "auto_intervall", 3000));
    if (!host.SetTimer(kAutoTimer, interval)) {
      AutoModeBox({"Kein Timer mehr frei. Auto-Modus inaktiv.", "", MsgIcon::None, MsgButtons::Ok, true});
    } else {
      autoInterval = interval;
      autoTickDue = clock.TickCount() + static_cast<uint32_t>(interval);
      autoInStep = false;
      autoTimerId = kAutoTimer;
      autoMode = 1;
      profile->WriteString(kAutoWritten, "Auto", "1");
      if (optionsMenu) optionsMenu->CheckCommand(kCmdAutoMode, true);
      startCaption = "Man. Start";
      stopCaption = "Man. Stop";
      if (flags & kWaitForRun) {
        uint32_t t0 = clock.TickCount();
        for (uint32_t waited = 0; waited < 1000 && !counting && !closing; waited = clock.TickCount() - t0) {
          PumpOneMessage(static_cast<int>(1000 - waited));
        }
      }
      if ((flags & kShowAuto) && autoMode) host.SetDisplayText(" > Auto < ");
      if (profile->ReadInt(kAuto, "auto_unsichtbar", 0) != 0) host.HideWindow();
      lastDisplayChange = clock.Seconds();
    }
  }
  if (!autoMode) {
    // A failed switch-on after a run started by hand leaves no timer whose ticks all go unheeded.
    if (autoTimerId != 0) host.KillTimer(autoTimerId);
    autoTimerId = 0;
    StopWatching();
  }
  if (popupMenu) {
    const MenuItem* item = popupMenu->FindCommand(kCmdStartStop);
    popupMenu->ModifyText(kCmdStartStop, startCaption, item && item->grayed);
  }
}

void CounterWindow::AutoModeOff() {
  if (autoTimerId != 0) {
    host.KillTimer(autoTimerId);
    autoTimerId = 0;
  }
  StopWatching();
  autoMode = 0;
  profile->WriteString(kAutoWritten, "Auto", "0");
  host.SetDisplayText(" > Start < ");
  startCaption = "Start";
  stopCaption = "Stop";
  if (popupMenu) {
    const MenuItem* item = popupMenu->FindCommand(kCmdStartStop);
    popupMenu->ModifyText(kCmdStartStop, "Start", item && item->grayed);
  }
  if (optionsMenu) optionsMenu->CheckCommand(kCmdAutoMode, false);
  lastDisplayChange = clock.Seconds();
}

std::string CounterWindow::PortErrorText(int16_t code) const {
  if (!monitorAddressText.empty()) {
    return "Zugriff auf Anrufmonitor " + monitorAddressText + " verwehrt.\r" + CallMonitorReason(code);
  }
  char address[8] = "";
  if (portAddress != 0) std::snprintf(address, sizeof address, "%04X", portAddress);
  std::string text = "Zugriff auf Schnittstelle " + comName;
  if (portAddress != 0) text += std::string(" an ") + address + "h";
  return text + " verwehrt.\r" + PortErrorReason(code);
}

void CounterWindow::ReportPortError(int16_t& code, int flags) {
  std::string text = PortErrorText(code);
  if (!(flags & kKeepPort)) text += "\r\rAuto-Modus inaktiv.";
  if (code != -11) {
    AutoModeBox({text, Caption(code), MsgIcon::Stop, MsgButtons::Ok, true});
    return;
  }
  text += "\r\rVersuchen, Auto-Modus trotzdem einzurichten?";
  if (AutoModeBox(NoByDefault({text, Caption(code), MsgIcon::Stop, MsgButtons::YesNo, true})) != MsgResult::Yes) {
    return;
  }
  autoMethod &= static_cast<uint16_t>(~kReadyToSendTest);
  code = CheckLines();
  if (code == line_code::kIdle) {
    MsgResult always = AutoModeBox(NoByDefault(
        {"Soll Kostenlupe den Sendebereit-Test in Zukunft immer übergehen?\r\rBeachten Sie, daß es dann an "
         "COM-Ports ohne Modem zu schwerwiegenden Fehlern kommen kann. Benutzen Sie diese Option auf eigene Gefahr.",
         "Auto-Modus ohne CTS", MsgIcon::Question, MsgButtons::YesNo, true}));
    if (always == MsgResult::Yes) profile->WriteInt(kAutoWritten, "Auto_Methode", static_cast<int16_t>(autoMethod));
    return;
  }
  autoMethod |= kReadyToSendTest;
  AutoModeBox({"Versuch den Auto-Modus trotzdem einzurichten nicht gelungen.", Caption(code), MsgIcon::Stop,
               MsgButtons::Ok, true});
}

void CounterWindow::AutoTimerTick() {
  autoTickDue = clock.TickCount() + static_cast<uint32_t>(autoInterval);
  autoInStep = false;  // it came in a wake-up of its own
  AutoTick();
}

// The two timers share their wake-ups, so that an idle program in automatic mode wakes hardly
// more often than without it: an automatic-mode tick due within 5 % of its interval is taken with
// the main timer's tick, and a timer of whole seconds is started anew from the first main tick
// after one of its own, which makes its next tick come less than a second late.
KL_EVERY_SECOND void CounterWindow::AutoTickWithMainTick() {
  if (autoTimerId == 0 || monitorTimerResting) return;
  uint32_t now = clock.TickCount();
  int32_t dueIn = static_cast<int32_t>(autoTickDue - now);
  bool due = dueIn <= autoInterval / 20;
  bool realign = !autoInStep && autoInterval % 1000 == 0 && dueIn > autoInterval - 1000;
  if (!due && !realign) return;
  host.SetTimer(autoTimerId, autoInterval);
  autoTickDue = now + static_cast<uint32_t>(autoInterval);
  autoInStep = true;
  if (due) AutoTick();
}

void CounterWindow::AutoTick() {
  if (!autoMode) {
    // A run started by hand: the lines are not looked at, so no descriptor is kept either.
    if (portWatch) portWatch->Rest();
    return;
  }
  if (callMonitor) return MonitorTick();
  int16_t code = CheckLines();
  int32_t now = clock.Seconds();
  if (counting) {
    if (CallEnded(code)) Stop();
    return;
  }
  if (code == -99) {
    ringing = 1;
    ringTime = now;
    host.SetDisplayText(" > Anruf < ");
    host.ShowWindow(false);
  } else if (code == line_code::kHeld || code == -98) {
    host.ShowWindow(false);
    if (code == -98) callKind = 2;
    Start();
  } else {
    if (ringing && now - ringTime > profile->ReadInt(kAuto, "anruf_warten", 30)) Stop();
    if (code == line_code::kUnreadable) return;  // another program's port, not a failing one
    // One box at a time: a tick while a failure box is still open shows no further one, also
    // when the failure has changed meanwhile (a call monitor lost, then refusing).
    if ((autoMethod & kReportWhileWaiting) && code != line_code::kIdle && portErrorShown == 0) {
      portErrorShown = code;
      ReportPortError(code, 0);
      portErrorShown = 0;
      if (code != line_code::kIdle && autoMode) AutoModeOff();
    }
  }
}

void CounterWindow::AutoModeCommand() {
  if (autoMode) {
    AutoModeOff();
    return;
  }
  int firstAuto = profile->ReadInt(kIntern, "firstauto", 0);
  if (firstAuto < 2) {
    MsgResult answer =
        AutoModeBox({"Sie wollen zum ersten Mal in den Auto-Modus wechseln. Bitte nehmen Sie ggf. zuerst die nötigen "
                     "Einstellungen vor.\rWünschen Sie nähere Informationen?",
                     "Auto-Modus", MsgIcon::Question, MsgButtons::YesNo, true});
    if (answer == MsgResult::Yes) host.Help().ShowContext(helpFileSecondary, 302);
    profile->WriteString(kIntern, "firstauto", "2");
    if (firstAuto == 0) OnCommand(kCmdOptions);
  }
  AutoModeOn(kShowAuto);
}

}  // namespace kl
