// The options dialog's port test, with a fake options dialog and the fake lines.
#include <gtest/gtest.h>

#include "automode/auto_fixture.h"

namespace kl::test {
namespace {

class NoHandler : public DialogHandler {};

// The options dialog as far as the port test reads it: its port list.
DialogTemplate PortListDialog() {
  DialogTemplate dialog;
  dialog.name = "DIALOG_9";
  ControlTemplate list;
  list.kind = ControlKind::ComboBox;
  list.id = 301;
  dialog.controls.push_back(list);
  return dialog;
}

struct PortTestCase {
  const char* name;
  std::vector<std::string> keys;
  bool counting;
  int chosen;  // index in the port list
  std::vector<MsgResult> answers;
  std::vector<std::string> boxes;  // "caption|text" of every box, in order
  bool confirmed;
  bool onAfter;
  int portAfter;
  bool visibleAfter = true;
};

constexpr const char* kAsk = "Auto-Modus einrichten?\r(Oder später: Menü, Optionen/Auto-Modus)";
constexpr const char* kSetUp = "Hinweis|Auto-Modus erfolgreich eingerichtet.";

class PortTestTest : public AutoModeTest, public ::testing::WithParamInterface<PortTestCase> {
 protected:
  PortTestTest() {
    lines.AddDevice("/dev/ttyS0").lines = TIOCM_CTS | TIOCM_DSR;
    lines.AddFile("/sys/class/tty/ttyS0/port", "0x3F8\n");
    lines.AddDevice("/dev/ttyS2").lines = TIOCM_CTS | TIOCM_DSR;
    lines.AddFile("/sys/class/tty/ttyS2/port", "0x3E8\n");
    lines.AddDevice("/dev/ttyS3").uartType = 0;
  }
  DialogTemplate options = PortListDialog();
  NoHandler handler;
};

TEST_P(PortTestTest, StepsAndTheirBoxes) {
  const PortTestCase& c = GetParam();
  LaunchAuto(c.keys);
  if (c.counting) {
    SetLines(TIOCM_CTS | TIOCM_DSR | TIOCM_CAR);
    host.Advance(3000);
    ASSERT_TRUE(W().counting);
  }
  FakeDialog dialog(host, options, handler);
  for (const char* port : {"COM1", "COM2", "COM3", "COM4"}) dialog.ListAdd(301, port);
  dialog.ListSelect(301, c.chosen);
  for (MsgResult answer : c.answers) host.boxAnswers.push_back([answer](const MessageBoxSpec&) { return answer; });
  host.boxes.clear();

  EXPECT_EQ(W().PortTest(dialog), c.confirmed);
  std::vector<std::string> boxes;
  for (const MessageBoxSpec& box : host.boxes) {
    boxes.push_back(box.caption + "|" + box.text);
    EXPECT_EQ(box.ownerDialog, &dialog) << box.text;
  }
  EXPECT_EQ(boxes, c.boxes);
  EXPECT_EQ(W().autoMode, c.onAfter);
  if (c.onAfter) {
    EXPECT_EQ(W().comPort, c.portAfter);
  }
  EXPECT_EQ(Ini("auto", "com_port"), std::to_string(c.portAfter));
  if (!c.onAfter && !c.counting) {
    EXPECT_EQ(host.displayText, " > Start < ");
    EXPECT_EQ(lines.OurDescriptors(), 0);
  }
  EXPECT_EQ(host.visible, c.visibleAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortTestTest,
    ::testing::Values(
        PortTestCase{"FreePortSetUp",
                     {},
                     false,
                     1,
                     {MsgResult::Yes},
                     {std::string("Hinweis|COM2 an 02F8h ist frei.\r\r") + kAsk, kSetUp},
                     true,
                     true,
                     2},
        PortTestCase{"NoController",
                     {},
                     false,
                     3,
                     {},
                     {"Fehler (2)|Zugriff auf Schnittstelle COM4 an 02E8h verwehrt.\r"},
                     false,
                     false,
                     2},
        PortTestCase{"AlreadySetUp",
                     {"COM_Port=1", "auto=1"},
                     false,
                     0,
                     {},
                     {"Hinweis|COM1 an 03F8h ist frei.\r\rAuto-Modus ist bereits eingerichtet."},
                     false,
                     true,
                     1},
        PortTestCase{"MovedToAnotherPort",
                     {"COM_Port=1", "auto=1"},
                     false,
                     2,
                     {MsgResult::Yes},
                     {std::string("Hinweis|COM3 an 03E8h ist frei.\r\r") + kAsk, kSetUp},
                     true,
                     true,
                     3},
        PortTestCase{"ReadyToSendTestOff",
                     {"auto_methode=263"},
                     false,
                     1,
                     {MsgResult::No},
                     {std::string("Hinweis|COM2 an 02F8h ist frei.\rSendebereit nicht geprüft.\r\r") + kAsk},
                     false,
                     false,
                     2},
        PortTestCase{"RunCounting",
                     {"auto=1"},
                     true,
                     1,
                     {},
                     {"Hinweis|Da der Gebührenzähler gerade läuft kann kein Test ausgeführt werden. Zuerst alten "
                      "COM-Port freigeben."},
                     false,
                     true,
                     2},
        PortTestCase{"HiddenStaysHidden",
                     {"auto_unsichtbar=10"},
                     false,
                     1,
                     {MsgResult::No},
                     {std::string("Hinweis|COM2 an 02F8h ist frei.\r\r") + kAsk},
                     false,
                     false,
                     2,
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

// Never set up before: command 304 asks its first-time question before it switches on.
TEST_F(AutoModeTest, PortTestBeforeTheFirstSwitchOnAsksFirst) {
  LaunchAuto({}, {}, 0);
  DialogTemplate options = PortListDialog();
  NoHandler handler;
  FakeDialog dialog(host, options, handler);
  for (const char* port : {"COM1", "COM2", "COM3", "COM4"}) dialog.ListAdd(301, port);
  dialog.ListSelect(301, 1);
  host.AnswerBoxes({MsgResult::Yes, MsgResult::No});
  host.dialogScripts.push_back([](FakeDialog& second) { second.Click(kIdCancel); });
  host.boxes.clear();
  EXPECT_TRUE(W().PortTest(dialog));
  ASSERT_EQ(host.boxes.size(), 3u);
  EXPECT_EQ(host.boxes[1].caption, "Auto-Modus");
  EXPECT_EQ(host.boxes[2].text, "Auto-Modus erfolgreich eingerichtet.");
  EXPECT_EQ(Ini("intern", "firstauto"), "2");
  EXPECT_TRUE(W().autoMode);
}

}  // namespace
}  // namespace kl::test
