#pragma once
// Logical fonts of the old platform on this one: the three faces the program names are mapped
// to installed faces, heights keep their meaning (cell or character height in pixels).
#include <QFont>
#include <QFontMetrics>
#include <string_view>

#include "platform/geometry.h"
#include "platform/log_font.h"

namespace kl {

QFont ToQFont(const LogFont& font);

// A font chosen in the font dialog as a logical font: a character height in pixels at 96 dots
// per inch, the weight, the effects and the family. The fields Qt has no notion of (escapement,
// orientation, character set, precisions, quality, the family bits) stay as in `before`.
LogFont ToLogFont(const QFont& font, const LogFont& before);

// The font as the font dialog shows it: sized in points.
QFont InPoints(const QFont& font);

// Width and height of one line of text, never wrapped.
Size MeasureLine(const QFont& font, std::string_view text);
Size MeasureLine(const QFontMetrics& metrics, std::string_view text);

// Dialog base units of a font, as the old platform computed them: the average width of
// "A".."Z" and "a".."z" (rounded) and the cell height.
Size DialogBaseUnits(const QFont& font);

}  // namespace kl
