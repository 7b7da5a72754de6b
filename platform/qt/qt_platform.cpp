#include "platform/qt/qt_platform.h"

#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/library.h"
#include "platform/qt/qt_host.h"
#include "platform/qt/qt_single_instance.h"

namespace kl {
namespace {

constexpr const char* kNoDisplay =
    "kostlupe: Kostenlupe braucht eine grafische Sitzung (X11 oder Wayland), fand aber keine Anzeige.\n"
    "Starten Sie das Programm in einer Sitzung der Arbeitsoberfläche oder setzen Sie DISPLAY.\n";

// While Qt connects to the display, its messages are held back: when no display answers, Qt ends
// with an English message and an abort; this says so in German and ends with code 1 instead.
std::vector<std::string>* heldMessages = nullptr;

void HoldStartMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) {
    std::fputs(kNoDisplay, stderr);
    std::fflush(nullptr);
    _exit(1);
  }
  if (heldMessages) heldMessages->push_back(message.toStdString());
}

std::unique_ptr<QApplication> ConnectToDisplay(int& argc, char** argv) {
  std::vector<std::string> held;
  heldMessages = &held;
  QtMessageHandler previous = qInstallMessageHandler(HoldStartMessage);
  auto app = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(previous);
  heldMessages = nullptr;
  for (const std::string& message : held) std::fprintf(stderr, "%s\n", message.c_str());
  return app;
}

}  // namespace

// Members are destroyed in reverse order, so the host's widgets and fonts go while the
// QApplication still exists.
struct QtPlatform::Parts {
  std::unique_ptr<QApplication> app;
  std::unique_ptr<QtHost> host;
  std::unique_ptr<QtSingleInstance> instance;
};

QtPlatform::QtPlatform(int& argc, char** argv) : parts_(std::make_unique<Parts>()) {
  // A Wayland session forbids windows that keep themselves on top or place themselves: ask for
  // XWayland when it is there.
  if (std::getenv("WAYLAND_DISPLAY") && std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
  parts_->app = ConnectToDisplay(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  parts_->host = std::make_unique<QtHost>(FolderOf(ProgramPath()));
  parts_->instance = std::make_unique<QtSingleInstance>();
}

QtPlatform::~QtPlatform() = default;

std::string QtPlatform::ProgramPath() const { return QCoreApplication::applicationFilePath().toStdString(); }

kl::Host& QtPlatform::Host() { return *parts_->host; }

SingleInstance& QtPlatform::Instance() { return *parts_->instance; }

int QtPlatform::Exec() { return parts_->app->exec(); }

void QtPlatform::EndProcess(int exitCode) {
  // _exit runs no destructors or stdio flushing, so both are done by hand first.
  parts_->instance.reset();
  std::fflush(nullptr);
  _exit(exitCode);
}

}  // namespace kl
