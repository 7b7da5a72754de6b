/*
 * Finds the top-left corner for a box so that it covers as little of the counter window as
 * possible. The centred place wins if it is free; otherwise four places around the counter are
 * pushed back inside the screen and compared by covered area, then by distance from the centre.
 */
#include "platform/box_place.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

namespace kl {
namespace {

// The lower bound is applied last, so a box larger than the screen starts at its top or left edge:
// low 0, length 120, inside 100 gives 0, not -20.
int Clamped(int value, int low, int length, int inside) {
  return std::max(low, std::min(value, low + inside - length));
}

Point InsideScreen(Point place, Size box, Rect screen) {
  return {Clamped(place.x, screen.left, box.width, screen.width),
          Clamped(place.y, screen.top, box.height, screen.height)};
}

// Rectangles that merely touch do not overlap.
int64_t Overlap(Point place, Size box, Rect counter) {
  const int64_t width = std::min(place.x + box.width, counter.left + counter.width) - std::max(place.x, counter.left);
  const int64_t height = std::min(place.y + box.height, counter.top + counter.height) - std::max(place.y, counter.top);
  return width > 0 && height > 0 ? width * height : 0;
}

int64_t Distance(Point a, Point b) { return std::abs(int64_t{a.x} - b.x) + std::abs(int64_t{a.y} - b.y); }

}  // namespace

Point BoxPlaceBeside(Size box, Rect counter, Rect screen) {
  const Point centred = InsideScreen(
      {screen.left + (screen.width - box.width) / 2, screen.top + (screen.height - box.height) / 2}, box, screen);
  if (Overlap(centred, box, counter) == 0) return centred;
  const std::array<Point, 4> candidates = {
      InsideScreen({centred.x, counter.top + counter.height + kBoxGap}, box, screen),  // below
      InsideScreen({centred.x, counter.top - kBoxGap - box.height}, box, screen),      // above
      InsideScreen({counter.left + counter.width + kBoxGap, centred.y}, box, screen),  // right
      InsideScreen({counter.left - kBoxGap - box.width, centred.y}, box, screen),      // left
  };
  // Strict comparison keeps the earlier place on a full tie.
  Point best = centred;
  for (const Point& place : candidates) {
    const int64_t covered = Overlap(place, box, counter);
    const int64_t bestCovered = Overlap(best, box, counter);
    if (covered < bestCovered || (covered == bestCovered && Distance(place, centred) < Distance(best, centred))) {
      best = place;
    }
  }
  return best;
}

}  // namespace kl
