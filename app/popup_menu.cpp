// The popup menu.
#include "app/counter_window.h"

namespace kl {

void CounterWindow::BuildPopupMenu() {
  popupMenu = Menu::Create();
  optionsMenu = Menu::Create();
  helpMenu = Menu::Create();
  // Has to come before the popup is filled, which takes zoneMenus[0] from it.
  BuildZoneMenus();

  // The caption is a variable because automatic mode changes it to "Man. Start"; AutoModeOn and
  // AutoModeOff later find this item by its command to renew the text.
  popupMenu->AppendText(startCaption, kCmdStartStop);
  popupMenu->AppendPopup("Tarifzone", zoneMenus[0]);
  popupMenu->AppendPopup("Optionen", optionsMenu);
  popupMenu->AppendPopup("Hilfe", helpMenu);
  popupMenu->AppendText("Statistik/Tarif...", kCmdStatistics);
  popupMenu->AppendText("Beenden", kCmdExit);

  optionsMenu->AppendText("Alarm...", kCmdAlarm);
  optionsMenu->AppendText("Protokoll...", kCmdLogSettings);
  optionsMenu->AppendText("Einstellungen...", kCmdOptions);
  optionsMenu->AppendSeparator();
  optionsMenu->AppendText(AutoModeItemText(), kCmdAutoMode);  // with a router that is away
  optionsMenu->AppendText("Anrufliste des Routers übernehmen", kCmdRouterCallList);

  helpMenu->AppendText("Inhalt", kCmdHelpContents);
  helpMenu->AppendText("Suchen", kCmdHelpSearch);
  helpMenu->AppendText("Tarifzonen", kCmdHelpZones);
  helpMenu->AppendSeparator();
  helpMenu->AppendText("Info über Kostenlupe...", kCmdInfo);

  // AutoModeOn skips the check mark while optionsMenu is still null, so a mode switched on before
  // the menu was built gets its mark here.
  if (autoMode) optionsMenu->CheckCommand(kCmdAutoMode, true);
}

}  // namespace kl
