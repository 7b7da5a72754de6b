// Automatic mode with a router's call monitor: each event is followed as it arrives, the counted
// call by its own id; a router that is away leaves the mode on and waiting for it.
#include <cstdio>
#include <ctime>

#include "app/counter_window.h"
#include "app/settings_keys.h"

namespace kl {
namespace {

constexpr uint16_t kReportWhileWaiting = 0x0004;
constexpr uint16_t kResetModeBit = 0x1000;
constexpr const char* kAutoModeItem = "Auto-Modus";
constexpr const char* kAutoMark = "\t\t\t(auto)";

}  // namespace

// Runs after each event, after the loss of the connection and at each tick: brings the counting
// in line with the calls the monitor reports, one change at a time, since each may run the
// event loop (the wait after a stop, a box about the log) in which further events are followed.
// The calls in the background are followed also during a run started by hand.
void CounterWindow::FollowCallMonitor() {
  while (callMonitor && (FollowBackgroundStep() || (autoMode && FollowCallStep()))) {
  }
}

// New calls in the background are begun at once (nothing waits there); the ended ones are
// logged, each from its own copy, since the monitor may be gone after a box about the log.
bool CounterWindow::FollowBackgroundStep() {
  for (const BackgroundCall& call : callMonitor->Tracker().Background()) {
    if (!parallelCalls.Follows(call.serial)) BeginBackgroundCall(call);
  }
  std::vector<EndedCall> ended = callMonitor->TakeEndedCalls();
  for (const EndedCall& call : ended) EndBackgroundCall(call.call, call.endedMs);
  return !ended.empty();
}

// Charged like a counted call: in the zone of its number, else the menu's, with an "(auto)"
// start line of its own moment.
void CounterWindow::BeginBackgroundCall(const BackgroundCall& call) {
  const uint16_t callZone = CallZone(call.dialled);
  const uint16_t zone = ChargedZone(callZone);
  const bool free = callZone == TariffLibrary::kNoCharge;
  ParallelCalls::Charging charging{[this, zone, free] {
                                     TariffAnswer answer = tariff.Call(zone);
                                     if (free) answer.unitPrice = answer.connectionPrice = 0;
                                     return answer;
                                   },
                                   ZoneNameOf(callZone), nullptr};
  const int64_t start = std::time(nullptr);
  if (!free && tariff.Charge(zone, start, 0)) {
    charging.bill = [this, zone, start](int32_t seconds) -> std::optional<uint32_t> {
      std::optional<KostarCharge> bill = tariff.Charge(zone, start, seconds);
      return bill ? std::optional<uint32_t>(bill->amount) : std::nullopt;
    };
  }
  parallelCalls.Begin(call, "> " + DateTimeText(clock.Now()) + kAutoMark, std::move(charging));
}

// A call that ended in the read that connected it is begun at its end.
void CounterWindow::EndBackgroundCall(const BackgroundCall& call, int64_t endedMs) {
  if (!parallelCalls.Follows(call.serial)) BeginBackgroundCall(call);
  std::optional<ParallelCalls::Finished> run = parallelCalls.End(call.serial, endedMs);
  if (run) LogRun(run->startLine, run->charges, run->seconds, run->zoneName);
}

// The monitor goes (the mode is switched off, another address, the end of the program): its
// calls in the background end now.
void CounterWindow::EndBackgroundCalls() {
  if (callMonitor) {
    for (const EndedCall& call : callMonitor->TakeEndedCalls()) EndBackgroundCall(call.call, call.endedMs);
  }
  for (uint32_t serial : parallelCalls.Serials()) {
    std::optional<ParallelCalls::Finished> run = parallelCalls.End(serial, clock.Milliseconds());
    if (run) LogRun(run->startLine, run->charges, run->seconds, run->zoneName);
  }
}

std::string CounterWindow::ParallelCallsText() const {
  const size_t calls = parallelCalls.Count();
  if (calls == 0) return "";
  return calls == 1 ? "Ein weiteres Gespräch läuft" : std::to_string(calls) + " weitere Gespräche laufen";
}

// A router's end line may never come: the user ends such a run by hand, and its log line says
// so by the mode word that every reader of the log knows. In reset mode the click resets.
bool CounterWindow::EndMonitorRunByHand() {
  if (!callMonitor || !counting || (autoMethod & kResetModeBit)) return false;
  if (startLine.ends_with(kAutoMark)) {
    startLine.replace(startLine.size() - std::string_view(kAutoMark).size(), std::string::npos, "\t\t\t(manuell)");
  }
  Stop();
  return true;
}

bool CounterWindow::FollowCallStep() {
  const CallTracker& calls = callMonitor->Tracker();
  if (counting) {
    if (followedCall == 0 || calls.CountedSerial() == followedCall) return false;
    followedCall = 0;
    Stop();
    return true;
  }
  if (calls.CountedSerial() != 0 && calls.CountedSerial() != followedCall) {
    followedCall = calls.CountedSerial();
    // Only the call's own ring makes it incoming: a missed ring of another call marks nothing.
    ringing = calls.CountedIncoming() ? 1 : 0;
    if (ringing) ringTime = clock.Seconds();
    host.ShowWindow(false);
    StartCall(callMonitor->DialledNumber());  // an incoming call has none: the menu's zone
    return true;
  }
  if (calls.Ringing()) {
    ringTime = clock.Seconds();
    if (!ringing) {
      ringing = 1;
      host.SetDisplayText(" > Anruf < ");
      host.ShowWindow(false);
    }
    return false;
  }
  if (!ringing) return false;
  Stop();  // the ring ended, or another telephone took the call
  return true;
}

void CounterWindow::MonitorTick() {
  callMonitor->Step(clock.TickCount());
  if (!callMonitor) return;
  FollowCallMonitor();
  if (autoMode && callMonitor) NoteMonitorReach();
  if (callMonitor) RestMonitorTimer();
}

// Connected, the monitor needs no look of its own: the program wakes for its bytes only. The
// timer runs again while connecting and for the pauses between attempts.
void CounterWindow::RestMonitorTimer() {
  bool resting = callMonitor->Connected();
  if (resting == monitorTimerResting || autoTimerId == 0) return;
  monitorTimerResting = resting;
  if (resting) {
    host.KillTimer(autoTimerId);
    return;
  }
  host.SetTimer(autoTimerId, autoInterval);
  autoTickDue = clock.TickCount() + static_cast<uint32_t>(autoInterval);
  autoInStep = false;
}

// The router away: the hint and the menu say so, the mode waits for it. Only where the user's
// own auto_methode asks for reports while waiting does a failure show a box and end the mode.
void CounterWindow::NoteMonitorReach() {
  int16_t code = callMonitor->FailureCode();
  if (callMonitor->Connected()) {
    monitorReached = true;
    monitorSwitchOnBox = false;
  }
  if (callMonitor->Connected()) {
    if (monitorAwaySince.empty()) return;
    SetMonitorAway("");
    Notify("Router wieder erreichbar", "Der Anrufmonitor (" + monitorAddressText + ") meldet wieder Anrufe.");
    return;
  }
  if (code == 0) return;  // the first attempt of a switch-on is still under way
  if (monitorAwaySince.empty()) {
    LocalTime now = clock.Now();
    char since[8];
    std::snprintf(since, sizeof since, "%02d:%02d", now.hour % 100, now.minute % 100);
    SetMonitorAway(since);
    Notify("Router nicht erreichbar",
           MonitorAwayText() + " (" + monitorAddressText + "). Der Auto-Modus zählt, sobald er wieder erreichbar ist.");
  }
  if (monitorReportsFailures) {
    if (counting || portErrorShown != 0) return;
    portErrorShown = code;
    ReportPortError(code, 0);
    portErrorShown = 0;
    if (code != line_code::kIdle && autoMode) AutoModeOff();
    return;
  }
  if (!monitorSwitchOnBox || monitorReached) return;
  monitorSwitchOnBox = false;
  AutoModeBox({PortErrorText(code) +
                   "\r\rDer Auto-Modus bleibt eingeschaltet und zählt, sobald der Router erreichbar ist. Ggf. muss "
                   "der Anrufmonitor erst mit #96*5* an einem Telefon des Routers eingeschaltet werden.",
               "Fehler (" + std::to_string(code) + ")", MsgIcon::Information, MsgButtons::Ok, true});
}

std::string CounterWindow::MonitorAwayText() const {
  return monitorAwaySince.empty() ? "" : "Anrufmonitor nicht erreichbar seit " + monitorAwaySince;
}

std::string CounterWindow::AutoModeItemText() const {
  return monitorAwaySince.empty() ? kAutoModeItem : std::string(kAutoModeItem) + " (" + MonitorAwayText() + ")";
}

void CounterWindow::SetMonitorAway(const std::string& since) {
  monitorAwaySince = since;
  MenuItem* item = optionsMenu ? optionsMenu->FindCommand(kCmdAutoMode) : nullptr;
  if (item) item->text = AutoModeItemText();
}

// Switched off and on at once (the options dialog's OK): the router has not been reached in
// between, so where it is the same one it has been away since the moment noted first.
void CounterWindow::RestartAutoMode() {
  std::string since = monitorAwaySince;
  std::string address = monitorAddressText;
  AutoModeOff();
  AutoModeOn(0x02);
  bool sameRouter = autoMode && callMonitor && !callMonitor->Connected() && monitorAddressText == address;
  if (!since.empty() && sameRouter) SetMonitorAway(since);
}

// The switch-on of the mode with a call monitor: the connection is made by the ticks, never
// waited for; the one it has stays where the address is the same.
int16_t CounterWindow::FindCallMonitor(const std::string& address) {
  portWatch.reset();
  std::optional<MonitorAddress> parsed = ParseMonitorAddress(address);
  monitorAddressText = parsed ? parsed->Text() : address;
  if (!parsed) {
    EndBackgroundCalls();
    callMonitor.reset();
    return kMonitorBadAddress;
  }
  CallFilter filter{profile->ReadString(kAuto, "anrufmonitor_nebenstelle", "", 64),
                    profile->ReadString(kAuto, "anrufmonitor_nummer", "", 64),
                    profile->ReadString(kAuto, "ortsvorwahl", "", 13)};
  if (callMonitor && callMonitor->Address().Text() == monitorAddressText) {
    callMonitor->SetFilter(std::move(filter));
  } else {
    EndBackgroundCalls();  // the serials of another monitor's calls
    callMonitor = std::make_unique<CallMonitor>(*parsed, std::move(filter));
    callMonitor->Watch(host, clock, [this] {
      FollowCallMonitor();
      if (callMonitor) RestMonitorTimer();
    });
    followedCall = 0;
  }
  int stored = profile->ReadInt(kAuto, "auto_methode", 0);
  monitorReportsFailures = stored != 0 && (autoMethod & kReportWhileWaiting);
  monitorSwitchOnBox = !monitorReached;
  monitorTimerResting = false;  // the switch-on starts it
  callMonitor->Step(clock.TickCount());
  return line_code::kIdle;
}

}  // namespace kl
