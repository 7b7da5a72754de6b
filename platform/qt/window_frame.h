#pragma once
// The frame of a modal window of fixed size: a caption with a close button and nothing else, so
// that no window manager offers to minimise, maximise, resize it or open a window menu.
#include <QWidget>

namespace kl {

Qt::WindowFlags FixedFrameHints();
// Tells the window manager so in the window's Motif hints; Qt always adds resizing and a window
// menu there. Does nothing outside X11.
void UseFixedFrame(QWidget& window);
// An empty caption stays empty: Qt would put the program's name there. Does nothing outside X11.
void UseEmptyTitle(QWidget& window);

}  // namespace kl
