/*
 * Stands in for the window system, so that code can run without a display on a clock the test
 * moves. Boxes, dialogs, menus and file choosers are recorded and then answered at once from what
 * the test has set up, or by a default. Posted commands, readable descriptors, scheduled actions
 * and timer ticks go through DeliverNext, which hands out one step at a time; Advance repeats it
 * up to a target time, while PumpOneMessage wants a single step. Handlers may call back into the
 * host while a step runs, so queues and timers are brought up to date before a handler is called.
 */
#include "support/fake_host.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/text_limits.h"

namespace kl::test {

// Controls are copied in template order, so controls_[i] and tmpl.controls[i] are the same
// control, which SetCheck depends on. The template is held by reference and has to outlive the
// dialog.
FakeDialog::FakeDialog(FakeHost& host, const DialogTemplate& t, DialogHandler& handler)
    : tmpl(t), host_(host), handler_(handler) {
  for (const ControlTemplate& c : t.controls) {
    Control control;
    control.id = c.id;
    control.kind = c.kind;
    control.text = c.text;
    control.enabled = !(c.style & kStyleDisabled);
    control.sorted = (c.style & kStyleSorted) != 0;
    controls_.push_back(control);
  }
}

// An id the template lacks yields a spare control, reset at each such lookup: reads give defaults
// (empty text, enabled, unchecked) and writes are soon lost. Tests therefore get no failure for a
// wrong id.
FakeDialog::Control& FakeDialog::Find(int id) {
  for (Control& c : controls_) {
    if (c.id == id) return c;
  }
  missing_ = Control{};
  return missing_;
}

const FakeDialog::Control& FakeDialog::Find(int id) const { return const_cast<FakeDialog*>(this)->Find(id); }

// A drop-down list's text is its selected entry, as in the Qt host.
std::string FakeDialog::ItemText(int id) const {
  // With nothing selected the index is -1, for which ListText gives an empty string.
  const Control& c = Find(id);
  return c.kind == ControlKind::ComboBox ? ListText(id, c.selection) : c.text;
}

void FakeDialog::SetCheck(int id, bool checked) {
  Control& control = Find(id);
  // The spare control for unknown ids is a Static, so it never enters this branch and the search
  // below always finds its index.
  if (control.kind == ControlKind::RadioButton && checked) {
    // Radio buttons of one group: those between two group starts.
    size_t index = 0;
    while (index < controls_.size() && &controls_[index] != &control) ++index;
    size_t first = index;
    while (first > 0 && !(tmpl.controls[first].style & kStyleGroupStart)) --first;
    // With group starts at 2 and 5, checking control 3 walks back to 2, clears the radio buttons
    // from 2 to 4 and stops at 5. The button itself is cleared too, and set again after the loop.
    for (size_t i = first; i < controls_.size(); ++i) {
      if (i > first && (tmpl.controls[i].style & kStyleGroupStart)) break;
      if (controls_[i].kind == ControlKind::RadioButton) controls_[i].checked = false;
    }
  }
  control.checked = checked;
}

// A list shows either a shared read-only buffer or its own entries, not both. Adding to a
// buffer-backed list first copies the lines, so the buffer's other holders see no change.
void FakeDialog::TakeLinesAsEntries(Control& c) {
  if (!c.lines) return;
  c.entries.clear();
  for (int i = 0; i < c.lines->Count(); ++i) c.entries.emplace_back(c.lines->Line(i));
  c.lines.reset();
}

void FakeDialog::ListClear(int id) {
  Control& c = Find(id);
  c.lines.reset();
  c.entries.clear();
  c.selection = -1;
}

// Sorted lists put an entry before the first one that sorts after it without regard to case,
// as the Qt host does.
int FakeDialog::ListAdd(int id, std::string_view text) {
  Control& c = Find(id);
  TakeLinesAsEntries(c);
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
  };
  // Equal entries keep their order of arrival: adding "b" to a sorted "A", "B", "C" stops at "C"
  // and gives index 2.
  auto at = c.entries.end();
  if (c.sorted) {
    const std::string key = lower(text);
    at = std::find_if(c.entries.begin(), c.entries.end(), [&](const std::string& e) { return lower(e) > key; });
  }
  // The index is worked out before the insertion, which invalidates the iterator.
  const auto index = at - c.entries.begin();
  c.entries.emplace(at, text);
  return static_cast<int>(index);
}

int FakeDialog::ListCount(int id) const {
  const Control& c = Find(id);
  return c.lines ? c.lines->Count() : static_cast<int>(c.entries.size());
}

std::string FakeDialog::ListText(int id, int index) const {
  const Control& c = Find(id);
  if (index < 0 || index >= ListCount(id)) return "";
  return c.lines ? std::string(c.lines->Line(index)) : c.entries[static_cast<size_t>(index)];
}

// An index outside the list clears the selection, as the Qt host's lists do.
void FakeDialog::ListSelect(int id, int index) {
  Find(id).selection = index >= 0 && index < ListCount(id) ? index : -1;
}

void FakeDialog::ListSetLines(int id, std::shared_ptr<const ListLines> lines) {
  Control& c = Find(id);
  c.entries.clear();
  c.lines = std::move(lines);
  c.selection = -1;
}

// The control changes state before the handler hears of the click, so the handler reads the new
// state. Only when it returns false do OK and Cancel end the dialog; a handler that returns true
// can thus keep it open. End merely records the result, and the script goes on.
void FakeDialog::Click(int id) {
  Control& control = Find(id);
  if (!control.enabled) return;
  if (control.kind == ControlKind::CheckBox) control.checked = !control.checked;
  if (control.kind == ControlKind::RadioButton) SetCheck(id, true);
  if (handler_.OnControl(*this, id, Notify::Clicked)) return;
  if (id == kIdOk || id == kIdCancel) End(id);
}

void FakeDialog::Select(int id, int index) {
  if (!Find(id).enabled) return;
  ListSelect(id, index);
  handler_.OnControl(*this, id, Notify::SelChange);
}

// The handler gets SelChange before DoubleClick, so the row is already selected when the second
// notification arrives.
void FakeDialog::DoubleClick(int id, int index) {
  if (!Find(id).enabled) return;
  Select(id, index);
  handler_.OnControl(*this, id, Notify::DoubleClick);
}

void FakeDialog::Type(int id, std::string_view text) {
  // An edit field takes no more characters than its limit, as the real one does.
  std::string typed(text);
  // A maxLength of 0 means no limit. The text is stored before EditChange is sent, so that the
  // handler can read it back.
  for (const ControlTemplate& c : tmpl.controls) {
    if (c.id == id && c.kind == ControlKind::Edit && c.maxLength > 0) CutText(typed, static_cast<size_t>(c.maxLength));
  }
  Find(id).text = typed;
  handler_.OnControl(*this, id, Notify::EditChange);
}

// The event sink is kept as a bare pointer and must live until DestroyCounterWindow clears it.
// Resetting destroyed lets DeliverNext hand out events again.
void FakeHost::CreateCounterWindow(const std::string& t, Rect rect, WindowEvents& events) {
  title = t;
  window = rect;
  events_ = &events;
  destroyed = false;
}

FontId FakeHost::CreateFont(const LogFont& font) {
  fonts[nextFont_] = font;
  return nextFont_++;
}

// Every character of a font is half as wide as the font is high.
Size FakeHost::TextExtent(FontId font, std::string_view text) const {
  auto it = fonts.find(font);
  // An unknown font or a height of 0 counts as 16, and a negative height by its absolute value.
  int height = it == fonts.end() || it->second.height == 0 ? 16 : std::abs(it->second.height);
  int chars = 0;
  // UTF-8 continuation bytes are not counted: "Zähl" is five bytes but four characters, 32 wide at
  // height 16.
  for (char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return {chars * std::max(1, height / 2), height};
}

// Setting a timer that already runs replaces its interval and starts the wait anew from the
// present tick.
bool FakeHost::SetTimer(int id, int ms) {
  if (failTimers) return false;
  timers_[id] = {ms, clock_.Milliseconds() + ms};
  return true;
}

void FakeHost::Schedule(uint32_t delayMs, std::function<void()> action) {
  scheduled_.push_back({clock_.Milliseconds() + delayMs, std::move(action)});
}

std::vector<pollfd> FakeHost::PollWatched(int waitMs) const {
  // Returns at once when nothing is watched, without waiting. Otherwise the result also holds
  // descriptors that are not ready, so callers have to look at revents.
  std::vector<pollfd> fds;
  for (const auto& [fd, call] : watched_) fds.push_back({fd, POLLIN, 0});
  if (fds.empty() || poll(fds.data(), fds.size(), waitMs) <= 0) return {};
  return fds;
}

bool FakeHost::WaitReadable(int waitMs) const { return !PollWatched(waitMs).empty(); }

int FakeHost::DeliverReadable(int waitMs) {
  // The list is fixed before the first call; a descriptor that a callback starts to watch waits
  // for the next round.
  const std::vector<pollfd> fds = PollWatched(waitMs);
  int delivered = 0;
  for (const pollfd& entry : fds) {
    auto found = watched_.find(entry.fd);  // an earlier call may have unwatched it
    if (entry.revents == 0 || found == watched_.end()) continue;
    std::function<void()> call = found->second;  // the call may unwatch its own descriptor
    call();
    ++delivered;
  }
  return delivered;
}

// Takes the first of these that applies: a posted command, the readable descriptors, then the
// earliest scheduled action or timer due by `until`. Returns false, with the clock unmoved, when
// there is none.
bool FakeHost::DeliverNext(int64_t until) {
  if (destroyed) return false;
  if (!posted_.empty()) {
    // The command leaves the queue before its handler runs, since the handler may pump messages
    // itself and would otherwise get it again.
    int id = posted_.front();
    posted_.pop_front();
    if (events_) events_->OnCommand(id);
    return true;
  }
  // Asking once per fake millisecond lets time go on while a descriptor stays readable; otherwise
  // Advance would deliver it forever at the same tick. The mark is set first so that nested
  // pumping does not ask again either.
  if (readableDeliveredAt_ != clock_.Milliseconds()) {
    readableDeliveredAt_ = clock_.Milliseconds();
    if (DeliverReadable(0) > 0) return true;
  }
  auto scheduled = std::min_element(scheduled_.begin(), scheduled_.end(),
                                    [](const Scheduled& a, const Scheduled& b) { return a.due < b.due; });
  auto timer = std::min_element(timers_.begin(), timers_.end(),
                                [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
  bool haveScheduled = scheduled != scheduled_.end() && scheduled->due <= until;
  bool haveTimer = timer != timers_.end() && timer->second.due <= until;
  // At equal due times the scheduled action goes before the timer.
  if (haveScheduled && (!haveTimer || scheduled->due <= timer->second.due)) {
    // An overdue event is delivered at the present tick; the clock never goes back.
    if (scheduled->due > clock_.Milliseconds()) clock_.AdvanceMs(scheduled->due - clock_.Milliseconds());
    // The action is moved out and erased before it runs, because it may call Schedule, which can
    // reallocate the vector.
    std::function<void()> action = std::move(scheduled->action);
    scheduled_.erase(scheduled);
    action();
    return true;
  }
  if (!haveTimer) return false;
  if (timer->second.due > clock_.Milliseconds()) clock_.AdvanceMs(timer->second.due - clock_.Milliseconds());
  // The id is copied and the next due time set before OnTimer, which may kill this timer and so
  // invalidate the iterator. A 50 ms timer due at 1000 but handled at 1200 is next due at 1201,
  // not 1050.
  int id = timer->first;
  // Like WM_TIMER: one pending tick at most, however late it is handled.
  timer->second.due = std::max(timer->second.due + timer->second.interval, clock_.Milliseconds() + 1);
  if (events_) events_->OnTimer(id);
  return true;
}

// The test's call comes after real time, in which bytes may have arrived: the descriptors are
// asked again at once, even at a millisecond at which they were asked before.
void FakeHost::Advance(uint32_t ms) {
  readableDeliveredAt_ = -1;
  int64_t target = clock_.Milliseconds() + ms;
  while (DeliverNext(target)) {
  }
  // A handler that pumps messages may have moved the clock past the target already, in which case
  // nothing is added.
  if (clock_.Milliseconds() < target) clock_.AdvanceMs(target - clock_.Milliseconds());
}

// Like the real loop: what is due now, else the next event within the wait, else the wait
// ends at its deadline. A wait without a limit takes the next event whenever it is due.
void FakeHost::PumpOneMessage(int maxWaitMs) {
  if (DeliverNext(clock_.Milliseconds())) return;
  if (maxWaitMs < 0) {
    // With no event left the test fails here instead of hanging.
    if (!DeliverNext(INT64_MAX)) ADD_FAILURE() << "a wait without a limit for an event that never comes";
    return;
  }
  // A failed delivery has not moved the clock, so adding the whole wait lands exactly on the
  // deadline.
  if (!DeliverNext(clock_.Milliseconds() + maxWaitMs)) clock_.AdvanceMs(maxWaitMs);
}

void FakeHost::AnswerBoxes(std::initializer_list<MsgResult> answers) {
  for (MsgResult answer : answers) boxAnswers.push_back([answer](const MessageBoxSpec&) { return answer; });
}

namespace {

// Counts a modal window as open while its script runs.
struct ModalScope {
  // The destructor also restores the count when an exception such as FakeExit leaves the script.
  explicit ModalScope(int& open) : open_(open) { ++open_; }
  ~ModalScope() { --open_; }
  int& open_;
};

}  // namespace

void FakeHost::PressKey(KeyPress key) {
  if (events_ && !ModalOpen()) events_->OnKeyDown(key);
}

void FakeHost::ReleaseKey(KeyPress key) {
  if (events_ && !ModalOpen()) events_->OnKeyUp(key);
}

void FakeHost::TakeKeyboardFocus() {
  if (events_) events_->OnKeyFocusLost();
}

MsgResult FakeHost::MessageBox(const MessageBoxSpec& box) {
  boxes.push_back(box);
  TakeKeyboardFocus();
  if (!boxAnswers.empty()) {
    ModalScope open(modalOpen_);
    // The answer is taken off the queue before it runs, so a box opened from within it gets the
    // next one.
    BoxAnswer answer = std::move(boxAnswers.front());
    boxAnswers.pop_front();
    return answer(box);
  }
  return box.buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
}

int FakeHost::TrackPopupMenu(const Menu& menu, Point screen, bool leftButtonTracks) {
  ++menusShown;
  menuPoint = screen;
  menuLeftTracks = leftButtonTracks;
  TakeKeyboardFocus();
  ModalScope open(modalOpen_);
  // Unlike box answers, menuChoice is not used up: it answers each menu until the test changes it.
  return menuChoice ? menuChoice(menu) : 0;
}

int FakeHost::RunDialog(const DialogTemplate& t, DialogHandler& handler) {
  dialogsRun.push_back(t.name);
  FakeDialog dialog(*this, t, handler);
  TakeKeyboardFocus();
  ModalScope open(modalOpen_);
  // Registered before OnInit, so the dialog can be found by its caption while it initialises.
  openDialogs.push_back(&dialog);
  handler.OnInit(dialog);
  if (!dialogScripts.empty()) {
    DialogScript script = std::move(dialogScripts.front());
    dialogScripts.pop_front();
    script(dialog);
  } else {
    dialog.Click(kIdOk);
  }
  // A script that leaves the dialog open, or a handler that refuses OK, ends in Cancel; a result
  // already recorded is kept.
  if (!dialog.ended) dialog.End(kIdCancel);
  openDialogs.erase(std::find(openDialogs.begin(), openDialogs.end(), &dialog));
  return dialog.result;
}

bool FakeHost::RaiseDialogWithCaption(const std::string& caption) {
  for (FakeDialog* dialog : openDialogs) {
    if (dialog->tmpl.caption == caption) {
      dialogsRaised.push_back(caption);
      return true;
    }
  }
  return false;
}

std::string FakeHost::OpenFileDialog(const OpenFileSpec& request) {
  fileDialogs.push_back(request);
  return fileChoice ? fileChoice(request) : std::string();
}

std::string FakeHost::SaveFileDialog(const SaveFileSpec& request) {
  saveDialogs.push_back(request);
  return saveChoice ? saveChoice(request) : std::string();
}

bool FakeHost::ChooseFont(LogFont& font, Color& color) {
  ++fontDialogs;
  // The choice function writes straight into the caller's font and color, even if it then returns
  // false, so both are saved first.
  LogFont fontBefore = font;
  Color colorBefore = color;
  if (fontChoice && fontChoice(font, color)) return true;
  font = fontBefore, color = colorBefore;  // a cancelled dialog changes nothing
  return false;
}

bool FakeHost::CloseDialogWithCaption(const std::string& caption, int result) {
  for (FakeDialog* dialog : openDialogs) {
    if (dialog->tmpl.caption == caption) {
      // This only records the result. RunDialog returns once its script is done, with this value
      // unless a later End replaces it.
      dialog->End(result);
      return true;
    }
  }
  return false;
}

}  // namespace kl::test
