#pragma once
// The program's icon, cursors and check mark, compiled in (the cursors and the check mark from
// their XPM sources, the icon as pixels rendered from its drawing), so that reading them needs
// no image plugin.
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QPoint>

#include "platform/host.h"

namespace kl {

QImage ProgramIcon();  // kostlupe, 32 pixels
QIcon ProgramIcons();  // kostlupe in every size it was rendered in
QImage CheckMark();    // bitmap_1
// The cursors of the counter window, with the hot spot their images name.
QCursor LoadCursor(CursorKind kind);
// The hot spot an XPM names after its colour count ("w h colours chars x y"); (-1, -1) for none.
QPoint XpmHotSpot(const char* const* xpm);

}  // namespace kl
