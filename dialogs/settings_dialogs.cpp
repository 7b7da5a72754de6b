// The options, font and alarm dialogs come with their own dialog files; until then their
// commands do nothing.
#include "app/counter_window.h"

namespace kl {

void CounterWindow::OptionsDialog() {}
void CounterWindow::FontDialog() {}
void CounterWindow::AlarmDialog() {}

}  // namespace kl
