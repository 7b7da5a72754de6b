#pragma once
// The font dialog of the counter display: Qt's font chooser with its underline and strike-out,
// and the text colour beside it.
#include <QColor>
#include <QDialog>
#include <QFont>

#include "platform/geometry.h"
#include "platform/log_font.h"

class QComboBox;
class QFontDialog;

namespace kl {

class FontColorDialog : public QDialog {
  Q_OBJECT
 public:
  FontColorDialog(const QFont& font, const QColor& color, QWidget* owner);
  QFont SelectedFont() const;
  QColor SelectedColor() const;
  void SelectColor(const QColor& color);
  QFontDialog* Chooser() const { return chooser_; }
  QComboBox* Colors() const { return colors_; }

 private:
  QFontDialog* chooser_;
  QComboBox* colors_;
};

// Runs the dialog from the font and colour and writes the choice back; false on cancel.
bool RunFontDialog(LogFont& font, Color& color, QWidget* owner);

}  // namespace kl
