#include "app/counter_window.h"

namespace kl {

bool CounterWindow::PortTest(Dialog&) { return false; }

}  // namespace kl
