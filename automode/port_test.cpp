// The options dialog's "&COM-Test": the port chosen in its list gets the tests of switching
// automatic mode on, and may then be set up for it.
#include <cstdio>

#include "app/counter_window.h"
#include "app/settings_keys.h"

namespace kl {
namespace {

constexpr int kPortList = 301;
constexpr uint16_t kReadyToSendTest = 0x0008;

}  // namespace

bool CounterWindow::PortTest(Dialog& options) {
  const Dialog* ownerBefore = portBoxOwner;
  portBoxOwner = &options;
  bool confirmed = RunPortTest(options);
  portBoxOwner = ownerBefore;
  return confirmed;
}

bool CounterWindow::RunPortTest(Dialog& options) {
  auto notice = [&](const std::string& text, MsgIcon icon, MsgButtons buttons) {
    MessageBoxSpec box{text, "Hinweis", icon, buttons, true};
    box.ownerDialog = &options;
    return host.MessageBox(box);
  };
  if (autoMode && counting) {
    notice("Da der Gebührenzähler gerade läuft kann kein Test ausgeführt werden. Zuerst alten COM-Port freigeben.",
           MsgIcon::Information, MsgButtons::Ok);
    return false;
  }
  bool wasOn = autoMode;
  int index = options.ListSelection(kPortList);
  comPort = static_cast<uint16_t>(index + 1);
  if (wasOn) AutoModeOff();
  AutoModeOn(0x04);
  bool passed = autoMode;
  char address[8];
  std::snprintf(address, sizeof address, "%04X", portAddress);
  std::string report = comName + " an " + address + "h ist frei.\r";
  report += autoMethod & kReadyToSendTest ? "\r" : "Sendebereit nicht geprüft.\r\r";
  AutoModeOff();
  if (wasOn) AutoModeOn(0x02);
  if (!passed) return false;
  if (autoMode && index + 1 == comPort) {
    notice(report + "Auto-Modus ist bereits eingerichtet.", MsgIcon::Information, MsgButtons::Ok);
    return false;
  }
  if (notice(report + "Auto-Modus einrichten?\r(Oder später: Menü, Optionen/Auto-Modus)", MsgIcon::Question,
             MsgButtons::YesNo) != MsgResult::Yes) {
    return false;
  }
  comName = options.ListText(kPortList, index);
  profile->WriteString(kAutoWritten, "COM_Port", comName.size() > 3 ? comName.substr(3) : "");
  if (autoMode) AutoModeOff();
  OnCommand(kCmdAutoMode);
  if (!autoMode) return false;
  notice("Auto-Modus erfolgreich eingerichtet.", MsgIcon::Information, MsgButtons::Ok);
  return true;
}

}  // namespace kl
