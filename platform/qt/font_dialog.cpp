#include "platform/qt/font_dialog.h"

#include <QAccessible>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/qt/font_map.h"
#include "platform/qt/nested_loop.h"
#include "platform/qt/qt_texts.h"

namespace kl {
namespace {

struct NamedColor {
  const char* name;
  QRgb rgb;
};

// The sixteen colours of the old font dialog.
constexpr NamedColor kColors[] = {
    {"Schwarz", 0x000000},    {"Dunkelrot", 0x800000}, {"Grün", 0x008000},     {"Oliv", 0x808000},
    {"Marineblau", 0x000080}, {"Violett", 0x800080},   {"Blaugrün", 0x008080}, {"Grau", 0x808080},
    {"Silber", 0xC0C0C0},     {"Rot", 0xFF0000},       {"Hellgrün", 0x00FF00}, {"Gelb", 0xFFFF00},
    {"Blau", 0x0000FF},       {"Fuchsie", 0xFF00FF},   {"Aqua", 0x00FFFF},     {"Weiß", 0xFFFFFF},
};

QIcon Swatch(const QColor& color) {
  QPixmap pixmap(24, 12);
  pixmap.fill(color);
  QPainter painter(&pixmap);
  painter.setPen(Qt::black);
  painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
  return QIcon(pixmap);
}

QColor ToQColor(Color c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }

// The font as the chooser shows it: in points, with the face's own name of its style, since the
// chooser finds a style by name ("Oblique", not "Italic"). Of the styles that fit, the plainest.
QFont Shown(const QFont& font) {
  QFont shown = InPoints(font);
  const QString family = QFontInfo(font).family();
  QString best;
  for (const QString& style : QFontDatabase::styles(family)) {
    const QFont candidate = QFontDatabase::font(family, style, 12);
    if (candidate.weight() != font.weight() || candidate.italic() != font.italic()) continue;
    if (best.isEmpty() || style.size() < best.size()) best = style;
  }
  shown.setFamily(family);
  if (!best.isEmpty()) shown.setStyleName(best);
  return shown;
}

// Qt's chooser is a dialog of its own: whatever would end it (Escape, Enter in its lists) ends the
// dialog it sits in instead, and so does Enter in its fields, where it has no button to press.
class EmbeddedChooser : public QFontDialog {
 public:
  explicit EmbeddedChooser(QDialog* outer) : QFontDialog(outer), outer_(outer) {}
  void done(int result) override { outer_->done(result); }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool plain = event->modifiers() == Qt::NoModifier ||
                       (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
    if (enter && plain) {
      outer_->accept();
      return;
    }
    QFontDialog::keyPressEvent(event);
  }

 private:
  QDialog* outer_;
};

QString Named(const QLabel* label) { return label->text().remove(QLatin1Char('&')); }

// The chooser's lists take no name from the labels over them: each is named by the label of its
// column (the one with a letter for it). Its drop-down lists are named by their labels.
void NameByLabels(QWidget* chooser) {
  const QList<QLabel*> labels = chooser->findChildren<QLabel*>();
  for (QLabel* label : labels) {
    QWidget* buddy = label->buddy();
    if (buddy && !qobject_cast<QComboBox*>(buddy) && buddy->accessibleName().isEmpty())
      buddy->setAccessibleName(Named(label));
  }
  const auto labelAbove = [&labels](const QWidget* w) -> const QLabel* {
    const QLabel* nearest = nullptr;
    for (const QLabel* label : labels) {
      const QRect place = label->geometry();
      const bool column = place.left() <= w->geometry().center().x() && w->geometry().center().x() <= place.right();
      if (!label->buddy() || !column || place.top() >= w->geometry().top()) continue;
      if (!nearest || place.top() > nearest->geometry().top()) nearest = label;
    }
    return nearest;
  };
  for (QWidget* field : chooser->findChildren<QWidget*>()) {
    const bool unnamed = field->accessibleName().isEmpty() && field->parentWidget() == chooser;
    if (!unnamed || !(qobject_cast<QListView*>(field) || qobject_cast<QLineEdit*>(field))) continue;
    if (const QLabel* label = labelAbove(field)) field->setAccessibleName(Named(label));
  }
}

}  // namespace

FontColorDialog::FontColorDialog(const QFont& font, const QColor& color, QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("FontColorDialog"));
  setWindowTitle(QStringLiteral("Schriftart"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  chooser_ = new EmbeddedChooser(this);
  chooser_->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog | QFontDialog::ScalableFonts |
                       QFontDialog::NonScalableFonts);
  chooser_->setWindowFlags(Qt::Widget);
  chooser_->setSizeGripEnabled(false);
  chooser_->setCurrentFont(Shown(font));

  colors_ = new QComboBox(this);
  for (const NamedColor& named : kColors) {
    colors_->addItem(Swatch(QColor(named.rgb)), QString::fromUtf8(named.name), QColor(named.rgb));
  }
  SelectColor(color);
  auto* colorLabel = new QLabel(QStringLiteral("&Farbe:"), this);
  colorLabel->setBuddy(colors_);

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* colorRow = new QHBoxLayout;
  colorRow->addWidget(colorLabel);
  colorRow->addWidget(colors_, 1);
  colorRow->addStretch(2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(chooser_);
  layout->addLayout(colorRow);
  layout->addWidget(buttons);
  chooser_->show();
  layout->activate();
  chooser_->layout()->activate();
  NameByLabels(chooser_);
  // A reader made before is made anew, so that it reads the name.
  for (QComboBox* combo : findChildren<QComboBox*>()) {
    combo->setProperty("namedByLabel", true);
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(combo))
      QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
  }
}

QFont FontColorDialog::SelectedFont() const { return chooser_->currentFont(); }

QColor FontColorDialog::SelectedColor() const { return colors_->currentData().value<QColor>(); }

// A colour that is not one of the sixteen is kept as an entry of its own.
void FontColorDialog::SelectColor(const QColor& color) {
  int index = colors_->findData(color);
  if (index < 0) {
    colors_->addItem(Swatch(color), QStringLiteral("Benutzerdefiniert"), color);
    index = colors_->count() - 1;
  }
  colors_->setCurrentIndex(index);
}

bool RunFontDialog(LogFont& font, Color& color, QWidget* owner) {
  UseGermanQtTexts();
  FontColorDialog dialog(ToQFont(font), ToQColor(color), owner);
  EnteringNestedLoop();
  if (dialog.exec() != QDialog::Accepted) return false;
  font = ToLogFont(dialog.SelectedFont(), font);
  const QColor chosen = dialog.SelectedColor();
  color = Rgb(chosen.red(), chosen.green(), chosen.blue());
  return true;
}

}  // namespace kl
