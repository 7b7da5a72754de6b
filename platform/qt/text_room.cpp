#include "platform/qt/text_room.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <algorithm>

namespace kl {
namespace {

// Fractional advances may round the other way when the text is laid out.
constexpr int kSlack = 1;
constexpr int kIconSpacing = 4;

int TextWidth(const QWidget* widget, const QString& text) {
  return widget->fontMetrics().size(Qt::TextShowMnemonic, text).width() + kSlack;
}

int ButtonWidth(const QAbstractButton* button) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  option.icon = button->icon();
  option.iconSize = button->iconSize();
  QStyle::SubElement contents = QStyle::SE_PushButtonContents;
  if (qobject_cast<const QCheckBox*>(button)) contents = QStyle::SE_CheckBoxContents;
  if (qobject_cast<const QRadioButton*>(button)) contents = QStyle::SE_RadioButtonContents;
  if (auto* push = qobject_cast<const QPushButton*>(button)) {
    if (push->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
    if (push->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
  }
  const int frame = button->width() - button->style()->subElementRect(contents, &option, button).width();
  int need = TextWidth(button, button->text());
  if (contents == QStyle::SE_PushButtonContents && !button->icon().isNull()) {
    need += button->iconSize().width() + kIconSpacing;
  }
  return need + frame;
}

int ComboWidth(const QComboBox* combo) {
  int widest = 0;
  for (int i = 0; i < combo->count(); ++i) widest = std::max(widest, TextWidth(combo, combo->itemText(i)));
  if (widest == 0) return combo->width();
  QStyleOptionComboBox option;
  option.initFrom(combo);
  option.editable = false;
  option.frame = combo->hasFrame();
  const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
  // The text is drawn one pixel inside the field on either side.
  return widest + 2 + combo->width() - field.width();
}

QSize LabelRoom(const QLabel* label) {
  const QString text = label->text();
  if (text.isEmpty()) return label->size();
  const int frame = label->width() - label->contentsRect().width();
  const int line = label->fontMetrics().lineSpacing();
  // A label one line high keeps its text on one line; a taller one wraps at its width.
  if (label->height() < 2 * line) {
    return {std::max(label->width(), label->fontMetrics().horizontalAdvance(text) + kSlack + frame),
            std::max(label->height(), line)};
  }
  return {label->width(), std::max(label->height(), label->heightForWidth(label->width()))};
}

}  // namespace

QSize TextRoom(const QWidget* widget) {
  if (auto* label = qobject_cast<const QLabel*>(widget))
    return label->pixmap().isNull() ? LabelRoom(label) : widget->size();
  int width = widget->width();
  if (auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    if (!button->text().isEmpty()) width = ButtonWidth(button);
  } else if (auto* combo = qobject_cast<const QComboBox*>(widget)) {
    width = ComboWidth(combo);
  } else if (auto* group = qobject_cast<const QGroupBox*>(widget)) {
    width = TextWidth(group, group->title()) + 2 * group->fontMetrics().averageCharWidth();
  }
  return {std::max(width, widget->width()), widget->height()};
}

namespace {

constexpr const char* kWholePath = "wholePath";

bool IsPathLabel(const QLabel* label) { return label->property(kWholePath).isValid(); }

// Shortened to what LabelRoom sees fit, so that the label is never grown for it.
void ShowPath(QLabel* label) {
  const QString path = label->property(kWholePath).toString();
  const QString shown = label->fontMetrics().elidedText(path, Qt::ElideMiddle, label->contentsRect().width() - kSlack);
  label->setText(shown);
  label->setToolTip(shown == path ? QString() : path);
}

// Shortens the path anew when the label's width or font changes.
class PathElider : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange) ShowPath(static_cast<QLabel*>(watched));
    return false;
  }
};

}  // namespace

void MakePathLabel(QLabel* label) {
  label->setWordWrap(false);
  label->setProperty(kWholePath, label->text());
  label->installEventFilter(new PathElider(label));
  ShowPath(label);
}

void SetLabelText(QLabel* label, const QString& text) {
  if (!IsPathLabel(label)) {
    label->setText(text);
    return;
  }
  label->setProperty(kWholePath, text);
  ShowPath(label);
}

QString LabelText(const QLabel* label) {
  return IsPathLabel(label) ? label->property(kWholePath).toString() : label->text();
}

QRect GrownToText(const QWidget* widget, Qt::Alignment growth, const QRect& area) {
  const QSize room = TextRoom(widget);
  QRect place = widget->geometry();
  if (room == place.size()) return place;
  const int extra = room.width() - place.width();
  if (extra > 0) {
    if (growth & Qt::AlignRight) {
      place.setLeft(place.left() - extra);
    } else if (growth & Qt::AlignHCenter) {
      place.adjust(-extra / 2, 0, extra - extra / 2, 0);
    } else {
      place.setRight(place.right() + extra);
    }
  }
  place.setHeight(std::max(place.height(), room.height()));
  // Inside the dialog: moved back from an edge it crossed, never wider than the dialog.
  place.setWidth(std::min(place.width(), area.width()));
  place.setHeight(std::min(place.height(), area.height()));
  if (place.right() > area.right()) place.moveRight(area.right());
  if (place.left() < area.left()) place.moveLeft(area.left());
  if (place.bottom() > area.bottom()) place.moveBottom(area.bottom());
  return place;
}

}  // namespace kl
