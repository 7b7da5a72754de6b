#include "app/counter_window.h"

namespace kl {

void CounterWindow::AlarmDialog() {}

}  // namespace kl
