#include "platform/qt/qt_host.h"

#include "platform/secret/secret_service_store.h"

#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QPointer>
#include <QScreen>
#include <QSessionManager>
#include <QThread>
#include <algorithm>
#include <cstdio>

#include "platform/every_second.h"
#include "platform/qt/accessible_windows.h"
#include "platform/qt/file_dialog.h"
#include "platform/qt/font_dialog.h"
#include "platform/qt/font_map.h"
#include "platform/qt/images.h"
#include "platform/qt/menu_view.h"
#include "platform/qt/message_box.h"
#include "platform/qt/nested_loop.h"
#include "platform/qt/window_frame.h"

namespace kl {
namespace {

QColor ToQColor(Color color) { return QColor(RedOf(color), GreenOf(color), BlueOf(color)); }

// The window's place and the size of its client area; the thin border lies outside it, as it did
// on the old platform, so the display gets the whole height of its text.
QRect OuterGeometry(Rect rect) {
  return {rect.left, rect.top, rect.width + 2 * CounterWidget::kBorder, rect.height + 2 * CounterWidget::kBorder};
}

QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

QtHost::QtHost(std::string programFolder) : programFolder_(std::move(programFolder)) {
  ListenForNestedLoops([this] { StartRelays(); });
  signals_ = std::make_unique<SignalWatch>([this](int) { RequestClose(); });
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (app) {
    InstallAccessibleWindows();
    QGuiApplication::setWindowIcon(ProgramIcons());
    QObject::connect(app, &QGuiApplication::commitDataRequest, &queue_, [this](QSessionManager&) { RequestClose(); });
    QObject::connect(app, &QCoreApplication::aboutToQuit, &queue_, [this] { RequestClose(); });
    WatchScreens(*app);
  }
}

QtHost::~QtHost() {
  ListenForNestedLoops({});
  events_ = nullptr;
  if (counter_) counter_->SetEvents(nullptr);
  hint_.reset();
}

// The counter window hears of a screen that went or changed once Qt has let go of it, from the
// event loop.
void QtHost::WatchScreens(QGuiApplication& app) {
  auto changed = [this] {
    QMetaObject::invokeMethod(
        &queue_,
        [this] {
          if (events_) events_->OnScreensChanged();
        },
        Qt::QueuedConnection);
  };
  auto watch = [this, changed](QScreen* screen) {
    QObject::connect(screen, &QScreen::availableGeometryChanged, &queue_, changed);
  };
  for (QScreen* screen : QGuiApplication::screens()) watch(screen);
  QObject::connect(&app, &QGuiApplication::screenAdded, &queue_, watch);
  QObject::connect(&app, &QGuiApplication::screenRemoved, &queue_, changed);
}

void QtHost::RequestClose() {
  // Without a counter window (a second copy's box, a fatal start-up message) nothing is left to
  // save: end as the first copy ends, at once.
  if (!counter_) {
    std::fflush(nullptr);
    _exit(0);
  }
  if (!events_ || closeRequested_) return;
  closeRequested_ = true;
  events_->OnCloseQuery();
}

void QtHost::CreateCounterWindow(const std::string& title, Rect rect, WindowEvents& events) {
  counter_ = std::make_unique<CounterWidget>();
  counter_->installEventFilter(&pointerWatch_);
  pointerWatch_.changed = true;
  counter_->setWindowTitle(QString::fromStdString(title));
  counter_->setGeometry(OuterGeometry(rect));
  counter_->SetShapeCursor(Cursor(CursorKind::Idle));
  events_ = &events;
  closeRequested_ = false;
  counter_->SetEvents(&events);
}

// The window stays as an object until the host goes, so that no loop on the stack loses its
// owner; it delivers nothing any more and every loop ends.
void QtHost::DestroyCounterWindow() {
  events_ = nullptr;
  for (auto& [id, timer] : timers_) {
    timer->clock.stop();
    timer->relay.stop();
    timer->blocked = false;
    timer->pending = false;
  }
  CloseOpenWindows();
  if (counter_) {
    counter_->SetEvents(nullptr);
    counter_->hide();
  }
  // Ends the main loop and any nested one; with none running there is nothing to end.
  if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
}

void QtHost::CloseOpenWindows() {
  CloseHint();
  for (int open = 0; open < 16 && QApplication::activePopupWidget(); ++open) {
    QApplication::activePopupWidget()->close();
  }
  for (QtDialog* dialog : dialogs_) dialog->done(kIdCancel);
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(window);
    if (dialog && dialog->isVisible() && !qobject_cast<QtDialog*>(dialog)) dialog->done(QDialog::Rejected);
  }
}

void QtHost::SetWindowTitle(const std::string& title) {
  if (counter_) counter_->setWindowTitle(QString::fromStdString(title));
}

// Every counting second moves the window to where it is: only a change reaches the window system.
void QtHost::MoveWindow(Rect rect, bool repaint) {
  if (!counter_) return;
  if (counter_->geometry() != OuterGeometry(rect)) counter_->setGeometry(OuterGeometry(rect));
  if (repaint) counter_->update();
}

Rect QtHost::WindowRect() const {
  if (!counter_) return {};
  const QRect g = counter_->geometry();
  return {g.x(), g.y(), g.width() - 2 * CounterWidget::kBorder, g.height() - 2 * CounterWidget::kBorder};
}

void QtHost::ShowWindow(bool activate) {
  if (!counter_) return;
  counter_->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
  counter_->show();
  if (activate) FocusWindow();
}

void QtHost::HideWindow() {
  if (counter_) counter_->hide();
}

bool QtHost::IsWindowVisible() const { return counter_ && events_ && counter_->isVisible(); }

void QtHost::FocusWindow() {
  if (!counter_) return;
  counter_->raise();
  counter_->activateWindow();
}

void QtHost::SetTopmost() {
  if (!counter_) return;
  if (!counter_->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
    const bool visible = counter_->isVisible();
    counter_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (visible) counter_->show();
  }
  counter_->raise();
}

void QtHost::SetControlsLibrary(const Library* library) { controls_ = ControlsLibrary::Bind(library); }

// Each cursor is made when first shown: a drag may never come.
const QCursor& QtHost::Cursor(CursorKind kind) {
  std::optional<QCursor>& cursor = cursors_[static_cast<size_t>(kind)];
  if (!cursor) cursor = LoadCursor(kind);
  return *cursor;
}

void QtHost::SetCursor(CursorKind cursor) {
  if (counter_) counter_->SetShapeCursor(Cursor(cursor));
}

void QtHost::InvalidateWindow() {
  if (!counter_) return;
  counter_->Client()->ClearFills();
  counter_->update();
}

// repaint() paints at once, and the backing store's flush sends the picture to the X server.
void QtHost::PaintNow() {
  if (counter_ && counter_->isVisible()) counter_->repaint();
}

void QtHost::RepaintAllWindows() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible()) window->update();
  }
}

void QtHost::FillClientRect(Rect rect, Color color) {
  if (counter_) counter_->Client()->Fill(QRect(rect.left, rect.top, rect.width, rect.height), ToQColor(color));
}

void QtHost::MoveDisplay(Rect rect, bool repaint) {
  if (!counter_) return;
  counter_->Client()->SetDisplayRect(QRect(rect.left, rect.top, rect.width, rect.height));
  if (repaint) counter_->update();
}

// A counting second measures its text with a blank after it and then shows it: the line shaped
// for the measure is drawn, unless an underline or a strike-out would show on the blank.
void QtHost::SetDisplayText(std::string_view text) {
  if (!counter_) return;
  const QString shown = FromUtf8(text);
  const QFont font = Font(displayFont_);
  const bool reusable = measured_ && measuredFont_ == displayFont_ &&
                        (measured_->text == shown || measured_->text == shown + u' ') && !font.underline() &&
                        !font.strikeOut();
  counter_->Client()->SetDisplayText(shown, reusable ? measured_ : std::make_shared<const ShapedText>(shown, font));
}

std::string QtHost::DisplayText() const {
  return counter_ ? counter_->Client()->DisplayText().toStdString() : std::string();
}

void QtHost::SetDisplayLook(FontId font, Color textColor) {
  if (!counter_) return;
  displayFont_ = font;
  counter_->Client()->SetDisplayColor(ToQColor(textColor));
  const QString shown = counter_->Client()->DisplayText();
  counter_->Client()->SetDisplayText(shown, std::make_shared<const ShapedText>(shown, Font(font)));
}

FontId QtHost::CreateFont(const LogFont& font) {
  const FontId id = nextFont_++;
  fonts_.emplace(id, HostFont{font, std::nullopt, std::nullopt});
  return id;
}

void QtHost::DeleteFont(FontId font) {
  fonts_.erase(font);
  if (measuredFont_ == font) measured_.reset();
}

const QtHost::HostFont* QtHost::Made(FontId font) const {
  const auto found = fonts_.find(font);
  if (found == fonts_.end()) return nullptr;
  HostFont& made = found->second;
  if (!made.font) {
    made.font = ToQFont(made.asked);
    made.metrics.emplace(*made.font);
  }
  return &made;
}

QFont QtHost::Font(FontId font) const {
  const HostFont* made = Made(font);
  return made ? *made->font : QFont();
}

Size QtHost::TextExtent(FontId font, std::string_view text) const {
  const HostFont* made = Made(font);
  if (!made) return MeasureLine(QFontMetrics(QFont()), text);
  // Tabs and line breaks are measured as the metrics measure them; a line of them is not shown.
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    return MeasureLine(*made->metrics, text);
  }
  measured_ = std::make_shared<const ShapedText>(FromUtf8(text), *made->font);
  measuredFont_ = font;
  return {qRound(measured_->Advance(measured_->text.size())), made->metrics->height()};
}

std::vector<Rect> QtHost::ScreenAreas() const { return AvailableScreenAreas(); }

Size QtHost::ScreenSize() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  return {screen->geometry().width(), screen->geometry().height()};
}

// A drag asks this after every event: it takes the position the motion events carried, so no
// round trip to the X server is made while the button is held.
Point QtHost::CursorPos() const {
  const bool held = counter_ && counter_->Client()->LeftButtonHeld();
  const QPoint p = held ? counter_->Client()->LastPointer() : QCursor::pos();
  return {p.x(), p.y()};
}

// Asked every second, so it uses what the enter and leave events of the window said instead of
// asking the X server for the pointer and the window under it. A window above the counter
// window takes the pointer from it, so it counts as not under the pointer then.
KL_EVERY_SECOND bool QtHost::PointerOverCounterWindow() const {
  if (pointerWatch_.changed) {
    pointerWatch_.changed = false;
    pointerWatch_.over = counter_ && counter_->isVisible() && counter_->underMouse();
  }
  return pointerWatch_.over;
}

bool QtHost::PointerWatch::eventFilter(QObject* /*watched*/, QEvent* event) {
  switch (event->type()) {
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::DragEnter:
    case QEvent::DragLeave:
    case QEvent::Show:
    case QEvent::Hide:
      changed = true;
      break;
    default:
      break;
  }
  return false;
}

// A tick is handled straight from its timer's timeout, so that an idle second costs one wake-up
// and no queued event. Qt never fires a timer again while the slot of its last timeout is still
// running, and a tick may open a box whose loop runs for minutes: when a loop nested in a tick
// begins, a relay timer takes over and queues the ticks, where every nested loop finds the next
// one. As with the old timer message, a timer has one tick pending at most.
bool QtHost::SetTimer(int id, int milliseconds) {
  std::unique_ptr<TickTimer>& timer = timers_[id];
  if (!timer) {
    timer = std::make_unique<TickTimer>();
    timer->clock.setTimerType(Qt::PreciseTimer);
    timer->relay.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer->clock, &QTimer::timeout, &queue_,
                     [this, id, clock = timer.get()] { OnClockTimeout(id, *clock); });
    QObject::connect(&timer->relay, &QTimer::timeout, &queue_, [this, id] { OnRelayTimeout(id); });
  }
  // A restarted clock is a new Qt timer, which nested loops fire again themselves.
  timer->blocked = false;
  timer->relayed = false;
  timer->relay.stop();
  timer->clock.start(milliseconds);
  return true;
}

KL_EVERY_SECOND void QtHost::OnClockTimeout(int id, TickTimer& timer) {
  if (timer.inTick) {
    QueueTick(id);
    return;
  }
  timer.inTick = true;
  timer.blocked = true;
  timer.pending = false;
  if (events_) events_->OnTimer(id);
  timer.inTick = false;  // timers are never deleted, so the reference still holds
  timer.blocked = false;
  if (timer.relayed) {
    timer.relayed = false;
    timer.relay.stop();
  }
}

// The first relay tick falls where the held-back clock's would; later ones a clock interval apart.
void QtHost::StartRelays() {
  for (auto& [id, timer] : timers_) {
    if (!timer->blocked || timer->relay.isActive() || !timer->clock.isActive()) continue;
    timer->relayed = true;
    timer->relay.setSingleShot(true);
    timer->relay.start(std::max(0, timer->clock.remainingTime()));
  }
}

void QtHost::OnRelayTimeout(int id) {
  TickTimer& timer = *timers_.at(id);
  if (!timer.blocked || !timer.clock.isActive()) return;
  if (timer.relay.isSingleShot()) {
    timer.relay.setSingleShot(false);
    timer.relay.start(timer.clock.interval());
  }
  QueueTick(id);
}

void QtHost::QueueTick(int id) {
  TickTimer& timer = *timers_.at(id);
  if (timer.pending) return;
  timer.pending = true;
  QMetaObject::invokeMethod(
      &queue_, [this, id] { DeliverTick(id); }, Qt::QueuedConnection);
}

void QtHost::DeliverTick(int id) {
  TickTimer& timer = *timers_.at(id);
  if (!timer.pending) return;  // killed meanwhile
  timer.pending = false;
  if (events_) events_->OnTimer(id);
}

// A timer is only stopped, never deleted: its tick may be running. A tick it had pending goes.
void QtHost::KillTimer(int id) {
  const auto found = timers_.find(id);
  if (found == timers_.end()) return;
  found->second->clock.stop();
  found->second->relay.stop();
  found->second->relayed = false;
  found->second->blocked = false;
  found->second->pending = false;
}

void QtHost::PostCommand(int id) {
  QMetaObject::invokeMethod(
      &queue_,
      [this, id] {
        if (events_) events_->OnCommand(id);
      },
      Qt::QueuedConnection);
}

// Handles what is pending; with nothing pending the thread sleeps in the event loop until an
// event arrives or the deadline's timer fires. Each wait has a timer of its own, since a wait
// may begin inside another one.
void QtHost::PumpOneMessage(int maxWaitMs) {
  if (maxWaitMs == 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return;
  }
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.setTimerType(Qt::PreciseTimer);
  if (maxWaitMs > 0) deadline.start(maxWaitMs);
  StartRelays();
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// A thread of the notifier waits on the descriptor, so a quiet socket costs the idle event loop
// nothing at its wake-ups.
void QtHost::WatchDescriptor(int fd, std::function<void()> onReadable) {
  watched_.erase(fd);
  auto notifier = std::make_unique<QuietNotifier>(fd);
  QObject::connect(notifier.get(), &QuietNotifier::activated, &queue_, std::move(onReadable));
  watched_[fd] = std::move(notifier);
}

void QtHost::UnwatchDescriptor(int fd) { watched_.erase(fd); }

MsgResult QtHost::MessageBox(const MessageBoxSpec& box) {
  QWidget* owner = BoxOwner(box);
  return RunMessageBox(box, owner, owner && owner == counter_.get());
}

// A box shown from a dialog's handler is modal to that dialog, else to the counter window.
QWidget* QtHost::BoxOwner(const MessageBoxSpec& box) const { return WindowOwning(box.ownerDialog, box.owned); }

// The open dialog of ownerDialog; else the counter window when byCounterWindow, else none.
QWidget* QtHost::WindowOwning(const Dialog* ownerDialog, bool byCounterWindow) const {
  for (QtDialog* dialog : dialogs_) {
    if (ownerDialog && static_cast<const Dialog*>(dialog) == ownerDialog) return dialog;
  }
  return byCounterWindow && events_ ? counter_.get() : nullptr;
}

int QtHost::TrackPopupMenu(const Menu& menu, Point screen, bool leftButtonTracks) {
  return TrackMenu(menu, screen, leftButtonTracks, events_ ? counter_.get() : nullptr);
}

QPoint QtHost::ClientOrigin() const {
  if (!counter_ || !events_) return {};
  return counter_->geometry().topLeft() + QPoint(CounterWidget::kBorder, CounterWidget::kBorder);
}

int QtHost::RunDialog(const DialogTemplate& dialog, DialogHandler& handler) {
  QtDialog window(dialog, handler, controls_, events_ ? counter_.get() : nullptr, ClientOrigin());
  dialogs_.push_back(&window);
  const int result = window.Run();
  std::erase(dialogs_, &window);
  return result;
}

bool QtHost::CloseDialogWithCaption(const std::string& caption, int result) {
  const QString title = QString::fromStdString(caption);
  for (QtDialog* dialog : dialogs_) {
    if (dialog->windowTitle() != title) continue;
    QMetaObject::invokeMethod(
        &queue_,
        [target = QPointer<QtDialog>(dialog), result] {
          if (target) target->Command(result);
        },
        Qt::QueuedConnection);
    return true;
  }
  return false;
}

bool QtHost::RaiseDialogWithCaption(const std::string& caption) {
  const QString title = QString::fromStdString(caption);
  for (QtDialog* dialog : dialogs_) {
    if (dialog->windowTitle() != title) continue;
    dialog->raise();
    dialog->activateWindow();
    return true;
  }
  return false;
}

void QtHost::RaisePopupMenu() {
  if (QWidget* menu = QApplication::activePopupWidget()) menu->raise();
}

std::string QtHost::OpenFileDialog(const OpenFileSpec& request) {
  return RunOpenFileDialog(request, WindowOwning(request.ownerDialog, true));
}

std::string QtHost::SaveFileDialog(const SaveFileSpec& request) {
  return RunSaveFileDialog(request, WindowOwning(request.ownerDialog, true));
}

bool QtHost::ChooseFont(LogFont& font, Color& color) {
  return RunFontDialog(font, color, events_ ? counter_.get() : nullptr);
}

void QtHost::ShowHint(Rect rect, std::string_view text, FontId font) {
  hint_ = std::make_unique<HintWindow>(rect, text, Font(font));
  hint_->show();
}

void QtHost::SetHintText(std::string_view text) {
  if (hint_) hint_->SetText(text);
}

std::string QtHost::HintText() const { return hint_ ? hint_->Text() : std::string(); }

void QtHost::CloseHint() { hint_.reset(); }

void QtHost::Beep() { QApplication::beep(); }

void QtHost::PlaySoundAsync(const std::string& path) {
  if (!path.empty() && path.front() != '/') {
    sound_.Play(programFolder_ + "/" + path);
    return;
  }
  sound_.Play(path);
}

HelpEngine& QtHost::Help() { return help_; }

SecretStore* QtHost::Secrets() {
  if (!secrets_) secrets_ = std::make_unique<SecretServiceStore>();
  return secrets_.get();
}

void QtHost::ExitNow(int exitCode) {
  // Help opened by a fatal message (bwcc.dll missing) stays readable until the user closes it.
  help_.WaitUntilClosed();
  std::fflush(nullptr);
  _exit(exitCode);
}

}  // namespace kl
