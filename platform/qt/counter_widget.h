#pragma once
// The counter window: a frameless, always-on-top strip with a thin border, a light grey client
// area holding the display, and the unit bar drawn beside it.
#include <QColor>
#include <QCursor>
#include <QFont>
#include <QKeyEvent>
#include <QRect>
#include <QString>
#include <QTextLayout>
#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

#include "platform/geometry.h"
#include "platform/host.h"

namespace kl {

// A line of text shaped once: measured with it, and drawn from it without being shaped again.
struct ShapedText {
  QString text;
  QFont font;
  QTextLayout layout;
  ShapedText(QString shaped, const QFont& in);
  // The width the first length characters take.
  double Advance(qsizetype length) const;
};

// The area inside the border: mouse events arrive here in client coordinates. It draws the
// display's text itself, centred at the top of the display's rectangle and cut at its edges.
class CounterClient : public QWidget {
  Q_OBJECT
 public:
  explicit CounterClient(QWidget* parent);

  void SetEvents(WindowEvents* events) { events_ = events; }
  void Fill(const QRect& rect, const QColor& color);
  void ClearFills();
  const std::vector<std::pair<QRect, QColor>>& Fills() const { return fills_; }
  // The text shown and the line it is drawn from, which may go on past it with blanks.
  void SetDisplayText(const QString& text, std::shared_ptr<const ShapedText> line);
  void SetDisplayRect(const QRect& rect);
  void SetDisplayColor(const QColor& color);
  const QString& DisplayText() const { return displayText_; }
  QRect DisplayRect() const { return displayRect_; }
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
  QRect displayRect_;
  QString displayText_;
  std::shared_ptr<const ShapedText> displayLine_;
  QColor displayColor_;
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
  void SetShapeCursor(const QCursor& cursor);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  WindowEvents* events_ = nullptr;
  CounterClient* client_;
  bool painted_ = false;
};

Qt::WindowFlags CounterWindowFlags();
// The key as the counter window hears it; Key::Other for all it does not know.
KeyPress KeyPressOf(const QKeyEvent& event);

}  // namespace kl
