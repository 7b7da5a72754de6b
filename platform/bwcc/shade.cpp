/*
 * Paints a decoration according to a kind that the constructor fixes. paintEvent picks one of
 * three painters, which draw one-pixel white and dark grey lines sized to the widget; only the
 * panel also fills its background.
 */
#include "platform/bwcc/shade.h"

#include <QPainter>

#include "platform/bwcc/look.h"

namespace kl::bwcc {

// An unknown kind, such as 7, becomes a panel.
Shade::Shade(uint32_t kind, QWidget* parent)
    : QFrame(parent), kind(kind <= kBwccShadeVerticalLine ? kind : kBwccShadePanel) {
  setFrameShape(QFrame::NoFrame);
  // Decoration only: clicks go to the controls it surrounds.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
}

void Shade::paintEvent(QPaintEvent*) {
  QPainter p(this);
  switch (kind) {
    case kBwccShadeFrame:
      PaintFrame(p);
      break;
    case kBwccShadeHorizontalLine:
      PaintLine(p, true);
      break;
    case kBwccShadeVerticalLine:
      PaintLine(p, false);
      break;
    default:
      PaintPanel(p);
      break;
  }
}

void Shade::PaintPanel(QPainter& p) const {
  const QRect r = rect();
  p.fillRect(r, QColor(kFaceColor));
  p.setPen(Qt::white);
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  // Drawn after the white, so the top right and bottom left corners come out dark.
  p.setPen(QColor(kShadowColor));
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());
}

void Shade::PaintFrame(QPainter& p) const {
  // An etched rectangle: dark grey, with white one pixel down and right.
  const QRect r = rect().adjusted(0, 0, -1, -1);
  p.setPen(Qt::white);
  // drawRect reaches one pixel past the given width and height: in a widget 100 wide, white spans
  // columns 1 to 99 and grey 0 to 98, so both stay inside.
  p.drawRect(r.translated(1, 1).adjusted(0, 0, -1, -1));
  p.setPen(QColor(kShadowColor));
  p.drawRect(r.adjusted(0, 0, -1, -1));
}

void Shade::PaintLine(QPainter& p, bool horizontal) const {
  if (horizontal) {
    // Centres the two-pixel line: height 10 gives rows 4 and 5. The lower bound keeps y from going
    // negative at height 0.
    const int y = qMax(0, (height() - 2) / 2);
    p.setPen(QColor(kShadowColor));
    p.drawLine(0, y, width() - 1, y);
    p.setPen(Qt::white);
    p.drawLine(0, y + 1, width() - 1, y + 1);
  } else {
    const int x = qMax(0, (width() - 2) / 2);
    p.setPen(QColor(kShadowColor));
    p.drawLine(x, 0, x, height() - 1);
    p.setPen(Qt::white);
    p.drawLine(x + 1, 0, x + 1, height() - 1);
  }
}

}  // namespace kl::bwcc
