// The counter window stays whole on the screens: a saved place, a drag, Alt+arrow and a screen
// that goes away, on the fake host.
#include <gtest/gtest.h>

#include <functional>

#include "support/program_fixture.h"

namespace kl::test {
namespace {

const Rect kLeft{0, 0, 1920, 1080};
// Spans x 1920 to 3199 and ends at y 1024, 56 pixels above the bottom of kLeft.
const Rect kRight{1920, 0, 1280, 1024};  // beside it, less tall

class WindowPositionTest : public ProgramTest {
 protected:
  // The host gets its screens before Launch, because the start already fits the saved place to
  // them.
  void LaunchAt(Point saved, std::vector<Rect> screens) {
    host.screens = std::move(screens);
    Settings({"[intern]", "firsttime=1", "[optionen]", "position_x=" + std::to_string(saved.x),
              "position_y=" + std::to_string(saved.y)});
    Launch();
  }
  // The window with its border of one pixel on each side.
  Size Outer() const { return {host.window.width + 2, host.window.height + 2}; }
  Point Place() const { return {host.window.left, host.window.top}; }
  // Reads the settings file, not the window; a key that comes back empty makes stoi throw, which
  // fails the test.
  Point Saved() const { return {std::stoi(Ini("optionen", "position_x")), std::stoi(Ini("optionen", "position_y"))}; }
};

struct StartCase {
  const char* name;
  Point saved;
  std::vector<Rect> screens;
  // A function, since the window's outer size is known only after the launch and the edge cases
  // subtract it.
  std::function<Point(Size outer)> expected;
};

TEST_F(WindowPositionTest, SavedPlaceAtStart) {
  const StartCase cases[] = {
      {"inside",
       {100, 200},
       {kLeft},
       [](Size) {
         return Point{100, 200};
       }},
      {"at the corner",
       {0, 0},
       {kLeft},
       [](Size) {
         return Point{0, 0};
       }},
      {"across the right edge",
       {1900, 500},
       {kLeft},
       [](Size o) {
         return Point{1920 - o.width, 500};
       }},
      {"across the bottom edge",
       {300, 1075},
       {kLeft},
       [](Size o) {
         return Point{300, 1080 - o.height};
       }},
      {"above and left of the screen",
       {-50, -30},
       {kLeft},
       [](Size) {
         return Point{0, 0};
       }},
      {"outside every screen",
       {5000, 3000},
       {kLeft},
       [](Size o) {
         // Both axes are pulled in, each by itself, to the nearest place where the window fits.
         return Point{1920 - o.width, 1080 - o.height};
       }},
      {"on a second screen that is gone",
       {2500, 300},
       {kLeft},
       [](Size o) {
         // Only x has to change: 300 fits the height of the screen that is left.
         return Point{1920 - o.width, 300};
       }},
      {"on the second screen",
       {2500, 300},
       {kLeft, kRight},
       [](Size) {
         return Point{2500, 300};
       }},
      {"across the edge between the screens",
       {1900, 300},
       {kLeft, kRight},
       [](Size) {
         // Part of the window lies on each screen, yet no part is off both, so it stays.
         return Point{1900, 300};
       }},
      {"below the shorter screen",
       {2500, 1050},
       {kLeft, kRight},
       [](Size o) {
         // The limit is the bottom of the screen the window is on, 1024, not the 1080 of its
         // neighbour.
         return Point{2500, 1024 - o.height};
       }},
      {"screen with a panel on top",
       {10, 5},
       {{0, 30, 1920, 1050}},
       [](Size) {
         // The usable area begins at y 30, so 5 becomes 30 while x 10 is kept.
         return Point{10, 30};
       }},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The window of the case before goes first, so it is no longer there when LaunchAt changes the
    // screens and the settings.
    window.reset();
    LaunchAt(c.saved, c.screens);
    EXPECT_EQ(Place(), c.expected(Outer()));
  }
}

TEST_F(WindowPositionTest, AltArrowStopsAtTheEdge) {
  // Three pixels from the edge: the first press must end at 0, and the second finds no room left.
  LaunchAt({3, 100}, {kLeft});
  host.PressKey({Key::Left, false, false, true});
  EXPECT_EQ(Place(), (Point{0, 100}));
  host.PressKey({Key::Left, false, false, true});
  EXPECT_EQ(Place(), (Point{0, 100}));
  EXPECT_EQ(Saved(), (Point{0, 100}));
  const int bottom = 1080 - Outer().height;
  // Set on the host and not through the program, so the next press has to start from where the
  // window really is.
  host.window.top = bottom - 2;
  host.PressKey({Key::Down, false, false, true});
  EXPECT_EQ(Place(), (Point{0, bottom}));
  EXPECT_EQ(Saved(), (Point{0, bottom}));
}

TEST_F(WindowPositionTest, DragPastTheEdgeEndsInside) {
  LaunchAt({100, 100}, {kLeft});
  W().OnLeftButtonDown({10, 5});
  // Both events are scheduled ahead because the move below returns only when the drag is over: the
  // pointer jumps at 20, the button is released at 40.
  host.Schedule(20, [&] { host.pointer = {1950, -40}; });
  host.Schedule(40, [&] { W().OnLeftButtonUp({0, 0}); });
  host.pointer = {113, 105};
  W().OnMouseMove({13, 5}, true);
  EXPECT_FALSE(W().dragging);
  // Following the pointer would put the left side beyond 1920 and the top above 0, so both are
  // held at the edge.
  EXPECT_EQ(Place(), (Point{1920 - Outer().width, 0}));
  EXPECT_EQ(Saved(), Place());
}

TEST_F(WindowPositionTest, ScreenThatGoesAwayTakesNoWindowWithIt) {
  LaunchAt({2500, 300}, {kLeft, kRight});
  EXPECT_EQ(Place(), (Point{2500, 300}));
  host.screens = {kLeft};
  // The test reports the change itself after replacing the host's list; the window then moves left
  // only as far as it must, and the new place is saved.
  W().OnScreensChanged();
  EXPECT_EQ(Place(), (Point{1920 - Outer().width, 300}));
  EXPECT_EQ(Saved(), Place());
}

// A window already whole on the screens is not moved and nothing is written.
TEST_F(WindowPositionTest, ScreenChangeLeavesAWindowInsideAsItIs) {
  LaunchAt({100, 300}, {kLeft, kRight});
  host.screens = {kLeft};
  W().OnScreensChanged();
  EXPECT_EQ(Place(), (Point{100, 300}));
  EXPECT_EQ(Ini("optionen", "position_x"), "100");
}

}  // namespace
}  // namespace kl::test
