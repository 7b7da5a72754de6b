// Every dialog of the program, opened by the program itself on the Qt host at the reference font:
// no control's text needs more room than the control has, and no two controls with text overlap.
#include <gtest/gtest.h>

#include <QAbstractButton>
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
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/counter_window.h"
#include "app/templates.h"
#include "platform/clock.h"
#include "platform/qt/dialog_host.h"
#include "platform/qt/qt_host.h"
#include "platform/qt/text_room.h"
#include "qt_test_support.h"
#include "support/fake_call_monitor.h"
#include "support/program_fixture.h"

namespace kl::test {
namespace {

int TextWidth(const QWidget* w, const QString& text) {
  return w->fontMetrics().size(Qt::TextShowMnemonic, text).width();
}

QRect ButtonContents(const QAbstractButton* button, QStyle::SubElement element) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  option.icon = button->icon();
  option.iconSize = button->iconSize();
  if (auto* push = qobject_cast<const QPushButton*>(button); push && push->autoDefault()) {
    option.features |= QStyleOptionButton::AutoDefaultButton;
  }
  return button->style()->subElementRect(element, &option, button);
}

// What of the control's text does not fit; empty when all of it does.
std::string Cut(const QWidget* w) {
  if (auto* push = qobject_cast<const QPushButton*>(w)) {
    int need = TextWidth(w, push->text()) + (push->icon().isNull() ? 0 : push->iconSize().width() + 4);
    int room = ButtonContents(push, QStyle::SE_PushButtonContents).width();
    if (need > room) return "button needs " + std::to_string(need) + " px, has " + std::to_string(room);
  } else if (auto* check = qobject_cast<const QAbstractButton*>(w)) {
    bool radio = qobject_cast<const QRadioButton*>(w);
    int room = ButtonContents(check, radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents).width();
    int need = TextWidth(w, check->text());
    if (need > room) return "check or radio needs " + std::to_string(need) + " px, has " + std::to_string(room);
  } else if (auto* label = qobject_cast<const QLabel*>(w); label && label->pixmap().isNull()) {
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
    for (int i = 0; i < combo->count(); ++i) {
      if (TextWidth(w, combo->itemText(i)) + 2 > room) return "entry " + combo->itemText(i).toStdString() + " cut";
    }
  }
  return {};
}

bool HasText(const QWidget* w) {
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) return !b->text().isEmpty();
  if (auto* l = qobject_cast<const QLabel*>(w)) return !l->text().isEmpty() && l->pixmap().isNull();
  return qobject_cast<const QComboBox*>(w) != nullptr;
}

struct Opened {
  std::string name;
  std::vector<std::string> faults;
};

struct LineUpCase {
  const char* label;
  std::vector<ButtonSlot> buttons;
  std::vector<QRect> others;
  std::vector<QRect> expected;
};

TEST(LinedUpButtons, GrowTogetherAndStayInTheDialog) {
  const QRect area(0, 0, 300, 200);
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
  void SetUp() override {
    for (const char* file : {"kostar01.dll", "kostar02.dll", "bwcc.dll"}) {
      CopyFile(std::string(KOSTLUPE_BIN_DIR) + "/" + file, dir.File(file));
    }
    WriteFile(dir.File("kostlupe.ini"),
              "[intern]\r\nfirsttime=1\r\n[alarm]\r\nzeit=65535\r\ngebuehren=65535\r\n"
              "[protokoll]\r\nprotokollpfad=" +
                  dir.Path() + "\r\n");
    window = std::make_unique<CounterWindow>(host, clock, loader, StartInfo{dir.File("kostlupe"), {}});
    window->Create();
  }
  void TearDown() override { window.reset(); }

  // Opens a dialog, records what is cut or overlaps, and closes it.
  Opened Inspect(const std::function<void()>& open) {
    Opened seen;
    WhenOpen<QtDialog>([&seen](QtDialog* dialog) {
      seen.name = dialog->objectName().toStdString();
      const auto& controls = dialog->Controls();
      for (size_t i = 0; i < controls.size(); ++i) {
        const QWidget* w = controls[i].widget;
        const std::string where = "control " + std::to_string(i) + " (id " + std::to_string(controls[i].id) + ")";
        if (std::string cut = Cut(w); !cut.empty()) seen.faults.push_back(where + ": " + cut);
        if (HasText(w) && !dialog->rect().contains(w->geometry())) seen.faults.push_back(where + " leaves the dialog");
        for (size_t j = i + 1; j < controls.size(); ++j) {
          const QWidget* other = controls[j].widget;
          if (HasText(w) && HasText(other) && w->geometry().intersects(other->geometry())) {
            seen.faults.push_back(where + " overlaps control " + std::to_string(j) + " (id " +
                                  std::to_string(controls[j].id) + ")");
          }
        }
      }
      dialog->End(kIdCancel);
    });
    open();
    return seen;
  }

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
  const std::string tariffs = dir.File("data/kostlupe/tarife");
  std::filesystem::create_directories(tariffs);
  const std::string rules = ReadFile(std::string(KOSTLUPE_BIN_DIR) + "/kostar03.tarif");
  for (const char* name : {"zwei\nzeilen.tarif", "zy\xE4.tarif", "mein.tarif"}) WriteFile(tariffs + "/" + name, rules);
  const char* saved = std::getenv("XDG_DATA_HOME");
  const std::string savedValue = saved ? saved : "";
  setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
  std::vector<int> heights;
  std::vector<QString> texts;
  WhenOpen<QtDialog>([&](QtDialog* dialog) {
    for (const QtDialog::Control& c : dialog->Controls()) {
      auto* list = qobject_cast<QListView*>(c.widget);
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
  saved ? setenv("XDG_DATA_HOME", savedValue.c_str(), 1) : unsetenv("XDG_DATA_HOME");
  ASSERT_EQ(texts.size(), 6u);  // the bound one, kostar02.dll, kostar03.dll and the three files
  for (size_t row = 0; row < texts.size(); ++row) {
    EXPECT_EQ(heights[row], heights[0]) << texts[row].toStdString();
    EXPECT_FALSE(texts[row].contains(QChar(0xFFFD)) || texts[row].contains('\n')) << texts[row].toStdString();
  }
  EXPECT_NE(std::find(texts.begin(), texts.end(), QString("Deutschland ab 7/96 (zy\\xE4.tarif)")), texts.end());
}

// On the real host, whose timer ticks inside the dialog's own loop: a run counted while the country
// list is open is charged by the bound tariff, not by the library listed last.
TEST_F(ProgramDialogs, ARunDuringTheCountryListIsChargedByTheBoundTariff) {
  CopyFile(std::string(KOSTLUPE_BIN_DIR) + "/kostar03.dll", dir.File("kostar05.dll"));
  CopyFile(std::string(KOSTLUPE_BIN_DIR) + "/kostar05.tarif", dir.File("kostar05.tarif"));
  window->OnPaint();
  bool ticked = false;
  WhenOpen<QtDialog>([&](QtDialog* dialog) {
    window->Start();
    ticked = WaitFor([&] { return host.DisplayText().find("00:01") != std::string::npos; }, 30000);
    window->Stop();
    dialog->End(kIdCancel);
  });
  window->CountryTariffDialog();
  ASSERT_TRUE(ticked) << host.DisplayText();
  const std::string log = ReadFile(dir.File("kostlupe.log"));
  const size_t end = log.rfind("\r\n", log.size() - 3);
  const std::string last = log.substr(end + 2);
  // The 1996 tariff charges its unit of 0.12 DM as the run starts, in zone 1 by default.
  EXPECT_NE(last.find("\t0.12 DM\t00:0"), std::string::npos) << last;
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
      for (const auto* a : buttons) {
        const QRect ta = a->templatePlace, na = a->widget->geometry();
        bool lined = false;
        for (const auto* b : buttons) {
          const QRect tb = b->templatePlace, nb = b->widget->geometry();
          if (a == b || ta.size() != tb.size()) continue;
          const std::string pair = "ids " + std::to_string(a->id) + " and " + std::to_string(b->id);
          if (ta.top() == tb.top()) {
            lined = true;
            if (na.top() != nb.top() || na.width() != nb.width()) faults.push_back(pair + ": row broken");
            if (ta.left() < tb.left() && tb.left() - ta.right() != nb.left() - na.right())
              faults.push_back(pair + ": gap changed");
          }
          if (ta.left() == tb.left()) {
            lined = true;
            if (na.left() != nb.left() || na.width() != nb.width()) faults.push_back(pair + ": column broken");
          }
        }
        if (lined) continue;
        for (const auto* o : all) {
          if (o == a) continue;
          const QRect to = o->templatePlace, no = o->widget->geometry();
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

// Tab walks the controls in the template's order: those that take input, are enabled and are
// tab stops, one radio button per group (the checked one).
TEST_F(ProgramDialogs, TabFollowsTheTemplateOrder) {
  struct Case {
    const char* name;
    std::function<void(CounterWindow&)> open;
    std::vector<int> order;
  };
  const Case cases[] = {
      {"DIALOG_7", [](CounterWindow& w) { w.AlarmDialog(); }, {201, 202, kIdOk, kIdCancel, 301, 302}},
      {"DIALOG_9", [](CounterWindow& w) { w.OptionsDialog(); }, {kIdOk, kIdCancel, 102, 103, 301, 307, 310,
                                                                 302,   303,       305, 401, 402, 501, 999,
                                                                 502,   802,       201, 202, 900, 203, 204}},
  };
  for (const Case& c : cases) {
    std::vector<int> seen;
    WhenOpen<QtDialog>([&seen](QtDialog* dialog) {
      dialog->activateWindow();
      WaitFor([dialog] { return QApplication::focusWidget() && dialog->isAncestorOf(QApplication::focusWidget()); });
      QWidget* first = QApplication::focusWidget();
      if (!first) return dialog->End(kIdCancel);
      seen.push_back(first ? first->property("controlId").toInt() : -1);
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

const DialogTemplate* TemplateNamed(const std::string& name) {
  for (const DialogTemplate* t :
       {&PreviousInstanceTemplate(), &InfoDialogTemplate(), &LogSettingsTemplate(), &StatisticsDialogTemplate(),
        &CountryDialogTemplate(), &LogViewerTemplate(), &AlarmDialogTemplate(), &OptionsDialogTemplate()}) {
    if (t->name == name) return t;
  }
  return nullptr;
}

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
  std::vector<int> order;
  const auto& controls = dialog.Controls();
  size_t groupStart = 0;
  for (size_t i = 0; i < t.controls.size(); ++i) {
    const ControlTemplate& c = t.controls[i];
    if (c.style & kStyleGroupStart) groupStart = i;
    const QWidget* w = controls[i].widget;
    if (!TakesFocus(c.kind) || (c.style & kStyleNoTabStop) || !w->isEnabled() || !w->isVisible()) continue;
    if (c.kind == ControlKind::RadioButton) {
      auto checked = [&](size_t j) {
        return t.controls[j].kind == ControlKind::RadioButton &&
               qobject_cast<const QAbstractButton*>(controls[j].widget)->isChecked();
      };
      size_t groupEnd = i + 1;
      while (groupEnd < t.controls.size() && !(t.controls[groupEnd].style & kStyleGroupStart)) ++groupEnd;
      bool anyChecked = false;
      size_t firstRadio = groupEnd;
      for (size_t j = groupStart; j < groupEnd; ++j) {
        anyChecked |= checked(j);
        if (t.controls[j].kind == ControlKind::RadioButton && firstRadio == groupEnd) firstRadio = j;
      }
      if (anyChecked ? !checked(i) : i != firstRadio) continue;
    }
    order.push_back(c.id);
  }
  return order;
}

// The ids that Tab (or Shift+Tab) walks through from the focused control until it comes back.
std::vector<int> WalkTab(QtDialog* dialog, bool backwards) {
  std::vector<int> seen;
  QWidget* first = QApplication::focusWidget();
  if (!first || !dialog->isAncestorOf(first)) return seen;
  seen.push_back(first->property("controlId").toInt());
  for (int i = 0; i < 60; ++i) {
    QKeyEvent tab(QEvent::KeyPress, backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                  backwards ? Qt::ShiftModifier : Qt::NoModifier);
    QCoreApplication::sendEvent(QApplication::focusWidget(), &tab);
    QWidget* now = QApplication::focusWidget();
    if (!now || now == first) break;
    seen.push_back(dialog->isAncestorOf(now) ? now->property("controlId").toInt() : -1);
  }
  return seen;
}

// The expected order as a cycle that starts where the walk started.
std::vector<int> StartingAt(std::vector<int> order, int first) {
  auto at = std::find(order.begin(), order.end(), first);
  if (at != order.end()) std::rotate(order.begin(), at, order.end());
  return order;
}

TEST_F(ProgramDialogs, TabWalksEveryTemplateAsTheOldDialogManagerDid) {
  struct Case {
    const char* label;
    std::vector<std::string> settings;  // "section|key|value" written before the dialog opens
    std::function<void(CounterWindow&)> open;
    std::function<void(QtDialog*)> inDialog = [](QtDialog*) {};
    uint8_t clockMode = 0;
  };
  DialogHandler plain;
  auto options = [](CounterWindow& w) { w.OptionsDialog(); };
  auto click = [](int id) {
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
      size_t bar = entry.find('|'), second = entry.rfind('|');
      window->profile->WriteString(entry.substr(0, bar), entry.substr(bar + 1, second - bar - 1),
                                   entry.substr(second + 1));
    }
    window->clockMode = c.clockMode;
    std::vector<int> expected, forwards, backwards;
    WhenOpen<QtDialog>([&](QtDialog* dialog) {
      c.inDialog(dialog);
      dialog->activateWindow();
      WaitFor([dialog] { return QApplication::focusWidget() && dialog->isAncestorOf(QApplication::focusWidget()); });
      const DialogTemplate* t = TemplateNamed(dialog->objectName().toStdString());
      if (t) expected = TemplateTabOrder(*t, *dialog);
      forwards = WalkTab(dialog, false);
      backwards = WalkTab(dialog, true);
      dialog->End(kIdCancel);
    });
    c.open(*window);
    ASSERT_FALSE(forwards.empty()) << c.label << ": no control has the focus";
    EXPECT_EQ(forwards, StartingAt(expected, forwards.front())) << c.label;
    std::vector<int> reversed(expected.rbegin(), expected.rend());
    EXPECT_EQ(backwards, StartingAt(reversed, backwards.front())) << c.label << ", Shift+Tab";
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
  EXPECT_EQ(focused, (std::vector<int>{901, 203, 901}));  // the tray's check box follows the group
  EXPECT_EQ(checked, 901);
}

// Types text into a line edit key by key, as a person would.
void TypeInto(QLineEdit* edit, const QString& text) {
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
  BoxSeen seen;
  WhenOpen<QMessageBox>([&seen, answer](QMessageBox* box) {
    seen = {box->windowTitle(), box->text()};
    for (QAbstractButton* button : box->buttons()) {
      if (button->text().remove(QLatin1Char('&')) == answer) button->click();
    }
  });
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
  QString shownAtOpening = "unset";
  bool stillOpen = false;
  WhenOpen<QtDialog>([&](QtDialog* dialog) {
    auto* field = qobject_cast<QLineEdit*>(dialog->ControlWidget(307));
    if (!field) return dialog->End(kIdCancel);
    shownAtOpening = field->text();
    TypeInto(field, address);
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
  FakeCallMonitor router;
  router.StopListening();
  BoxSeen refused, invalid;
  bool stillOpen = false, fieldFocused = false;
  WhenOpen<QtDialog>([&](QtDialog* dialog) {
    auto* field = qobject_cast<QLineEdit*>(dialog->ControlWidget(307));
    if (!field) return dialog->End(kIdCancel);
    TypeInto(field, QString::fromStdString(router.Address()));
    refused = ClickAndAnswer(dialog, 502, QStringLiteral("OK"));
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
  EXPECT_EQ(window->profile->ReadString("auto", "anrufmonitor", "(none)", 256), "(none)");
}

}  // namespace
}  // namespace kl::test
