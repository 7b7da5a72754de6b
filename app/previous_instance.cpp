#include "app/previous_instance.h"

#include "app/command_line.h"
#include "app/counter_window.h"
#include "app/templates.h"

namespace kl {
namespace {

constexpr int kQuitChoice = 101;
constexpr int kShowChoice = 102;
constexpr int kStatisticsChoice = 103;
constexpr const char* kStatisticsCaption = "Statistik und Tarifinformation";

DialogTemplate MakeTemplate() {
  using K = ControlKind;
  return DialogTemplate{.name = "DIALOG_1",
                        .caption = "Kostenlupe",
                        .x = 18,
                        .y = 18,
                        .width = 142,
                        .height = 85,
                        .screenRelative = true,
                        .controls = {
                            {K::ShadePanel, 190, "", 0, 0, 142, 85},
                            {K::Static, 191, "Kostenlupe läuft bereits.", 8, 6, 126, 8},
                            {K::Static, 192, "Wollen Sie...", 8, 16, 126, 8},
                            {K::RadioButton, kQuitChoice, "Kostenlupe &beenden?", 14, 27, 120, 10, kStyleGroupStart},
                            {K::RadioButton, kShowChoice, "Kostenlupe &sichtbar machen?", 14, 38, 120, 10},
                            {K::RadioButton, kStatisticsChoice, "Statistik/&Tarif aufrufen?", 14, 49, 120, 10},
                            {K::ShadeHLine, 103, "", 0, 64, 142, 1},
                            {K::DefaultButton, kIdOk, "&OK", 22, 68, 41, 14},
                            {K::PushButton, kIdCancel, "&Abbruch", 79, 68, 41, 14},
                        }};
}

// The three radio buttons, as a record of three words: (1, 0, 0) at the start.
class ChoiceHandler : public DialogHandler {
 public:
  void OnInit(Dialog& dialog) override { dialog.SetCheck(kQuitChoice, true); }
  bool OnControl(Dialog& dialog, int id, Notify notify) override {
    if (id != kIdOk || notify != Notify::Clicked) return false;
    for (int choice : {kQuitChoice, kShowChoice, kStatisticsChoice}) {
      if (dialog.IsChecked(choice)) chosen = choice;
    }
    dialog.End(kIdOk);
    return true;
  }
  int chosen = 0;
};

void LocateError(Host& host, const char* text) { host.MessageBox({text, "", MsgIcon::Stop, MsgButtons::Ok, false}); }

}  // namespace

const DialogTemplate& PreviousInstanceTemplate() {
  static const DialogTemplate t = MakeTemplate();
  return t;
}

namespace {

// DIALOG_1 has the look of the controls library, as every dialog of the first copy has; without
// the library it shows with plain controls.
int RunChoiceDialog(Host& host, LibraryLoader& loader, ChoiceHandler& handler) {
  const std::unique_ptr<Library> controls = loader.Load("bwcc.dll");
  host.SetControlsLibrary(controls.get());
  const int result = host.RunDialog(PreviousInstanceTemplate(), handler);
  host.SetControlsLibrary(nullptr);
  return result;
}

}  // namespace

void HandlePreviousInstance(Host& host, LibraryLoader& loader, FirstCopy* first, const std::vector<std::string>& args) {
  if (HasSwitch(args, "/onceonly", 9)) return;
  std::optional<bool> visible = first ? first->IsVisible() : std::nullopt;
  if (!visible) return LocateError(host, "Fehler 01 beim Lokalisieren erster Instanz.");
  if (*visible) {
    host.MessageBox({"Kostenlupe läuft bereits und ist sichtbar.\r\rNehmen Sie Einstellungen direkt vor!", "Kostenlupe",
                     MsgIcon::Information, MsgButtons::Ok, false});
    first->Send(PeerRequest::FocusAndPopup);
    return;
  }
  ChoiceHandler handler;
  if (RunChoiceDialog(host, loader, handler) != kIdOk) return;
  if (!first->IsVisible()) return LocateError(host, "Fehler 02 beim Lokalisieren erster Instanz.");
  switch (handler.chosen) {
    case kQuitChoice:
      first->Send(PeerRequest::CloseStatistics);
      first->Send(PeerRequest::Command601);
      break;
    case kShowChoice:
      first->Send(PeerRequest::Show);
      break;
    case kStatisticsChoice:
      first->Send(PeerRequest::Command501);
      break;
    default:
      break;
  }
}

bool CounterWindowPeer::IsVisible() { return window_.host.IsWindowVisible(); }

// A request while the menu is open, or while a click or a drag holds the mouse, opens no
// second menu inside the first: a flood of them would nest menus until the stack runs out.
void CounterWindowPeer::FocusAndPopup() {
  if (window_.mouseBusy) return window_.host.RaisePopupMenu();
  window_.host.FocusWindow();
  window_.OnRightButtonDown({5, 5});
}

void CounterWindowPeer::Show() { window_.host.ShowWindow(false); }

// The statistics dialog opens at once, not posted, so that the test for an open one sees every
// dialog that earlier requests opened.
void CounterWindowPeer::Command(int id) {
  if (id == kCmdStatistics) {
    if (!window_.host.RaiseDialogWithCaption(kStatisticsCaption)) window_.OnCommand(id);
  } else if (id == kCmdExit) {
    window_.host.PostCommand(id);
  }
}

void CounterWindowPeer::CloseStatistics() { window_.host.CloseDialogWithCaption(kStatisticsCaption, kIdOk); }

}  // namespace kl
