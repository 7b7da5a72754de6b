#pragma once
// Keeping a window on the screens: a place that shows the whole window stays exactly as it is;
// any other moves the shortest way to where the window lies whole on one screen.
#include <vector>

#include "platform/geometry.h"

namespace kl {

// window: the window's outer rectangle, frame and title bar included; screens: the part of each
// screen that windows may take. A window larger than a screen keeps its top left edge on it.
// Without screens the window stays where it is.
Rect KeptOnScreens(Rect window, const std::vector<Rect>& screens);

}  // namespace kl
