#include "platform/qt/message_box.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include "platform/qt/hint_window.h"

namespace kl {
namespace {

QMessageBox::Icon IconOf(MsgIcon icon) {
  switch (icon) {
    case MsgIcon::Stop: return QMessageBox::Critical;
    case MsgIcon::Information: return QMessageBox::Information;
    case MsgIcon::Question: return QMessageBox::Question;
    case MsgIcon::Exclamation: return QMessageBox::Warning;
    case MsgIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

MsgResult RunMessageBox(const MessageBoxSpec& spec, QWidget* owner) {
  QMessageBox box(owner && spec.owned ? owner : nullptr);
  box.setWindowModality(box.parent() ? Qt::WindowModal : Qt::ApplicationModal);
  box.setIcon(IconOf(spec.icon));
  box.setWindowTitle(QString::fromStdString(spec.caption.empty() ? kDefaultCaption : spec.caption));
  box.setTextFormat(Qt::PlainText);
  box.setText(LinesOf(spec.text));
  QPushButton* yes = nullptr;
  if (spec.buttons == MsgButtons::YesNo) {
    yes = box.addButton(QStringLiteral("Ja"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Nein"), QMessageBox::NoRole);
    box.setEscapeButton(no);
    box.setDefaultButton(yes);
  } else {
    box.setDefaultButton(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
  }
  box.exec();
  if (spec.buttons == MsgButtons::Ok) return MsgResult::Ok;
  return box.clickedButton() == yes ? MsgResult::Yes : MsgResult::No;
}

}  // namespace kl
