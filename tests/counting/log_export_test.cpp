// The shared log reader against the viewer's logs, and the built command kostlupe-protokoll end to
// end: CSV in both dialects (also read back with Python's csv module), the months by zone, the
// date limits and the log found through the settings file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "counting/log_reader.h"
#include "platform/text_encoding.h"
#include "support/log_header.h"
#include "support/program_fixture.h"

namespace kl::test {
namespace {

// An exitCode of -1 stands for a command that never started or did not end by itself: popen
// failed, or a signal ended the shell. No ordinary exit code is negative, so a test that expects
// 0, 1 or 2 fails in both cases.
struct Output {
  int exitCode = -1;
  std::string out;
};

// Runs a command line through the shell; what it writes on stdout and how it ended.
Output Shell(const std::string& command) {
  Output result;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  // The pipe is read until fread returns 0 before pclose is called. Closing it earlier could end a
  // command that is still writing with SIGPIPE, and its exit code would be lost.
  char buffer[4096];
  while (const size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) result.out.append(buffer, got);
  const int status = pclose(pipe);
  // pclose returns a wait status and not the exit code itself, so the code has to be taken out
  // with WEXITSTATUS, which has a meaning only after WIFEXITED.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The build sets KOSTLUPE_BIN_DIR, so the tests run the command that was just built and not one
// found through PATH.
const std::string kCommand = std::string(KOSTLUPE_BIN_DIR) + "/kostlupe-protokoll";

// Three runs: one past midnight into December, a zone name with ";" and quotes, one in euros; and
// a line that belongs to no run.
const std::string kFixtureLog =
    kLogHeaderBytes +
    "> Mo 30.11.2026 23:58:00\t\t\t(manuell)\r\n  Di 01.12.2026 00:01:30\t0.36 DM\t03:30\tCity/Nahbereich\r\n"
    "> Di 01.12.2026 10:00:00\t\t\t(auto)\r\n  Di 01.12.2026 10:01:05\t1.20 DM\t01:05\tZone \"A;B\"\r\n"
    "von Hand eingef\xFCgt\r\n"
    "> Mi 02.12.2026 11:00:00\t\t\t(auto: Fax)\r\n  Mi 02.12.2026 12:02:03\t12.34 \x80\t1:02:03\tFernzone\r\n";

// Gives a test its own folder with a fresh copy of the fixture log, so a test may add files or
// change modes without touching another test's input.
class LogExportTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(Log(), kFixtureLog); }
  std::string Log() const { return dir.File("kostlupe.log"); }
  // LANG=C and an emptied LC_ALL keep the locale of whoever runs the tests from choosing the
  // format when no --format is given. Messages on stderr are dropped, because the fixture's stray
  // line causes one and the tests compare stdout byte for byte.
  Output Export(const std::string& options) const {
    return Shell("LANG=C LC_ALL= " + kCommand + " " + options + " '" + Log() + "' 2>/dev/null");
  }
  TempDir dir;
};

// The date column is the day of the start, while the end has only a time: 23:58:00 to 00:01:30 is
// 210 s across midnight, and 1:02:03 is 3600 + 120 + 3 = 3723 s. The German form has a byte order
// mark, semicolons and decimal commas; the international one has no mark, commas and points. The
// zone with quotes is quoted and its quotes doubled in both, and the log's byte 0x80 comes out as
// a UTF-8 euro sign.
TEST_F(LogExportTest, CsvByteForByteInBothDialects) {
  const Output german = Export("--format=de");
  EXPECT_EQ(german.exitCode, 0);
  EXPECT_EQ(german.out,
            "\xEF\xBB\xBF"
            "Datum;Beginn;Ende;Dauer (s);Modus;Tarifzone;Kosten;Währung\r\n"
            "2026-11-30;23:58:00;00:01:30;210;manuell;City/Nahbereich;0,36;DM\r\n"
            "2026-12-01;10:00:00;10:01:05;65;auto;\"Zone \"\"A;B\"\"\";1,20;DM\r\n"
            "2026-12-02;11:00:00;12:02:03;3723;auto: Fax;Fernzone;12,34;€\r\n");
  const Output international = Export("--format=international");
  EXPECT_EQ(international.exitCode, 0);
  EXPECT_EQ(international.out,
            "Datum,Beginn,Ende,Dauer (s),Modus,Tarifzone,Kosten,Währung\r\n"
            "2026-11-30,23:58:00,00:01:30,210,manuell,City/Nahbereich,0.36,DM\r\n"
            "2026-12-01,10:00:00,10:01:05,65,auto,\"Zone \"\"A;B\"\"\",1.20,DM\r\n"
            "2026-12-02,11:00:00,12:02:03,3723,auto: Fax,Fernzone,12.34,€\r\n");
  // No --format here, so LANG has to decide. LC_ALL is emptied because a value in it would take
  // precedence over LANG.
  EXPECT_EQ(Shell("LANG=de_DE.UTF-8 LC_ALL= " + kCommand + " '" + Log() + "' 2>/dev/null").out, german.out)
      << "German is the default in a German locale";
}

TEST_F(LogExportTest, CsvReadsBackWithPythonsCsvModule) {
  struct Case {
    const char* format;
    const char* delimiter;
  };
  for (const Case& c : {Case{"de", ";"}, Case{"international", ","}}) {
    SCOPED_TRACE(c.format);
    const std::string csv = dir.File(std::string(c.format) + ".csv");
    WriteFile(csv, Export(std::string("--format=") + c.format).out);
    // The encoding utf-8-sig drops a byte order mark if there is one, so one script reads both
    // dialects; without that the first German field would begin with the mark. newline='' passes
    // the line ends to the csv module untouched, as it expects. Printing with "|" shows where the
    // fields were split, and that the quotes around the zone are gone.
    const std::string script =
        "import csv,sys\n"
        "rows=list(csv.reader(open(sys.argv[1],encoding='utf-8-sig',newline=''),delimiter='" +
        std::string(c.delimiter) +
        "'))\n"
        "for r in rows: print('|'.join(r))\n";
    WriteFile(dir.File("read.py"), script);
    const Output read = Shell("/usr/bin/python3 '" + dir.File("read.py") + "' '" + csv + "'");
    // Only the decimal sign differs once the fields are split, so a single expected text serves
    // both dialects.
    const std::string comma = std::string(c.format) == "de" ? "," : ".";
    EXPECT_EQ(read.out,
              "Datum|Beginn|Ende|Dauer (s)|Modus|Tarifzone|Kosten|Währung\n"
              "2026-11-30|23:58:00|00:01:30|210|manuell|City/Nahbereich|0" +
                  comma +
                  "36|DM\n"
                  "2026-12-01|10:00:00|10:01:05|65|auto|Zone \"A;B\"|1" +
                  comma +
                  "20|DM\n"
                  "2026-12-02|11:00:00|12:02:03|3723|auto: Fax|Fernzone|12" +
                  comma + "34|€\n");
  }
}

// The first run starts on 30 November but ends on 1 December, so there is no block for 2026-11.
// The DM block adds 0,36 + 1,20 = 1,56 and 3:30 + 1:05 = 4:35; the euro run of the same month gets
// a block and a sum of its own, as amounts in two currencies cannot be added.
TEST_F(LogExportTest, MonthsByZoneKeepCurrenciesApartAndCountARunForTheDayOfItsEnd) {
  const Output months = Export("--monate --format=de");
  EXPECT_EQ(months.exitCode, 0);
  EXPECT_EQ(months.out,
            "2026-12  (DM)\n"
            "  Tarifzone                 Läufe       Dauer        Kosten\n"
            "  City/Nahbereich               1     0:03:30       0,36 DM\n"
            "  Zone \"A;B\"                    1     0:01:05       1,20 DM\n"
            "  Summe                         2     0:04:35       1,56 DM\n"
            "\n"
            "2026-12  (€)\n"
            "  Tarifzone                 Läufe       Dauer        Kosten\n"
            "  Fernzone                      1     1:02:03       12,34 €\n"
            "  Summe                         1     1:02:03       12,34 €\n"
            "\n");
  const Output html = Export("--html --format=de");
  EXPECT_EQ(html.exitCode, 0);
  EXPECT_TRUE(html.out.starts_with("<!DOCTYPE html>"));
  // The zone name comes from the log, so its quotes have to be escaped in the page.
  EXPECT_NE(html.out.find("<td>Zone &quot;A;B&quot;</td><td>1</td><td>0:01:05</td><td>1,20 DM</td>"),
            std::string::npos);
  EXPECT_NE(html.out.find("class=\"bar\" style=\"width:300px\""), std::string::npos);
  // The page has to work as a single file: it may not refer to an outside address or carry a
  // script or an embedded source.
  for (const char* outside : {"http:", "https:", "<script", "src="}) {
    EXPECT_EQ(html.out.find(outside), std::string::npos) << outside;
  }
}

struct LimitCase {
  const char* options;
  std::vector<std::string> startDates;  // of the runs exported
};

// The run that starts on 30 November and ends on 1 December shows which day counts. --von
// 2026-12-01 keeps it although its start lies before the limit, and --bis 2026-11-30 leaves it out
// although its start lies within. Both limits include their own day, and both ways of writing a
// date are taken.
TEST_F(LogExportTest, DateLimitsTakeTheDayOfTheRunsEnd) {
  const LimitCase cases[] = {
      {"--von 2026-12-01", {"2026-11-30", "2026-12-01", "2026-12-02"}},
      {"--von 02.12.2026", {"2026-12-02"}},
      {"--bis 2026-11-30", {}},
      {"--von 2026-12-01 --bis 2026-12-01", {"2026-11-30", "2026-12-01"}},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.options);
    const Output out = Export(std::string("--format=international ") + c.options);
    EXPECT_EQ(out.exitCode, 0);
    std::vector<std::string> dates;
    // A line end is taken as the beginning of the next row, which skips the header. The last line
    // end has nothing after it, so line + 2 equals the size and the loop stops; an export with
    // only the header yields no dates. The first ten characters of a row are its start date, such
    // as 2026-11-30.
    for (size_t line = out.out.find("\r\n"); line + 2 < out.out.size(); line = out.out.find("\r\n", line + 2)) {
      dates.push_back(out.out.substr(line + 2, 10));
    }
    EXPECT_EQ(dates, c.startDates);
  }
}

// Exit code 2 is for a wrong call and 1 for a log that cannot be read. Lines that belong to no run
// are only reported, and the code stays 0. The case with --bis names no log, so that nothing
// follows the option that could be taken for its date.
TEST_F(LogExportTest, WrongCallsAndUnreadableLogsAreToldInGerman) {
  struct Case {
    std::string command;
    int exitCode;
    std::string message;
  };
  const std::string log = " '" + Log() + "'";
  WriteFile(dir.File("neu.log"), "513\r\n");
  const Case cases[] = {
      {kCommand + " --von 31.02.x" + log, 2, "Ungültiges Datum: 31.02.x"},
      {kCommand + " --bis", 2, "--bis braucht ein Datum."},
      {kCommand + " --tabelle" + log, 2, "Unbekannte Option: --tabelle"},
      {kCommand + " '" + dir.File("fehlt.log") + "'", 1, "Datei nicht gefunden oder nicht lesbar."},
      {kCommand + " '" + dir.File("neu.log") + "'", 1, "benötigen Sie eine aktuelle Version von Kostenlupe."},
      {kCommand + log, 0, "1 Zeile ohne Lauf übersprungen."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // The order of the redirections matters: stderr goes to the pipe first, then stdout alone to
    // /dev/null. The other way round both would be thrown away.
    const Output out = Shell(c.command + " 2>&1 >/dev/null");
    EXPECT_EQ(out.exitCode, c.exitCode);
    EXPECT_NE(out.out.find(c.message), std::string::npos) << out.out;
  }
  const Output help = Shell(kCommand + " --help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.starts_with("Aufruf: kostlupe-protokoll")) << help.out;
  EXPECT_NE(help.out.find("--monate"), std::string::npos);
}

// Without a file named, the log is the one the settings file beside the command names, or in the
// user's own folder when the command's folder is not the user's to write.
TEST_F(LogExportTest, TheLogIsFoundAsTheProgramFindsIt) {
  // The command looks for its settings beside itself, so a copy in a temporary folder lets the
  // test write that file without touching the build folder.
  TempDir program, data;
  CopyFile(kCommand, program.File("kostlupe-protokoll"));
  chmod(program.File("kostlupe-protokoll").c_str(), 0755);
  WriteFile(program.File("kostlupe.ini"), "[Protokoll]\r\nProtokollpfad=" + dir.Path() + "\r\n");
  // XDG_DATA_HOME points to an empty folder, which keeps the settings of the user who runs the
  // tests out of the result.
  const std::string command = "LANG=C XDG_DATA_HOME='" + data.Path() + "' '" + program.File("kostlupe-protokoll") + "'";
  // The settings name only the folder, so the command has to add the default file name
  // kostlupe.log to arrive at the log that Export names outright.
  EXPECT_EQ(Shell(command + " 2>/dev/null").out, Export("").out);

  // Settings without a log path mean that logging is off. The command has to say so and end with 1
  // instead of printing an empty export.
  WriteFile(program.File("kostlupe.ini"), "[intern]\r\nfirsttime=1\r\n");
  const Output off = Shell(command + " 2>&1");
  EXPECT_EQ(off.exitCode, 1);
  EXPECT_NE(off.out.find("Protokollaufzeichnung ist nicht aktiv"), std::string::npos) << off.out;

  // A folder of someone else's: root writes into any folder, so as root the command runs as nobody.
  const bool root = geteuid() == 0;
  // A trial run with the command true shows whether setpriv exists and may change the user here.
  // If not, the rest is left out, since root would find the program folder writable whatever its
  // mode.
  if (root && Shell("setpriv --reuid=65534 --regid=65534 --clear-groups true").exitCode != 0) return;
  WriteFile(program.File("kostlupe.ini"), "[intern]\r\nfirsttime=1\r\n");
  std::filesystem::create_directories(data.File("kostlupe"));
  // Section and keys are in lower case here and capitalised above, and the folder ends in a slash;
  // both forms have to work. The file name differs from the default, so the right output proves
  // that these settings were read.
  WriteFile(data.File("kostlupe/kostlupe.ini"), "[protokoll]\r\nprotokollpfad=" + dir.Path() +
                                                    "/\r\n"
                                                    "protokolldatei=anders.log\r\n");
  CopyFile(Log(), dir.File("anders.log"));
  // The command may run as another user, who needs access to the log, to the settings and to the
  // folders that lead to them.
  for (const std::string& folder : {dir.Path(), data.Path(), data.File("kostlupe")}) chmod(folder.c_str(), 0777);
  for (const std::string& file : {dir.File("anders.log"), data.File("kostlupe/kostlupe.ini")})
    chmod(file.c_str(), 0644);
  // Without write permission the command's own folder no longer counts as the place for settings,
  // and the file below XDG_DATA_HOME has to be used. The mode stops the folder's owner too, so
  // this also works when the tests do not run as root.
  chmod(program.Path().c_str(), 0555);
  const std::string as = root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  // The command text starts with variable assignments. After setpriv the shell would pass them on
  // as plain arguments, so env takes them and sets the variables.
  const Output user = Shell(as + "env " + command + " --format=de 2>/dev/null");
  // Write permission comes back before the test ends, because an ordinary user could not remove
  // the files from the folder otherwise.
  chmod(program.Path().c_str(), 0755);
  EXPECT_EQ(user.out, Export("--format=de").out);
  EXPECT_FALSE(std::filesystem::exists(program.File("kostlupe.log"))) << "nothing written beside the command";
}

// A log written by the program itself (the German library, the clock at chosen moments), priced
// again by the command: with kostar01.dll and with kostar03.dll, whose rules file answers as
// kostar01 does, every month comes to what the log says; with a dearer unit in the rules file
// to twice that.
class RepricingTest : public ProgramTest {
 protected:
  void SetUp() override {
    Settings({"[intern]", "firsttime=1", "[protokoll]", "protokollpfad=" + dir.Path()});
    Launch();
    // Moves the clock on to a full second, so that the runs do not start at a fraction of one: at
    // 250 ms it advances by 750, and at 0 by a whole second.
    host.Advance(static_cast<uint32_t>(1000 - clock.Milliseconds() % 1000));
  }
  // Logs one run: sets the clock, picks the zone by its menu command (zone 258 is command 1258),
  // and lets the given seconds pass between two clicks. The clock is set outright, so runs need
  // not be in order of time.
  void RunAt(int month, int day, int hour, int minute, int zone, int seconds) {
    clock.SetLocal(1996, month, day, hour, minute, 0);
    W().OnCommand(1000 + zone);
    Click();
    host.AdvanceSeconds(seconds);
    Click();
    host.AdvanceSeconds(5);
  }
  // The month lines of --tarif: month, runs, the log's sum, the library's sum.
  static std::vector<std::vector<std::string>> Months(const std::string& out) {
    std::vector<std::vector<std::string>> months;
    size_t begin = 0;
    for (size_t end; (end = out.find('\n', begin)) != std::string::npos; begin = end + 1) {
      const std::string line = out.substr(begin, end - begin);
      if (!line.starts_with("1996-")) continue;
      char month[16], logged[16], priced[16];
      int runs = 0;
      // A width of 15 leaves room for the closing zero in 16 bytes. Four conversions are reached
      // only if "DM" follows the first sum and a second sum comes after it, so a month line
      // without a repriced sum is passed over.
      if (std::sscanf(line.c_str(), "%15s %d %15s DM %15s DM", month, &runs, logged, priced) == 4) {
        months.push_back({month, std::to_string(runs), logged, priced});
      }
    }
    return months;
  }
};

// Four runs end in July; the one from 31 July 23:58 lasts 300 s, ends at 00:03 and joins the run
// of 2 August. The run from 17:50 lasts 827 s and ends at 18:03:47, so it is charged in two units,
// as is the one from 8:59 to 9:04.
TEST_F(RepricingTest, TheSameTariffGivesTheSameSumsAndAChangedOneTheChangedSums) {
  RunAt(7, 1, 10, 0, 1, 200);    // Monday morning, City
  RunAt(7, 1, 17, 50, 1, 827);   // across the change at 18:00 to a cheaper unit
  RunAt(7, 1, 8, 59, 4, 300);    // across the change at 9:00 to a dearer unit, Fernzone
  RunAt(7, 6, 12, 0, 3, 400);    // Saturday, Regionalzone
  RunAt(7, 31, 23, 58, 2, 300);  // past midnight into August
  RunAt(8, 2, 9, 0, 258, 120);   // a zone of a further group
  const std::string log = LogPath();
  // TZ=UTC and LANG=C fix the time zone and locale for the command, so the result does not depend
  // on the machine. The path of the command is a parameter because the last part runs a copy.
  const auto priced = [&](const std::string& command, const std::string& library) {
    return Shell("TZ=UTC LANG=C '" + command + "' --format=international --tarif " + library + " '" + log +
                 "' 2>/dev/null");
  };
  for (const char* library : {"kostar01.dll", "kostar03.dll"}) {
    SCOPED_TRACE(library);
    const Output out = priced(kCommand, library);
    EXPECT_EQ(out.exitCode, 0);
    const auto months = Months(out.out);
    ASSERT_EQ(months.size(), 2u) << out.out;
    EXPECT_EQ(months[0][0], "1996-07");
    EXPECT_EQ(months[0][1], "4");
    EXPECT_EQ(months[1][1], "2") << "the run past midnight counts for August";
    for (const auto& month : months) EXPECT_EQ(month[3], month[2]) << out.out;
    EXPECT_EQ(out.out.find("Nicht neu berechnet"), std::string::npos) << out.out;
  }

  // The rules file is about to be changed, so the command and the library are copied to a folder
  // of their own; the files in the build folder stay as they are for other tests.
  TempDir program;
  for (const char* name : {"kostlupe-protokoll", "kostar03.dll"}) {
    CopyFile(std::string(KOSTLUPE_BIN_DIR) + "/" + name, program.File(name));
    chmod(program.File(name).c_str(), 0755);
  }
  std::string rules = ReadFile(std::string(KOSTLUPE_BIN_DIR) + "/kostar03.tarif");
  const size_t price = rules.find("Einheitspreis = 0.12");
  ASSERT_NE(price, std::string::npos);
  // The searched text is 20 bytes long and its replacement too, so nothing else in the file moves.
  // Only the first such price is changed.
  rules.replace(price, 20, "Einheitspreis = 0.24");
  WriteFile(program.File("kostar03.tarif"), rules);
  const Output dearer = priced(program.File("kostlupe-protokoll"), "kostar03.dll");
  const auto months = Months(dearer.out);
  ASSERT_EQ(months.size(), 2u) << dearer.out;
  for (const auto& month : months) {
    // Sums are compared as whole hundredths, because decimal fractions are not exact in a double:
    // 0.29 * 100 comes out just below 29, and lround brings it back.
    EXPECT_EQ(std::lround(std::stod(month[3]) * 100), 2 * std::lround(std::stod(month[2]) * 100)) << dearer.out;
  }
}

// A zone the library does not know is no failure: its run is listed with start, zone, logged sum
// and reason, and the exit code stays 0. A library that cannot be loaded ends the command with 1.
TEST_F(LogExportTest, RepricingListsUnknownZonesApartAndRefusesALibraryItCannotBind) {
  const Output out = Shell("TZ=UTC LANG=C " + kCommand + " --tarif kostar02.dll '" + Log() + "' 2>/dev/null");
  EXPECT_EQ(out.exitCode, 0);
  EXPECT_NE(
      out.out.find("Nicht neu berechnet:\n  2026-11-30 23:58:00  City/Nahbereich  0.36 DM  (Tarifzone unbekannt)\n"),
      std::string::npos)
      << out.out;
  const Output missing = Shell(kCommand + " --tarif kostar09.dll '" + Log() + "' 2>&1 >/dev/null");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.out.find("kostar09.dll: Kann Library nicht laden!"), std::string::npos) << missing.out;
  const Output folder = Shell(kCommand + " --tarif /tmp/kostar01.dll '" + Log() + "' 2>&1 >/dev/null");
  EXPECT_EQ(folder.exitCode, 1) << "only the program's folder";
}

// The reader finds the runs the viewer sums: a start line followed by its end line, and nothing
// else, in the viewer's own example logs.
TEST(LogReader, FindsTheViewersRuns) {
  struct Case {
    const char* label;
    std::vector<std::string> lines;  // after the header
    std::vector<uint32_t> runStarts;
    uint64_t skipped;
  };
  const std::string s = "> Mo 01.07.1996 10:00:00\t\t\t(manuell)";
  const std::string e = "  Mo 01.07.1996 10:01:30\t0.24 DM\t01:30\tCity/Nahbereich";
  // The header supplies entries 0 to 4, so the first line of a case is entry 5. In "no number" the
  // first start line is 5 and its end line, whose sum cannot be read, is 6; both are skipped, and
  // the run found starts at 7. With two start lines in a row only the second, entry 6, has its end
  // line directly after it.
  const Case cases[] = {
      {"pairs", {s, e, s, e}, {5, 7}, 0},
      {"a line in between", {s, e, "von Hand", s, e}, {5, 8}, 1},
      {"no number", {s, "  Mo 01.07.1996 10:01:30\tx.yz DM\t01:30\tCity", s, e}, {7}, 2},
      {"cut off", {s, e, s}, {5}, 1},
      {"an end line first", {e, s, e}, {6}, 1},
      {"two start lines", {s, s, e}, {6}, 1},
      {"only the header", {}, {}, 0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string bytes = kLogHeaderBytes;
    for (const std::string& line : c.lines) bytes += Utf8ToCp1252(line) + "\r\n";
    WriteFile(dir.File("k.log"), bytes);
    // The visitor keeps only the entry number of the start line, which is enough to tell which
    // pair of lines was taken as a run.
    struct Starts : LogVisitor {
      void Run(const LogRun& run) override { starts.push_back(run.startEntry); }
      std::vector<uint32_t> starts;
    } visitor;
    const LogReadResult read = ReadLog(dir.File("k.log"), visitor);
    // Skipped lines are counted but do not change the outcome: a log with damaged lines still
    // counts as read.
    EXPECT_EQ(read.outcome, LogReadResult::Outcome::Read);
    EXPECT_EQ(visitor.starts, c.runStarts);
    EXPECT_EQ(read.skipped, c.skipped);
  }
}

}  // namespace
}  // namespace kl::test
