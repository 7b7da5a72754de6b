// The log viewer in the Qt host: the list over the log's buffer, its font and look, and the sums
// following the selection moved with the keyboard.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <filesystem>
#include <fstream>

#include "app/templates.h"
#include "counting/log_viewer_dialog.h"
#include "platform/qt/qt_host.h"
#include "qt_test_support.h"

namespace kl::test {
namespace {

std::string Label(QtDialog* dialog, int id) {
  return qobject_cast<QLabel*>(dialog->ControlWidget(id))->text().toStdString();
}

TEST(LogViewerQt, ListOverTheBufferAndSumsFollowingTheKeys) {
  char folder[] = "/tmp/kl-VIEW-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/kostlupe.log";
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
    fixedPitch = QFontInfo(list->font()).fixedPitch();
    grey = list->palette().color(QPalette::Base) == QColor(192, 192, 192);
    scrolls = list->horizontalScrollBar()->maximum() > 0;
    for (int id = 101; id <= 106; ++id) first.push_back(Label(dialog, id));
    list->setFocus();
    for (int i = 0; i < 3; ++i) {
      QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
      QCoreApplication::sendEvent(list, &down);
    }
    row = list->currentIndex().row();
    for (int id = 101; id <= 106; ++id) afterKeys.push_back(Label(dialog, id));
    dialog->End(kIdOk);
  });
  EXPECT_EQ(host.RunDialog(LogViewerTemplate(), viewer), kIdOk);
  EXPECT_EQ(rows, 9);
  EXPECT_TRUE(fixedPitch);
  EXPECT_TRUE(grey);
  EXPECT_TRUE(scrolls);
  EXPECT_EQ(first, (std::vector<std::string>{"05.08.1996", "08.1996", "1996", "1.20 DM", "1.20 DM", "1.44 DM"}));
  EXPECT_EQ(row, 8);
  EXPECT_EQ(afterKeys, (std::vector<std::string>{"01.07.1996", "07.1996", "1996", "0.24 DM", "0.24 DM", "1.44 DM"}));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kl::test
