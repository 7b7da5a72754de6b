#include "platform/qt/qt_desktop.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

#include "platform/qt/images.h"
#include "platform/qt/menu_view.h"

namespace kl {

QtDesktop::~QtDesktop() { HideTray(); }

bool QtDesktop::TrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void QtDesktop::ShowTray(std::function<const Menu*()> menu, std::function<void()> onClick) {
  menu_ = std::move(menu);
  onClick_ = std::move(onClick);
  if (tray_) return;
  trayMenu_ = std::make_unique<QMenu>();
  // The model changes while the program runs (Start and Stop, the zone marked): the menu is made
  // anew from it whenever it opens.
  QObject::connect(trayMenu_.get(), &QMenu::aboutToShow, trayMenu_.get(), [this] { FillTrayMenu(); });
  FillTrayMenu();
  tray_ = std::make_unique<QSystemTrayIcon>(ProgramIcons());
  tray_->setContextMenu(trayMenu_.get());
  QObject::connect(tray_.get(), &QSystemTrayIcon::activated, tray_.get(),
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::Trigger && onClick_) onClick_();
                   });
  tray_->show();
}

void QtDesktop::FillTrayMenu() {
  for (QMenu* sub : trayMenu_->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) delete sub;
  trayMenu_->clear();
  const Menu* model = menu_ ? menu_() : nullptr;
  if (!model) return;
  FillMenu(*trayMenu_, *model);
  PostChosenCommands(*trayMenu_);
}

void QtDesktop::PostChosenCommands(QMenu& menu) {
  for (QAction* action : menu.actions()) {
    if (QMenu* sub = action->menu()) {
      PostChosenCommands(*sub);
    } else if (action->data().isValid()) {
      const int command = action->data().toInt();
      QObject::connect(action, &QAction::triggered, &menu, [this, command] { Choose(command); });
    }
  }
}

// While a box or dialog is open the counter window takes no clicks, and its menu no commands:
// the open window comes to the front instead, as a second dialog on top of it would.
void QtDesktop::Choose(int command) {
  if (QWidget* modal = QApplication::activeModalWidget()) {
    modal->raise();
    modal->activateWindow();
    return;
  }
  postCommand_(command);
}

void QtDesktop::SetTrayToolTip(const std::string& text) {
  if (tray_) tray_->setToolTip(QString::fromStdString(text));
}

void QtDesktop::HideTray() {
  tray_.reset();
  trayMenu_.reset();
}

void QtDesktop::Notify(const std::string& title, const std::string& text) {
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                     "org.freedesktop.Notifications", "Notify");
  const QVariantMap hints{{"desktop-entry", QStringLiteral("kostlupe")}};
  call << QStringLiteral("Kostenlupe") << 0u << QStringLiteral("kostlupe") << QString::fromStdString(title)
       << QString::fromStdString(text) << QStringList() << hints << -1;
  QDBusConnection::sessionBus().send(call);
}

}  // namespace kl
