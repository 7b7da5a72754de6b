// The options dialog's "&COM-Test": the port chosen in its list gets the tests of switching
// automatic mode on, or the call monitor's address in its field is tried, and either may then be
// set up for automatic mode.
#include <cstdio>
#include <optional>

#include "app/counter_window.h"
#include "app/settings_keys.h"
#include "automode/monitor_probe.h"

namespace kl {
namespace {

constexpr int kPortList = 301;
constexpr int kMonitorField = 307;
constexpr uint16_t kReadyToSendTest = 0x0008;
constexpr int kProbeWaitMs = 50;  // the socket is looked at between the events of the wait

MsgResult Notice(Host& host, Dialog& options, const std::string& text, MsgIcon icon, MsgButtons buttons,
                 const std::string& caption = "Hinweis") {
  MessageBoxSpec box{text, caption, icon, buttons, true};
  box.ownerDialog = &options;
  return host.MessageBox(box);
}

// What a test found: passed, its report, whether automatic mode runs there already, and the
// keys that set it up there.
struct TestOutcome {
  bool passed = false;
  std::string report;
  bool alreadySetUp = false;
  Profile::Batch keys;
  std::string portName;  // the serial port's name, empty for a call monitor
};

std::optional<MonitorAddress> StoredMonitor(const Profile& profile) {
  return ParseMonitorField(profile.ReadString(kAuto, "anrufmonitor", "", 256));
}

// The serial port of the list, with automatic mode switched on there for the test.
TestOutcome TestSerialPort(CounterWindow& w, Dialog& options) {
  TestOutcome outcome;
  bool wasOn = w.autoMode;
  int index = options.ListSelection(kPortList);
  w.comPort = static_cast<uint16_t>(index + 1);
  if (wasOn) w.AutoModeOff();
  w.AutoModeOn(0x04);
  outcome.passed = w.autoMode;
  char address[8];
  std::snprintf(address, sizeof address, "%04X", w.portAddress);
  outcome.report = w.comName + " an " + address + "h ist frei.\r";
  outcome.report += w.autoMethod & kReadyToSendTest ? "\r" : "Sendebereit nicht geprüft.\r\r";
  w.AutoModeOff();
  if (wasOn) w.AutoModeOn(0x02);
  outcome.alreadySetUp = w.autoMode && !w.callMonitor && index + 1 == w.comPort;
  outcome.portName = options.ListText(kPortList, index);
  outcome.keys.WriteString(kAutoWritten, "COM_Port", outcome.portName.size() > 3 ? outcome.portName.substr(3) : "");
  // A call monitor still named in the file would be watched instead of the port.
  if (!w.profile->ReadString(kAuto, "anrufmonitor", "", 256).empty()) {
    outcome.keys.WriteString(kAutoWritten, "Anrufmonitor", "");
  }
  return outcome;
}

// Tries the address while the program goes on handling its events; a running automatic mode
// keeps its own connection, since a router serves several.
MonitorProbe::Answer Probe(CounterWindow& w, const MonitorAddress& address, int16_t& failure) {
  MonitorProbe probe(address, w.clock.TickCount());
  MonitorProbe::Answer answer = probe.Step(w.clock.TickCount());
  while (answer == MonitorProbe::Answer::Pending && !w.closing) {
    w.PumpOneMessage(kProbeWaitMs);
    answer = probe.Step(w.clock.TickCount());
  }
  failure = probe.FailureCode();
  return answer;
}

// The same words as the options dialog's OK for an address it would not take.
void TellInvalidField(Host& host, Dialog& options, const std::string& field) {
  Notice(host, options, InvalidMonitorFieldText(field), MsgIcon::Information, MsgButtons::Ok, "");
  options.FocusItem(kMonitorField);
}

TestOutcome TestCallMonitor(CounterWindow& w, Dialog& options, const std::string& field) {
  TestOutcome outcome;
  std::optional<MonitorAddress> address = ParseMonitorField(field);
  if (!address) {
    TellInvalidField(w.host, options, field);
    return outcome;
  }
  int16_t failure = 0;
  MonitorProbe::Answer answer = Probe(w, *address, failure);
  if (answer == MonitorProbe::Answer::Pending) return outcome;  // the program is ending
  if (answer == MonitorProbe::Answer::Failed) {
    std::string text =
        "Zugriff auf Anrufmonitor " + address->Text() + " verwehrt.\r" + CallMonitorReason(failure, address->host);
    if (failure == kMonitorRefused) {
      text += "\r\rDer Anrufmonitor wird an einem Telefon des Routers mit #96*5* eingeschaltet.";
    }
    Notice(w.host, options, text, MsgIcon::Stop, MsgButtons::Ok, "Fehler (" + std::to_string(failure) + ")");
    return outcome;
  }
  outcome.passed = true;
  outcome.report = "Anrufmonitor " + address->Text() + " ist erreichbar.\r\r";
  std::optional<MonitorAddress> stored = StoredMonitor(*w.profile);
  outcome.alreadySetUp = w.autoMode && w.callMonitor && stored && stored->Text() == address->Text();
  outcome.keys.WriteString(kAutoWritten, "Anrufmonitor", TrimmedField(field));
  return outcome;
}

}  // namespace

bool CounterWindow::PortTest(Dialog& options) {
  const Dialog* ownerBefore = portBoxOwner;
  portBoxOwner = &options;
  bool confirmed = RunPortTest(options);
  portBoxOwner = ownerBefore;
  return confirmed;
}

bool CounterWindow::RunPortTest(Dialog& options) {
  auto automaticRunCounts = [&] {
    if (!(autoMode && counting)) return false;
    Notice(host, options,
           "Da der Gebührenzähler gerade läuft kann kein Test ausgeführt werden. Zuerst alten COM-Port freigeben.",
           MsgIcon::Information, MsgButtons::Ok);
    return true;
  };
  if (automaticRunCounts()) return false;
  std::string field = TrimmedField(options.ItemText(kMonitorField));
  TestOutcome outcome = field.empty() ? TestSerialPort(*this, options) : TestCallMonitor(*this, options, field);
  // The monitor's test let the program run on, and a call may have begun meanwhile.
  if (!outcome.passed || automaticRunCounts()) return false;
  if (outcome.alreadySetUp) {
    Notice(host, options, outcome.report + "Auto-Modus ist bereits eingerichtet.", MsgIcon::Information,
           MsgButtons::Ok);
    return false;
  }
  if (Notice(host, options, outcome.report + "Auto-Modus einrichten?\r(Oder später: Menü, Optionen/Auto-Modus)",
             MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes) {
    return false;
  }
  if (!outcome.portName.empty()) comName = outcome.portName;
  profile->Write(outcome.keys);
  if (autoMode) AutoModeOff();
  OnCommand(kCmdAutoMode);
  if (!autoMode) return false;
  Notice(host, options, "Auto-Modus erfolgreich eingerichtet.", MsgIcon::Information, MsgButtons::Ok);
  return true;
}

}  // namespace kl
