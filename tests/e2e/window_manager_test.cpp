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

}  // namespace
}  // namespace kl::test
