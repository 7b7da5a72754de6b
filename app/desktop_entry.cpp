// The tray entry and the notifications: what the counter window tells the desktop.
#include "app/desktop_entry.h"

#include <cstdio>

#include "app/counter_window.h"
#include "app/settings_keys.h"

namespace kl {

// The notification switch is taken over on each call, but the callbacks only when the tray goes
// from off to on. While it stays on, newly passed ones are dropped and the first remain in use.
void DesktopEntry::Apply(bool trayOn, bool notificationsOn, std::function<const Menu*()> menu,
                         std::function<void()> onClick) {
  notificationsOn_ = notificationsOn;
  if (trayOn == trayOn_) return;
  trayOn_ = trayOn;
  if (!trayOn) {
    desktop_.HideTray();
    return;
  }
  desktop_.ShowTray(std::move(menu), std::move(onClick));
  // The text outlives a hidden tray, so an entry shown again gets the last one without waiting for
  // a change.
  if (!toolTip_.empty()) desktop_.SetTrayToolTip(toolTip_);
}

void DesktopEntry::SetToolTip(const std::string& text) {
  if (text == toolTip_) return;
  toolTip_ = text;
  if (trayOn_) desktop_.SetTrayToolTip(text);
}

void DesktopEntry::Notify(const std::string& title, const std::string& text) {
  if (notificationsOn_) desktop_.Notify(title, text);
}

std::string TrayToolTip(bool counting, uint32_t charges, const std::string& currency, const std::string& zone) {
  if (!counting) return "Kostenlupe - " + zone;
  // Charges are in hundredths: 1234 gives "12.34" and 5 gives "0.05". The largest 32-bit value,
  // "42949672.95", needs 11 of the 24 bytes.
  char amount[24];
  std::snprintf(amount, sizeof amount, "%u.%02u", static_cast<unsigned>(charges / 100),
                static_cast<unsigned>(charges % 100));
  return "Kostenlupe: " + std::string(amount) + " " + currency + " - " + zone;
}

void CounterWindow::ApplyDesktopOptions() {
  // The menu is fetched through popupMenu at each call of the lambda, so a rebuilt menu is found
  // and no old pointer is kept.
  desktopEntry.Apply(
      profile->ReadInt(kOptionen, "tray", 0) == 1, profile->ReadInt(kOptionen, "meldungen", 0) == 1,
      [this] { return popupMenu.get(); }, [this] { ToggleCounterWindow(); });
  if (!counting) ShowChargeInTray(0);  // a run's charge comes with its next tick
}

void CounterWindow::ShowChargeInTray(uint32_t charges) {
  if (!desktopEntry.TrayOn()) return;
  desktopEntry.SetToolTip(TrayToolTip(counting != 0, charges, currencySymbol, RunZoneName()));
}

void CounterWindow::ToggleCounterWindow() {
  if (host.IsWindowVisible()) {
    host.HideWindow();
  } else {
    host.ShowWindow(true);
  }
}

void CounterWindow::Notify(const std::string& title, const std::string& text) { desktopEntry.Notify(title, text); }

}  // namespace kl
