/*
 * Decides whether a window rectangle can stay where it is and, if not, finds the nearest place on
 * a single screen. The window is first tested against all screens together; only when that fails
 * is it clamped into each screen in turn, and the candidate with the shortest move wins. Sizes
 * never change, and right and bottom edges are exclusive throughout.
 */
#include "platform/screen_fit.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace kl {
namespace {

int64_t Overlap(const Rect& a, const Rect& b) {
  const int64_t width = std::min(a.left + a.width, b.left + b.width) - std::max(a.left, b.left);
  const int64_t height = std::min(a.top + a.height, b.top + b.height) - std::max(a.top, b.top);
  // Both sides are tested because two negative ones would multiply to a positive area. Rectangles
  // that only touch give 0.
  return width > 0 && height > 0 ? width * height : 0;
}

bool Holds(const Rect& screen, Point p) {
  return p.x >= screen.left && p.x < screen.left + screen.width && p.y >= screen.top &&
         p.y < screen.top + screen.height;
}

// Whole on the screens together: each corner on one of them and no part on none. Screens side by
// side share a window across their edge; mirrored screens overlap and count once.
bool ShownWhole(const Rect& window, const std::vector<Rect>& screens) {
  // The last pixel inside is at left + width - 1; without the - 1 a window flush with a screen's
  // right or bottom edge would count as off it.
  const Point corners[] = {{window.left, window.top},
                           {window.left + window.width - 1, window.top},
                           {window.left, window.top + window.height - 1},
                           {window.left + window.width - 1, window.top + window.height - 1}};
  for (const Point& corner : corners) {
    if (std::none_of(screens.begin(), screens.end(), [&](const Rect& s) { return Holds(s, corner); })) return false;
  }
  int64_t covered = 0;
  for (const Rect& screen : screens) covered += Overlap(window, screen);
  return covered >= int64_t{window.width} * window.height;
}

int Clamped(int start, int length, int areaStart, int areaLength) {
  // The start of the area is applied last, so it wins when the window is too long: start 100,
  // length 2000 in an area of 0 to 1920 gives min(100, -80) = -80, then 0.
  return std::max(areaStart, std::min(start, areaStart + areaLength - length));
}

}  // namespace

Rect KeptOnScreens(Rect window, const std::vector<Rect>& screens) {
  if (screens.empty() || ShownWhole(window, screens)) return window;
  Rect best = window;
  int64_t bestDistance = std::numeric_limits<int64_t>::max();
  for (const Rect& screen : screens) {
    if (screen.width <= 0 || screen.height <= 0) continue;
    Rect moved = window;
    moved.left = Clamped(window.left, window.width, screen.left, screen.width);
    moved.top = Clamped(window.top, window.height, screen.top, screen.height);
    const int64_t dx = moved.left - window.left, dy = moved.top - window.top;
    // Squared distances order the moves just as the distances would, without a root. On a tie the
    // screen listed first is kept; if every screen is skipped as empty, the window stays in place.
    if (dx * dx + dy * dy < bestDistance) {
      bestDistance = dx * dx + dy * dy;
      best = moved;
    }
  }
  return best;
}

}  // namespace kl
