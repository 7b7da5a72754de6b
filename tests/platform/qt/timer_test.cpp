// Timer ticks on the Qt host: they keep coming while a box that a tick opened is open, also
// to the timer whose tick opened it, and while a second box opened by a later tick is open.
// A timer restarted or killed by its own tick keeps to that inside the tick's box. Every kind
// of loop a tick can open keeps the ticks coming.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include "platform/qt/qt_host.h"
#include "qt_test_support.h"

namespace kl::test {
namespace {

// Closes every box still open, so that a test whose ticks stop cannot hang.
void CloseBoxesLater(int milliseconds) {
  QTimer::singleShot(milliseconds, [] {
    while (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->done(0);
  });
}

struct NestedBoxes {
  int depth = 0;
  int opened = 0;
  std::vector<int> ticksAtDepth = std::vector<int>(3);
  int ticksAfterSecond = 0;
  bool done = false;
};

// The first tick opens a box; the third tick inside it opens a second one; three ticks later
// the second closes, three more and the first closes.
void OnTick(QtHost& host, NestedBoxes& s) {
  ++s.ticksAtDepth[static_cast<size_t>(s.depth)];
  auto closeTop = [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->done(0);
  };
  if (s.depth == 0 && s.opened == 0) {
    ++s.opened, ++s.depth;
    host.MessageBox({"erste", "Kostenlupe Alarm", MsgIcon::Information, MsgButtons::Ok, true});
    --s.depth;
    s.done = true;
  } else if (s.depth == 1 && s.opened == 1 && s.ticksAtDepth[1] == 3) {
    ++s.opened, ++s.depth;
    host.MessageBox({"zweite", "Kostenlupe Alarm", MsgIcon::Information, MsgButtons::Ok, true});
    --s.depth;
  } else if (s.depth == 2 && s.ticksAtDepth[2] == 3) {
    closeTop();
  } else if (s.depth == 1 && s.opened == 2 && ++s.ticksAfterSecond == 3) {
    closeTop();
  }
}

TEST(TimerTicks, KeepComingWhileBoxesOpenedByTicksAreOpen) {
  for (int id : {101, 102}) {
    SCOPED_TRACE(id);
    QtHost host("/tmp");
    RecordingEvents events;
    host.CreateCounterWindow("t", {0, 0, 120, 20}, events);
    NestedBoxes state;
    events.onTimer = [&](int) { OnTick(host, state); };
    CloseBoxesLater(3000);
    host.SetTimer(id, 10);
    EXPECT_TRUE(WaitFor([&] { return state.done; }, 4000));
    host.KillTimer(id);
    EXPECT_EQ(state.opened, 2);
    EXPECT_GE(state.ticksAtDepth[1], 6) << "ticks while the first box is open";
    EXPECT_EQ(state.ticksAtDepth[2], 3) << "ticks while both boxes are open";
  }
}

TEST(TimerTicks, OtherTimerTicksWhileABoxOfOneTimerIsOpen) {
  QtHost host("/tmp");
  RecordingEvents events;
  host.CreateCounterWindow("t", {0, 0, 120, 20}, events);
  int autoTicksInBox = 0;
  bool inBox = false, done = false;
  events.onTimer = [&](int id) {
    if (id == 102 && inBox && ++autoTicksInBox == 5) {
      qobject_cast<QMessageBox*>(QApplication::activeModalWidget())->done(0);
    }
    if (id != 101 || inBox || done) return;
    inBox = true;
    host.MessageBox({"Achtung", "Kostenlupe", MsgIcon::Information, MsgButtons::Ok, true});
    inBox = false;
    done = true;
  };
  CloseBoxesLater(3000);
  host.SetTimer(101, 10);
  host.SetTimer(102, 7);
  EXPECT_TRUE(WaitFor([&] { return done; }, 4000));
  EXPECT_EQ(autoTicksInBox, 5);
}

// A tick that restarts or kills its own timer before it opens a box: the restarted timer ticks
// inside the box (five ticks close it), the killed one stays silent until the box is closed.
TEST(TimerTicks, RestartOrKillByTheTickItselfHoldsInsideItsBox) {
  for (bool restart : {true, false}) {
    SCOPED_TRACE(restart ? "restarted" : "killed");
    QtHost host("/tmp");
    RecordingEvents events;
    host.CreateCounterWindow("t", {0, 0, 120, 20}, events);
    int ticksInBox = 0;
    bool inBox = false, done = false;
    events.onTimer = [&](int id) {
      if (inBox) {
        if (++ticksInBox == 5) qobject_cast<QMessageBox*>(QApplication::activeModalWidget())->done(0);
        return;
      }
      if (done) return;
      if (restart) {
        host.SetTimer(id, 7);
      } else {
        host.KillTimer(id);
      }
      inBox = true;
      host.MessageBox({"Achtung", "Kostenlupe", MsgIcon::Information, MsgButtons::Ok, true});
      inBox = false;
      done = true;
    };
    CloseBoxesLater(restart ? 3000 : 300);
    host.SetTimer(101, 10);
    EXPECT_TRUE(WaitFor([&] { return done; }, 4000));
    host.KillTimer(101);
    EXPECT_EQ(ticksInBox, restart ? 5 : 0);
  }
}

struct LoopKind {
  const char* name;
  std::function<void(QtHost&, const int& ticksInLoop)> open;
};

// Ends whatever loop is open on top: a box or a dialog, else a menu.
void EndTopLoop() {
  if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
    dialog->done(0);
  } else if (QWidget* popup = QApplication::activePopupWidget()) {
    popup->close();
  }
}

TEST(TimerTicks, KeepComingInEveryKindOfLoopATickOpens) {
  const LoopKind kinds[] = {
      {"box",
       [](QtHost& host, const int&) {
         host.MessageBox({"Achtung", "Kostenlupe", MsgIcon::Information, MsgButtons::Ok, true});
       }},
      {"menu",
       [](QtHost& host, const int&) {
         Menu menu;
         menu.AppendText("&Start", 100);
         host.TrackPopupMenu(menu, {10, 10}, false);
       }},
      {"dialog",
       [](QtHost& host, const int&) {
         DialogTemplate t;
         t.name = "LOOP";
         t.caption = "Schleife";
         t.width = 80;
         t.height = 40;
         t.controls = {{ControlKind::DefaultButton, kIdOk, "&OK", 20, 20, 41, 14}};
         DialogHandler handler;
         host.RunDialog(t, handler);
       }},
      {"font dialog",
       [](QtHost& host, const int&) {
         LogFont font;
         Color color = 0;
         host.ChooseFont(font, color);
       }},
      {"file dialog",
       [](QtHost& host, const int&) {
         host.OpenFileDialog({"Öffnen", "/tmp", "", "Klänge", "*.wav", "wav"});
       }},
      {"wait",
       [](QtHost& host, const int& ticksInLoop) {
         QElapsedTimer clock;
         clock.start();
         while (ticksInLoop < 5 && clock.elapsed() < 3000) host.PumpOneMessage(-1);
       }},
  };
  for (const LoopKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    QtHost host("/tmp");
    RecordingEvents events;
    host.CreateCounterWindow("t", {0, 0, 120, 20}, events);
    int ticksInLoop = 0;
    bool inLoop = false, done = false;
    events.onTimer = [&](int) {
      if (inLoop) {
        if (++ticksInLoop == 5) EndTopLoop();
        return;
      }
      if (done) return;
      inLoop = true;
      kind.open(host, ticksInLoop);
      inLoop = false;
      done = true;
    };
    QTimer::singleShot(3000, [] { EndTopLoop(); });
    host.SetTimer(101, 10);
    EXPECT_TRUE(WaitFor([&] { return done; }, 4000));
    host.KillTimer(101);
    EXPECT_EQ(ticksInLoop, 5);
  }
}

}  // namespace
}  // namespace kl::test
