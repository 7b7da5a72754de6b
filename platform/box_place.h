#pragma once
// Where a message box of the counter window opens: centred on the screen that holds the counter
// window, as the old boxes opened centred on the screen, but never over the counter window, whose
// figures the box is about.
#include "platform/geometry.h"

namespace kl {

// Room left between the counter window and a box moved off it.
constexpr int kBoxGap = 8;

// box: the box's outer size; counter: the counter window's outer rectangle; screen: the part of
// its screen that windows may take. Returns the box's outer top-left corner, inside the screen.
// Where the centred place would cover the counter window, the box takes the nearest place below,
// above or beside it that leaves the counter free; where none does, the one that covers least.
Point BoxPlaceBeside(Size box, Rect counter, Rect screen);

}  // namespace kl
