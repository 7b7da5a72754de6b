// The Info dialog.
#include "app/counter_window.h"
#include "app/templates.h"
#include "platform/text_limits.h"

namespace kl {
namespace {

// Items 109 and 201 are left empty here and filled by InfoHandler, so their ids must agree with
// those in OnInit.
DialogTemplate InfoTemplate() {
  return DialogTemplate{
      .name = "DIALOG_2",
      .caption = "Info über Kostenlupe",
      .x = 50,
      .y = 37,
      .width = 200,
      .height = 146,
      .screenRelative = true,
      .controls = {
          {ControlKind::ShadePanel, 101, "", 0, 0, 200, 120},
          {ControlKind::Icon, 0, "kostlupe", 13, 16, 20, 20},
          {ControlKind::StaticCenter, 109, "", 40, 21, 154, 8},
          {ControlKind::StaticCenter, 201, "", 40, 31, 154, 8},
          {ControlKind::ShadeHLine, 103, "", 40, 44, 154, 1},
          {ControlKind::StaticCenter, 104,
           "Kostenlupe ist ein 16-Bit Programm für Windows zur Überwachung Ihrer Telefonkosten.", 40, 52, 154, 40},
          {ControlKind::ShadeHLine, 111, "", 0, 120, 200, 1},
          {ControlKind::DefaultButton, kIdOk, "&OK", 80, 126, 41, 14},
      }};
}

class InfoHandler : public DialogHandler {
 public:
  InfoHandler(const std::string& version, const std::string& basis) : version_(version), basis_(basis) {}
  void OnInit(Dialog& dialog) override {
    dialog.SetItemText(109, version_);
    dialog.SetItemText(201, basis_);
  }

 private:
  // References, not copies: the strings must outlive the handler. InfoDialog passes members of the
  // counter window, which last longer than the dialog.
  const std::string& version_;
  const std::string& basis_;
};

}  // namespace

const DialogTemplate& InfoDialogTemplate() {
  // Built at the first call and kept, so every caller gets a reference to the same template, valid
  // until the program ends.
  static const DialogTemplate t = InfoTemplate();
  return t;
}

void CounterWindow::InfoDialog() {
  versionText = kVersionText;
  basisText = "Tarifbasis vom " + tariff.LibInfo(2);
  CutText(basisText, 32);
  InfoHandler handler(versionText, basisText);
  // The wrapper is what the dialog runs with. It is built around handler, which is declared first
  // and so is destroyed after it. Its callback opens topic 2, the one the first-start welcome
  // offers.
  WithHelpTopic withHelp(handler, [this] { host.Help().ShowContext(helpFileSecondary, 2); });
  host.RunDialog(InfoDialogTemplate(), withHelp);
}

}  // namespace kl
