// The options dialog: display, start and automatic-mode options (a serial port or a router's call
// monitor) and the thresholds of the unit bar, with buttons for the font, the port test and the
// country tariff.
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "app/counter_window.h"
#include "app/settings_keys.h"
#include "app/templates.h"
#include "automode/call_tracker.h"
#include "automode/monitor_probe.h"
#include "dialogs/list_select.h"

namespace kl {
namespace {

// Shows the options in one dialog and carries them back to the profile and the counter window.
// OnInit fills checks and lists from the profile and a few window fields; while the dialog is
// open, OnControl keeps dependent controls in step and passes clicks on to OnButton. Ok validates
// the two call monitor fields first, then sets window fields, collects the keys in one batch and
// writes it, and a confirmed port test ends in the same Ok. OptionsDialog looks at okPressed
// afterwards to decide whether to apply the desktop options and restart the automatic mode.
constexpr uint16_t kResetModeBit = 0x1000;
// This limit and the next bound both the edit field and, plus one, the read from the profile, so a
// text that fits the field also comes back whole. Change them here, not at one of the uses.
constexpr int kMonitorAddressMax = 255;
constexpr int kOwnNumberMax = 64;
constexpr const char* kTrayText = "S&ymbol im Infobereich";
constexpr const char* kNoTrayText = "S&ymbol im Infobereich (fehlt)";

// The clock mode buttons use kFirstClockMode plus the mode, 900 to 904 for modes 0 to 4.
// InitChecks and Ok calculate with this, so the ids have to stay consecutive.
enum OptionsId : int {
  kCurrency = 102,
  kPercent = 103,
  kPortList = 301,
  kIntervalList = 302,
  kHideCheck = 303,
  kHideList = 304,
  kResetCheck = 305,
  kResetList = 306,
  kMonitorField = 307,
  kOwnNumberField = 310,
  kHideUnit = 199,
  kResetUnit = 198,
  kYellowList = 401,
  kRedList = 402,
  kFontButton = 501,
  kPortTestButton = 502,
  kCountryButton = 802,
  kHelpButton = 999,
  kStartAtOnce = 201,
  kResetTotalsAtStart = 202,
  kTrayCheck = 203,
  kNotificationsCheck = 204,
  kCountryName = 801,
  kFirstClockMode = 900,
};

DialogTemplate MakeTemplate() {
  using K = ControlKind;
  // The lists and unit labels for reset and hiding start disabled; InitChecks enables them when
  // their check is set. Lists with kStyleSorted are filled with padded numbers, since in text
  // order "250" would come after "1000" but " 250" comes before it.
  return DialogTemplate{
      .name = "DIALOG_9",
      .caption = "Optionen",
      .x = 18,
      .y = -4,
      .width = 392,
      .height = 160,
      .screenRelative = true,
      .controls = {
          // In the order of the dialog's parts, left to right, each part top to bottom: the Tab
          // order. A static stands before the field its letter leads to.
          {K::ShadeFrame, 191, "", 3, 6, 106, 125},
          {K::Static, 192, "Anzeige", 6, 2, 30, 8},
          {K::CheckBox, kCurrency, "&Währungssymbol", 8, 11, 100, 10},
          {K::CheckBox, kPercent, "&Verbrauchte Einheit in %", 8, 23, 99, 10},
          {K::StaticRight, 105, "Balken: &gelb ab", 6, 38, 52, 8},
          {K::ComboBox, kYellowList, "", 67, 37, 38, 47},
          {K::StaticRight, 106, "ro&t ab", 33, 51, 25, 8},
          {K::ComboBox, kRedList, "", 67, 50, 38, 47},
          {K::PushButton, kFontButton, "Schri&ftart und Farbe ändern", 7, 65, 98, 14},
          {K::Static, 111, "Wenn Zähler nicht läuft:", 6, 85, 102, 8, kStyleGroupStart},
          {K::RadioButton, 900, "&Modus (Standard)", 8, 94, 92, 10},
          {K::RadioButton, 901, "Uhrze&it", 8, 104, 48, 10},
          {K::RadioButton, 902, "&Datum", 8, 114, 46, 10},
          {K::RadioButton, 903, "&beides", 58, 104, 47, 10},
          {K::RadioButton, 904, "Wechse&l", 58, 115, 47, 9},
          {K::ShadeFrame, 195, "", 113, 6, 165, 34},
          {K::Static, 193, "Start-Optionen", 116, 3, 52, 8},
          {K::CheckBox, kStartAtOnce, "&Sofort-Start mit Programm falls Auto inaktiv", 118, 14, 158, 10},
          {K::CheckBox, kResetTotalsAtStart, "Reset des internen &Zählers mit Programmstart", 118, 26, 158, 10},
          {K::ShadeFrame, 104, "", 113, 47, 165, 59},
          {K::Static, 107, "Auto-Modus", 116, 43, 42, 8},
          {K::Static, 194, "Modem - &Port", 118, 56, 52, 8},
          {K::ComboBox, kPortList, "", 172, 53, 38, 48},
          {K::PushButton, kPortTestButton, "&COM-Test", 233, 52, 41, 13},
          {K::CheckBox, kResetCheck, "&Reset", 118, 67, 52, 10},
          {K::ComboBox, kResetList, "Reset nach Sekunden", 172, 66, 38, 48, kStyleSorted | kStyleDisabled},
          {K::Static, kResetUnit, "s", 212, 69, 8, 8, kStyleDisabled},
          {K::CheckBox, kHideCheck, "&unsichtbar", 118, 81, 46, 10},
          {K::ComboBox, kHideList, "unsichtbar, Sekunden nach Stop", 172, 79, 38, 48, kStyleSorted | kStyleDisabled},
          {K::Static, kHideUnit, "s nach Stop", 212, 82, 62, 8, kStyleDisabled},
          {K::Static, 196, "Abh&örintervall", 118, 95, 46, 8},
          {K::ComboBox, kIntervalList, "", 172, 92, 38, 54, kStyleSorted},
          {K::Static, 197, "ms", 211, 95, 9, 8},
          {K::ShadeFrame, 109, "", 113, 113, 165, 18},
          {K::Static, 110, "Landestarif", 116, 109, 37, 8},
          {K::Static, 800, "Aktuell:", 118, 119, 27, 8},
          {K::Static, kCountryName, "", 147, 119, 83, 8},
          {K::PushButton, kCountryButton, "&Ändern", 233, 115, 41, 13},
          // Beside the port: the router's call monitor, watched instead of the port when named.
          // Below it the own numbers whose calls count, all calls where empty.
          {K::ShadeFrame, 188, "", 283, 47, 105, 84},
          {K::Static, 189, "Anrufmonitor", 286, 43, 50, 8},
          {K::Static, 308, "Rout&er:", 288, 56, 28, 8},
          {K::Edit, kMonitorField, "", 318, 53, 65, 12, kStyleBorder, kMonitorAddressMax},
          {K::Static, 311, "&Nummer:", 288, 72, 28, 8},
          {K::Edit, kOwnNumberField, "", 318, 69, 65, 12, kStyleBorder, kOwnNumberMax},
          {K::Static, 309,
           "Leer: das Modem am Port. Sonst Name oder Adresse des Routers, z. B. fritz.box. Nummer: leer für alle "
           "Anrufe",
           288, 85, 95, 42},
          {K::CheckBox, kTrayCheck, kTrayText, 285, 136, 105, 10},
          {K::CheckBox, kNotificationsCheck, "Des&ktop-Meldungen", 285, 147, 105, 10},
          {K::DefaultButton, kIdOk, "&OK", 113, 139, 41, 14},
          {K::PushButton, kIdCancel, "&Abbruch", 162, 139, 41, 14},
          {K::PushButton, kHelpButton, "&Hilfe", 233, 139, 41, 13},
      }};
}

// Holds 15 characters and the terminator; snprintf cuts anything longer. The formats used here fit
// for any int: "%d%%" needs at most 12 characters, "COM%d" at most 14.
std::string Format(const char* format, int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// The number in the first two characters of a list text ("80%" gives 80).
int LeadingNumber(const std::string& text) { return std::atoi(text.substr(0, 2).c_str()); }

// Offers red thresholds above yellow in steps of 5 and below 100: yellow 80 gives 85, 90 and 95,
// yellow 90 only 95. It appends, so a list that is already filled has to be cleared first.
void FillRedList(Dialog& dialog, int yellow) {
  for (int percent = yellow + 5; percent < 100; percent += 5) dialog.ListAdd(kRedList, Format("%d%%", percent));
}

// Links the dialog's controls to the window and its profile, both held by reference, so the window
// must outlive the handler. It also outlasts the dialog run itself, because OptionsDialog reads
// okPressed afterwards.
class OptionsHandler : public DialogHandler {
 public:
  explicit OptionsHandler(CounterWindow& window) : w_(window), profile_(*window.profile) {}

  void OnInit(Dialog& dialog) override;
  bool OnControl(Dialog& dialog, int id, Notify notify) override;
  // The OK steps up to the closing of the dialog.
  void Ok(Dialog& dialog);
  // Set only when Ok gets through, whether by the OK button or by a confirmed port test.
  bool okPressed = false;

 private:
  bool OnButton(Dialog& dialog, int id);
  bool MonitorFieldValid(Dialog& dialog);
  bool OwnNumberFieldValid(Dialog& dialog);
  void PortTest(Dialog& dialog);
  void InitChecks(Dialog& dialog);
  void InitLists(Dialog& dialog);
  // Enables or greys a list and its unit label together, following the check that governs them.
  void FollowCheck(Dialog& dialog, int check, int list, int unit) {
    bool on = dialog.IsChecked(check);
    dialog.EnableItem(list, on);
    dialog.EnableItem(unit, on);
  }
  void YellowChanged(Dialog& dialog);
  static void WriteFlag(Profile::Batch& keys, const char* section, const char* key, bool on) {
    keys.WriteString(section, key, on ? "1" : "0");
  }

  CounterWindow& w_;
  Profile& profile_;
  bool testing_ = false;  // the port test runs and lets events in meanwhile
};

void OptionsHandler::OnInit(Dialog& dialog) {
  InitChecks(dialog);
  InitLists(dialog);
  dialog.SetItemText(kCountryName, w_.tariff.LibInfo(1));
  dialog.SetItemText(kMonitorField, profile_.ReadString(kAuto, "anrufmonitor", "", kMonitorAddressMax + 1));
  dialog.SetItemText(kOwnNumberField, profile_.ReadString(kAuto, "anrufmonitor_nummer", "", kOwnNumberMax + 1));
}

void OptionsHandler::InitChecks(Dialog& dialog) {
  dialog.SetCheck(kStartAtOnce, profile_.ReadInt(kOptionen, "sofort_start", 0) != 0);
  dialog.SetCheck(kCurrency, profile_.ReadInt(kOptionen, "dm_symbol", 1) == 1);
  dialog.SetCheck(kPercent, profile_.ReadInt(kOptionen, "prozent_verbrauch", 0) == 1);
  // One key holds both the switch and the seconds: 0 means off, any other value is on and names
  // the list entry. The reset key below works the same way.
  if (profile_.ReadInt(kAuto, "auto_unsichtbar", 0) != 0) {
    dialog.SetCheck(kHideCheck, true);
    FollowCheck(dialog, kHideCheck, kHideList, kHideUnit);
  }
  // A mode above 4 has no button; none is then checked, and Ok would store mode 0.
  if (w_.clockMode <= 4) dialog.SetCheck(kFirstClockMode + w_.clockMode, true);
  // Without this bit in autoMethod the same check and the same key go by another label.
  if (!(w_.autoMethod & kResetModeBit)) dialog.SetItemText(kResetCheck, "Vorsprung");
  if (profile_.ReadInt(kAuto, "auto_reset", 0) != 0) {
    dialog.SetCheck(kResetCheck, true);
    FollowCheck(dialog, kResetCheck, kResetList, kResetUnit);
  }
  dialog.SetCheck(kResetTotalsAtStart, profile_.ReadInt(kProtokoll, "autoresetintern", 0) != 0);
  dialog.SetCheck(kTrayCheck, profile_.ReadInt(kOptionen, "tray", 0) == 1);
  // Only the label changes; the check can still be set and is stored by Ok.
  if (!w_.host.Desktop().TrayAvailable()) dialog.SetItemText(kTrayCheck, kNoTrayText);
  dialog.SetCheck(kNotificationsCheck, profile_.ReadInt(kOptionen, "meldungen", 0) == 1);
}

void OptionsHandler::InitLists(Dialog& dialog) {
  for (int port = 1; port <= 4; ++port) dialog.ListAdd(kPortList, Format("COM%d", port));
  int portIndex = profile_.ReadInt(kAuto, "com_port", 1) - 1;
  // Index 0 is COM1, so the stored port is one higher than the index. A port outside 1 to 4 falls
  // back to COM1.
  dialog.ListSelect(kPortList, portIndex >= 0 && portIndex < 4 ? portIndex : 0);

  for (int ms = 250; ms <= 2500; ms += 250) dialog.ListAdd(kIntervalList, Format("%4d", ms));
  // The stored number is padded like the entries, or the prefix would not match. A value between
  // the steps, such as 600, selects 1000.
  SelectByPrefix(dialog, kIntervalList, Format("%4d", profile_.ReadInt(kAuto, "auto_intervall", 1000)), "1000");

  for (int s = 1; s <= 20; ++s) dialog.ListAdd(kHideList, Format("%02d", s));
  // A missing key gives 10 directly; a stored 0, meaning off, becomes "00", matches no entry and
  // falls back to "10".
  SelectByPrefix(dialog, kHideList, Format("%02d", profile_.ReadInt(kAuto, "auto_unsichtbar", 10)), "10");

  for (int s = 1; s <= 60; ++s) dialog.ListAdd(kResetList, Format("%02d", s));
  // Here the two cases differ: a missing key selects "10", while a stored 0 or a value above 60
  // selects "12".
  SelectByPrefix(dialog, kResetList, Format("%02d", profile_.ReadInt(kAuto, "auto_reset", 10)), "12");

  for (int percent = 50; percent <= 90; percent += 5) dialog.ListAdd(kYellowList, Format("%d%%", percent));
  int yellow = profile_.ReadInt(kOptionen, "gelb_prozent", 80);
  SelectByPrefix(dialog, kYellowList, Format("%d%%", yellow), "80%");
  // Filled from the stored yellow value, not from the entry selected above. With 83 the yellow
  // list shows 80%, yet the red list starts at 88%.
  FillRedList(dialog, yellow);
  // A list without "90%" (yellow 83 gives 88, 93, 98) takes its first entry: OK would otherwise
  // store an empty red threshold, which reads as 0 and paints every bar red.
  if (!SelectByPrefix(dialog, kRedList, Format("%d%%", profile_.ReadInt(kOptionen, "rot_prozent", 90))) &&
      !SelectByPrefix(dialog, kRedList, "90%")) {
    dialog.ListSelect(kRedList, 0);
  }
}

// Rebuilds the red list so that red stays above yellow. With red at 85%, a change of yellow from
// 80% to 85% leaves 90% and 95%, and the first of them is taken; a red of 95% would be kept.
void OptionsHandler::YellowChanged(Dialog& dialog) {
  int yellow = LeadingNumber(SelectedText(dialog, kYellowList));
  // The red text has to be read before the list is cleared, as the selection goes with it.
  std::string red = SelectedText(dialog, kRedList).substr(0, 3);
  dialog.ListClear(kRedList);
  FillRedList(dialog, yellow);
  if (!SelectByPrefix(dialog, kRedList, red)) dialog.ListSelect(kRedList, 0);
}

bool OptionsHandler::OnControl(Dialog& dialog, int id, Notify notify) {
  switch (id) {
    case kPortList:
      // Written at once and not with the batch in Ok, so it stays even when the dialog is
      // cancelled. A value of 1 or more is left alone.
      if (profile_.ReadInt(kIntern, "firstauto", 0) < 1) profile_.WriteString(kIntern, "firstauto", "1");
      return true;
    case kHideCheck:
      FollowCheck(dialog, kHideCheck, kHideList, kHideUnit);
      return true;
    case kResetCheck:
      FollowCheck(dialog, kResetCheck, kResetList, kResetUnit);
      return true;
    case kYellowList:
      YellowChanged(dialog);
      return true;
    default:
      break;
  }
  // The cases above react to every kind of notification, the buttons only to a click.
  return notify == Notify::Clicked && OnButton(dialog, id);
}

bool OptionsHandler::OnButton(Dialog& dialog, int id) {
  // While the test waits for a call monitor, a second test, the closing of the dialog or another
  // dialog on top would pull the ground from under it.
  if (testing_ && id != kHelpButton) return true;
  switch (id) {
    case kIdOk:
      Ok(dialog);
      return true;
    case kFontButton:
      w_.host.PostCommand(kCmdFont);
      return true;
    case kPortTestButton:
      PortTest(dialog);
      return true;
    case kCountryButton:
      w_.CountryTariffDialog();
      // The country dialog may have changed the tariff, so the name is fetched again.
      dialog.SetItemText(kCountryName, w_.tariff.LibInfo(1));
      return true;
    case kHelpButton:
      w_.host.Help().ShowContext(w_.helpFileSecondary, 301);
      return true;
    default:
      return false;
  }
}

void OptionsHandler::PortTest(Dialog& dialog) {
  testing_ = true;
  bool confirmed = w_.PortTest(dialog);
  // Cleared before Ok, because Ok may refuse a field and leave the dialog open; its buttons must
  // work again then.
  testing_ = false;
  if (confirmed) Ok(dialog);
}

bool OptionsHandler::MonitorFieldValid(Dialog& dialog) {
  std::string field = dialog.ItemText(kMonitorField);
  // A blank field is valid and stands for the modem at the port. Any other text has to be one that
  // ParseMonitorField accepts.
  if (TrimmedField(field).empty() || ParseMonitorField(field)) return true;
  MessageBoxSpec box{InvalidMonitorFieldText(field), "", MsgIcon::Information, MsgButtons::Ok, true};
  box.ownerDialog = &dialog;
  w_.host.MessageBox(box);
  dialog.FocusItem(kMonitorField);
  return false;
}

// A filter the call monitor could not read would count no call at all, silently.
bool OptionsHandler::OwnNumberFieldValid(Dialog& dialog) {
  // Trimmed as in Ok, so the text checked is the text that gets stored.
  std::string field = TrimmedField(dialog.ItemText(kOwnNumberField));
  if (field.empty() || NumberFilterReadable(field)) return true;
  MessageBoxSpec box{"Die eigene Nummer ist keine vollständige Rufnummer: " + field +
                         "\r\rBeispiele: 5551234, 030 5551234, +49 30 5551234; mehrere mit Komma getrennt: "
                         "5551234, 5559876",
                     "", MsgIcon::Information, MsgButtons::Ok, true};
  box.ownerDialog = &dialog;
  w_.host.MessageBox(box);
  dialog.FocusItem(kOwnNumberField);
  return false;
}

// Every setting goes into the file in one write; the thresholds are read back from it.
void OptionsHandler::Ok(Dialog& dialog) {
  // Both checks come before the first assignment, so a refused OK changes neither the window nor
  // the file. If both fields are wrong, only the monitor field is reported; the number follows at
  // the next OK.
  if (!MonitorFieldValid(dialog) || !OwnNumberFieldValid(dialog)) return;
  Profile::Batch keys;
  WriteFlag(keys, kOptionenWritten, "Sofort_Start", dialog.IsChecked(kStartAtOnce));
  w_.dmSymbol = dialog.IsChecked(kCurrency);
  WriteFlag(keys, kOptionenWritten, "DM_Symbol", w_.dmSymbol);
  w_.percentUsed = dialog.IsChecked(kPercent);
  WriteFlag(keys, kOptionenWritten, "Prozent_Verbrauch", w_.percentUsed);
  WriteFlag(keys, kProtokollWritten, "AutoResetIntern", dialog.IsChecked(kResetTotalsAtStart));
  WriteFlag(keys, kOptionenWritten, "Tray", dialog.IsChecked(kTrayCheck));
  WriteFlag(keys, kOptionenWritten, "Meldungen", dialog.IsChecked(kNotificationsCheck));
  uint8_t mode = 0;
  // Starts at 1 because 0 is the result when none of the other modes is checked, which covers the
  // standard button as well.
  for (uint8_t m = 1; m <= 4 && mode == 0; ++m) {
    if (dialog.IsChecked(kFirstClockMode + m)) mode = m;
  }
  w_.clockMode = mode;
  keys.WriteString(kOptionenWritten, "Uhrzeit_Datum", std::to_string(mode));

  std::string port = SelectedText(dialog, kPortList);
  // "COM3" is stored as "3". The length test keeps substr from throwing on a text shorter than
  // three characters, such as an empty selection.
  keys.WriteString(kAutoWritten, "COM_Port", port.size() > 3 ? port.substr(3) : "");
  w_.comName = port;
  w_.comPort = static_cast<uint16_t>(dialog.ListSelection(kPortList) + 1);
  keys.WriteString(kAutoWritten, "Auto_Intervall", SelectedText(dialog, kIntervalList));
  // An unchecked box stores "0" in place of the seconds, so the chosen number is lost and the next
  // opening shows the fallback entry.
  keys.WriteString(kAutoWritten, "Auto_Unsichtbar",
                   dialog.IsChecked(kHideCheck) ? SelectedText(dialog, kHideList) : std::string("0"));
  keys.WriteString(kAutoWritten, "Auto_Reset",
                   dialog.IsChecked(kResetCheck) ? SelectedText(dialog, kResetList) : std::string("0"));
  keys.WriteString(kAutoWritten, "Anrufmonitor", TrimmedField(dialog.ItemText(kMonitorField)));
  keys.WriteString(kAutoWritten, "Anrufmonitor_Nummer", TrimmedField(dialog.ItemText(kOwnNumberField)));
  // The first two characters drop the percent sign, "80%" becoming "80". This relies on the
  // entries having two digits.
  keys.WriteString(kOptionenWritten, "Gelb_Prozent", SelectedText(dialog, kYellowList).substr(0, 2));
  keys.WriteString(kOptionenWritten, "Rot_Prozent", SelectedText(dialog, kRedList).substr(0, 2));
  // Has to come before the two reads below, which would otherwise return the old thresholds.
  profile_.Write(keys);
  w_.yellowPercent = static_cast<uint8_t>(profile_.ReadInt(kOptionen, "gelb_prozent", 80));
  w_.redPercent = static_cast<uint8_t>(profile_.ReadInt(kOptionen, "rot_prozent", 90));
  // Set before the dialog ends, since OptionsDialog checks it as soon as RunDialog returns.
  okPressed = true;
  dialog.End(kIdOk);
}

}  // namespace

const DialogTemplate& OptionsDialogTemplate() {
  static const DialogTemplate t = MakeTemplate();
  return t;
}

// After Cancel nothing further happens. After OK the desktop options apply in any case, the
// automatic mode only if it is on: it is restarted at once, unless a count is running. Then only a
// hint appears, so the run is not disturbed and the changes wait for the next start.
void CounterWindow::OptionsDialog() {
  OptionsHandler handler(*this);
  host.RunDialog(OptionsDialogTemplate(), handler);
  if (handler.okPressed) ApplyDesktopOptions();
  if (!handler.okPressed || !autoMode) return;
  if (counting) {
    host.MessageBox(
        {"Da der Gebührenzähler gerade läuft werden evtl. geänderte Einstellungen zum Auto-Modus erst "
         "zum nächsten Start aktiv.",
         "Hinweis", MsgIcon::Information, MsgButtons::Ok, true});
    return;
  }
  RestartAutoMode();
}

}  // namespace kl
