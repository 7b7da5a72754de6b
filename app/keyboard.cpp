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
KeyAction ActionOf(const KeyPress& key) {
  switch (key.key) {
    case Key::Space:
    case Key::Return:
    case Key::Enter:
      return NoModifier(key) && !key.repeated ? KeyAction::Click : KeyAction::None;
    case Key::Menu:
      return NoModifier(key) && !key.repeated ? KeyAction::Menu : KeyAction::None;
    case Key::F10:
      return ShiftAlone(key) && !key.repeated ? KeyAction::Menu : KeyAction::None;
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

void CounterWindow::OnKeyDown(KeyPress key) {
  // A key while the left button is held on the window would cut into the click or the drag.
  if (leftButtonDown || dragging) return;
  switch (ActionOf(key)) {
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

void CounterWindow::MoveByKey(Point step) {
  Rect rect = host.WindowRect();
  host.MoveWindow(OnScreens({rect.left + step.x, rect.top + step.y, rect.width, rect.height}), true);
  SaveWindowPosition();
}

}  // namespace kl
