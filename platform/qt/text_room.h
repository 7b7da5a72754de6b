#pragma once
// The room a control needs to show its text uncut at its font, and a control grown to it: the
// old dialog units were measured for the old system font, and a Linux font may need more.
#include <QLabel>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <vector>

namespace kl {

// The size a control needs for its text (a label: its lines at its width); its own size where
// the text already fits or where it has no text.
QSize TextRoom(const QWidget* widget);

// The control's place grown to the room of its text, kept inside area. growth says which edge
// stays: Qt::AlignLeft grows to the right, Qt::AlignRight to the left, Qt::AlignHCenter both ways.
QRect GrownToText(const QWidget* widget, Qt::Alignment growth, const QRect& area);

// A label that shows a path within its width: a path too wide for it is shortened in the middle,
// the whole path kept as its text for the program and as its tool tip for the user.
void MakePathLabel(QLabel* label);
// Sets a label's text, shortened where it is a path label.
void SetLabelText(QLabel* label, const QString& text);
// A label's text as the program set it: the whole path of a path label.
QString LabelText(const QLabel* label);

// A push button as the template places it, and the width its text needs.
struct ButtonSlot {
  QRect place;
  int need = 0;
};

// The places of a dialog's push buttons once their texts have room: buttons that line up in the
// template (a row: the same top and size; a column: the same left edge and size) all take the width the
// widest text among them needs, so they stay lined up. A row keeps its gaps and its middle, a
// column its middle; a button alone keeps an edge it shares with another control (others, the
// template places of the other controls), else its middle. Everything stays inside area.
std::vector<QRect> LinedUpButtons(const std::vector<ButtonSlot>& buttons, const std::vector<QRect>& others,
                                  const QRect& area);

}  // namespace kl
