#pragma once
// The program's icon, cursors and check mark, compiled in from their XPM sources, so that
// reading them needs no image plugin.
#include <QCursor>
#include <QImage>
#include <QPoint>

#include "platform/host.h"

namespace kl {

QImage ProgramIcon();  // kostlupe
QImage CheckMark();    // bitmap_1
// The cursors of the counter window, with the hot spot their images name.
QCursor LoadCursor(CursorKind kind);
// The hot spot an XPM names after its colour count ("w h colours chars x y"); (-1, -1) for none.
QPoint XpmHotSpot(const char* const* xpm);

}  // namespace kl
