#pragma once
// The counter window: a frameless, always-on-top strip with a thin border, a light grey client
// area holding the display, and the unit bar drawn beside it.
#include <QColor>
#include <QCursor>
#include <QLabel>
#include <QRect>
#include <QWidget>
#include <utility>
#include <vector>

#include "platform/geometry.h"
#include "platform/host.h"

namespace kl {

// The area inside the border: mouse events arrive here in client coordinates.
class CounterClient : public QWidget {
  Q_OBJECT
 public:
  explicit CounterClient(QWidget* parent);

  void SetEvents(WindowEvents* events) { events_ = events; }
  void Fill(const QRect& rect, const QColor& color);
  void ClearFills();
  const std::vector<std::pair<QRect, QColor>>& Fills() const { return fills_; }
  // While the left button is held on the window, the pointer's screen position from the last
  // mouse event: the button's implicit grab keeps the motion events coming.
  bool LeftButtonHeld() const { return leftHeld_; }
  QPoint LastPointer() const { return lastPointer_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void Track(const QMouseEvent* event);
  void FlushFills();

  WindowEvents* events_ = nullptr;
  std::vector<std::pair<QRect, QColor>> fills_;
  std::vector<std::pair<QRect, QColor>> requested_;  // what the last repaint was asked to show
  QRect changed_;
  bool flushPending_ = false;
  bool leftHeld_ = false;
  QPoint lastPointer_;
};

class CounterWidget : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kBorder = 1;

  CounterWidget();

  void SetEvents(WindowEvents* events);
  CounterClient* Client() const { return client_; }
  QLabel* Display() const { return display_; }
  void SetShapeCursor(const QCursor& cursor);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  WindowEvents* events_ = nullptr;
  CounterClient* client_;
  QLabel* display_;
  bool painted_ = false;
};

Qt::WindowFlags CounterWindowFlags();

}  // namespace kl
