#pragma once
// The frame of a modal window of fixed size: a caption with a close button and nothing else, so
// that no window manager offers to minimise, maximise, resize it or open a window menu.
#include <QWidget>
#include <vector>

#include "platform/geometry.h"

namespace kl {

Qt::WindowFlags FixedFrameHints();
// Tells the window manager so in the window's Motif hints; Qt always adds resizing and a window
// menu there. Does nothing outside X11.
void UseFixedFrame(QWidget& window);
// An empty caption stays empty: Qt would put the program's name there. Does nothing outside X11.
void UseEmptyTitle(QWidget& window);

// The part of every screen that windows may take.
std::vector<Rect> AvailableScreenAreas();
// Moves a window about to be shown, placed by its client area, so that its frame (a title bar of
// titleHeight, edges of edge pixels beside and below) lies whole on a screen; a window whose frame
// does stays exactly where it is.
void KeepFrameOnScreens(QWidget& window, int titleHeight, int edge);

}  // namespace kl
