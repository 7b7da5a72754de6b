// The log settings dialog and the log viewer come with their own dialogs; until then their
// commands do nothing.
#include "app/counter_window.h"

namespace kl {

void CounterWindow::LogSettingsDialog() {}
void CounterWindow::LogViewerDialog() {}

}  // namespace kl
