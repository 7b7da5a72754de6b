#include "platform/qt/images.h"

#include <QPixmap>
#include <cstdio>

namespace kl {
namespace {

#include "resources/bitmap_1.xpm"
#include "resources/cursor_1.xpm"
#include "resources/cursor_2.xpm"
#include "resources/kostlupe.xpm"

QCursor ImageCursor(const char* const* xpm, Qt::CursorShape fallback) {
  const QPixmap image = QPixmap::fromImage(QImage(xpm));
  if (image.isNull()) return QCursor(fallback);
  const QPoint hot = XpmHotSpot(xpm);
  return QCursor(image, hot.x(), hot.y());
}

}  // namespace

QImage ProgramIcon() { return QImage(kostlupe); }

QImage CheckMark() { return QImage(bitmap_1); }

QPoint XpmHotSpot(const char* const* xpm) {
  int width = 0, height = 0, colours = 0, chars = 0, x = -1, y = -1;
  if (std::sscanf(xpm[0], "%d %d %d %d %d %d", &width, &height, &colours, &chars, &x, &y) != 6) return {-1, -1};
  return {x, y};
}

QCursor LoadCursor(CursorKind kind) {
  switch (kind) {
    case CursorKind::Counting:
      return ImageCursor(cursor_1, Qt::PointingHandCursor);
    case CursorKind::Idle:
      return ImageCursor(cursor_2, Qt::ArrowCursor);
    case CursorKind::Move:
      break;
  }
  return QCursor(Qt::SizeAllCursor);
}

}  // namespace kl
