#pragma once
// "BorShade": a raised panel, a recessed group frame or a chiselled line, drawn in white
// and dark grey on the dialog face.
#include <QFrame>

#include "platform/bwcc/bwcc.h"

namespace kl::bwcc {

class Shade : public QFrame {
 public:
  Shade(uint32_t kind, QWidget* parent);
  uint32_t Kind() const { return kind; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void PaintPanel(QPainter& p) const;
  void PaintFrame(QPainter& p) const;
  void PaintLine(QPainter& p, bool horizontal) const;

  uint32_t kind;
};

}  // namespace kl::bwcc
