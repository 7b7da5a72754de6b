#include "platform/qt/counter_widget.h"

#include <QCloseEvent>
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

void CounterClient::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(RedOf(kLightGrey), GreenOf(kLightGrey), BlueOf(kLightGrey)));
  for (const auto& [area, color] : fills_) painter.fillRect(area, color);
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
  client_ = new CounterClient(this);
  display_ = new QLabel(client_);
  display_->setObjectName(QStringLiteral("display"));
  display_->setTextFormat(Qt::PlainText);
  display_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  display_->setAttribute(Qt::WA_TransparentForMouseEvents);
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

}  // namespace kl
