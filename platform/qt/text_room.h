#pragma once
// The room a control needs to show its text uncut at its font, and a control grown to it: the
// old dialog units were measured for the old system font, and a Linux font may need more.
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

}  // namespace kl
