// The log viewer of the built program, opened from the statistics dialog on a log file, with its
// sums read off the dialog through the desktop's accessibility service (AT-SPI on a session bus
// of the test's own).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>

#include "e2e/accessibility_bus.h"
#include "e2e/x11_session.h"
#include "support/program_fixture.h"

namespace kl::test {
namespace {

// The labels of the named dialog of the running program; empty when it is not found.
std::vector<std::string> DialogLabels(const std::string& caption) { return RunReader("read_dialog.py", {caption}); }

// The sums the named dialog shows, its labels after the first two, once they are the expected
// ones (a key or a click is taken in the program's own time); else the last ones read.
std::vector<std::string> SumsOnceThey(const std::string& caption, const std::vector<std::string>& expected) {
  std::vector<std::string> sums;
  WaitUntil(
      [&] {
        const std::vector<std::string> labels = DialogLabels(caption);
        sums = labels.size() == 8 ? std::vector<std::string>(labels.begin() + 2, labels.end()) : labels;
        return sums == expected;
      },
      kGenerousMs, 100);
  return sums;
}

// The screen position "x y" of the centre of an entry of the named dialog's list, as one line.
std::vector<std::string> DialogEntryCentre(const std::string& caption, int entry) {
  return RunReader("read_dialog.py", {caption, "--entry", std::to_string(entry)});
}

class LogViewerE2eTest : public AccessibleProgramTest {
 protected:
  // Opens the statistics dialog of the started program from its menu; its window, "" when it
  // did not open.
  std::string OpenStatistics(pid_t program) const {
    if (x11.WaitForWindow("^Kostenlupe by ZAK").empty()) return "";
    // The menu's second item from the bottom is "Statistik/Tarif...".
    x11.XDoTool("mousemove 20 8 click 3");
    if (!x11.WaitForMenus(program, 1)) return "";
    x11.XDoTool("key Up Up Return");
    return x11.WaitForWindow("^Statistik und Tarifinformation$");
  }
};

TEST_F(LogViewerE2eTest, OpenedFromTheStatisticsDialogShowsTheSums) {
  WriteFile(folder.File("kostlupe.log"),
            "257\r\nKostenlupe (Version: 3.0-01/07/96) Protokoll\r\n"
            "---------------------------------------------------------\r\n"
            "> BEGINN: Datum     Zeit\t\t\tModus\r\n"
            "  ENDE:   Datum     Zeit\tKosten\tZeit\tTarifzone\r\n"
            "---------------------------------------------------------\r\n"
            "> Mo 01.07.1996 10:00:00\t\t\t(manuell)\r\n  Mo 01.07.1996 10:01:30\t0.24 DM\t01:30\tCity/Nahbereich\r\n"
            "> Mo 01.07.1996 11:00:00\t\t\t(auto)\r\n  Mo 01.07.1996 11:02:00\t0.36 DM\t02:00\tCity/Nahbereich\r\n"
            "> Mo 15.07.1996 10:00:00\t\t\t(auto: Fax)\r\n  Mo 15.07.1996 10:00:45\t0.12 DM\t00:45\tCity/Nahbereich\r\n"
            "> Sa 03.08.1996 10:00:00\t\t\t(manuell)\r\n  Sa 03.08.1996 10:05:00\t1.20 DM\t05:00\tRegion 50\r\n");
  auto started = x11.StartProgram(folder.Path(), {}, runtime.Path());
  ProgramProcess& program = *started;
  const std::string statistics = OpenStatistics(program.Pid());
  ASSERT_NE(statistics, "") << ReadFile(folder.File("kostlupe.stderr"));
  x11.PressKeys(statistics, "alt+p");
  std::string caption = folder.File("kostlupe.log");  // the viewer's caption: the log's path in lower case
  for (char& c : caption) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string viewer = x11.WaitForWindow("^" + caption + "$");
  ASSERT_NE(viewer, "");

  // The labels in the template's order: two texts, then day, its sum, month, its sum, year, its sum.
  const std::vector<std::string> newest = {"03.08.1996", "1.20 DM", "08.1996", "1.20 DM", "1996", "1.92 DM"};
  EXPECT_EQ(SumsOnceThey(caption, newest), newest);
  const std::vector<std::string> labels = DialogLabels(caption);
  ASSERT_EQ(labels.size(), 8u);
  EXPECT_EQ(labels[0], "Gebühren gesamt für");

  // Down to the first run's start line: entry 5 is the newest start line, entry 11 the oldest.
  x11.PressKeys(viewer, "Down Down Down Down Down Down");
  const std::vector<std::string> oldest = {"01.07.1996", "0.60 DM", "07.1996", "0.72 DM", "1996", "1.92 DM"};
  EXPECT_EQ(SumsOnceThey(caption, oldest), oldest);

  // A real click on the fax run's start line: its sums at once, and the next key goes on from it.
  const std::vector<std::string> centre = DialogEntryCentre(caption, 7);
  ASSERT_EQ(centre.size(), 1u);
  x11.XDoTool("mousemove " + centre[0] + " click 1");
  const std::vector<std::string> fax = {"15.07.1996", "0.12 DM", "07.1996", "0.72 DM", "1996", "1.92 DM"};
  EXPECT_EQ(SumsOnceThey(caption, fax), fax);
  x11.PressKeys(viewer, "Up");
  EXPECT_EQ(SumsOnceThey(caption, newest), newest);

  x11.PressKeys(viewer, "Escape");
  EXPECT_TRUE(x11.WaitForNoWindow("^" + caption + "$"));
  x11.PressKeys(statistics, "Escape");
  EXPECT_TRUE(x11.WaitForNoWindow("^Statistik und Tarifinformation$"));
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
}

std::vector<std::string> WindowsOf(const X11Session& x11, pid_t pid) {
  return Lines(x11.XDoTool("search --onlyvisible --pid " + std::to_string(pid)) + "\n");
}

TEST_F(LogViewerE2eTest, WithLoggingOffTheCaptionIsEmpty) {
  WriteFile(folder.File("kostlupe.ini"), "[intern]\r\nfirsttime=1\r\n");
  auto started = x11.StartProgram(folder.Path(), {}, runtime.Path());
  ProgramProcess& program = *started;
  const std::string statistics = OpenStatistics(program.Pid());
  ASSERT_NE(statistics, "") << ReadFile(folder.File("kostlupe.stderr"));
  const std::vector<std::string> before = WindowsOf(x11, program.Pid());
  x11.PressKeys(statistics, "alt+p");
  std::string viewer;
  WaitUntil(
      [&] {
        for (const std::string& window : WindowsOf(x11, program.Pid())) {
          if (!window.empty() && std::find(before.begin(), before.end(), window) == before.end()) viewer = window;
        }
        return !viewer.empty();
      },
      kGenerousMs, 100);
  ASSERT_NE(viewer, "");
  const std::string names =
      CommandOutput("DISPLAY=" + x11.Display() + " xprop -id " + viewer + " WM_NAME _NET_WM_NAME");
  EXPECT_EQ(names, "WM_NAME(STRING) = \n_NET_WM_NAME(UTF8_STRING) = \n");

  x11.PressKeys(viewer, "Escape");
  EXPECT_TRUE(WaitUntil(
      [&] {
        const std::vector<std::string> now = WindowsOf(x11, program.Pid());
        return std::find(now.begin(), now.end(), viewer) == now.end();
      },
      kGenerousMs, 100));
  x11.PressKeys(statistics, "Escape");
  EXPECT_TRUE(x11.WaitForNoWindow("^Statistik und Tarifinformation$"));
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
}

}  // namespace
}  // namespace kl::test
