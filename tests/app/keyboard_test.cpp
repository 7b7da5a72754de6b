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

// A held key acts once, however the window system hands on its auto-repeat: as presses it marks,
// as pairs of release and press it leaves unmarked when read late (the same time, or a few ms
// apart), or as presses without releases. Presses a hand makes act each.
struct KeyStep {
  enum Kind { Press, Release, FocusLost } kind;
  Key key = Key::Space;
  uint64_t time = 0;
  bool repeated = false;
};

struct SequenceCase {
  const char* name;
  std::vector<KeyStep> steps;
  int clicks;
};

constexpr auto P = KeyStep::Press;
constexpr auto R = KeyStep::Release;

const SequenceCase kSequences[] = {
    {"HeldRepeatsMarked",
     {{P, Key::Space, 1000},
      {R, Key::Space, 1660, true},
      {P, Key::Space, 1660, true},
      {R, Key::Space, 1700, true},
      {P, Key::Space, 1700, true},
      {R, Key::Space, 2000}},
     1},
    {"HeldRepeatsReadLate",
     {{P, Key::Return, 1000},
      {R, Key::Return, 1660},
      {P, Key::Return, 1660},
      {R, Key::Return, 1700},
      {P, Key::Return, 1703},
      {R, Key::Return, 1740},
      {P, Key::Return, 1740, true},
      {R, Key::Return, 2000}},
     1},
    {"HeldWithoutReleases",
     {{P, Key::Enter, 1000}, {P, Key::Enter, 1660}, {P, Key::Enter, 1700}, {R, Key::Enter, 2000}},
     1},
    {"HeldAcrossTheClocksWrap",
     {{P, Key::Space, 4294967000},
      {R, Key::Space, 4294967290},
      {P, Key::Space, 4294967296 + 3},
      {R, Key::Space, 4294967296 + 40}},
     1},
    {"PressedTwice", {{P, Key::Space, 1000}, {R, Key::Space, 1100}, {P, Key::Space, 1250}, {R, Key::Space, 1350}}, 2},
    {"PressedTwiceQuickly",
     {{P, Key::Space, 1000}, {R, Key::Space, 1050}, {P, Key::Space, 1080}, {R, Key::Space, 1120}},
     2},
    {"PressedTwiceWithoutTimes", {{P, Key::Space}, {R, Key::Space}, {P, Key::Space}, {R, Key::Space}}, 2},
    {"TwoKeysHeldTogether",
     {{P, Key::Space, 1000}, {P, Key::Return, 1100}, {R, Key::Space, 1200}, {R, Key::Return, 1300}},
     2},
    {"ReleaseHeardElsewhere", {{P, Key::Space, 1000}, {KeyStep::FocusLost}, {P, Key::Space, 3000}}, 2},
    {"PressAfterTheOthersRelease", {{P, Key::Space, 1000}, {R, Key::Return, 1100}, {P, Key::Space, 1100}}, 1},
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class HeldKeyTest : public AutoModeTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(HeldKeyTest, ClicksOncePerPressOfTheHand) {
  LaunchAuto({"auto=0"});
  int clicks = 0;
  bool counting = W().counting;
  for (const KeyStep& step : GetParam().steps) {
    KeyPress key{step.key};
    key.time = step.time;
    key.repeated = step.repeated;
    if (step.kind == P) host.PressKey(key);
    if (step.kind == R) host.ReleaseKey(key);
    if (step.kind == KeyStep::FocusLost) W().OnKeyFocusLost();
    clicks += W().counting != counting;
    counting = W().counting;
  }
  EXPECT_EQ(clicks, GetParam().clicks);
}

INSTANTIATE_TEST_SUITE_P(Sequences, HeldKeyTest, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

// The menu takes the release of the key that opened it: the next press opens it again.
TEST_F(AutoModeTest, MenuKeyOpensTheMenuAgainAfterItsReleaseWentToTheMenu) {
  LaunchAuto({"auto=0"});
  for (uint64_t time : {1000, 3000}) {
    KeyPress menu{Key::Menu};
    menu.time = time;
    host.PressKey(menu);
  }
  EXPECT_EQ(host.menusShown, 2);
}

}  // namespace
}  // namespace kl::test
