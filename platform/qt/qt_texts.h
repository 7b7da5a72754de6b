#pragma once

namespace kl {

// Qt's own dialogs (files, fonts, colours) speak German, as the rest of the program does; without
// Qt's translations installed they stay English.
void UseGermanQtTexts();

}  // namespace kl
