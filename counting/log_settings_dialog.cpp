#include "app/counter_window.h"
#include "app/templates.h"

namespace kl {

const DialogTemplate& LogSettingsTemplate() {
  static const DialogTemplate t;
  return t;
}

void CounterWindow::LogSettingsDialog() {}

}  // namespace kl
