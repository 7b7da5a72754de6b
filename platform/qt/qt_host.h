#pragma once
// The window services of the program on Qt: the counter window, its timers and message queue,
// message boxes, the popup menu, dialogs, the hint window, fonts, sound and help.
#include <QCursor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QObject>
#include <QTimer>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/qt/counter_widget.h"
#include "platform/qt/dialog_host.h"
#include "platform/qt/help_viewer.h"
#include "platform/qt/hint_window.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/quiet_notifier.h"
#include "platform/qt/signal_watch.h"
#include "platform/qt/sound_player.h"

namespace kl {

class QtHost : public Host {
 public:
  // A QApplication exists already.
  explicit QtHost(std::string programFolder);
  ~QtHost() override;
  QtHost(const QtHost&) = delete;
  QtHost& operator=(const QtHost&) = delete;

  void CreateCounterWindow(const std::string& title, Rect rect, WindowEvents& events) override;
  void DestroyCounterWindow() override;
  void SetWindowTitle(const std::string& title) override;
  void MoveWindow(Rect rect, bool repaint) override;
  Rect WindowRect() const override;
  void ShowWindow(bool activate) override;
  void HideWindow() override;
  bool IsWindowVisible() const override;
  void FocusWindow() override;
  void SetTopmost() override;
  void SetControlsLibrary(const Library* library) override;
  void SetCursor(CursorKind cursor) override;
  void InvalidateWindow() override;
  void PaintNow() override;
  void RepaintAllWindows() override;
  void FillClientRect(Rect rect, Color color) override;

  void MoveDisplay(Rect rect, bool repaint) override;
  void SetDisplayText(std::string_view text) override;
  std::string DisplayText() const override;
  void SetDisplayLook(FontId font, Color textColor) override;

  FontId CreateFont(const LogFont& font) override;
  void DeleteFont(FontId font) override;
  Size TextExtent(FontId font, std::string_view text) const override;

  Size ScreenSize() const override;
  std::vector<Rect> ScreenAreas() const override;
  Point CursorPos() const override;
  bool PointerOverCounterWindow() const override;

  bool SetTimer(int id, int milliseconds) override;
  void KillTimer(int id) override;
  void PostCommand(int id) override;
  void PumpOneMessage(int maxWaitMs) override;
  void WatchDescriptor(int fd, std::function<void()> onReadable) override;
  void UnwatchDescriptor(int fd) override;

  MsgResult MessageBox(const MessageBoxSpec& box) override;
  int TrackPopupMenu(const Menu& menu, Point screen, bool leftButtonTracks) override;
  int RunDialog(const DialogTemplate& dialog, DialogHandler& handler) override;
  bool CloseDialogWithCaption(const std::string& caption, int result) override;
  bool RaiseDialogWithCaption(const std::string& caption) override;
  void RaisePopupMenu() override;
  std::string OpenFileDialog(const OpenFileSpec& request) override;
  std::string SaveFileDialog(const SaveFileSpec& request) override;
  bool ChooseFont(LogFont& font, Color& color) override;

  void ShowHint(Rect rect, std::string_view text, FontId font) override;
  void SetHintText(std::string_view text) override;
  std::string HintText() const override;
  void CloseHint() override;

  void Beep() override;
  void PlaySoundAsync(const std::string& path) override;
  HelpEngine& Help() override;
  kl::Desktop& Desktop() override { return desktop_; }
  SecretStore* Secrets() override;
  [[noreturn]] void ExitNow(int exitCode) override;

  // For tests: the windows as they stand.
  CounterWidget* CounterWindow() const { return counter_.get(); }
  HintWindow* Hint() const { return hint_.get(); }
  const std::vector<QtDialog*>& OpenDialogs() const { return dialogs_; }
  QFont Font(FontId font) const;

 private:
  std::unique_ptr<SecretStore> secrets_;
  // The session ends or a signal asks the program to end: the close query, once.
  void RequestClose();
  void WatchScreens(QGuiApplication& app);
  QPoint ClientOrigin() const;
  void CloseOpenWindows();
  QWidget* BoxOwner(const MessageBoxSpec& box) const;
  QWidget* WindowOwning(const Dialog* ownerDialog, bool byCounterWindow) const;
  void QueueTick(int id);
  void DeliverTick(int id);

  std::string programFolder_;
  QObject queue_;
  WindowEvents* events_ = nullptr;
  bool closeRequested_ = false;
  // Asked every second whether the pointer is over the shown counter window: worked out again
  // only after the window's enter, leave, show or hide events (the only ones that change what
  // Qt answers), so that an idle second touches none of the widget's memory.
  class PointerWatch : public QObject {
   public:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool changed = true;
    bool over = false;
  };
  mutable PointerWatch pointerWatch_;
  std::unique_ptr<CounterWidget> counter_;
  std::unique_ptr<HintWindow> hint_;
  // A font with its metrics, made once when first used: the display is measured every second,
  // and the hint's font is not needed before the hint shows.
  struct HostFont {
    LogFont asked;
    std::optional<QFont> font;
    std::optional<QFontMetrics> metrics;
  };
  const HostFont* Made(FontId font) const;
  const QCursor& Cursor(CursorKind kind);
  mutable std::map<FontId, HostFont> fonts_;
  FontId nextFont_ = 1;
  FontId displayFont_ = 0;
  // The text measured last, shaped: the display shows the text it measured a moment before.
  mutable std::shared_ptr<const ShapedText> measured_;
  mutable FontId measuredFont_ = 0;
  struct TickTimer {
    QTimer clock;
    QTimer relay;          // ticks while a loop nested in this timer's own tick waits
    bool pending = false;  // a tick queued and not yet handled
    bool inTick = false;   // a tick of this timer is being handled straight from its timeout
    bool blocked = false;  // and Qt holds the clock back until that tick returns
    bool relayed = false;  // the relay was started in that tick, so it is to be stopped after it
  };
  void OnClockTimeout(int id, TickTimer& timer);
  void OnRelayTimeout(int id);
  void StartRelays();
  std::map<int, std::unique_ptr<TickTimer>> timers_;
  ControlsLibrary controls_;
  std::vector<QtDialog*> dialogs_;
  std::array<std::optional<QCursor>, 3> cursors_;  // by CursorKind
  SoundPlayer sound_;
  QtHelpViewer help_;
  QtDesktop desktop_{[this](int id) { PostCommand(id); }};
  std::unique_ptr<SignalWatch> signals_;
  std::map<int, std::unique_ptr<QuietNotifier>> watched_;
};

}  // namespace kl
