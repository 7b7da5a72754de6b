/*
 * Covers both sides of starting the program a second time. HandlePreviousInstance is the second
 * copy's side: it asks the first copy whether it is visible, shows a box or a choice dialog, and
 * sends requests through FirstCopy, which is faked here. CounterWindowPeer is the first copy's
 * side and turns requests into actions of a real counter window on the fake host. Between them
 * lies a text form of the requests, which must decode back to the same request or to nothing.
 */
#include "app/previous_instance.h"

#include <gtest/gtest.h>

#include <array>

#include "app/templates.h"
#include "support/program_fixture.h"

namespace kl::test {
namespace {

// Plays the running copy. Visibility answers are used up in order, and once none is left the copy
// counts as gone, so the length of the list decides at which question it disappears. Requests are
// only recorded.
class FakeFirstCopy : public FirstCopy {
 public:
  std::optional<bool> IsVisible() override {
    if (visibleAnswers.empty()) return std::nullopt;
    std::optional<bool> answer = visibleAnswers.front();
    visibleAnswers.erase(visibleAnswers.begin());
    return answer;
  }
  bool Send(PeerRequest request) override {
    sent.push_back(request);
    return true;
  }
  std::vector<std::optional<bool>> visibleAnswers;
  std::vector<PeerRequest> sent;
};

// Hands out libraries without entries and notes their names.
class NotingLoader : public LibraryLoader {
 public:
  struct Empty : Library {
    void* Symbol(const char*) const override { return nullptr; }
  };
  std::unique_ptr<Library> Load(const std::string& fileName) override {
    loaded.push_back(fileName);
    return std::make_unique<Empty>();
  }
  std::vector<std::string> loaded;
};

class PreviousInstanceTest : public ::testing::Test {
 protected:
  // Scripts the next choice dialog. It also checks that 101 is preselected, and a radio of 0
  // leaves that choice alone. Both values are captured by copy because the script runs after this
  // method has returned.
  void Choose(int radio, int button = kIdOk) {
    host.dialogScripts.push_back([=](FakeDialog& d) {
      EXPECT_TRUE(d.IsChecked(101));
      if (radio) d.Click(radio);
      d.Click(button);
    });
  }
  FakeClock clock;
  // Built from the clock, so it must stay declared after it: members are initialized in the order
  // of their declaration.
  FakeHost host{clock};
  FakeFirstCopy first;
  NotingLoader loader;
};

// The switch ends the second copy without a box or a request, although a first copy is there to
// talk to.
TEST_F(PreviousInstanceTest, OnceOnlyEndsSilently) {
  HandlePreviousInstance(host, loader, &first, {"/ONCEONLY"});
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_TRUE(first.sent.empty());
}

// A null first copy means that none was found, and is reported as error 01. The box has no owner
// window.
TEST_F(PreviousInstanceTest, FirstCopyNotFound) {
  HandlePreviousInstance(host, loader, nullptr, {});
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Fehler 01 beim Lokalisieren erster Instanz.");
  EXPECT_EQ(host.boxes[0].icon, MsgIcon::Stop);
  EXPECT_FALSE(host.boxes[0].owned);
}

TEST_F(PreviousInstanceTest, VisibleFirstCopyGetsFocusAndMenu) {
  first.visibleAnswers = {true};
  HandlePreviousInstance(host, loader, &first, {});
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Kostenlupe läuft bereits und ist sichtbar.\r\rNehmen Sie Einstellungen direkt vor!");
  EXPECT_EQ(host.boxes[0].caption, "Kostenlupe");
  EXPECT_EQ(first.sent, std::vector<PeerRequest>{PeerRequest::FocusAndPopup});
}

TEST_F(PreviousInstanceTest, HiddenFirstCopyChoices) {
  struct Case {
    int radio;
    int button;
    // The exact order counts. For ending the program the statistics dialog must be closed before
    // command 601 is sent.
    std::vector<PeerRequest> sent;
  } cases[] = {
      {0, kIdOk, {PeerRequest::CloseStatistics, PeerRequest::Command601}},
      {102, kIdOk, {PeerRequest::Show}},
      {103, kIdOk, {PeerRequest::Command501}},
      {103, kIdCancel, {}},
  };
  for (const Case& c : cases) {
    first.sent.clear();
    // Two answers are needed, because the first copy is asked once before the dialog and again
    // after it.
    first.visibleAnswers = {false, false};
    Choose(c.radio, c.button);
    HandlePreviousInstance(host, loader, &first, {});
    EXPECT_EQ(first.sent, c.sent) << c.radio;
  }
  EXPECT_EQ(host.dialogsRun.back(), "DIALOG_1");
}

TEST_F(PreviousInstanceTest, ChoiceDialogHasTheLookOfTheControlsLibrary) {
  first.visibleAnswers = {false, false};
  const Library* during = nullptr;
  host.dialogScripts.push_back([&](FakeDialog& d) {
    // Noted from inside the dialog, the only time at which the library has to be bound. After the
    // call the host must hold no pointer to it, since the loader's library is gone by then.
    during = host.controlsLibrary;
    d.Click(kIdCancel);
  });
  HandlePreviousInstance(host, loader, &first, {});
  EXPECT_EQ(loader.loaded, std::vector<std::string>{"bwcc.dll"});
  EXPECT_NE(during, nullptr);
  EXPECT_EQ(host.controlsLibrary, nullptr) << "unbound before the library goes";
  const DialogTemplate& t = PreviousInstanceTemplate();
  const ControlTemplate& panel = t.controls.front();
  EXPECT_EQ(panel.id, 190);
  EXPECT_EQ(panel.kind, ControlKind::ShadePanel);
  // The panel begins at 0,0 and has the size of the template, so it covers the whole dialog.
  EXPECT_EQ((std::array{panel.x, panel.y, panel.width, panel.height}), (std::array{0, 0, t.width, t.height}));
}

TEST_F(PreviousInstanceTest, FirstCopyGoneWhileAsking) {
  // Only the first question gets an answer. The second, after the choice, finds the copy gone,
  // which gives error 02, and the chosen request isn't sent.
  first.visibleAnswers = {false};
  Choose(103);
  HandlePreviousInstance(host, loader, &first, {});
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Fehler 02 beim Lokalisieren erster Instanz.");
  EXPECT_TRUE(first.sent.empty());
}

class PeerTest : public ProgramTest {};

TEST_F(PeerTest, FirstCopyAnswersSecondCopy) {
  Settings({"[intern]", "firsttime=1"});
  Launch();
  CounterWindowPeer peer(W());
  EXPECT_TRUE(peer.IsVisible());
  peer.FocusAndPopup();
  EXPECT_TRUE(host.focused);
  // A request carries no pointer position, so the menu opens from the fixed point 5,5 of the
  // window, moved by the same 2 pixels as for the right button.
  EXPECT_EQ(host.menuPoint, (Point{5 + 2, 5 + 2}));
  peer.Command(123);  // not a command a second copy may send
  host.Advance(1);
  EXPECT_TRUE(host.dialogsRun.empty());
  // "beenden" while the statistics dialog is open: the dialog closes, then the program ends.
  host.dialogScripts.push_back([&](FakeDialog&) {
    peer.CloseStatistics();
    peer.Command(601);
  });
  peer.Command(501);
  host.Advance(1);
  EXPECT_EQ(host.dialogsRun, std::vector<std::string>{"DIALOG_4"});
  // Command 601 was sent while the dialog was still open, so the end of the program is checked
  // after the host has had another turn.
  host.Advance(1);
  EXPECT_TRUE(host.destroyed);
}

// Requests that arrive while the menu or the statistics dialog is open (the link delivers them
// from that loop) bring the open one to the front.
TEST_F(PeerTest, FloodOfRequestsNestsNoMenuAndNoDialog) {
  Settings({"[intern]", "firsttime=1"});
  Launch();
  CounterWindowPeer peer(W());
  int depth = 0;
  host.menuChoice = [&](const Menu&) {
    // Only the first menu sends the flood. If menus did nest, the count below would show it
    // instead of the test recursing without end.
    if (depth++ == 0) {
      for (int i = 0; i < 50; ++i) peer.FocusAndPopup();
    }
    return 0;
  };
  peer.FocusAndPopup();
  EXPECT_EQ(host.menusShown, 1);
  EXPECT_EQ(host.menusRaised, 50);
  // Removed so that the menu opened at the end of the test no longer sends requests or changes the
  // counter.
  host.menuChoice = nullptr;
  host.dialogScripts.push_back([&](FakeDialog& d) {
    for (int i = 0; i < 50; ++i) peer.Command(501);
    d.Click(kIdOk);
  });
  peer.Command(501);
  EXPECT_EQ(host.dialogsRun, std::vector<std::string>{"DIALOG_4"});
  EXPECT_EQ(host.dialogsRaised.size(), 50u);
  // Once closed, they open again.
  peer.Command(501);
  peer.FocusAndPopup();
  EXPECT_EQ(host.dialogsRun.size(), 2u);
  EXPECT_EQ(host.menusShown, 2);
}

// Each request survives encoding and decoding. Other text decodes to nothing: the match is exact,
// so an unlisted command number, capitals or two requests joined by a line break are dropped
// whole.
TEST(PeerWire, OnlyKnownRequests) {
  for (PeerRequest r : {PeerRequest::IsVisible, PeerRequest::FocusAndPopup, PeerRequest::Show, PeerRequest::Command501,
                        PeerRequest::Command601, PeerRequest::CloseStatistics}) {
    EXPECT_EQ(DecodeRequest(EncodeRequest(r)), r);
  }
  for (const char* garbage : {"", "command 302", "COMMAND 601", "popup\nshow", "\x01\x02"}) {
    EXPECT_EQ(DecodeRequest(garbage), std::nullopt) << garbage;
  }
}

}  // namespace
}  // namespace kl::test
