// The shared log reader against the viewer's logs, and the built command kostlupe-protokoll end to
// end: CSV in both dialects (also read back with Python's csv module), the months by zone, the
// date limits, the log found through the settings file, failed writes, memory limits, sums and
// re-pricing on hostile logs; the export file written through a temporary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "counting/export/log_export.h"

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

// The date column is the day a run counts for (its end), the start's day beside it.
TEST_F(LogExportTest, CsvByteForByteInBothDialects) {
  const Output german = Export("--format=de");
  EXPECT_EQ(german.exitCode, 0);
  EXPECT_EQ(german.out,
            "\xEF\xBB\xBF"
            "Datum;Beginndatum;Beginn;Ende;Dauer (s);Modus;Tarifzone;Kosten;Währung\r\n"
            "2026-12-01;2026-11-30;23:58:00;00:01:30;210;manuell;City/Nahbereich;0,36;DM\r\n"
            "2026-12-01;2026-12-01;10:00:00;10:01:05;65;auto;\"Zone \"\"A;B\"\"\";1,20;DM\r\n"
            "2026-12-02;2026-12-02;11:00:00;12:02:03;3723;auto: Fax;Fernzone;12,34;€\r\n");
  const Output international = Export("--format=international");
  EXPECT_EQ(international.exitCode, 0);
  EXPECT_EQ(international.out,
            "Datum,Beginndatum,Beginn,Ende,Dauer (s),Modus,Tarifzone,Kosten,Währung\r\n"
            "2026-12-01,2026-11-30,23:58:00,00:01:30,210,manuell,City/Nahbereich,0.36,DM\r\n"
            "2026-12-01,2026-12-01,10:00:00,10:01:05,65,auto,\"Zone \"\"A;B\"\"\",1.20,DM\r\n"
            "2026-12-02,2026-12-02,11:00:00,12:02:03,3723,auto: Fax,Fernzone,12.34,€\r\n");
}

// The default dialect follows the locale's own decimal separator (built here with localedef):
// de_CH writes a point, de_DE a comma; a locale the system lacks is the C locale.
TEST_F(LogExportTest, TheDefaultDialectIsTheLocalesDecimalSeparator) {
  TempDir locales;
  for (const char* name : {"de_DE", "de_CH"}) {
    Shell(std::string("localedef -i ") + name + " -f UTF-8 '" + locales.File(std::string(name) + ".UTF-8") +
          "' >/dev/null 2>&1");
    if (!std::filesystem::exists(locales.File(std::string(name) + ".UTF-8"))) {
      GTEST_SKIP() << "localedef cannot build " << name << " (Debian package locales)";
    }
  }
  struct Case {
    const char* environment;
    bool german;
  };
  const Case cases[] = {
      {"LANG=de_DE.UTF-8 LC_ALL=", true},
      {"LANG=de_CH.UTF-8 LC_ALL=", false},
      {"LANG=C LC_NUMERIC=de_DE.UTF-8 LC_ALL=", true},
      {"LANG=de_DE.UTF-8 LC_NUMERIC=de_CH.UTF-8 LC_ALL=", false},
      {"LANG=de_CH.UTF-8 LC_ALL=de_DE.UTF-8", true},
      {"LANG=de_AT.UTF-8 LC_ALL=", false},  // not built: the C locale
      {"LANG=C LC_ALL=", false},
  };
  const std::string german = Export("--format=de").out, international = Export("--format=international").out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    const Output out =
        Shell("LOCPATH='" + locales.Path() + "' " + c.environment + " " + kCommand + " '" + Log() + "' 2>/dev/null");
    EXPECT_EQ(out.out, c.german ? german : international);
  }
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
    const std::string script =
        "import csv,sys\n"
        "rows=list(csv.reader(open(sys.argv[1],encoding='utf-8-sig',newline=''),delimiter='" +
        std::string(c.delimiter) +
        "'))\n"
        "for r in rows: print('|'.join(r))\n";
    WriteFile(dir.File("read.py"), script);
    const Output read = Shell("/usr/bin/python3 '" + dir.File("read.py") + "' '" + csv + "'");
    const std::string comma = std::string(c.format) == "de" ? "," : ".";
    EXPECT_EQ(read.out,
              "Datum|Beginndatum|Beginn|Ende|Dauer (s)|Modus|Tarifzone|Kosten|Währung\n"
              "2026-12-01|2026-11-30|23:58:00|00:01:30|210|manuell|City/Nahbereich|0" +
                  comma +
                  "36|DM\n"
                  "2026-12-01|2026-12-01|10:00:00|10:01:05|65|auto|Zone \"A;B\"|1" +
                  comma +
                  "20|DM\n"
                  "2026-12-02|2026-12-02|11:00:00|12:02:03|3723|auto: Fax|Fernzone|12" +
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
  std::vector<std::string> dates;  // the date column of the runs exported
};

// The limits, the months and the date column take one day: that of the run's end.
TEST_F(LogExportTest, DateLimitsTakeTheDayOfTheRunsEnd) {
  const LimitCase cases[] = {
      {"--von 2026-12-01", {"2026-12-01", "2026-12-01", "2026-12-02"}},
      {"--von 02.12.2026", {"2026-12-02"}},
      {"--bis 2026-11-30", {}},
      {"--von 2026-12-01 --bis 2026-12-01", {"2026-12-01", "2026-12-01"}},
      {"--von 2026-12-01 --bis 2026-12-31", {"2026-12-01", "2026-12-01", "2026-12-02"}},
      {"--von 2026-12-02 --bis 2026-12-02", {"2026-12-02"}},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.options);
    const Output out = Export(std::string("--format=international ") + c.options);
    EXPECT_EQ(out.exitCode, 0);
    std::vector<std::string> dates;
    for (size_t line = out.out.find("\r\n"); line + 2 < out.out.size(); line = out.out.find("\r\n", line + 2)) {
      dates.push_back(out.out.substr(line + 2, 10));
    }
    EXPECT_EQ(dates, c.dates);
  }
}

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
      {kCommand + " --von 2026-13-01" + log, 2, "Ungültiges Datum: 2026-13-01"},
      {kCommand + " --bis 2026-02-30" + log, 2, "Ungültiges Datum: 2026-02-30"},
      {kCommand + " --bis 29.02.2026" + log, 2, "Ungültiges Datum: 29.02.2026"},
      {kCommand + " --von 2100-02-29" + log, 2, "Ungültiges Datum: 2100-02-29"},
      {kCommand + " --von 2026-00-10" + log, 2, "Ungültiges Datum: 2026-00-10"},
      {kCommand + " --von 00.12.2026" + log, 2, "Ungültiges Datum: 00.12.2026"},
      {kCommand + " --von 2026-04-31" + log, 2, "Ungültiges Datum: 2026-04-31"},
      {kCommand + " --von 2024-02-29 --bis 2000-02-29" + log, 2,
       "Der Zeitraum ist leer: --von 2024-02-29 liegt nach --bis 2000-02-29."},
      {kCommand + " --von 2026-12-31 --bis 01.12.2026" + log, 2,
       "Der Zeitraum ist leer: --von 2026-12-31 liegt nach --bis 01.12.2026."},
      {kCommand + " --von 2000-02-29 --bis 2024-02-29" + log, 0, ""},
      {kCommand + " --von 31.12.2026 --bis 2026-12-31" + log, 0, ""},
      {kCommand + " --bis", 2, "--bis braucht ein Datum."},
      {kCommand + " --tabelle" + log, 2, "Unbekannte Option: --tabelle"},
      {kCommand + " '" + dir.File("fehlt.log") + "'", 1, "Datei nicht gefunden oder nicht lesbar."},
      {kCommand + " '" + dir.File("neu.log") + "'", 1, "benötigen Sie eine aktuelle Version von Kostenlupe."},
      {kCommand + log, 0, "1 Zeile ohne Lauf übersprungen."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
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

// A run's two lines, started and ended on `day` (dd.mm.yyyy); `charges` with its currency.
std::string RunLines(const std::string& day, const std::string& charges, const std::string& duration,
                     const std::string& zone) {
  return "> Di " + day + " 10:00:00\t\t\t(auto)\r\n  Di " + day + " 10:01:05\t" + charges + "\t" + duration + "\t" +
         zone + "\r\n";
}

std::string Repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// A file system of 64 KiB of its own, where the test may mount one (as root).
class SmallFileSystem {
 public:
  SmallFileSystem() : mounted_(mount("tmpfs", dir_.Path().c_str(), "tmpfs", 0, "size=64k") == 0) {}
  ~SmallFileSystem() {
    if (mounted_) umount2(dir_.Path().c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  std::string Path() const { return dir_.Path(); }
  std::string File(const std::string& name) const { return dir_.File(name); }

 private:
  TempDir dir_;
  bool mounted_;
};

const std::string kFull =
    "kostlupe-protokoll: Kann die Ausgabe nicht schreiben: Kein Speicherplatz mehr auf dem Gerät.\n";

// Small outputs fail at the end, large ones while they are written: both end with exit 1 and
// the reason, and only once.
TEST_F(LogExportTest, AFailedWriteEndsWithExitOneAndItsReasonInGerman) {
  WriteFile(dir.File("gross.log"),
            kLogHeaderBytes + Repeated(RunLines("01.12.2026", "1.20 DM", "01:05", "City/Nahbereich"), 3000));
  SmallFileSystem small;
  struct Case {
    std::string options, target;
    bool needsSmall;
  };
  const std::string big = " '" + dir.File("gross.log") + "'";
  const Case cases[] = {
      {"'" + Log() + "'", "/dev/full", false},
      {"--monate '" + Log() + "'", "/dev/full", false},
      {"--html '" + Log() + "'", "/dev/full", false},
      {big, "/dev/full", false},
      {big, small.File("k.csv"), true},  // about 230 KB of CSV
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options + " > " + c.target);
    if (c.needsSmall && !small.Mounted()) {
      std::printf("skipped: no small file system could be mounted here (needs root)\n");
      continue;
    }
    const Output out = Shell("LANG=C LC_ALL= " + kCommand + " " + c.options + " 2>&1 >'" + c.target + "'");
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_TRUE(out.out.ends_with(kFull)) << out.out;
    EXPECT_EQ(out.out.find("nicht schreiben"), out.out.rfind("nicht schreiben")) << "told once";
  }
}

// The CSV goes out as the log is read: a log larger than the memory allowed is exported whole;
// a shortage (a log of a hundred thousand zones for the month report) is told, never an abort.
TEST_F(LogExportTest, MemoryStaysFlatAndAShortageIsToldInGerman) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit";
#endif
  if (Shell("prlimit --version >/dev/null 2>&1").exitCode != 0) GTEST_SKIP() << "no prlimit (util-linux)";
  const int runs = 200000;  // about 18 MB of log
  WriteFile(dir.File("gross.log"),
            kLogHeaderBytes + Repeated(RunLines("01.12.2026", "1.20 DM", "01:05", "City/Nahbereich"), runs));
  std::string zones = kLogHeaderBytes;
  for (int i = 0; i < runs; ++i) zones += RunLines("01.12.2026", "1.20 DM", "01:05", "Zone " + std::to_string(i));
  WriteFile(dir.File("zonen.log"), zones);
  const std::string limited = "LANG=C LC_ALL= prlimit --as=" + std::to_string(16 << 20) + " " + kCommand;

  const Output csv = Shell(limited + " '" + dir.File("gross.log") + "' 2>&1 >'" + dir.File("k.csv") + "'");
  EXPECT_EQ(csv.exitCode, 0) << csv.out;
  const std::string text = ReadFile(dir.File("k.csv"));
  const std::string row = "2026-12-01,2026-12-01,10:00:00,10:01:05,65,auto,City/Nahbereich,1.20,DM\r\n";
  EXPECT_EQ(text.size(),
            std::string("Datum,Beginndatum,Beginn,Ende,Dauer (s),Modus,Tarifzone,Kosten,Währung\r\n").size() +
                runs * row.size());
  EXPECT_TRUE(text.ends_with(row));

  const Output months = Shell(limited + " --monate '" + dir.File("zonen.log") + "' 2>&1 >/dev/null");
  EXPECT_EQ(months.exitCode, 1);
  EXPECT_EQ(months.out, "kostlupe-protokoll: Nicht genug Speicher.\n");
}

// 9223 runs of the largest charge a line can hold sum to 9223 x 999 999 999 999 999 =
// 9 223 000 000 000 000 000 - 9223 = 9 222 999 999 999 990 777 hundredths, just below 2^63 - 1
// (9 223 372 036 854 775 807); one run more does not fit and the sums are refused.
TEST_F(LogExportTest, SumsPastWhatSixtyFourBitsHoldAreRefused) {
  const std::string run = RunLines("01.12.2026", "9999999999999.99 DM", "00:01", "City/Nahbereich");
  WriteFile(dir.File("9223.log"), kLogHeaderBytes + Repeated(run, 9223));
  WriteFile(dir.File("9224.log"), kLogHeaderBytes + Repeated(run, 9224));
  // 9223 seconds: 2 h (7200 s), 33 min (1980 s), 43 s. The amount is wider than its column.
  const std::string sum = "  Summe" + std::string(19, ' ') + "   9223     2:33:4392229999999999907,77 DM\n";
  struct Case {
    const char* options;
    const char* log;
    int exitCode;
    std::vector<std::string> parts;  // of stdout and stderr
  };
  const std::string refused = "kostlupe-protokoll: Die Summen sind zu groß für eine Auswertung.\n";
  const Case cases[] = {
      {"--monate", "9223.log", 0, {sum}},
      {"--html", "9223.log", 0, {"style=\"width:300px\"></span> 92229999999999907,77 DM</p>"}},
      {"--monate", "9224.log", 1, {refused}},
      {"--html", "9224.log", 1, {refused}},
      {"--tarif kostar01.dll", "9224.log", 1, {refused}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.options) + " " + c.log);
    const Output out =
        Shell("TZ=UTC LANG=C " + kCommand + " --format=de " + c.options + " '" + dir.File(c.log) + "' 2>&1");
    EXPECT_EQ(out.exitCode, c.exitCode);
    for (const std::string& part : c.parts) EXPECT_NE(out.out.find(part), std::string::npos) << out.out;
    if (c.exitCode != 0) {
      EXPECT_EQ(out.out, refused);
    }
  }
}

// The test library charges 0.10 a second and changes its tariff every second: a run is asked
// at its start and every two seconds (the change, then the stretched unit ends), and charged a
// unit at its start and one each second. 60 s: 61 units, 6.10; 19 998 s: 1 + 9 999 answers, the
// most a run gets, 19 999 units, 1 999.90; 20 000 s: 10 001 answers, too many. Runs of more
// than 31 days (2 678 400 s, 744:00:00) are not priced at all.
TEST_F(LogExportTest, RepricingIsBoundedByTheRunsLengthAndTheLibrarysAnswers) {
  TempDir program;
  CopyFile(kCommand, program.File("kostlupe-protokoll"));
  chmod(program.File("kostlupe-protokoll").c_str(), 0755);
  CopyFile(FixturePath("fixture_every_second.dll"), program.File("jede.dll"));
  CopyFile(std::string(KOSTLUPE_BIN_DIR) + "/kostar01.dll", program.File("kostar01.dll"));
  std::string log = kLogHeaderBytes;
  for (const char* duration : {"01:00", "5:33:18", "5:33:20", "744:00:00", "744:00:01", "10000000:00:00"}) {
    log += RunLines("01.12.2026", "0.01 DM", duration, "Zone");
  }
  WriteFile(dir.File("jede.log"), log);
  const auto priced = [&](const std::string& library, const std::string& file) {
    return Shell("TZ=UTC LANG=C '" + program.File("kostlupe-protokoll") + "' --format=international --tarif " +
                 library + " '" + dir.File(file) + "' 2>&1");
  };
  const Output out = priced("jede.dll", "jede.log");
  EXPECT_EQ(out.exitCode, 0);
  EXPECT_EQ(out.out,
            "Neu berechnet mit jede.dll (Fixture)\n\n"
            "Monat      Läufe       Protokoll        jede.dll\n"
            "2026-12         2         0.02 DM 2006.00 Fixture\n"
            "\nNicht neu berechnet:\n"
            "  2026-12-01 10:00:00  Zone  0.01 DM  (zu viele Tarifwechsel)\n"
            "  2026-12-01 10:00:00  Zone  0.01 DM  (zu viele Tarifwechsel)\n"
            "  2026-12-01 10:00:00  Zone  0.01 DM  (Dauer über 31 Tage)\n"
            "  2026-12-01 10:00:00  Zone  0.01 DM  (Dauer über 31 Tage)\n");

  // A real tariff prices a run of 31 days; a thousand runs apart are listed, the rest counted.
  std::string german = kLogHeaderBytes + RunLines("01.12.2026", "0.01 DM", "744:00:00", "City/Nahbereich") +
                       RunLines("01.12.2026", "0.01 DM", "744:00:01", "City/Nahbereich") +
                       Repeated(RunLines("01.12.2026", "0.01 DM", "01:00", "Nirgends"), 1001);
  WriteFile(dir.File("lang.log"), german);
  const Output month = priced("kostar01.dll", "lang.log");
  EXPECT_EQ(month.exitCode, 0);
  EXPECT_NE(month.out.find("\n2026-12         1         0.01 DM"), std::string::npos) << month.out;
  EXPECT_NE(month.out.find("Nicht neu berechnet:\n"
                           "  2026-12-01 10:00:00  City/Nahbereich  0.01 DM  (Dauer über 31 Tage)\n"
                           "  2026-12-01 10:00:00  Nirgends  0.01 DM  (Tarifzone unbekannt)\n"),
            std::string::npos);
  size_t listed = 0;
  for (size_t at = month.out.find("(Tarifzone unbekannt)"); at != std::string::npos;
       at = month.out.find("(Tarifzone unbekannt)", at + 1)) {
    ++listed;
  }
  EXPECT_EQ(listed, 999u);
  EXPECT_TRUE(month.out.ends_with("(Tarifzone unbekannt)\n  und 2 weitere\n"))
      << month.out.substr(month.out.size() - 200);
}

// Zone names come from shared tariff files: a cell a spreadsheet would compute is written as text.
TEST_F(LogExportTest, CellsThatReadAsFormulasAreWrittenAsText) {
  std::string log = kLogHeaderBytes;
  for (const char* zone : {"=1+2", "+49 Mobil", "-Nacht", "@SUMME(A1)", "Zone=A", "\r=x", "A-B"}) {
    log += RunLines("01.12.2026", "1.20 DM", "01:05", zone);
  }
  log += RunLines("01.12.2026", "1.20 =HYPERLINK(\"x\")", "01:05", "City");
  WriteFile(Log(), log);
  const std::string row = "2026-12-01,2026-12-01,10:00:00,10:01:05,65,auto,";
  EXPECT_EQ(Export("--format=international").out,
            "Datum,Beginndatum,Beginn,Ende,Dauer (s),Modus,Tarifzone,Kosten,Währung\r\n" +  //
                row + "\"'=1+2\",1.20,DM\r\n" +                                             //
                row + "\"'+49 Mobil\",1.20,DM\r\n" +                                        //
                row + "\"'-Nacht\",1.20,DM\r\n" +                                           //
                row + "\"'@SUMME(A1)\",1.20,DM\r\n" +                                       //
                row + "Zone=A,1.20,DM\r\n" +                                                //
                row + "\"'\r=x\",1.20,DM\r\n" +                                             //
                row + "A-B,1.20,DM\r\n" +                                                   //
                row + "City,1.20,\"'=HYPERLINK(\"\"x\"\")\"\r\n");
}

// The export file: written through a temporary, so that the target is whole or as it was.
TEST(ExportFile, RemovesOnlyTheAbandonedTemporariesOfExports) {
  TempDir dir;
  WriteFile(dir.File("k.csv"), "alt");
  const std::vector<std::string> abandoned = {"k.csv.Ab12Cd", "kostlupe-2027-01.csv.XyZ123",
                                              "kostlupe-2026-11-bis-2027-01.csv.Q1w2E3"};
  const std::vector<std::string> kept = {
      "kostlupe-2027-01.csv.XyZ12",  // five characters
      "k.csv.Ab-2Cd",                // not a letter or digit
      "fremd.csv.Ab12Cd",            // another file's
      "kostlupe-2027-1.csv.Ab12Cd",  // not the viewer's name
      "kostlupe-2026-11-2027-01.csv.Ab12Cd",
      "k.csv.Held01",  // an export that still runs
  };
  for (const std::string& name : abandoned) WriteFile(dir.File(name), "halb");
  for (const std::string& name : kept) WriteFile(dir.File(name), "halb");
  std::filesystem::create_symlink(dir.File("fremd.csv.Ab12Cd"), dir.File("k.csv.Sym123"));
  const int held = open(dir.File("k.csv.Held01").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  ExportFile file(dir.File("k.csv"));
  file.Out().Write("neu");
  EXPECT_EQ(file.Commit(), 0);
  close(held);
  EXPECT_EQ(ReadFile(dir.File("k.csv")), "neu");
  std::set<std::string> expected(kept.begin(), kept.end());
  expected.insert({"k.csv", "k.csv.Sym123"});
  EXPECT_EQ(FilesIn(dir.Path()), expected);
}

// Killed while it writes, an export leaves no target and, after the next, no temporary.
TEST(ExportFile, AKilledExportLeavesNothingBehindAfterTheNext) {
  TempDir dir;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ExportFile file(dir.File("kostlupe-2027-01.csv"));
    file.Out().Write(std::string(300000, 'x'));  // past what is held back: on the disk
    if (write(ready[1], "1", 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char byte = 0;
  EXPECT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.File("kostlupe-2027-01.csv"))) << "never a partial target";

  ExportFile next(dir.File("kostlupe-2027-02.csv"));
  next.Out().Write("b");
  EXPECT_EQ(next.Commit(), 0);
  EXPECT_EQ(FilesIn(dir.Path()), std::set<std::string>{"kostlupe-2027-02.csv"});
}

TEST(ExportFile, AFailedWriteLeavesTheTargetAsItWasAndNoTemporary) {
  struct Case {
    const char* label;
    unsigned long flags;
    int error;
    const char* text;
  };
  const Case cases[] = {
      {"full", 0, ENOSPC, "Kein Speicherplatz mehr auf dem Gerät."},
      {"read-only", MS_RDONLY, EROFS, "Das Dateisystem ist nur lesbar."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SmallFileSystem small;
    if (!small.Mounted()) GTEST_SKIP() << "no small file system could be mounted here (needs root)";
    WriteFile(small.File("k.csv"), "alt");
    if (c.flags) {
      ASSERT_EQ(mount(nullptr, small.Path().c_str(), nullptr, MS_REMOUNT | c.flags, nullptr), 0);
    }
    {
      ExportFile file(small.File("k.csv"));
      for (int i = 0; i < 40; ++i) file.Out().Write(std::string(10000, 'x'));  // 400 000 bytes
      const int error = file.Commit();
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(ErrorText(error), c.text);
    }
    EXPECT_EQ(ReadFile(small.File("k.csv")), "alt");
    EXPECT_EQ(FilesIn(small.Path()), std::set<std::string>{"k.csv"});
  }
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

// A log of some MiB: the reader takes it in pieces, so start lines end and end lines begin at
// every place of a piece; each run keeps its own start line, Windows-1252 ones too.
TEST(LogReader, RunsAcrossTheReadersPiecesKeepTheirStartLines) {
  std::string bytes = kLogHeaderBytes;
  std::vector<std::string> starts;
  for (int i = 0; bytes.size() < (size_t{5} << 19); ++i) {
    const std::string start = "> Mo 01.07.1996 10:00:00\t\t\t(manuell) " + std::string(i % 30, 'x') +
                              (i % 5 == 0 ? "ä" : "") + std::to_string(i);
    starts.push_back(Cp1252ToUtf8(start));
    bytes += start + "\r\n  Mo 01.07.1996 10:01:30\t0.24 DM\t01:30\tCity " + std::string(i % 23, 'y') + "\r\n";
  }
  TempDir dir;
  WriteFile(dir.File("k.log"), bytes);
  struct Starts : LogVisitor {
    void Run(const LogRun& run) override { starts.emplace_back(run.start); }
    std::vector<std::string> starts;
  } visitor;
  ASSERT_EQ(ReadLog(dir.File("k.log"), visitor).outcome, LogReadResult::Outcome::Read);
  EXPECT_EQ(visitor.starts, starts);
}

}  // namespace
}  // namespace kl::test

namespace kl::test {
namespace {

// Calls billed by their duration, counted by the program and priced again by the command with
// the same rules file: both give the bill. Fixed network 0,029 a minute at 60/1, mobile 0,09 at
// 60/60, each rounded up to the cent per call.
constexpr char kBilledRules[] =
    "[Bibliothek]\nWährung = €\nName = Heute\nVerbindungspreis = 0\n"
    "[Tagesarten]\n0 = Werktag\n[Kalender]\nRegel = sonst -> Werktag\n[Bänder]\n1 = Standard\n"
    "[Plan P]\nalle = 0:00 1\n"
    "[Zone 1]\nName = Festnetz\nPlan = P\nTakt = 60/1\nMinutenpreis = 0,029\n"
    "[Zone 2]\nName = Mobilfunk\nPlan = P\nTakt = 60/60\nMinutenpreis = 0,09\n";

class BilledRepricingTest : public ProgramTest {
 protected:
  void SetUp() override {
    for (const char* name : {"kostlupe-protokoll", "kostar03.dll"}) {
      CopyFile(std::string(KOSTLUPE_BIN_DIR) + "/" + name, dir.File(name));
      chmod(dir.File(name).c_str(), 0755);
    }
    WriteFile(dir.File("kostar03.tarif"), kBilledRules);
    Settings({"[intern]", "firsttime=1", "[protokoll]", "protokollpfad=" + dir.Path(), "[tarif]", "basis=kostar03.dll",
              "aktiv=1"});
    Launch();
    host.Advance(static_cast<uint32_t>(1000 - clock.Milliseconds() % 1000));
  }
  void RunAt(int hour, int zone, int seconds) {
    clock.SetLocal(2027, 1, 4, hour, 0, 0);
    W().OnCommand(1000 + zone);
    Click();
    host.AdvanceSeconds(seconds);
    Click();
    host.AdvanceSeconds(5);
  }
};

TEST_F(BilledRepricingTest, TheCommandPricesACallAsTheCounterBilledIt) {
  RunAt(10, 1, 10);   // 0,029 for the first minute: 0,03
  RunAt(11, 1, 125);  // 0,029 * 125/60 = 0,0604: 0,07
  RunAt(12, 2, 60);   // one step: 0,09
  RunAt(13, 2, 61);   // two steps: 0,18
  const std::string log = Cp1252ToUtf8(ReadFile(LogPath()));
  for (const char* end : {"\t0.03 €\t00:10\tFestnetz", "\t0.07 €\t02:05\tFestnetz", "\t0.09 €\t01:00\tMobilfunk",
                          "\t0.18 €\t01:01\tMobilfunk"}) {
    EXPECT_NE(log.find(end), std::string::npos) << end << "\n" << log;
  }
  const Output out = Shell("TZ=UTC LANG=C '" + dir.File("kostlupe-protokoll") +
                           "' --format=international --tarif kostar03.dll '" + LogPath() + "' 2>&1");
  EXPECT_EQ(out.exitCode, 0) << out.out;
  const size_t month = out.out.find("\n2027-01");
  ASSERT_NE(month, std::string::npos) << out.out;
  const std::string line = out.out.substr(month + 1, out.out.find('\n', month + 1) - month - 1);
  char name[16], logged[16], priced[16];
  int runs = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "%15s %d %15s € %15s €", name, &runs, logged, priced), 4) << line;
  EXPECT_EQ(runs, 4);
  EXPECT_STREQ(logged, "0.37");
  EXPECT_STREQ(priced, "0.37");
}

}  // namespace
}  // namespace kl::test
