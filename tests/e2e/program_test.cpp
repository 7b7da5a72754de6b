// The built program for real: in a folder of its own, on an X server of its own, with real
// mouse and keyboard input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "e2e/exec_program.h"
#include "e2e/x11_session.h"
#include "platform/profile.h"
#include "support/program_fixture.h"

namespace kl::test {
namespace {

constexpr const char* kTitle = "^Kostenlupe by ZAK";

// Motif window manager hints of a window that can be moved and closed, with a border and a title.
const std::vector<uint32_t> kCloseButtonOnly = {3, 4 | 32, 2 | 8, 0, 0};

// One X server for all tests of this program, which run one after the other: servers that start
// and stop side by side can meet on a display number while one of them still gives it up.
const X11Session& SharedX11() {
  static const X11Session session;
  return session;
}

int CountLines(const std::string& text) {
  return text.empty() ? 0 : 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class ProgramE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x11.Ok()) GTEST_SKIP() << "Xvfb is not installed";
    x11.ResetInput();
    CopyBuiltProgram(KOSTLUPE_BIN_DIR, folder.Path());
    Settings({"[intern]", "firsttime=1", "[protokoll]", "protokollpfad=" + folder.Path()});
  }
  void Settings(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    WriteFile(folder.File("kostlupe.ini"), text);
  }
  // Starts the program; a start that the X server turned away (the program ends at once on its
  // connection) is made again, see X11Session::XDoTool.
  std::unique_ptr<ProgramProcess> Start(std::vector<std::string> args = {}) {
    return x11.StartProgram(folder.Path(), args, runtime.Path());
  }
  // Starts the program and waits until its window is up.
  std::unique_ptr<ProgramProcess> StartAndWait(std::vector<std::string> args = {}) {
    auto program = Start(std::move(args));
    EXPECT_NE(x11.WaitForWindow(kTitle), "")
        << "running: " << program->Running() << ", said: " << ReadFile(folder.File("kostlupe.stderr"));
    return program;
  }
  // Waits until the log holds the lines of this many runs, the header's six lines and two of each run.
  bool WaitForLoggedRuns(size_t runs) const {
    return WaitUntil([&] { return LogLines().size() == 6 + 2 * runs; });
  }
  void ClickAt(int x, int y) { x11.XDoTool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"); }
  std::string Ini(const char* section, const char* key) const {
    return Profile(folder.File("kostlupe.ini")).ReadString(section, key, "", 256);
  }
  std::vector<std::string> LogLines() const {
    std::string bytes = ReadFile(folder.File("kostlupe.log"));
    std::vector<std::string> lines;
    size_t begin = 0;
    for (size_t end; (end = bytes.find("\r\n", begin)) != std::string::npos; begin = end + 2) {
      lines.push_back(bytes.substr(begin, end - begin));
    }
    return lines;
  }

  const X11Session& x11 = SharedX11();
  TempDir folder;
  TempDir runtime;
};

TEST_F(ProgramE2eTest, ClickCountsARunThatIsLoggedAndAddedToTheTotals) {
  auto program = StartAndWait();
  ClickAt(20, 8);
  SleepMs(3200);  // the run's length
  ClickAt(20, 8);
  ASSERT_TRUE(WaitForLoggedRuns(1));
  program->Signal(SIGTERM);
  EXPECT_EQ(program->Wait(), 0);
  std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "257");
  EXPECT_EQ(lines[1], "Kostenlupe (Version: 3.0-01/07/96) Protokoll");
  EXPECT_NE(lines[6].find("(manuell)"), std::string::npos);
  EXPECT_EQ(lines[7].substr(0, 2), "  ");
  EXPECT_NE(lines[7].find(" DM\t00:0"), std::string::npos);
  EXPECT_NE(Ini("protokoll", "pf_gesamt"), "");
  int seconds = std::stoi(Ini("protokoll", "sec_gesamt_1"));
  EXPECT_GE(seconds, 2);
  EXPECT_LE(seconds, 5);
}

// A broken rules file bound at start: after its box, Enter in the country dialog binds the first
// tariff that can be bound instead of ending the program without a word.
TEST_F(ProgramE2eTest, EnterInTheCountryDialogAfterABrokenTariffBindsAUsableOne) {
  CopyFile(KOSTLUPE_BIN_DIR "/kostar03.dll", folder.File("kostar04.dll"));
  std::string rules = ReadFile(KOSTLUPE_BIN_DIR "/kostar04.tarif");
  rules.replace(rules.find("[Tagesarten]"), 12, "[Tagesarten");
  WriteFile(folder.File("kostar04.tarif"), rules);
  Settings(
      {"[intern]", "firsttime=1", "[protokoll]", "protokollpfad=" + folder.Path(), "[tarif]", "basis=kostar04.dll"});
  auto program = Start();
  std::string box = x11.WaitForWindow("^kostar04.dll$");
  ASSERT_NE(box, "") << ReadFile(folder.File("kostlupe.stderr"));
  x11.PressKeys(box, "Return");
  std::string countries = x11.WaitForWindow("^Landestarif");
  ASSERT_NE(countries, "") << ReadFile(folder.File("kostlupe.stderr"));
  x11.PressKeys(countries, "Return");
  EXPECT_NE(x11.WaitForWindow(kTitle), "") << ReadFile(folder.File("kostlupe.stderr"));
  EXPECT_TRUE(program->Running());
  std::string basis = Ini("tarif", "basis");
  EXPECT_NE(basis, "kostar04.dll");
  EXPECT_NE(basis, "");
  program->Signal(SIGTERM);
  EXPECT_EQ(program->Wait(), 0);
}

// The same run from the keyboard of the focused window: Space starts it, Return stops it, and
// Alt with the arrow keys moves the window, which is found there at the next start.
TEST_F(ProgramE2eTest, KeysCountARunAndMoveTheWindow) {
  auto program = StartAndWait();
  const std::string window = x11.WaitForWindow(kTitle);
  ASSERT_NE(window, "");
  x11.PressKeys(window, "space");
  SleepMs(3200);  // the run's length
  x11.PressKeys(window, "Return");
  ASSERT_TRUE(WaitForLoggedRuns(1));
  x11.PressKeys(window, "alt+Right alt+Right alt+Down");
  ASSERT_TRUE(x11.WaitForPosition(window, 10, 5));
  program->Signal(SIGTERM);
  EXPECT_EQ(program->Wait(), 0);
  std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 8u) << "one run";
  EXPECT_NE(lines[6].find("(manuell)"), std::string::npos);
  const int seconds = std::stoi(Ini("protokoll", "sec_gesamt_1"));
  EXPECT_GE(seconds, 2);
  EXPECT_LE(seconds, 5);
  EXPECT_EQ(Ini("optionen", "position_x"), "10");
  EXPECT_EQ(Ini("optionen", "position_y"), "5");
}

// The Menu key and Shift+F10 open the menu at the window; Escape closes it and nothing is chosen.
TEST_F(ProgramE2eTest, MenuKeysOpenThePopupMenu) {
  auto program = StartAndWait();
  const std::string window = x11.WaitForWindow(kTitle);
  ASSERT_NE(window, "");
  for (const char* keys : {"Menu", "shift+F10"}) {
    x11.PressKeys(window, keys);
    ASSERT_TRUE(x11.WaitForMenus(program->Pid(), 1)) << keys << ": the menu";
    x11.XDoTool("key Escape");
    EXPECT_TRUE(x11.WaitForMenus(program->Pid(), 0)) << keys << ": the menu closed";
    EXPECT_EQ(x11.VisibleWindows(program->Pid()).size(), 1u) << keys << ": the window alone";
  }
  program->Signal(SIGTERM);
  EXPECT_EQ(program->Wait(), 0);
  EXPECT_EQ(LogLines().size(), 0u);
}

TEST_F(ProgramE2eTest, RunStillCountingAtSigtermIsLoggedOnce) {
  auto program = StartAndWait({"/start"});
  SleepMs(1200);  // the run counts a while
  program->Signal(SIGTERM);
  EXPECT_EQ(program->Wait(), 0);
  EXPECT_EQ(LogLines().size(), 8u);
  EXPECT_NE(Ini("protokoll", "pf_gesamt"), "");
}

// A log folder as long as the settings hold: every run is logged, also after a restart.
TEST_F(ProgramE2eTest, LongLogFolderKeepsTheRunsOfEveryStart) {
  const std::string logFolder = JoinedPath(folder.Path(), MakeLongFolder(folder.Path(), 255));
  ASSERT_EQ(logFolder.size(), 255u);
  Settings({"[intern]", "firsttime=1", "[protokoll]", "protokollpfad=" + logFolder});
  for (int start = 0; start < 2; ++start) {
    auto program = StartAndWait({"/start"});
    SleepMs(1200);  // the run counts a while
    program->Signal(SIGTERM);
    EXPECT_EQ(program->Wait(), 0);
  }
  const std::string log = ReadFile(logFolder + "/kostlupe.log");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 10) << log;
  EXPECT_EQ(Ini("protokoll", "protokollpfad"), logFolder);
}

struct DragCase {
  const char* name;
  int startX, startY;  // where the window is
  int toX, toY;        // where the button is released
  const char* savedX;
  const char* savedY;
};

class DragE2eTest : public ProgramE2eTest, public ::testing::WithParamInterface<DragCase> {};

// Pressed at client (19, 7), inside the thin border; the window follows the pointer.
TEST_P(DragE2eTest, DraggedWindowComesBackThere) {
  const DragCase& c = GetParam();
  Settings({"[intern]", "firsttime=1", "[protokoll]", "protokollpfad=" + folder.Path(), "[optionen]",
            "position_x=" + std::to_string(c.startX), "position_y=" + std::to_string(c.startY)});
  auto program = StartAndWait();
  const int x = c.startX + 20, y = c.startY + 8;
  const int stepX = c.toX < x ? -5 : 5, stepY = c.toY < y ? -4 : 4;
  x11.XDoTool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1 mousemove " +
              std::to_string(x + stepX) + " " + std::to_string(y + stepY) + " sleep 0.2 mousemove " +
              std::to_string(c.toX) + " " + std::to_string(c.toY) + " sleep 0.3 mouseup 1");
  EXPECT_TRUE(x11.WaitForPosition(x11.WaitForWindow(kTitle), std::stoi(c.savedX), std::stoi(c.savedY)));
  program->Signal(SIGTERM);
  EXPECT_EQ(program->Wait(), 0);
  EXPECT_EQ(Ini("optionen", "position_x"), c.savedX);
  EXPECT_EQ(Ini("optionen", "position_y"), c.savedY);
  EXPECT_EQ(LogLines().size(), 0u);  // a drag is no click
}

INSTANTIATE_TEST_SUITE_P(Directions, DragE2eTest,
                         ::testing::Values(DragCase{"RightAndDown", 0, 0, 220, 108, "201", "101"},
                                           DragCase{"LeftAndUp", 400, 300, 120, 58, "101", "51"},
                                           DragCase{"LeftAndDown", 400, 300, 320, 508, "301", "501"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramE2eTest, HintShowsWhileThePointerRestsOnTheWindow) {
  x11.XDoTool("mousemove 600 600");
  auto program = StartAndWait();
  x11.XDoTool("mousemove 20 8");
  EXPECT_NE(x11.WaitForWindow("^Quick$"), "");
  x11.XDoTool("mousemove 600 600");
  EXPECT_TRUE(x11.WaitForNoWindow("^Quick$"));
  program->Signal(SIGTERM);
  EXPECT_EQ(program->Wait(), 0);
}

TEST_F(ProgramE2eTest, SecondCopyWithOnceOnlyEndsSilently) {
  auto first = StartAndWait();
  auto second = Start({"/ONCEONLY"});
  EXPECT_EQ(second->Wait(), 0);
  EXPECT_TRUE(first->Running());
}

TEST_F(ProgramE2eTest, SecondCopyPointsToTheVisibleFirstCopy) {
  auto first = StartAndWait();
  auto second = Start();
  std::string box = x11.WaitForWindow("^Kostenlupe$");
  ASSERT_NE(box, "");
  x11.PressKeys(box, "Return");
  EXPECT_EQ(second->Wait(), 0);
  EXPECT_TRUE(first->Running());
  first->Signal(SIGTERM);
  EXPECT_EQ(first->Wait(), 0);
}

// The program started with its output and its error output in files of its folder.
class CapturedProgram : public ChildProcess {
 public:
  CapturedProgram(const std::string& folder, const std::vector<std::string>& args, const std::string& display,
                  const std::string& runtimeDir) {
    pid_ = fork();
    if (pid_ != 0) return;
    const int out = open((folder + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open((folder + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ExecProgram(folder, "kostlupe", args, display, runtimeDir, err, out);
  }
};

struct InfoCase {
  const char* name;
  std::vector<std::string> args;
  const char* begins;
};

const InfoCase kInfoCases[] = {
    {"Help", {"--help"}, "Aufruf: kostlupe [Schalter...]\n"},
    {"ShortHelp", {"-h"}, "Aufruf: kostlupe [Schalter...]\n"},
    {"Version", {"--version"}, "Kostenlupe 3.0\n"},
    {"VersionAfterSwitches", {"/start", "/auto", "--version"}, "Kostenlupe 3.0\n"},
};

// Answered before the program looks for a display or a running copy: with no X server at all the
// program prints and ends, and writes no settings file.
TEST(InfoRequestE2eTest, AnsweredWithoutADisplay) {
  for (const InfoCase& c : kInfoCases) {
    TempDir folder, runtime;
    CopyBuiltProgram(KOSTLUPE_BIN_DIR, folder.Path());
    CapturedProgram program(folder.Path(), c.args, "", runtime.Path());
    EXPECT_EQ(program.Wait(5000), 0) << c.name << ": " << ReadFile(folder.File("stderr"));
    EXPECT_EQ(ReadFile(folder.File("stdout")).rfind(c.begins, 0), 0u)
        << c.name << ": " << ReadFile(folder.File("stdout"));
    EXPECT_EQ(ReadFile(folder.File("stderr")), "") << c.name;
    EXPECT_FALSE(std::filesystem::exists(folder.File("kostlupe.ini"))) << c.name;
    EXPECT_TRUE(std::filesystem::is_empty(runtime.Path())) << c.name << ": no lock, no socket";
  }
}

// Without a display the program says so in German and ends with code 1: no abort, no settings.
TEST(NoDisplayE2eTest, SaysItNeedsAGraphicalSession) {
  std::string unused = ":" + std::to_string(900 + getpid() % 90);  // a display nobody serves
  while (std::filesystem::exists("/tmp/.X11-unix/X" + unused.substr(1))) unused += "0";
  for (const std::string& display : {std::string(), unused}) {
    TempDir folder, runtime;
    CopyBuiltProgram(KOSTLUPE_BIN_DIR, folder.Path());
    CapturedProgram program(folder.Path(), {"/start"}, display, runtime.Path());
    EXPECT_EQ(program.Wait(), 1) << display << ": " << ReadFile(folder.File("stderr"));
    EXPECT_EQ(ReadFile(folder.File("stderr")),
              "kostlupe: Kostenlupe braucht eine grafische Sitzung (X11 oder Wayland), fand aber keine Anzeige.\n"
              "Starten Sie das Programm in einer Sitzung der Arbeitsoberfläche oder setzen Sie DISPLAY.\n")
        << display;
    EXPECT_FALSE(std::filesystem::exists(folder.File("kostlupe.ini"))) << display;
  }
}

// A running copy is neither asked nor disturbed: no box, no menu of the first copy.
TEST_F(ProgramE2eTest, InfoRequestsAreAnsweredWhileACopyRuns) {
  auto first = StartAndWait();
  const std::string firstWindows = "search --onlyvisible --pid " + std::to_string(first->Pid());
  const std::string windowsBefore = x11.XDoTool(firstWindows);
  for (const InfoCase& c : kInfoCases) {
    CapturedProgram second(folder.Path(), c.args, x11.Display(), runtime.Path());
    EXPECT_EQ(second.Wait(), 0) << c.name;
    EXPECT_EQ(ReadFile(folder.File("stdout")).rfind(c.begins, 0), 0u)
        << c.name << ": " << ReadFile(folder.File("stdout"));
  }
  SleepMs(500);  // time for a box or a menu that should not come
  EXPECT_EQ(x11.XDoTool("search --onlyvisible --name '^Kostenlupe$'"), "") << "no box of a second copy";
  EXPECT_EQ(x11.XDoTool(firstWindows), windowsBefore) << "no menu of the first copy";
  EXPECT_TRUE(first->Running());
  first->Signal(SIGTERM);
  EXPECT_EQ(first->Wait(), 0);
}

class SecondCopySignalE2eTest : public ProgramE2eTest, public ::testing::WithParamInterface<int> {};

TEST_P(SecondCopySignalE2eTest, SecondCopyShowingItsBoxEndsOnTheSignal) {
  auto first = StartAndWait();
  auto second = Start();
  ASSERT_NE(x11.WaitForWindow("^Kostenlupe$"), "");
  second->Signal(GetParam());
  EXPECT_EQ(second->Wait(), 0);
  EXPECT_EQ(x11.XDoTool("search --onlyvisible --name '^Kostenlupe$'"), "");
  EXPECT_TRUE(first->Running());
  first->Signal(SIGTERM);
  EXPECT_EQ(first->Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, SecondCopySignalE2eTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// Connections of eight requests each, as many as a flood may send.
void Flood(const std::string& socketPath, const std::string& line, int connections) {
  std::string requests;
  for (int i = 0; i < 8; ++i) requests += line;
  for (int c = 0; c < connections; ++c) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      EXPECT_EQ(send(fd, requests.data(), requests.size(), MSG_NOSIGNAL), static_cast<ssize_t>(requests.size()));
    }
    close(fd);
  }
}

TEST_F(ProgramE2eTest, FloodOfSecondCopyRequestsNestsNoMenuAndNoDialog) {
  auto program = StartAndWait();
  const std::string socketPath = runtime.File("kostlupe.socket");
  Flood(socketPath, "popup\n", 5);
  ASSERT_TRUE(x11.WaitForMenus(program->Pid(), 1)) << "the menu";
  SleepMs(1000);  // time for a second menu that should not come
  EXPECT_EQ(x11.VisibleWindows(program->Pid()).size(), 2u) << "the window and one menu";
  x11.XDoTool("key Escape");
  ASSERT_TRUE(x11.WaitForMenus(program->Pid(), 0)) << "the menu closed";
  Flood(socketPath, "command 501\n", 5);
  const std::string dialog = x11.WaitForWindow("^Statistik und Tarifinformation$");
  ASSERT_NE(dialog, "");
  SleepMs(1000);  // time for a second dialog that should not come
  EXPECT_EQ(CountLines(x11.XDoTool("search --onlyvisible --name '^Statistik und Tarifinformation$'")), 1);
  x11.PressKeys(dialog, "Escape");
  EXPECT_TRUE(x11.WaitForNoWindow("^Statistik und Tarifinformation$"));
  program->Signal(SIGTERM);
  EXPECT_EQ(program->Wait(), 0);
}

struct FatalCase {
  const char* name;
  const char* basis;
  bool removeBwcc;
  const char* boxTitle;
};

class FatalE2eTest : public ProgramE2eTest, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(FatalE2eTest, EndsWithExitCodeZeroAndNoWindow) {
  const FatalCase& c = GetParam();
  CopyFile(FixturePath("fixture_too_new.dll"), folder.File("toonew.dll"));
  CopyFile(FixturePath("fixture_no_calltarif.dll"), folder.File("nocall.dll"));
  if (c.removeBwcc) std::filesystem::remove(folder.File("bwcc.dll"));
  Settings({"[intern]", "firsttime=1", "[tarif]", std::string("basis=") + c.basis});
  auto program = Start();
  std::string box = x11.WaitForWindow(c.boxTitle);
  ASSERT_NE(box, "") << "no message box";
  EXPECT_EQ(x11.XDoTool(std::string("search --onlyvisible --name '") + kTitle + "'"), "");
  EXPECT_EQ(x11.WindowProperty(box, "_MOTIF_WM_HINTS"), kCloseButtonOnly);
  x11.PressKeys(box, c.removeBwcc ? "Escape" : "Return");
  EXPECT_EQ(program->Wait(5000), 0);
}

INSTANTIATE_TEST_SUITE_P(Startup, FatalE2eTest,
                         ::testing::Values(FatalCase{"NoControlsLibrary", "kostar01.dll", true, "^Fehler$"},
                                           FatalCase{"LibraryMissing", "missing.dll", false, "^missing.dll$"},
                                           FatalCase{"LibraryTooNew", "toonew.dll", false, "^toonew.dll$"},
                                           FatalCase{"NoCallTarif", "nocall.dll", false, "^nocall.dll$"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The Info dialog is opened from the menu and the program is ended while it is open: the
// tear-down frees the controls library whose controls the dialog still holds.
TEST_F(ProgramE2eTest, EndedWhileTheInfoDialogIsOpen) {
  auto program = StartAndWait();
  x11.XDoTool("mousemove 20 8 click 3");
  ASSERT_TRUE(x11.WaitForMenus(program->Pid(), 1)) << "the menu";
  x11.XDoTool("key --delay 80 Down Down Down Down Right Up Return");  // Hilfe, Info über Kostenlupe...
  ASSERT_NE(x11.WaitForWindow("^Info über Kostenlupe$"), "");
  program->Signal(SIGTERM);
  EXPECT_EQ(program->Wait(), 0) << ReadFile(folder.File("kostlupe.stderr"));
}

// What start-up does not need is not loaded: the sound library comes with the first sound, and
// the images are read without Qt's image plugins.
TEST_F(ProgramE2eTest, StartsWithoutSoundLibraryAndImagePlugins) {
  auto program = StartAndWait();
  const std::string maps = ReadFile("/proc/" + std::to_string(program->Pid()) + "/maps");
  EXPECT_NE(maps.find("libQt6Gui"), std::string::npos);
  EXPECT_EQ(maps.find("libcanberra"), std::string::npos);
  EXPECT_EQ(maps.find("/imageformats/"), std::string::npos);
  program->Signal(SIGTERM);
  EXPECT_EQ(program->Wait(), 0);
}

// The time limit's box stays open for 30 s: the display goes on counting behind it, and a run
// ended while it is open logs the time it had reached.
TEST_F(ProgramE2eTest, DisplayCountsOnWhileTheAlarmBoxIsOpen) {
  CopyFile(FixturePath("fixture_minimal.dll"), folder.File("fixture.dll"));  // 0.10 per minute
  Settings({"[intern]", "firsttime=1", "[protokoll]", "protokollpfad=" + folder.Path(), "[tarif]", "basis=fixture.dll",
            "[optionen]", "dm_symbol=0", "[alarm]", "zeit=1", "alarm=0"});
  auto program = StartAndWait({"/start"});
  const std::string window = x11.WaitForWindow(kTitle);
  const std::string box = x11.WaitForWindow("^Kostenlupe Alarm$", 75000);
  ASSERT_NE(box, "");
  x11.XDoTool("windowmove " + box + " 500 400");  // out of the way of the counter window
  std::string before = x11.WindowImage(window);
  for (int second = 0; second < 30; second += 6) {
    SleepMs(6000);  // time passes behind the box
    const std::string now = x11.WindowImage(window);
    EXPECT_TRUE(now != before) << "the display stood still at " << second << " s";
    before = now;
  }
  EXPECT_EQ(x11.XDoTool("search --onlyvisible --name '^Kostenlupe Alarm$'"), box);
  EXPECT_EQ(x11.WindowProperty(box, "_MOTIF_WM_HINTS"), kCloseButtonOnly);
  program->Signal(SIGTERM);
  EXPECT_EQ(program->Wait(), 0);
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 8u);
  const std::string& end = lines[7];
  const size_t charges = end.find('\t') + 1;
  const size_t time = end.find('\t', charges) + 1;
  EXPECT_EQ(end.substr(charges, time - charges), "0.20 Fixture\t");
  EXPECT_GE(end.substr(time, 5), "01:29");
  EXPECT_LE(end.substr(time, 5), "01:35");
}

// Polls until done holds, at most timeoutMs.
bool Eventually(const std::function<bool()>& done, int timeoutMs = 30000) {
  for (int waited = 0; !done(); waited += 20) {
    if (waited >= timeoutMs) return false;
    SleepMs(20);
  }
  return true;
}

std::vector<pid_t> ThreadsOf(pid_t pid) {
  std::vector<pid_t> threads;
  std::error_code ignored;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
    threads.push_back(std::stoi(task.path().filename()));
  }
  return threads;
}

// Puts the X server and this thread (so the program it starts) on one core for as long as it lives:
// there the program reads the server's events late every time.
class OneCore {
 public:
  explicit OneCore(pid_t server) : server_(server) {
    sched_getaffinity(0, sizeof own_, &own_);
    sched_getaffinity(server_, sizeof server_mask_, &server_mask_);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &own_)) ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ok_ = server_ > 0 && sched_setaffinity(0, sizeof one, &one) == 0;
    for (pid_t thread : ThreadsOf(server_)) ok_ = ok_ && sched_setaffinity(thread, sizeof one, &one) == 0;
  }
  ~OneCore() {
    sched_setaffinity(0, sizeof own_, &own_);
    for (pid_t thread : ThreadsOf(server_)) sched_setaffinity(thread, sizeof server_mask_, &server_mask_);
  }
  OneCore(const OneCore&) = delete;
  OneCore& operator=(const OneCore&) = delete;
  bool Ok() const { return ok_; }

 private:
  pid_t server_ = 0;
  cpu_set_t own_{};
  cpu_set_t server_mask_{};
  bool ok_ = false;
};

// A key held down acts once. The X server repeats a held key as a release and a press at once,
// again and again; a program that reads them late hears each press as a new one.
class HeldKeyE2eTest : public ProgramE2eTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HeldKeyE2eTest, HeldReturnStartsOneRun) {
  std::optional<OneCore> oneCore;
  if (GetParam()) {
    oneCore.emplace(x11.ServerPid());
    ASSERT_TRUE(oneCore->Ok());
  }
  auto program = StartAndWait();
  const std::string window = x11.WaitForWindow(kTitle);
  ASSERT_NE(window, "");
  x11.XDoTool("windowfocus --sync " + window);
  x11.XDoTool("keydown Return");
  SleepMs(3000);  // the key held: the server repeats it meanwhile
  x11.XDoTool("keyup Return");
  // The window moved by a key sent last: the program has heard every key before it.
  x11.XDoTool("key alt+Right");
  EXPECT_TRUE(Eventually([&] { return Ini("optionen", "position_x") == "5"; }));
  program->Signal(SIGTERM);
  EXPECT_EQ(program->Wait(), 0);
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 8u) << "one run, counting from the press until the end";
  EXPECT_GE(std::stoi(Ini("protokoll", "sec_gesamt_1")), 3);
}

INSTANTIATE_TEST_SUITE_P(Cores, HeldKeyE2eTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ServerAndProgramOnOneCore" : "AnyCore"; });

}  // namespace
}  // namespace kl::test
