/*
 * Measures the room a control needs for its text, from its font metrics and style, and works out
 * places from that. TextRoom picks the measuring for the kind of control and GrownToText turns the
 * result into a rectangle; neither moves the widget, so applying the place is left to the caller.
 * Path labels go the other way: their text is shortened, and a dynamic property keeps the whole
 * path for SetLabelText and LabelText. LinedUpButtons works on rectangles alone: it links buttons
 * into groups, gives each group one width, then places rows first and the remaining buttons after
 * them.
 */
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
#include <cstdlib>
#include <numeric>

namespace kl {
namespace {

// Fractional advances may round the other way when the text is laid out.
constexpr int kSlack = 1;
constexpr int kIconSpacing = 4;

// With TextShowMnemonic the ampersand that marks a shortcut letter takes no width of its own.
int TextWidth(const QWidget* widget, const QString& text) {
  return widget->fontMetrics().size(Qt::TextShowMnemonic, text).width() + kSlack;
}

// The style says how much of the present width is left for contents; the rest is frame (for a
// check box or radio button, its indicator too) and is taken to stay the same at any width. A
// button 80 wide with contents of 68 has a frame of 12, so a text measured at 76 needs 88.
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
  // Only a combo box without items gets here with 0, as kSlack gives even an empty text one pixel.
  if (widest == 0) return combo->width();
  QStyleOptionComboBox option;
  option.initFrom(combo);
  option.editable = false;
  option.frame = combo->hasFrame();
  const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
  // The text is drawn one pixel inside the field on either side.
  return widest + 2 + combo->width() - field.width();
}

// Decides by height whether the label grows in width or in height. With a line spacing of 16, a
// label 20 high counts as one line and is widened; one 40 high keeps its width and gets the height
// its text takes there.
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
  // Never less than the present width, so a control with room to spare does not shrink.
  return {std::max(width, widget->width()), widget->height()};
}

namespace {

constexpr const char* kWholePath = "wholePath";

// The property being there is the mark, so a label whose path is empty still counts as a path
// label.
bool IsPathLabel(const QLabel* label) { return label->property(kWholePath).isValid(); }

// Shortened to what LabelRoom sees fit, so that the label is never grown for it.
void ShowPath(QLabel* label) {
  const QString path = label->property(kWholePath).toString();
  const QString shown = label->fontMetrics().elidedText(path, Qt::ElideMiddle, label->contentsRect().width() - kSlack);
  label->setText(shown);
  // The tool tip is cleared again once the path fits, for instance after the label was widened.
  label->setToolTip(shown == path ? QString() : path);
}

// Shortens the path anew when the label's width or font changes.
class PathElider : public QObject {
 public:
  using QObject::QObject;
  // The cast relies on MakePathLabel installing this filter on labels only. Returning false lets
  // the label handle the event as well.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange) ShowPath(static_cast<QLabel*>(watched));
    return false;
  }
};

}  // namespace

// Call it once for a label, while its text is still the whole path: a second call would take the
// shortened text for the path. The property must be set before ShowPath, which reads it. The
// filter is a child of the label and is deleted with it.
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
      // An odd pixel goes to the right: with 5 extra, the left edge moves by 2 and the right edge
      // by 3.
      place.adjust(-extra / 2, 0, extra - extra / 2, 0);
    } else {
      place.setRight(place.right() + extra);
    }
  }
  place.setHeight(std::max(place.height(), room.height()));
  // Inside the dialog: moved back from an edge it crossed, never wider than the dialog.
  place.setWidth(std::min(place.width(), area.width()));
  // The size is cut before the place is moved, so that a move to one edge of area cannot push the
  // control over the opposite one.
  place.setHeight(std::min(place.height(), area.height()));
  if (place.right() > area.right()) place.moveRight(area.right());
  if (place.left() < area.left()) place.moveLeft(area.left());
  if (place.bottom() > area.bottom()) place.moveBottom(area.bottom());
  return place;
}

namespace {

bool SameRow(const QRect& a, const QRect& b) { return a.top() == b.top() && a.size() == b.size(); }
bool SameColumn(const QRect& a, const QRect& b) { return a.left() == b.left() && a.size() == b.size(); }
// Places converted from dialog units may differ by a pixel where the template lines them up.
bool SameEdge(int a, int b) { return std::abs(a - b) <= 1; }

// The buttons linked by rows and columns, as a group number per button.
std::vector<size_t> Groups(const std::vector<ButtonSlot>& buttons) {
  std::vector<size_t> group(buttons.size());
  std::iota(group.begin(), group.end(), 0);
  // Follows the links to the button that stands for the group, shortening the chain on the way.
  const auto root = [&group](size_t i) {
    while (group[i] != i) i = group[i] = group[group[i]];
    return i;
  };
  for (size_t i = 0; i < buttons.size(); ++i) {
    for (size_t j = i + 1; j < buttons.size(); ++j) {
      // Links carry over: if A shares a row with B, and B a column with C, all three end up in one
      // group although A and C do not line up.
      if (SameRow(buttons[i].place, buttons[j].place) || SameColumn(buttons[i].place, buttons[j].place)) {
        group[root(j)] = root(i);
      }
    }
  }
  // Afterwards two buttons are in one group exactly when their numbers are equal.
  for (size_t i = 0; i < buttons.size(); ++i) group[i] = root(i);
  return group;
}

// A button alone grows away from an edge it shares with another control.
int AloneLeft(const QRect& place, int width, const std::vector<QRect>& others) {
  const auto shares = [&others, &place](auto edge) {
    return std::any_of(others.begin(), others.end(), [&edge, &place](const QRect& other) {
      // The list passed in holds the button's own place too, which must not count as a neighbour.
      return other != place && SameEdge(edge(other), edge(place));
    });
  };
  // right() is the last pixel inside, hence the 1. A button from 100 to 179 that needs 100 starts
  // at 80 and still ends at 179. The right edge is tried first and wins where both edges are
  // shared.
  if (shares([](const QRect& r) { return r.right(); })) return place.right() + 1 - width;
  if (shares([](const QRect& r) { return r.left(); })) return place.left();
  return place.left() - (width - place.width()) / 2;
}

}  // namespace

std::vector<QRect> LinedUpButtons(const std::vector<ButtonSlot>& buttons, const std::vector<QRect>& others,
                                  const QRect& area) {
  const std::vector<size_t> group = Groups(buttons);
  std::vector<QRect> edges = others;
  // A button alone may line up with another button as well as with the other controls.
  for (const ButtonSlot& button : buttons) edges.push_back(button.place);
  std::vector<int> width(buttons.size());
  for (size_t i = 0; i < buttons.size(); ++i) {
    for (size_t j = 0; j < buttons.size(); ++j) {
      // The template width counts too, so no button gets narrower than it was.
      if (group[j] == group[i]) width[i] = std::max({width[i], buttons[j].need, buttons[j].place.width()});
    }
  }
  std::vector<QRect> placed(buttons.size());
  std::vector<bool> done(buttons.size(), false);
  // Rows first: the buttons side by side, their gaps kept, the row's middle kept.
  for (size_t i = 0; i < buttons.size(); ++i) {
    if (done[i]) continue;
    std::vector<size_t> row;
    for (size_t j = i; j < buttons.size(); ++j) {
      if (!done[j] && SameRow(buttons[i].place, buttons[j].place)) row.push_back(j);
    }
    // A button without a partner in its row stays undone for the second pass.
    if (row.size() < 2) continue;
    std::sort(row.begin(), row.end(),
              [&](size_t a, size_t b) { return buttons[a].place.left() < buttons[b].place.left(); });
    const QRect& first = buttons[row.front()].place;
    const QRect& last = buttons[row.back()].place;
    int span = 0;
    for (size_t k = 0; k < row.size(); ++k) {
      span += width[row[k]];
      if (k > 0) span += buttons[row[k]].place.left() - buttons[row[k - 1]].place.right() - 1;
    }
    // Two buttons 80 wide at 100 and 190 have a gap of 10 and their middle at 185. At a width of
    // 100 each the span is 210, so the row starts at 80 and the second button stays at 190.
    int x = (first.left() + last.right() + 1) / 2 - span / 2;
    x = std::max(area.left(), std::min(x, area.right() + 1 - span));
    for (size_t k = 0; k < row.size(); ++k) {
      if (k > 0) x += buttons[row[k]].place.left() - buttons[row[k - 1]].place.right() - 1;
      placed[row[k]] = QRect(x, buttons[row[k]].place.top(), width[row[k]], buttons[row[k]].place.height());
      done[row[k]] = true;
      x += width[row[k]];
    }
  }
  // Then columns, lined up with a member a row placed, else grown from their middle; then
  // buttons alone.
  for (size_t i = 0; i < buttons.size(); ++i) {
    if (done[i]) continue;
    const QRect& place = buttons[i].place;
    bool inColumn = false;
    int left = place.left() - (width[i] - place.width()) / 2;
    for (size_t j = 0; j < buttons.size(); ++j) {
      if (j == i || !SameColumn(place, buttons[j].place)) continue;
      inColumn = true;
      // Only the row pass sets done, so this picks up members placed by a row. Without one, the
      // members still agree: they share left edge, size and group width, so each works out the
      // same left.
      if (done[j]) left = placed[j].left();
    }
    if (!inColumn) left = AloneLeft(place, width[i], edges);
    left = std::max(area.left(), std::min(left, area.right() + 1 - width[i]));
    placed[i] = QRect(left, place.top(), width[i], place.height());
  }
  return placed;
}

}  // namespace kl
