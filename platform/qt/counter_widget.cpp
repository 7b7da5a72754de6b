#include "platform/qt/counter_widget.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace kl {
namespace {

const QColor kBorderColor(0, 0, 0);

Point ClientPoint(const QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  return {p.x(), p.y()};
}

}  // namespace

ShapedText::ShapedText(QString shaped, const QFont& in) : text(std::move(shaped)), font(in), layout(text, font) {
  layout.setCacheEnabled(true);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) line.setNumColumns(text.size());
  layout.endLayout();
}

double ShapedText::Advance(qsizetype length) const {
  const QTextLine line = layout.lineAt(0);
  return line.isValid() ? line.cursorToX(static_cast<int>(length)) : 0;
}

KeyPress KeyPressOf(const QKeyEvent& event) {
  static constexpr std::pair<int, Key> kKnown[] = {
      {Qt::Key_Space, Key::Space}, {Qt::Key_Return, Key::Return}, {Qt::Key_Enter, Key::Enter},
      {Qt::Key_Menu, Key::Menu},   {Qt::Key_F10, Key::F10},       {Qt::Key_Left, Key::Left},
      {Qt::Key_Right, Key::Right}, {Qt::Key_Up, Key::Up},         {Qt::Key_Down, Key::Down}};
  KeyPress press;
  for (const auto& [qtKey, key] : kKnown) {
    if (event.key() == qtKey) press.key = key;
  }
  const Qt::KeyboardModifiers held = event.modifiers();
  press.shift = held.testFlag(Qt::ShiftModifier);
  press.ctrl = held.testFlag(Qt::ControlModifier);
  press.alt = held.testFlag(Qt::AltModifier);
  press.meta = held.testFlag(Qt::MetaModifier);
  press.repeated = event.isAutoRepeat();
  press.time = event.timestamp();
  return press;
}

Qt::WindowFlags CounterWindowFlags() { return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint; }

CounterClient::CounterClient(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setAutoFillBackground(false);
  // It paints all of itself, so nothing beneath it is repainted with it.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CounterClient::Fill(const QRect& rect, const QColor& color) {
  // What a new fill covers is gone, so the list stays as short as the bar.
  std::erase_if(fills_, [&rect](const auto& fill) { return rect.contains(fill.first); });
  fills_.emplace_back(rect, color);
  changed_ |= rect;
  if (flushPending_) return;
  flushPending_ = true;
  QMetaObject::invokeMethod(this, &CounterClient::FlushFills, Qt::QueuedConnection);
}

// The bar is drawn in two fills every second; it is repainted only when the two together
// changed it.
void CounterClient::FlushFills() {
  flushPending_ = false;
  if (fills_ != requested_) update(changed_);
  requested_ = fills_;
  changed_ = QRect();
}

void CounterClient::ClearFills() {
  fills_.clear();
  requested_.clear();
  update();
}

void CounterClient::SetDisplayText(const QString& text, std::shared_ptr<const ShapedText> line) {
  if (text == displayText_ && line && displayLine_ && line->font == displayLine_->font) return;
  displayText_ = text;
  displayLine_ = std::move(line);
  update(displayRect_);
}

void CounterClient::SetDisplayRect(const QRect& rect) {
  if (rect == displayRect_) return;
  update(displayRect_ | rect);
  displayRect_ = rect;
}

void CounterClient::SetDisplayColor(const QColor& color) {
  displayColor_ = color;
  update(displayRect_);
}

// Centred as a label centres its text: by the width of the text without its trailing blanks.
void CounterClient::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(RedOf(kLightGrey), GreenOf(kLightGrey), BlueOf(kLightGrey)));
  for (const auto& [area, color] : fills_) painter.fillRect(area, color);
  if (!displayLine_ || displayText_.isEmpty() || displayRect_.isEmpty()) return;
  qsizetype inked = displayText_.size();
  while (inked > 0 && displayText_[inked - 1].isSpace()) --inked;
  const double left = displayRect_.left() + (displayRect_.width() - displayLine_->Advance(inked)) / 2;
  painter.setClipRect(displayRect_);
  painter.setPen(displayColor_);
  displayLine_->layout.draw(&painter, QPointF(left, displayRect_.top()));
}

void CounterClient::Track(const QMouseEvent* event) {
  lastPointer_ = event->globalPosition().toPoint();
  leftHeld_ = event->buttons().testFlag(Qt::LeftButton);
}

void CounterClient::mousePressEvent(QMouseEvent* event) {
  Track(event);
  if (!events_) return;
  if (event->button() == Qt::LeftButton) events_->OnLeftButtonDown(ClientPoint(event));
  if (event->button() == Qt::RightButton) events_->OnRightButtonDown(ClientPoint(event));
}

// The old window class took no double clicks: the second press is a press like the first.
void CounterClient::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void CounterClient::mouseReleaseEvent(QMouseEvent* event) {
  Track(event);
  if (events_ && event->button() == Qt::LeftButton) events_->OnLeftButtonUp(ClientPoint(event));
}

void CounterClient::mouseMoveEvent(QMouseEvent* event) {
  Track(event);
  if (!events_) return;
  const bool leftAlone =
      event->buttons() == Qt::LeftButton && !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
  events_->OnMouseMove(ClientPoint(event), leftAlone);
}

CounterWidget::CounterWidget() : QWidget(nullptr, CounterWindowFlags()) {
  setAttribute(Qt::WA_QuitOnClose, false);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  client_ = new CounterClient(this);
}

void CounterWidget::SetEvents(WindowEvents* events) {
  events_ = events;
  client_->SetEvents(events);
}

void CounterWidget::SetShapeCursor(const QCursor& cursor) {
  setCursor(cursor);
  client_->setCursor(cursor);
}

void CounterWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(kBorderColor);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  if (painted_) return;
  painted_ = true;
  // The first paint applies the start options, which wait and pump messages: never inside
  // a paint event.
  QTimer::singleShot(0, this, [this] {
    if (events_) events_->OnPaint();
  });
}

void CounterWidget::resizeEvent(QResizeEvent*) {
  client_->setGeometry(rect().adjusted(kBorder, kBorder, -kBorder, -kBorder));
}

void CounterWidget::closeEvent(QCloseEvent* event) {
  if (events_ && !events_->OnCloseQuery()) {
    event->ignore();
    return;
  }
  event->accept();
}

// Taken whole: the Menu key is not handed on to become a context menu event as well.
void CounterWidget::keyPressEvent(QKeyEvent* event) {
  const KeyPress press = KeyPressOf(*event);
  if (!events_ || press.key == Key::Other) {
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
  events_->OnKeyDown(press);
}

void CounterWidget::keyReleaseEvent(QKeyEvent* event) {
  const KeyPress release = KeyPressOf(*event);
  if (!events_ || release.key == Key::Other) {
    QWidget::keyReleaseEvent(event);
    return;
  }
  event->accept();
  events_->OnKeyUp(release);
}

// Also when the menu opens over the window: it takes the keys, and the release of the key
// that opened it.
void CounterWidget::focusOutEvent(QFocusEvent* event) {
  if (events_) events_->OnKeyFocusLost();
  QWidget::focusOutEvent(event);
}

}  // namespace kl
