#include "platform/qt/message_box.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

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

}  // namespace

MsgResult RunMessageBox(const MessageBoxSpec& wanted, QWidget* owner) {
  QMessageBox box(owner);
  box.setWindowModality(box.parent() ? Qt::WindowModal : Qt::ApplicationModal);
  box.setWindowFlags((box.windowFlags() & Qt::WindowType_Mask) | FixedFrameHints());
  box.setIcon(IconOf(wanted.icon));
  box.setWindowTitle(QString::fromStdString(wanted.caption.empty() ? kDefaultCaption : wanted.caption));
  box.setTextFormat(Qt::PlainText);
  box.setText(LinesOf(wanted.text));
  QPushButton* yes = nullptr;
  if (wanted.buttons == MsgButtons::YesNo) {
    yes = box.addButton(QStringLiteral("Ja"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Nein"), QMessageBox::NoRole);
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
