// The place of a message box of the counter window: centred on the screen, off the counter window.
#include "platform/box_place.h"

#include <gtest/gtest.h>

namespace kl {
namespace {

// Checks where BoxPlaceBeside puts a message box for a given counter window and screen. A table
// fixes exact places; a sweep then moves the counter across the screen and asks only for the two
// rules, not covering it and not leaving the screen, which Covers and Inside state on their own.
// kCentred is the box's place when nothing is in the way: (1024 - 300) / 2 = 362 and (768 - 120) /
// 2 = 324.
constexpr Rect kScreen{0, 0, 1024, 768};
constexpr Size kBox{300, 120};
constexpr Point kCentred{362, 324};

// Edges that only touch do not count as covering: a box ending at x 452 leaves a counter that
// starts at 452 free.
bool Covers(Point place, Size box, Rect counter) {
  return place.x < counter.left + counter.width && counter.left < place.x + box.width &&
         place.y < counter.top + counter.height && counter.top < place.y + box.height;
}

bool Inside(Point place, Size box, Rect screen) {
  return place.x >= screen.left && place.y >= screen.top && place.x + box.width <= screen.left + screen.width &&
         place.y + box.height <= screen.top + screen.height;
}

struct PlaceCase {
  const char* label;
  Rect counter;
  Size box;
  Rect screen;
  Point expected;
};

TEST(BoxPlace, CentredUnlessThatCoversTheCounterWindow) {
  // A gap of 8 is kept to the counter: at y 374 and 20 high it ends at 394, so the box goes to
  // 402. In the last case the box at x 340 ends at the screen's edge, 640, and still hides 40
  // columns of the counter.
  const PlaceCase cases[] = {
      {"counter top left", {0, 0, 120, 20}, kBox, kScreen, kCentred},
      {"counter top right", {904, 0, 120, 20}, kBox, kScreen, kCentred},
      {"counter bottom left", {0, 748, 120, 20}, kBox, kScreen, kCentred},
      {"counter bottom right", {904, 748, 120, 20}, kBox, kScreen, kCentred},
      {"counter in the centre: below it", {452, 374, 120, 20}, kBox, kScreen, {362, 402}},
      {"counter above the centre: below it", {452, 330, 120, 20}, kBox, kScreen, {362, 358}},
      {"counter below the centre: above it", {452, 420, 120, 20}, kBox, kScreen, {362, 292}},
      {"counter in a tall font across the middle: below it", {212, 234, 600, 300}, kBox, kScreen, {362, 542}},
      {"a wide box where only the side is free: beside it", {300, 100, 120, 568}, {500, 120}, kScreen, {428, 324}},
      {"counter in the centre of a second screen", {1604, 502, 120, 20}, kBox, {1024, 0, 1280, 1024}, {1514, 530}},
      {"no free place on a small screen: the least covered one",
       {260, 90, 120, 20},
       {300, 150},
       {0, 0, 640, 200},
       {340, 25}},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Point place = BoxPlaceBeside(c.box, c.counter, c.screen);
    EXPECT_EQ(place, c.expected) << place.x << "," << place.y;
    EXPECT_TRUE(Inside(place, c.box, c.screen));
  }
}

// Wherever the counter window stands, a box that fits beside it never covers it and stays on
// the screen.
TEST(BoxPlace, NeverCoversTheCounterWindowWhereverItStands) {
  // The sweep starts with half of the counter off the screen, at the left and at the top.
  for (int x = -60; x <= kScreen.width; x += 17) {
    for (int y = -10; y <= kScreen.height; y += 13) {
      const Rect counter{x, y, 120, 20};
      const Point place = BoxPlaceBeside(kBox, counter, kScreen);
      ASSERT_FALSE(Covers(place, kBox, counter)) << x << "," << y;
      ASSERT_TRUE(Inside(place, kBox, kScreen)) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace kl
