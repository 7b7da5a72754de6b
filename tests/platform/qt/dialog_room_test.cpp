// Every dialog of the program, opened by the program itself on the Qt host at the reference font:
// no control's text needs more room than the control has, and no two controls with text overlap.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "app/counter_window.h"
#include "app/templates.h"
#include "platform/clock.h"
#include "platform/qt/dialog_host.h"
#include "platform/qt/help_viewer.h"
#include "platform/qt/hint_window.h"
#include "platform/qt/qt_host.h"
#include "platform/qt/text_room.h"
#include "qt_test_support.h"
#include "support/fake_call_monitor.h"
#include "support/program_fixture.h"

namespace kl::test {
namespace {

// The width is taken with the mnemonic flag, so a single "&" that only underlines its letter adds
// nothing and "&&" counts as one drawn ampersand. Cut compares this width with the room a button,
// a check or a combo box entry has.
int TextWidth(const QWidget* w, const QString& text) {
  return w->fontMetrics().size(Qt::TextShowMnemonic, text).width();
}

// Asks the widget's own style for one part of the button, with the option filled in as for
// painting. The rectangle therefore leaves out frames, margins and the check or radio indicator
// according to the style in use, and a change of style changes the room without a change here.
QRect ButtonContents(const QAbstractButton* button, QStyle::SubElement element) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  option.icon = button->icon();
  option.iconSize = button->iconSize();
  // A style can set aside a frame around a button that may become the default one, which narrows
  // its contents. Without this flag the room would come out larger than the text really gets, and
  // a cut caption could pass.
  if (auto* push = qobject_cast<const QPushButton*>(button); push && push->autoDefault()) {
    option.features |= QStyleOptionButton::AutoDefaultButton;
  }
  return button->style()->subElementRect(element, &option, button);
}

// What of the control's text does not fit; empty when all of it does.
std::string Cut(const QWidget* w) {
  // Push buttons must be asked for first: QPushButton is a QAbstractButton too, and the next
  // branch would measure it with the contents of a check box.
  if (auto* push = qobject_cast<const QPushButton*>(w)) {
    // A button with an icon needs the icon's width and a gap of 4 px beside the text. With a text
    // of 40 px and an icon 16 px wide the need is 40 + 16 + 4 = 60 px.
    int need = TextWidth(w, push->text()) + (push->icon().isNull() ? 0 : push->iconSize().width() + 4);
    int room = ButtonContents(push, QStyle::SE_PushButtonContents).width();
    if (need > room) return "button needs " + std::to_string(need) + " px, has " + std::to_string(room);
  } else if (auto* check = qobject_cast<const QAbstractButton*>(w)) {
    bool radio = qobject_cast<const QRadioButton*>(w);
    int room = ButtonContents(check, radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents).width();
    int need = TextWidth(w, check->text());
    if (need > room) return "check or radio needs " + std::to_string(need) + " px, has " + std::to_string(room);
  } else if (auto* label = qobject_cast<const QLabel*>(w); label && label->pixmap().isNull()) {
    // The text is laid out in the label's own contents rectangle with its alignment and wrapping,
    // so a wrapped text shows its lack of room as extra height and an unwrapped one as extra
    // width. Both are compared. Labels that carry a picture do not get here, since the branch
    // condition leaves them out.
    const QRect room = label->contentsRect();
    const int flags = (label->wordWrap() ? Qt::TextWordWrap : 0) | int(label->alignment());
    const QRect need = label->fontMetrics().boundingRect(room, flags, label->text());
    if (need.height() > room.height() || need.width() > room.width()) {
      return "label needs " + std::to_string(need.width()) + "x" + std::to_string(need.height()) + ", has " +
             std::to_string(room.width()) + "x" + std::to_string(room.height());
    }
  } else if (auto* combo = qobject_cast<const QComboBox*>(w)) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.frame = combo->hasFrame();
    int room =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width();
    // All entries are measured, not just the current one, as another may be chosen later. Each
    // gets 2 px on top of its text width, so an entry of 59 px fails in an edit field of 60. The
    // first entry that is too wide ends the check and is named in the result.
    for (int i = 0; i < combo->count(); ++i) {
      if (TextWidth(w, combo->itemText(i)) + 2 > room) return "entry " + combo->itemText(i).toStdString() + " cut";
    }
  }
  return {};
}

// Decides which controls count for the overlap check and for the check against the dialog's edges.
// Empty buttons and labels and labels with a picture do not, so they may lie under or around
// others. A combo box counts even with nothing chosen; line edits and lists do not count.
bool HasText(const QWidget* w) {
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) return !b->text().isEmpty();
  if (auto* l = qobject_cast<const QLabel*>(w)) return !l->text().isEmpty() && l->pixmap().isNull();
  return qobject_cast<const QComboBox*>(w) != nullptr;
}

// What Inspect brings back from one dialog: its object name, which tells that the intended dialog
// came up, and one line for each fault found. No faults is the good result.
struct Opened {
  std::string name;
  std::vector<std::string> faults;
};

// One layout to work out. A slot in buttons is a button's place and the width its text needs,
// others are the places of the remaining controls, and expected holds the new places in the order
// of buttons.
struct LineUpCase {
  const char* label;
  std::vector<ButtonSlot> buttons;
  std::vector<QRect> others;
  std::vector<QRect> expected;
};

TEST(LinedUpButtons, GrowTogetherAndStayInTheDialog) {
  const QRect area(0, 0, 300, 200);
  // Worked through for the row: two buttons of 70 px at 50 and 130 need 60 and 90, so both become
  // 90 wide. With the gap of 10 they span 190 instead of 150, and around the old middle of 125
  // that runs from 30 to 220. At the edge, the same sum gives 120 to 330 for two of 100 px, which
  // is pushed back by 30 to end at the area's 300. A lone button under a list ends at 290 like the
  // list, so it grows to the left.
  const LineUpCase cases[] = {
      {"nothing needs more room",
       {{{10, 10, 70, 20}, 50}, {{90, 10, 70, 20}, 70}},
       {},
       {{10, 10, 70, 20}, {90, 10, 70, 20}}},
      {"a row keeps its gap and its middle",
       {{{50, 170, 70, 20}, 60}, {{130, 170, 70, 20}, 90}},
       {},
       {{30, 170, 90, 20}, {130, 170, 90, 20}}},
      {"a column keeps its middle",
       {{{200, 10, 70, 20}, 70}, {{200, 40, 70, 20}, 80}, {{200, 70, 70, 20}, 60}},
       {},
       {{195, 10, 80, 20}, {195, 40, 80, 20}, {195, 70, 80, 20}}},
      {"a column member of a row follows it",
       {{{20, 170, 70, 20}, 90}, {{100, 170, 70, 20}, 70}, {{100, 100, 70, 20}, 70}},
       {},
       {{0, 170, 90, 20}, {100, 170, 90, 20}, {100, 100, 90, 20}}},
      {"a row at the edge stays inside",
       {{{150, 170, 70, 20}, 70}, {{230, 170, 70, 20}, 100}},
       {},
       {{90, 170, 100, 20}, {200, 170, 100, 20}}},
      {"alone, under a list's right edge", {{{220, 10, 70, 20}, 80}}, {{10, 40, 280, 150}}, {{210, 10, 80, 20}}},
      {"alone, beside a label's left edge", {{{20, 10, 70, 20}, 80}}, {{20, 40, 100, 13}}, {{20, 10, 80, 20}}},
      {"alone", {{{100, 10, 70, 20}, 80}}, {{0, 40, 50, 13}}, {{95, 10, 80, 20}}},
  };
  for (const LineUpCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(LinedUpButtons(c.buttons, c.others, area), c.expected);
  }
}

// The program in a folder of its own, on the Qt host offscreen.
class ProgramDialogs : public ::testing::Test {
 protected:
  // The program's files and its settings are in place before the window is built and created on
  // that folder. A test that needs further files copies them itself before it opens the dialog
  // concerned.
  void SetUp() override {
    for (const char* file : {"kostar01.dll", "kostar02.dll", "bwcc.dll"}) {
      CopyFile(std::string(KOSTLUPE_BIN_DIR) + "/" + file, dir.File(file));
    }
    // The log path points into the test's own folder, so runs counted here are written to its
    // kostlupe.log, where the tests read them back, and not to a folder outside the test.
    WriteFile(dir.File("kostlupe.ini"),
              "[intern]\r\nfirsttime=1\r\n[alarm]\r\nzeit=65535\r\ngebuehren=65535\r\n"
              "[protokoll]\r\nprotokollpfad=" +
                  dir.Path() + "\r\n");
    window = std::make_unique<CounterWindow>(host, clock, loader, StartInfo{dir.File("kostlupe"), {}});
    window->Create();
  }
  // The program's window goes first, while the host, the clock, the loader and the folder it was
  // built on still exist.
  void TearDown() override { window.reset(); }

  // Opens a dialog, records what is cut or overlaps, and closes it.
  Opened Inspect(const std::function<void()>& open) {
    // The check is registered before the dialog is opened, because open() comes back only once the
    // dialog has ended. The callback runs while the dialog is up, fills seen and ends it. If it
    // never runs, the name stays empty and the caller's comparison of names fails.
    Opened seen;
    WhenOpen<QtDialog>([&seen](QtDialog* dialog) {
      seen.name = dialog->objectName().toStdString();
      const auto& controls = dialog->Controls();
      for (size_t i = 0; i < controls.size(); ++i) {
        const QWidget* w = controls[i].widget;
        const std::string where = "control " + std::to_string(i) + " (id " + std::to_string(controls[i].id) + ")";
        if (std::string cut = Cut(w); !cut.empty()) seen.faults.push_back(where + ": " + cut);
        if (HasText(w) && !dialog->rect().contains(w->geometry())) seen.faults.push_back(where + " leaves the dialog");
        // Starting at i + 1 compares a pair once and never a control with itself. Controls whose
        // edges merely touch are no overlap, since QRect::intersects wants at least one shared
        // pixel.
        for (size_t j = i + 1; j < controls.size(); ++j) {
          const QWidget* other = controls[j].widget;
          if (HasText(w) && HasText(other) && w->geometry().intersects(other->geometry())) {
            seen.faults.push_back(where + " overlaps control " + std::to_string(j) + " (id " +
                                  std::to_string(controls[j].id) + ")");
          }
        }
      }
      // Ends the dialog so that open() can return. Cancel is used so that the inspection does not
      // confirm the dialog's settings.
      dialog->End(kIdCancel);
    });
    open();
    return seen;
  }

  // The order of these members matters: the host and the loader are built from the folder's path,
  // so the folder has to be declared before them. The window is made later, in SetUp.
  TempDir dir;
  QtHost host{dir.Path()};
  SystemClock clock;
  ProgramFolderLoader loader{dir.Path()};
  std::unique_ptr<CounterWindow> window;
};

TEST_F(ProgramDialogs, NoTextIsCutAndNothingOverlaps) {
  struct Case {
    const char* name;
    std::function<void(CounterWindow&, QtHost&)> open;
  };
  // A handler without behaviour of its own is enough for DIALOG_1, which is run here straight from
  // its template, while the other dialogs are opened through the counter window's methods.
  DialogHandler plain;
  const Case cases[] = {
      {"DIALOG_1", [&](CounterWindow&, QtHost& h) { h.RunDialog(PreviousInstanceTemplate(), plain); }},
      {"DIALOG_2", [](CounterWindow& w, QtHost&) { w.InfoDialog(); }},
      {"DIALOG_3", [](CounterWindow& w, QtHost&) { w.LogSettingsDialog(); }},
      {"DIALOG_4", [](CounterWindow& w, QtHost&) { w.StatisticsDialog(); }},
      {"DIALOG_5", [](CounterWindow& w, QtHost&) { w.CountryTariffDialog(); }},
      {"DIALOG_6",
       [](CounterWindow& w, QtHost&) {
         w.Start();  // one run in the log to show
         w.Stop();
         w.LogViewerDialog();
       }},
      {"DIALOG_7", [](CounterWindow& w, QtHost&) { w.AlarmDialog(); }},
      {"DIALOG_9", [](CounterWindow& w, QtHost&) { w.OptionsDialog(); }},
  };
  for (const Case& c : cases) {
    Opened seen = Inspect([&] { c.open(*window, host); });
    EXPECT_EQ(seen.name, c.name);
    EXPECT_EQ(seen.faults, std::vector<std::string>{}) << c.name;
  }
}

// File names with a line break or bytes that are no UTF-8 take one row of the country list each,
// as high as any other, and show no replacement character.
TEST_F(ProgramDialogs, OddFileNamesTakeOneRowOfTheCountryList) {
  for (const char* file : {"kostar03.dll", "kostar03.tarif"}) {
    CopyFile(std::string(KOSTLUPE_BIN_DIR) + "/" + file, dir.File(file));
  }
  // The folder the program is to find its extra tariff files in, below the data directory that
  // XDG_DATA_HOME names further down. It has to exist before the files are written.
  const std::string tariffs = dir.File("data/kostlupe/tarife");
  std::filesystem::create_directories(tariffs);
  const std::string rules = ReadFile(std::string(KOSTLUPE_BIN_DIR) + "/kostar03.tarif");
  // The first name holds a line break, the second a lone byte E4, which is not valid UTF-8, and
  // the third is an ordinary name for comparison. All three hold the same rules, so only the names
  // can make their rows differ.
  for (const char* name : {"zwei\nzeilen.tarif", "zy\xE4.tarif", "mein.tarif"}) WriteFile(tariffs + "/" + name, rules);
  // The value is copied before setenv, as the pointer from getenv may not outlive a change of the
  // environment. The pointer itself is later used only to tell whether the variable was set at
  // all.
  const char* saved = std::getenv("XDG_DATA_HOME");
  const std::string savedValue = saved ? saved : "";
  setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
  std::vector<int> heights;
  std::vector<QString> texts;
  WhenOpen<QtDialog>([&](QtDialog* dialog) {
    for (const QtDialog::Control& c : dialog->Controls()) {
      auto* list = qobject_cast<QListView*>(c.widget);
      // The dialog's controls are gone through by id and type, so that only the country list is
      // read. Its heights and texts are collected here and judged after the dialog has closed and
      // the environment is back in its old state.
      if (c.id != 201 || !list) continue;
      for (int row = 0; row < list->model()->rowCount(); ++row) {
        QModelIndex index = list->model()->index(row, 0);
        heights.push_back(list->visualRect(index).height());
        texts.push_back(index.data().toString());
      }
    }
    dialog->End(kIdCancel);
  });
  window->CountryTariffDialog();
  // A variable that was unset before is removed again instead of being left empty, so that later
  // tests in this process see the environment as it was. This comes before the assertion below,
  // which would leave the test on a failure.
  saved ? setenv("XDG_DATA_HOME", savedValue.c_str(), 1) : unsetenv("XDG_DATA_HOME");
  ASSERT_EQ(texts.size(), 6u);  // the bound one, kostar02.dll, kostar03.dll and the three files
  for (size_t row = 0; row < texts.size(); ++row) {
    EXPECT_EQ(heights[row], heights[0]) << texts[row].toStdString();
    EXPECT_FALSE(texts[row].contains(QChar(0xFFFD)) || texts[row].contains('\n')) << texts[row].toStdString();
  }
  // The byte that is no UTF-8 appears as the four characters \xE4, so the user can still tell the
  // file by its name. The text before the bracket comes from the rules, the one inside it from the
  // file.
  EXPECT_NE(std::find(texts.begin(), texts.end(), QString("Deutschland ab 7/96 (zy\\xE4.tarif)")), texts.end());
}

// On the real host, whose timer ticks inside the dialog's own loop: a run counted while the country
// list is open is charged by the bound tariff, not by the library listed last.
TEST_F(ProgramDialogs, ARunDuringTheCountryListIsChargedByTheBoundTariff) {
  // Puts a further library and a tariff file into the folder, so that the country list holds more
  // than the bound tariff while the run is counted.
  CopyFile(std::string(KOSTLUPE_BIN_DIR) + "/kostar03.dll", dir.File("kostar05.dll"));
  CopyFile(std::string(KOSTLUPE_BIN_DIR) + "/kostar05.tarif", dir.File("kostar05.tarif"));
  window->OnPaint();
  bool ticked = false;
  WhenOpen<QtDialog>([&](QtDialog* dialog) {
    window->Start();
    // WaitFor keeps the event loop going, which lets the host's timer tick while the dialog is
    // open. It returns as soon as the display has reached 00:01; 30 seconds are the limit for a
    // slow machine.
    ticked = WaitFor([&] { return host.DisplayText().find("00:01") != std::string::npos; }, 30000);
    window->Stop();
    dialog->End(kIdCancel);
  });
  window->CountryTariffDialog();
  ASSERT_TRUE(ticked) << host.DisplayText();
  const std::string log = ReadFile(dir.File("kostlupe.log"));
  // Finds the start of the last line. The log ends in a line break, so the search starts at size -
  // 3, just before it. For "a\r\nbc\r\n", 7 characters long, it starts at 4 and finds the break at
  // 1; from 1 + 2 = 3 on, the rest is "bc\r\n".
  const size_t end = log.rfind("\r\n", log.size() - 3);
  const std::string last = log.substr(end + 2);
  // The 1996 tariff charges its unit of 0.12 DM as the run starts, in zone 1 by default.
  EXPECT_NE(last.find("\t0.12 DM\t00:0"), std::string::npos) << last;
  // The zone is the last field of the line, so the check includes the line break and fails if
  // anything follows the zone's name.
  EXPECT_NE(last.find("\tCity/Nahbereich\r\n"), std::string::npos) << last;
}

// Buttons that line up in the template still line up once a text needed more room: a row and a
// column share one width and keep their gaps, a button alone keeps the edge it shares with
// another control.
TEST_F(ProgramDialogs, ButtonsThatLineUpInTheTemplateStillLineUp) {
  const std::vector<std::function<void(CounterWindow&)>> opens = {
      [](CounterWindow& w) { w.LogSettingsDialog(); },
      [](CounterWindow& w) { w.AlarmDialog(); },
      [](CounterWindow& w) { w.OptionsDialog(); },
      [](CounterWindow& w) { w.StatisticsDialog(); },
      [](CounterWindow& w) { w.CountryTariffDialog(); },
      [](CounterWindow& w) {
        w.Start();
        w.Stop();
        w.LogViewerDialog();
      },
  };
  for (const auto& open : opens) {
    std::vector<std::string> faults;
    std::string name;
    WhenOpen<QtDialog>([&](QtDialog* dialog) {
      name = dialog->objectName().toStdString();
      std::vector<const QtDialog::Control*> buttons, all;
      for (const QtDialog::Control& c : dialog->Controls()) {
        if (c.kind == ControlKind::PushButton || c.kind == ControlKind::DefaultButton) buttons.push_back(&c);
        all.push_back(&c);
      }
      // Each button is held against the others twice over: by its place in the template, which
      // says what lined up, and by its place now, which must still do so. The first letter of ta
      // and na tells the template from the present.
      for (const auto* a : buttons) {
        const QRect ta = a->templatePlace, na = a->widget->geometry();
        bool lined = false;
        for (const auto* b : buttons) {
          const QRect tb = b->templatePlace, nb = b->widget->geometry();
          // Only buttons of one size in the template count as a row or a column. Buttons of
          // different sizes that happen to share an edge are not expected to grow together.
          if (a == b || ta.size() != tb.size()) continue;
          const std::string pair = "ids " + std::to_string(a->id) + " and " + std::to_string(b->id);
          if (ta.top() == tb.top()) {
            lined = true;
            if (na.top() != nb.top() || na.width() != nb.width()) faults.push_back(pair + ": row broken");
            // Only the left one of the pair looks at the gap, so it is reported once.
            // QRect::right() is left + width - 1, which makes both differences one larger than the
            // real gap; as both sides carry it, the comparison holds.
            if (ta.left() < tb.left() && tb.left() - ta.right() != nb.left() - na.right())
              faults.push_back(pair + ": gap changed");
          }
          if (ta.left() == tb.left()) {
            lined = true;
            if (na.left() != nb.left() || na.width() != nb.width()) faults.push_back(pair + ": column broken");
          }
        }
        // A button that belongs to a row or column has been judged above. The edge checks below
        // are for those that stand alone, because a group grows around its middle and may leave an
        // edge it shared.
        if (lined) continue;
        for (const auto* o : all) {
          if (o == a) continue;
          const QRect to = o->templatePlace, no = o->widget->geometry();
          // Right edges that differ by one pixel still count as shared, in the template as well as
          // now, whereas left edges have to match exactly.
          if (std::abs(to.right() - ta.right()) <= 1 && std::abs(no.right() - na.right()) > 1)
            faults.push_back("id " + std::to_string(a->id) + " left the right edge of id " + std::to_string(o->id));
          if (to.left() == ta.left() && no.left() != na.left())
            faults.push_back("id " + std::to_string(a->id) + " left the left edge of id " + std::to_string(o->id));
        }
      }
      dialog->End(kIdCancel);
    });
    open(*window);
    EXPECT_EQ(faults, std::vector<std::string>{}) << name;
  }
}

// Tab walks the controls in the order the dialog shows them, part by part: those that take input, are enabled and are
// tab stops, one radio button per group (the checked one).
TEST_F(ProgramDialogs, TabFollowsTheTemplateOrder) {
  struct Case {
    const char* name;
    std::function<void(CounterWindow&)> open;
    std::vector<int> order;
  };
  const Case cases[] = {
      {"DIALOG_7", [](CounterWindow& w) { w.AlarmDialog(); }, {201, 202, 301, 302, kIdOk, kIdCancel}},
      // The display, the start options, automatic mode row by row, the country tariff, the
      // router, the tray and the notifications below it, the buttons below.
      {"DIALOG_9", [](CounterWindow& w) { w.OptionsDialog(); }, {102, 103, 401, 402, 501,   900,       201,
                                                                 202, 301, 502, 305, 303,   302,       802,
                                                                 307, 310, 203, 204, kIdOk, kIdCancel, 999}},
      {"DIALOG_3", [](CounterWindow& w) { w.LogSettingsDialog(); }, {101, 401, 203, kIdOk, kIdCancel, 999}},
  };
  for (const Case& c : cases) {
    std::vector<int> seen;
    WhenOpen<QtDialog>([&seen](QtDialog* dialog) {
      dialog->activateWindow();
      WaitFor([dialog] { return QApplication::focusWidget() && dialog->isAncestorOf(QApplication::focusWidget()); });
      QWidget* first = QApplication::focusWidget();
      // With no focused control there is nothing to walk from. The dialog is ended at once so that
      // the program's call returns, and the empty list then fails the comparison.
      if (!first) return dialog->End(kIdCancel);
      seen.push_back(first ? first->property("controlId").toInt() : -1);
      // Twenty presses and the starting control give at most 21 ids, which is just the length of
      // the order for DIALOG_9. A dialog with more tab stops needs a higher limit here. The limit
      // also ends a walk that does not come back to its start.
      for (int i = 0; i < 20; ++i) {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QCoreApplication::sendEvent(QApplication::focusWidget(), &tab);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == first) break;
        seen.push_back(now ? now->property("controlId").toInt() : -1);
      }
      dialog->End(kIdCancel);
    });
    c.open(*window);
    EXPECT_EQ(seen, c.order) << c.name;
  }
}

// Finds the template by the object name an open dialog carries. An unknown name gives null, and
// the caller then keeps an empty expected order, which cannot match a walk that found controls.
const DialogTemplate* TemplateNamed(const std::string& name) {
  for (const DialogTemplate* t :
       {&PreviousInstanceTemplate(), &InfoDialogTemplate(), &LogSettingsTemplate(), &StatisticsDialogTemplate(),
        &CountryDialogTemplate(), &LogViewerTemplate(), &AlarmDialogTemplate(), &OptionsDialogTemplate()}) {
    if (t->name == name) return t;
  }
  return nullptr;
}

// The kinds that take part in the Tab order. Anything else, such as a kind added later, falls to
// the default and is left out until it is listed here.
bool TakesFocus(ControlKind kind) {
  switch (kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
    case ControlKind::Edit:
    case ControlKind::ListBox:
    case ControlKind::ComboBox:
      return true;
    default:
      return false;
  }
}

// The Tab order the old dialog manager gave a template as the dialog stands now: the controls
// that take input, are enabled and are tab stops, in the template's order; of a group of radio
// buttons only the checked one, or the first when none is.
std::vector<int> TemplateTabOrder(const DialogTemplate& t, const QtDialog& dialog) {
  // Template and dialog are read side by side: the style comes from the template, the state from
  // the widget of the same index. This holds as long as the dialog keeps its controls in the
  // template's order, one for each entry.
  std::vector<int> order;
  const auto& controls = dialog.Controls();
  size_t groupStart = 0;
  for (size_t i = 0; i < t.controls.size(); ++i) {
    const ControlTemplate& c = t.controls[i];
    // The last control with the group mark at or before i starts the group that i belongs to.
    // Controls before the first mark belong to a group that starts at 0.
    if (c.style & kStyleGroupStart) groupStart = i;
    const QWidget* w = controls[i].widget;
    if (!TakesFocus(c.kind) || (c.style & kStyleNoTabStop) || !w->isEnabled() || !w->isVisible()) continue;
    if (c.kind == ControlKind::RadioButton) {
      // The kind is looked at first, so the cast to a button is used only for radio buttons; other
      // controls in the group, such as labels, count as not checked.
      auto checked = [&](size_t j) {
        return t.controls[j].kind == ControlKind::RadioButton &&
               qobject_cast<const QAbstractButton*>(controls[j].widget)->isChecked();
      };
      size_t groupEnd = i + 1;
      while (groupEnd < t.controls.size() && !(t.controls[groupEnd].style & kStyleGroupStart)) ++groupEnd;
      // The whole group is scanned, as a checked button may stand before or after i. firstRadio
      // begins at groupEnd to mean that none has been found, so only the first radio button sets
      // it.
      bool anyChecked = false;
      size_t firstRadio = groupEnd;
      for (size_t j = groupStart; j < groupEnd; ++j) {
        anyChecked |= checked(j);
        if (t.controls[j].kind == ControlKind::RadioButton && firstRadio == groupEnd) firstRadio = j;
      }
      // With radio buttons at 5, 6 and 7 and the check on 6, Tab stops at 6 and passes 5 and 7.
      // With no check at all it stops at 5.
      if (anyChecked ? !checked(i) : i != firstRadio) continue;
    }
    order.push_back(c.id);
  }
  return order;
}

// The ids that Tab (or Shift+Tab) walks through from the focused control until it comes back.
std::vector<int> WalkTab(QtDialog* dialog, bool backwards) {
  // Starts from whatever control has the focus. If the focus is not inside the dialog the result
  // stays empty, which the test reports as a failure of its own before it uses the first id.
  std::vector<int> seen;
  QWidget* first = QApplication::focusWidget();
  if (!first || !dialog->isAncestorOf(first)) return seen;
  seen.push_back(first->property("controlId").toInt());
  // The walk ends when it is back at its start or the focus is gone. The limit of 60 presses is
  // for an order that circles without touching the start again; the result is then too long to
  // match.
  for (int i = 0; i < 60; ++i) {
    // Qt's key for going back is Key_Backtab with Shift held, not Key_Tab with Shift, so the event
    // is made up the same way.
    QKeyEvent tab(QEvent::KeyPress, backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                  backwards ? Qt::ShiftModifier : Qt::NoModifier);
    QCoreApplication::sendEvent(QApplication::focusWidget(), &tab);
    QWidget* now = QApplication::focusWidget();
    if (!now || now == first) break;
    // A focus that has left the dialog is entered as -1, so the place where it got out shows in
    // the failed comparison.
    seen.push_back(dialog->isAncestorOf(now) ? now->property("controlId").toInt() : -1);
  }
  return seen;
}

// The expected order as a cycle that starts where the walk started.
std::vector<int> StartingAt(std::vector<int> order, int first) {
  // A walk may begin anywhere in the circle, so the expected order is turned to the same start:
  // {1, 2, 3} from 2 becomes {2, 3, 1}. If the start is not in the order, it stays as it is and
  // the comparison fails with both lists shown.
  auto at = std::find(order.begin(), order.end(), first);
  if (at != order.end()) std::rotate(order.begin(), at, order.end());
  return order;
}

TEST_F(ProgramDialogs, TabWalksEveryTemplateAsTheOldDialogManagerDid) {
  struct Case {
    const char* label;
    std::vector<std::string> settings;  // "section|key|value" written before the dialog opens
    std::function<void(CounterWindow&)> open;
    // Runs in the open dialog before the expected order is worked out, so a control that the click
    // enables or a check that it moves is part of the expectation. By default it does nothing.
    std::function<void(QtDialog*)> inDialog = [](QtDialog*) {};
    uint8_t clockMode = 0;
  };
  DialogHandler plain;
  auto options = [](CounterWindow& w) { w.OptionsDialog(); };
  auto click = [](int id) {
    // Gives back a function for a control id, so that a case can say which button is pressed once
    // its dialog is open.
    return [id](QtDialog* d) { qobject_cast<QAbstractButton*>(d->ControlWidget(id))->click(); };
  };
  const Case cases[] = {
      {"DIALOG_1", {}, [&](CounterWindow&) { host.RunDialog(PreviousInstanceTemplate(), plain); }},
      {"DIALOG_2", {}, [](CounterWindow& w) { w.InfoDialog(); }},
      {"DIALOG_3", {}, [](CounterWindow& w) { w.LogSettingsDialog(); }},
      {"DIALOG_4", {}, [](CounterWindow& w) { w.StatisticsDialog(); }},
      {"DIALOG_5", {}, [](CounterWindow& w) { w.CountryTariffDialog(); }},
      {"DIALOG_6",
       {},
       [](CounterWindow& w) {
         w.Start();
         w.Stop();
         w.LogViewerDialog();
       }},
      {"DIALOG_7", {}, [](CounterWindow& w) { w.AlarmDialog(); }},
      {"DIALOG_7 with message and sound", {"alarm|alarm|2"}, [](CounterWindow& w) { w.AlarmDialog(); }},
      {"DIALOG_9", {}, options},
      {"DIALOG_9 hide and head start on", {"auto|auto_unsichtbar|5", "auto|auto_reset|5"}, options},
      {"DIALOG_9 hide checked in the dialog", {}, options, click(303)},
      {"DIALOG_9 no clock mode", {}, options, [](QtDialog*) {}, 7},
      {"DIALOG_9 date shown", {}, options, [](QtDialog*) {}, 2},
      {"DIALOG_9 a clock mode chosen in the dialog", {}, options, click(904)},
  };
  for (const Case& c : cases) {
    for (const std::string& entry : c.settings) {
      // Splits at the first and the last bar. In "alarm|alarm|2" they are at 5 and 11, which gives
      // the section "alarm", the key of 11 - 5 - 1 = 5 characters "alarm" and the value "2".
      size_t bar = entry.find('|'), second = entry.rfind('|');
      window->profile->WriteString(entry.substr(0, bar), entry.substr(bar + 1, second - bar - 1),
                                   entry.substr(second + 1));
    }
    // Set for each case, also where it is 0, as all cases share one window and would otherwise
    // inherit the mode of the case before.
    window->clockMode = c.clockMode;
    std::vector<int> expected, forwards, backwards;
    WhenOpen<QtDialog>([&](QtDialog* dialog) {
      c.inDialog(dialog);
      dialog->activateWindow();
      WaitFor([dialog] { return QApplication::focusWidget() && dialog->isAncestorOf(QApplication::focusWidget()); });
      const DialogTemplate* t = TemplateNamed(dialog->objectName().toStdString());
      // Worked out while the dialog is open, because it reads which controls are enabled, visible
      // and checked at this moment. The two walks follow in the same state, the second from where
      // the first left the focus.
      if (t) expected = TemplateTabOrder(*t, *dialog);
      forwards = WalkTab(dialog, false);
      backwards = WalkTab(dialog, true);
      dialog->End(kIdCancel);
    });
    c.open(*window);
    ASSERT_FALSE(forwards.empty()) << c.label << ": no control has the focus";
    EXPECT_EQ(forwards, StartingAt(expected, forwards.front())) << c.label;
    // Going back visits the same circle the other way round. For {1, 2, 3} the reversed {3, 2, 1}
    // is turned to start at 1 and gives {1, 3, 2}.
    std::vector<int> reversed(expected.rbegin(), expected.rend());
    EXPECT_EQ(backwards, StartingAt(reversed, backwards.front())) << c.label << ", Shift+Tab";
    // Overwrites the case's entries once its dialog has closed, so that they do not carry over
    // into the next case, which uses the same profile.
    for (const std::string& entry : c.settings) {
      size_t bar = entry.find('|'), second = entry.rfind('|');
      window->profile->WriteString(entry.substr(0, bar), entry.substr(bar + 1, second - bar - 1), "");
    }
  }
}

// Arrow keys move the check within a group, and Tab comes back to the button now checked.
TEST_F(ProgramDialogs, ArrowsMoveTheCheckAndTabFollowsIt) {
  std::vector<int> focused;
  int checked = 0;
  WhenOpen<QtDialog>([&](QtDialog* dialog) {
    dialog->activateWindow();
    QWidget* start = dialog->ControlWidget(900);
    start->setFocus();
    WaitFor([start] { return QApplication::focusWidget() == start; });
    // Sends one key to the focused control and returns the id of the control focused afterwards,
    // or -1 when there is none. The focus is read again after the event, since moving it is what
    // the key is pressed for.
    auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
      QWidget* focused = QApplication::focusWidget();
      if (!focused) return -1;
      QKeyEvent event(QEvent::KeyPress, key, modifiers);
      QCoreApplication::sendEvent(focused, &event);
      focused = QApplication::focusWidget();
      return focused ? focused->property("controlId").toInt() : -1;
    };
    focused.push_back(press(Qt::Key_Down));
    focused.push_back(press(Qt::Key_Tab));
    focused.push_back(press(Qt::Key_Backtab, Qt::ShiftModifier));
    for (int id = 900; id <= 904; ++id) {
      if (qobject_cast<QAbstractButton*>(dialog->ControlWidget(id))->isChecked()) checked = id;
    }
    dialog->End(kIdCancel);
  });
  window->OptionsDialog();
  // Down moves from 900 to 901, Tab leaves the group for 201, and Shift+Tab comes back to 901, not
  // to 900 where the group was entered first.
  EXPECT_EQ(focused, (std::vector<int>{901, 201, 901}));
  EXPECT_EQ(checked, 901);
}

// Types text into a line edit key by key, as a person would.
void TypeInto(QLineEdit* edit, const QString& text) {
  // The old text is selected and deleted with Backspace, so the new text replaces it. The keys are
  // sent with code 0 and the character as their text, which is what a line edit inserts; its
  // validation and change signals run as for real typing.
  edit->setFocus();
  edit->selectAll();
  QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
  QCoreApplication::sendEvent(edit, &erase);
  for (QChar ch : text) {
    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QCoreApplication::sendEvent(edit, &key);
  }
}

struct BoxSeen {
  QString caption, text;
};

// Clicks a control of the open dialog and answers the message box that comes up with the button
// of that text (its accelerator's "&" aside); what the box said, and how often a 100 ms timer of the event loop fired
// meanwhile.
BoxSeen ClickAndAnswer(QtDialog* dialog, int id, const QString& answer, int* loopTicks = nullptr) {
  // The answer is registered before the click, because the click returns only after the message
  // box it raises has been closed. By then seen holds the box's caption and text.
  BoxSeen seen;
  WhenOpen<QMessageBox>([&seen, answer](QMessageBox* box) {
    seen = {box->windowTitle(), box->text()};
    for (QAbstractButton* button : box->buttons()) {
      // The comparison is exact apart from the "&", so the answer has to be the button's caption
      // in the program's language. With no match nothing is pressed here, and the box goes on
      // waiting.
      if (button->text().remove(QLatin1Char('&')) == answer) button->click();
    }
  });
  // The timer runs in this thread's event loop, so it fires during the click only if that loop is
  // kept turning. A click that blocked the thread would leave the count near 0.
  QTimer loop;
  int ticks = 0;
  QObject::connect(&loop, &QTimer::timeout, [&ticks] { ++ticks; });
  loop.start(100);
  qobject_cast<QAbstractButton*>(dialog->ControlWidget(id))->click();
  if (loopTicks) *loopTicks = ticks;
  return seen;
}

TEST_F(ProgramDialogs, CallMonitorFieldTriedByComTestAndWrittenByOk) {
  FakeCallMonitor router;  // takes the connection and stays quiet, as a router without calls
  const QString address = QString::fromStdString(router.Address());
  BoxSeen question;
  int loopTicks = 0;
  // A value the field would not show by itself, so that a callback that never ran is told apart
  // from a field that was empty at opening.
  QString shownAtOpening = "unset";
  bool stillOpen = false;
  WhenOpen<QtDialog>([&](QtDialog* dialog) {
    auto* field = qobject_cast<QLineEdit*>(dialog->ControlWidget(307));
    if (!field) return dialog->End(kIdCancel);
    shownAtOpening = field->text();
    TypeInto(field, address);
    // Presses the connection test with the address typed but not yet stored, and says no to the
    // question that follows. OK is pressed afterwards and is what writes the address to the
    // profile.
    question = ClickAndAnswer(dialog, 502, QStringLiteral("Nein"), &loopTicks);
    stillOpen = dialog->isVisible();
    qobject_cast<QAbstractButton*>(dialog->ControlWidget(kIdOk))->click();
  });
  window->OptionsDialog();
  EXPECT_EQ(shownAtOpening, QString());
  EXPECT_EQ(question.caption, QStringLiteral("Hinweis"));
  EXPECT_EQ(question.text, QStringLiteral("Anrufmonitor ") + address +
                               QStringLiteral(" ist erreichbar.\n\nAuto-Modus einrichten?\n(Oder später: Menü, "
                                              "Optionen/Auto-Modus)"));
  // Ten ticks of 100 ms mean that the loop was served for at least about a second during the test
  // of the connection.
  EXPECT_GE(loopTicks, 10) << "the event loop ran on through the quiet seconds of the test";
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(window->profile->ReadString("auto", "anrufmonitor", "", 256), router.Address());
  EXPECT_FALSE(window->autoMode) << "No to the question sets nothing up";

  // Opened again, the field shows what was stored.
  WhenOpen<QtDialog>([&](QtDialog* dialog) {
    if (auto* field = qobject_cast<QLineEdit*>(dialog->ControlWidget(307))) shownAtOpening = field->text();
    dialog->End(kIdCancel);
  });
  window->OptionsDialog();
  EXPECT_EQ(shownAtOpening, address);
}

TEST_F(ProgramDialogs, CallMonitorThatRefusesAndAnAddressThatIsNone) {
  // The router is asked for its address although it no longer listens, so a connection to it is
  // refused and the text of that failure can be checked.
  FakeCallMonitor router;
  router.StopListening();
  BoxSeen refused, invalid;
  bool stillOpen = false, fieldFocused = false;
  WhenOpen<QtDialog>([&](QtDialog* dialog) {
    auto* field = qobject_cast<QLineEdit*>(dialog->ControlWidget(307));
    if (!field) return dialog->End(kIdCancel);
    TypeInto(field, QString::fromStdString(router.Address()));
    refused = ClickAndAnswer(dialog, 502, QStringLiteral("OK"));
    // An address with a blank in it is turned down when OK is pressed. The dialog then stays open
    // with the focus back in the field, so the entry can be corrected.
    TypeInto(field, QStringLiteral("fritz box"));
    invalid = ClickAndAnswer(dialog, kIdOk, QStringLiteral("OK"));
    stillOpen = dialog->isVisible();
    fieldFocused = dialog->focusWidget() == field;
    dialog->End(kIdCancel);
  });
  window->OptionsDialog();
  EXPECT_EQ(refused.caption, QStringLiteral("Fehler (-21)"));
  EXPECT_TRUE(refused.text.startsWith(QStringLiteral("Zugriff auf Anrufmonitor ") +
                                      QString::fromStdString(router.Address()) +
                                      QStringLiteral(" verwehrt.\nVerbindung abgewiesen.")))
      << refused.text.toStdString();
  EXPECT_TRUE(invalid.text.startsWith(QStringLiteral("Die Adresse des Anrufmonitors ist ungültig: fritz box")))
      << invalid.text.toStdString();
  EXPECT_TRUE(stillOpen);
  EXPECT_TRUE(fieldFocused);
  // The default "(none)" comes back only if nothing is stored under the key, so neither the
  // refused address nor the invalid one was written.
  EXPECT_EQ(window->profile->ReadString("auto", "anrufmonitor", "(none)", 256), "(none)");
}

}  // namespace
}  // namespace kl::test

namespace kl::test {
namespace {

// The letter after a single "&" of a text, lowered; none for a text without one.
QChar Mnemonic(const QString& text) {
  // "&&" stands for a drawn ampersand and is stepped over as a pair: in "A && &B" the letter is b.
  // The bound of i + 1 keeps an "&" at the very end from reading past the text. The caller tests
  // for no letter with isNull().
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) continue;
    if (text[i + 1] == QLatin1Char('&')) {
      ++i;
      continue;
    }
    return text[i + 1].toLower();
  }
  return {};
}

QString TextOf(const QWidget* w) {
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
  return {};
}

// The label whose letter leads to the widget.
const QLabel* LabelOf(const QtDialog* dialog, const QWidget* w) {
  // A label's letter moves the focus to its buddy, so the buddy is what ties a label to its field.
  // Null means that no label of the dialog leads to the widget.
  for (const QtDialog::Control& c : dialog->Controls()) {
    auto* label = qobject_cast<const QLabel*>(c.widget);
    if (label && label->buddy() == w) return label;
  }
  return nullptr;
}

// What a screen reader is expected to get for one control. The name may come from the control
// itself, as for a check box, or from the label in front of it, as for a list or a line edit.
struct Reading {
  int id;
  QAccessible::Role role;
  QString name;
  QString value;  // checked only where not empty
};

// Every dialog: each letter leads to one control only, every field has a label with a letter
// (the log viewer's list aside: it has the focus when the viewer opens, and a name of its own),
// and a screen reader finds the fields by their labels' names, with their roles and values.
TEST_F(ProgramDialogs, LettersAreUniqueAndEveryFieldIsNamedByItsLabel) {
  struct Case {
    const char* name;
    std::function<void(CounterWindow&)> open;
    std::vector<Reading> readings;
    // Ids of fields that may do without a label with a letter. They are left out of that check
    // only; their readings are still compared.
    std::vector<int> unlabelled = {};
  };
  const Case cases[] = {
      {"DIALOG_2", [](CounterWindow& w) { w.InfoDialog(); }, {}},
      {"DIALOG_3",
       [](CounterWindow& w) { w.LogSettingsDialog(); },
       {{101, QAccessible::CheckBox, "Protokoll in Datei", ""}, {401, QAccessible::List, "Ordner", ""}}},
      {"DIALOG_4", [](CounterWindow& w) { w.StatisticsDialog(); }, {}},
      {"DIALOG_5",
       [](CounterWindow& w) { w.CountryTariffDialog(); },
       {{201, QAccessible::List, "Wählen Sie einen Landestarif aus:", ""}}},
      {"DIALOG_6",
       [](CounterWindow& w) {
         w.Start();
         w.Stop();
         w.LogViewerDialog();
       },
       {{201, QAccessible::List, "Protokoll", ""}, {301, QAccessible::ComboBox, "Modus", "(Alles)"}},
       {201}},
      {"DIALOG_7",
       [](CounterWindow& w) { w.AlarmDialog(); },
       {{201, QAccessible::EditableText, "Alarm nach Minuten:", ""},
        {202, QAccessible::EditableText, "Alarm bei DM:", ""},
        {301, QAccessible::RadioButton, "Benachrichtigung", ""}}},
      {"DIALOG_9",
       [](CounterWindow& w) { w.OptionsDialog(); },
       {{401, QAccessible::ComboBox, "Balken: gelb ab", "80%"},
        {402, QAccessible::ComboBox, "rot ab", ""},
        {301, QAccessible::ComboBox, "Modem - Port", "COM1"},
        {302, QAccessible::ComboBox, "Abhörintervall", ""},
        {307, QAccessible::EditableText, "Router:", ""},
        {310, QAccessible::EditableText, "Nummer:", ""},
        {900, QAccessible::RadioButton, "Modus (Standard)", ""},
        {102, QAccessible::CheckBox, "Währungssymbol", ""},
        {306, QAccessible::ComboBox, "Reset nach Sekunden", ""}},
       // The seconds of the reset and of hiding: reached by Tab from the check box before them.
       {304, 306}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> faults;
    std::string name;
    WhenOpen<QtDialog>([&](QtDialog* dialog) {
      name = dialog->objectName().toStdString();
      std::map<QChar, int> letters;
      for (const QtDialog::Control& control : dialog->Controls()) {
        const QWidget* w = control.widget;
        const bool label = qobject_cast<const QLabel*>(w) != nullptr;
        const QChar letter = Mnemonic(TextOf(w));
        // A label without a buddy leads nowhere, so a letter in it cannot clash with another.
        // Buttons and labels with a buddy share one map, since Alt reaches both in the same way.
        if (letter.isNull() || (label && !static_cast<const QLabel*>(w)->buddy())) continue;
        if (letters.count(letter)) {
          faults.push_back("Alt+" + QString(letter).toStdString() + ": ids " + std::to_string(letters[letter]) +
                           " and " + std::to_string(control.id));
        }
        // The later control replaces the earlier one, so of three controls with one letter the
        // third is reported against the second.
        letters[letter] = control.id;
      }
      for (const QtDialog::Control& control : dialog->Controls()) {
        const bool field = control.kind == ControlKind::Edit || control.kind == ControlKind::ComboBox ||
                           control.kind == ControlKind::ListBox;
        if (!field || std::count(c.unlabelled.begin(), c.unlabelled.end(), control.id)) continue;
        // It is not enough for a field to have a label: the label's text must also hold a letter,
        // otherwise the keyboard cannot reach the field through it.
        const QLabel* label = LabelOf(dialog, control.widget);
        if (!label || Mnemonic(label->text()).isNull())
          faults.push_back("id " + std::to_string(control.id) + " has no letter");
      }
      for (const Reading& r : c.readings) {
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(dialog->ControlWidget(r.id));
        if (!reader) {
          faults.push_back("id " + std::to_string(r.id) + " unknown to readers");
          continue;
        }
        const std::string id = "id " + std::to_string(r.id) + ": ";
        if (reader->role() != r.role) faults.push_back(id + "role " + std::to_string(reader->role()));
        if (reader->text(QAccessible::Name) != r.name)
          faults.push_back(id + "named " + reader->text(QAccessible::Name).toStdString());
        if (!r.value.isEmpty() && reader->text(QAccessible::Value) != r.value)
          faults.push_back(id + "value " + reader->text(QAccessible::Value).toStdString());
      }
      dialog->End(kIdCancel);
    });
    c.open(*window);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(faults, std::vector<std::string>{}) << c.name;
  }
}

// Return on a folder of the log settings opens it, as a double click does, and leaves the dialog
// open; Return on OK closes it. F1 opens the dialog's topic in the help.
TEST_F(ProgramDialogs, ReturnOpensAFolderAndF1TheHelp) {
  // The settings written in SetUp make this test's folder the log folder, so the new subfolder
  // appears in the dialog's list as "[unter]". It must exist before the dialog fills the list.
  std::filesystem::create_directories(dir.File("unter"));
  CopyFile(std::string(KOSTLUPE_BIN_DIR) + "/kostlupe.hlp", dir.File("kostlupe.hlp"));
  // The host hands out its help by a general type. The cast to the Qt viewer is needed to ask
  // which topic is shown, and the test stops here if the help is of another kind.
  auto* help = dynamic_cast<QtHelpViewer*>(&host.Help());
  ASSERT_NE(help, nullptr);
  QString topicAfterF1;
  QString folderAfterReturn;
  bool openAfterReturn = false;
  WhenOpen<QtDialog>([&](QtDialog* dialog) {
    dialog->activateWindow();
    auto* list = qobject_cast<QListView*>(dialog->ControlWidget(401));
    list->setFocus();
    WaitFor([list] { return QApplication::focusWidget() == list; });
    for (int row = 0; row < list->model()->rowCount(); ++row) {
      if (list->model()->index(row, 0).data().toString() == QStringLiteral("[unter]")) {
        list->setCurrentIndex(list->model()->index(row, 0));
      }
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(list, &enter);
    // Both are read before F1 is sent, so they show what Return alone did: the dialog must still
    // be open and control 201 must name the subfolder.
    openAfterReturn = dialog->isVisible();
    folderAfterReturn = QString::fromStdString(dialog->ItemText(201));
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QCoreApplication::sendEvent(list, &f1);
    topicAfterF1 = help->CurrentAnchor(true);
    dialog->End(kIdCancel);
  });
  window->LogSettingsDialog();
  EXPECT_EQ(topicAfterF1, QStringLiteral("ctx101"));
  EXPECT_TRUE(openAfterReturn);
  EXPECT_EQ(folderAfterReturn, QString::fromStdString(dir.File("unter")));
}

// The contrast of two colours as the web's guidelines reckon it: (L1 + 0.05) / (L2 + 0.05) of
// their relative luminances.
double Luminance(QRgb c) {
  // Turns a channel from 0 to 255 into linear light, with a straight line for the darkest values
  // and a power curve above. Weighted by the eye's response to red, green and blue, white gives 1
  // and black gives 0.
  auto channel = [](int value) {
    const double v = value / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}
double Contrast(QRgb a, QRgb b) {
  // The brighter colour goes on top, so the order of the arguments does not matter. Black and
  // white give 1.05 / 0.05 = 21, two equal colours give 1, the lowest possible figure.
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// From a picture of text: its commonest colour is the ground, and the contrast figure is that
// of the strokes' cores, the colour farthest from the ground that at least a few pixels share
// (the edges of smoothed strokes lie between the two).
double TextContrast(const QImage& picture) {
  std::map<QRgb, int> counts;
  // The alpha bits are set for all pixels, so that two that differ only in alpha are counted as
  // one colour.
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) ++counts[picture.pixel(x, y) | 0xFF000000u];
  QRgb ground = 0;
  int most = 0;
  for (const auto& [colour, count] : counts) {
    if (count > most) std::tie(ground, most) = std::tie(colour, count);
  }
  // Starts at 1, the contrast of the ground with itself. A picture without any text therefore
  // gives 1 and fails the demand for 4.5 instead of passing unnoticed.
  double strokes = 1;
  for (const auto& [colour, count] : counts) {
    // Colours on fewer than 5 pixels are passed over, so that a few stray pixels do not decide the
    // figure.
    if (count >= 5) strokes = std::max(strokes, Contrast(colour, ground));
  }
  return strokes;
}

// The two colours of the constructor are those for buttons and for the window, from which Qt
// derives the rest. The roles that carry text and the grounds they stand on are then set one by
// one, with those of tool tips among them.
QPalette DarkScheme() {
  QPalette dark(QColor(0x31, 0x36, 0x3b), QColor(0x23, 0x26, 0x29));
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
    dark.setColor(role, QColor(0xfc, 0xfc, 0xfc));
  dark.setColor(QPalette::Base, QColor(0x1b, 0x1e, 0x20));
  dark.setColor(QPalette::Button, QColor(0x31, 0x36, 0x3b));
  dark.setColor(QPalette::ToolTipBase, QColor(0x31, 0x36, 0x3b));
  return dark;
}

// In a light and in a dark colour scheme, the hint and the dialogs' texts keep a contrast of at
// least 4.5 to 1, measured from the pixels of their pictures.
TEST_F(ProgramDialogs, HintAndDialogTextsAreReadableInLightAndDarkSchemes) {
  const QPalette saved = QApplication::palette();
  const struct {
    const char* scheme;
    QPalette palette;
  } schemes[] = {{"light", saved}, {"dark", DarkScheme()}};
  for (const auto& s : schemes) {
    SCOPED_TRACE(s.scheme);
    // The palette belongs to the whole application and is set before the hint and the dialog are
    // made, so both are built and painted under the scheme being tested.
    QApplication::setPalette(s.palette);
    HintWindow hint(Rect{0, 0, 200, 40}, "Tarif: 90.00 Sek für 0.12 DM\r\nnoch 42 Sek.", QFont("DejaVu Sans", 9));
    hint.show();
    // Two pixels are cut off on each side, so that a frame does not count as text or as ground.
    // The controls of the dialog are cut in the same way.
    const QImage hintPicture = hint.grab(hint.rect().adjusted(2, 2, -2, -2)).toImage();
    EXPECT_GE(TextContrast(hintPicture), 4.5) << "hint";
    std::map<int, double> contrasts;
    WhenOpen<QtDialog>([&contrasts](QtDialog* dialog) {
      for (int id : {196, 307, 301}) {  // the label "Abhörintervall", the router field, the port list
        QWidget* w = dialog->ControlWidget(id);
        // The router field is empty at first, and without strokes there would be no contrast to
        // measure.
        if (id == 307) qobject_cast<QLineEdit*>(w)->setText(QStringLiteral("fritz.box"));
        contrasts[id] = TextContrast(dialog->grab(w->geometry().adjusted(2, 2, -2, -2)).toImage());
      }
      dialog->End(kIdCancel);
    });
    window->OptionsDialog();
    for (const auto& [id, contrast] : contrasts) EXPECT_GE(contrast, 4.5) << "id " << id;
  }
  // Puts back the palette the test started with, as it would otherwise stay in force for the tests
  // that run after it in this process.
  QApplication::setPalette(saved);
}

}  // namespace
}  // namespace kl::test
