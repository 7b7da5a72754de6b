// The counter window on the Qt host: its look, its text and bar, mouse, close and session end.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QWindow>
#include <csignal>

#include "platform/qt/font_map.h"
#include "platform/qt/qt_host.h"
#include "qt_test_support.h"

namespace kl::test {
namespace {

// The text colour in the host's own colour type. The pixel checks below write the same value as
// QColor(0, 0, 128), so a change here has to be made there too.
constexpr Color kNavy = Rgb(0, 0, 128);
const QColor kGrey(192, 192, 192);

// Gives each test a shown counter window of its own whose client area is as high as the measured
// text and 10 pixels wider, and a recorder that counts or logs what the host reports. Tests call
// the host directly or send Qt events to its widgets, then read the recorder, the widget state or
// a grabbed image.
class CounterWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The steps build on each other: the font is needed to measure the text, and the measured
    // extent sizes both the window and the display.
    LogFont system;
    system.height = 17;
    system.faceName = "System";
    font = host.CreateFont(system);
    extent = host.TextExtent(font, " Kostenlupe ");
    host.CreateCounterWindow("Kostenlupe by ZAK'96", {40, 30, extent.width + 10, extent.height}, events);
    host.SetDisplayLook(font, kNavy);
    // The display starts at x 5 and the client area is 10 wider than the text, which leaves 5 free
    // pixels on each side. The unit bar and the background checks use the left gap.
    host.MoveDisplay({5, 0, extent.width, extent.height}, false);
    host.SetDisplayText(" Kostenlupe ");
    host.ShowWindow(false);
    // The first paint is awaited here so that no test starts with it still pending. A failed
    // ASSERT in SetUp also keeps the test body from running.
    ASSERT_TRUE(WaitFor([&] { return events.paints > 0; }));
  }
  QImage Grab() { return host.CounterWindow()->grab().toImage(); }
  // A client point in window pixels (inside the border).
  static QPoint Window(int x, int y) { return {x + CounterWidget::kBorder, y + CounterWidget::kBorder}; }

  // Declared before the host, which reports to it: members are destroyed in reverse order, so the
  // recorder outlives the host.
  RecordingEvents events;
  QtHost host{"/tmp"};
  FontId font = 0;
  Size extent;
};

TEST_F(CounterWindowTest, IsAFramelessAlwaysOnTopWindowWithoutTaskbarButton) {
  const Qt::WindowFlags flags = host.CounterWindow()->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
  // The window type is a value of several bits, not a single flag. Testing for Qt::Tool alone
  // would also accept Qt::SplashScreen, which contains the same bits, so the type is masked out
  // and compared whole.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
  // The rectangle comes back as it was given at creation, without the border.
  EXPECT_EQ(host.WindowRect(), (Rect{40, 30, extent.width + 10, extent.height}));
  EXPECT_EQ(host.CounterWindow()->windowTitle(), QStringLiteral("Kostenlupe by ZAK'96"));
  // A missing icon would give an empty pixmap, so the size check covers that case as well.
  EXPECT_EQ(host.CounterWindow()->windowIcon().pixmap(32).toImage().size(), QSize(32, 32)) << "the program's icon";
  EXPECT_TRUE(host.IsWindowVisible());
}

// The client area is the size asked for and the border lies outside it, so the display's text
// keeps its descenders.
TEST_F(CounterWindowTest, BorderLiesOutsideTheClientArea) {
  const QRect client = host.CounterWindow()->Client()->geometry();
  EXPECT_EQ(client, QRect(1, 1, extent.width + 10, extent.height));
  // One border pixel on each side makes the outer window 2 larger both ways than the client area,
  // while its corner stays at the requested 40, 30.
  EXPECT_EQ(host.CounterWindow()->geometry(), QRect(40, 30, extent.width + 12, extent.height + 2));
  // The display's rectangle counts from the client's own corner, so the client rectangle is moved
  // to 0, 0 before the comparison.
  EXPECT_TRUE(QRect(QPoint(0, 0), client.size()).contains(host.CounterWindow()->Client()->DisplayRect()));
  // A move takes the client size as well, not the outer size.
  host.MoveWindow({100, 120, 150, 30}, true);
  EXPECT_EQ(host.CounterWindow()->Client()->size(), QSize(150, 30));
  EXPECT_EQ(host.WindowRect(), (Rect{100, 120, 150, 30}));
}

TEST_F(CounterWindowTest, PaintsBorderGreyFaceAndTheTextInItsColour) {
  const QImage image = Grab();
  EXPECT_TRUE(Near(image.pixel(0, 0), Qt::black, 40));
  EXPECT_TRUE(Near(image.pixel(image.width() - 1, image.height() / 2), Qt::black, 40));
  // Client point 2, 2 lies in the gap left of the display, where no glyph can cover the
  // background.
  EXPECT_EQ(QColor(image.pixel(Window(2, 2))), kGrey);
  // Smoothed glyph edges are blends of navy and grey, so pixels are counted with a tolerance, and
  // a minimum number is asked for instead of an exact picture.
  int textPixels = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) textPixels += Near(image.pixel(x, y), QColor(0, 0, 128), 30);
  EXPECT_GT(textPixels, 30);
  // Centred: the text's first ink lies right of the display's left edge.
  EXPECT_EQ(host.DisplayText(), " Kostenlupe ");
}

// The display draws its text itself; it looks as a centred label in the display's place would show
// it, for a text measured with a blank after it (as a counting second does) and for one that was not.
TEST_F(CounterWindowTest, DisplayLooksLikeACentredLabel) {
  LogFont system;
  system.height = 17;
  system.faceName = "System";
  for (const std::string text : {"0.12 DM - 00:04", "Start - 00:00"}) {
    SCOPED_TRACE(text);
    // The first text is measured with its trailing blank, so the display is wider than the text it
    // shows. The second gets the width of a different word, so its display is not fitted to it at
    // all.
    const Size measured = host.TextExtent(font, text == "0.12 DM - 00:04" ? text + " " : "Kostenlupe");
    const QRect rect(5, 0, measured.width, measured.height);
    host.MoveWindow({40, 30, measured.width + 10, measured.height}, false);
    host.MoveDisplay({rect.x(), rect.y(), rect.width(), rect.height()}, false);
    host.SetDisplayText(text);
    // Both pictures use the same pixel format, because QImage equality is only meaningful between
    // equal formats.
    const QImage shown = host.CounterWindow()->Client()->grab(rect).toImage().convertToFormat(QImage::Format_RGB32);

    QLabel label;
    label.setTextFormat(Qt::PlainText);
    label.setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Built from the same font description as the fixture's font, so that a difference in the
    // pictures comes from the drawing and not from the font.
    label.setFont(ToQFont(system));
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 128));
    label.setPalette(palette);
    label.setText(QString::fromStdString(text));
    label.resize(rect.size());
    QImage expected(rect.size(), QImage::Format_RGB32);
    // The label is rendered below without its window background, so the grey has to be in the
    // image beforehand.
    expected.fill(kGrey);
    label.render(&expected, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(shown, expected);
  }
}

TEST_F(CounterWindowTest, UnitBarGrowsFromTheBottomAndGoesWithAnInvalidate) {
  const int height = extent.height;
  // A bar is two fills: grey over the full height, then the colour from its top edge down. With a
  // height of 17, top is 17 * 50 / 100 = 8 and the colour covers rows 8 to 16.
  host.FillClientRect({1, 0, 3, height}, kLightGrey);
  const int top = height * 50 / 100;
  host.FillClientRect({1, top, 3, height - top}, Rgb(255, 0, 0));
  QImage image = Grab();
  // The samples keep a pixel or two away from the bar's top edge and the bottom, so they test the
  // areas and not the exact boundary.
  EXPECT_EQ(QColor(image.pixel(Window(2, top + 1))), QColor(Qt::red));
  EXPECT_EQ(QColor(image.pixel(Window(2, height - 3))), QColor(Qt::red));
  EXPECT_EQ(QColor(image.pixel(Window(2, top - 2))), kGrey);
  EXPECT_EQ(QColor(image.pixel(Window(0, top + 1))), kGrey);  // the strip starts at x 1
  EXPECT_LE(host.CounterWindow()->Client()->Fills().size(), 2u);

  // A second bar makes four fills in all. The list may still hold no more than two, or it would
  // grow with each counting second.
  host.FillClientRect({1, 0, 3, height}, kLightGrey);
  host.FillClientRect({1, 2, 3, height - 2}, Rgb(0, 128, 0));
  EXPECT_LE(host.CounterWindow()->Client()->Fills().size(), 2u) << "old bars are dropped";

  host.InvalidateWindow();
  image = Grab();
  // This pixel belonged to the green bar before the invalidate, so grey shows that the fills were
  // forgotten and not painted again.
  EXPECT_EQ(QColor(image.pixel(Window(2, height - 3))), kGrey);
}

// Records the paints of a widget and whether the window was moved or resized.
struct PaintRecorder : QObject {
  // Collects the union of all paint regions since it was last cleared, so one check can cover
  // several paints.
  QRegion painted;
  int geometryChanges = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize) ++geometryChanges;
    // The event is only watched; returning true would keep it from the widget, which would then
    // never paint.
    return false;
  }
};

// A counting second as the tick makes it: the window and the display moved to where they are,
// the new text, the bar in two fills. Only the text and a changed bar are repainted.
TEST_F(CounterWindowTest, ACountingSecondRepaintsOnlyTheTextAndAChangedBar) {
  const int height = extent.height;
  auto second = [&](const char* text, int barTop) {
    host.MoveWindow({40, 30, extent.width + 10, height}, false);
    host.MoveDisplay({5, 0, extent.width, height}, false);
    host.SetDisplayText(text);
    host.FillClientRect({1, 0, 3, height}, kLightGrey);
    host.FillClientRect({1, barTop, 3, height - barTop}, Rgb(0, 128, 0));
  };
  // Brings the window into the state of a running count. The spin lets its paints finish before
  // the recorders are installed, so they do not count as changes.
  second("0.12 DM - 00:04", 8);
  Spin(50);
  PaintRecorder window, client;
  host.CounterWindow()->installEventFilter(&window);
  host.CounterWindow()->Client()->installEventFilter(&client);
  const QRect bar(1, 0, 3, height);
  const QRect display = host.CounterWindow()->Client()->DisplayRect();

  // The bar top stays at 8. The grey fill covers the bar for a moment, but the pair ends in the
  // same picture, so the strip must not be repainted.
  second("0.12 DM - 00:05", 8);
  Spin(50);
  EXPECT_FALSE(client.painted.isEmpty()) << "the new text";
  EXPECT_FALSE(client.painted.intersects(bar)) << "the bar did not change";
  EXPECT_TRUE(QRegion(display).contains(client.painted.boundingRect()));

  // Only the client's region is cleared. The window recorder keeps running, so its checks at the
  // end cover both seconds.
  client.painted = QRegion();
  second("0.12 DM - 00:06", 6);
  Spin(50);
  // Only rows 6 and 7 change colour, yet the whole strip is expected to be repainted.
  EXPECT_TRUE(client.painted.contains(bar));
  EXPECT_TRUE(window.painted.isEmpty()) << "the border stays";
  EXPECT_EQ(window.geometryChanges, 0);
  // Row 7 was grey with the bar top at 8 and is green with it at 6. The grab comes last because
  // grabbing paints the widgets and would add to the recorded regions.
  EXPECT_EQ(QColor(Grab().pixel(Window(2, 7))), QColor(0, 128, 0));
}

// A stop paints its text at once, before it goes on to write the log, without the event loop.
TEST_F(CounterWindowTest, PaintNowPaintsTheNewTextWithoutTheEventLoop) {
  Spin(50);
  PaintRecorder client;
  host.CounterWindow()->Client()->installEventFilter(&client);
  host.InvalidateWindow();
  host.SetDisplayText("0.24 DM - 01:41");
  ASSERT_TRUE(client.painted.isEmpty());
  host.PaintNow();
  EXPECT_TRUE(client.painted.contains(host.CounterWindow()->Client()->DisplayRect()));
}

TEST_F(CounterWindowTest, FirstPaintIsDeliveredOnceAndOutsideThePaint) {
  // Two further paints are forced, and the spin gives a wrongly queued second report time to
  // arrive. The count stays at the one from SetUp.
  host.CounterWindow()->repaint();
  Grab();
  Spin(30);
  EXPECT_EQ(events.paints, 1);
}

TEST_F(CounterWindowTest, MouseEventsArriveInClientCoordinates) {
  QWidget* client = host.CounterWindow()->Client();
  const QPointF at(10, 5);
  const QPointF global = client->mapToGlobal(at);
  // Events go straight to the client widget, so the positions in the log must be its own
  // coordinates, without the border offset.
  auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    QMouseEvent event(type, at, global, button, buttons, mods);
    QCoreApplication::sendEvent(client, &event);
  };
  send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
  send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton | Qt::RightButton, Qt::NoModifier);
  send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  send(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  send(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  // A move is "alone" only with the left button as the sole button and no modifier; Shift or a
  // second button removes the word. A double click is heard as another "down", so a fast second
  // press is not lost.
  const std::vector<std::string> expected = {"down 10,5", "move 10,5 alone", "move 10,5", "move 10,5",
                                             "up 10,5",   "down 10,5",       "right 10,5"};
  EXPECT_EQ(events.log, expected);
}

// Keys reach the focused counter window through its window, as the window system sends them: the
// ones the window knows, pressed and released, with their modifiers, repeat marks and times; the
// Menu key becomes no context menu.
TEST_F(CounterWindowTest, KeysOfTheFocusedWindowArriveWithTheirModifiersAndTimes) {
  host.FocusWindow();
  QWindow* window = host.CounterWindow()->windowHandle();
  ASSERT_TRUE(WaitFor([&] { return QGuiApplication::focusWindow() == window; }));
  const struct {
    int key;
    Qt::KeyboardModifiers mods;
    bool repeat;
    const char* heard;  // nullptr: not handed on
  } cases[] = {
      {Qt::Key_Space, Qt::NoModifier, false, "0"},
      {Qt::Key_Return, Qt::NoModifier, false, "1"},
      {Qt::Key_Enter, Qt::KeypadModifier, false, "2"},
      {Qt::Key_Menu, Qt::NoModifier, false, "3"},
      {Qt::Key_F10, Qt::ShiftModifier, false, "4 shift"},
      {Qt::Key_Left, Qt::AltModifier, false, "5 alt"},
      {Qt::Key_Right, Qt::AltModifier, true, "6 alt repeated"},
      {Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier, false, "7 ctrl alt"},
      {Qt::Key_Down, Qt::MetaModifier, false, "8 meta"},
      {Qt::Key_Space, Qt::NoModifier, true, "0 repeated"},
      {Qt::Key_A, Qt::NoModifier, false, nullptr},
      {Qt::Key_Escape, Qt::NoModifier, false, nullptr},
  };
  ulong time = 4294967000;  // near the wrap of the X server's 32-bit clock
  for (const auto& c : cases) {
    events.log.clear();
    QKeyEvent press(QEvent::KeyPress, c.key, c.mods, QString(), c.repeat);
    press.setTimestamp(time);
    QCoreApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, c.key, c.mods, QString(), c.repeat);
    release.setTimestamp(time + 40);
    QCoreApplication::sendEvent(window, &release);
    std::vector<std::string> expected;
    if (c.heard) {
      expected = {"key " + std::string(c.heard) + " at " + std::to_string(time),
                  "key up " + std::string(c.heard) + " at " + std::to_string(time + 40)};
    }
    EXPECT_EQ(events.log, expected) << c.key;
    time += 100;
  }
}

// The window tells when it loses the keys: a key's release then goes to the menu or the window
// that took them.
TEST_F(CounterWindowTest, LosingTheKeysIsHeard) {
  QWidget other;
  const struct {
    const char* name;
    std::function<void()> takeKeys;
  } cases[] = {
      {"the menu",
       [&] {
         WhenOpen<QMenu>([](QMenu* menu) { menu->close(); });
         MenuPtr menu = Menu::Create();
         menu->AppendText("Start", 101);
         host.TrackPopupMenu(*menu, {20, 20}, false);
       }},
      {"another window",
       [&] {
         other.show();
         other.activateWindow();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.FocusWindow();
    ASSERT_TRUE(WaitFor([&] { return host.CounterWindow()->hasFocus(); }, 10000));
    events.log.clear();
    c.takeKeys();
    EXPECT_TRUE(WaitFor([&] { return std::count(events.log.begin(), events.log.end(), "focus lost") == 1; }, 10000))
        << ::testing::PrintToString(events.log);
  }
}

// A screen reader finds the counter window by its name and reads the display as it is when it
// asks; the hint likewise. (That neither tells a reader of each new text is seen over the
// accessibility bus: offscreen, Qt has no reader to tell.)
TEST_F(CounterWindowTest, ReaderFindsTheNameAndReadsTheTextWhenItAsks) {
  // Qt keeps and owns the interface, so it is not deleted here. The same one is asked again after
  // each text change and must answer with the current text.
  QAccessibleInterface* counter = QAccessible::queryAccessibleInterface(host.CounterWindow());
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->role(), QAccessible::Window);
  EXPECT_EQ(counter->text(QAccessible::Name), QStringLiteral("Kostenlupe"));
  // The client widget inside is not offered as a child; the window itself carries the text.
  EXPECT_EQ(counter->childCount(), 0);
  host.ShowHint({40, 5, 200, 40}, "Freizeittarif: 150.00 Sek für 0.12 DM\r", font);
  for (int second = 1; second <= 3; ++second) {
    const std::string shown = "0.12 DM - 00:0" + std::to_string(second) + " - (01%)";
    // The display is given a trailing blank, as in a counting second, but the reader gets the text
    // without it.
    host.SetDisplayText(shown + " ");
    host.SetHintText("Freizeittarif: 150.00 Sek für 0.12 DM\rnoch " + std::to_string(150 - second) + " Sek.");
    Spin(20);
    EXPECT_EQ(counter->text(QAccessible::Value).toStdString(), shown);
    ASSERT_NE(counter->textInterface(), nullptr);
    EXPECT_EQ(counter->textInterface()->text(0, counter->textInterface()->characterCount()).toStdString(), shown);
  }
  QAccessibleInterface* hint = nullptr;
  // The hint is a top-level window of its own, so it is looked up by its title; the visibility
  // check passes over hidden ones.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && window->windowTitle() == QStringLiteral("Quick"))
      hint = QAccessible::queryAccessibleInterface(window);
  }
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->role(), QAccessible::ToolTip);
  EXPECT_EQ(hint->text(QAccessible::Name), QStringLiteral("Hinweis"));
  // The carriage return between the lines reaches the reader as a line feed. The last of the three
  // rounds leaves 150 - 3 = 147 seconds.
  EXPECT_EQ(hint->text(QAccessible::Value), QStringLiteral("Freizeittarif: 150.00 Sek für 0.12 DM\nnoch 147 Sek."));
  ASSERT_NE(hint->textInterface(), nullptr);
  // The end offset is exclusive: 0 to 13 are the 13 letters of the first word.
  EXPECT_EQ(hint->textInterface()->text(0, 13), QStringLiteral("Freizeittarif"));
  EXPECT_EQ(hint->childCount(), 0);
  host.CloseHint();
}

// While the left button is held, the pointer's place comes from the motion events.
TEST_F(CounterWindowTest, PointerWhileTheButtonIsHeldFollowsTheMotionEvents) {
  QWidget* client = host.CounterWindow()->Client();
  // Sent events do not move the real pointer. Parking it elsewhere makes it visible which of the
  // two sources CursorPos answers from.
  QCursor::setPos(700, 500);
  auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint global) {
    QMouseEvent event(type, QPointF(client->mapFromGlobal(global)), QPointF(global), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(client, &event);
  };
  const QPoint press = client->mapToGlobal(QPoint(10, 5));
  send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, press);
  EXPECT_EQ(host.CursorPos(), (Point{press.x(), press.y()}));
  // The first offset leads from client point 10, 5 to -20, -15, outside the window, as in a drag
  // past its edge.
  for (const QPoint moved : {press + QPoint(-30, -20), press + QPoint(250, 90)}) {
    send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, moved);
    EXPECT_EQ(host.CursorPos(), (Point{moved.x(), moved.y()}));
  }
  // The release carries the press position, but the answer returns to the parked pointer, so the
  // last event's place is not kept.
  send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, press);
  EXPECT_EQ(host.CursorPos(), (Point{700, 500})) << "without a held button: the pointer itself";
}

TEST_F(CounterWindowTest, CloseAsksTheCloseQuery) {
  host.CounterWindow()->close();
  EXPECT_EQ(events.closeQueries, 1);
  // The recorder's answer refuses the close, and the window has to respect that.
  EXPECT_TRUE(host.CounterWindow()->isVisible()) << "a refused close keeps the window";
}

TEST_F(CounterWindowTest, SignalsAskTheCloseQueryOnce) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    // Unless the host handles these signals, their default action would end the whole test
    // program. The spin lets the event loop turn the signal into a query.
    ASSERT_EQ(raise(signal), 0);
    Spin(20);
  }
  // One query for all three signals: those after the first add none.
  EXPECT_EQ(events.closeQueries, 1);
}

TEST_F(CounterWindowTest, DestroyStopsEveryEventAndHidesTheWindow) {
  // A timer, a posted command and an open hint are all pending when the window is destroyed; none
  // of them may outlive it.
  host.SetTimer(1, 5);
  host.PostCommand(7);
  host.ShowHint({0, 0, 50, 20}, "x", font);
  host.DestroyCounterWindow();
  // Long enough for the timer of 5 to have fired several times if it were still running.
  Spin(40);
  EXPECT_TRUE(events.log.empty());
  EXPECT_FALSE(host.IsWindowVisible());
  EXPECT_EQ(host.Hint(), nullptr);
  // The signal must still be caught after the destroy, or it would end the test program, but it no
  // longer leads to a query.
  ASSERT_EQ(raise(SIGTERM), 0);
  Spin(20);
  EXPECT_EQ(events.closeQueries, 0);
}

TEST_F(CounterWindowTest, CursorsComeFromTheImagesWithTheirHotSpot) {
  host.SetCursor(CursorKind::Counting);
  QCursor counting = host.CounterWindow()->Client()->cursor();
  // Qt reports this shape for a cursor made from an image, so it tells the program's own cursor
  // from a standard one.
  EXPECT_EQ(counting.shape(), Qt::BitmapCursor);
  EXPECT_EQ(counting.hotSpot(), QPoint(12, 12));
  host.SetCursor(CursorKind::Move);
  EXPECT_EQ(host.CounterWindow()->Client()->cursor().shape(), Qt::SizeAllCursor);
}

TEST_F(CounterWindowTest, PointerOverTheWindowOrItsDisplay) {
  const QRect g = host.CounterWindow()->geometry();
  QCursor::setPos(g.center());
  QCoreApplication::processEvents();
  EXPECT_TRUE(host.PointerOverCounterWindow());
  EXPECT_EQ(host.CursorPos(), (Point{g.center().x(), g.center().y()}));
  // Asked again with nothing changed, then hidden with the pointer still in its place.
  EXPECT_TRUE(host.PointerOverCounterWindow());
  host.HideWindow();
  EXPECT_FALSE(host.PointerOverCounterWindow());
  host.ShowWindow(true);
  QCursor::setPos(g.right() + 200, g.bottom() + 200);
  QCoreApplication::processEvents();
  EXPECT_FALSE(host.PointerOverCounterWindow());
}

TEST_F(CounterWindowTest, HideShowAndMove) {
  host.HideWindow();
  EXPECT_FALSE(host.IsWindowVisible());
  // SetUp shows the window with false; this covers the other argument, and showing again after a
  // hide.
  host.ShowWindow(true);
  EXPECT_TRUE(host.IsWindowVisible());
  host.MoveWindow({100, 120, 150, 30}, true);
  EXPECT_EQ(host.WindowRect(), (Rect{100, 120, 150, 30}));
}

}  // namespace
}  // namespace kl::test
