// The options dialog's port test, with a fake options dialog and the fake lines.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "automode/auto_fixture.h"
#include "support/fake_call_monitor.h"
#include "support/name_sandbox.h"

namespace kl::test {
namespace {

// Drives the options dialog's connection test, W().PortTest, and checks the boxes it shows, its
// return value, the mode and the stored settings afterwards. The serial cases pick a port from the
// dialog's list over the fake lines; the monitor cases put an address into a second control, and a
// loopback server plays the other end while the fake clock is held back to its pace. The tests
// launch the program first, then fill a dialog, queue the box answers and empty the list of boxes,
// so that what is compared comes from the connection test and not from the launch.
class NoHandler : public DialogHandler {};

// The options dialog as far as the port test reads it: its port list.
DialogTemplate PortListDialog() {
  DialogTemplate dialog;
  dialog.name = "DIALOG_9";
  ControlTemplate list;
  list.kind = ControlKind::ComboBox;
  // PortTest reads the choice through this id; the tests fill and select the list through the same
  // one.
  list.id = 301;
  dialog.controls.push_back(list);
  return dialog;
}

struct PortTestCase {
  const char* name;
  std::vector<std::string> keys;
  bool counting;
  // Counts from 0, so 1 is COM2.
  int chosen;  // index in the port list
  // Queued in the order of the boxes. FreePortSetUp shows two boxes but gives one answer, since
  // the second merely reports success.
  std::vector<MsgResult> answers;
  std::vector<std::string> boxes;  // "caption|text" of every box, in order
  // PortTest's return value: true when the test itself has set the mode up, so AlreadySetUp
  // expects false although the mode is on.
  bool confirmed;
  bool onAfter;
  // The port in the settings, compared in every case. NoController picks COM4 and still expects 2:
  // a failed test leaves the stored port alone.
  int portAfter;
  bool visibleAfter = true;
};

constexpr const char* kAsk = "Auto-Modus einrichten?\r(Oder später: Menü, Optionen/Auto-Modus)";
constexpr const char* kSetUp = "Hinweis|Auto-Modus erfolgreich eingerichtet.";

class PortTestTest : public AutoModeTest, public ::testing::WithParamInterface<PortTestCase> {
 protected:
  // The devices are in place before the test body calls LaunchAuto, because a case with auto=1
  // needs its port at launch. ttyS3 gets no address file, and its box still names 02E8h, COM4's
  // standard address.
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
  // With the mode on, the carrier line starts a run at the next look at the lines, which 3000 ms
  // of the fake clock bring about.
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
  // With the mode off, the test must have put things back: the start text is on the display and
  // the descriptor it used is closed.
  if (!c.onAfter && !c.counting) {
    EXPECT_EQ(host.displayText, " > Start < ");
    EXPECT_EQ(lines.OurDescriptors(), 0);
  }
  EXPECT_EQ(host.visible, c.visibleAfter);
}

// auto_methode=263 is 0x0107, which is 0x010F without the bit 0x0008 of the ready-to-send test;
// the port still passes, and the box adds that this was not checked. Picking COM1 while the mode
// already uses it ends with a notice and no question, while COM3 asks and, on Yes, moves the
// stored port from 1 to 3. RunCounting gets a refusal as its one box.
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
  // Yes goes to the question after the port test, No to the first-time question in boxes[1]. That
  // No does not stop the set-up: PortTest still returns true, the mode is on and the third box
  // reports success.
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

// The options dialog as far as the call monitor's test reads it: port list and address field.
DialogTemplate MonitorFieldDialog() {
  // Builds on the port list, so both ways stay open: with text in control 307 PortTest tries the
  // monitor; without text, or without the control as in the cases above, it tries the chosen port.
  DialogTemplate dialog = PortListDialog();
  ControlTemplate field;
  field.kind = ControlKind::Edit;
  field.id = 307;
  dialog.controls.push_back(field);
  return dialog;
}

// What the fake monitor does with the test's connection.
enum class Monitor { Quiet, SendsACall, SendsOther, AnswersAsAWebServer, Drops, Refuses };

struct MonitorTestCase {
  const char* name;
  Monitor monitor;
  std::string field;  // "@" stands for the fake monitor's address
  std::vector<MsgResult> answers;
  std::vector<std::string> boxes;  // "caption|text", "@" for the address as shown
  bool confirmed = false;
  // The default expects an empty entry: a failed or declined test stores no address.
  std::string storedAfter = "";  // [auto] anrufmonitor afterwards, "@" for the address
  bool names = false;            // the field names a host of the sandbox's name server
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages;
// otherwise it would dump the struct's bytes.
void PrintTo(const MonitorTestCase& c, std::ostream* out) { *out << c.name; }

std::string Replaced(std::string text, char mark, const std::string& by) {
  // The search goes on behind the inserted text, so a replacement that contains the mark itself
  // cannot loop for ever.
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size())) {
    text.replace(at, 1, by);
  }
  return text;
}

// "@" for the fake monitor's address, "%" for its port.
std::string WithAddress(const std::string& text, const std::string& address) {
  return Replaced(Replaced(text, '@', address), '%', address.substr(address.rfind(':') + 1));
}

constexpr const char* kExamples = "\r\rBeispiele: fritz.box, 192.168.178.1, fritz.box:1012, [fd00::1]:1012";

constexpr const char* kReachable = "Hinweis|Anrufmonitor @ ist erreichbar.\r\r";

class MonitorPortTestTest : public AutoModeTest, public ::testing::WithParamInterface<MonitorTestCase> {
 protected:
  // The fake clock runs ahead of the socket and the name's resolution (a thread of the C
  // library): every 10 ms of the program's waiting take 2 ms of real time, and the fake monitor
  // takes the connection when it comes.
  void Pace(const std::function<void()>& accepted) {
    // Clearing the flag ends the chain: the step still scheduled returns here without scheduling
    // another.
    if (!pacing) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Once a connection is taken the flag stops further tries, so the monitor's reaction happens a
    // single time.
    if (!connectionTaken && server.Accept(0)) {
      connectionTaken = true;
      accepted();
    }
    // One second of the program's clock makes 100 steps and so takes at least 0.2 s of real time.
    // The callback is captured by value because the step runs after this call has returned.
    host.Schedule(10, [this, accepted] { Pace(accepted); });
  }
  bool RunTest(FakeDialog& dialog, Monitor monitor) {
    // Stays empty for Quiet and Refuses: the first takes the connection and says nothing, the
    // second gets none to take.
    std::function<void()> accepted = [] {};
    if (monitor == Monitor::SendsACall) accepted = [this] { server.SendLine(kCallLine); };
    if (monitor == Monitor::SendsOther) accepted = [this] { server.SendLine("SSH-2.0-OpenSSH_9.2"); };
    if (monitor == Monitor::AnswersAsAWebServer) {
      accepted = [this] { server.Send("HTTP/1.1 408 Request Timeout\r\nConnection: close\r\n\r\n"); };
    }
    if (monitor == Monitor::Drops) accepted = [this] { server.Drop(); };
    if (monitor == Monitor::Refuses) server.StopListening();
    // Must come before Pace, which returns at once while the flag is down. PortTest's own waiting
    // moves the fake clock and with it the scheduled steps.
    pacing = true;
    Pace(accepted);
    bool confirmed = W().PortTest(dialog);
    pacing = false;
    return confirmed;
  }
  static constexpr const char* kCallLine = "20.12.26 11:00:00;CALL;1;2;5551234;030123456;SIP0;";
  FakeCallMonitor server;
  bool pacing = false, connectionTaken = false;
  DialogTemplate options = MonitorFieldDialog();
  NoHandler handler;
};

TEST_P(MonitorPortTestTest, TriesTheAddressAndReports) {
  const MonitorTestCase& c = GetParam();
  // Three of the cases resolve a name; the rest do without the sandbox, as they use the loopback
  // address or a text that is no address.
  if (c.names) KL_NEEDS_NAME_SANDBOX();
  LaunchAuto({});
  FakeDialog dialog(host, options, handler);
  for (const char* port : {"COM1", "COM2", "COM3", "COM4"}) dialog.ListAdd(301, port);
  dialog.ListSelect(301, 1);
  dialog.SetItemText(307, WithAddress(c.field, server.Address()));
  for (MsgResult answer : c.answers) host.boxAnswers.push_back([answer](const MessageBoxSpec&) { return answer; });
  host.boxes.clear();

  EXPECT_EQ(RunTest(dialog, c.monitor), c.confirmed);
  std::vector<std::string> boxes, expected;
  for (const MessageBoxSpec& box : host.boxes) {
    boxes.push_back(box.caption + "|" + box.text);
    EXPECT_EQ(box.ownerDialog, &dialog) << box.text;
  }
  for (const std::string& box : c.boxes) expected.push_back(WithAddress(box, server.Address()));
  EXPECT_EQ(boxes, expected);
  EXPECT_EQ(Ini("auto", "anrufmonitor"), WithAddress(c.storedAfter, server.Address()));
  EXPECT_EQ(W().autoMode, c.confirmed);
  EXPECT_EQ(W().callMonitor != nullptr, c.confirmed) << "set up on the monitor, not on the port";
  EXPECT_EQ(Ini("auto", "com_port"), "2");
  EXPECT_EQ(lines.OurDescriptors(), 0) << "the serial port is not touched";
}

// A text that is no address gets a box without caption, in which the outer blanks are gone: "
// fritz.box:1O12 " fails on the letter O among the digits, and 65536 is one above the highest
// port, 65535. A name typed without a port is shown with 1012. The failures have their own codes
// (-21 refused, -22 lost, -24 unknown name, -25 silent name server, -26 foreign answer) and bring
// no question, so those rows queue no answer. SetUpWithYes stores the address without its blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorPortTestTest,
    ::testing::Values(
        MonitorTestCase{"QuietMonitor", Monitor::Quiet, "@", {MsgResult::No}, {std::string(kReachable) + kAsk}},
        MonitorTestCase{
            "MonitorReportingACall", Monitor::SendsACall, "@", {MsgResult::No}, {std::string(kReachable) + kAsk}},
        MonitorTestCase{"SomethingElseAnswers",
                        Monitor::SendsOther,
                        "@",
                        {},
                        {"Fehler (-26)|Zugriff auf Anrufmonitor @ verwehrt.\rDie Gegenstelle antwortet nicht wie ein "
                         "Anrufmonitor."}},
        MonitorTestCase{"AWebServerAnswers",
                        Monitor::AnswersAsAWebServer,
                        "@",
                        {},
                        {"Fehler (-26)|Zugriff auf Anrufmonitor @ verwehrt.\rDie Gegenstelle antwortet nicht wie ein "
                         "Anrufmonitor."}},
        MonitorTestCase{"DroppedAtOnce",
                        Monitor::Drops,
                        "@",
                        {},
                        {"Fehler (-22)|Zugriff auf Anrufmonitor @ verwehrt.\rVerbindung verloren."}},
        MonitorTestCase{"Refused",
                        Monitor::Refuses,
                        "@",
                        {},
                        {"Fehler (-21)|Zugriff auf Anrufmonitor @ verwehrt.\rVerbindung abgewiesen.\r\rDer "
                         "Anrufmonitor wird an einem Telefon des Routers mit #96*5* eingeschaltet."}},
        // The words of the options dialog's OK.
        MonitorTestCase{"BlankInTheName",
                        Monitor::Quiet,
                        "fritz box",
                        {},
                        {std::string("|Die Adresse des Anrufmonitors ist ungültig: fritz box") + kExamples}},
        MonitorTestCase{"TypoInThePort",
                        Monitor::Quiet,
                        " fritz.box:1O12 ",
                        {},
                        {std::string("|Die Adresse des Anrufmonitors ist ungültig: fritz.box:1O12") + kExamples}},
        MonitorTestCase{"PortOutOfRange",
                        Monitor::Quiet,
                        "fritz.box:65536",
                        {},
                        {std::string("|Die Adresse des Anrufmonitors ist ungültig: fritz.box:65536") + kExamples}},
        MonitorTestCase{"RouterByName",
                        Monitor::Quiet,
                        "router.test:%",
                        {MsgResult::No},
                        {std::string("Hinweis|Anrufmonitor router.test:% ist erreichbar.\r\r") + kAsk},
                        false,
                        "",
                        true},
        MonitorTestCase{"UnknownName",
                        Monitor::Quiet,
                        "nirgends.test",
                        {},
                        {"Fehler (-24)|Zugriff auf Anrufmonitor nirgends.test:1012 verwehrt.\rDer Name nirgends.test "
                         "ist unbekannt."},
                        false,
                        "",
                        true},
        MonitorTestCase{"SilentNameServer",
                        Monitor::Quiet,
                        "stumm.test",
                        {},
                        {"Fehler (-25)|Zugriff auf Anrufmonitor stumm.test:1012 verwehrt.\rDer Name stumm.test lässt "
                         "sich nicht auflösen: der Namensdienst antwortet nicht."},
                        false,
                        "",
                        true},
        MonitorTestCase{"SetUpWithYes",
                        Monitor::Quiet,
                        "  @ ",
                        {MsgResult::Yes},
                        {std::string(kReachable) + kAsk, kSetUp},
                        true,
                        "@"}),
    [](const auto& info) { return std::string(info.param.name); });

// The program's own connection to the monitor is kept through the test: a router serves several.
TEST_F(MonitorPortTestTest, SameMonitorWhileTheModeWatchesItIsAlreadySetUp) {
  LaunchAuto({"auto=1", "anrufmonitor=" + server.Address()});
  ASSERT_TRUE(W().autoMode);
  // Kept for comparison alone: the same pointer afterwards shows that the program did not replace
  // its monitor for the test.
  const CallMonitor* watching = W().callMonitor.get();
  FakeDialog dialog(host, options, handler);
  for (const char* port : {"COM1", "COM2", "COM3", "COM4"}) dialog.ListAdd(301, port);
  dialog.ListSelect(301, 1);
  dialog.SetItemText(307, server.Address());
  host.boxes.clear();
  // Reachable, yet false: nothing was set up, because the mode is watching this address already.
  EXPECT_FALSE(RunTest(dialog, Monitor::Quiet));
  ASSERT_EQ(host.boxes.size(), 1u) << BoxTexts();
  EXPECT_EQ(host.boxes[0].text,
            WithAddress("Anrufmonitor @ ist erreichbar.\r\rAuto-Modus ist bereits eingerichtet.", server.Address()));
  EXPECT_TRUE(W().autoMode);
  EXPECT_EQ(W().callMonitor.get(), watching);
}

// Opened with a router stored, the options show it, and "COM-Test" tries the router, not a port.
TEST_F(MonitorPortTestTest, ComTestOfTheOptionsTriesTheStoredMonitor) {
  LaunchAuto({"auto=1", "anrufmonitor=" + server.Address()});
  host.boxes.clear();
  // The test runs inside Click(502), so the pacing has to start in the script before the click and
  // stop right after it; RunTest does not fit here, as it calls PortTest itself.
  host.dialogScripts.push_back([&](FakeDialog& d) {
    EXPECT_EQ(d.ItemText(307), server.Address());
    pacing = true;
    Pace([] {});
    d.Click(502);
    pacing = false;
    // The dialog is left with Cancel, so the mode found on below does not come from confirming the
    // options.
    d.Click(kIdCancel);
  });
  W().OptionsDialog();
  ASSERT_EQ(host.boxes.size(), 1u) << BoxTexts();
  EXPECT_EQ(host.boxes[0].text,
            WithAddress("Anrufmonitor @ ist erreichbar.\r\rAuto-Modus ist bereits eingerichtet.", server.Address()));
  EXPECT_EQ(lines.OurDescriptors(), 0) << "no serial port is opened";
  EXPECT_TRUE(W().autoMode);
}

// An empty field tests the port again; its Yes must not leave the monitor in the file, which
// would be watched instead.
TEST_F(MonitorPortTestTest, EmptyFieldSetsUpThePortAndForgetsTheMonitor) {
  LaunchAuto({"anrufmonitor=" + server.Address()});
  FakeDialog dialog(host, options, handler);
  for (const char* port : {"COM1", "COM2", "COM3", "COM4"}) dialog.ListAdd(301, port);
  // Control 307 gets no text here although a monitor is stored: the field decides what is tested,
  // not the settings.
  dialog.ListSelect(301, 1);
  host.AnswerBoxes({MsgResult::Yes});
  host.boxes.clear();
  EXPECT_TRUE(RunTest(dialog, Monitor::Quiet));
  ASSERT_EQ(host.boxes.size(), 2u) << BoxTexts();
  EXPECT_EQ(host.boxes[0].text, std::string("COM2 an 02F8h ist frei.\r\r") + kAsk);
  // "missing" is what a lacking entry would give, so the check tells an emptied entry from one
  // that is not there.
  EXPECT_EQ(Ini("auto", "anrufmonitor", "missing"), "");
  EXPECT_TRUE(W().autoMode);
  EXPECT_EQ(W().callMonitor, nullptr);
  EXPECT_EQ(W().comName, "COM2");
}

}  // namespace
}  // namespace kl::test
