// The counter window from the keyboard: each key in each state of the program, on the fake host.
#include <gtest/gtest.h>

#include "automode/auto_fixture.h"

namespace kl::test {
namespace {

constexpr int kIdle = TIOCM_CTS | TIOCM_DSR;
constexpr int kCall = kIdle | TIOCM_CAR;

enum class Does { Nothing, Click, Menu, Move };

struct KeyCase {
  const char* name;
  KeyPress key;
  Does does;
  Point moved;  // of a move
};

KeyPress Pressed(Key key) { return {key}; }
KeyPress WithShift(Key key) { return {key, true}; }
KeyPress WithCtrl(Key key) { return {key, false, true}; }
KeyPress WithAlt(Key key) { return {key, false, false, true}; }
KeyPress Repeated(KeyPress key) {
  key.repeated = true;
  return key;
}

const KeyCase kKeys[] = {
    {"Space", Pressed(Key::Space), Does::Click, {}},
    {"Return", Pressed(Key::Return), Does::Click, {}},
    {"Enter", Pressed(Key::Enter), Does::Click, {}},
    {"ShiftSpace", WithShift(Key::Space), Does::Nothing, {}},
    {"CtrlReturn", WithCtrl(Key::Return), Does::Nothing, {}},
    {"AltReturn", WithAlt(Key::Return), Does::Nothing, {}},
    {"SpaceHeld", Repeated(Pressed(Key::Space)), Does::Nothing, {}},
    {"Menu", Pressed(Key::Menu), Does::Menu, {}},
    {"ShiftF10", WithShift(Key::F10), Does::Menu, {}},
    {"F10", Pressed(Key::F10), Does::Nothing, {}},
    {"CtrlF10", WithCtrl(Key::F10), Does::Nothing, {}},
    {"MenuHeld", Repeated(Pressed(Key::Menu)), Does::Nothing, {}},
    {"AltLeft", WithAlt(Key::Left), Does::Move, {-5, 0}},
    {"AltRight", WithAlt(Key::Right), Does::Move, {5, 0}},
    {"AltUp", WithAlt(Key::Up), Does::Move, {0, -5}},
    {"AltDown", WithAlt(Key::Down), Does::Move, {0, 5}},
    {"AltLeftHeld", Repeated(WithAlt(Key::Left)), Does::Move, {-5, 0}},
    {"Left", Pressed(Key::Left), Does::Nothing, {}},
    {"AltShiftLeft", {Key::Left, true, false, true}, Does::Nothing, {}},
    {"AltMetaDown", {Key::Down, false, false, true, true}, Does::Nothing, {}},
    {"Other", Pressed(Key::Other), Does::Nothing, {}},
};

enum class State { Idle, Counting, AutoWaiting, AutoCounting, BoxOpen };

struct StateCase {
  const char* name;
  State state;
  bool countingAfterClick;
  bool autoModeAfterClick;
};

// A click in automatic mode: while it waits, a manual run; during its run, no effect (no reset
// mode is set). With a box open the key is the box's.
const StateCase kStates[] = {
    {"Idle", State::Idle, true, false},
    {"Counting", State::Counting, false, false},
    {"AutoWaiting", State::AutoWaiting, true, false},
    {"AutoCounting", State::AutoCounting, true, true},
    {"BoxOpen", State::BoxOpen, true, false},
};

class KeyboardTest : public AutoModeTest, public ::testing::WithParamInterface<std::tuple<StateCase, KeyCase>> {
 protected:
  void Enter(State state) {
    LaunchAuto({state == State::AutoWaiting || state == State::AutoCounting ? "auto=1" : "auto=0"}, {}, 2);
    if (state == State::Counting || state == State::BoxOpen) Click();
    if (state == State::AutoCounting) {
      SetLines(kCall);
      host.Advance(3000);
    }
  }
};

TEST_P(KeyboardTest, KeyActsAsTheMouseWould) {
  const auto& [state, key] = GetParam();
  Enter(state.state);
  host.window.left = 300, host.window.top = 200;
  const bool countingBefore = W().counting;
  const bool autoBefore = W().autoMode;
  const int menusBefore = host.menusShown;
  const std::string savedX = Ini("optionen", "position_x");
  if (state.state == State::BoxOpen) {
    // The time limit's box of a run counting for a minute, a key pressed while it is open.
    W().alarmMinutes = 1;
    host.boxAnswers.push_back([&](const MessageBoxSpec&) {
      host.PressKey(key.key);
      return MsgResult::Ok;
    });
    host.AdvanceSeconds(61);
    ASSERT_EQ(host.boxes.size(), 1u);
  } else {
    host.PressKey(key.key);
  }
  const bool acts = state.state != State::BoxOpen;
  const Does does = acts ? key.does : Does::Nothing;
  EXPECT_EQ(W().counting, does == Does::Click ? state.countingAfterClick : countingBefore);
  EXPECT_EQ(W().autoMode, does == Does::Click ? state.autoModeAfterClick : autoBefore);
  EXPECT_EQ(host.menusShown - menusBefore, does == Does::Menu ? 1 : 0);
  if (does == Does::Menu) {
    EXPECT_EQ(host.menuPoint, (Point{307, 207}));
  }
  const Point moved = does == Does::Move ? key.moved : Point{};
  EXPECT_EQ(host.window.left, 300 + moved.x);
  EXPECT_EQ(host.window.top, 200 + moved.y);
  if (does == Does::Move) {
    EXPECT_EQ(Ini("optionen", "position_x"), std::to_string(300 + moved.x));
    EXPECT_EQ(Ini("optionen", "position_y"), std::to_string(200 + moved.y));
  } else {
    EXPECT_EQ(Ini("optionen", "position_x"), savedX);
  }
}

INSTANTIATE_TEST_SUITE_P(States, KeyboardTest,
                         ::testing::Combine(::testing::ValuesIn(kStates), ::testing::ValuesIn(kKeys)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// The click from the keyboard keeps the rules of the click: the hint closes first, and a key while
// the left button is held on the window does nothing.
TEST_F(AutoModeTest, KeyClickClosesTheHintAndWaitsForTheButton) {
  LaunchAuto({"auto=0"});
  host.pointerOver = true;
  host.AdvanceSeconds(2);
  ASSERT_TRUE(W().hintVisible);
  host.PressKey({Key::Space});
  EXPECT_FALSE(host.hintShown);
  EXPECT_TRUE(W().counting);
  EXPECT_FALSE(W().mouseBusy);
  W().OnLeftButtonDown({10, 5});
  host.PressKey({Key::Space});
  host.PressKey({Key::Left, false, false, true});
  EXPECT_TRUE(W().counting);
  EXPECT_EQ(host.window.left, 0);
  W().OnLeftButtonUp({10, 5});
  EXPECT_FALSE(W().counting);
}

// The Menu key opens the menu as the right button does: its choice arrives afterwards.
TEST_F(AutoModeTest, MenuKeyChoiceArrivesAsACommand) {
  LaunchAuto({"auto=0"});
  host.menuChoice = [](const Menu&) { return 501; };
  host.PressKey({Key::Menu});
  EXPECT_FALSE(W().mouseBusy);
  host.Advance(1);
  EXPECT_EQ(host.dialogsRun, std::vector<std::string>{"DIALOG_4"});
}

}  // namespace
}  // namespace kl::test
