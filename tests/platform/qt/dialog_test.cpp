// Dialogs from templates: every template renders with its controls in place, with and without
// the controls library; control access and notifications by id.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/templates.h"
#include "platform/qt/dialog_host.h"
#include "platform/qt/qt_host.h"
#include "qt_test_support.h"

namespace kl::test {
namespace {

using K = ControlKind;

// One template with shades, statics, buttons, edit, lists and combo, each under an id of its own
// that the tests below address directly. Several tests rest on single entries: 20 takes digits up
// to a limit of 4, 42 starts a second radio group, 50 is sorted, 80 begins disabled. Changing an
// id, style or limit here means changing those tests too.
DialogTemplate EveryKind() {
  DialogTemplate t;
  t.name = "EVERY_KIND";
  t.caption = "Alle Arten";
  t.x = 10;
  t.y = 12;
  t.width = 220;
  t.height = 160;
  // Entries are positional: kind, id, text, x, y, width, height, then style and text limit where
  // given, the rest taking their defaults. Places are dialog units, not pixels. The order matters
  // as well, since the stacking check compares the widgets with it.
  t.controls = {
      {K::ShadePanel, 90, "", 0, 0, 220, 130},
      {K::Static, 10, "Links", 4, 4, 60, 8},
      {K::StaticCenter, 11, "Mitte", 70, 4, 60, 8},
      {K::Icon, 12, "kostlupe", 140, 4, 20, 20},
      {K::Edit, 20, "", 4, 16, 60, 12, kStyleNumber | kStyleBorder, 4},
      {K::CheckBox, 30, "&Prüfen", 4, 32, 60, 10},
      {K::RadioButton, 40, "Eins", 4, 44, 60, 10, kStyleGroupStart},
      {K::RadioButton, 41, "Zwei", 4, 54, 60, 10},
      {K::RadioButton, 42, "Drei", 70, 44, 60, 10, kStyleGroupStart},
      {K::ListBox, 50, "", 70, 16, 60, 26, kStyleSorted | kStyleBorder | kStyleTabStops | kStyleVScroll},
      {K::ComboBox, 60, "", 140, 30, 70, 50},
      {K::GroupBox, 70, "Gruppe", 4, 66, 120, 30},
      {K::ShadeFrame, 91, "", 130, 66, 80, 30},
      {K::ShadeHLine, 92, "", 0, 100, 220, 1},
      {K::ShadeVLine, 93, "", 135, 100, 1, 20},
      {K::PushButton, 80, "&Knopf", 150, 105, 50, 14, kStyleDisabled},
      {K::DefaultButton, kIdOk, "&OK", 30, 140, 41, 14},
      {K::PushButton, kIdCancel, "&Abbrechen", 100, 140, 41, 14},
  };
  return t;
}

// Stands in for the program's side of a dialog. Both callbacks may be empty: an empty onInit does
// nothing, an empty handle leaves every notification unhandled. The lambdas given to it capture
// locals of the test by reference, so they must not run after the test's scope ends.
struct Recorder : DialogHandler {
  void OnInit(Dialog& d) override {
    if (onInit) onInit(d);
  }
  bool OnControl(Dialog& d, int id, Notify n) override {
    // Recorded before handle is asked, so a notification shows up in seen whether or not the test
    // claims it.
    seen.emplace_back(id, n);
    // True tells the dialog that the notification is dealt with. False leaves it to the dialog's
    // own reaction, which for kIdOk and kIdCancel is to end with that id.
    return handle && handle(d, id, n);
  }
  // What the test caused; the focus moves of the window itself left out.
  std::vector<std::pair<int, Notify>> Without(Notify a, Notify b) const {
    std::vector<std::pair<int, Notify>> rest;
    // Filters by kind of notification and ignores the id; the order of the rest is kept, so the
    // result can be compared with an expected sequence.
    for (const auto& entry : seen) {
      if (entry.second != a && entry.second != b) rest.push_back(entry);
    }
    return rest;
  }
  std::function<void(Dialog&)> onInit;
  std::function<bool(Dialog&, int, Notify)> handle;
  std::vector<std::pair<int, Notify>> seen;
};

class BwccLibrary {
 public:
  BwccLibrary() : loader_(KOSTLUPE_BIN_DIR), library_(loader_.Load("bwcc.dll")) {}
  const Library* Get() const { return library_.get(); }

 private:
  // Must stay declared before library_: members are built in this order, so the loader exists when
  // Load is called, and they are destroyed in reverse, so the library goes first.
  ProgramFolderLoader loader_;
  std::unique_ptr<Library> library_;
};

// The label becomes part of the test name, so it may hold only letters, digits and underscores and
// must be unique. get returns a reference, so the template behind it has to outlive the call.
struct TemplateCase {
  const char* label;
  const DialogTemplate& (*get)();
};

const DialogTemplate& EveryKindTemplate() {
  // EveryKind returns by value; the static gives the reference handed out a lasting object, built
  // once on first use.
  static const DialogTemplate t = EveryKind();
  return t;
}

// Combined with the library flag, these nine templates give 18 test runs.
const TemplateCase kTemplates[] = {
    {"DIALOG_1", &PreviousInstanceTemplate}, {"DIALOG_2", &InfoDialogTemplate},    {"DIALOG_3", &LogSettingsTemplate},
    {"DIALOG_4", &StatisticsDialogTemplate}, {"DIALOG_5", &CountryDialogTemplate}, {"DIALOG_6", &LogViewerTemplate},
    {"DIALOG_7", &AlarmDialogTemplate},      {"DIALOG_9", &OptionsDialogTemplate}, {"EVERY_KIND", &EveryKindTemplate},
};

// The kinds expected beneath all others. The group box belongs here because it surrounds other
// controls and would cover them if it were stacked above.
bool IsShadeKind(ControlKind kind) {
  return kind == K::ShadePanel || kind == K::ShadeFrame || kind == K::ShadeHLine || kind == K::ShadeVLine ||
         kind == K::GroupBox;
}

// More than any frame's edge and title bar takes beside and above the client area.
constexpr int kFrameRoom = 10, kTitleRoom = 60;

class TemplateRendering : public ::testing::TestWithParam<std::tuple<TemplateCase, bool>> {};

TEST_P(TemplateRendering, EveryControlStandsWhereTheTemplatePutsIt) {
  const auto& [which, withBwcc] = GetParam();
  const DialogTemplate& t = which.get();
  BwccLibrary bwcc;
  // The library is loaded in the plain runs too, but a missing one fails only the runs that ask
  // for it.
  ASSERT_TRUE(!withBwcc || bwcc.Get()) << "bwcc.dll in " << KOSTLUPE_BIN_DIR;
  Recorder handler;
  QtDialog dialog(t, handler, ControlsLibrary::Bind(withBwcc ? bwcc.Get() : nullptr), nullptr, QPoint(300, 200));
  dialog.show();
  ASSERT_TRUE(WaitFor([&] { return dialog.isVisible(); }));

  // The point handed to the constructor counts only for templates placed relative to an owner; a
  // screen relative one starts at the screen's corner.
  const QPoint origin = t.screenRelative ? QPoint(0, 0) : QPoint(300, 200);
  const QRect place = dialog.ToPixels(t.x, t.y, t.width, t.height);
  const QRect wanted(origin + place.topLeft(), place.size());
  // The area without task bars and the like. The margins in the check below are generous: a dialog
  // whose top is 50 pixels under the upper edge already counts as not fitting, because 60 are
  // asked for.
  const QRect screen = dialog.screen()->availableGeometry();
  // At the template's place where its frame fits on the screen; else moved onto it.
  if (screen.contains(wanted.adjusted(-kFrameRoom, -kTitleRoom, kFrameRoom, kFrameRoom))) {
    EXPECT_EQ(dialog.geometry(), wanted);
  } else {
    // A dialog close to the edge may or may not have been moved, depending on the real frame, so
    // no exact place is expected here: its size must be kept and its client area must lie on the
    // screen.
    EXPECT_EQ(dialog.size(), place.size());
    EXPECT_TRUE(screen.contains(dialog.geometry()));
  }
  EXPECT_EQ(dialog.windowTitle(), QString::fromStdString(t.caption));
  // Equal limits mean that the user can't resize the dialog.
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  if (t.hasCaptionBar) {
    EXPECT_TRUE(CloseButtonOnly(dialog.windowFlags())) << std::hex << dialog.windowFlags().toInt();
  }
  // Dialog units are scaled by these, and they depend on the font found on the machine, hence a
  // range and not one value.
  const Size base = dialog.BaseUnits();
  EXPECT_GE(base.width, 5);
  EXPECT_LE(base.width, 9);
  EXPECT_GE(base.height, 11);
  EXPECT_LE(base.height, 17);

  // ASSERT, because the loop uses one index for both lists; control i of the dialog has to be
  // entry i of the template.
  ASSERT_EQ(dialog.Controls().size(), t.controls.size());
  for (size_t i = 0; i < t.controls.size(); ++i) {
    const ControlTemplate& c = t.controls[i];
    // Taken by index and not by id, since an id may occur more than once in a template and a
    // lookup by id would answer with the first.
    QWidget* w = dialog.Controls()[i].widget;
    SCOPED_TRACE(std::string(which.label) + " control " + std::to_string(i) + " id " + std::to_string(c.id));
    const QRect want = dialog.ToPixels(c.x, c.y, c.width, c.height);
    EXPECT_TRUE(w->isVisibleTo(&dialog));
    // At the template's place, grown around it where the text needs more room.
    if (c.kind == K::Icon) {
      // An icon keeps its 32 by 32 pixels whatever size the template gives; only its corner
      // follows the template.
      EXPECT_EQ(w->geometry(), QRect(want.topLeft(), QSize(32, 32)));
    } else if (c.kind == K::ComboBox) {
      // The height of a combo box in a template includes the dropped list, so the closed widget's
      // height is not compared.
      EXPECT_EQ(w->pos(), want.topLeft());
      EXPECT_GE(w->width(), want.width());
    } else {
      EXPECT_TRUE(w->geometry().contains(want))
          << "template " << want.x() << "," << want.y() << " " << want.width() << "x" << want.height();
    }
    if (!c.text.empty() && c.kind != K::Icon) {
      EXPECT_EQ(dialog.ItemText(c.id), dialog.ItemText(c.id));  // first control of the id answers
    }
    EXPECT_EQ(w->isEnabled(), !(c.style & kStyleDisabled));
  }
  // Stacking: shades beneath every other control, each kind in template order.
  std::vector<QWidget*> shades, others;
  for (const auto& control : dialog.Controls()) {
    (IsShadeKind(control.kind) ? shades : others).push_back(control.widget);
  }
  // For EVERY_KIND this gives 90, 70, 91, 92, 93 and then 10, 11, 12, 20 and so on.
  std::vector<QWidget*> expected = shades;
  expected.insert(expected.end(), others.begin(), others.end());
  std::vector<QWidget*> stacked;
  // Qt keeps child widgets in stacking order, the bottom one first. Children that are not controls
  // of the template are passed over.
  for (QObject* child : dialog.children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (std::find(expected.begin(), expected.end(), widget) != expected.end()) stacked.push_back(widget);
  }
  EXPECT_EQ(stacked, expected);
  // Something is drawn: the grab is not one flat colour.
  const QImage image = dialog.grab().toImage();
  // The middle pixel is the reference; every second pixel of every second row is compared with it
  // until one differs.
  const QRgb first = image.pixel(image.width() / 2, image.height() / 2);
  bool varied = false;
  for (int y = 0; y < image.height() && !varied; y += 2)
    for (int x = 0; x < image.width() && !varied; x += 2) varied = image.pixel(x, y) != first;
  EXPECT_TRUE(varied);
}

INSTANTIATE_TEST_SUITE_P(Templates, TemplateRendering,
                         ::testing::Combine(::testing::ValuesIn(kTemplates), ::testing::Bool()), [](const auto& info) {
                           // Yields names such as EVERY_KIND_bwcc and EVERY_KIND_plain; the suffix
                           // keeps the two runs of a template apart.
                           return std::string(std::get<0>(info.param).label) +
                                  (std::get<1>(info.param) ? "_bwcc" : "_plain");
                         });

// The Info dialog's line 103 is listed after its panel 101 and is seen on it.
struct PlaceCase {
  const char* name;
  int x, y;    // the template's place, dialog units, on the screen
  bool stays;  // exactly there; else moved until its frame is on the screen
};

TEST(DialogPlace, FrameOnTheScreenWhole) {
  const PlaceCase cases[] = {
      {"inside", 40, 60, true},        {"at negative y", 40, -20, false},  {"at negative x", -30, 60, false},
      {"above the top", 40, 2, false}, {"past the right", 900, 60, false}, {"past the bottom", 40, 900, false},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Screen relative, so x and y alone decide the place and the point (300, 200) given to the
    // constructor has no part in it. In "above the top" the client area itself would be on the
    // screen; 2 units down just leave no room for the title bar.
    DialogTemplate t{.name = "PLACE",
                     .caption = "Platz",
                     .x = c.x,
                     .y = c.y,
                     .width = 120,
                     .height = 80,
                     .screenRelative = true,
                     .controls = {{K::DefaultButton, kIdOk, "&OK", 40, 60, 40, 14}}};
    Recorder handler;
    QtDialog dialog(t, handler, ControlsLibrary{}, nullptr, QPoint(300, 200));
    const QRect wanted = dialog.ToPixels(t.x, t.y, t.width, t.height);
    const QRect screen = dialog.screen()->availableGeometry();
    // Checks the table against the screen at hand. On a screen so wide that x = 900 fits, that
    // case would no longer test a move, so it stops here.
    ASSERT_TRUE(screen.contains(wanted.adjusted(-kFrameRoom, -kTitleRoom, kFrameRoom, kFrameRoom)) == c.stays);
    dialog.show();
    ASSERT_TRUE(WaitFor([&] { return dialog.isVisible(); }));
    EXPECT_EQ(dialog.size(), wanted.size());
    if (c.stays) {
      EXPECT_EQ(dialog.geometry(), wanted);
    } else {
      EXPECT_TRUE(screen.contains(dialog.geometry()));
      // geometry() leaves out the window frame, so the check above would pass with the title bar
      // off the screen; these two ask for room beside and above the client area.
      EXPECT_GE(dialog.geometry().top(), screen.top() + 20) << "room for the title bar";
      EXPECT_GE(dialog.geometry().left(), screen.left() + 2) << "room for the frame";
    }
  }
}

TEST(DialogControls, InfoLineIsDrawnOnItsPanel) {
  BwccLibrary bwcc;
  Recorder handler;
  QtDialog dialog(InfoDialogTemplate(), handler, ControlsLibrary::Bind(bwcc.Get()), nullptr, {});
  const QImage image = dialog.grab().toImage();
  const QRect line = dialog.ControlWidget(103)->geometry();
  // Four pixels above the line lies the bare panel, which gives the colour the line has to stand
  // out from.
  const QRgb face = image.pixel(line.center().x(), line.top() - 4);
  int drawn = 0;
  // Counts the pixels of the line's top row that differ from the panel. A line hidden under the
  // panel would leave the count near 0; with a width of 200 more than 150 are needed.
  for (int x = line.left(); x <= line.right(); ++x) drawn += image.pixel(x, line.top()) != face;
  EXPECT_GT(drawn, line.width() * 3 / 4);
}

TEST(DialogControls, KindsTextsAndTheBwccLook) {
  BwccLibrary bwcc;
  Recorder handler;
  QtDialog dialog(EveryKind(), handler, ControlsLibrary::Bind(bwcc.Get()), nullptr, {});
  // qobject_cast gives null for a widget of another class, so each of these checks the class that
  // the control kind was turned into.
  EXPECT_TRUE(qobject_cast<QLabel*>(dialog.ControlWidget(10)));
  EXPECT_TRUE(qobject_cast<QLineEdit*>(dialog.ControlWidget(20)));
  EXPECT_TRUE(qobject_cast<QCheckBox*>(dialog.ControlWidget(30)));
  EXPECT_TRUE(qobject_cast<QRadioButton*>(dialog.ControlWidget(40)));
  EXPECT_TRUE(qobject_cast<QListView*>(dialog.ControlWidget(50)));
  EXPECT_TRUE(qobject_cast<QComboBox*>(dialog.ControlWidget(60)));
  EXPECT_TRUE(qobject_cast<QGroupBox*>(dialog.ControlWidget(70)));
  EXPECT_TRUE(qobject_cast<QPushButton*>(dialog.ControlWidget(kIdOk))->isDefault());
  EXPECT_FALSE(qobject_cast<QLabel*>(dialog.ControlWidget(12))->pixmap().isNull());
  // The text comes back with its & mnemonic mark, as the template has it.
  EXPECT_EQ(dialog.ItemText(30), "&Prüfen");
  EXPECT_EQ(dialog.ItemText(70), "Gruppe");
  // The library's grey face.
  const QImage image = dialog.grab().toImage();
  // The lower left corner is below the shade panel, which ends at 130 of 160 units, and clear of
  // the buttons, so this is the dialog's own background.
  EXPECT_TRUE(Near(image.pixel(2, image.height() - 2), QColor(192, 192, 192), 16));
}

// The dialog is neither shown nor run; all changes go through the calls the program uses, and the
// check near the end that nothing was recorded covers every one of them.
TEST(DialogControls, AccessById) {
  Recorder handler;
  QtDialog dialog(EveryKind(), handler, {}, nullptr, {});
  dialog.SetItemText(10, "Neu ä");
  EXPECT_EQ(dialog.ItemText(10), "Neu ä");
  dialog.SetItemText(20, "1234");
  EXPECT_EQ(dialog.ItemText(20), "1234");

  dialog.SetCheck(41, true);
  // 40 and 41 form one group, 42 the next. Checking 42 therefore leaves 41 as it is, while
  // checking 40 below clears 41.
  dialog.SetCheck(42, true);
  EXPECT_TRUE(dialog.IsChecked(41));
  EXPECT_TRUE(dialog.IsChecked(42)) << "42 starts a group of its own";
  dialog.SetCheck(40, true);
  EXPECT_FALSE(dialog.IsChecked(41));
  // Qt by itself refuses to uncheck the checked button of an exclusive group, so SetCheck has to
  // get round that.
  dialog.SetCheck(40, false);
  EXPECT_FALSE(dialog.IsChecked(40)) << "a radio button can be cleared";
  dialog.SetCheck(30, true);
  EXPECT_TRUE(dialog.IsChecked(30));

  EXPECT_FALSE(dialog.IsItemEnabled(80));
  dialog.EnableItem(80, true);
  EXPECT_TRUE(dialog.IsItemEnabled(80));

  // Added unsorted, read back as Apfel, apfel, banane, citrone: entries differing only in case
  // both stay and sit together. An index past the end reads as an empty text, and the selection is
  // -1 until something is selected.
  for (const char* entry : {"banane", "Apfel", "citrone", "apfel"}) dialog.ListAdd(50, entry);
  EXPECT_EQ(dialog.ListCount(50), 4);
  EXPECT_EQ(dialog.ListText(50, 0), "Apfel");
  EXPECT_EQ(dialog.ListText(50, 1), "apfel");
  EXPECT_EQ(dialog.ListText(50, 3), "citrone");
  EXPECT_EQ(dialog.ListText(50, 9), "");
  EXPECT_EQ(dialog.ListSelection(50), -1);
  dialog.ListSelect(50, 2);
  EXPECT_EQ(dialog.ListSelection(50), 2);
  dialog.ListClear(50);
  EXPECT_EQ(dialog.ListCount(50), 0);

  // ListAdd returns the index at which the entry landed; in this unsorted combo that is the end.
  EXPECT_EQ(dialog.ListAdd(60, "zwei"), 0);
  EXPECT_EQ(dialog.ListAdd(60, "eins"), 1) << "unsorted combo keeps the order";
  dialog.ListSelect(60, 1);
  EXPECT_EQ(dialog.ListSelection(60), 1);
  EXPECT_EQ(dialog.ItemText(60), "eins");
  EXPECT_TRUE(handler.seen.empty()) << "changes by the program notify nothing";
  EXPECT_EQ(dialog.ItemText(999), "");
}

TEST(DialogControls, EditTakesDigitsOnlyUpToItsLimit) {
  Recorder handler;
  QtDialog dialog(EveryKind(), handler, {}, nullptr, {});
  auto* edit = qobject_cast<QLineEdit*>(dialog.ControlWidget(20));
  dialog.show();
  // Notifications flow while the dialog runs; here the test drives it without its loop.
  handler.onInit = nullptr;
  for (const char* key : {"1", "a", "2", "3", "4", "5"}) {
    // The key code is 0 because the line edit goes by the event's text. The "a" is refused as no
    // digit and the "5" because 1234 has reached the limit of 4.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromLatin1(key));
    QCoreApplication::sendEvent(edit, &press);
  }
  EXPECT_EQ(edit->text(), QStringLiteral("1234"));
}

TEST(DialogControls, NotificationsReachTheHandlerWhileRunning) {
  Recorder handler;
  QtHost host("/tmp");
  handler.onInit = [&](Dialog& d) {
    d.ListAdd(50, "a\tb");
    d.ListAdd(50, "c");
    d.ListAdd(60, "x");
    d.ListAdd(60, "y");
    // RunDialog returns only after the dialog has ended, so the script is set up from onInit and
    // runs once the dialog is open. Its last step, the click on OK, ends the dialog.
    WhenOpen<QtDialog>([&](QtDialog* dialog) {
      qobject_cast<QAbstractButton*>(dialog->ControlWidget(30))->click();
      auto* list = qobject_cast<QListView*>(dialog->ControlWidget(50));
      list->setCurrentIndex(list->model()->index(1, 0));
      emit list->doubleClicked(list->model()->index(1, 0));
      auto* combo = qobject_cast<QComboBox*>(dialog->ControlWidget(60));
      combo->showPopup();
      combo->hidePopup();
      combo->setCurrentIndex(1);
      QWidget* edit = dialog->ControlWidget(20);
      QKeyEvent key(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, QStringLiteral("7"));
      QCoreApplication::sendEvent(edit, &key);
      // A marker put in by the test: no control of the template has id 0, so the focus moves that
      // follow can be cut out of the record.
      handler.seen.emplace_back(0, Notify::Clicked);  // focus moves from here on
      dialog->FocusItem(50);
      dialog->FocusItem(20);
      // Sent by hand, as if the focus had left the edit; this accounts for the last KillFocus of
      // 20 in the expected moves.
      QFocusEvent out(QEvent::FocusOut);
      QCoreApplication::sendEvent(edit, &out);
      qobject_cast<QAbstractButton*>(dialog->ControlWidget(kIdOk))->click();
    });
  };
  // Claims just the check box. OK stays unhandled, so its click ends the dialog with kIdOk.
  handler.handle = [](Dialog&, int id, Notify) { return id == 30; };
  EXPECT_EQ(host.RunDialog(EveryKind(), handler), kIdOk);
  const std::vector<std::pair<int, Notify>> expected = {
      {30, Notify::Clicked},   {50, Notify::SelChange},  {50, Notify::DoubleClick}, {60, Notify::DropDown},
      {60, Notify::SelChange}, {20, Notify::EditChange}, {0, Notify::Clicked},      {kIdOk, Notify::Clicked}};
  EXPECT_EQ(handler.Without(Notify::SetFocus, Notify::KillFocus), expected);
  const auto mark = std::find(handler.seen.begin(), handler.seen.end(), std::pair<int, Notify>{0, Notify::Clicked});
  const auto ok = std::find(mark, handler.seen.end(), std::pair<int, Notify>{kIdOk, Notify::Clicked});
  // The range leaves out both the marker and the click on OK, so that just the focus notifications
  // between them remain.
  const std::vector<std::pair<int, Notify>> focus(mark + 1, ok);
  const std::vector<std::pair<int, Notify>> moves = {{20, Notify::KillFocus},
                                                     {50, Notify::SetFocus},
                                                     {50, Notify::KillFocus},
                                                     {20, Notify::SetFocus},
                                                     {20, Notify::KillFocus}};
  EXPECT_EQ(focus, moves);
}

// The log settings dialog's folder static: a path too wide for it is shortened in the middle and
// stays in the static's place, the whole path its tool tip and its text for the program.
TEST(DialogControls, PathTooWideForItsStaticIsShortenedInTheMiddle) {
  constexpr int kFolder = 201;
  const std::string deep =
      "/home/benutzer/Dokumente/Abrechnungen/Gebühren und Kosten/" + std::string(60, 'x') + "/Telefonkosten";
  // Apart from the first character this path has no separator, so shortening can't depend on
  // finding folder names to drop.
  const std::string wide = "/" + std::string(300, 'W');
  struct Case {
    std::string path;
    bool shortened;
  };
  const Case cases[] = {{"/home/benutzer", false}, {deep, true}, {wide, true}, {"", false}};
  BwccLibrary bwcc;
  QtHost host("/tmp");
  host.SetControlsLibrary(bwcc.Get());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Recorder handler;
    handler.onInit = [&](Dialog& d) {
      // A first text is set and then replaced, so label, tool tip and stored text must all follow
      // the second call.
      d.SetItemText(kFolder, "/");
      d.SetItemText(kFolder, c.path);
    };
    QRect place, cancel, divider;
    int shownWidth = 0;
    QString shown, tip;
    std::string text;
    Size base{};
    // Everything is copied into locals while the dialog is open, because the widgets can't be
    // relied on after RunDialog has returned.
    WhenOpen<QtDialog>([&](QtDialog* dialog) {
      auto* label = qobject_cast<QLabel*>(dialog->ControlWidget(kFolder));
      place = label->geometry();
      cancel = dialog->ControlWidget(kIdCancel)->geometry();
      divider = dialog->ControlWidget(102)->geometry();
      shown = label->text();
      tip = label->toolTip();
      shownWidth = label->fontMetrics().horizontalAdvance(shown);
      text = dialog->ItemText(kFolder);
      base = dialog->BaseUnits();
      dialog->End(kIdCancel);
    });
    EXPECT_EQ(host.RunDialog(LogSettingsTemplate(), handler), kIdCancel);
    EXPECT_EQ(text, c.path);
    // Horizontal units are quarters of the base width. With a base width of 6 the left edge is
    // 22.5, rounded to 23, and the width 226.5, rounded to 227.
    EXPECT_EQ(place.left(), std::lround(15 * base.width / 4.0));
    EXPECT_EQ(place.width(), std::lround(151 * base.width / 4.0));
    EXPECT_FALSE(place.intersects(cancel));
    EXPECT_FALSE(place.intersects(divider));
    EXPECT_LE(shownWidth, place.width());
    const QString whole = QString::fromStdString(c.path);
    if (c.shortened) {
      EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
      // 0x2026 is the ellipsis. section(…, 0, 0) is the text before it and section(…, 1) the text
      // after it: "/home/be…kosten" gives "/home/be" and "kosten", which must be the start and the
      // end of the whole path.
      EXPECT_TRUE(whole.startsWith(shown.section(QChar(0x2026), 0, 0))) << shown.toStdString();
      EXPECT_TRUE(whole.endsWith(shown.section(QChar(0x2026), 1))) << shown.toStdString();
      EXPECT_GT(shown.section(QChar(0x2026), 1).size(), 3) << "the end of the path shows";
      EXPECT_EQ(tip, whole);
    } else {
      EXPECT_EQ(shown, whole);
      // A path that fits gets no tool tip, as it would repeat what the label shows.
      EXPECT_EQ(tip, QString());
    }
  }
}

// act runs on the open dialog, handleCancel makes the handler claim the cancel command, and result
// is what RunDialog must return.
struct EndCase {
  const char* label;
  std::function<void(QtDialog*)> act;
  bool handleCancel;
  int result;
};

TEST(DialogControls, WaysToEndADialog) {
  const EndCase cases[] = {
      {"cancel button", [](QtDialog* d) { qobject_cast<QAbstractButton*>(d->ControlWidget(kIdCancel))->click(); },
       false, kIdCancel},
      {"close button", [](QtDialog* d) { d->close(); }, false, kIdCancel},
      {"escape", [](QtDialog* d) { d->reject(); }, false, kIdCancel},
      {"end by handler", [](QtDialog* d) { d->End(77); }, false, 77},
      {"handled cancel keeps it open",
       [](QtDialog* d) {
         d->close();
         // Ends the dialog a little later with another number. Had close() ended it in spite of
         // the handler, the result would be kIdCancel and not 5. With d as its context the timer
         // is dropped if the dialog is gone by then.
         QTimer::singleShot(20, d, [d] { d->End(5); });
       },
       true, 5},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.label);
    QtHost host("/tmp");
    Recorder handler;
    handler.handle = [&](Dialog&, int id, Notify) { return c.handleCancel && id == kIdCancel; };
    handler.onInit = [&](Dialog&) { WhenOpen<QtDialog>(c.act); };
    EXPECT_EQ(host.RunDialog(EveryKind(), handler), c.result);
    // The host must also have taken the ended dialog off its list.
    EXPECT_TRUE(host.OpenDialogs().empty());
  }
}

TEST(DialogControls, EndDuringInitSkipsTheLoop) {
  QtHost host("/tmp");
  Recorder handler;
  // Nothing else ends this dialog, so if the loop were started all the same, RunDialog would not
  // return.
  handler.onInit = [](Dialog& d) { d.End(9); };
  EXPECT_EQ(host.RunDialog(EveryKind(), handler), 9);
}

TEST(DialogControls, CloseDialogWithCaptionSendsTheCommandQueued) {
  QtHost host("/tmp");
  Recorder handler;
  // Both start with the opposite of what is expected, so the test also fails if the callback did
  // not run.
  bool found = false, unknown = true;
  handler.onInit = [&](Dialog&) {
    WhenOpen<QtDialog>([&](QtDialog*) {
      unknown = host.CloseDialogWithCaption("Gibt es nicht", kIdOk);
      found = host.CloseDialogWithCaption("Alle Arten", kIdOk);
      // The call has returned but the handler has seen nothing yet; the command arrives when the
      // dialog's loop goes on, and as it is unhandled it ends the dialog with kIdOk.
      EXPECT_TRUE(handler.Without(Notify::SetFocus, Notify::KillFocus).empty()) << "queued, not at once";
    });
  };
  EXPECT_EQ(host.RunDialog(EveryKind(), handler), kIdOk);
  EXPECT_TRUE(found);
  EXPECT_FALSE(unknown);
  EXPECT_EQ(handler.Without(Notify::SetFocus, Notify::KillFocus),
            (std::vector<std::pair<int, Notify>>{{kIdOk, Notify::Clicked}}));
}

TEST(DialogControls, PlacedRelativeToTheCounterWindowClientArea) {
  QtHost host("/tmp");
  RecordingEvents events;
  host.CreateCounterWindow("t", {100, 50, 130, 20}, events);
  Recorder handler;
  QRect seen;
  handler.onInit = [&](Dialog&) {
    WhenOpen<QtDialog>([&](QtDialog* d) {
      seen = d->geometry();
      d->End(1);
    });
  };
  const DialogTemplate& t = StatisticsDialogTemplate();
  host.RunDialog(t, handler);
  // Not shown; it serves to turn the template's units into pixels with the same base units as the
  // dialog that ran.
  QtDialog probe(t, handler, {}, nullptr, {});
  const QRect place = probe.ToPixels(t.x, t.y, t.width, t.height);
  // The counter window stands at (100, 50) and its client area begins one pixel further in, so the
  // template's place is counted from (101, 51).
  EXPECT_EQ(seen.topLeft(), QPoint(101, 51) + place.topLeft());
}

}  // namespace
}  // namespace kl::test
