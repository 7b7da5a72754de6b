/*
 * Supplies the controls' shared colours and button pictures: a palette built around the grey face,
 * and an icon for a button id. ButtonGlyph maps the id to a drawing function and runs it on a
 * fresh transparent pixmap. The drawing functions change pen and brush without restoring them,
 * which works because one painter serves one glyph.
 */
#include "platform/bwcc/look.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kl::bwcc {
namespace {

// The drawing functions use fixed coordinates for this size, so changing it alone does not scale
// the glyphs.
constexpr int kGlyphSize = 16;

enum ButtonId { kOk = 1, kCancel = 2, kHelpOld = 998, kHelp = 999 };

void DrawCheck(QPainter& p) {
  p.setPen(QPen(QColor(0, 128, 0), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(QPolygonF({{2.5, 8.5}, {6.5, 12.5}, {13.5, 3.5}}));
}

void DrawCross(QPainter& p) {
  p.setPen(QPen(QColor(192, 0, 0), 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
  p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
}

void DrawQuestionMark(QPainter& p) {
  p.setPen(QPen(QColor(0, 0, 192), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QPainterPath hook;
  hook.moveTo(4.5, 5.5);
  // Starts at the left (180 degrees) and sweeps 270 degrees clockwise, as the negative angle says,
  // ending at the bottom point (8, 8.5), from where the stem goes down to 10.5.
  hook.arcTo(QRectF(4.5, 1.5, 7, 7), 180, -270);
  hook.quadTo(8, 8.5, 8, 10.5);
  p.drawPath(hook);
  // With the 2.5 wide pen still set, an outline would enlarge the dot.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 192));
  p.drawEllipse(QPointF(8, 14), 1.6, 1.6);
}

}  // namespace

QPalette FacePalette() {
  const QColor face(kFaceColor), shadow(kShadowColor);
  QPalette palette(face);
  palette.setColor(QPalette::Window, face);
  palette.setColor(QPalette::Button, face);
  palette.setColor(QPalette::Light, Qt::white);
  palette.setColor(QPalette::Midlight, QColor(0xDF, 0xDF, 0xDF));
  palette.setColor(QPalette::Mid, QColor(0xA0, 0xA0, 0xA0));
  palette.setColor(QPalette::Dark, shadow);
  palette.setColor(QPalette::Shadow, Qt::black);
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Highlight, QColor(0, 0, 128));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  // Set per colour group, because only disabled text is dark grey.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Active, role, Qt::black);
    palette.setColor(QPalette::Inactive, role, Qt::black);
    palette.setColor(QPalette::Disabled, role, shadow);
  }
  return palette;
}

QIcon ButtonGlyph(int id) {
  void (*draw)(QPainter&) = nullptr;
  switch (id) {
    case kOk:
      draw = DrawCheck;
      break;
    case kCancel:
      draw = DrawCross;
      break;
    case kHelpOld:
    case kHelp:
      draw = DrawQuestionMark;
      break;
    default:
      return {};
  }
  QPixmap pixmap(kGlyphSize, kGlyphSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  draw(painter);
  painter.end();
  return QIcon(pixmap);
}

}  // namespace kl::bwcc
