// The yardstick of the program benchmarks: a minimal Qt Widgets program showing one frameless
// label. With --timer it also runs a one-second timer; with --tick the timer changes the text.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <cstring>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel label(" Kostenlupe ");
  label.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  label.setWindowTitle("minimal label");
  label.show();
  QTimer timer;
  bool tick = argc > 1 && std::strcmp(argv[1], "--tick") == 0;
  bool timed = tick || (argc > 1 && std::strcmp(argv[1], "--timer") == 0);
  int seconds = 0;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (!tick) return;
    ++seconds;
    label.setText(
        QString("0.%1 DM - 00:%2").arg(seconds % 100, 2, 10, QChar('0')).arg(seconds % 60, 2, 10, QChar('0')));
  });
  if (timed) timer.start(1000);
  return app.exec();
}
