// Automatic mode driven by the modem: switching on and off, rings, calls, port failures, hiding
// and the mode across restarts.
#include <gtest/gtest.h>

#include <functional>

#include "automode/auto_fixture.h"

namespace kl::test {
namespace {

// The modem ready with no call, which is also the state the fixture starts with. A ring and a
// carrier are added on top of it, so CTS and DSR stay up in both.
constexpr int kIdle = TIOCM_CTS | TIOCM_DSR;
constexpr int kRing = kIdle | TIOCM_RNG;
constexpr int kCall = kIdle | TIOCM_CAR;

class AutoModeLogicTest : public AutoModeTest {
 protected:
  // The log cut at its CR LF pairs. A last piece without CR LF is dropped, so the size counts
  // finished lines.
  std::vector<std::string> LogLines() const {
    std::string bytes = ReadFile(LogPath());
    std::vector<std::string> lines;
    for (size_t begin = 0, end; (end = bytes.find("\r\n", begin)) != std::string::npos; begin = end + 2) {
      lines.push_back(bytes.substr(begin, end - begin));
    }
    return lines;
  }
  // The mode shows in four places that must agree: the flag, the stored setting, the check mark in
  // the options menu and the first entry of the popup menu.
  void ExpectOn(bool on) {
    EXPECT_EQ(W().autoMode, on);
    EXPECT_EQ(Ini("auto", "auto"), on ? "1" : "0");
    EXPECT_EQ(W().optionsMenu->FindCommand(kCmdAutoMode)->checked, on);
    EXPECT_EQ(W().popupMenu->At(0)->text, on ? "Man. Start" : "Start");
  }
  // One look at the lines: with no interval in the settings the looks are 3000 ms apart, as
  // TicksFallOnTheMainTimersTicks shows.
  void Tick() { host.Advance(3000); }
};

// A switch overrules the stored key, and of two switches the last one wins: "/auto /std" leaves
// the mode off, "/std /auto" turns it on.
TEST_F(AutoModeLogicTest, SwitchedOnAtTheFirstPaintBySettingOrSwitch) {
  struct Case {
    const char* autoKey;
    std::vector<std::string> args;
    bool on;
  } cases[] = {{"auto=0", {}, false},
               {"auto=1", {}, true},
               {"auto=0", {"/auto"}, true},
               {"auto=1", {"/std"}, false},
               {"auto=0", {"/auto", "/std"}, false},
               {"auto=0", {"/std", "/auto"}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.autoKey) + (c.args.empty() ? "" : " " + c.args.back()));
    LaunchAuto({c.autoKey}, c.args);
    EXPECT_EQ(W().autoMode, c.on);
    EXPECT_EQ(host.displayText, c.on ? " > Auto < " : " > Start < ");
    // ExpectOn(false) would also demand a stored "0", which this test leaves open for a start with
    // /std over auto=1. The off cases therefore check just the flag and the display.
    if (c.on) ExpectOn(true);
  }
}

TEST_F(AutoModeLogicTest, RingThatNobodyAnswersEndsAfterTheWait) {
  LaunchAuto({"auto=1"});
  host.visible = false;
  SetLines(kRing);
  Tick();
  EXPECT_EQ(host.displayText, " > Anruf < ");
  EXPECT_TRUE(host.visible);
  EXPECT_FALSE(host.activated);
  SetLines(kIdle);
  host.AdvanceSeconds(30);  // the last ring tick was 30 s ago: not yet more
  EXPECT_EQ(host.displayText, " > Anruf < ");
  // Now 33 s have passed since the last ring tick, more than the wait of 30 s, so the ring is
  // dropped without a run or a log entry.
  Tick();
  EXPECT_EQ(host.displayText, " > Auto < ");
  EXPECT_FALSE(W().ringing);
  EXPECT_FALSE(W().counting);
  EXPECT_EQ(ReadFile(LogPath()), "");
}

// A carrier that follows a ring is an incoming call. It is counted on the display like any other
// run, but its end writes neither a log line nor a total. The same carrier without a ring before
// it is logged, see the next test.
TEST_F(AutoModeLogicTest, IncomingCallCountsButLeavesNoTrace) {
  LaunchAuto({"auto=1"});
  SetLines(kRing);
  Tick();
  SetLines(kCall);
  Tick();
  EXPECT_TRUE(W().counting);
  EXPECT_TRUE(W().ringing);
  host.AdvanceSeconds(60);
  SetLines(kIdle);
  Tick();
  EXPECT_FALSE(W().counting);
  EXPECT_EQ(host.displayText, " > Auto < ");
  EXPECT_EQ(ReadFile(LogPath()), "");
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "");
  // The end of the run must give the menus back as they were while waiting: the entry for a manual
  // start and the mode's own command can both be chosen again.
  EXPECT_EQ(W().popupMenu->At(0)->text, "Man. Start");
  EXPECT_FALSE(W().popupMenu->At(0)->grayed);
  EXPECT_FALSE(W().optionsMenu->FindCommand(kCmdAutoMode)->grayed);
  EXPECT_TRUE(W().autoMode);
}

// With no ring before it, a carrier is an outgoing call. CTS decides its kind: kCall has it and is
// marked "(auto)", while DSR and carrier without CTS give "(auto: Fax)".
TEST_F(AutoModeLogicTest, OutgoingCallsAreLoggedWithTheirKind) {
  struct Case {
    int lines;
    const char* mark;
  } cases[] = {{kCall, "\t\t\t(auto)"}, {TIOCM_DSR | TIOCM_CAR, "\t\t\t(auto: Fax)"}};
  for (const Case& c : cases) {
    // Each case needs a fresh log, else the second would also find the lines of the first and miss
    // the count of 8 below.
    std::remove(LogPath().c_str());
    // A fixed time of day keeps the price below the same on each run of the test.
    clock.SetLocal(1996, 7, 2, 10, 0, 0);
    LaunchAuto({"auto=1"});
    SetLines(c.lines);
    Tick();
    ASSERT_TRUE(W().counting);
    host.AdvanceSeconds(200);
    SetLines(kIdle);
    Tick();  // carrier lost: the run ends at the next tick
    EXPECT_FALSE(W().counting);
    std::vector<std::string> log = LogLines();
    // A run adds two lines, its start and its end. The first run in a new log also has six lines
    // above them, so its own are log[6] and log[7].
    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(log[6].substr(log[6].find('\t')), c.mark);
    // 200 s and the tick that notices the end make a time of 03:2x. That is three units of 0.12
    // DM, 0.36 DM, which the total keeps as 36 pfennigs.
    EXPECT_NE(log[7].find("\t0.36 DM\t03:"), std::string::npos) << log[7];
    EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "36");
    std::remove(IniPath().c_str());
  }
}

// Yes to the first box tries again with the method less its bit 0x0008: 0x010F becomes 0x0107,
// decimal 263. The second question decides whether that is stored: after No it holds for this
// session and the key stays empty. If the retry fails as well, the method is 0x010F as before.
TEST_F(AutoModeLogicTest, NoModemAtSwitchOnOffersARetry) {
  struct Case {
    const char* name;
    int lines;
    std::vector<MsgResult> answers;
    bool on;
    const char* storedMethod;
    uint16_t method;
    const char* lastBox;
  } cases[] = {
      {"No", 0, {MsgResult::No}, false, "", 0x010F, "Fehler (-11)"},
      {"retry, only now", 0, {MsgResult::Yes, MsgResult::No}, true, "", 0x0107, "Auto-Modus ohne CTS"},
      {"retry, for good", 0, {MsgResult::Yes, MsgResult::Yes}, true, "263", 0x0107, "Auto-Modus ohne CTS"},
      {"retry fails", TIOCM_CAR, {MsgResult::Yes}, false, "", 0x010F, "Fehler (-98)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.boxes.clear();
    // The lines must be set before the launch, because the mode is switched on, and the modem
    // checked, at the first paint.
    SetLines(c.lines);
    // The answer is captured by value: the box opens during the launch, after this loop's variable
    // has gone.
    for (MsgResult answer : c.answers) host.boxAnswers.push_back([answer](const MessageBoxSpec&) { return answer; });
    LaunchAuto({}, {"/auto"});
    ASSERT_FALSE(host.boxes.empty());
    EXPECT_EQ(host.boxes[0].caption, "Fehler (-11)");
    EXPECT_EQ(host.boxes[0].text,
              "Zugriff auf Schnittstelle COM2 an 02F8h verwehrt.\rAnschluss nicht sendebereit.\r\rAuto-Modus "
              "inaktiv.\r\rVersuchen, Auto-Modus trotzdem einzurichten?");
    EXPECT_EQ(host.boxes[0].icon, MsgIcon::Stop);
    EXPECT_TRUE(host.boxes[0].noIsDefault);
    EXPECT_EQ(host.boxes.back().caption, c.lastBox);
    if (host.boxes.back().caption == "Auto-Modus ohne CTS") {
      EXPECT_TRUE(host.boxes.back().noIsDefault);
    }
    EXPECT_EQ(W().autoMode, c.on);
    EXPECT_EQ(Ini("auto", "auto"), c.on ? "1" : "0");
    EXPECT_EQ(Ini("auto", "auto_methode"), c.storedMethod);
    EXPECT_EQ(W().autoMethod, c.method);
    EXPECT_EQ(lines.OurDescriptors(), c.on ? 1 : 0);
  }
}

// The two methods differ in bit 0x0004. With it (271) a failure is told and ends the mode; without
// it (267) the program stays silent and goes on watching.
TEST_F(AutoModeLogicTest, PortFailureWhileWaiting) {
  struct Case {
    const char* method;
    bool box;
  } cases[] = {{"auto_methode=271", true}, {"auto_methode=267", false}};  // 0x010F, 0x010B
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    host.boxes.clear();
    LaunchAuto({"auto=1", c.method});
    // Set before the hang-up, so that an attempt to open the port again already meets the error.
    Modem().openError = EIO;
    lines.HangUp("/dev/ttyS1");
    Tick();
    // The second tick shows that the failure is not told twice.
    Tick();
    ASSERT_EQ(host.boxes.size(), c.box ? 1u : 0u);
    if (c.box) {
      EXPECT_EQ(host.boxes[0].caption, "Fehler (-12)");
      EXPECT_EQ(host.boxes[0].text,
                "Zugriff auf Schnittstelle COM2 an 02F8h verwehrt.\rAnschluss nicht betriebsbereit.\r\rAuto-Modus "
                "inaktiv.");
    }
    EXPECT_EQ(W().autoMode, !c.box);
    // The next case launches on the same device and must be able to open it.
    Modem().openError = 0;
  }
}

// Another program that holds the port for itself alone (a dialer, a fax program) makes no call
// of its own: only its carrier does, and the run ends with it. Its close is answered at once.
TEST_F(AutoModeLogicTest, PortTakenAloneByAnotherProgramCountsOnlyItsCarrier) {
  LaunchAuto({"auto=1"});
  Tick();
  lines.OtherOpensAlone("/dev/ttyS1", true);
  for (int tick = 0; tick < 3; ++tick) Tick();
  EXPECT_FALSE(W().counting);
  SetLines(kCall);
  Tick();
  EXPECT_TRUE(W().counting);
  host.AdvanceSeconds(20);
  SetLines(kIdle);
  Tick();
  EXPECT_FALSE(W().counting);  // while that program still holds the port
  std::vector<std::string> log = LogLines();
  ASSERT_EQ(log.size(), 8u);
  // The run ends at the first tick after the carrier has gone, so 20 s become 00:2x, one unit of
  // 0.12 DM.
  EXPECT_NE(log[7].find("	0.12 DM	00:2"), std::string::npos) << log[7];
  lines.OtherCloses("/dev/ttyS1", true);
  // The modem still sees DTR because our descriptor keeps the port open. The clock does not move
  // before the next check, so it is the event and not a tick that makes us close.
  EXPECT_TRUE(Modem().dtr);
  host.DeliverReadable(0);
  EXPECT_FALSE(Modem().dtr);  // our descriptor went right after its close: the modem hangs up
  EXPECT_TRUE(host.boxes.empty()) << BoxTexts();
  EXPECT_TRUE(W().autoMode);
}

// Where the lines cannot be read, a tick starts nothing, ends nothing and reports nothing.
TEST_F(AutoModeLogicTest, LinesOfAPortHeldAloneChangeNothing) {
  LaunchAuto({"auto=1"});
  lines.OtherOpens("/dev/ttyS1");
  Tick();  // we let go of the port to that program
  // The order matters: our descriptor is given up first, and then the port is closed to others, so
  // it cannot be opened again to read the lines.
  Modem().exclusive = true;
  // Were they readable, these states would start a run, show a ring and report a missing modem, in
  // that order.
  for (int lineState : {kCall, kRing, 0}) {
    SetLines(lineState);
    Tick();
  }
  EXPECT_FALSE(W().counting);
  EXPECT_FALSE(W().ringing);
  EXPECT_EQ(host.displayText, " > Auto < ");
  EXPECT_TRUE(host.boxes.empty()) << BoxTexts();
  EXPECT_TRUE(W().autoMode);
  EXPECT_EQ(ReadFile(LogPath()), "");
}

// A modem that goes during a call (pulled out, answering only EIO, switched off) ends the run as
// the end of its carrier would; the failure then counts as one while waiting.
TEST_F(AutoModeLogicTest, ModemGoneDuringACallEndsTheRun) {
  struct Case {
    const char* name;
    std::function<void()> go;
    const char* caption;
  } cases[] = {
      {"pulled out", [this] { lines.Unplug("/dev/ttyS1"); }, "Fehler (-1)"},
      {"only EIO",
       [this] {
         Modem().openError = EIO;
         lines.HangUp("/dev/ttyS1");
       },
       "Fehler (-12)"},
      {"switched off", [this] { SetLines(0); }, "Fehler (-11)"},
  };
  for (const Case& c : cases) {
    for (const char* method : {"auto_methode=271", "auto_methode=267"}) {  // 0x010F, 0x010B
      SCOPED_TRACE(std::string(c.name) + ", " + method);
      std::remove(LogPath().c_str());
      host.boxes.clear();
      host.boxAnswers.clear();  // the retry that -11 offers is declined
      LaunchAuto({"auto=1", method});
      SetLines(kCall);
      Tick();
      ASSERT_TRUE(W().counting);
      host.AdvanceSeconds(5);
      c.go();
      // The first tick after the loss just ends the run and logs it, with no box yet. The time
      // stays below 10 s: 5 s of call and one tick of 3 s, hence 00:0x.
      Tick();
      EXPECT_FALSE(W().counting);
      std::vector<std::string> log = LogLines();
      ASSERT_EQ(log.size(), 8u);
      EXPECT_NE(log[7].find("	0.12 DM	00:0"), std::string::npos) << log[7];
      EXPECT_TRUE(host.boxes.empty()) << BoxTexts();
      // With the run over, this tick meets the same failure while waiting, and the method decides
      // whether it is told.
      Tick();
      bool reported = std::string(method) == "auto_methode=271";
      ASSERT_EQ(host.boxes.size(), reported ? 1u : 0u) << BoxTexts();
      if (reported) {
        EXPECT_EQ(host.boxes[0].caption, c.caption);
      }
      EXPECT_EQ(W().autoMode, !reported);
      // Must come before Modem(), which looks the device up by its name: the pulled-out case has
      // removed it.
      lines.AddDevice("/dev/ttyS1");  // back, under its name
      Modem().openError = 0;
      Modem().lines = kIdle;
      if (!reported) {
        SetLines(kCall);
        Tick();
        EXPECT_TRUE(W().counting);  // still watched
        SetLines(kIdle);
        Tick();
      }
    }
  }
}

TEST_F(AutoModeLogicTest, OpenFailureBoxIsShownOnceWhileTicksGoOn) {
  LaunchAuto({"auto=1"});
  Modem().openError = EACCES;
  lines.HangUp("/dev/ttyS1");
  // The clock runs on inside the answer, as timers do behind an open box. A tick that still met
  // the failure would add a second box and break the count of 1.
  host.boxAnswers.push_back([this](const MessageBoxSpec&) {
    host.AdvanceSeconds(30);  // ten ticks while the box is open
    return MsgResult::Ok;
  });
  Tick();
  ASSERT_EQ(host.boxes.size(), 1u) << BoxTexts();
  EXPECT_EQ(host.boxes[0].caption, "Fehler (-10)");
  EXPECT_FALSE(W().autoMode);
  EXPECT_EQ(host.displayText, " > Start < ");
}

TEST_F(AutoModeLogicTest, HiddenWindowComesBackAtARingAndHidesAfterTheCall) {
  LaunchAuto({"auto=1", "auto_unsichtbar=10"});
  EXPECT_FALSE(host.visible);
  SetLines(kRing);
  Tick();
  EXPECT_TRUE(host.visible);
  EXPECT_FALSE(host.activated);
  SetLines(kCall);
  Tick();
  SetLines(kIdle);
  Tick();
  EXPECT_FALSE(W().counting);
  EXPECT_FALSE(host.visible);  // the stop waited 10 s, then hid the window
}

// With firstauto at 0 or 1 the question is asked, at 2 it is not. Yes opens the help first, but
// the mode goes on after No too, and 2 is stored in all three cases. The same command then
// switches the mode off and gives the port back.
TEST_F(AutoModeLogicTest, CommandSwitchesOnWithItsFirstTimeQuestion) {
  struct Case {
    int firstAuto;
    MsgResult answer;
    bool asked, help;
  } cases[] = {{0, MsgResult::Yes, true, true}, {1, MsgResult::No, true, false}, {2, MsgResult::No, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstAuto);
    host.boxes.clear();
    LaunchAuto({}, {}, c.firstAuto);
    host.help.calls.clear();
    host.dialogScripts.clear();
    // Cancels the options dialog should the command open it. The list is cleared above so that a
    // script left over from the case before cannot answer here.
    host.dialogScripts.push_back([](FakeDialog& options) { options.Click(kIdCancel); });
    host.AnswerBoxes({c.answer});
    W().OnCommand(kCmdAutoMode);
    ASSERT_EQ(host.boxes.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(host.boxes[0].caption, "Auto-Modus");
      EXPECT_EQ(host.boxes[0].icon, MsgIcon::Question);
    }
    EXPECT_EQ(host.help.calls.size(), c.help ? 1u : 0u);
    if (c.help) {
      EXPECT_EQ(host.help.calls[0], W().helpFileSecondary + "#302");
    }
    EXPECT_EQ(Ini("intern", "firstauto"), "2");
    ExpectOn(true);
    EXPECT_EQ(host.displayText, " > Auto < ");
    W().OnCommand(kCmdAutoMode);
    ExpectOn(false);
    EXPECT_EQ(host.displayText, " > Start < ");
    EXPECT_EQ(lines.OurDescriptors(), 0);
  }
}

TEST_F(AutoModeLogicTest, ModeComesBackAfterARestart) {
  LaunchAuto({"auto=0"});
  W().OnCommand(kCmdAutoMode);
  ExpectOn(true);
  // Relaunch leaves the settings file alone, unlike LaunchAuto, so the mode can come back only
  // from the "1" that the command stored over auto=0.
  Relaunch();
  ExpectOn(true);
  Relaunch({"/std"});
  EXPECT_FALSE(W().autoMode);
}

TEST_F(AutoModeLogicTest, NoTimerLeavesTheModeOff) {
  LaunchAuto({});
  // Set after the launch, so that it is the mode's own timer that fails and not one the program
  // needs to start.
  host.failTimers = true;
  W().OnCommand(kCmdAutoMode);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Kein Timer mehr frei. Auto-Modus inaktiv.");
  EXPECT_EQ(host.boxes[0].caption, "");
  EXPECT_FALSE(W().autoMode);
  // A switch-on that fails at the timer must not keep the port open.
  EXPECT_EQ(lines.OurDescriptors(), 0);
}

TEST_F(AutoModeLogicTest, ManualRunWhileWaitingIgnoresTheLines) {
  LaunchAuto({"auto=1"});
  Tick();
  EXPECT_EQ(lines.OurDescriptors(), 1);
  Click();
  ASSERT_TRUE(W().counting);
  SetLines(kIdle);
  Tick();
  EXPECT_TRUE(W().counting);  // the idle line does not stop a manual run
  // A manual run gives the port up, which leaves it free for the program that dials. The click
  // that ends the run opens it again, as PortGoneAfterAManualRunEndsTheModeAndItsTimer relies on.
  EXPECT_EQ(lines.OurDescriptors(), 0);
  Click();
  EXPECT_FALSE(W().counting);
  ExpectOn(true);
}

// Switched on half a second after a main tick: after one longer interval the automatic-mode ticks
// fall on main ticks, every 3 s.
TEST_F(AutoModeLogicTest, TicksFallOnTheMainTimersTicks) {
  uint32_t mainPhase = clock.TickCount();  // the main timer starts with the program
  LaunchAuto({});
  // Moves the clock to 500 ms after a main tick: with no time gone since the start it advances by
  // the full 500, with 200 ms gone by 300.
  host.Advance(500 - (clock.TickCount() - mainPhase) % 1000);
  W().OnCommand(kCmdAutoMode);
  uint32_t switchedOn = clock.TickCount();
  std::vector<uint32_t> looks;
  // A look shows as a change in the fake's call counter. Its first value is taken after the
  // switch-on, whose own calls thus do not count. Steps of 10 ms from an offset of 500 land
  // exactly on the main ticks.
  for (int calls = lines.calls; looks.size() < 6; host.Advance(10)) {
    if (lines.calls != calls) looks.push_back(clock.TickCount());
    calls = lines.calls;
  }
  // Switched on at 500 ms past a main tick, a plain 3000 ms would stay 500 off. The first interval
  // is 3500 instead, which ends on a main tick and is still below 4000.
  EXPECT_LT(looks[0] - switchedOn, 4000u);
  for (size_t i = 0; i < looks.size(); ++i) {
    EXPECT_EQ((looks[i] - mainPhase) % 1000, 0u) << i;
    if (i > 0) {
      EXPECT_EQ(looks[i] - looks[i - 1], 3000u) << i;
    }
  }
}

TEST_F(AutoModeLogicTest, PortGoneAfterAManualRunEndsTheModeAndItsTimer) {
  LaunchAuto({"auto=1"});
  Click();
  // The first click has let go of the port, so the second must open it again and finds it missing.
  // The failure is told at that click, without waiting for a tick.
  Modem().openError = ENOENT;
  Click();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].caption, "Fehler (-1)");
  EXPECT_EQ(host.boxes[0].text,
            "Zugriff auf Schnittstelle COM2 an 02F8h verwehrt.\rAnschluss ungültig.\r\rAuto-Modus inaktiv.");
  EXPECT_FALSE(W().autoMode);
  // The timer must end with the mode, else later ticks would go on looking for a port that is
  // gone.
  EXPECT_EQ(W().autoTimerId, 0);
  EXPECT_EQ(Ini("auto", "auto"), "0");
  EXPECT_EQ(lines.OurDescriptors(), 0);
}

}  // namespace
}  // namespace kl::test
