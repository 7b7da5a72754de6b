#pragma once
// Helpers of the Qt host tests: waiting in the event loop, recording window events, finding
// the modal window that is open.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "platform/host.h"

namespace kl::test {

// Handles events until the condition holds or the time is up.
inline bool WaitFor(const std::function<bool()>& condition, int milliseconds = 30000) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

inline void Spin(int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Runs action on the first open window of type W, polled from the event loop, so that it also
// runs inside the loop of a modal window.
template <typename W>
void WhenOpen(std::function<void(W*)> action) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, poll, [poll, action] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* found = qobject_cast<W*>(window);
      if (!found || !found->isVisible()) continue;
      poll->stop();
      poll->deleteLater();
      action(found);
      return;
    }
  });
  poll->start(10);
}

struct RecordingEvents : WindowEvents {
  void OnTimer(int id) override {
    log.push_back("timer " + std::to_string(id));
    if (onTimer) onTimer(id);
  }
  void OnCommand(int id) override { log.push_back("command " + std::to_string(id)); }
  void OnLeftButtonDown(Point p) override { log.push_back("down " + Where(p)); }
  void OnLeftButtonUp(Point p) override { log.push_back("up " + Where(p)); }
  void OnMouseMove(Point p, bool alone) override { log.push_back("move " + Where(p) + (alone ? " alone" : "")); }
  void OnRightButtonDown(Point p) override { log.push_back("right " + Where(p)); }
  void OnKeyDown(KeyPress key) override { log.push_back("key " + Described(key)); }
  void OnKeyUp(KeyPress key) override { log.push_back("key up " + Described(key)); }
  void OnKeyFocusLost() override { log.push_back("focus lost"); }
  void OnPaint() override { ++paints; }
  bool OnCloseQuery() override {
    ++closeQueries;
    return allowClose;
  }
  static std::string Where(Point p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
  static std::string Described(const KeyPress& key) {
    return std::to_string(static_cast<int>(key.key)) + (key.shift ? " shift" : "") + (key.ctrl ? " ctrl" : "") +
           (key.alt ? " alt" : "") + (key.meta ? " meta" : "") + (key.repeated ? " repeated" : "") +
           (key.time != 0 ? " at " + std::to_string(key.time) : "");
  }

  std::vector<std::string> log;
  std::function<void(int)> onTimer;
  int paints = 0;
  int closeQueries = 0;
  bool allowClose = false;
};

// A caption with a close button and no other button (Qt adds the window menu to a close button).
inline bool CloseButtonOnly(Qt::WindowFlags flags) {
  const Qt::WindowFlags others =
      Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint | Qt::WindowShadeButtonHint;
  return flags.testFlag(Qt::CustomizeWindowHint) && flags.testFlag(Qt::WindowTitleHint) &&
         flags.testFlag(Qt::WindowCloseButtonHint) && !(flags & others);
}

inline bool Near(QRgb pixel, QColor colour, int tolerance = 24) {
  return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
         std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

}  // namespace kl::test
