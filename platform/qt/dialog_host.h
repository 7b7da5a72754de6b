#pragma once
// Dialogs built from the program's dialog templates: dialog units converted with the base
// units of the dialog font, controls addressed by id, notifications to the dialog's handler.
#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/bwcc/bwcc.h"
#include "platform/dialog.h"
#include "platform/geometry.h"
#include "platform/library.h"

class QButtonGroup;

namespace kl {

// The entries of the controls library; both null without one. It holds the library loaded
// while a dialog with its controls exists, also when the program frees it meanwhile (the
// tear-down during an open dialog): the controls' code must outlive them.
struct ControlsLibrary {
  BwccCreateControlFn create = nullptr;
  BwccPolishDialogFn polish = nullptr;
  std::shared_ptr<void> keepLoaded;

  static ControlsLibrary Bind(const Library* library);
};

class QtDialog : public QDialog, public Dialog {
  Q_OBJECT
 public:
  struct Control {
    int id;
    ControlKind kind;
    QWidget* widget;
    QRect templatePlace;  // in pixels, before any text grew it
  };

  // ownerOrigin: the screen point the template's place counts from unless it is screen-relative.
  QtDialog(const DialogTemplate& dialog, DialogHandler& handler, const ControlsLibrary& controls, QWidget* owner,
           QPoint ownerOrigin);
  ~QtDialog() override;

  // Runs the dialog modally; returns the result it ended with.
  int Run();
  // A command from outside, like a click on the control with that id.
  void Command(int id);

  QWidget* ControlWidget(int id) const;
  const std::vector<Control>& Controls() const { return controls_; }
  QRect ToPixels(int x, int y, int width, int height) const;

  // Dialog
  void SetItemText(int id, std::string_view text) override;
  std::string ItemText(int id) const override;
  void SetCheck(int id, bool checked) override;
  bool IsChecked(int id) const override;
  void EnableItem(int id, bool enabled) override;
  bool IsItemEnabled(int id) const override;
  void FocusItem(int id) override;
  void ListClear(int id) override;
  int ListAdd(int id, std::string_view text) override;
  int ListCount(int id) const override;
  std::string ListText(int id, int index) const override;
  int ListSelection(int id) const override;
  void ListSelect(int id, int index) override;
  void ListSetLines(int id, std::shared_ptr<const ListLines> lines) override;
  void ListSetTabStops(int id, const std::vector<int>& stops) override;
  void ListSetHorizontalExtent(int id, int pixels) override;
  void SetItemFont(int id, const LogFont& font) override;
  Size BaseUnits() const override { return base_; }
  void End(int result) override;

  // Escape and the close button: the cancel command.
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Build(const DialogTemplate& dialog);
  QWidget* Create(const ControlTemplate& control);
  QWidget* CreatePlain(const ControlTemplate& control);
  QWidget* CreateList(const ControlTemplate& control);
  QWidget* CreateCombo(const ControlTemplate& control);
  QWidget* CreateEdit(const ControlTemplate& control);
  void Place(QWidget* widget, const ControlTemplate& control);
  void Connect(QWidget* widget, const ControlTemplate& control);
  void Group(QWidget* widget, const ControlTemplate& control);
  void Send(int id, Notify notify);
  void FitTexts();
  void FitText(const Control& control);
  void FitText(QWidget* widget);
  void LineUpButtons();
  void LinkLabels();

  DialogHandler& handler_;
  ControlsLibrary library_;
  Size base_;
  std::vector<Control> controls_;
  QButtonGroup* radioGroup_ = nullptr;
  bool active_ = false;
  bool running_ = false;
  int quiet_ = 0;
  int pendingEnd_ = 0;
  bool endPending_ = false;
};

}  // namespace kl
