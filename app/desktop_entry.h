#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/desktop.h"

namespace kl {

// The tray entry and the desktop notifications as the options switch them on. Switched off,
// the desktop is never asked for anything.
class DesktopEntry {
 public:
  explicit DesktopEntry(Desktop& desktop) : desktop_(desktop) {}

  // Shows or removes the tray entry and lets notifications through or not.
  void Apply(bool trayOn, bool notificationsOn, std::function<const Menu*()> menu, std::function<void()> onClick);
  bool TrayOn() const { return trayOn_; }
  bool NotificationsOn() const { return notificationsOn_; }
  // The tooltip, handed to the desktop only when it changes.
  void SetToolTip(const std::string& text);
  void Notify(const std::string& title, const std::string& text);

 private:
  Desktop& desktop_;
  bool trayOn_ = false;
  bool notificationsOn_ = false;
  std::string toolTip_;
};

// The tooltip of the tray entry: the running charge while a run counts, and the zone.
std::string TrayToolTip(bool counting, uint32_t charges, const std::string& currency, const std::string& zone);

}  // namespace kl
