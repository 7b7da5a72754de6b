#pragma once
// The room a control needs to show its text uncut at its font, and a control grown to it: the
// old dialog units were measured for the old system font, and a Linux font may need more.
#include <QLabel>
#include <QRect>
#include <QSize>
#include <QWidget>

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

}  // namespace kl
