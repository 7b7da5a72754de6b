// The log viewer on real log files, with the German library bound (currency DM).
#include <gtest/gtest.h>

#include "app/templates.h"
#include "counting/log_viewer_dialog.h"
#include "platform/text_encoding.h"
#include "support/log_header.h"
#include "support/program_fixture.h"

namespace kl::test {
namespace {

// The three tabs leave the charges, duration and zone columns empty, so the mode lands in a column
// that end lines do not fill. The weekday is always Mo, whatever the date.
std::string StartLine(const std::string& date, const std::string& mode) {
  return "> Mo " + date + " 10:00:00\t\t\t" + mode;
}
// Every run built this way lasts from 10:00:00 to 10:01:30, hence the 90 seconds in the export
// rows. The charges are passed as text with their currency, so a test can hand in another currency
// or something that is no number.
std::string EndLine(const std::string& date, const std::string& charges) {
  return "  Mo " + date + " 10:01:30\t" + charges + "\t01:30\tCity/Nahbereich";
}

// A copy of the viewer's visible state, taken while the dialog is open, so that a test can compare
// it after the viewer has closed.
struct Shown {
  std::vector<std::string> list;
  // Stays -1 when no entry is selected, as for a log that holds only the header.
  int selection = -1;
  std::vector<std::string> modes;
  // The first three are the day, month and year of the selected line, the last three the sums for
  // them in the same order.
  std::vector<std::string> statics;  // 101 to 106
};

class LogViewerTest : public ProgramTest {
 protected:
  // The log path has to be in the settings before the launch. The log itself may be written later,
  // because each test writes it only before opening the viewer.
  void SetUp() override {
    Settings({"[intern]", "firsttime=1", "[protokoll]", "protokollpfad=" + dir.Path()});
    Launch();
  }
  void Log(const std::vector<std::string>& lines) {
    // The header goes in as raw bytes, while the lines are UTF-8 in this source and are converted
    // to code page 1252. This matters for lines with umlauts, such as the hand-written one below.
    std::string bytes = kLogHeaderBytes;
    for (const std::string& line : lines) bytes += Utf8ToCp1252(line) + "\r\n";
    WriteFile(LogPath(), bytes);
  }
  static Shown Read(FakeDialog& d) {
    Shown shown;
    for (int i = 0; i < d.ListCount(kViewerList); ++i) shown.list.push_back(d.ListText(kViewerList, i));
    shown.selection = d.ListSelection(kViewerList);
    for (int i = 0; i < d.ListCount(kViewerModes); ++i) shown.modes.push_back(d.ListText(kViewerModes, i));
    for (int id = 101; id <= 106; ++id) shown.statics.push_back(d.ItemText(id));
    return shown;
  }
  // Opens the viewer, lets the script act and returns what it shows at the end.
  Shown View(std::function<void(FakeDialog&)> act = nullptr) {
    Shown shown;
    // The script captures locals by reference. That works because it runs inside OnCommand below,
    // before View returns. The state has to be read before the click on OK ends the dialog.
    host.dialogScripts.push_back([&](FakeDialog& d) {
      if (act) act(d);
      shown = Read(d);
      d.Click(kIdOk);
    });
    W().OnCommand(kCmdLogViewer);
    return shown;
  }
};

// Four runs and one in another currency, with their places in the list.
const std::vector<std::string> kExampleRuns = {
    StartLine("01.07.1996", "(manuell)"),   EndLine("01.07.1996", "0.24 DM"),    // 13, 14
    StartLine("01.07.1996", "(auto)"),      EndLine("01.07.1996", "0.36 DM"),    // 11, 12
    StartLine("15.07.1996", "(auto: Fax)"), EndLine("15.07.1996", "0.12 DM"),    // 9, 10
    StartLine("03.08.1996", "(manuell)"),   EndLine("03.08.1996", "9.99 sFr."),  // 7, 8
    StartLine("03.08.1996", "(manuell)"),   EndLine("03.08.1996", "1.20 DM"),    // 5, 6
};

// One selection in the viewer and what has to be shown for it. Lines count from 0 and include the
// five header entries, so the newest run starts at entry 5.
struct SumsCase {
  const char* label;
  int mode;  // entry of the combo box
  int line;  // entry of the list selected
  int selectedAfter;
  std::vector<std::string> statics;
};

// With all modes, July 1st gives 0.24 + 0.36 = 0.60, July adds the fax's 0.12 for 0.72, and the
// year adds August's 1.20 for 1.92. The 9.99 sFr. enter no sum, since the bound library counts in
// DM. Manual runs alone give 0.24 for the day and 0.24 + 1.20 = 1.44 for the year.
TEST_F(LogViewerTest, SumsOfTheSelectedDayMonthAndYearPerMode) {
  Log(kExampleRuns);
  // Taken before the first viewer opens and compared after the last case, so a write in any of
  // them would show.
  const std::string before = ReadFile(LogPath());
  const SumsCase cases[] = {
      {"first day, all", 0, 13, 13, {"01.07.1996", "07.1996", "1996", "0.60 DM", "0.72 DM", "1.92 DM"}},
      {"end line of the first day", 0, 12, 12, {"01.07.1996", "07.1996", "1996", "0.60 DM", "0.72 DM", "1.92 DM"}},
      {"manual", 3, 13, 13, {"01.07.1996", "07.1996", "1996", "0.24 DM", "0.24 DM", "1.44 DM"}},
      {"automatic without fax", 1, 13, 13, {"01.07.1996", "07.1996", "1996", "0.36 DM", "0.36 DM", "0.36 DM"}},
      {"fax only", 2, 10, 10, {"15.07.1996", "07.1996", "1996", "0.12 DM", "0.12 DM", "0.12 DM"}},
      {"another currency", 0, 8, 8, {"03.08.1996", "08.1996", "1996", "1.20 DM", "1.20 DM", "1.92 DM"}},
      {"August", 0, 6, 6, {"03.08.1996", "08.1996", "1996", "1.20 DM", "1.20 DM", "1.92 DM"}},
      {"a header line moves to entry 5", 0, 2, 5, {"03.08.1996", "08.1996", "1996", "1.20 DM", "1.20 DM", "1.92 DM"}},
  };
  for (const SumsCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Shown shown = View([&](FakeDialog& d) {
      d.Select(kViewerModes, c.mode);
      d.Select(kViewerList, c.line);
    });
    // An end line keeps the selection instead of passing it to its start line. Only the header
    // entry 2 is moved, to the first entry after the header.
    EXPECT_EQ(shown.selection, c.selectedAfter);
    EXPECT_EQ(shown.statics, c.statics);
  }
  EXPECT_EQ(ReadFile(LogPath()), before) << "the viewer never writes the file";
}

TEST_F(LogViewerTest, OpensOnTheNewestRunWithAllModes) {
  Log(kExampleRuns);
  // The count before opening is the reference for the check at the end, which would find one font
  // more if the viewer kept its own.
  const size_t fonts = host.fonts.size();
  // Set by the script and afterwards only compared with null: it proves that the script ran,
  // without which the expectations inside it would pass unnoticed.
  FakeDialog* seen = nullptr;
  std::string caption;
  const Shown shown = View([&](FakeDialog& d) {
    seen = &d;
    caption = d.tmpl.caption;
    EXPECT_EQ(d.TabStops(kViewerList), (std::vector<int>{120, 170, 210}));  // blank 6, base 6: unit 5
    EXPECT_EQ(d.HorizontalExtent(kViewerList), 1000);
    const LogFont font = d.ItemFont(kViewerList);
    EXPECT_EQ(font.faceName, "ms line draw");
    EXPECT_EQ(font.height, -13);
    EXPECT_EQ(font.weight, 400);
    EXPECT_EQ(font.pitchAndFamily, 1);
    EXPECT_NE(d.Lines(kViewerList), nullptr) << "the list shows the buffer";
  });
  ASSERT_NE(seen, nullptr);
  std::string lower = LogPath();
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char may hold for non-ASCII letters in the path.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(caption, lower);
  EXPECT_EQ(shown.selection, 5);
  EXPECT_EQ(shown.modes, (std::vector<std::string>{"(Alles)", "(Auto)", "(Auto: Fax)", "(Manuell)"}));
  EXPECT_EQ(shown.statics,
            (std::vector<std::string>{"03.08.1996", "08.1996", "1996", "1.20 DM", "1.20 DM", "1.92 DM"}));
  EXPECT_EQ(host.fonts.size(), fonts) << "the viewer's font is deleted at the end";
}

TEST_F(LogViewerTest, ListOrderNewestRunFirst) {
  for (const int runs : {0, 1, 2, 3, 10}) {
    SCOPED_TRACE(runs);
    std::vector<std::string> lines, expected = kLogHeaderEntries;
    // Run r is dated the r-th of July, padded to two digits, so 10 runs reach from 01.07. to
    // 10.07. and the file is in ascending order.
    for (int r = 1; r <= runs; ++r) {
      const std::string date = (r < 10 ? "0" : "") + std::to_string(r) + ".07.1996";
      lines.push_back(StartLine(date, "(manuell)"));
      lines.push_back(EndLine(date, "0.12 DM"));
    }
    // Run r sits at lines[2r - 2] and lines[2r - 1]. For three runs this appends the pairs 4/5,
    // 2/3 and 0/1: the runs are reversed, but each start line stays above its end line.
    for (int r = runs; r >= 1; --r) expected.insert(expected.end(), {lines[2 * r - 2], lines[2 * r - 1]});
    Log(lines);
    EXPECT_EQ(View().list, expected);
  }
  // A start line without its end, as a crash leaves it, comes first.
  const std::string lone = StartLine("04.07.1996", "(auto)");
  // The lone line is the newest and is therefore selected on opening. It has no charges, so its
  // day shows 0.00 DM, while month and year still hold the 0.12 DM of July 1st.
  Log({StartLine("01.07.1996", "(manuell)"), EndLine("01.07.1996", "0.12 DM"), lone});
  const Shown cut = View();
  EXPECT_EQ(std::vector<std::string>(cut.list.begin() + 5, cut.list.end()),
            (std::vector<std::string>{lone, StartLine("01.07.1996", "(manuell)"), EndLine("01.07.1996", "0.12 DM")}));
  EXPECT_EQ(cut.statics, (std::vector<std::string>{"04.07.1996", "07.1996", "1996", "0.00 DM", "0.12 DM", "0.12 DM"}));
}

TEST_F(LogViewerTest, OnlyTheHeader) {
  Log({});
  const Shown shown = View();
  EXPECT_EQ(shown.list, kLogHeaderEntries);
  EXPECT_EQ(shown.selection, -1);
  // Six empty strings: without a run there is no date to show, and the sums stay blank rather than
  // 0.00 DM.
  EXPECT_EQ(shown.statics, std::vector<std::string>(6));
}

// A state in which the log cannot be shown, with the number of list entries and the error text
// expected for it.
struct ErrorCase {
  const char* label;
  const char* settingsPath;  // [protokoll] protokollpfad, "*" for the test's folder
  const char* firstLine;     // of the log, nullptr for none
  size_t lines;
  const char* firstError;
};

TEST_F(LogViewerTest, ErrorLinesOfTheReadingRulesAndNoModes) {
  const ErrorCase cases[] = {
      {"logging off", "", nullptr, 2, "Fehler:\tProtokollaufzeichnung nicht aktiv."},
      {"no file", "*", nullptr, 2, "Fehler:\tDatei nicht gefunden oder noch leer."},
      {"newer", "*", "513", 2, "Fehler:\tFür diese Protokolldatei benötigen Sie eine aktuelle Version von Kostenlupe."},
      {"older", "*", "2", 4, "Fehler:\tDie Protokolldatei wurde von einer älteren Version von Kostenlupe erzeugt."},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Removes the log of the case before, so that "no file" really finds none.
    std::remove(LogPath().c_str());
    // The given first line and its line end take the place of the header's first five bytes; the
    // rest of the header stays as it is.
    if (c.firstLine) WriteFile(LogPath(), std::string(c.firstLine) + "\r\n" + kLogHeaderBytes.substr(5));
    W().logFilePath = *c.settingsPath == '*' ? LogPath() : c.settingsPath;
    const Shown shown = View();
    ASSERT_EQ(shown.list.size(), c.lines);
    // With logging off the error is the first entry and a hint follows it. In the other cases it
    // is the second entry.
    EXPECT_EQ(shown.list[*c.settingsPath ? 1 : 0], c.firstError);
    if (!*c.settingsPath) {
      EXPECT_EQ(shown.list[1], "\tAktivieren Sie die Protokollaufzeichnung unter Optionen/Protokoll!");
    }
    EXPECT_TRUE(shown.modes.empty());
    EXPECT_EQ(shown.statics, std::vector<std::string>(6));
  }
}

TEST_F(LogViewerTest, RunPastMidnightCountsForTheDayOfItsEnd) {
  // The charges stand on the end line and count for August 1st. With the start line selected, the
  // day 31.07. and the month 07.1996 therefore show 0.00 DM and only the year has 0.24 DM. With
  // the end line selected, all three sums show it.
  Log({"> Mi 31.07.1996 23:59:00\t\t\t(manuell)", "  Do 01.08.1996 00:01:00\t0.24 DM\t02:00\tCity/Nahbereich"});
  const Shown shown = View([](FakeDialog& d) { d.Select(kViewerList, 5); });
  EXPECT_EQ(shown.statics,
            (std::vector<std::string>{"31.07.1996", "07.1996", "1996", "0.00 DM", "0.00 DM", "0.24 DM"}));
  const Shown end = View([](FakeDialog& d) { d.Select(kViewerList, 6); });
  EXPECT_EQ(end.statics, (std::vector<std::string>{"01.08.1996", "08.1996", "1996", "0.24 DM", "0.24 DM", "0.24 DM"}));
}

TEST_F(LogViewerTest, SumsBeyondSixteenBitsAreShownWhole) {
  std::vector<std::string> lines;
  // 655.35 is 65535 hundredths, the largest value 16 bits hold. 152 of these runs make 99613.20,
  // and the last run's 386.79 brings the sum to 99999.99, far beyond that range.
  for (int i = 0; i < 152; ++i) {
    lines.push_back(StartLine("01.07.1996", "(manuell)"));
    lines.push_back(EndLine("01.07.1996", "655.35 DM"));
  }
  lines.push_back(StartLine("01.07.1996", "(auto)"));
  lines.push_back(EndLine("01.07.1996", "386.79 DM"));
  Log(lines);
  EXPECT_EQ(View().statics,
            (std::vector<std::string>{"01.07.1996", "07.1996", "1996", "99999.99 DM", "99999.99 DM", "99999.99 DM"}));
}

TEST_F(LogViewerTest, LinesNotInTheLogFormatAreShownAndSkipped) {
  // Only 0.24 and 0.36 can be counted, which gives 0.60. The text line stands between two pairs
  // and must not shift the pairing of those after it. The last amount has twenty digits before the
  // point, too many for a 64-bit integer.
  Log({
      StartLine("01.07.1996", "(manuell)"), EndLine("01.07.1996", "0.24 DM"),
      "von Hand eingefügt",                                                    // breaks the pairs
      StartLine("01.07.1996", "(manuell)"), EndLine("01.07.1996", "x.yz DM"),  // no number
      StartLine("01.07.1996", "(manuell)"), EndLine("01.07.1996", "99999999999999999999.99 DM"),
      StartLine("01.07.1996", "(auto)"), EndLine("01.07.1996", "0.36 DM"),
      StartLine("01.07.1996", "(manuell)"),  // cut off by a crash
  });
  const Shown shown = View();
  // Five header entries and all ten lines: what cannot be counted is still listed.
  ASSERT_EQ(shown.list.size(), 5u + 10u);
  EXPECT_EQ(shown.statics,
            (std::vector<std::string>{"01.07.1996", "07.1996", "1996", "0.60 DM", "0.60 DM", "0.60 DM"}));
}

struct ExportCase {
  const char* label;
  int mode;
  const char* name;               // offered by the save dialog
  std::vector<std::string> rows;  // after the CSV's header
};

// The button writes the runs the mode filter shows, in every currency, oldest first, and offers a
// name of the months they span, not of today's.
TEST_F(LogViewerTest, ExportWritesTheRunsOfTheModeShown) {
  Log(kExampleRuns);
  // A date far from the runs, so that a file name made from the current month would not match.
  clock.SetLocal(2026, 12, 21, 10, 0, 0);
  // The dates are turned into year-month-day order, the duration 01:30 into 90 seconds, and the
  // charges are split into an amount with a decimal comma and the currency.
  const std::string manual1 = "1996-07-01;1996-07-01;10:00:00;10:01:30;90;manuell;City/Nahbereich;0,24;DM";
  const std::string auto1 = "1996-07-01;1996-07-01;10:00:00;10:01:30;90;auto;City/Nahbereich;0,36;DM";
  const std::string fax = "1996-07-15;1996-07-15;10:00:00;10:01:30;90;auto: Fax;City/Nahbereich;0,12;DM";
  const std::string franken = "1996-08-03;1996-08-03;10:00:00;10:01:30;90;manuell;City/Nahbereich;9,99;sFr.";
  const std::string manual2 = "1996-08-03;1996-08-03;10:00:00;10:01:30;90;manuell;City/Nahbereich;1,20;DM";
  const ExportCase cases[] = {
      {"all", 0, "kostlupe-1996-07-bis-1996-08.csv", {manual1, auto1, fax, franken, manual2}},
      {"automatic", 1, "kostlupe-1996-07.csv", {auto1}},
      {"fax", 2, "kostlupe-1996-07.csv", {fax}},
      {"manual", 3, "kostlupe-1996-07-bis-1996-08.csv", {manual1, franken, manual2}},
  };
  for (const ExportCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case has its own file, so none can pass on what an earlier one wrote.
    const std::string csv = dir.File(std::string(c.label) + ".csv");
    host.saveDialogs.clear();
    host.saveChoice = [&](const SaveFileSpec&) { return csv; };
    View([&](FakeDialog& d) {
      EXPECT_TRUE(d.IsItemEnabled(kViewerExport));
      d.Select(kViewerModes, c.mode);
      d.Click(kViewerExport);
    });
    ASSERT_EQ(host.saveDialogs.size(), 1u);
    EXPECT_EQ(host.saveDialogs[0].fileName, c.name);
    EXPECT_EQ(host.saveDialogs[0].pattern, "*.csv");
    EXPECT_NE(host.saveDialogs[0].ownerDialog, nullptr);
    // The UTF-8 byte order mark is a literal of its own because a hex escape takes in every hex
    // digit that follows: the D and a of Datum would become part of \xBF.
    std::string expected =
        "\xEF\xBB\xBF"
        "Datum;Beginndatum;Beginn;Ende;Dauer (s);Modus;Tarifzone;Kosten;Währung\r\n";
    for (const std::string& row : c.rows) expected += row + "\r\n";
    EXPECT_EQ(ReadFile(csv), expected);
  }
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(LogViewerTest, ExportCancelledOrNotWritableAndWithoutALog) {
  Log(kExampleRuns);
  host.saveChoice = nullptr;  // cancelled
  View([](FakeDialog& d) { d.Click(kViewerExport); });
  EXPECT_EQ(host.saveDialogs.size(), 1u);
  EXPECT_TRUE(host.boxes.empty());

  // The folder fehlt is never created, so the file cannot be opened for writing.
  const std::string nowhere = dir.File("fehlt/k.csv");
  host.saveChoice = [&](const SaveFileSpec&) { return nowhere; };
  View([](FakeDialog& d) { d.Click(kViewerExport); });
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Fehler: Kann Exportdatei nicht schreiben: Datei oder Verzeichnis nicht gefunden.");
  EXPECT_EQ(host.boxes[0].caption, nowhere);
  EXPECT_NE(host.boxes[0].ownerDialog, nullptr);

  W().logFilePath = "";
  // Starts as true so that the check fails if the script does not run.
  bool enabled = true;
  View([&](FakeDialog& d) { enabled = d.IsItemEnabled(kViewerExport); });
  EXPECT_FALSE(enabled) << "nothing to export while logging is off";
}

TEST(LogViewerLimit, TooLargeALogIsToldAndNothingShown) {
  FakeClock clock;
  FakeHost host(clock);
  TempDir dir;
  WriteFile(dir.File("kostlupe.log"), kLogHeaderBytes + StartLine("01.07.1996", "(manuell)") + "\r\n");
  // The viewer is built directly in order to pass a small size limit. The limit is the header's
  // length, and the file is longer by one start line.
  LogViewer viewer(host, dir.File("kostlupe.log"), "DM", LogFont{}, kLogHeaderBytes.size());
  Shown shown;
  // The box is already there when the script starts, so the message comes while the dialog opens.
  // The selections at the end must do no harm with both lists empty. The script clicks no button,
  // and RunDialog then returns kIdCancel.
  host.dialogScripts.push_back([&](FakeDialog& d) {
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Protokolldatei zu groß.");
    EXPECT_EQ(host.boxes[0].caption, "");
    EXPECT_EQ(host.boxes[0].ownerDialog, &d);
    EXPECT_EQ(d.ListCount(kViewerList), 0);
    EXPECT_EQ(d.ListCount(kViewerModes), 0);
    d.Select(kViewerModes, 0);
    d.Select(kViewerList, 0);
  });
  EXPECT_EQ(host.RunDialog(LogViewerTemplate(), viewer), kIdCancel);
}

// A run reads as one sentence: the day of its start written out, the end's date only where it
// is another day, the duration in words (01:38 is 1 minute and 38 seconds, 1:02:05 is 3725 s).
TEST(SpokenLogRun, ReadsARunAsASentence) {
  struct Case {
    const char* start;
    const char* end;
    const char* spoken;
  };
  // The duration is read from its column, not worked out from the times: 04:45:25 to 04:47:02
  // would be 97 seconds, but 01:38 is spoken. Parts that are zero are left out, except that 00:00
  // gives "0 Sekunden", and a 1 takes the singular. An end line without the duration and zone
  // columns gives an empty string.
  const Case cases[] = {
      {"> So 03.01.2027 04:45:25\t\t\t(manuell)", "  So 03.01.2027 04:47:02\t0.05 €\t01:38\tFestnetz Deutschland",
       "Beginn Sonntag 03.01.2027 04:45:25, Ende 04:47:02, 0.05 €, 1 Minute 38 Sekunden, Festnetz Deutschland"},
      {"> Mo 01.07.1996 23:59:30\t\t\t(auto)", "  Di 02.07.1996 00:00:31\t0.12 DM\t01:01\tCity/Nahbereich",
       "Beginn Montag 01.07.1996 23:59:30, Ende Dienstag 02.07.1996 00:00:31, 0.12 DM, 1 Minute 1 Sekunde, "
       "City/Nahbereich"},
      {"> Fr 05.03.2027 10:00:00\t\t\t(manuell)", "  Fr 05.03.2027 11:02:05\t12.34 €\t1:02:05\tMobil",
       "Beginn Freitag 05.03.2027 10:00:00, Ende 11:02:05, 12.34 €, 1 Stunde 2 Minuten 5 Sekunden, Mobil"},
      {"> Sa 06.03.2027 10:00:00\t\t\t(manuell)", "  Sa 06.03.2027 10:01:00\t0.00 €\t01:00\tFestnetz",
       "Beginn Samstag 06.03.2027 10:00:00, Ende 10:01:00, 0.00 €, 1 Minute, Festnetz"},
      {"> Sa 06.03.2027 10:00:00\t\t\t(manuell)", "  Sa 06.03.2027 10:00:00\t0.00 €\t00:00\tFestnetz",
       "Beginn Samstag 06.03.2027 10:00:00, Ende 10:00:00, 0.00 €, 0 Sekunden, Festnetz"},
      {"> Sa 06.03.2027 10:00:00\t\t\t(manuell)", "  Sa 06.03.2027 10:00:00\tkeine Kosten", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SpokenLogRun(c.start, c.end), c.spoken) << c.start;
}

}  // namespace
}  // namespace kl::test
