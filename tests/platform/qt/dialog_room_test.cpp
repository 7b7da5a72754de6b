// Every dialog of the program, opened by the program itself on the Qt host at the reference font:
// no control's text needs more room than the control has, and no two controls with text overlap.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <filesystem>
#include <functional>

#include "app/counter_window.h"
#include "app/templates.h"
#include "platform/clock.h"
#include "platform/qt/dialog_host.h"
#include "platform/qt/qt_host.h"
#include "platform/qt/text_room.h"
#include "qt_test_support.h"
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
      {"DIALOG_9",
       [](CounterWindow& w) { w.OptionsDialog(); },
       {kIdOk, kIdCancel, 102, 103, 301, 303, 305, 401, 402, 501, 999, 502, 802, 201, 202, 900}},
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

}  // namespace
}  // namespace kl::test
