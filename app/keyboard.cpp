// The counter window from the keyboard: Space or Enter is the left click, the Menu key or
// Shift+F10 the right button, Alt with an arrow key moves the window a few pixels.
#include "app/counter_window.h"

namespace kl {
namespace {

constexpr int kKeyStep = 5;  // pixels per Alt+arrow

enum class KeyAction { None, Click, Menu, Move };

bool NoModifier(const KeyPress& key) { return !key.shift && !key.ctrl && !key.alt && !key.meta; }
bool AltAlone(const KeyPress& key) { return key.alt && !key.shift && !key.ctrl && !key.meta; }
bool ShiftAlone(const KeyPress& key) { return key.shift && !key.ctrl && !key.alt && !key.meta; }

// A held key repeats: a move may, a click or the menu may not.
KeyAction ActionOf(const KeyPress& key, bool firstPress) {
  switch (key.key) {
    case Key::Space:
    case Key::Return:
    case Key::Enter:
      return NoModifier(key) && firstPress ? KeyAction::Click : KeyAction::None;
    case Key::Menu:
      return NoModifier(key) && firstPress ? KeyAction::Menu : KeyAction::None;
    case Key::F10:
      return ShiftAlone(key) && firstPress ? KeyAction::Menu : KeyAction::None;
    case Key::Left:
    case Key::Right:
    case Key::Up:
    case Key::Down:
      return AltAlone(key) ? KeyAction::Move : KeyAction::None;
    case Key::Other:
      break;
  }
  return KeyAction::None;
}

Point StepOf(Key arrow) {
  switch (arrow) {
    case Key::Left:
      return {-kKeyStep, 0};
    case Key::Right:
      return {kKeyStep, 0};
    case Key::Up:
      return {0, -kKeyStep};
    case Key::Down:
      return {0, kKeyStep};
    default:
      return {};
  }
}

}  // namespace

bool HeldKeys::Pressed(const KeyPress& key) {
  State& state = Of(key.key);
  // Differences of the low 32 bits: the X server's clock wraps there.
  const bool rightAfterRelease =
      key.time != 0 && state.releasedAt != 0 && static_cast<uint32_t>(key.time - state.releasedAt) <= kRepeatGapMs;
  const bool first = !key.repeated && !state.held && !rightAfterRelease;
  state.held = true;
  return first;
}

void HeldKeys::Released(const KeyPress& key) {
  if (key.repeated) return;  // the auto-repeat's release: the key is still down
  State& state = Of(key.key);
  state.held = false;
  state.releasedAt = key.time;
}

void HeldKeys::Forget() { keys_ = {}; }

void CounterWindow::OnKeyDown(KeyPress key) {
  const bool firstPress = heldKeys.Pressed(key);
  // A key while the left button is held on the window would cut into the click or the drag.
  if (leftButtonDown || dragging) return;
  switch (ActionOf(key, firstPress)) {
    case KeyAction::Click:
      // What a press and a release of the left button do when the pointer has not moved.
      if (hintVisible) CloseHint();
      mouseBusy = true;
      OnCommand(kCmdStartStop);
      mouseBusy = false;
      break;
    case KeyAction::Menu:
      OnRightButtonDown({5, 5});  // where the second copy opens it too: at the window's top left
      break;
    case KeyAction::Move:
      MoveByKey(StepOf(key.key));
      break;
    case KeyAction::None:
      break;
  }
}

void CounterWindow::OnKeyUp(KeyPress key) { heldKeys.Released(key); }

void CounterWindow::OnKeyFocusLost() { heldKeys.Forget(); }

void CounterWindow::MoveByKey(Point step) {
  Rect rect = host.WindowRect();
  host.MoveWindow(OnScreens({rect.left + step.x, rect.top + step.y, rect.width, rect.height}), true);
  SaveWindowPosition();
}

}  // namespace kl
