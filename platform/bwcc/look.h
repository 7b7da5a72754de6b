#pragma once
// The grey face and the button glyphs of the controls library.
#include <QIcon>
#include <QPalette>

namespace kl::bwcc {

// The light grey stock brush of the old dialogs.
inline constexpr QRgb kFaceColor = 0xC0C0C0;
inline constexpr QRgb kShadowColor = 0x808080;

QPalette FacePalette();

// The glyph drawn beside the text of the OK, Abbrechen and Hilfe buttons; a null icon for
// every other button id.
QIcon ButtonGlyph(int id);

}  // namespace kl::bwcc
