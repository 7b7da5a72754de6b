// Mouse handling of the counter window: click to start or stop, hold to drag, right button for
// the popup menu.
#include <cstdlib>

#include "app/counter_window.h"
#include "app/settings_keys.h"
#include "platform/screen_fit.h"

namespace kl {

// The grab point stays fixed until the release: OnMouseMove measures the drag threshold from it
// and DragLoop keeps it under the pointer. While mouseBusy is set, a second copy's request raises
// an open menu instead of starting a new one.
void CounterWindow::OnLeftButtonDown(Point client) {
  if (hintVisible) CloseHint();
  leftButtonDown = true;
  mouseBusy = true;
  grabX = static_cast<int16_t>(client.x);
  grabY = static_cast<int16_t>(client.y);
}

void CounterWindow::OnMouseMove(Point client, bool leftButtonAlone) {
  host.SetCursor(dragging ? CursorKind::Move : counting ? CursorKind::Counting : CursorKind::Idle);
  lastMouseMove = clock.TickCount();
  if (dragging || !leftButtonAlone) return;
  // Below 3 pixels on both axes the press still counts as a click. Grabbed at (10, 10), a pointer
  // at (12, 8) changes nothing, while (13, 10) starts the drag.
  if (std::abs(client.x - grabX) < 3 && std::abs(client.y - grabY) < 3) return;
  DragLoop();
}

// Runs a message loop of its own until the button is up. The release arrives inside
// PumpOneMessage, so OnLeftButtonUp still sees dragging set and does not take the drag for a
// click. The window may also be torn down in there, hence the second test before the host is used
// again.
void CounterWindow::DragLoop() {
  dragging = true;
  while (leftButtonDown && !tornDown_) {
    Point pointer = host.CursorPos();
    Rect rect = host.WindowRect();
    // Screen position minus grab point: a pointer at x 500 with grabX 20 puts the left edge at
    // 480.
    host.MoveWindow({pointer.x - grabX, pointer.y - grabY, rect.width, rect.height}, true);
    PumpOneMessage(kWaitForEver);  // the pointer's next motion, the release or a tick
  }
  dragging = false;
  if (tornDown_) return;
  host.SetCursor(counting ? CursorKind::Counting : CursorKind::Idle);
  host.RepaintAllWindows();
  KeepOnScreens();
}

Rect CounterWindow::OnScreens(Rect rect) const {
  // The fit is made with the border added on both sides, but the caller gets its own width and
  // height back; only the position can change.
  const Rect outer{rect.left, rect.top, rect.width + 2 * kCounterBorder, rect.height + 2 * kCounterBorder};
  const Rect kept = KeptOnScreens(outer, host.ScreenAreas());
  return {kept.left, kept.top, rect.width, rect.height};
}

void CounterWindow::KeepOnScreens() {
  const Rect rect = host.WindowRect();
  const Rect kept = OnScreens(rect);
  if (kept != rect) host.MoveWindow(kept, true);
  SaveWindowPosition();
}

void CounterWindow::OnScreensChanged() {
  // A drag ends with KeepOnScreens anyway, so a change of screens during one needs no move here.
  if (tornDown_ || dragging) return;
  if (OnScreens(host.WindowRect()) != host.WindowRect()) KeepOnScreens();
}

void CounterWindow::SaveWindowPosition() {
  Rect rect = host.WindowRect();
  profile->Write(
      Profile::Batch().WriteInt(kOptionen, "Position_x", rect.left).WriteInt(kOptionen, "Position_y", rect.top));
}

void CounterWindow::OnLeftButtonUp(Point) {
  leftButtonDown = false;
  if (!dragging) OnCommand(kCmdStartStop);
  mouseBusy = false;
}

void CounterWindow::OnRightButtonDown(Point client) {
  mouseBusy = true;
  if (hintVisible) CloseHint();
  bool leftTracks = profile->ReadInt(kOptionen, "menufollow_left", 0) != 0;
  Rect rect = host.WindowRect();
  int command = 0;
  if (popupMenu)
    command = host.TrackPopupMenu(*popupMenu, {rect.left + client.x + 2, rect.top + client.y + 2}, leftTracks);
  mouseBusy = false;
  if (command != 0) host.PostCommand(command);
}

void CounterWindow::StartStopCommand() {
  // Runs before counting changes, so the cursor is chosen for the state about to begin.
  host.SetCursor(counting ? CursorKind::Idle : CursorKind::Counting);
  if (autoMode) {
    if (counting) {
      if (!EndMonitorRunByHand()) ResetRun(false);
    } else {
      // A start by hand suspends automatic mode but leaves its timer running; AutoTick then only
      // rests the port watch.
      autoMode = 0;
      manualStartInAuto = 1;
      Start();
    }
    return;
  }
  if (windowReady && counting) {
    Stop();
  } else {
    ringing = 0;
    Start();
  }
}

}  // namespace kl
