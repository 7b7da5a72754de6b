/*
 * Turns image data linked into the program into Qt images, icons and cursors. The icon's pixel
 * arrays are wrapped by IconImage, while the XPM texts are parsed by QImage. LoadCursor also reads
 * the hot spot from the XPM's first line, and uses a system shape where an image cannot be read or
 * none exists.
 */
#include "platform/qt/images.h"

#include <QPixmap>
#include <cstdio>

#include "platform/qt/icon_pixels.h"

namespace kl {
namespace {

#include "resources/bitmap_1.xpm"
#include "resources/cursor_1.xpm"
#include "resources/cursor_2.xpm"

QCursor ImageCursor(const char* const* xpm, Qt::CursorShape fallback) {
  const QPixmap image = QPixmap::fromImage(QImage(xpm));
  if (image.isNull()) return QCursor(fallback);
  const QPoint hot = XpmHotSpot(xpm);
  return QCursor(image, hot.x(), hot.y());
}

QImage IconImage(const IconPixels& icon) {
  // QImage does not copy this buffer: the pixels must outlive the image, as the compiled-in arrays
  // do.
  return QImage(reinterpret_cast<const uchar*>(icon.argb), icon.size, icon.size, QImage::Format_ARGB32);
}

}  // namespace

QImage ProgramIcon() {
  for (int i = 0; i < kProgramIconSizes; ++i) {
    if (kProgramIcon[i].size == 32) return IconImage(kProgramIcon[i]);
  }
  return {};
}

QIcon ProgramIcons() {
  QIcon icon;
  for (int i = 0; i < kProgramIconSizes; ++i) icon.addPixmap(QPixmap::fromImage(IconImage(kProgramIcon[i])));
  return icon;
}

QImage CheckMark() { return QImage(bitmap_1); }

QPoint XpmHotSpot(const char* const* xpm) {
  int width = 0, height = 0, colours = 0, chars = 0, x = -1, y = -1;
  // "32 32 2 1 5 7" yields six numbers and (5, 7); "32 32 2 1" yields four and so (-1, -1), which
  // QCursor takes as the centre of the image.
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
