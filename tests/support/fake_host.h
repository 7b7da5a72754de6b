#pragma once
#include <poll.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"
#include "support/fake_clock.h"

namespace kl::test {

struct FakeExit {
  int code;
};

class FakeHelp : public HelpEngine {
 public:
  void ShowContext(const std::string& file, int context) override {
    calls.push_back(file + "#" + std::to_string(context));
  }
  void ShowSearch(const std::string& file) override { calls.push_back(file + "#search"); }
  void Quit() override { calls.push_back("quit"); }
  std::vector<std::string> calls;
};

// The tray and notifications as a test sees them; a tray is there unless the test says not.
class FakeDesktop : public Desktop {
 public:
  bool TrayAvailable() override { return trayAvailable; }
  void ShowTray(std::function<const Menu*()> m, std::function<void()> click) override {
    menu = std::move(m), onClick = std::move(click), trayShown = true;
  }
  void SetTrayToolTip(const std::string& text) override { toolTips.push_back(text); }
  void HideTray() override { trayShown = false; }
  void Notify(const std::string& title, const std::string& text) override {
    notifications.push_back(title + ": " + text);
  }
  bool trayAvailable = true;
  bool trayShown = false;
  std::function<const Menu*()> menu;
  std::function<void()> onClick;
  std::vector<std::string> toolTips;
  std::vector<std::string> notifications;
};

class FakeHost;

// A dialog "open" in the fake host: control state by id, driven by the test.
class FakeDialog : public Dialog {
 public:
  FakeDialog(FakeHost& host, const DialogTemplate& t, DialogHandler& handler);
  void SetItemText(int id, std::string_view text) override { Find(id).text = text; }
  std::string ItemText(int id) const override;
  void SetCheck(int id, bool checked) override;
  bool IsChecked(int id) const override { return Find(id).checked; }
  void EnableItem(int id, bool enabled) override { Find(id).enabled = enabled; }
  bool IsItemEnabled(int id) const override { return Find(id).enabled; }
  void FocusItem(int id) override { focus = id; }
  void ListClear(int id) override;
  int ListAdd(int id, std::string_view text) override;
  int ListCount(int id) const override;
  std::string ListText(int id, int index) const override;
  int ListSelection(int id) const override { return Find(id).selection; }
  void ListSelect(int id, int index) override;
  void ListSetLines(int id, std::shared_ptr<const ListLines> lines) override;
  void ListSetTabStops(int id, const std::vector<int>& stops) override { Find(id).tabStops = stops; }
  void ListSetHorizontalExtent(int id, int pixels) override { Find(id).extent = pixels; }
  void SetItemFont(int id, const LogFont& font) override { Find(id).font = font; }
  Size BaseUnits() const override { return {6, 13}; }
  std::vector<int> TabStops(int id) const { return Find(id).tabStops; }
  int HorizontalExtent(int id) const { return Find(id).extent; }
  LogFont ItemFont(int id) const { return Find(id).font; }
  // The buffer a list box shows, null when its entries were added one by one.
  const ListLines* Lines(int id) const { return Find(id).lines.get(); }
  void End(int r) override { ended = true, result = r; }

  // What a user does.
  void Click(int id);
  void Select(int id, int index);
  void DoubleClick(int id, int index);
  void Type(int id, std::string_view text);  // replaces an edit field's text as typed

  const DialogTemplate& tmpl;
  bool ended = false;
  int result = 0;
  int focus = 0;

 private:
  struct Control {
    int id = 0;
    ControlKind kind = ControlKind::Static;
    std::string text;
    bool checked = false;
    bool enabled = true;
    bool sorted = false;
    std::vector<std::string> entries;
    std::shared_ptr<const ListLines> lines;
    int selection = -1;
    std::vector<int> tabStops;
    int extent = 0;
    LogFont font;
  };
  void TakeLinesAsEntries(Control& control);
  Control& Find(int id);
  const Control& Find(int id) const;
  std::vector<Control> controls_;
  Control missing_;
  FakeHost& host_;
  DialogHandler& handler_;
};

// The window services without a display. Timers tick in time order as the test advances the
// clock, also while a message box or dialog opened by the code under test is "open".
class FakeHost : public Host {
 public:
  explicit FakeHost(FakeClock& clock) : clock_(clock) {}

  // Host
  void CreateCounterWindow(const std::string& title, Rect rect, WindowEvents& events) override;
  void DestroyCounterWindow() override {
    destroyed = true;
    events_ = nullptr;
  }
  void SetWindowTitle(const std::string& t) override { title = t; }
  void MoveWindow(Rect rect, bool) override { window = rect; }
  Rect WindowRect() const override { return window; }
  void ShowWindow(bool activate) override { visible = true, activated = activate; }
  void HideWindow() override { visible = false; }
  bool IsWindowVisible() const override { return visible; }
  void FocusWindow() override { focused = true; }
  void SetTopmost() override { topmost = true; }
  void SetControlsLibrary(const Library* library) override { controlsLibrary = library; }
  void SetCursor(CursorKind c) override { cursor = c; }
  void InvalidateWindow() override { bar.clear(); }
  void PaintNow() override {
    ++paintsNow;
    if (onPaintNow) onPaintNow();
  }
  void RepaintAllWindows() override {}
  void FillClientRect(Rect rect, Color color) override { bar.push_back({rect, color}); }
  void MoveDisplay(Rect rect, bool) override { display = rect; }
  void SetDisplayText(std::string_view text) override { displayText = text; }
  std::string DisplayText() const override { return displayText; }
  void SetDisplayLook(FontId font, Color color) override { displayFont = font, textColor = color; }
  FontId CreateFont(const LogFont& font) override;
  void DeleteFont(FontId font) override { fonts.erase(font); }
  Size TextExtent(FontId font, std::string_view text) const override;
  Size ScreenSize() const override { return screen; }
  // One screen of `screen`'s size unless a test sets the screens.
  std::vector<Rect> ScreenAreas() const override {
    return screens.empty() ? std::vector<Rect>{{0, 0, screen.width, screen.height}} : screens;
  }
  Point CursorPos() const override { return pointer; }
  bool PointerOverCounterWindow() const override { return pointerOver; }
  bool SetTimer(int id, int ms) override;
  void KillTimer(int id) override { timers_.erase(id); }
  bool TimerRunning(int id) const { return timers_.count(id) > 0; }
  void PostCommand(int id) override { posted_.push_back(id), postedCommands.push_back(id); }
  void PumpOneMessage(int maxWaitMs) override;
  void WatchDescriptor(int fd, std::function<void()> onReadable) override { watched_[fd] = std::move(onReadable); }
  void UnwatchDescriptor(int fd) override { watched_.erase(fd); }
  MsgResult MessageBox(const MessageBoxSpec& box) override;
  int TrackPopupMenu(const Menu& menu, Point screen, bool leftButtonTracks) override;
  int RunDialog(const DialogTemplate& dialog, DialogHandler& handler) override;
  bool CloseDialogWithCaption(const std::string& caption, int result) override;
  bool RaiseDialogWithCaption(const std::string& caption) override;
  void RaisePopupMenu() override { ++menusRaised; }
  std::string OpenFileDialog(const OpenFileSpec& request) override;
  std::string SaveFileDialog(const SaveFileSpec& request) override;
  bool ChooseFont(LogFont& font, Color& color) override;
  void ShowHint(Rect rect, std::string_view text, FontId) override { hint = rect, hintText = text, hintShown = true; }
  void SetHintText(std::string_view text) override { hintText = text; }
  std::string HintText() const override { return hintText; }
  void CloseHint() override { hintShown = false; }
  void Beep() override { ++beeps; }
  void PlaySoundAsync(const std::string& path) override { sounds.push_back(path); }
  HelpEngine& Help() override { return help; }
  kl::Desktop& Desktop() override { return desktop; }
  [[noreturn]] void ExitNow(int code) override { throw FakeExit{code}; }

  // The test's side.
  // Moves time on by ms, delivering timer ticks, scheduled input and posted commands in order.
  void Advance(uint32_t ms);
  void AdvanceSeconds(int s) { Advance(static_cast<uint32_t>(s) * 1000); }
  // Runs an action (a mouse event, say) when the clock reaches tick + delay.
  void Schedule(uint32_t delayMs, std::function<void()> action);
  WindowEvents& Events() { return *events_; }
  // A key pressed on the focused counter window. While a box, a dialog or the menu is open the
  // key goes to that window, as it does with Qt, and the counter window never sees it.
  void PressKey(KeyPress key);
  void ReleaseKey(KeyPress key);
  bool ModalOpen() const { return modalOpen_ > 0; }
  // Real descriptors are real: waits up to waitMs of real time for a watched one to be readable
  // and delivers every one that is, once. Advance delivers them too: at its start and then once
  // per fake millisecond. Returns how many were delivered.
  int DeliverReadable(int waitMs = 0);
  // Waits up to waitMs of real time until a watched descriptor is readable, and leaves it for the
  // next tick to take: true when one is.
  bool WaitReadable(int waitMs) const;
  SecretStore* Secrets() override { return secretStore; }
  SecretStore* secretStore = nullptr;  // none, unless a test gives one
  bool Watching(int fd) const { return watched_.count(fd) > 0; }

  using BoxAnswer = std::function<MsgResult(const MessageBoxSpec&)>;
  using DialogScript = std::function<void(FakeDialog&)>;
  std::deque<BoxAnswer> boxAnswers;            // used in order; when empty: OK, or No for Yes/No
  std::deque<DialogScript> dialogScripts;      // used in order; when empty: the dialog is left with OK
  std::function<int(const Menu&)> menuChoice;  // when unset the menu closes without a choice
  // The file chosen in the open-file dialog; when unset the user cancels.
  std::function<std::string(const OpenFileSpec&)> fileChoice;
  // The name chosen in the save-file dialog; when unset the user cancels.
  std::function<std::string(const SaveFileSpec&)> saveChoice;
  // The font dialog's choice (returns false to cancel); when unset the user cancels.
  std::function<bool(LogFont&, Color&)> fontChoice;
  void AnswerBoxes(std::initializer_list<MsgResult> answers);

  std::vector<MessageBoxSpec> boxes;
  std::vector<int> postedCommands;  // every command posted, in order
  std::vector<std::string> dialogsRun;
  std::vector<OpenFileSpec> fileDialogs;
  std::vector<SaveFileSpec> saveDialogs;
  int fontDialogs = 0;
  std::vector<FakeDialog*> openDialogs;
  struct Fill {
    Rect rect;
    Color color;
  };
  std::vector<Fill> bar;
  std::map<FontId, LogFont> fonts;
  std::string title, displayText, hintText;
  Rect window, display, hint;
  Point menuPoint;
  bool menuLeftTracks = false;
  int menusShown = 0;
  int menusRaised = 0;
  std::vector<std::string> dialogsRaised;
  bool visible = false, activated = false, focused = false, topmost = false, destroyed = false;
  bool hintShown = false;
  bool pointerOver = false;
  bool failTimers = false;
  const Library* controlsLibrary = nullptr;
  CursorKind cursor = CursorKind::Idle;
  FontId displayFont = 0;
  Color textColor = 0;
  Size screen{1024, 768};
  std::vector<Rect> screens;
  Point pointer;
  int beeps = 0;
  int paintsNow = 0;
  std::function<void()> onPaintNow;  // runs at each PaintNow
  std::vector<std::string> sounds;
  FakeHelp help;
  FakeDesktop desktop;

 private:
  struct Timer {
    int64_t interval;
    int64_t due;
  };
  struct Scheduled {
    int64_t due;
    std::function<void()> action;
  };
  bool DeliverNext(int64_t until);
  // A box, a dialog or the menu opens over the counter window and takes the keys, as with Qt.
  void TakeKeyboardFocus();
  std::vector<pollfd> PollWatched(int waitMs) const;  // the watched ones, or none when none is readable
  FakeClock& clock_;
  WindowEvents* events_ = nullptr;
  std::map<int, Timer> timers_;
  std::deque<int> posted_;
  std::vector<Scheduled> scheduled_;
  std::map<int, std::function<void()>> watched_;
  int64_t readableDeliveredAt_ = -1;
  int modalOpen_ = 0;  // boxes, dialogs and menus open, one inside the other
  FontId nextFont_ = 1;
};

}  // namespace kl::test
