#include "app/counter_window.h"

namespace kl {

void CounterWindow::FontDialog() {}

}  // namespace kl
