/*
 * Owns the application object, the host and the single-instance guard, and lends out the last two
 * by reference, valid only while this object lives.
 */
#include "platform/qt/qt_platform.h"

#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "platform/library.h"
#include "platform/qt/qt_host.h"
#include "platform/qt/qt_single_instance.h"

namespace kl {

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
  // Qt picks its platform plugin here, so the variable must be set before.
  parts_->app = std::make_unique<QApplication>(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  // ProgramPath() needs the application object made above.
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
