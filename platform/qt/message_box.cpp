#include "platform/qt/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <algorithm>

#include "platform/box_place.h"
#include "platform/qt/hint_window.h"
#include "platform/qt/nested_loop.h"
#include "platform/qt/window_frame.h"

namespace kl {
namespace {

QMessageBox::Icon IconOf(MsgIcon icon) {
  switch (icon) {
    case MsgIcon::Stop:
      return QMessageBox::Critical;
    case MsgIcon::Information:
      return QMessageBox::Information;
    case MsgIcon::Question:
      return QMessageBox::Question;
    case MsgIcon::Exclamation:
      return QMessageBox::Warning;
    case MsgIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

// A box sized and placed once Qt has laid it out for its text.
class PlacedBox : public QMessageBox {
 public:
  PlacedBox(QWidget* owner, bool besideOwner) : QMessageBox(owner), besideOwner_(besideOwner) {}

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    WidenToCaption();
    if (besideOwner_) PlaceBesideOwner();
  }

  // Qt sizes the box anew at every layout request; once shown, it keeps its size and place.
  bool event(QEvent* event) override {
    if (event->type() != QEvent::LayoutRequest || !isVisible()) return QMessageBox::event(event);
    const QPoint place = pos();
    const QSize size = this->size();
    const bool handled = QMessageBox::event(event);
    WidenToCaption();
    if (this->size() == size) move(place);
    return handled;
  }

 private:
  // The window manager's title bar lies outside the box; its height is not known before the box
  // is shown, so a generous one is assumed.
  int TitleBarHeight() const {
    return std::max(style()->pixelMetric(QStyle::PM_TitleBarHeight), 2 * fontMetrics().height());
  }

  QRect Screen() const {
    const QScreen* shown = parentWidget() ? parentWidget()->screen() : screen();
    return shown ? shown->availableGeometry() : QRect();
  }

  // The caption is shown whole: the box is as wide as the caption in a bold title font beside the
  // title bar's icon and buttons, up to the width of the screen.
  void WidenToCaption() {
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    const int need = QFontMetrics(titleFont).horizontalAdvance(windowTitle()) + 4 * TitleBarHeight();
    const int wanted = std::min(need, Screen().width());
    if (wanted <= width()) return;
    const int height =
        layout() && layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(wanted) : this->height();
    // Qt has centred the box already: it grows to both sides, within the screen.
    const int left = std::clamp(x() - (wanted - width()) / 2, Screen().left(), Screen().right() + 1 - wanted);
    setFixedSize(wanted, std::max(height, minimumSizeHint().height()));
    move(left, y());
  }

  void PlaceBesideOwner() {
    const int title = TitleBarHeight();
    const QRect owner = parentWidget()->frameGeometry();
    const QRect screen = Screen();
    const Point place =
        BoxPlaceBeside({width(), height() + title}, {owner.x(), owner.y(), owner.width(), owner.height()},
                       {screen.x(), screen.y(), screen.width(), screen.height()});
    move(place.x, place.y + title);
  }

  bool besideOwner_;
};

}  // namespace

MsgResult RunMessageBox(const MessageBoxSpec& wanted, QWidget* owner, bool besideOwner) {
  PlacedBox box(owner, besideOwner && owner);
  box.setWindowModality(box.parent() ? Qt::WindowModal : Qt::ApplicationModal);
  box.setWindowFlags((box.windowFlags() & Qt::WindowType_Mask) | FixedFrameHints());
  box.setIcon(IconOf(wanted.icon));
  box.setWindowTitle(QString::fromStdString(wanted.caption.empty() ? kDefaultCaption : wanted.caption));
  box.setTextFormat(Qt::PlainText);
  box.setText(LinesOf(wanted.text));
  QPushButton* yes = nullptr;
  if (wanted.buttons == MsgButtons::YesNo) {
    // J and N answer, with or without Alt, as on the old boxes.
    yes = box.addButton(QStringLiteral("&Ja"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&Nein"), QMessageBox::NoRole);
    box.setEscapeButton(no);
    box.setDefaultButton(wanted.noIsDefault ? no : yes);
  } else {
    box.setDefaultButton(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
  }
  UseFixedFrame(box);
  EnteringNestedLoop();
  box.exec();
  if (wanted.buttons == MsgButtons::Ok) return MsgResult::Ok;
  return box.clickedButton() == yes ? MsgResult::Yes : MsgResult::No;
}

}  // namespace kl
