// The log viewer in the Qt host: the list over the log's buffer, its font and look, and the sums
// following the selection moved with the keyboard.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QComboBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/templates.h"
#include "counting/log_viewer_dialog.h"
#include "platform/qt/qt_host.h"
#include "qt_test_support.h"

namespace kl::test {
namespace {

// Runs the log viewer dialog in a real Qt event loop and checks what a person would see and get
// from it. RunDialog returns only once the dialog has ended, so each test first registers an
// action with WhenOpen, which polls until the dialog is visible. The action drives the widgets,
// copies what they show into locals and calls End; the checks on those locals follow after
// RunDialog. Label reads the statics 101 to 106, which hold day, month and year and then the sums
// of each, and the id must belong to a QLabel. Three tests write a log into a fresh temporary
// folder, while the last one names a file that was never written.
std::string Label(QtDialog* dialog, int id) {
  return qobject_cast<QLabel*>(dialog->ControlWidget(id))->text().toStdString();
}

TEST(LogViewerQt, ListOverTheBufferAndSumsFollowingTheKeys) {
  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char folder[] = "/tmp/kl-VIEW-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/kostlupe.log";
  // The temporary stream is closed at the end of this statement, so the whole log is on disk
  // before the viewer is given its path.
  std::ofstream(path, std::ios::binary) << "257\r\nK\r\n-\r\n> B\r\n  E\r\n-\r\n"
                                           "> Mo 01.07.1996 10:00:00\t\t\t(manuell)\r\n"
                                           "  Mo 01.07.1996 10:01:30\t0.24 DM\t01:30\tCity/Nahbereich\r\n"
                                           "> Mo 05.08.1996 10:00:00\t\t\t(auto)\r\n"
                                           "  Mo 05.08.1996 10:01:30\t1.20 DM\t01:30\tCity/Nahbereich\r\n";
  QtHost host(folder);
  LogFont font;
  font.height = -13;
  font.weight = 400;
  font.pitchAndFamily = 1;
  font.faceName = "ms line draw";
  LogViewer viewer(host, path, "DM", font);
  std::vector<std::string> first, afterKeys;
  int rows = 0;
  int row = -1;
  bool fixedPitch = false, grey = false, scrolls = false;
  WhenOpen<QtDialog>([&](QtDialog* dialog) {
    auto* list = qobject_cast<QListView*>(dialog->ControlWidget(kViewerList));
    rows = list->model()->rowCount();
    // QFontInfo tells about the font really in use, whereas QFont would only repeat what was asked
    // for; the check therefore also holds when the named face is replaced by another.
    fixedPitch = QFontInfo(list->font()).fixedPitch();
    grey = list->palette().color(QPalette::Base) == QColor(192, 192, 192);
    // A maximum above zero means that the content is wider than the viewport.
    scrolls = list->horizontalScrollBar()->maximum() > 0;
    for (int id = 101; id <= 106; ++id) first.push_back(Label(dialog, id));
    list->setFocus();
    for (int i = 0; i < 3; ++i) {
      // sendEvent delivers the key straight to the list and returns when it is handled, so the row
      // can be read right after the loop.
      QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
      QCoreApplication::sendEvent(list, &down);
    }
    row = list->currentIndex().row();
    for (int id = 101; id <= 106; ++id) afterKeys.push_back(Label(dialog, id));
    dialog->End(kIdOk);
  });
  EXPECT_EQ(host.RunDialog(LogViewerTemplate(), viewer), kIdOk);
  // Ten lines in the file give nine rows: four belong to the two runs and five stand before them,
  // so the newest run begins at row 5.
  EXPECT_EQ(rows, 9);
  EXPECT_TRUE(fixedPitch);
  EXPECT_TRUE(grey);
  EXPECT_TRUE(scrolls);
  // Before any key the newest run counts: 1.20 DM for its day and its month, and 1.20 + 0.24 =
  // 1.44 DM for the year.
  EXPECT_EQ(first, (std::vector<std::string>{"05.08.1996", "08.1996", "1996", "1.20 DM", "1.20 DM", "1.44 DM"}));
  // Three steps down from the initial row 5 end on row 8, in the July run; day and month change
  // with it, the year's sum does not.
  EXPECT_EQ(row, 8);
  EXPECT_EQ(afterKeys, (std::vector<std::string>{"01.07.1996", "07.1996", "1996", "0.24 DM", "0.24 DM", "1.44 DM"}));
  std::filesystem::remove_all(folder);
}

// Four runs: entries 5 and 6 are the newest (August), 11 and 12 the oldest (1 July).
constexpr const char* kFourRuns =
    "257\r\nK\r\n-\r\n> B\r\n  E\r\n-\r\n"
    "> Mo 01.07.1996 10:00:00\t\t\t(manuell)\r\n  Mo 01.07.1996 10:01:30\t0.24 DM\t01:30\tCity\r\n"
    "> Mo 15.07.1996 10:00:00\t\t\t(auto)\r\n  Mo 15.07.1996 10:01:30\t0.36 DM\t01:30\tCity\r\n"
    "> Fr 20.12.1996 10:00:00\t\t\t(auto)\r\n  Fr 20.12.1996 10:01:30\t0.12 DM\t01:30\tCity\r\n"
    "> Mo 05.08.1997 10:00:00\t\t\t(auto)\r\n  Mo 05.08.1997 10:01:30\t1.20 DM\t01:30\tCity\r\n";

// A step of what a person does in the list: a click on an entry, or a key.
struct Step {
  // Zero or more is a row to click, -2 is a Ctrl+click on the current row, and the default -1
  // means that the step is a key.
  int click = -1;  // entry clicked
  Qt::Key key = Qt::Key_unknown;
};

struct ClickCase {
  const char* label;
  std::vector<Step> steps;
  int highlighted;  // the one selected entry, also the one the next key starts from
  std::string day;  // static 101
  std::string daySum;
};

// What the dialog showed after the last step, kept for the checks after it has closed. The start
// values match no case, so an action that never ran fails the test.
struct ListState {
  std::vector<int> selectedRows;
  int current = -1;
  std::string day, daySum;
};

void Click(QListView* list, int row) {
  // visualRect gives viewport coordinates, which is why the click goes to the viewport and not to
  // the list itself.
  const QRect place = list->visualRect(list->model()->index(row, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
}

TEST(LogViewerQt, SumsBelongToTheHighlightedLineForClicksAndKeys) {
  char folder[] = "/tmp/kl-VIEW-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/kostlupe.log";
  std::ofstream(path, std::ios::binary) << kFourRuns;
  const ClickCase cases[] = {
      {"click on the oldest start line", {{.click = 11}}, 11, "01.07.1996", "0.24 DM"},
      {"click on an end line", {{.click = 8}}, 8, "20.12.1996", "0.12 DM"},
      {"click, then a key from the clicked line", {{.click = 9}, {.key = Qt::Key_Down}}, 10, "15.07.1996", "0.36 DM"},
      {"two clicks", {{.click = 7}, {.click = 12}}, 12, "01.07.1996", "0.24 DM"},
      {"a header line clicked moves to entry 5", {{.click = 9}, {.click = 2}}, 5, "05.08.1997", "1.20 DM"},
      {"a key onto a header line moves to entry 5", {{.key = Qt::Key_Up}}, 5, "05.08.1997", "1.20 DM"},
      {"Home", {{.click = 9}, {.key = Qt::Key_Home}}, 5, "05.08.1997", "1.20 DM"},
      {"End", {{.key = Qt::Key_End}}, 12, "01.07.1996", "0.24 DM"},
      {"Ctrl+click keeps the line", {{.click = 9}, {.click = -2}}, 9, "15.07.1996", "0.36 DM"},
  };
  QtHost host(folder);
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A new viewer for each case starts again from the initial selection; the cases that consist
    // of a single key depend on that.
    LogViewer viewer(host, path, "DM", LogFont{});
    ListState state;
    WhenOpen<QtDialog>([&](QtDialog* dialog) {
      auto* list = qobject_cast<QListView*>(dialog->ControlWidget(kViewerList));
      list->setFocus();
      for (const Step& step : c.steps) {
        if (step.click == -2) {
          // A Ctrl+click would normally take a selected row out of the selection; the case expects
          // it to stay selected.
          const QRect place = list->visualRect(list->currentIndex());
          QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, place.center());
        } else if (step.click >= 0) {
          Click(list, step.click);
        } else {
          QTest::keyClick(list, step.key);
        }
      }
      for (const QModelIndex& index : list->selectionModel()->selectedRows()) state.selectedRows.push_back(index.row());
      state.current = list->currentIndex().row();
      state.day = Label(dialog, 101);
      state.daySum = Label(dialog, 104);
      dialog->End(kIdOk);
    });
    host.RunDialog(LogViewerTemplate(), viewer);
    // Comparing with a list of one element also proves that no second row stayed selected, for
    // example row 7 after the clicks on 7 and 12.
    EXPECT_EQ(state.selectedRows, std::vector<int>{c.highlighted});
    EXPECT_EQ(state.current, c.highlighted);
    EXPECT_EQ(state.day, c.day);
    EXPECT_EQ(state.daySum, c.daySum);
  }
  std::filesystem::remove_all(folder);
}

// "Exportieren…" with the real save dialog, answered as a person would: a name typed, Save.
TEST(LogViewerQt, ExportButtonWritesTheRunsOfTheModeThroughTheSaveDialog) {
  char folder[] = "/tmp/kl-VIEW-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/kostlupe.log";
  std::ofstream(path, std::ios::binary) << kFourRuns;
  QtHost host(folder);
  LogViewer viewer(host, path, "DM", LogFont{});
  const std::string csv = std::string(folder) + "/auto-laeufe.csv";
  QString suggested;
  bool below = false;
  WhenOpen<QtDialog>([&](QtDialog* dialog) {
    auto* button = qobject_cast<QPushButton*>(dialog->ControlWidget(kViewerExport));
    ASSERT_NE(button, nullptr);
    below = button->geometry().top() >= dialog->ControlWidget(kViewerList)->geometry().bottom();
    qobject_cast<QComboBox*>(dialog->ControlWidget(kViewerModes))->setCurrentIndex(1);  // "(Auto)"
    // Has to be registered before the button is clicked, because the click returns only when the
    // save dialog has closed; the poll then runs inside that dialog's own loop.
    WhenOpen<QFileDialog>([&](QFileDialog* save) {
      // value(0) gives an empty string if nothing is selected, where indexing would be out of
      // range.
      suggested = save->selectedFiles().value(0);
      auto* name = save->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(name, nullptr);
      name->setFocus();
      name->setText(QString::fromStdString(csv));  // typed keys would open the completer's list
      QTest::keyClick(name, Qt::Key_Return);
      // The save dialog is the timer's context object, so nothing is called if it has been
      // destroyed before the two seconds are over.
      QTimer::singleShot(2000, save, [save] { save->reject(); });  // never left open
    });
    QTest::mouseClick(button, Qt::LeftButton);
    dialog->End(kIdOk);
  });
  host.RunDialog(LogViewerTemplate(), viewer);
  EXPECT_TRUE(below);
  EXPECT_TRUE(suggested.endsWith(QStringLiteral("/kostlupe-1996-07-bis-1997-08.csv"))) << suggested.toStdString();
  std::ifstream in(csv, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The manual run of 1 July is left out by the chosen mode. The other three stand oldest first,
  // the reverse of the list, with 01:30 written as 90 seconds and 0.36 as 0,36; the text begins
  // with the UTF-8 byte order mark.
  EXPECT_EQ(written,
            "\xEF\xBB\xBF"
            "Datum;Beginndatum;Beginn;Ende;Dauer (s);Modus;Tarifzone;Kosten;Währung\r\n"
            "1996-07-15;1996-07-15;10:00:00;10:01:30;90;auto;City;0,36;DM\r\n"
            "1996-12-20;1996-12-20;10:00:00;10:01:30;90;auto;City;0,12;DM\r\n"
            "1997-08-05;1997-08-05;10:00:00;10:01:30;90;auto;City;1,20;DM\r\n");
  std::filesystem::remove_all(folder);
}

// Columns of the row's rectangle in which some pixel is darker than the list's grey.
std::vector<bool> InkColumns(const QImage& image, QRect row) {
  // One flag for each column of the whole image; the row only limits the lines that are searched,
  // so it must lie inside the image.
  std::vector<bool> ink(static_cast<size_t>(image.width()));
  for (int x = 0; x < image.width(); ++x) {
    // The search in a column stops at its first dark pixel. The list's grey of 192 is well above
    // the limit of 96, and so are faint edges of smoothed letters.
    for (int y = row.top(); y <= row.bottom() && !ink[x]; ++y) ink[x] = qGray(image.pixel(x, y)) < 96;
  }
  return ink;
}

TEST(LogViewerQt, ErrorLinesLeaveABlankAfterFehler) {
  char folder[] = "/tmp/kl-VIEW-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  QtHost host(folder);
  for (const int height : {-13, -16, -11}) {
    SCOPED_TRACE(height);
    LogFont font;
    font.height = static_cast<int16_t>(height);
    font.weight = 400;
    font.pitchAndFamily = 1;
    font.faceName = "ms line draw";
    // Nothing writes this file, so the list shows error lines instead of runs; row 1 is the one
    // measured.
    LogViewer viewer(host, std::string(folder) + "/fehlt.log", "DM", font);
    std::vector<bool> ink;
    int end = 0, blank = 0;
    WhenOpen<QtDialog>([&](QtDialog* dialog) {
      auto* list = qobject_cast<QListView*>(dialog->ControlWidget(kViewerList));
      const QImage image = list->viewport()->grab().toImage();
      ink = InkColumns(image, list->visualRect(list->model()->index(1, 0)));
      const QFontMetrics metrics(list->font());
      // First column after the word, measured with the list's own font so that it fits each of the
      // three heights.
      end = list->visualRect(list->model()->index(1, 0)).left() + 2 + metrics.horizontalAdvance("Fehler:");
      blank = metrics.horizontalAdvance(' ');
      dialog->End(kIdOk);
    });
    host.RunDialog(LogViewerTemplate(), viewer);
    // Guards the iterator arithmetic and the indexing below. It also stops the test if the action
    // never ran, as 0 is not greater than 0.
    ASSERT_GT(ink.size(), static_cast<size_t>(end + blank));
    EXPECT_TRUE(std::any_of(ink.begin() + end + blank, ink.end(), [](bool i) { return i; })) << "the text goes on";
    // With end at 60 and a blank 8 wide, columns 60 to 67 must be free of ink, and some ink must
    // follow from 68 on.
    for (int x = end; x < end + blank; ++x) EXPECT_FALSE(ink[x]) << "column " << x << " right of \"Fehler:\"";
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kl::test
