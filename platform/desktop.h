#pragma once
#include <functional>
#include <string>

#include "platform/menu_model.h"

namespace kl {

// What today's desktops offer beyond windows: an entry in the tray and notifications. Nothing of
// it is set up (no connection to the session bus) before the program first asks for it.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // Whether this desktop shows tray entries at all; asks the desktop, so only when needed.
  virtual bool TrayAvailable() = 0;
  // The tray entry with the program's icon. Its menu shows what `menu` returns at the moment it
  // opens, and a command chosen in it is posted to the counter window; a click runs onClick.
  virtual void ShowTray(std::function<const Menu*()> menu, std::function<void()> onClick) = 0;
  virtual void SetTrayToolTip(const std::string& text) = 0;
  virtual void HideTray() = 0;
  // A desktop notification, sent without waiting for an answer.
  virtual void Notify(const std::string& title, const std::string& text) = 0;
};

}  // namespace kl
