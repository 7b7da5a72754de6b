// The rules library as the program loads it: from a copy under another name in a folder of its
// own, with a rules file that is good, missing or wrong; and the checker on the command line.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "tariff_libs/dl_tariff.h"

namespace kl::test {
namespace {

namespace fs = std::filesystem;

// Binary mode hands back the file's bytes unchanged. A file that can't be opened gives an empty
// string and no error, so a missing shipped file shows up in ReplaceLine, which then finds nothing
// to replace.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream is a temporary, destroyed at the end of the statement. The text is therefore flushed
// and the file closed before a caller loads the library or starts the checker on it.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Owns one temporary folder from construction to destruction. The destructor deletes by path, so
// hand it on by reference: a copy would delete the folder a second time, or too early.
class Folder {
 public:
  Folder() {
    // mkdtemp overwrites the six X's in place, so the pattern must be a modifiable string and must
    // end in them.
    std::string pattern = (fs::temp_directory_path() / "kostar-rules-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~Folder() { fs::remove_all(path_); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // The rules library under the given name, e.g. "kostar07".
  std::string Library(const std::string& name) const {
    // A separate file, not a link, makes the loader treat two names as two libraries, each with
    // its own state. Overwriting lets a test ask for the same name again.
    fs::copy_file(KOSTLUPE_BIN_DIR "/kostar03.dll", File(name + ".dll"), fs::copy_options::overwrite_existing);
    return File(name + ".dll");
  }

 private:
  std::string path_;
};

// The expected line numbers 32, 46 and 167 below count lines of this shipped file. Adding or
// removing lines above those places means changing the expected texts too.
std::string Swiss() { return Read(KOSTLUPE_BIN_DIR "/kostar04.tarif"); }

// Replaces the first match, which may be part of a line. ASSERT_NE leaves this helper and not the
// test calling it, so after a failed search the caller goes on with the text unchanged, though the
// test is marked as failed.
void ReplaceLine(std::string& text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

class RulesLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fixes local time to UTC so that the expected seconds to the next change don't depend on the
    // machine. tzset has to follow setenv for the C library to take up the new zone.
    setenv("TZ", "UTC", 1);
    tzset();
    SetNow(Utc(1996, 7, 1, 16, 30, 0));  // a Monday
  }
  // A member of the fixture, so it outlives the DlTariff objects local to a test body: the files
  // go after the libraries using them have been destroyed.
  Folder folder;
};

TEST_F(RulesLibrary, ACopyUnderASecondNameServesASecondCountry) {
  std::string changed = Swiss();
  ReplaceLine(changed, "Name = Schweiz", "Name = Schweiz (geändert)");
  ReplaceLine(changed, "Einheitspreis = 0.10", "Einheitspreis = 0.15");
  // Moves the afternoon change from 17:00 to 16:00. The fixture's clock stands at 16:30, between
  // the two, so the changed and the shipped table must give different bands.
  ReplaceLine(changed, "Werktag = 0:00 2, 8:00 1, 17:00 2, 19:00 1, 21:00 2",
              "Werktag = 0:00 2, 8:00 1, 16:00 2, 19:00 1, 21:00 2");
  Write(folder.File("kostar07.tarif"), changed);
  Write(folder.File("kostar08.tarif"), Swiss());
  // Both are open at once, which would show a rules file or an answer shared between the two
  // copies.
  DlTariff first(folder.Library("kostar07")), second(folder.Library("kostar08"));
  ASSERT_TRUE(first.Complete() && second.Complete()) << dlerror();
  EXPECT_EQ(first.getVer(), 0x0102);
  EXPECT_STREQ(first.getLibInfo(3), "");
  // The rules file holds the ä as two bytes of UTF-8; the library hands it out as the single
  // Windows-1252 byte E4.
  EXPECT_STREQ(first.getLibInfo(1), "Schweiz (ge\xE4ndert)");
  EXPECT_STREQ(second.getLibInfo(1), "Schweiz");
  // "Nachbarzone (10km)" at 16:30: the changed file has the low band from 16 on.
  EXPECT_EQ(first.Call(3), Outputs(15, 10, 5860, 3840, 9000, 2, 0));
  // The shipped table keeps band 1 until 17:00: units of 38.40 s now, 58.60 s afterwards, 1800 s
  // to go. The changed one is already in band 2 until 19:00, so the two lengths swap and 9000 s
  // remain.
  EXPECT_EQ(second.Call(3), Outputs(10, 10, 3840, 5860, 1800, 1, 0));
}

TEST_F(RulesLibrary, ExportsItsEntriesOnly) {
  // -D lists the dynamic symbols, those a loading program can look up, and --defined-only drops
  // the ones the library itself imports.
  std::string command = std::string(NM_PATH) + " -D --defined-only " + KOSTLUPE_BIN_DIR "/kostar03.dll";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> names;
  char line[512], address[64], type[8], name[256];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    // A defined symbol prints as address, type and name; lines that don't yield three fields are
    // skipped. The widths are one less than the arrays, to leave room for the terminating zero.
    if (std::sscanf(line, "%63s %7s %255s", address, type, name) == 3) names.insert(name);
  }
  // The exit status is checked before the names, so a failed nm isn't mistaken for a library with
  // missing entries.
  ASSERT_EQ(pclose(pipe), 0);
  // Comparing whole sets catches a helper exported by accident as well as a missing entry.
  EXPECT_EQ(names, (std::set<std::string>{"CALLTARIF", "GETLIBINFO", "GETNAME", "GETVER", "GETZONEN", "WEP",
                                          "GETZONEFORNUMBER", "SETRULESFILE", "RULESFILEINFO", "CALLCHARGE"}));
}

// RULESFILEINFO reads any file for the country list and leaves the library's own answers alone.
TEST_F(RulesLibrary, TellsAnotherFilesNameAndFaultWithoutChangingItsAnswers) {
  std::string own = Swiss();
  ReplaceLine(own, "Name = Schweiz", "Name = Schweiz (geändert)");
  Write(folder.File("kostar07.tarif"), own);
  std::string wrong = Swiss();
  ReplaceLine(wrong, "Werktag = 0:00 2, 8:00 1, 21:00 2", "Werktag = 0:00 2, 8:00 1, 25:00 2");
  Write(folder.File("kostar09.tarif"), wrong);
  // The comment line of 20000 characters pushes [Bibliothek] down by 20001 bytes. Kind 0x101,
  // which looks at the top alone, must miss the name there, while kind 1 reads on and finds it.
  Write(folder.File("spaet.tarif"), std::string(20000, '#') + "\n" + Swiss());
  // The name of a zone must not pass for the name of the file: [Bibliothek] is present here but
  // has no name.
  Write(folder.File("ohne.tarif"), "[Zone 1]\nName = Ort\n[Bibliothek]\n");
  // A byte order mark, CRLF line ends and blanks inside the brackets and around key and value must
  // all be tolerated, and the name must come out trimmed.
  Write(folder.File("crlf.tarif"),
        "\xEF\xBB\xBF# Kopf\r\n\r\n[ Bibliothek ]\r\nW\xC3\xA4hrung = \xE2\x82\xAC\r\n  Name =  M\xC3\xBCnster \r\n");
  DlTariff lib(folder.Library("kostar07"));
  ASSERT_TRUE(lib.Complete()) << dlerror();
  auto info = reinterpret_cast<RulesFileInfoFn>(dlsym(lib.Handle(), "RULESFILEINFO"));
  ASSERT_NE(info, nullptr);
  Outputs before = lib.Call(3);
  struct Case {
    std::string path;
    // 1 asks for the name and 3 for the fault, both after reading the whole file; 0x101 asks for
    // the name from the top, without the check.
    uint16_t kind;
    const char* answer;  // Windows-1252
  };
  const Case cases[] = {
      {folder.File("kostar09.tarif"), 3, "kostar09.tarif, Zeile 32: Uhrzeit 25:00 ung\xFCltig"},
      {folder.File("kostar09.tarif"), 1, "Tarifdatei fehlerhaft"},
      {folder.File("kostar09.tarif"), 0x101, "Schweiz"},  // its top alone is not checked
      {KOSTLUPE_BIN_DIR "/kostar04.tarif", 1, "Schweiz"},
      {KOSTLUPE_BIN_DIR "/kostar04.tarif", 3, ""},
      {"", 1, "Schweiz (ge\xE4ndert)"},  // its own file
      {folder.File("fehlt.tarif"), 3, "fehlt.tarif: Datei nicht gefunden"},
      {folder.File("fehlt.tarif"), 0x101, ""},
      {folder.File("spaet.tarif"), 0x101, ""},  // beyond the top
      {folder.File("spaet.tarif"), 1, "Schweiz"},
      {folder.File("ohne.tarif"), 0x101, ""},
      {folder.File("crlf.tarif"), 0x101, "M\xFCnster"},
  };
  for (const Case& c : cases) {
    // The returned text is compared before the library is called again, so the test doesn't rely
    // on it outlasting the next call.
    EXPECT_STREQ(info(c.path.c_str(), c.kind), c.answer) << c.path << " " << c.kind;
    EXPECT_STREQ(lib.getLibInfo(1), "Schweiz (ge\xE4ndert)");
    EXPECT_STREQ(lib.getLibInfo(3), "");
  }
  // A null path means the library's own file, just as the empty path in the table does.
  EXPECT_STREQ(info(nullptr, 1), "Schweiz (ge\xE4ndert)");
  EXPECT_EQ(lib.Call(3), before);
}

struct BadFile {
  // Becomes the last part of the test's name, where GoogleTest accepts letters, digits and
  // underscores.
  const char* name;
  void (*make)(const Folder& folder);  // makes kostar09.tarif
  const char* problem;                 // Windows-1252
};

void Missing(const Folder&) {}
void Directory(const Folder& f) { fs::create_directory(f.File("kostar09.tarif")); }
// Opening a FIFO for reading normally blocks until a writer comes. The library has to see what
// kind of file it is and refuse, or this test would hang.
void Fifo(const Folder& f) { ASSERT_EQ(mkfifo(f.File("kostar09.tarif").c_str(), 0600), 0); }
// The padding alone is exactly 1 MiB (1,048,576 bytes), so together with the shipped text the file
// is over the limit.
void TooBig(const Folder& f) { Write(f.File("kostar09.tarif"), Swiss() + std::string(1 << 20, '#')); }
void WrongHour(const Folder& f) {
  std::string text = Swiss();
  ReplaceLine(text, "Werktag = 0:00 2, 8:00 1, 21:00 2", "Werktag = 0:00 2, 8:00 1, 25:00 2");
  Write(f.File("kostar09.tarif"), text);
}
void TwoFaults(const Folder& f) {
  std::string text = Swiss();
  ReplaceLine(text, "Takt = 1:82 2:164", "Takt = 1:82");
  ReplaceLine(text, "Name = Natel D", "Name = Natel D \xE2\x9C\x93");
  Write(f.File("kostar09.tarif"), text);
}

class RulesLibraryFaults : public RulesLibrary, public ::testing::WithParamInterface<BadFile> {};

// Whatever is wrong, the library loads, says why at GETLIBINFO 3 and charges nothing.
TEST_P(RulesLibraryFaults, AreToldAndNeverCharged) {
  // The file has to be in place before the library is loaded and asked.
  GetParam().make(folder);
  DlTariff lib(folder.Library("kostar09"));
  ASSERT_TRUE(lib.Complete()) << dlerror();
  EXPECT_EQ(lib.getVer(), 0x0102);
  EXPECT_STREQ(lib.getLibInfo(3), GetParam().problem);
  EXPECT_STREQ(lib.getLibInfo(0x0103), GetParam().problem);
  EXPECT_STREQ(lib.getLibInfo(1), "Tarifdatei fehlerhaft");
  EXPECT_STREQ(lib.getLibInfo(0), "");
  EXPECT_EQ(lib.getZonen(0), 1);
  EXPECT_EQ(lib.getZonen(1), 0);
  EXPECT_STREQ(lib.getName(0, 1), "Tarifdatei fehlerhaft");
  EXPECT_STREQ(lib.getName(0, 2), "");
  // Existing and unknown zones get the same answer: price 0 in units of 60.00 s, and 27000 s to
  // the change, the 7.5 hours from 16:30 to midnight.
  for (uint16_t zone : {0, 1, 2, 0x0101, 0xFFFF}) EXPECT_EQ(lib.Call(zone), Outputs(0, 0, 6000, 6000, 27000, 1, 0));
}

// The text for TooBig is split after \xDF because a hex escape takes in the hex digits that follow
// it, and the "e" of "er" is one.
INSTANTIATE_TEST_SUITE_P(
    Files, RulesLibraryFaults,
    ::testing::Values(BadFile{"Missing", Missing, "kostar09.tarif: Datei nicht gefunden"},
                      BadFile{"Directory", Directory, "kostar09.tarif: keine gew\xF6hnliche Datei"},
                      BadFile{"Fifo", Fifo, "kostar09.tarif: keine gew\xF6hnliche Datei"},
                      BadFile{"TooBig", TooBig,
                              "kostar09.tarif: Datei gr\xF6\xDF"
                              "er als 1 MiB"},
                      BadFile{"WrongHour", WrongHour, "kostar09.tarif, Zeile 32: Uhrzeit 25:00 ung\xFCltig"},
                      BadFile{"TwoFaults", TwoFaults,
                              "kostar09.tarif, Zeile 46: Takt f\xFCr Band 2 fehlt (und 1 weitere Fehler)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RulesLibrary, TheCheckerPrintsEveryFaultWithItsLine) {
  TwoFaults(folder);
  std::string bad = folder.File("kostar09.tarif");
  CheckerRun run = Checker(bad + " " KOSTLUPE_BIN_DIR "/kostar03.tarif");
  // One faulty file makes the exit code 1 even though the second file is in order and is reported
  // so.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, bad + ", Zeile 46: Takt für Band 2 fehlt\n" + bad +
                            ", Zeile 167: Zeichen U+2713 hat keine Windows-1252-Form\n" KOSTLUPE_BIN_DIR
                            "/kostar03.tarif: in Ordnung\n");
  run = Checker(KOSTLUPE_BIN_DIR "/kostar03.tarif " KOSTLUPE_BIN_DIR "/kostar04.tarif");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  run = Checker(folder.File("fehlt.tarif"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, folder.File("fehlt.tarif") + ": Datei nicht gefunden\n");
  // Without a file to check the code is 2, which a script can tell from the 1 for faults.
  EXPECT_EQ(Checker("").exitCode, 2);
}

// What the checker says of prices per minute, in UTF-8 as the file is written.
struct CheckedPrices {
  const char* zoneLines;  // from line 16 on
  int exitCode;
  const char* output;  // "@" stands for the file's path
};

// GoogleTest finds this by argument-dependent lookup and shows the zone's lines when a row fails,
// instead of the bytes of the struct.
void PrintTo(const CheckedPrices& c, std::ostream* os) { *os << '"' << c.zoneLines << '"'; }

class CheckerOnPrices : public RulesLibrary, public ::testing::WithParamInterface<CheckedPrices> {};

TEST_P(CheckerOnPrices, SaysWhatItFound) {
  const std::string path = folder.File("p.tarif");
  Write(path, std::string("[Bibliothek]\nWährung = €\nName = Prüfung\nTakt = 60/60\n[Tagesarten]\n0 = Werktag\n"
                          "[Kalender]\nRegel = sonst -> Werktag\n[Bänder]\n1 = Tag\n[Plan P]\nalle = 0:00 1\n"
                          "[Zone 1]\nName = Persönlich\nPlan = P\n") +
                  GetParam().zoneLines);
  std::string expected = GetParam().output;
  // The search resumes behind the inserted path, so an "@" within the path itself isn't replaced
  // again.
  for (size_t at = expected.find('@'); at != std::string::npos; at = expected.find('@', at + path.size())) {
    expected.replace(at, 1, path);
  }
  CheckerRun run = Checker(path);
  EXPECT_EQ(run.exitCode, GetParam().exitCode);
  EXPECT_EQ(run.output, expected);
}

// The four sample calls show where steps begin: 61 s is one second into the second step, so at
// 60/60 it costs two steps, and at 60/600 it already pays for the whole 600 s that follow.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckerOnPrices,
    ::testing::Values(
        // 0,06 a minute by the minute: 6 hundredths every 60 s, nothing approximated.
        CheckedPrices{"Minutenpreis = 0,06\n", 0,
                      "@: Minutenpreise: 1 genau\n"
                      "@: „Persönlich“, Tag: 10 s 0,06 €, 1 min 0,06 €, 61 s 0,12 €, 10 min 0,60 €\n@: in Ordnung\n"},
        // 0,029 by the minute: 3 hundredths (2,9 rounded) every 62,07 s (3 * 60 / 0,029 = 6206,9
        // hundredths of a second), 0,03 / 62,07 s * 60 = 0,02899952 a minute, 0,00000048 short.
        CheckedPrices{"Minutenpreis = 0,029\n", 0,
                      "@, Zeile 13: Zone „Persönlich“, Band 1: 0,029 je Minute im Takt 60/60 wird 0,03 je 62,07 s, "
                      "genähert: höchstens 0,00000048 je Minute daneben\n"
                      "@: Minutenpreise: 0 genau, 1 genähert, höchstens 0,00000048 je Minute daneben (die Einheiten "
                      "für ältere Programme; die Rechnung gilt genau)\n"
                      // 0,029 60/60: 0,029 -> 0,03 a step; ten steps 0,29.
                      "@: „Persönlich“, Tag: 10 s 0,03 €, 1 min 0,03 €, 61 s 0,06 €, 10 min 0,29 €\n@: in Ordnung\n"},
        CheckedPrices{"Minutenpreis = 0,09 €\n", 1,
                      "@, Zeile 16: Minutenpreis „0,09 €“ ungültig: Betrag ohne Währung schreiben, wie 0,09\n"},
        CheckedPrices{"Minutenpreis = 9 ct\n", 1,
                      "@, Zeile 16: Minutenpreis „9 ct“ ungültig: Betrag ohne Währung schreiben, wie 0,09\n"},
        // 120 a minute by steps of 600 s: 1200 a step, more than a unit carries (655,35); billed
        // exactly (10 s 120,00, 1 min 120,00, 61 s 120 + 1200 = 1320,00, 10 min the same), counted
        // by older programs in the dearest unit every 327,68 s (655,35 / 120 * 60 = 327,675), which
        // comes to 655,35 / 327,68 * 60 = 119,99816895 a minute, 0,00183105 short.
        CheckedPrices{"Takt = 60/600\nMinutenpreis = 120\n", 0,
                      "@, Zeile 13: Zone „Persönlich“, Band 1: Minutenpreis 120,00 im Takt 60/600 ergibt 1200,00 je "
                      "Takt, mehr als 655,35 je Einheit: für ältere Programme 655,35 je 327,68 s, die Rechnung gilt "
                      "genau\n"
                      "@: Minutenpreise: 0 genau, 1 genähert, höchstens 0,00183105 je Minute daneben (die Einheiten "
                      "für ältere Programme; die Rechnung gilt genau)\n"
                      "@: „Persönlich“, Tag: 10 s 120,00 €, 1 min 120,00 €, 61 s 1320,00 €, 10 min 1320,00 €\n"
                      "@: in Ordnung\n"},
        // The keys of a bill: 0,10 per call, 0,06 a minute 60/60 after 30 s free, at least 0,20:
        // 10 s 0,20 (0,10, the minimum), 1 min 0,20 (0,16), 61 s 0,20 (0,16), 10 min 0,70 (570 s,
        // ten steps, 0,60 + 0,10).
        CheckedPrices{"Minutenpreis = 0,06\nPreis je Anruf = 0,10\nfrei = 30\nMindestpreis = 0,20\n", 0,
                      "@: Minutenpreise: 1 genau\n"
                      "@: „Persönlich“, Tag: 10 s 0,20 €, 1 min 0,20 €, 61 s 0,20 €, 10 min 0,70 €\n"
                      "@: in Ordnung\n"}));

}  // namespace
}  // namespace kl::test
