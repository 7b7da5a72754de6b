/*
 * Drives the counter window's menus and mouse handlers directly on the fake host and checks what
 * they leave in the menus, the host and the settings file. A test first writes its settings, then
 * launches, then calls handlers such as OnCommand or OnLeftButtonDown. A menu choice comes back
 * later as a command, so time must advance before its effect is seen. A drag runs inside
 * OnMouseMove until the button is released, so the release has to be scheduled before that call.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/command_line.h"
#include "support/program_fixture.h"

namespace kl::test {
namespace {

class MenuTest : public ProgramTest {
 protected:
  // The extra lines follow the [intern] section, so they have to open with a section name of their
  // own; otherwise their keys would land in [intern].
  void LaunchKnown(std::vector<std::string> extra = {}, std::vector<std::string> args = {}) {
    std::vector<std::string> lines = {"[intern]", "firsttime=1"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    Settings(lines);
    Launch(std::move(args));
  }
  // Separators become "-", so a list comparison checks their places as well as the captions.
  std::vector<std::string> Texts(const Menu& menu) {
    std::vector<std::string> texts;
    for (const MenuItem& item : menu.Items()) texts.push_back(item.kind == MenuItem::Kind::Separator ? "-" : item.text);
    return texts;
  }
};

TEST_F(MenuTest, PopupMenuAsListed) {
  LaunchKnown();
  const Menu& menu = *W().popupMenu;
  EXPECT_EQ(Texts(menu),
            (std::vector<std::string>{"Start", "Tarifzone", "Optionen", "Hilfe", "Statistik/Tarif...", "Beenden"}));
  EXPECT_EQ(menu.At(0)->command, 101);
  EXPECT_EQ(menu.At(4)->command, 501);
  EXPECT_EQ(menu.At(5)->command, 601);
  EXPECT_EQ(Texts(*W().optionsMenu),
            (std::vector<std::string>{"Alarm...", "Protokoll...", "Einstellungen...", "-", "Auto-Modus",
                                      "Anrufliste des Routers übernehmen"}));
  EXPECT_EQ(Texts(*W().helpMenu),
            (std::vector<std::string>{"Inhalt", "Suchen", "Tarifzonen", "-", "Info über Kostenlupe..."}));
  // Eight commands cannot all sit in the six top entries, so FindCommand has to find them in the
  // submenus too.
  for (int command : {305, 301, 302, 304, 403, 402, 404, 401}) EXPECT_NE(menu.FindCommand(command), nullptr);
}

TEST_F(MenuTest, GermanZones) {
  LaunchKnown();
  const Menu& zones = *W().zoneMenus[0];
  EXPECT_EQ(Texts(zones), (std::vector<std::string>{"City/Nahbereich", "Region 50", "Region 200", "Fernzone", "-",
                                                    "Ausland ...", "Mobil ...", "Service ..."}));
  for (size_t g = 1; g <= 3; ++g) EXPECT_EQ(W().zoneMenus[g]->Count(), 9u);
  EXPECT_EQ(W().zoneMenus[1]->At(0)->text, "Vis-à-vis 1");
  // A zone's command is 1000 plus its number, and a grouped zone's number is 256 * group + place:
  // 2 * 256 + 3 = 515 gives 1515, the third entry of group 2.
  EXPECT_EQ(W().zoneMenus[2]->At(2)->command, 1515);
  EXPECT_TRUE(zones.At(0)->checked);
  EXPECT_TRUE(zones.At(0)->checkBitmap);
  EXPECT_EQ(W().currencySymbol, "DM");
}

TEST_F(MenuTest, ChoosingAZoneChecksItAndItsGroupAndWritesIt) {
  LaunchKnown();
  W().OnCommand(1515);
  const Menu& zones = *W().zoneMenus[0];
  EXPECT_FALSE(zones.At(0)->checked);
  // The groups follow the four plain zones and the separator, so group 2 stands at index 4 + 2 =
  // 6. Its entry is checked along with the zone inside it, and both marks must go when a plain
  // zone is chosen.
  EXPECT_TRUE(zones.At(6)->checked);  // "Mobil ..."
  EXPECT_TRUE(W().zoneMenus[2]->At(2)->checked);
  EXPECT_EQ(Ini("tarif", "aktiv"), "515");
  W().OnCommand(1002);
  EXPECT_FALSE(zones.At(6)->checked);
  EXPECT_FALSE(W().zoneMenus[2]->At(2)->checked);
  EXPECT_TRUE(zones.At(1)->checked);
  W().OnCommand(1005);  // no such zone: dropped
  EXPECT_EQ(W().activeZone, 2);
}

// The number after /z is a zone number as in the menus: 258 = 256 + 2 is the second zone of group
// 1. Refused are 5 (only four plain zones), 256 (group 1, place 0) and 1281 = 5 * 256 + 1 (there
// is no group 5). Without an accepted switch, zone 1 stays active.
TEST_F(MenuTest, ZoneSwitch) {
  struct Case {
    std::vector<std::string> args;
    uint16_t zone;
    const char* refused;  // the argument of the one error box, if any
  } cases[] = {
      {{"/z4"}, 4, nullptr},
      {{"/z5"}, 1, "/z5"},
      {{"/z258"}, 258, nullptr},
      {{"/z1281"}, 1, "/z1281"},
      {{"/z256"}, 1, "/z256"},
      {{"/Z3"}, 3, nullptr},
      {{"/zabc"}, 1, "/zabc"},
      {{"/z3abc"}, 1, "/z3abc"},
      // the last accepted one wins; a refused one in between changes nothing
      {{"/z4", "/z2"}, 2, nullptr},
      {{"/z4", "/z9"}, 4, "/z9"},
      {{"/z9", "/z3", "x", "/z258"}, 258, "/z9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // The previous case's window goes before the next launch, and its boxes are cleared so that
    // the count below belongs to this case alone.
    window.reset();
    host.boxes.clear();
    LaunchKnown({}, c.args);
    EXPECT_EQ(W().activeZone, c.zone);
    ASSERT_EQ(host.boxes.size(), c.refused ? 1u : 0u);
    if (c.refused) {
      EXPECT_EQ(host.boxes[0].text, "Fehler:\rUngültige Zone in Argument");
      EXPECT_EQ(host.boxes[0].caption, ReadArgument(c.refused, 6));
    }
  }
  EXPECT_EQ(Ini("tarif", "aktiv"), "");  // a switch never writes the zone
}

TEST_F(MenuTest, SwissZones) {
  LaunchKnown({"[tarif]", "basis=kostar02.dll"});
  // Five plain zones, the separator and three groups, which puts the separator at index 5.
  EXPECT_EQ(W().zoneMenus[0]->Count(), 5u + 1 + 3);
  EXPECT_EQ(W().zoneMenus[0]->At(5)->kind, MenuItem::Kind::Separator);
  EXPECT_EQ(W().currencySymbol, "Fr");
}

TEST_F(MenuTest, NoGroupsNoSeparator) {
  // The library has to be in the program's folder before the launch, because the settings name it
  // without a path.
  CopyFile(Fixture("fixture_minimal.dll"), dir.File("minimal.dll"));
  LaunchKnown({"[tarif]", "basis=minimal.dll"});
  EXPECT_EQ(Texts(*W().zoneMenus[0]), std::vector<std::string>{"Zone"});
}

TEST_F(MenuTest, RightButtonShowsTheMenuBesideThePointer) {
  LaunchKnown({"[optionen]", "position_x=100", "position_y=50"});
  host.menuChoice = [](const Menu&) { return 501; };
  W().OnRightButtonDown({7, 3});
  // The point is given within the window: 100 + 7 and 50 + 3 on the screen, then 2 pixels further
  // each way.
  EXPECT_EQ(host.menuPoint, (Point{109, 55}));
  EXPECT_FALSE(host.menuLeftTracks);
  EXPECT_FALSE(W().mouseBusy);
  EXPECT_TRUE(host.dialogsRun.empty());  // the command arrives afterwards
  host.Advance(1);
  EXPECT_EQ(host.dialogsRun, std::vector<std::string>{"DIALOG_4"});
}

TEST_F(MenuTest, MenuFollowsLeftButton) {
  LaunchKnown({"[optionen]", "menufollow_left=1"});
  W().OnRightButtonDown({0, 0});
  EXPECT_TRUE(host.menuLeftTracks);
}

class MouseTest : public MenuTest {};

TEST_F(MouseTest, ClickStartsAndStops) {
  LaunchKnown();
  W().OnLeftButtonDown({10, 5});
  W().OnMouseMove({12, 7}, true);  // 2 pixels: still a click
  W().OnLeftButtonUp({12, 7});
  EXPECT_TRUE(W().counting);
  EXPECT_EQ(W().popupMenu->At(0)->text, "Stop");
  Click();
  EXPECT_FALSE(W().counting);
  EXPECT_EQ(W().popupMenu->At(0)->text, "Start");
}

TEST_F(MouseTest, DragMovesTheWindowAndSavesItsPlace) {
  LaunchKnown();
  W().OnLeftButtonDown({10, 5});
  // The window keeps the grabbed point (10, 5) under the pointer, so a pointer at (210, 105) puts
  // its corner at (200, 100). The place comes from the host's pointer; the coordinates passed with
  // the release play no part.
  host.Schedule(20, [&] { host.pointer = {210, 105}; });
  host.Schedule(40, [&] { W().OnLeftButtonUp({0, 0}); });
  host.pointer = {13, 5};
  W().OnMouseMove({13, 5}, true);
  EXPECT_FALSE(W().counting);
  EXPECT_FALSE(W().dragging);
  EXPECT_EQ(host.window.left, 200);
  EXPECT_EQ(host.window.top, 100);
  EXPECT_EQ(Ini("optionen", "position_x"), "200");
  EXPECT_EQ(Ini("optionen", "position_y"), "100");
  window.reset();
  // Launched without writing settings again, so the place can only come from what the drag saved.
  Launch();
  EXPECT_EQ(host.window.left, 200);
}

// The place a drag ends at is one write of the settings file, whatever its size.
TEST_F(MouseTest, DragSavesBothCoordinatesInOneWrite) {
  if (BytesWritten() < 0) GTEST_SKIP() << "no I/O counts in /proc/self/io";
  LaunchKnown({"[optionen]", "position_x=300", "position_y=200", "; " + std::string(1 << 20, 'c')});
  W().OnLeftButtonDown({10, 5});
  host.Schedule(20, [&] { host.pointer = {160, 105}; });
  host.Schedule(40, [&] { W().OnLeftButtonUp({0, 0}); });
  host.pointer = {307, 205};
  long long before = BytesWritten();
  W().OnMouseMove({7, 5}, true);
  long long written = BytesWritten() - before;
  // The long comment line makes the file slightly larger than 1 MiB. One rewrite therefore stays
  // between 1 and 2 MiB, while one for each coordinate would exceed 2 MiB.
  EXPECT_GT(written, 1 << 20);
  EXPECT_LT(written, 2 << 20);
  EXPECT_NE(ReadFile(IniPath()).find("[optionen]\r\nposition_x=150\r\nposition_y=100\r\n;"), std::string::npos);
}

// Three pixels away from the press in any direction begin a drag; two stay a click.
TEST_F(MouseTest, DragBeginsThreePixelsAwayInEveryDirection) {
  // The distance counts on each axis separately: (12, 7) is about 2.8 pixels from (10, 5) in a
  // straight line, but only 2 on either axis, so it stays a click.
  const struct {
    Point moved;
    bool drags;
  } cases[] = {{{13, 5}, true},  {{7, 5}, true},  {{10, 8}, true},  {{10, 2}, true},
               {{12, 7}, false}, {{8, 3}, false}, {{12, 3}, false}, {{8, 7}, false}};
  LaunchKnown({"[optionen]", "position_x=300", "position_y=200"});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.moved.x) + "," + std::to_string(c.moved.y));
    const bool wasCounting = W().counting;
    W().OnLeftButtonDown({10, 5});
    // The pointer ends away from the point of the move, so the window's final place shows that the
    // drag followed the pointer.
    host.pointer = {300 + c.moved.x - 40, 200 + c.moved.y - 30};
    // A drag returns from OnMouseMove only after the release, so that is scheduled beforehand; for
    // a click it is sent after the move.
    if (c.drags) host.Schedule(20, [&] { W().OnLeftButtonUp(c.moved); });
    W().OnMouseMove(c.moved, true);
    if (!c.drags) W().OnLeftButtonUp(c.moved);
    EXPECT_EQ(W().counting != wasCounting, !c.drags) << "a click starts or stops";
    if (c.drags) {
      EXPECT_EQ(host.window.left, host.pointer.x - 10);
      EXPECT_EQ(host.window.top, host.pointer.y - 5);
    }
  }
}

TEST_F(MouseTest, NoDragWithShiftOrAnotherButton) {
  LaunchKnown();
  W().OnLeftButtonDown({10, 5});
  // With false as the second argument no distance begins a drag, so the release 20 pixels away
  // still counts as a click.
  W().OnMouseMove({30, 5}, false);
  W().OnLeftButtonUp({30, 5});
  EXPECT_TRUE(W().counting);
  EXPECT_EQ(host.window.left, 0);
}

TEST_F(MouseTest, TicksGoOnWhileDragging) {
  LaunchKnown();
  Click();
  W().OnLeftButtonDown({10, 5});
  // The release falls between two ticks, at 3.5 s, so the display must have reached exactly 3
  // seconds during the drag.
  host.Schedule(3500, [&] { W().OnLeftButtonUp({0, 0}); });
  W().OnMouseMove({20, 5}, true);
  EXPECT_EQ(host.displayText, "0.12 DM - 00:03 - (04%)");
}

TEST_F(MouseTest, EitherButtonPressClosesTheHint) {
  for (bool right : {false, true}) {
    SCOPED_TRACE(right ? "right" : "left");
    window.reset();
    LaunchKnown();
    host.pointerOver = true;
    host.AdvanceSeconds(2);
    ASSERT_TRUE(W().hintVisible);
    if (right) {
      W().OnRightButtonDown({1, 1});
    } else {
      W().OnLeftButtonDown({1, 1});
    }
    EXPECT_FALSE(W().hintVisible);
    EXPECT_FALSE(host.hintShown);
  }
}

TEST_F(MouseTest, CursorFollowsTheState) {
  LaunchKnown();
  W().OnMouseMove({1, 1}, false);
  EXPECT_EQ(host.cursor, CursorKind::Idle);
  Click();
  W().OnMouseMove({1, 1}, false);
  EXPECT_EQ(host.cursor, CursorKind::Counting);
}

}  // namespace
}  // namespace kl::test
