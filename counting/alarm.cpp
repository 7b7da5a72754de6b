// The alarm when a run reaches its time or charge limit: a sound, a message, or both.
#include "app/counter_window.h"
#include "app/settings_keys.h"

namespace kl {

void CounterWindow::GiveAlarm(const std::string& text) {
  Notify("Kostenlupe Alarm", text);
  uint8_t kind = static_cast<uint8_t>(profile->ReadInt(kAlarm, "alarm", 0));
  if (kind != 0) host.PlaySoundAsync(profile->ReadString(kAlarm, "sound", "", 256));
  if (kind != 1) host.MessageBox({text, "Kostenlupe Alarm", MsgIcon::Information, MsgButtons::Ok, true});
}

}  // namespace kl
