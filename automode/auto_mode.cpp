// Automatic mode watches a modem's status lines; it comes with the line watcher. Until then it
// stays off, and its command and timer do nothing.
#include "app/counter_window.h"

namespace kl {

void CounterWindow::AutoModeOn(int) {}
void CounterWindow::AutoModeOff() {}
void CounterWindow::AutoModeCommand() {}
void CounterWindow::AutoTick() {}
bool CounterWindow::PortTest(Dialog&) { return false; }

}  // namespace kl
