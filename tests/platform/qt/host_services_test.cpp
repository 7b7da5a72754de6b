// Message boxes, the popup menu, the hint window, timers and the queue, fonts and sound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "app/templates.h"
#include "platform/library.h"
#include "platform/profile.h"
#include "platform/qt/font_map.h"
#include "platform/qt/menu_view.h"
#include "platform/qt/qt_host.h"
#include "platform/qt/sound_player.h"
#include "qt_test_support.h"

namespace kl::test {
namespace {

// The click text and the button labels include the ampersand of the access key, because they are
// compared with the raw button texts.
struct BoxCase {
  MessageBoxSpec wanted;
  const char* click;
  QString title;
  QMessageBox::Icon icon;
  QStringList buttons;
  MsgResult result;
};

TEST(MessageBoxes, TextsIconButtonsAndResult) {
  // An empty caption must show as "Fehler", and a carriage return in the text as a line break; the
  // rows also cover each icon, both button sets and a box without an owner.
  const BoxCase cases[] = {
      {{"Kein Timer.\rZeile zwei", "", MsgIcon::None, MsgButtons::Ok, true},
       "OK",
       "Fehler",
       QMessageBox::NoIcon,
       {"OK"},
       MsgResult::Ok},
      {{"Frage?", "Kostenlupe", MsgIcon::Stop, MsgButtons::YesNo, false},
       "&Ja",
       "Kostenlupe",
       QMessageBox::Critical,
       {"&Ja", "&Nein"},
       MsgResult::Yes},
      {{"Frage?", "", MsgIcon::Information, MsgButtons::YesNo, true},
       "&Nein",
       "Fehler",
       QMessageBox::Information,
       {"&Ja", "&Nein"},
       MsgResult::No},
      {{"Achtung", "A", MsgIcon::Exclamation, MsgButtons::Ok, true},
       "OK",
       "A",
       QMessageBox::Warning,
       {"OK"},
       MsgResult::Ok},
      {{"?", "A", MsgIcon::Question, MsgButtons::Ok, true}, "OK", "A", QMessageBox::Question, {"OK"}, MsgResult::Ok},
  };
  QtHost host("/tmp");
  RecordingEvents events;
  // Owned boxes need a counter window to belong to; without it, the parent check below would
  // compare null with null.
  host.CreateCounterWindow("t", {0, 0, 120, 20}, events);
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.wanted.text);
    QString title, text;
    QMessageBox::Icon icon{};
    QStringList buttons;
    QWidget* parent = nullptr;
    Qt::WindowModality modality{};
    Qt::WindowFlags flags;
    bool fixed = false;
    // Must be set up before the MessageBox call, which returns only when the box has been
    // answered. The properties are copied out because the box is checked after it has closed.
    WhenOpen<QMessageBox>([&](QMessageBox* box) {
      flags = box->windowFlags();
      fixed = box->minimumSize() == box->maximumSize();
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      parent = box->parentWidget();
      modality = box->windowModality();
      for (QAbstractButton* b : box->buttons()) buttons << b->text();
      // A loop of its own, so that all labels are collected before a click closes the box.
      for (QAbstractButton* b : box->buttons()) {
        if (b->text() == QLatin1String(c.click)) b->click();
      }
    });
    EXPECT_EQ(host.MessageBox(c.wanted), c.result);
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(text, QString::fromStdString(c.wanted.text).replace('\r', '\n'));
    EXPECT_EQ(icon, c.icon);
    // The order of the buttons in a box depends on the platform's style, so the labels are
    // compared sorted.
    buttons.sort();
    EXPECT_EQ(buttons, c.buttons);
    // An owned box blocks only the counter window, its parent. One without an owner has no parent
    // and blocks the whole application.
    EXPECT_EQ(parent, c.wanted.owned ? host.CounterWindow() : nullptr);
    EXPECT_EQ(modality, c.wanted.owned ? Qt::WindowModal : Qt::ApplicationModal);
    EXPECT_TRUE(CloseButtonOnly(flags)) << std::hex << flags.toInt();
    EXPECT_TRUE(fixed);
  }
}

// A dialog of the given size whose handler, once the dialog is open, runs ask and then ends it.
struct AskingDialog : DialogHandler {
  std::function<void(Dialog&)> ask;
  void OnInit(Dialog& dialog) override {
    // The zero timer fires once the dialog's loop runs, so ask sees an open dialog and not one
    // still being set up. The handler stays alive meanwhile, since RunDialog does not return
    // before End.
    QTimer::singleShot(0, [this, &dialog] {
      ask(dialog);
      dialog.End(kIdOk);
    });
  }
};

// Blocks until ask has run and the dialog has ended, so ask may refer to the caller's locals.
// Width and height are template units; the result is kIdOk when nothing else ended the dialog
// first.
int RunAskingDialog(QtHost& host, std::function<void(Dialog&)> ask, int width, int height) {
  AskingDialog handler;
  handler.ask = std::move(ask);
  DialogTemplate t;
  t.caption = "Alarm";
  t.width = width;
  t.height = height;
  return host.RunDialog(t, handler);
}

// A box shown from a dialog's handler is modal to that dialog while the dialog is open.
TEST(MessageBoxes, OwnedByTheOpenDialogThatAsks) {
  QtHost host("/tmp");
  RecordingEvents events;
  host.CreateCounterWindow("t", {0, 0, 120, 20}, events);
  std::vector<bool> ownedByDialog;
  const Dialog* asked = nullptr;
  const int result = RunAskingDialog(
      host,
      [&](Dialog& dialog) {
        asked = &dialog;
        // With ownerDialog set, the dialog becomes the parent whether or not owned is set, so both
        // rounds must record true.
        for (bool owned : {true, false}) {
          MessageBoxSpec box{"Nur Ziffern", "", MsgIcon::Information, MsgButtons::Ok, owned};
          box.ownerDialog = &dialog;
          WhenOpen<QMessageBox>([&](QMessageBox* open) {
            ownedByDialog.push_back(open->windowModality() == Qt::WindowModal &&
                                    open->parentWidget() == host.OpenDialogs().front());
            // Closes the box without choosing a button; its result is not looked at here.
            open->done(0);
          });
          host.MessageBox(box);
        }
      },
      100, 50);
  EXPECT_EQ(result, kIdOk);
  EXPECT_EQ(ownedByDialog, (std::vector<bool>{true, true}));

  // Once the dialog is closed, its boxes go to the counter window.
  MessageBoxSpec late{"spät", "", MsgIcon::None, MsgButtons::Ok, true};
  late.ownerDialog = asked;
  QWidget* parent = nullptr;
  WhenOpen<QMessageBox>([&](QMessageBox* open) {
    parent = open->parentWidget();
    open->done(0);
  });
  host.MessageBox(late);
  EXPECT_EQ(parent, host.CounterWindow());
}

// J and N answer a box, alone and with Alt, as the window system delivers the keys.
TEST(MessageBoxes, JaAndNeinTakeTheirLetters) {
  // In each row the default button is the one that the key does not stand for, so the right result
  // cannot come from the default.
  struct KeyCase {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool noIsDefault;
    MsgResult result;
  };
  const KeyCase cases[] = {
      {Qt::Key_J, Qt::NoModifier, true, MsgResult::Yes},
      {Qt::Key_N, Qt::NoModifier, false, MsgResult::No},
      {Qt::Key_J, Qt::AltModifier, true, MsgResult::Yes},
      {Qt::Key_N, Qt::AltModifier, false, MsgResult::No},
  };
  QtHost host("/tmp");
  RecordingEvents events;
  host.CreateCounterWindow("t", {0, 0, 120, 20}, events);
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + (c.modifiers ? " with Alt" : ""));
    // Stays true unless the timer below has to close the box, which tells a real answer from a
    // rescue.
    bool answered = true;
    WhenOpen<QMessageBox>([&](QMessageBox* box) {
      // Sent to the window handle and not to a button, so the key takes the way of real input; for
      // that the box must be the active window.
      if (QTest::qWaitForWindowActive(box)) QTest::keyClick(box->windowHandle(), c.key, c.modifiers);
      // Keeps the test from hanging when the key has no effect. The box is the timer's context
      // object, so the timer dies with it.
      QTimer::singleShot(2000, box, [box, &answered] {
        answered = false;
        box->done(0);
      });
    });
    MessageBoxSpec asked{"Weiter?", "Frage", MsgIcon::Question, MsgButtons::YesNo, true};
    asked.noIsDefault = c.noIsDefault;
    EXPECT_EQ(host.MessageBox(asked), c.result);
    EXPECT_TRUE(answered);
  }
}

// The caption shows whole in a title bar with its bold caption and its buttons, up to the width
// of the screen.
TEST(MessageBoxes, AsWideAsTheirCaptionNeeds) {
  QtHost host("/tmp");
  RecordingEvents events;
  host.CreateCounterWindow("t", {0, 0, 120, 20}, events);
  const QString screen = QString::number(QGuiApplication::primaryScreen()->availableGeometry().width());
  // The first caption is a long but ordinary path; the second, 400 wide letters, is meant to
  // outgrow the screen and so to reach the upper limit.
  for (const std::string& caption :
       {std::string("/home/benutzername/Dokumente/Telefonkosten/Protokolle/kostlupe.log"), std::string(400, 'W')}) {
    int width = 0, height = 0, screenWidth = 0;
    bool textWhole = false;
    WhenOpen<QMessageBox>([&](QMessageBox* box) {
      width = box->width();
      height = box->height();
      screenWidth = box->screen()->availableGeometry().width();
      // The height that the box asks for at its final width must fit, or the text would be cut
      // off.
      textWhole = box->sizeHint().height() <= box->height();
      box->done(0);
    });
    host.MessageBox({"Fehler beim Löschen der Protokolldatei.", caption, MsgIcon::Exclamation, MsgButtons::Ok, true});
    // The bold title bar font stands in for the window manager's, whose font Qt does not report.
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    const int captionWidth = QFontMetrics(titleFont).horizontalAdvance(QString::fromStdString(caption));
    // A caption of 500 pixels calls for a box of at least 580, but on a screen 1920 wide a caption
    // of 4000 calls for no more than 1920.
    EXPECT_GE(width, std::min(captionWidth + 80, screenWidth)) << caption;
    EXPECT_LE(width, screenWidth);
    EXPECT_GT(height, 0);
    EXPECT_TRUE(textWhole);
  }
}

// A box of the counter window opens centred on the counter window's screen, off the counter
// window wherever it stands; a box of a dialog opens centred on the dialog.
TEST(MessageBoxes, BoxesOfTheCounterWindowLeaveItFree) {
  QtHost host("/tmp");
  RecordingEvents events;
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  struct Where {
    const char* label;
    QPoint place;
    bool centred;
  };
  // The window is 120 by 20, so these offsets keep it whole on the screen, some ten pixels from
  // the edge.
  const int right = screen.right() - 130, bottom = screen.bottom() - 30;
  // In the last row the window itself sits on the middle of the screen, half its size being 60 by
  // 10. The box has to give way there, so its centring is not checked.
  const Where places[] = {
      {"top left", screen.topLeft(), true},
      {"top right", {right, screen.top()}, true},
      {"bottom left", {screen.left(), bottom}, true},
      {"bottom right", {right, bottom}, true},
      {"centre", screen.center() - QPoint(60, 10), false},
  };
  host.CreateCounterWindow("t", {0, 0, 120, 20}, events);
  host.ShowWindow(false);
  for (const Where& where : places) {
    SCOPED_TRACE(where.label);
    host.MoveWindow({where.place.x(), where.place.y(), 120, 20}, true);
    QRect box;
    WhenOpen<QMessageBox>([&](QMessageBox* open) {
      box = open->frameGeometry();
      open->done(0);
    });
    host.MessageBox(
        {"Achtung: Von nun an gilt ein neuer, teurerer Tarif.", "", MsgIcon::Information, MsgButtons::Ok, true});
    const QRect counter = host.CounterWindow()->frameGeometry();
    EXPECT_FALSE(box.intersects(counter)) << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
    EXPECT_TRUE(screen.contains(box));
    if (where.centred) {
      EXPECT_NEAR(box.center().x(), screen.center().x(), 2);
      // The vertical tolerance is wider than the horizontal one: two text lines and 20 pixels,
      // which makes 52 with lines of 16 pixels.
      EXPECT_NEAR(box.center().y(), screen.center().y(), 2 * QFontMetrics(QApplication::font()).height() + 20);
    }
  }

  QRect box, dialog;
  RunAskingDialog(
      host,
      [&](Dialog& open) {
        WhenOpen<QMessageBox>([&](QMessageBox* shown) {
          box = shown->frameGeometry();
          dialog = host.OpenDialogs().front()->frameGeometry();
          shown->done(0);
        });
        MessageBoxSpec asked{"Nur Ziffern", "", MsgIcon::Information, MsgButtons::Ok, true};
        // This alone makes the dialog the owner; without it the box would belong to the counter
        // window, as in the loop above.
        asked.ownerDialog = &open;
        host.MessageBox(asked);
      },
      200, 100);
  // Qt centres it allowing for frame margins it guesses.
  EXPECT_NEAR(box.center().x(), dialog.center().x(), 10);
  EXPECT_NEAR(box.center().y(), dialog.center().y(), 10);
}

// The help engine's own message is a box like every other: a German button, a frame that moves
// and closes only.
TEST(MessageBoxes, HelpFileMissingIsToldInABoxLikeTheOthers) {
  QtHost host("/tmp");
  RecordingEvents events;
  host.CreateCounterWindow("t", {0, 0, 120, 20}, events);
  Qt::WindowFlags flags;
  QStringList buttons;
  QString text;
  WhenOpen<QMessageBox>([&](QMessageBox* box) {
    flags = box->windowFlags();
    text = box->text();
    for (QAbstractButton* b : box->buttons()) buttons << b->text();
    box->done(0);
  });
  // In WinHelp notation the part after ">" names a help window and does not belong to the file
  // name; the check looks for the path before it.
  host.Help().ShowContext("/nicht/da/kostlupe.hlp>secnd", 101);
  EXPECT_TRUE(text.contains(QStringLiteral("/nicht/da/kostlupe.hlp"))) << text.toStdString();
  EXPECT_EQ(buttons, QStringList{QStringLiteral("OK")});
  EXPECT_TRUE(CloseButtonOnly(flags)) << std::hex << flags.toInt();
}

TEST(MessageBoxes, TimersTickWhileABoxIsOpen) {
  QtHost host("/tmp");
  RecordingEvents events;
  host.CreateCounterWindow("t", {0, 0, 120, 20}, events);
  host.SetTimer(101, 10);
  // The box stays open for 150 milliseconds, time for up to about 15 ticks of 10 milliseconds.
  // Five are enough to show that the box's loop delivers timers, even on a slow machine.
  WhenOpen<QMessageBox>([](QMessageBox* box) { QTimer::singleShot(150, box, [box] { box->accept(); }); });
  host.MessageBox({"x", "", MsgIcon::None, MsgButtons::Ok, true});
  EXPECT_GE(events.log.size(), 5u);
}

// Three loops are nested here: the application's, the dialog's and the message box's. Destroying
// the counter window from the innermost must end all of them, each with its refusing result: No
// for the box, Cancel for the dialog, 0 for the application.
TEST(Teardown, DestroyInsideADialogEndsItAndTheLoops) {
  QtHost host("/tmp");
  RecordingEvents events;
  host.CreateCounterWindow("t", {0, 0, 120, 20}, events);
  // Has no callbacks of its own; the defaults of DialogHandler suffice.
  struct : DialogHandler {
  } handler;
  DialogTemplate t;
  t.caption = "Offen";
  t.width = 100;
  t.height = 50;
  t.controls = {{ControlKind::DefaultButton, kIdOk, "&OK", 10, 10, 40, 14}};
  int boxResult = -1;
  WhenOpen<QtDialog>([&](QtDialog*) {
    WhenOpen<QMessageBox>([&](QMessageBox*) { host.DestroyCounterWindow(); });
    boxResult = static_cast<int>(host.MessageBox({"innen", "", MsgIcon::None, MsgButtons::YesNo, true}));
  });
  int dialogResult = 0;
  // Started from a timer so that exec is already running around the dialog, as in the program;
  // otherwise the tear-down would have no outer loop to end.
  QTimer::singleShot(0, [&] { dialogResult = host.RunDialog(t, handler); });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_EQ(dialogResult, kIdCancel);
  EXPECT_EQ(boxResult, static_cast<int>(MsgResult::No));
  EXPECT_FALSE(host.IsWindowVisible());
}

// The tear-down frees the controls library while a dialog built with its controls may still be
// open (a signal or the second copy's "beenden" while the Info dialog is shown): the dialog
// closes without running code of the freed library.
TEST(Teardown, ControlsLibraryFreedWhileItsDialogIsOpen) {
  QtHost host("/tmp");
  RecordingEvents events;
  host.CreateCounterWindow("t", {0, 0, 120, 20}, events);
  ProgramFolderLoader loader(KOSTLUPE_BIN_DIR);
  std::unique_ptr<Library> bwcc = loader.Load("bwcc.dll");
  ASSERT_NE(bwcc, nullptr);
  host.SetControlsLibrary(bwcc.get());
  struct : DialogHandler {
  } handler;
  WhenOpen<QtDialog>([&](QtDialog* open) {
    // Paints at once, so the dialog has drawn itself with the library before the library goes
    // away.
    open->repaint();
    // The order matters: the host lets go of the library while it is still loaded, then it is
    // freed, and only then does the tear-down close the dialog.
    host.SetControlsLibrary(nullptr);
    bwcc.reset();
    host.DestroyCounterWindow();
  });
  int result = 0;
  QTimer::singleShot(0, [&] { result = host.RunDialog(InfoDialogTemplate(), handler); });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_EQ(result, kIdCancel);
}

// The positions are used as indexes here and in the tests: 0 Start, 1 Tarifzone, 2 the separator,
// 3 Auto-Modus, 4 Grau, 5 Beenden. The separator counts, so an item inserted in between shifts
// those behind it.
MenuPtr SampleMenu() {
  MenuPtr top = Menu::Create();
  MenuPtr zones = Menu::Create();
  zones->AppendText("Ortszone", 1001);
  zones->AppendText("Regionalzone", 1002);
  zones->At(0)->checked = true;
  // With a bitmap the checked state shows as the item's icon; Auto-Modus, checked without one,
  // gets Qt's own check mark. BuiltFromTheModel tells the two apart.
  zones->At(0)->checkBitmap = true;
  top->AppendText("Start", 101);
  top->AppendPopup("Tarifzone", zones);
  top->AppendSeparator();
  top->AppendText("Auto-Modus", 304);
  top->At(3)->checked = true;
  top->AppendText("Grau", 305);
  top->At(4)->grayed = true;
  top->AppendText("Beenden", 601);
  return top;
}

TEST(PopupMenu, BuiltFromTheModel) {
  MenuPtr model = SampleMenu();
  std::unique_ptr<QMenu> menu = BuildMenu(*model, nullptr);
  const QList<QAction*> actions = menu->actions();
  // Stops the test on a wrong count, as the lines below index the list.
  ASSERT_EQ(actions.size(), 6);
  EXPECT_EQ(actions[0]->text(), QStringLiteral("Start"));
  EXPECT_EQ(actions[0]->data().toInt(), 101);
  ASSERT_NE(actions[1]->menu(), nullptr);
  EXPECT_EQ(actions[1]->text(), QStringLiteral("Tarifzone"));
  const QList<QAction*> zones = actions[1]->menu()->actions();
  ASSERT_EQ(zones.size(), 2);
  EXPECT_FALSE(zones[0]->icon().isNull()) << "the check-mark bitmap";
  // A checkable action would show Qt's mark in addition to the bitmap.
  EXPECT_FALSE(zones[0]->isCheckable());
  EXPECT_TRUE(zones[1]->icon().isNull());
  EXPECT_TRUE(actions[2]->isSeparator());
  EXPECT_TRUE(actions[3]->isChecked());
  EXPECT_FALSE(actions[4]->isEnabled());
  EXPECT_FALSE(actions[5]->isCheckable());
}

// Releases a mouse button over the menu item with that text, in the open popup that has it.
void ReleaseOver(const QString& text, Qt::MouseButton button) {
  // The innermost open popup, so an open submenu is searched and not its parent. A failed
  // assertion leaves only this function; the calling test runs on.
  QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  for (QAction* action : menu->actions()) {
    if (action->text() != text) continue;
    // The item's rectangle is in the menu's own coordinates; the event needs the same point on the
    // screen as well.
    const QPointF at = menu->actionGeometry(action).center();
    QMouseEvent release(QEvent::MouseButtonRelease, at, menu->mapToGlobal(at), button, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(menu, &release);
    // Leaves at once, as the release may have closed the menu, and skips the failure at the end.
    return;
  }
  ADD_FAILURE() << "no item " << text.toStdString();
}

// An expected 0 means that nothing was chosen; otherwise it is the item's command id.
struct TrackCase {
  bool leftOnly;
  Qt::MouseButton button;
  const char* item;
  int expected;
};

TEST(PopupMenu, ChoosesWithTheTrackingButton) {
  // With leftOnly a release of the right button chooses nothing, without it either button chooses.
  // The grayed item gives 0 even with a permitted button.
  const TrackCase cases[] = {
      {false, Qt::RightButton, "Beenden", 601}, {false, Qt::LeftButton, "Start", 101},
      {true, Qt::LeftButton, "Beenden", 601},   {true, Qt::RightButton, "Beenden", 0},
      {false, Qt::RightButton, "Grau", 0},
  };
  MenuPtr model = SampleMenu();
  QtHost host("/tmp");
  for (const TrackCase& c : cases) {
    SCOPED_TRACE(c.item);
    WhenOpen<QMenu>([&](QMenu* menu) {
      ReleaseOver(QString::fromLatin1(c.item), c.button);
      // A release that chooses nothing leaves the menu open, and TrackPopupMenu would go on
      // waiting; closing it gives the 0.
      if (menu->isVisible()) menu->close();
    });
    EXPECT_EQ(host.TrackPopupMenu(*model, {20, 20}, c.leftOnly), c.expected);
  }
}

TEST(PopupMenu, ChoosesInASubmenu) {
  MenuPtr model = SampleMenu();
  QtHost host("/tmp");
  WhenOpen<QMenu>([&](QMenu* menu) {
    QAction* zones = menu->actions()[1];
    menu->setActiveAction(zones);
    // The submenu may open with a delay. ReleaseOver needs it open, because it searches the active
    // popup only.
    ASSERT_TRUE(WaitFor([&] { return zones->menu()->isVisible(); }));
    ReleaseOver(QStringLiteral("Regionalzone"), Qt::RightButton);
  });
  EXPECT_EQ(host.TrackPopupMenu(*model, {20, 20}, false), 1002);
  // A choice in the submenu must close the whole chain of menus, not only the submenu.
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST(HintWindow, YellowWithBorderAtItsPlaceAndItsText) {
  QtHost host("/tmp");
  LogFont small;
  // A negative height is the size of the characters in pixels, which is why the label's font must
  // report 13.
  small.height = -13;
  small.weight = 400;
  small.faceName = "MS Sans Serif";
  const FontId font = host.CreateFont(small);
  // Room for three lines of text, as many as the hint below has, and one pixel of border above and
  // below.
  const Rect rect{30, 40, 160, host.TextExtent(font, "x").height * 3 + 2};
  host.ShowHint(rect, "linke Taste: Start\rlinks halten: Verschieben\rrechts: Menü", font);
  HintWindow* hint = host.Hint();
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->geometry(), QRect(30, 40, 160, rect.height));
  // The hint must not take the focus from the window that the user is working in.
  EXPECT_TRUE(hint->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_EQ(hint->windowFlags() & Qt::WindowType_Mask, Qt::ToolTip);
  EXPECT_EQ(hint->Label()->text(), QStringLiteral("linke Taste: Start\nlinks halten: Verschieben\nrechts: Menü"));
  EXPECT_EQ(hint->Label()->font().pixelSize(), 13);
  EXPECT_EQ(hint->Label()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
  const QImage image = hint->grab().toImage();
  EXPECT_TRUE(Near(image.pixel(0, 0), Qt::black, 40));
  // Three pixels in from the lower right corner lies inside the border, on the background.
  EXPECT_EQ(QColor(image.pixel(image.width() - 3, image.height() - 3)), QColor(255, 255, 128));
  int ink = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ink += qGray(image.pixel(x, y)) < 80;
  EXPECT_GT(ink, 40);

  host.SetHintText("Tag\rnoch 12 Sek.");
  // The text reads back with its carriage return, although the label shows a line feed in its
  // place.
  EXPECT_EQ(host.HintText(), "Tag\rnoch 12 Sek.");
  host.CloseHint();
  EXPECT_EQ(host.Hint(), nullptr);
  EXPECT_EQ(host.HintText(), "");
}

TEST(Queue, TimersDeliverInTimeOrderAndStopWhenKilled) {
  QtHost host("/tmp");
  RecordingEvents events;
  host.CreateCounterWindow("t", {0, 0, 120, 20}, events);
  // Runs inside the delivery of the tick, so KillTimer has to cope with a timer that is just being
  // served.
  events.onTimer = [&](int id) {
    if (id == 2) host.KillTimer(2);  // killed from its own tick
  };
  host.SetTimer(1, 20);
  host.SetTimer(2, 50);
  // In 230 milliseconds timer 1 can tick 11 times and timer 2, if it were not killed, 4 times. The
  // lower bound of 6 leaves room for a busy machine.
  Spin(230);
  host.KillTimer(1);
  const auto ones = std::count(events.log.begin(), events.log.end(), "timer 1");
  const auto twos = std::count(events.log.begin(), events.log.end(), "timer 2");
  EXPECT_GE(ones, 6);
  EXPECT_LE(ones, 12);
  EXPECT_EQ(twos, 1);
  ASSERT_FALSE(events.log.empty());
  EXPECT_EQ(events.log.front(), "timer 1");
  const size_t before = events.log.size();
  // Three periods of timer 1, long enough for a tick to show up if KillTimer had not stopped it.
  Spin(60);
  EXPECT_EQ(events.log.size(), before);
}

TEST(Queue, PostedCommandsArriveInOrderAndNotAtOnce) {
  QtHost host("/tmp");
  RecordingEvents events;
  host.CreateCounterWindow("t", {0, 0, 120, 20}, events);
  for (int id : {5, 6, 7}) host.PostCommand(id);
  // Nothing may arrive inside PostCommand itself; the single pump that follows delivers all three.
  EXPECT_TRUE(events.log.empty());
  host.PumpOneMessage(0);
  EXPECT_EQ(events.log, (std::vector<std::string>{"command 5", "command 6", "command 7"}));
}

// A wait sleeps: the loop that waits until its deadline goes round once or twice, not every
// few milliseconds, and the thread is not woken meanwhile.
TEST(Queue, AWaitSleepsUntilItsDeadline) {
  QtHost host("/tmp");
  // Lets events left over from the start pass first, so that they are not counted as wake-ups.
  Spin(20);
  int wakeUps = 0;
  QMetaObject::Connection counting =
      QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [&] { ++wakeUps; });
  int rounds = 0;
  QElapsedTimer clock;
  clock.start();
  // Each round asks only for the time still left: after a wait that ends at 299 milliseconds, one
  // more of a single millisecond. Polling every 10 milliseconds would take about 30 rounds and
  // break the limit.
  for (qint64 waited = 0; waited < 300; waited = clock.elapsed(), ++rounds) {
    host.PumpOneMessage(static_cast<int>(300 - waited));
  }
  // The lambda refers to a local, while the dispatcher outlives this test, so the connection must
  // not stay.
  QObject::disconnect(counting);
  EXPECT_LE(rounds, 3);
  EXPECT_LE(wakeUps, 6);
}

TEST(Queue, AWaitWithoutLimitEndsWithTheNextEvent) {
  QtHost host("/tmp");
  RecordingEvents events;
  host.CreateCounterWindow("t", {0, 0, 120, 20}, events);
  Spin(20);
  // The command comes from another thread while this one sleeps in the event loop, so posting must
  // also wake the loop.
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    host.PostCommand(9);
  });
  // If the post did not wake it, this call would not return and the test would hang instead of
  // failing.
  host.PumpOneMessage(kWaitForEver);
  poster.join();
  EXPECT_EQ(events.log, (std::vector<std::string>{"command 9"}));
}

// A watched pipe is answered from the event loop, and a call may unwatch its own descriptor
// and leave the rest of the data unread without being called again.
TEST(Queue, AWatchedDescriptorIsAnsweredUntilItIsUnwatched) {
  QtHost host("/tmp");
  int fds[2];
  // Non-blocking, so that the read loop further down ends on an empty pipe instead of waiting for
  // more data.
  ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  int calls = 0;
  host.WatchDescriptor(fds[0], [&] {
    char byte;
    ASSERT_EQ(read(fds[0], &byte, 1), 1);
    // After "a" and "b" the descriptor is unwatched from within its own callback. The "c" stays in
    // the pipe and keeps it readable, so a watch still alive would call again.
    if (++calls == 2) host.UnwatchDescriptor(fds[0]);
  });
  ASSERT_EQ(write(fds[1], "abc", 3), 3);
  // Bounded to about a second, so a missing call fails the test instead of blocking it.
  for (int i = 0; i < 100 && calls < 2; ++i) host.PumpOneMessage(10);
  // Gives an unwanted third call the time to happen before the count is checked.
  Spin(50);
  EXPECT_EQ(calls, 2);
  // The same descriptor can be watched again, with a new callback, and data left from before still
  // counts. The total rises from 2 to 4.
  host.WatchDescriptor(fds[0], [&] {
    char byte;
    while (read(fds[0], &byte, 1) == 1) ++calls;
  });
  ASSERT_EQ(write(fds[1], "d", 1), 1);
  for (int i = 0; i < 100 && calls < 4; ++i) host.PumpOneMessage(10);
  EXPECT_EQ(calls, 4);  // "c" and "d"
  // Unwatched before it is closed, as the number of a closed descriptor may be given to another
  // file.
  host.UnwatchDescriptor(fds[0]);
  close(fds[0]);
  close(fds[1]);
}

// A negative height is the character size in pixels, a positive one the height of the whole line
// cell, and 0 asks for the default.
struct FontCase {
  const char* face;
  int16_t height;
  int16_t weight;
  const char* family;
  bool bold;
  bool fixed;
};

TEST(Fonts, OldFacesMapToInstalledOnesWithTheirHeights) {
  // The second row shows that the case of the face name does not matter. "System" is bold even
  // with weight 0, while "MS Sans Serif" becomes bold through its weight of 700. The test needs
  // the DejaVu fonts installed.
  const FontCase cases[] = {
      {"System", 17, 0, "DejaVu Sans", true, false},
      {"system", 0, 0, "DejaVu Sans", true, false},
      {"MS Sans Serif", -13, 400, "DejaVu Sans", false, false},
      {"MS Sans Serif", 20, 700, "DejaVu Sans", true, false},
      {"ms line draw", 16, 0, "DejaVu Sans Mono", false, true},
  };
  for (const FontCase& c : cases) {
    SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.height));
    LogFont log;
    log.faceName = c.face;
    log.height = c.height;
    log.weight = c.weight;
    const QFont font = ToQFont(log);
    // QFontInfo describes the font actually in use and not the one asked for, so a substitute for
    // a missing family is noticed.
    const QFontInfo info(font);
    EXPECT_EQ(info.family(), QString::fromLatin1(c.family));
    EXPECT_EQ(info.bold(), c.bold);
    EXPECT_EQ(info.fixedPitch(), c.fixed);
    const int cell = QFontMetrics(font).height();
    if (c.height < 0) {
      EXPECT_EQ(font.pixelSize(), -c.height);
    } else {
      // The cell may fall short by up to three pixels but never exceed the height: 17 to 20 for a
      // height of 20, and 13 to 16 for height 0, which counts as 16.
      EXPECT_LE(cell, c.height > 0 ? c.height : 16);
      EXPECT_GE(cell, (c.height > 0 ? c.height : 16) - 3);
    }
  }
}

TEST(Fonts, EffectsWidthAndOneLineExtents) {
  LogFont log;
  log.faceName = "MS Sans Serif";
  log.height = -13;
  log.italic = log.underline = log.strikeOut = 1;
  QFont font = ToQFont(log);
  EXPECT_TRUE(font.italic());
  EXPECT_TRUE(font.underline());
  EXPECT_TRUE(font.strikeOut());
  // A width of 0 leaves the font at its natural width; 20 is wider than a character of this size,
  // so the stretch must go above 100 percent.
  EXPECT_EQ(font.stretch(), QFont::AnyStretch);
  log.width = 20;
  EXPECT_GT(ToQFont(log).stretch(), 100);

  QtHost host("/tmp");
  const FontId id = host.CreateFont(log);
  const Size one = host.TextExtent(id, "Kosten");
  const Size two = host.TextExtent(id, "Kostenlupe");
  EXPECT_GT(two.width, one.width);
  // A carriage return starts no new line when measuring, unlike in the hint window, so callers
  // multiply the height themselves, as the hint test does for its three lines.
  EXPECT_EQ(host.TextExtent(id, "Kosten\rlupe\r").height, one.height) << "never more than one line";
  EXPECT_EQ(one.height, QFontMetrics(host.Font(id)).height());
  host.DeleteFont(id);
  // A deleted id is no error; it answers with the default font.
  EXPECT_EQ(host.Font(id), QFont());
}

// A chosen face's name is cut to what the settings hold, so that it reads back the same.
TEST(Fonts, ChosenFaceNameReadsBackFromTheSettingsAsChosen) {
  QTemporaryDir folder;
  Profile settings(folder.filePath("kostlupe.ini").toStdString());
  for (const char* family :
       {"DejaVu Sans", "Überschrift Ärger Öfen Übung Äpfel", "Schrift für Grüße und Überschriften"}) {
    SCOPED_TRACE(family);
    QFont font;
    font.setFamily(QString::fromUtf8(family));
    const std::string face = ToLogFont(font, LogFont{}).faceName;
    // Searching backwards from position 0 finds a match only there, so this says that the stored
    // face is a beginning of the family name.
    EXPECT_EQ(std::string(family).rfind(face, 0), 0u);
    EXPECT_LE(face.size(), kFaceNameMax);
    ASSERT_TRUE(settings.WriteString("font", "fn", face));
    // "System" is only the fallback for a missing entry; getting it back would mean that the name
    // was lost.
    EXPECT_EQ(settings.ReadString("font", "fn", "System", kFaceNameMax + 1), face);
  }
}

// Runs the call on a thread of its own; when it still waits after two seconds, a writer opens
// the FIFO so that a reader blocked in open() comes free and the test can fail instead of hanging.
bool ReturnsWithoutWaiting(const std::function<void()>& call, const std::string& fifo) {
  // The launch policy forces a thread of its own; with the default policy the call might be
  // deferred until waited for, and the time limit would mean nothing.
  std::future<void> done = std::async(std::launch::async, call);
  if (done.wait_for(std::chrono::seconds(2)) == std::future_status::ready) return true;
  // Non-blocking, so that this open fails at once when no reader is waiting, instead of getting
  // stuck itself. Closing the writer then gives a waiting reader its end of file.
  const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (writer >= 0) close(writer);
  // The call refers to the caller's locals, so this function must not return while it still runs.
  done.wait();
  return false;
}

TEST(Sound, OnlyRegularWaveFilesAreWaveFilesAndNothingWaits) {
  QTemporaryDir dir;
  const std::string wave = dir.filePath("a.wav").toStdString();
  const std::string text = dir.filePath("b.wav").toStdString();
  const std::string fifo = dir.filePath("fifo.wav").toStdString();
  // The length is given explicitly because the header contains zero bytes, at the first of which a
  // plain literal would end.
  std::ofstream(wave, std::ios::binary) << std::string("RIFF\x24\0\0\0WAVEfmt ", 16) << std::string(32, '\0');
  std::ofstream(text) << "keine Welle, nur Text";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The text file carries the right extension, so the contents must decide. Opening a FIFO for
  // reading can block and /dev/zero never ends, so these two are where a careless check would
  // hang.
  const struct {
    std::string path;
    bool wave;
  } cases[] = {{wave, true},
               {text, false},
               {fifo, false},
               {"/dev/zero", false},
               {dir.path().toStdString(), false},
               {dir.filePath("fehlt.wav").toStdString(), false},
               {"", false}};
  QtHost host("/tmp");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Starts with the wrong answer, so a call that sets nothing fails the comparison.
    bool wave = !c.wave;
    EXPECT_TRUE(ReturnsWithoutWaiting([&] { wave = SoundPlayer::IsWaveFile(c.path); }, fifo));
    EXPECT_EQ(wave, c.wave);
    // Playing gets the same paths and must return promptly for each, even for those that are no
    // wave files; whether a sound is heard is not checked.
    EXPECT_TRUE(ReturnsWithoutWaiting([&] { host.PlaySoundAsync(c.path); }, fifo));
  }
}

}  // namespace
}  // namespace kl::test
