#pragma once
// The tray entry (Qt's tray icon: a StatusNotifierItem where a watcher runs on the session bus,
// else the X tray) and notifications over the session bus. Nothing is made before first use.
#include <QMenu>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

#include "platform/desktop.h"

namespace kl {

class QtDesktop : public Desktop {
 public:
  explicit QtDesktop(std::function<void(int)> postCommand) : postCommand_(std::move(postCommand)) {}
  ~QtDesktop() override;

  bool TrayAvailable() override;
  void ShowTray(std::function<const Menu*()> menu, std::function<void()> onClick) override;
  void SetTrayToolTip(const std::string& text) override;
  void HideTray() override;
  void Notify(const std::string& title, const std::string& text) override;

  // For tests: the tray entry as it stands, null while none is shown.
  QSystemTrayIcon* Tray() const { return tray_.get(); }
  QMenu* TrayMenu() const { return trayMenu_.get(); }

 private:
  void FillTrayMenu();
  void PostChosenCommands(QMenu& menu);
  void Choose(int command);

  std::function<void(int)> postCommand_;
  std::function<const Menu*()> menu_;
  std::function<void()> onClick_;
  std::unique_ptr<QMenu> trayMenu_;
  std::unique_ptr<QSystemTrayIcon> tray_;
};

}  // namespace kl
