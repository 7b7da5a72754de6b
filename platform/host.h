#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"
#include "platform/dialog.h"
#include "platform/geometry.h"
#include "platform/help.h"
#include "platform/library.h"
#include "platform/log_font.h"
#include "platform/menu_model.h"
#include "platform/secret_store.h"

namespace kl {

enum class MsgIcon { None, Stop, Information, Question, Exclamation };
enum class MsgButtons { Ok, YesNo };
enum class MsgResult { Ok = 1, Cancel = 2, Yes = 6, No = 7 };

// A message box. "\r" in the text is a line break; an empty caption shows the system's
// default caption "Fehler".
struct MessageBoxSpec {
  std::string text;
  std::string caption;
  MsgIcon icon = MsgIcon::None;
  MsgButtons buttons = MsgButtons::Ok;
  bool owned = true;  // owned by the counter window (false: no owner)
  // Owned by this open dialog instead (a box shown from a dialog's handler); null: as `owned` says.
  const Dialog* ownerDialog = nullptr;
  bool noIsDefault = false;  // Yes/No: "Nein" is the default button
};

constexpr const char* kDefaultCaption = "Fehler";
constexpr int kWaitForEver = -1;
constexpr int kCounterBorder = 1;  // the counter window's thin border, in pixels

// The open-file dialog: one file that exists, chosen under one filter.
struct OpenFileSpec {
  std::string title;
  std::string folder;    // where it starts
  std::string fileName;  // the name it starts with
  std::string filterName;
  std::string pattern;  // "*.wav"
  std::string defaultExtension;
  const Dialog* ownerDialog = nullptr;  // null: owned by the counter window
};

// The save-file dialog takes the same fields: where it starts, the name it suggests, one filter.
using SaveFileSpec = OpenFileSpec;

enum class CursorKind { Counting, Idle, Move };

using FontId = int;

// A key pressed while the counter window has the keyboard focus.
enum class Key { Space, Return, Enter, Menu, F10, Left, Right, Up, Down, Other };
constexpr size_t kKeyCount = static_cast<size_t>(Key::Other) + 1;
struct KeyPress {
  Key key = Key::Other;
  bool shift = false, ctrl = false, alt = false, meta = false;
  bool repeated = false;  // sent again by the key's auto-repeat, as far as the window system tells
  uint64_t time = 0;      // milliseconds of the window system's clock; 0 when it gives none
};

// Events the host delivers to the counter window.
class WindowEvents {
 public:
  virtual ~WindowEvents() = default;
  virtual void OnTimer(int id) = 0;
  virtual void OnCommand(int id) = 0;
  virtual void OnLeftButtonDown(Point client) = 0;
  virtual void OnLeftButtonUp(Point client) = 0;
  // leftButtonAlone: the left button is the only button down and neither Shift nor Ctrl is held.
  virtual void OnMouseMove(Point client, bool leftButtonAlone) = 0;
  virtual void OnRightButtonDown(Point client) = 0;
  virtual void OnKeyDown(KeyPress key) = 0;
  virtual void OnKeyUp(KeyPress key) = 0;
  // The window lost the keyboard focus: the keys held now are let go where it cannot hear them.
  virtual void OnKeyFocusLost() = 0;
  virtual void OnPaint() = 0;
  // The window is to be closed (also when the session ends). Returns true to let it close.
  virtual bool OnCloseQuery() = 0;
  // A screen went away or changed its size.
  virtual void OnScreensChanged() {}
};

// The old platform's window services, as the counter window uses them.
class Host {
 public:
  virtual ~Host() = default;

  // The counter window: a popup with a thin border, no caption, always on top, light grey,
  // with one display control of static text.
  virtual void CreateCounterWindow(const std::string& title, Rect rect, WindowEvents& events) = 0;
  virtual void DestroyCounterWindow() = 0;  // ends the message loop
  virtual void SetWindowTitle(const std::string& title) = 0;
  // The window's left and top edge on the screen and the size of its client area; the border
  // (kCounterBorder on each side) lies outside that size.
  virtual void MoveWindow(Rect rect, bool repaint) = 0;
  virtual Rect WindowRect() const = 0;
  virtual void ShowWindow(bool activate) = 0;
  virtual void HideWindow() = 0;
  virtual bool IsWindowVisible() const = 0;
  virtual void FocusWindow() = 0;
  virtual void SetTopmost() = 0;
  // The controls library that gives dialogs their look; nullptr when it is freed.
  virtual void SetControlsLibrary(const Library* library) = 0;
  virtual void SetCursor(CursorKind cursor) = 0;
  virtual void InvalidateWindow() = 0;  // repaint with erasing: the unit bar goes
  virtual void RepaintAllWindows() = 0;
  // Paints the counter window's pending changes now and hands them to the display, before the
  // caller goes on to slow work (the disk).
  virtual void PaintNow() = 0;
  // Draws straight on the window's client area, outside a paint.
  virtual void FillClientRect(Rect rect, Color color) = 0;

  virtual void MoveDisplay(Rect rect, bool repaint) = 0;
  virtual void SetDisplayText(std::string_view text) = 0;
  virtual std::string DisplayText() const = 0;
  virtual void SetDisplayLook(FontId font, Color textColor) = 0;

  virtual FontId CreateFont(const LogFont& font) = 0;
  virtual void DeleteFont(FontId font) = 0;
  virtual Size TextExtent(FontId font, std::string_view text) const = 0;

  virtual Size ScreenSize() const = 0;
  // The part of each screen that windows may take (without panels), in screen coordinates.
  virtual std::vector<Rect> ScreenAreas() const = 0;
  virtual Point CursorPos() const = 0;
  // The top window under the pointer is the counter window (its display counts as part of it).
  virtual bool PointerOverCounterWindow() const = 0;

  virtual bool SetTimer(int id, int milliseconds) = 0;
  virtual void KillTimer(int id) = 0;
  virtual void PostCommand(int id) = 0;
  // Handles what is pending; when nothing is, sleeps until the next event arrives, at most
  // maxWaitMs milliseconds (kWaitForEver: no limit).
  virtual void PumpOneMessage(int maxWaitMs) = 0;
  // The event loop calls onReadable whenever fd has something to read (or is at its end or in
  // error), until UnwatchDescriptor; the call may unwatch fd itself. A new watch of the same fd
  // replaces the old one. Used for sockets and inotify queues that must be answered at once.
  virtual void WatchDescriptor(int fd, std::function<void()> onReadable) = 0;
  virtual void UnwatchDescriptor(int fd) = 0;

  virtual MsgResult MessageBox(const MessageBoxSpec& box) = 0;
  // Shows the popup menu at a screen position; returns the command chosen, 0 for none.
  virtual int TrackPopupMenu(const Menu& menu, Point screen, bool leftButtonTracks) = 0;
  // Runs a dialog modally; returns the result it ended with.
  virtual int RunDialog(const DialogTemplate& dialog, DialogHandler& handler) = 0;
  // The open-file dialog; the chosen file's full path, or empty when the user cancels.
  virtual std::string OpenFileDialog(const OpenFileSpec& request) = 0;
  // The save-file dialog: a name for a file to write, asking before one that exists is replaced;
  // the full path, or empty when the user cancels.
  virtual std::string SaveFileDialog(const SaveFileSpec& request) = 0;
  // The font dialog with colour, underline and strike-out, owned by the counter window. It starts
  // from font and colour and writes the choice back into them; false when the user cancels.
  virtual bool ChooseFont(LogFont& font, Color& color) = 0;
  // Is a dialog with this caption open? (The second copy's "beenden" closes the statistics dialog.)
  virtual bool CloseDialogWithCaption(const std::string& caption, int result) = 0;
  // Brings an open dialog with this caption to the front; false when none is open.
  virtual bool RaiseDialogWithCaption(const std::string& caption) = 0;
  // Brings an open popup menu to the front, if there is one.
  virtual void RaisePopupMenu() = 0;

  // The hint window: a light yellow popup with a thin border, shown without activation.
  virtual void ShowHint(Rect rect, std::string_view text, FontId font) = 0;
  virtual void SetHintText(std::string_view text) = 0;
  virtual std::string HintText() const = 0;
  virtual void CloseHint() = 0;

  virtual void Beep() = 0;
  // Plays a wave file without waiting; the desktop's default sound when it cannot be played.
  virtual void PlaySoundAsync(const std::string& path) = 0;
  virtual HelpEngine& Help() = 0;
  virtual kl::Desktop& Desktop() = 0;
  // The desktop's secret store; nullptr where the host has none.
  virtual SecretStore* Secrets() { return nullptr; }

  // Ends the program at once with an exit code (fatal start-up failures).
  [[noreturn]] virtual void ExitNow(int exitCode) = 0;
};

}  // namespace kl
