#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "platform/log_font.h"

namespace kl {

enum class ControlKind {
  Static,         // left-aligned static text ("BorStatic")
  StaticCenter,   // centred static text
  StaticRight,    // right-aligned static text
  Icon,           // the program's icon
  PushButton,     // "BorBtn"
  DefaultButton,  // "BorBtn", the default push button
  CheckBox,       // "BorCheck", automatic
  RadioButton,    // "BorRadio", automatic; a group runs until the next control that starts one
  Edit,           // single-line edit field
  ListBox,
  ComboBox,    // drop-down list
  GroupBox,    // a titled frame
  ShadePanel,  // "BorShade" raised panel
  ShadeFrame,  // "BorShade" recessed frame
  ShadeHLine,  // "BorShade" horizontal line
  ShadeVLine,  // "BorShade" vertical line
};

// Style flags of a control.
enum ControlStyle : uint32_t {
  kStyleNone = 0,
  kStyleGroupStart = 1u << 0,  // starts a group of radio buttons
  kStyleSorted = 1u << 1,      // list or combo box keeps its entries sorted
  kStyleTabStops = 1u << 2,    // list box expands tab characters
  kStyleVScroll = 1u << 3,
  kStyleBorder = 1u << 4,
  kStyleDisabled = 1u << 5,
  kStyleNumber = 1u << 6,  // edit field takes digits only
  kStyleReadOnly = 1u << 7,
  kStyleHScroll = 1u << 8,
  kStyleGreyFace = 1u << 9,    // list box drawn on the dialog's light grey, not on white
  kStyleNoTabStop = 1u << 10,  // Tab passes the control by; a click still gives it the focus
  // A static showing a path: where the path is wider than the static, it shows the path shortened
  // in the middle ("/home/…/Telefonkosten") and the whole path as its tool tip. Its text, as the
  // program sets and reads it, stays the whole path.
  kStylePathEllipsis = 1u << 11,
  // A list box where Return opens the entry as a double click does, instead of the default button.
  kStyleOpenOnReturn = 1u << 12,
  kStylePassword = 1u << 13,  // edit field shows no character typed
};

// A control in dialog units. A static's "&" letter moves the focus to the next control that takes
// it, which the static also names for a screen reader; a list or combo box's text is its name
// where no static names it so.
struct ControlTemplate {
  ControlKind kind = ControlKind::Static;
  int id = 0;
  std::string text;
  int x = 0, y = 0, width = 0, height = 0;
  uint32_t style = kStyleNone;
  int maxLength = 0;  // edit fields: at most this many characters, 0 = no limit
};

// A dialog resource: its place and size in dialog units, its caption and controls.
struct DialogTemplate {
  std::string name;  // "DIALOG_1" ...
  std::string caption;
  int x = 0, y = 0, width = 0, height = 0;
  bool screenRelative = false;  // x, y relative to the screen instead of the owner
  bool hasCaptionBar = true;
  std::string fontFace = "MS Sans Serif";
  int fontPoints = 8;
  std::vector<ControlTemplate> controls;
};

enum class Notify { Clicked, SelChange, DoubleClick, DropDown, SetFocus, KillFocus, EditChange };

// Lines a list box shows straight from a buffer its owner keeps, without a copy per line.
class ListLines {
 public:
  virtual ~ListLines() = default;
  virtual int Count() const = 0;
  virtual std::string_view Line(int index) const = 0;  // UTF-8
  // The line as a screen reader reads it.
  virtual std::string Spoken(int index) const { return std::string(Line(index)); }
};

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
// The help button; F1 in any dialog is its click, also where the dialog shows no such button.
constexpr int kIdHelp = 999;

// An open dialog. Controls are addressed by id; where ids repeat, the first control with the id
// answers.
class Dialog {
 public:
  virtual ~Dialog() = default;
  virtual void SetItemText(int id, std::string_view text) = 0;
  virtual std::string ItemText(int id) const = 0;
  virtual void SetCheck(int id, bool checked) = 0;
  virtual bool IsChecked(int id) const = 0;
  virtual void EnableItem(int id, bool enabled) = 0;
  virtual bool IsItemEnabled(int id) const = 0;
  virtual void FocusItem(int id) = 0;
  // List and combo boxes.
  virtual void ListClear(int id) = 0;
  virtual int ListAdd(int id, std::string_view text) = 0;  // index of the new entry
  virtual int ListCount(int id) const = 0;
  virtual std::string ListText(int id, int index) const = 0;
  virtual int ListSelection(int id) const = 0;  // -1 = none
  virtual void ListSelect(int id, int index) = 0;
  // The lines of a list box from a buffer (ListAdd and ListClear afterwards work on a copy).
  virtual void ListSetLines(int id, std::shared_ptr<const ListLines> lines) = 0;
  // Tab stops of a list box with tab stops, in dialog units; none: one every 32 units.
  virtual void ListSetTabStops(int id, const std::vector<int>& stops) = 0;
  // The width in pixels that a list box's horizontal scroll bar scrolls over.
  virtual void ListSetHorizontalExtent(int id, int pixels) = 0;
  virtual void SetItemFont(int id, const LogFont& font) = 0;
  // What one dialog unit is: a quarter of the width and an eighth of the height, in pixels.
  virtual Size BaseUnits() const = 0;
  virtual void End(int result) = 0;
};

// The logic of a dialog.
class DialogHandler {
 public:
  virtual ~DialogHandler() = default;
  virtual void OnInit(Dialog&) {}
  // A notification of a control. Returns true when handled; a click on OK (1) or Cancel (2)
  // that is not handled ends the dialog with that id.
  virtual bool OnControl(Dialog&, int /*id*/, Notify) { return false; }
};

// A dialog's handler with a help topic for F1, where the dialog has no help button of its own.
class WithHelpTopic : public DialogHandler {
 public:
  WithHelpTopic(DialogHandler& inner, std::function<void()> showHelp) : inner_(inner), showHelp_(std::move(showHelp)) {}
  void OnInit(Dialog& dialog) override { inner_.OnInit(dialog); }
  bool OnControl(Dialog& dialog, int id, Notify notify) override {
    if (inner_.OnControl(dialog, id, notify)) return true;
    if (id != kIdHelp || notify != Notify::Clicked) return false;
    showHelp_();
    return true;
  }

 private:
  DialogHandler& inner_;
  std::function<void()> showHelp_;
};

}  // namespace kl
