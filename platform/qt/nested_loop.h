#pragma once
// Every loop the program runs inside another one (a box, a dialog, a menu, a wait) says so before
// it waits. Qt never fires a timer again while the slot of its last timeout is still running, so
// the host then lets a relay take over the ticks of a timer whose tick opened the loop. Saying so
// costs nothing while no loop is nested, unlike a hook on every wait of the event loop.
#include <functional>

namespace kl {

// The one listener (the host's timers); an empty function removes it.
void ListenForNestedLoops(std::function<void()> listener);
void EnteringNestedLoop();

}  // namespace kl
