/*
 * Drives the program through a fake host and a simulated clock, and checks what a phone run costs,
 * how it is displayed and what reaches the log and the settings file. A test writes settings and
 * launches at a chosen local time, clicks to start, advances the clock so that ticks are
 * delivered, and clicks again to stop. It then compares the display text, message boxes and hint
 * with the stored totals and log lines. The host, clock and folder outlive a launch, so tests that
 * loop over cases drop the window and clear whatever the next case would otherwise inherit.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "counting/log_file.h"
#include "platform/text_encoding.h"
#include "support/program_fixture.h"

namespace kl::test {
namespace {

// Runs of the German library with the clock at a chosen moment of a working day (Monday).
class RunTest : public ProgramTest {
 protected:
  // Extra lines with a [Protokoll] section name the log folder themselves.
  void LaunchAt(int hour, int minute, int second, std::vector<std::string> extra = {}) {
    // The order of these lines decides which section a key falls into, so extras without a section
    // header of their own land in the last section written here.
    std::vector<std::string> lines = {"[intern]", "firsttime=1"};
    // The comparison is exact, so an extra section counts only when spelled "[Protokoll]". Leaving
    // out the default section then keeps the file from holding two log sections.
    if (std::find(extra.begin(), extra.end(), "[Protokoll]") == extra.end()) {
      lines.insert(lines.end(), {"[protokoll]", "protokollpfad=" + dir.Path()});
    }
    lines.insert(lines.end(), extra.begin(), extra.end());
    Settings(lines);
    Launch();
    // Whole seconds from here, so elapsed seconds and ticks line up; the wall clock is set only
    // now so that a run starts at the chosen moment.
    host.Advance(static_cast<uint32_t>(1000 - clock.Milliseconds() % 1000));
    // 1 July 1996 is a Monday, so the working-day tariff applies, and the expected log stamps all
    // begin with "Mo 01.07.1996".
    clock.SetLocal(1996, 7, 1, hour, minute, second);
  }
  // Starting and stopping are the same click, so this starts a run only while none is in progress;
  // during a run it would stop it.
  void StartRun() { Click(); }
  std::vector<std::string> LogLines() {
    std::string bytes = Cp1252ToUtf8(ReadFile(LogPath()));
    std::vector<std::string> lines;
    size_t begin = 0;
    // Each line must end in CR LF to be counted; text after the last line end is left out.
    for (size_t end; (end = bytes.find("\r\n", begin)) != std::string::npos; begin = end + 2) {
      lines.push_back(bytes.substr(begin, end - begin));
    }
    return lines;
  }
};

TEST_F(RunTest, TwoHundredSecondsAtTen) {
  LaunchAt(10, 0, 0);
  StartRun();
  EXPECT_EQ(host.displayText, "Start - 00:00");
  // Unit lengths are in hundredths of a second: 9000 is 90 s.
  EXPECT_EQ(W().unitLength, 9000);
  host.AdvanceSeconds(45);
  EXPECT_EQ(host.displayText, "0.12 DM - 00:45 - (50%)");
  host.AdvanceSeconds(45);
  // The first unit is charged at the start and the next one as soon as the old one is used up, so
  // exactly 90 s already costs two units.
  EXPECT_EQ(host.displayText, "0.24 DM - 01:30 - (00%)");
  host.AdvanceSeconds(110);
  // 200 s is two full units plus 20 s of the third: 3 x 0.12 = 0.36 DM, and 20/90 = 22.2 % is
  // shown as 23.
  EXPECT_EQ(host.displayText, "0.36 DM - 03:20 - (23%)");
  Click();
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "36");
  EXPECT_EQ(Ini("protokoll", "sec_gesamt_1"), "200");
  std::vector<std::string> lines = LogLines();
  // A new log has six header lines, then two for each run, so index 6 is the start and index 7 the
  // end of the first run.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "257");
  EXPECT_EQ(lines[6], "> Mo 01.07.1996 10:00:00\t\t\t(manuell)");
  EXPECT_EQ(lines[7], "  Mo 01.07.1996 10:03:20\t0.36 DM\t03:20\tCity/Nahbereich");
  EXPECT_EQ(host.beeps, 2);
}

TEST_F(RunTest, StopBeforeTheFirstTick) {
  LaunchAt(10, 0, 0);
  StartRun();
  Click();
  // No time has passed, yet the unit begun at the start is charged.
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "12");
  EXPECT_EQ(LogLines().at(7), "  Mo 01.07.1996 10:00:00\t0.12 DM\t00:00\tCity/Nahbereich");
}

TEST_F(RunTest, PerConnectionZoneCostsTheSameWhateverItsLength) {
  // Zone 518 charges a flat 0.60 DM for the connection, so ten minutes cost the same as a moment
  // and the percentage stays at 00.
  LaunchAt(10, 0, 0, {"[tarif]", "aktiv=518"});
  StartRun();
  host.AdvanceSeconds(600);
  EXPECT_EQ(host.displayText, "0.60 DM - 10:00 - (00%)");
  Click();
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "60");
  // The first 24 characters are two blanks and the end time, "Mo 01.07.1996 10:10:00"; the
  // comparison begins at the tab after them.
  EXPECT_EQ(LogLines().at(7).substr(24), "\t0.60 DM\t10:00\tScall 01680");
}

TEST_F(RunTest, CheaperTariffChangeStretchesTheUnit) {
  LaunchAt(17, 50, 40);
  StartRun();
  // From 17:50:40 to the cheaper tariff at 18:00:00 is 9 min 20 s, or 560 s.
  EXPECT_EQ(W().secondsToChange, 560);
  EXPECT_EQ(W().nextUnitLength, 15000);
  host.AdvanceSeconds(560);
  EXPECT_TRUE(W().pendingChange);
  // At 560 s six units (540 s) are used up and 20 s of the seventh are gone. Its remaining 70 s
  // stretch by 150/90 to 116.67 s, so it ends at 560 + 116.67 = 676.67 s. Until then the change is
  // pending.
  EXPECT_NEAR(W().changeMoment, 676.67, 0.01);
  EXPECT_TRUE(W().popupMenu->At(1)->grayed);
  // A cheaper tariff is announced in the window title alone; the message box belongs to a dearer
  // one.
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(host.title, "Neuer Tarif!");
  host.AdvanceSeconds(116);  // E = 676
  // At 676 s the stretched seventh unit still runs, so the charge is 7 x 0.12 = 0.84 DM; one
  // second later the eighth begins.
  EXPECT_EQ(host.displayText, "0.84 DM - 11:16 - (52%)");
  host.AdvanceSeconds(1);
  EXPECT_EQ(host.displayText, "0.96 DM - 11:17 - (53%)");  // share of the old unit
  EXPECT_EQ(W().unitLength, 15000);
  host.AdvanceSeconds(150);
  // The first unit of full new length runs from 676.67 to 826.67 s, so the ninth is due by second
  // 827.
  EXPECT_EQ(host.displayText, "1.08 DM - 13:47 - (00%)");
  Click();
  EXPECT_EQ(Ini("protokoll", "sec_gesamt_1"), "827");
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "108");
  Click();
  EXPECT_FALSE(W().popupMenu->At(1)->grayed);  // the next start enables it again
}

TEST_F(RunTest, DearerTariffChangeWarns) {
  // Zone 4 has 21.5 s units before 9:00 and 12 s units after it, so the change comes 60 s into the
  // run.
  LaunchAt(8, 59, 0, {"[tarif]", "aktiv=4"});
  StartRun();
  EXPECT_EQ(W().unitLength, 2150);
  // Ticks go on while the box is open: the change is not repeated.
  host.boxAnswers.push_back([&](const MessageBoxSpec&) {
    // The clock moves on inside the box, so ticks arrive while the tick that opened it has not
    // returned. They must find the change already noted, or a second box would open.
    host.AdvanceSeconds(2);
    return MsgResult::Ok;
  });
  host.AdvanceSeconds(60);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Achtung: Von nun an gilt ein neuer, teurerer Tarif.");
  EXPECT_EQ(host.boxes[0].caption, "Kostenlupe");
  // Two units end at 43 s, and 17 s of the third are used at the change. The remaining 4.5 s
  // shrink by 12/21.5 to 2.51 s, which puts its end at 62.51 s.
  EXPECT_NEAR(W().changeMoment, 62.51, 0.01);
  host.AdvanceSeconds(1);  // E = 63
  // The two seconds spent in the box count as well: 60 + 2 + 1 = 63 s, just past 62.51, so the
  // fourth unit has begun.
  EXPECT_EQ(host.displayText, "0.48 DM - 01:03 - (96%)");
  EXPECT_EQ(W().unitLength, 1200);
  host.AdvanceSeconds(12);
  // The fourth unit ends at 62.51 + 12 = 74.51 s, so second 75 is already in the fifth: 0.60 DM.
  EXPECT_EQ(host.displayText, "0.60 DM - 01:15 - (00%)");
}

// The 32-bit tick count wraps after 49.7 days of uptime; runs and the hint do not notice.
TEST_F(RunTest, RunAcrossTheTickCountWrap) {
  clock.AdvanceMs(4'294'957'000 - clock.Milliseconds());  // whole seconds, 10.3 s before the wrap
  LaunchAt(10, 0, 0);
  StartRun();
  host.AdvanceSeconds(20);
  // A small tick count proves that the wrap fell inside the run; without it the test would pass
  // without testing anything.
  ASSERT_LT(clock.TickCount(), 20'000u);
  EXPECT_EQ(host.displayText, "0.12 DM - 00:20 - (23%)");
  Click();
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "12");
  EXPECT_EQ(Ini("protokoll", "sec_gesamt_1"), "20");
  EXPECT_EQ(LogLines().at(7), "  Mo 01.07.1996 10:00:20\t0.12 DM\t00:20\tCity/Nahbereich");
  host.pointerOver = true;
  // The hint works from tick differences too, so it has to appear with the count freshly wrapped.
  host.AdvanceSeconds(1);
  EXPECT_TRUE(host.hintShown);
}

TEST_F(RunTest, StopDuringAPendingChangeChargesWhatIsShown) {
  LaunchAt(17, 50, 40);
  StartRun();
  // 600 s lies between the change at 560 s and the end of the stretched unit at 676.67 s, so the
  // stop falls into the seventh unit: 84.
  host.AdvanceSeconds(600);
  ASSERT_TRUE(W().pendingChange);
  Click();
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "84");
}

TEST_F(RunTest, TwoChangesCountTheWholeRun) {
  LaunchAt(17, 50, 40);
  StartRun();
  // The run ends at 21:50:40, after two tariff changes. The elapsed time must still count from the
  // start and not from the last change.
  host.AdvanceSeconds(4 * 3600);  // 18:00 and 21:00 pass
  EXPECT_EQ(host.displayText.substr(host.displayText.find(" - ") + 3, 7), "4:00:00");
  Click();
  EXPECT_EQ(Ini("protokoll", "sec_gesamt_1"), "14400");
  EXPECT_EQ(LogLines().at(7).substr(24, 1), "\t");
}

// The logged duration is the whole time field of the last display, however long the text.
TEST_F(RunTest, LoggedDurationIsTheDisplayedTime) {
  struct Case {
    const char* zone;
    int seconds;
    const char* display;
    const char* logged;
  } cases[] = {
      {"aktiv=1", 3723, "5.04 DM - 1:02:03 - (37%)", "\t5.04 DM\t1:02:03\t"},
      {"aktiv=4", 36000, "304.20 DM - 10:00:00 - (86%)", "\t304.20 DM\t10:00:00\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    window.reset();
    // Without a fresh log the end line of the second case would not be at index 7.
    std::remove(LogPath().c_str());
    LaunchAt(10, 0, 0, {"[tarif]", c.zone});
    StartRun();
    host.AdvanceSeconds(c.seconds);
    EXPECT_EQ(host.displayText, c.display);
    Click();
    EXPECT_NE(LogLines().at(7).find(c.logged), std::string::npos) << LogLines().at(7);
  }
}

// A stop and a reset of the totals each write the settings file once, whatever its size, with
// the keys in their order.
TEST_F(RunTest, TotalsAreOneWriteOfTheSettingsFile) {
  // The check relies on the process's own I/O counts, so it is skipped where the system does not
  // give them.
  if (BytesWritten() < 0) GTEST_SKIP() << "no I/O counts in /proc/self/io";
  // The comment line of 1 MiB makes the settings file so large that the number of whole-file
  // writes shows in the byte count. With no section header before it, it belongs to the log
  // section.
  LaunchAt(10, 0, 0, {"; " + std::string(1 << 20, 'c')});
  StartRun();
  host.AdvanceSeconds(200);
  long long before = BytesWritten();
  Click();
  long long stop = BytesWritten() - before;
  std::string afterStop = ReadFile(IniPath());
  before = BytesWritten();
  W().ResetTotals();
  long long reset = BytesWritten() - before;
  for (long long written : {stop, reset}) {
    // More than 1 MiB means the file was written, and less than 2 MiB that it was not written
    // twice. The log's few bytes do not matter at this scale.
    EXPECT_GT(written, 1 << 20);
    EXPECT_LT(written, 2 << 20);
  }
  const std::string folderLine = "protokollpfad=" + dir.Path() + "\r\n";
  const std::string lastRun = "Letzter_Lauf=Mo 01.07.1996 10:03:20\t0.36 DM\t03:20\tCity/Nahbereich\r\n";
  // The closing ";" is the start of the long comment line: new keys go between the existing keys
  // of the section and that comment.
  EXPECT_NE(afterStop.find(folderLine + "PF_Gesamt=36\r\nSec_Gesamt_1=200\r\nSec_Gesamt_2=0\r\n" + lastRun + ";"),
            std::string::npos);
  // A reset sets the three totals to zero and adds its own time, but keeps the line of the last
  // run.
  EXPECT_NE(ReadFile(IniPath()).find(folderLine + "PF_Gesamt=0\r\nSec_Gesamt_1=0\r\nSec_Gesamt_2=0\r\n" + lastRun +
                                     "Letzter_Reset=Mo 01.07.1996 10:03:20\r\n;"),
            std::string::npos);
}

TEST_F(RunTest, TotalsCarryIntoTheHighWord) {
  // Seconds are stored as two 16-bit words: 65500 + 100 = 65600 = 1 x 65536 + 64, so the low word
  // becomes 64 and the high word 1.
  LaunchAt(10, 0, 0, {"[Protokoll]", "protokollpfad=" + dir.Path(), "Sec_Gesamt_1=65500", "PF_Gesamt=65530"});
  StartRun();
  host.AdvanceSeconds(100);
  Click();
  EXPECT_EQ(Ini("protokoll", "sec_gesamt_1"), "64");
  EXPECT_EQ(Ini("protokoll", "sec_gesamt_2"), "1");
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "65554");  // 32 bits: 65530 + 24 does not wrap
}

TEST_F(RunTest, TotalsThatAreNoNumbers) {
  LaunchAt(10, 0, 0, {"[Protokoll]", "protokollpfad=" + dir.Path(), "Sec_Gesamt_1=abc", "PF_Gesamt=12x"});
  StartRun();
  Click();
  EXPECT_EQ(Ini("protokoll", "sec_gesamt_1"), "0");
  // "12x" is read as far as its digits go, 12, and the unit of this run makes it 24. "abc" has no
  // digits and counts as 0.
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "24");
}

TEST_F(RunTest, LimitsGiveTheirAlarmOncePerRun) {
  // The limits are one minute and one DM, and alarm kind 2 gives both a box and a sound.
  LaunchAt(10, 0, 0, {"[alarm]", "zeit=1", "gebuehren=1", "alarm=2", "sound=/nonexistent.wav"});
  StartRun();
  host.AdvanceSeconds(59);
  EXPECT_TRUE(host.boxes.empty());
  // The time alarm comes when the limit is reached, at 60 s, not a second later.
  host.AdvanceSeconds(1);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Sie haben Ihr festgelegtes Zeitlimit überschritten.");
  EXPECT_EQ(host.boxes[0].caption, "Kostenlupe Alarm");
  EXPECT_EQ(host.sounds, std::vector<std::string>{"/nonexistent.wav"});
  // Brings the run to 719 s, the last second of the eighth unit, with 0.96 DM still under the
  // limit. Second 720 starts the ninth: 1.08 DM.
  host.AdvanceSeconds(8 * 90 - 60 - 1);
  EXPECT_EQ(host.boxes.size(), 1u);
  host.AdvanceSeconds(1);  // 1.08 DM
  ASSERT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(host.boxes[1].text, "Sie haben Ihr festgelegtes Gebührenlimit überschritten.");
  host.AdvanceSeconds(600);
  EXPECT_EQ(host.boxes.size(), 2u);
  Click();
  // The first click stops the run and this one starts the next.
  Click();
  host.AdvanceSeconds(61);
  EXPECT_EQ(host.boxes.size(), 3u);  // armed again by the next start
}

// A tick that gave an alarm goes on after the box only while its run is still the run in progress
// and no later tick has been shown meanwhile.
TEST_F(RunTest, TickAfterAnAlarmBoxGoesOnOnlyWithItsOwnRun) {
  enum class WhileOpen { StopAndStart, Reset, Wait30Seconds, Nothing };
  struct Case {
    WhileOpen whileOpen;
    const char* display;
  } cases[] = {
      {WhileOpen::StopAndStart, "Start - 00:00"},
      {WhileOpen::Reset, "Start - 00:00"},
      {WhileOpen::Wait30Seconds, "1.56 DM - 02:30 - (50%)"},
      {WhileOpen::Nothing, "1.32 DM - 02:00 - (00%)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.whileOpen));
    window.reset();
    host.boxes.clear();
    // Fernzone, 12-second units: the charge alarm at 96 s (1.08 DM), the time alarm at 120 s.
    LaunchAt(10, 0, 0, {"[tarif]", "aktiv=4", "[alarm]", "zeit=2", "gebuehren=1", "[auto]", "auto_methode=4367"});
    StartRun();
    // The first answer goes to the charge box at 96 s, so the function added below handles the
    // time box at 120 s.
    host.AnswerBoxes({MsgResult::Ok});
    host.boxAnswers.push_back([&](const MessageBoxSpec&) {
      // The new run shows "Start - 00:00". The old tick, still waiting in its box, must not write
      // its 120 s over that.
      if (c.whileOpen == WhileOpen::StopAndStart) Click(), Click();
      if (c.whileOpen == WhileOpen::Reset) W().ResetRun(true);
      // Ticks inside the box take the display to 150 s: 13 units of 12 s begun, 1.56 DM. The outer
      // tick would set it back to 120 s if it went on.
      if (c.whileOpen == WhileOpen::Wait30Seconds) host.AdvanceSeconds(30);
      return MsgResult::Ok;
    });
    host.AdvanceSeconds(120);
    EXPECT_EQ(host.boxes.size(), 2u);
    EXPECT_EQ(host.boxes.at(1).text, "Sie haben Ihr festgelegtes Zeitlimit überschritten.");
    EXPECT_EQ(host.displayText, c.display);
  }
}

TEST_F(RunTest, AlarmKinds) {
  struct Case {
    const char* kind;
    size_t boxes;
    size_t sounds;
  } cases[] = {{"0", 1, 0}, {"1", 0, 1}, {"2", 1, 1}, {"257", 0, 1}};
  for (const Case& c : cases) {
    window.reset();
    host.boxes.clear();
    host.sounds.clear();
    // No sound file is named here, and the sound kinds still ask the host to play one.
    LaunchAt(10, 0, 0, {"[alarm]", "zeit=1", std::string("alarm=") + c.kind});
    StartRun();
    host.AdvanceSeconds(60);
    EXPECT_EQ(host.boxes.size(), c.boxes) << c.kind;
    EXPECT_EQ(host.sounds.size(), c.sounds) << c.kind;
  }
}

TEST_F(RunTest, DisplayOptions) {
  LaunchAt(10, 0, 0, {"[optionen]", "dm_symbol=0", "Prozent_Verbrauch=0"});
  StartRun();
  host.AdvanceSeconds(5);
  EXPECT_EQ(host.displayText, "0.12 - 00:05");
  // 3723 s is 1:02:03, less the 5 s already gone: 41 full units of 90 s and a 42nd begun, 42 x
  // 0.12 = 5.04.
  host.AdvanceSeconds(3600 + 120 + 3 - 5);
  EXPECT_EQ(host.displayText, "5.04 - 1:02:03");
  // The window fits the text: its width plus 10, the display at 5.
  Size extent = host.TextExtent(host.displayFont, host.displayText + " ");
  EXPECT_EQ(host.window.width, extent.width + 10);
  EXPECT_EQ(host.display, (Rect{5, 0, extent.width, extent.height}));
}

TEST_F(RunTest, BarColoursAtTheThresholds) {
  // One threshold is written with a percent sign and must still be read as 80.
  LaunchAt(10, 0, 0, {"[optionen]", "gelb_prozent=80%", "rot_prozent=95"});
  StartRun();
  struct Case {
    int elapsed;
    int percent;
    Color color;
  } cases[] = {{71, 79, Rgb(0, 128, 0)}, {72, 80, Rgb(255, 255, 0)}, {85, 95, Rgb(255, 0, 0)}};
  int at = 0;
  for (const Case& c : cases) {
    host.AdvanceSeconds(c.elapsed - at);
    at = c.elapsed;
    ASSERT_GE(host.bar.size(), 2u);
    // Each repaint fills the whole bar grey and then the used part over it, so the last two fills
    // belong to the latest tick.
    const FakeHost::Fill& grey = host.bar[host.bar.size() - 2];
    const FakeHost::Fill& part = host.bar.back();
    EXPECT_EQ(grey.color, kLightGrey);
    EXPECT_EQ(part.color, c.color) << c.elapsed;
    EXPECT_EQ(part.rect.left, 1);
    EXPECT_EQ(part.rect.width, 3);
    int height = grey.rect.height;
    // The used part grows from the bottom: its top lies at the unused share of the height, and its
    // lower edge stays at the bar's end.
    EXPECT_EQ(part.rect.top, height * (100 - c.percent) / 100);
    EXPECT_EQ(part.rect.top + part.rect.height, height);
  }
  Click();
  EXPECT_TRUE(host.bar.empty());  // the stop repaints the window without the bar
}

TEST_F(RunTest, IdleClockModes) {
  struct Case {
    const char* mode;
    const char* shown;
  } cases[] = {{"1", "10:00:20"}, {"2", "01.07.1996"}, {"3", "01.07.1996 - 10:00:20"}, {"9", "01.07.1996"}};
  for (const Case& c : cases) {
    window.reset();
    LaunchAt(10, 0, 0, {"[optionen]", std::string("Uhrzeit_Datum=") + c.mode});
    host.AdvanceSeconds(20);
    EXPECT_EQ(host.displayText, c.shown) << c.mode;
  }
}

TEST_F(RunTest, AlternatingClockAndSixSecondsAfterAStop) {
  LaunchAt(10, 0, 0, {"[optionen]", "Uhrzeit_Datum=4"});
  StartRun();
  host.AdvanceSeconds(10);
  Click();
  // The result of a stopped run stays for six seconds before the idle clock takes the display
  // back, so that it can be read.
  std::string last = host.displayText;
  host.AdvanceSeconds(5);
  EXPECT_EQ(host.displayText, last);
  host.AdvanceSeconds(1);  // 10:00:16
  EXPECT_EQ(host.displayText, "01.07.1996");
  host.AdvanceSeconds(4);  // 10:00:20
  EXPECT_EQ(host.displayText, "10:00:20");
  host.AdvanceSeconds(4);
  EXPECT_EQ(host.displayText, "10:00:24");
}

TEST_F(RunTest, ExitSwitchWaitsFiveSecondsThenEnds) {
  LaunchAt(10, 0, 0);
  // The first launch sets the clock; the program is then started again because LaunchAt passes no
  // command line switches.
  window.reset();
  Settings({"[intern]", "firsttime=1"});
  Launch({"/exit"});
  StartRun();
  int32_t stopAt = clock.Seconds();
  Click();
  EXPECT_TRUE(host.destroyed);
  // The wait takes place inside the stopping click, which returns after the window is destroyed.
  // The totals are on disk by then.
  EXPECT_GE(clock.Seconds() - stopAt, 5);
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "12");
}

TEST_F(RunTest, ExitDuringTheWaitEndsWhenTheWaitEnds) {
  Settings({"[intern]", "firsttime=1"});
  Launch({"/exit"});
  StartRun();
  // Has to be scheduled before the stopping click, since that click does not return until the wait
  // is over.
  host.Schedule(1000, [&] { W().OnCommand(kCmdExit); });
  int32_t stopAt = clock.Seconds();
  Click();
  EXPECT_TRUE(host.destroyed);
  EXPECT_LE(clock.Seconds() - stopAt, 2);  // quitRequested ends the wait early
}

TEST_F(RunTest, ZoneChangeDuringARunChargesTheWholeRunInTheNewZone) {
  LaunchAt(10, 0, 0);
  StartRun();
  host.AdvanceSeconds(100);
  W().OnCommand(1004);  // Fernzone: 12-second units
  host.AdvanceSeconds(1);
  // All 101 s are charged in 12 s units, not only the time since the change: eight full ones (96
  // s) and a ninth, 9 x 0.12 = 1.08 DM, with 5/12 of it used.
  EXPECT_EQ(host.displayText, "1.08 DM - 01:41 - (42%)");
}

TEST_F(RunTest, ZoneChangeWhileIdleDoesNotAskTheLibrary) {
  LaunchAt(10, 0, 0);
  // An arbitrary value that a tariff lookup would replace; finding it unchanged shows that none
  // took place.
  W().unitLength = 1234;
  W().OnCommand(1004);
  EXPECT_EQ(W().unitLength, 1234);
}

TEST_F(RunTest, LogProblemsStillCountTheTotals) {
  LaunchAt(10, 0, 0);
  // A log whose first line is 513 instead of 257 is refused. The file must stay byte for byte as
  // it was, while the run still counts in the totals.
  WriteFile(LogPath(), "513\r\n");
  StartRun();
  Click();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text,
            "Fehler: Diese Protokolldatei kann von dieser Version von Kostenlupe nicht gelesen werden.\rLöschen Sie "
            "die Datei oder benennen Sie sie um.");
  EXPECT_EQ(host.boxes[0].caption, LogPath());
  EXPECT_EQ(ReadFile(LogPath()), "513\r\n");
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "12");
  Click();  // the program goes on counting
  EXPECT_TRUE(W().counting);
}

TEST_F(RunTest, StatisticsDialogFields) {
  LaunchAt(10, 0, 0, {"[Protokoll]", "PF_Gesamt=12345", "Sec_Gesamt_1=3661"});
  std::vector<std::string> shown;
  host.dialogScripts.push_back([&](FakeDialog& d) {
    // The first nine expected texts are fields 101 to 109 in order. The last three are 106 to 108
    // again, after button 301 has reset the totals.
    for (int id = 101; id <= 109; ++id) shown.push_back(d.ItemText(id));
    d.Click(301);
    shown.push_back(d.ItemText(106));
    shown.push_back(d.ItemText(107));
    shown.push_back(d.ItemText(108));
    d.Click(kIdOk);
  });
  W().OnCommand(kCmdStatistics);
  EXPECT_EQ(shown, (std::vector<std::string>{"Werktag", "City/Nahbereich", "0.12 DM", "90.00 sec", "Vormittagstarif",
                                             "123.45 DM", "1:01:01", "keiner", "0.00 DM", "0.00", "00:00",
                                             "Mo 01.07.1996 10:00:00"}));
  EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "0");
}

TEST_F(RunTest, StatisticsSpecialValues) {
  // The high word alone stands for 65536 s, which is 18:12:16.
  LaunchAt(10, 0, 0, {"[tarif]", "aktiv=518", "[Protokoll]", "PF_Gesamt=1234567", "Sec_Gesamt_2=1"});
  host.dialogScripts.push_back([&](FakeDialog& d) {
    // A zone charged per connection has no unit length, so the field shows a word instead of
    // seconds, and field 109 gives the flat charge.
    EXPECT_EQ(d.ItemText(104), "unendlich");
    EXPECT_EQ(d.ItemText(109), "0.60 DM");
    EXPECT_EQ(d.ItemText(106), "12345.67 DM");
    EXPECT_EQ(d.ItemText(107), "18:12:16");
    d.Click(311);  // the log viewer comes by a posted command; this dialog stays open
    EXPECT_EQ(host.postedCommands, std::vector<int>{kCmdLogViewer});
    EXPECT_FALSE(d.ended);
    d.Click(kIdOk);
  });
  W().OnCommand(kCmdStatistics);
  EXPECT_EQ(host.dialogsRun, std::vector<std::string>{"DIALOG_4"});
}

TEST_F(RunTest, HintWhileIdleAndDuringARun) {
  LaunchAt(10, 0, 0, {"[optionen]", "position_x=100", "position_y=200"});
  host.pointerOver = true;
  host.AdvanceSeconds(1);
  ASSERT_TRUE(host.hintShown);
  EXPECT_EQ(host.hintText, "linke Taste: Start\rlinks halten: Verschieben\rrechts: Menü");
  Size line = host.TextExtent(W().smallFont, "links halten: Verschieben");
  // The hint starts 5 pixels right of the window's left edge and ends one pixel above its top. Its
  // size is that of its longest line and three line heights, plus 2 each way.
  EXPECT_EQ(host.hint, (Rect{105, 200 - (line.height * 3 + 2) - 1, line.width + 2, line.height * 3 + 2}));
  host.pointerOver = false;
  host.AdvanceSeconds(1);
  EXPECT_FALSE(host.hintShown);

  StartRun();
  host.pointerOver = true;
  // An old time for the last mouse move lets the pointer count as resting, so the hint can appear
  // again.
  W().lastMouseMove = 0;
  host.AdvanceSeconds(1);
  EXPECT_EQ(host.hintText, "Vormittagstarif: 90.00 Sek für 0.12 DM\rnoch 89 Sek.");
  host.AdvanceSeconds(1);
  EXPECT_EQ(host.hintText, "Vormittagstarif: 90.00 Sek für 0.12 DM\rnoch 88 Sek.");
  host.AdvanceSeconds(88);
  // At exactly 90 s a unit has just run out, and a fixed text stands in place of the countdown.
  EXPECT_EQ(host.hintText, "Vormittagstarif: 90.00 Sek für 0.12 DM\rDie Telekom dankt.");
}

// The hint of a run: the band line, the mark of an incoming call, and a height that shows the
// countdown line only where a unit has a length.
TEST_F(RunTest, HintLinesDuringARun) {
  struct Case {
    const char* zone;
    bool ringing;
    const char* firstLines;
    int lines;
  } cases[] = {
      {"aktiv=1", false, "Vormittagstarif: 90.00 Sek für 0.12 DM\r", 2},
      {"aktiv=1", true, "Vormittagstarif: 90.00 Sek für 0.12 DM\rAnruf (kein Protokoll)\r", 3},
      {"aktiv=518", false, "Standardtarif: Verbindung für 0.60 DM\r", 1},
      {"aktiv=518", true, "Standardtarif: Verbindung für 0.60 DM\rAnruf (kein Protokoll)\r", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + (c.ringing ? " ringing" : ""));
    window.reset();
    host.pointerOver = false;
    LaunchAt(10, 0, 0, {"[optionen]", "position_x=100", "position_y=200", "[tarif]", c.zone});
    StartRun();
    W().ringing = c.ringing;
    host.pointerOver = true;
    W().lastMouseMove = clock.TickCount() - 1000;
    host.AdvanceSeconds(1);
    ASSERT_TRUE(host.hintShown);
    std::string first = c.firstLines;
    EXPECT_EQ(host.hintText.substr(0, first.size()), first);
    EXPECT_EQ(host.hintText.find('\r', first.size()), std::string::npos);  // one status line after them
    Size line = host.TextExtent(W().smallFont, first.substr(0, first.find('\r')));
    // The width follows the band line, the longest one. For zone 518 the height leaves out the
    // status line, although the hint text still has it.
    EXPECT_EQ(host.hint, (Rect{105, 200 - (line.height * c.lines + 2) - 1, line.width + 2, line.height * c.lines + 2}));
  }
}

TEST_F(RunTest, HintPlacementAtTheScreenEdges) {
  LaunchAt(10, 0, 0, {"[optionen]", "position_x=1000", "position_y=0"});
  host.pointerOver = true;
  host.AdvanceSeconds(1);
  ASSERT_TRUE(host.hintShown);
  // At x = 1000 the hint would run past the right edge, so it is moved left until it ends there.
  // With the window at the top there is no room above, and it goes one pixel below.
  EXPECT_EQ(host.hint.left + host.hint.width, host.screen.width);
  EXPECT_EQ(host.hint.top, host.window.height + 1);
}

TEST_F(RunTest, HiddenWindowShowsNoHint) {
  LaunchAt(10, 0, 0);
  host.HideWindow();
  host.pointerOver = true;
  host.AdvanceSeconds(2);
  EXPECT_FALSE(host.hintShown);
}

}  // namespace
}  // namespace kl::test

namespace kl::test {
namespace {

// A run lasts from its start to its stop to the millisecond, whatever the phase of the program's
// second count; its nearest whole second is what is charged, shown at the stop, logged and totalled.
// Units (German library, Monday): zone 1 at 10:00 is 90 s, zone 4 at 8:00 is 21.5 s, 0.12 DM each,
// the first due at the start.
TEST_F(RunTest, RunsAreTimedToTheMillisecond) {
  struct Case {
    const char* zone;
    uint32_t startPhaseMs;  // into the second count's second
    uint32_t lengthMs;
    const char* logged;  // charges and duration of the end line
    const char* seconds;
  } cases[] = {
      {"aktiv=4", 600, 21'200, "\t0.12 DM\t00:21\t", "21"},  // 21 s < 21.5 s: the first unit only
      {"aktiv=4", 300, 21'800, "\t0.24 DM\t00:22\t", "22"},  // 22 s: the second unit has begun
      {"aktiv=4", 900, 21'800, "\t0.24 DM\t00:22\t", "22"}, {"aktiv=4", 100, 21'200, "\t0.12 DM\t00:21\t", "21"},
      {"aktiv=1", 990, 9'000, "\t0.12 DM\t00:09\t", "9"},   {"aktiv=1", 450, 1'530, "\t0.12 DM\t00:02\t", "2"},
      {"aktiv=1", 700, 59'000, "\t0.12 DM\t00:59\t", "59"}, {"aktiv=1", 200, 61'000, "\t0.12 DM\t01:01\t", "61"},
      {"aktiv=1", 500, 90'400, "\t0.24 DM\t01:30\t", "90"},  // 90 s: the second 90 s unit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.lengthMs));
    window.reset();
    std::remove(LogPath().c_str());
    // The totals must start from zero in each case, because the seconds checked below are those of
    // a single run.
    std::remove(IniPath().c_str());
    // Zone 4 has its 21.5 s unit only before 9:00, so its cases start at 8:00.
    LaunchAt(std::string(c.zone) == "aktiv=4" ? 8 : 10, 0, 0, {"[tarif]", c.zone});
    host.Advance(c.startPhaseMs);
    StartRun();
    host.Advance(c.lengthMs);
    Click();
    EXPECT_NE(LogLines().at(7).find(c.logged), std::string::npos) << LogLines().at(7);
    EXPECT_EQ(Ini("protokoll", "sec_gesamt_1"), c.seconds);
    std::string shown = std::string(c.logged).substr(1, 12);
    // The log separates charge and duration by a tab, the display by " - "; index 7 is the tab
    // after the seven characters of "0.12 DM".
    shown.replace(7, 1, " - ");
    EXPECT_EQ(host.displayText.substr(0, shown.size()), shown);
  }
}

// The stopped run is on the screen before the log and the totals go to the disk.
TEST_F(RunTest, StopShowsTheRunBeforeWritingIt) {
  LaunchAt(10, 0, 0);
  StartRun();
  host.AdvanceSeconds(100);
  host.Advance(600);
  std::string shown, logAtPaint;
  // Called at the forced repaint, it records what is on the screen and what the log file holds at
  // that moment.
  host.onPaintNow = [&] {
    shown = host.displayText;
    logAtPaint = ReadFile(LogPath());
  };
  Click();
  EXPECT_EQ(host.paintsNow, 1);
  EXPECT_EQ(shown, "0.24 DM - 01:41");  // 100.6 s: two units of 90 s begun
  // The end line is missing at the time of the repaint and present after the click, which proves
  // the order.
  EXPECT_EQ(logAtPaint.find("01:41"), std::string::npos);
  EXPECT_NE(LogLines().at(7).find("\t0.24 DM\t01:41\t"), std::string::npos);
}

TEST_F(RunTest, ChargesAboveSixteenBitsAreLoggedWhole) {
  // Cut to 16 bits, 398000 would leave 4784 and be logged as 47.84; 65536 below would become 0.00.
  EXPECT_EQ(LogEndLine("Mo 01.07.1996 11:05:00", 398'000, "€", "1:05:00", "Premium"),
            "  Mo 01.07.1996 11:05:00\t3980.00 €\t1:05:00\tPremium");
  EXPECT_EQ(LogEndLine("Mo 01.07.1996 11:05:00", 65'536, "DM", "00:01", "X"),
            "  Mo 01.07.1996 11:05:00\t655.36 DM\t00:01\tX");
}

// A kill between a run's log line and its totals leaves the log one run ahead; the next start
// gives the totals that run, once.
TEST_F(RunTest, StartGivesTheTotalsTheRunAKillLeftOut) {
  // Six header lines as in a new log, so the first run starts at index 6.
  const std::string header = "257\r\n\r\n\r\n\r\n\r\n\r\n";
  const std::string first =
      "> Mo 01.07.1996 09:00:00\t\t\t(manuell)\r\n  Mo 01.07.1996 09:01:30\t0.24 DM\t01:30\tCity/Nahbereich\r\n";
  const std::string second =
      "> Mo 01.07.1996 09:10:00\t\t\t(auto)\r\n  Mo 01.07.1996 09:10:45\t0.12 DM\t00:45\tCity/Nahbereich\r\n";
  // The mark holds the end line of the last run already in the totals, so a start can tell whether
  // the log has gone further.
  const std::string taken = "Letzter_Lauf=  Mo 01.07.1996 09:01:30\t0.24 DM\t01:30\tCity/Nahbereich";
  struct Case {
    const char* what;
    std::string log, marker;
    const char* charges;
    const char* seconds;
  } cases[] = {
      {"the log's last run taken", header + first, taken, "24", "90"},
      {"one run left out", header + first + second, taken, "36", "135"},
      {"an old file without the mark", header + first + second, "", "24", "90"},
      {"a log older than the mark", header + first, "Letzter_Lauf=  Mo 01.07.1996 09:10:45\t0.12 DM\t00:45\tX", "24",
       "90"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window.reset();
    WriteFile(LogPath(), c.log);
    std::vector<std::string> lines = {"[intern]",     "firsttime=1",    "[Protokoll]", "protokollpfad=" + dir.Path(),
                                      "PF_Gesamt=24", "Sec_Gesamt_1=90"};
    if (!c.marker.empty()) lines.push_back(c.marker);
    Settings(lines);
    Launch();
    EXPECT_EQ(Ini("protokoll", "pf_gesamt"), c.charges);
    EXPECT_EQ(Ini("protokoll", "sec_gesamt_1"), c.seconds);
    window.reset();
    // The first start must have moved the mark to the run it added, or the same run would be added
    // again here.
    Launch();  // a second start adds nothing more
    EXPECT_EQ(Ini("protokoll", "pf_gesamt"), c.charges);
  }
}

}  // namespace
}  // namespace kl::test
