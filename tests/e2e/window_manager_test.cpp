// The built program's boxes under a window manager, on an X server of their own: where they open
// beside the counter window, what their title bar offers, and the keys that answer them.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "e2e/x11_session.h"
#include "support/program_fixture.h"

namespace kl::test {
namespace {

constexpr const char* kTitle = "^Kostenlupe by ZAK";
constexpr const char* kBoxTitle = "^Auto-Modus$";

struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool Overlaps(const ScreenRect& o) const {
    return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
  }
  bool Inside(const ScreenRect& o) const {
    return x >= o.x && y >= o.y && x + width <= o.x + o.width && y + height <= o.y + o.height;
  }
};

class WindowManagerE2eTest : public ::testing::Test {
 protected:
  // One X server with its window manager for all tests, which run one after the other.
  struct ManagedX11 {
    X11Session session;
    bool managed = session.StartWindowManager();
  };
  static ManagedX11& Shared() {
    static ManagedX11 shared;
    return shared;
  }

  void SetUp() override {
    if (!x11.Ok() || !Shared().managed) GTEST_SKIP() << "Xvfb or the window manager (icewm) is not installed";
    x11.ResetInput();
    CopyBuiltProgram(KOSTLUPE_BIN_DIR, folder.Path());
  }
  void TearDown() override {
    if (!program) return;
    program->Signal(SIGTERM);
    EXPECT_EQ(program->Wait(), 0);
  }
  // The program with its counter window at a place; it has been in automatic mode before, so
  // switching it on asks only the box.
  void StartAt(int x, int y) {
    WriteFile(folder.File("kostlupe.ini"),
              "[intern]\r\nfirsttime=1\r\nfirstauto=1\r\n[optionen]\r\nposition_x=" + std::to_string(x) +
                  "\r\nposition_y=" + std::to_string(y) + "\r\n[protokoll]\r\nprotokollpfad=" + folder.Path() + "\r\n");
    program = x11.StartProgram(folder.Path(), {}, runtime.Path());
    counter = x11.WaitForWindow(kTitle);
    ASSERT_NE(counter, "") << "running: " << program->Running();
    ASSERT_TRUE(WaitForManaged(counter)) << "the counter window in its frame";
  }
  // "Auto-Modus" from the options menu, opened with the right button on the counter window.
  std::string OpenAutoModeBox() {
    const ScreenRect at = Client(counter);
    x11.XDoTool("mousemove " + std::to_string(at.x + 10) + " " + std::to_string(at.y + 5) + " click 3");
    if (!x11.WaitForMenus(program->Pid(), 1)) return "";
    x11.XDoTool("key --delay 120 Down Down Down Right Down Down Down Return");
    x11.XDoTool("mousemove 5 5");
    return x11.WaitForWindow(kBoxTitle);
  }
  ScreenRect Client(const std::string& window) const {
    std::smatch m;
    const std::string geometry = x11.XDoTool("getwindowgeometry " + window);
    ScreenRect r;
    if (std::regex_search(geometry, m, std::regex("Position: (-?\\d+),(-?\\d+)"))) {
      r.x = std::stoi(m[1]);
      r.y = std::stoi(m[2]);
    }
    if (std::regex_search(geometry, m, std::regex("Geometry: (\\d+)x(\\d+)"))) {
      r.width = std::stoi(m[1]);
      r.height = std::stoi(m[2]);
    }
    return r;
  }
  // The window with the frame the window manager put around it.
  ScreenRect Framed(const std::string& window) const {
    ScreenRect r = Client(window);
    const std::vector<uint32_t> extents = x11.WindowProperty(window, "_NET_FRAME_EXTENTS");  // left right top bottom
    if (extents.size() == 4) {
      r.x -= static_cast<int>(extents[0]);
      r.y -= static_cast<int>(extents[2]);
      r.width += static_cast<int>(extents[0] + extents[1]);
      r.height += static_cast<int>(extents[2] + extents[3]);
    }
    return r;
  }
  bool Gone(const std::string& titlePattern) const { return x11.WaitForNoWindow(titlePattern); }
  // Waits until the window manager has framed the window and it stays where it was put.
  bool WaitForManaged(const std::string& window) const {
    std::string last;
    int same = 0;
    return WaitUntil(
        [&] {
          if (x11.WindowProperty(window, "_NET_FRAME_EXTENTS").size() != 4) return false;
          if (x11.WindowProperty(window, "_NET_WM_ALLOWED_ACTIONS").empty()) return false;
          const std::string geometry = x11.XDoTool("getwindowgeometry " + window);
          same = geometry == last ? same + 1 : 0;
          last = geometry;
          return same >= 3;
        },
        kGenerousMs, 100);
  }
  // The framed window once the window manager has framed it and left it in place.
  ScreenRect FramedOnceKnown(const std::string& window) const {
    EXPECT_TRUE(WaitForManaged(window)) << "not framed";
    return Framed(window);
  }
  // Opens the popup menu with the right button and walks it with the keys once it shows (a
  // submenu shown before may still be mapped: the menu is one more untitled window).
  void Menu(const std::string& keys) {
    const std::string untitled = "search --all --onlyvisible --pid " + std::to_string(program->Pid()) + " --name '^$'";
    auto count = [&] {
      const std::string found = x11.XDoTool(untitled);
      return found.empty() ? 0 : 1 + static_cast<int>(std::count(found.begin(), found.end(), '\n'));
    };
    const int before = count();
    const ScreenRect at = Client(counter);
    x11.XDoTool("mousemove " + std::to_string(at.x + 10) + " " + std::to_string(at.y + 5) + " click 3");
    ASSERT_TRUE(WaitUntil([&] { return count() > before; }, kGenerousMs, 100)) << "the popup menu";
    x11.XDoTool("key --delay 120 " + keys);
    x11.XDoTool("mousemove 5 5");
  }

  X11Session& x11 = Shared().session;
  TempDir folder;
  TempDir runtime;
  std::unique_ptr<ProgramProcess> program;
  std::string counter;
};

struct Corner {
  const char* name;
  int x, y;
  const char* answer;
};

class BoxBesideTheCounter : public WindowManagerE2eTest, public ::testing::WithParamInterface<Corner> {};

// The box opens on the screen, never over the counter window, offers moving and closing only,
// and J or N answers it.
TEST_P(BoxBesideTheCounter, OpensOffTheCounterWithMoveAndCloseOnly) {
  const Corner& c = GetParam();
  StartAt(c.x, c.y);
  const std::string box = OpenAutoModeBox();
  ASSERT_NE(box, "") << "the box of the counter window";
  ASSERT_TRUE(WaitForManaged(box)) << "the box in its frame";
  const ScreenRect framed = Framed(box);
  const ScreenRect counterRect = Framed(counter);
  EXPECT_FALSE(framed.Overlaps(counterRect)) << framed.x << "," << framed.y << " " << framed.width << "x"
                                             << framed.height << " over " << counterRect.x << "," << counterRect.y;
  EXPECT_TRUE(framed.Inside({0, 0, 1024, 768}));
  const std::vector<std::string> actions = x11.WindowAtoms(box, "_NET_WM_ALLOWED_ACTIONS");
  EXPECT_NE(std::find(actions.begin(), actions.end(), "_NET_WM_ACTION_MOVE"), actions.end());
  EXPECT_NE(std::find(actions.begin(), actions.end(), "_NET_WM_ACTION_CLOSE"), actions.end());
  for (const char* refused : {"_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                              "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_SHADE"}) {
    EXPECT_EQ(std::find(actions.begin(), actions.end(), refused), actions.end()) << refused;
  }
  x11.PressKeys(box, c.answer);
  EXPECT_TRUE(Gone(kBoxTitle)) << "answered by " << c.answer;
}

INSTANTIATE_TEST_SUITE_P(Places, BoxBesideTheCounter,
                         ::testing::Values(Corner{"TopLeft", 0, 0, "alt+j"}, Corner{"TopRight", 890, 0, "alt+n"},
                                           Corner{"BottomLeft", 0, 720, "n"}, Corner{"BottomRight", 890, 720, "n"},
                                           Corner{"Centre", 452, 374, "n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The options dialog and the log viewer come from templates that put them above the screen's top:
// they open with their frames, title bars included, whole on the screen.
TEST_F(WindowManagerE2eTest, DialogsOfOldTemplatesOpenWholeOnTheScreen) {
  WriteFile(folder.File("kostlupe.log"),
            "257\r\nKostenlupe (Version: 3.0-01/07/96) Protokoll\r\n"
            "---------------------------------------------------------\r\n"
            "> BEGINN: Datum     Zeit\t\t\tModus\r\n"
            "  ENDE:   Datum     Zeit\tKosten\tZeit\tTarifzone\r\n"
            "---------------------------------------------------------\r\n"
            "> Mo 01.07.1996 10:00:00\t\t\t(manuell)\r\n  Mo 01.07.1996 10:01:30\t0.24 DM\t01:30\tCity/Nahbereich\r\n");
  StartAt(100, 100);
  const ScreenRect screen{0, 0, 1024, 768};
  // Start, Tarifzone, Optionen; in it Alarm..., Protokoll..., Einstellungen...
  Menu("Down Down Down Right Down Down Return");
  const std::string options = x11.WaitForWindow("^Optionen$");
  ASSERT_NE(options, "") << "the options dialog";
  const ScreenRect framedOptions = FramedOnceKnown(options);
  EXPECT_TRUE(framedOptions.Inside(screen))
      << framedOptions.x << "," << framedOptions.y << " " << framedOptions.width << "x" << framedOptions.height;
  x11.PressKeys(options, "Escape");
  ASSERT_TRUE(Gone("^Optionen$"));

  Menu("Up Up Return");  // "Statistik/Tarif...", and in it "Protokoll"
  const std::string statistics = x11.WaitForWindow("^Statistik und Tarifinformation$");
  ASSERT_NE(statistics, "");
  x11.PressKeys(statistics, "alt+p");
  std::string caption = folder.File("kostlupe.log");
  for (char& c : caption) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string viewer = x11.WaitForWindow("^" + caption + "$");
  ASSERT_NE(viewer, "") << "the log viewer";
  const ScreenRect framedViewer = FramedOnceKnown(viewer);
  EXPECT_TRUE(framedViewer.Inside(screen))
      << framedViewer.x << "," << framedViewer.y << " " << framedViewer.width << "x" << framedViewer.height;
  x11.PressKeys(viewer, "Escape");
  EXPECT_TRUE(Gone("^" + caption + "$"));
  x11.PressKeys(statistics, "Escape");
  EXPECT_TRUE(Gone("^Statistik und Tarifinformation$"));
}

// The first start with the shipped tariffs: the introduction the welcome offers opens beside the
// country dialog, which offers today's euro tariff, so that Enter binds it.
TEST_F(WindowManagerE2eTest, FirstStartOffersTheEuroTariffBesideItsHelp) {
  for (const char* file : {"kostar03.dll", "kostar03.tarif", "kostar05.tarif"}) {
    CopyFile(std::string(KOSTLUPE_BIN_DIR) + "/" + file, folder.File(file));
  }
  CopyFile(std::string(KOSTLUPE_BIN_DIR) + "/kostar03.dll", folder.File("kostar05.dll"));
  program = x11.StartProgram(folder.Path(), {}, runtime.Path());
  const std::string welcome = x11.WaitForWindow("^Willkommen bei Kostenlupe!$");
  ASSERT_NE(welcome, "");
  x11.PressKeys(welcome, "alt+j");
  const std::string help = x11.WaitForWindow("^Kostenlupe Hilfe$");
  const std::string countries = x11.WaitForWindow("^Landestarif ändern$");
  ASSERT_NE(help, "");
  ASSERT_NE(countries, "");
  const ScreenRect helpRect = FramedOnceKnown(help), countriesRect = FramedOnceKnown(countries);
  EXPECT_FALSE(helpRect.Overlaps(countriesRect))
      << "help " << helpRect.x << "," << helpRect.y << " " << helpRect.width << "x" << helpRect.height << ", dialog "
      << countriesRect.x << "," << countriesRect.y << " " << countriesRect.width << "x" << countriesRect.height;
  EXPECT_TRUE(helpRect.Inside({0, 0, 1024, 768}));
  x11.PressKeys(countries, "Return");
  EXPECT_TRUE(Gone("^Landestarif ändern$"));
  counter = x11.WaitForWindow(kTitle);
  ASSERT_NE(counter, "");
  const std::string settings = ReadFile(folder.File("kostlupe.ini"));
  EXPECT_NE(settings.find("basis=kostar05.dll\r\n"), std::string::npos) << settings;
}

}  // namespace
}  // namespace kl::test
