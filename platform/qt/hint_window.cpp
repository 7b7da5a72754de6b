#include "platform/qt/hint_window.h"

#include <QPainter>

namespace kl {
namespace {
const QColor kHintYellow(255, 255, 128);
}  // namespace

QString LinesOf(std::string_view text) {
  QString lines = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // Pairs go first: were the lone "\r" replaced before them, "a\r\nb" would show an empty line
  // between a and b.
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return lines;
}

HintWindow::HintWindow(Rect rect, std::string_view text, const QFont& font)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowTitle(QStringLiteral("Quick"));
  setGeometry(rect.left, rect.top, rect.width, rect.height);
  label_ = new QLabel(this);
  label_->setTextFormat(Qt::PlainText);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label_->setFont(font);
  // A named label tells no reader of each new text: the hint window offers its text when asked.
  label_->setAccessibleName(QStringLiteral("Hinweis"));
  // Black on the hint's own yellow in every colour scheme: a dark scheme's light text would
  // vanish on it.
  QPalette palette = label_->palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::WindowText, Qt::black);
  }
  label_->setPalette(palette);
  label_->setGeometry(kBorder, kBorder, rect.width - 2 * kBorder, rect.height - 2 * kBorder);
  SetText(text);
}

void HintWindow::SetText(std::string_view text) {
  text_ = std::string(text);
  label_->setText(LinesOf(text));
}

void HintWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kHintYellow);
  painter.setPen(Qt::black);
  // A one pixel pen draws a rectangle one pixel wider and higher than its size, so without the -1
  // the right and bottom edges would fall outside the window.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace kl
