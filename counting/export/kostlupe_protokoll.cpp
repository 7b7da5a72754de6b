// kostlupe-protokoll: the runs of Kostenlupe's log as CSV, or its months by zone as text or HTML.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/settings_folder.h"
#include "app/settings_keys.h"
#include "counting/export/log_export.h"
#include "counting/export/repricing.h"
#include "platform/profile.h"

namespace {

using kl::CsvDialect;

// Printed by --help. The options and exit codes named here are kept in step by hand with Parse,
// Usage and main.
constexpr const char* kHelp =
    "Aufruf: kostlupe-protokoll [OPTIONEN] [PROTOKOLLDATEI]\n"
    "\n"
    "Gibt die Läufe des Kostenlupe-Protokolls aus: als CSV (eine Zeile je Lauf) oder je Monat\n"
    "nach Tarifzonen. Ohne PROTOKOLLDATEI wird die Datei gelesen, die Kostenlupe selbst benutzt\n"
    "(protokollpfad und protokolldatei in kostlupe.ini).\n"
    "\n"
    "Optionen:\n"
    "  --format=de             CSV mit \";\" und Dezimalkomma, für deutsche Tabellenkalkulationen\n"
    "                          (Voreinstellung bei deutscher Sprachumgebung)\n"
    "  --format=international  CSV mit \",\" und Dezimalpunkt\n"
    "  --von DATUM             nur Läufe ab diesem Tag (2026-12-01 oder 01.12.2026)\n"
    "  --bis DATUM             nur Läufe bis zu diesem Tag\n"
    "  --monate                je Monat: Läufe, Dauer und Kosten je Tarifzone und die Summe,\n"
    "                          jede Währung für sich\n"
    "  --html                  wie --monate, als eine HTML-Seite mit einem Balken je Monat\n"
    "  --tarif BIBLIOTHEK      berechnet jeden Lauf mit einer anderen Tarifbibliothek aus dem\n"
    "                          Programmordner neu (zu seinem Beginn, für seine Dauer und seine\n"
    "                          Tarifzone, nach deren Namen) und zeigt je Monat beide Summen;\n"
    "                          Läufe einer Zone, die sie nicht kennt, stehen für sich\n"
    "  --help                  diese Hilfe\n"
    "\n"
    "Ein Lauf zählt für den Tag seines Endes, wie im Protokollbetrachter; die CSV-Spalte Datum\n"
    "ist der Tag seines Beginns. Zeilen, die zu keinem Lauf gehören, werden übersprungen und\n"
    "gezählt. Die Ausgabe geht auf die Standardausgabe.\n"
    "\n"
    "Rückgabewert: 0 bei Erfolg, 1 wenn das Protokoll nicht gelesen werden kann, 2 bei falschem\n"
    "Aufruf.\n";

// What Parse fills in and main acts on. The defaults describe a call without arguments: CSV in the
// locale's dialect, no date bounds, the log named by the settings.
struct Options {
  std::optional<CsvDialect> dialect;
  // Date keys such as 20261201; -1 means no bound, and Parse turns negative keys away, so an
  // accepted date cannot be mistaken for it.
  int32_t from = -1, to = -1;
  bool months = false, html = false, help = false;
  std::string logFile;
  std::string tariff;
};

int Usage(const std::string& message) {
  std::cerr << "kostlupe-protokoll: " << message << "\nHilfe: kostlupe-protokoll --help\n";
  return 2;
}

// Parses the arguments; the exit code of a wrong call, or nothing.
std::optional<int> Parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the argument after the option as its date and moves i past it, so the loop does not
    // see the date as a file name. For --von 2026-12-01 the key becomes 20261201; a missing or
    // unreadable date gives the exit code instead.
    auto date = [&](int32_t& key) -> std::optional<int> {
      if (i + 1 >= argc) return Usage(arg + " braucht ein Datum.");
      key = kl::DateKeyOfArgument(argv[++i]);
      if (key < 0) return Usage("Ungültiges Datum: " + std::string(argv[i]) + " (2026-12-01 oder 01.12.2026)");
      return std::nullopt;
    };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--format=de") {
      options.dialect = CsvDialect::German;
    } else if (arg == "--format=international") {
      options.dialect = CsvDialect::International;
    } else if (arg == "--von" || arg == "--bis") {
      if (auto wrong = date(arg == "--von" ? options.from : options.to)) return wrong;
    } else if (arg == "--tarif") {
      if (i + 1 >= argc) return Usage("--tarif braucht den Namen einer Tarifbibliothek (kostar01.dll).");
      options.tariff = argv[++i];
    } else if (arg == "--monate") {
      options.months = true;
    } else if (arg == "--html") {
      options.html = true;
    } else if (arg.starts_with("-")) {
      // Must stay below the known options, or it would swallow them, and above the file name
      // branch, so that a mistyped option is not taken for a log. A log whose name begins with a
      // dash needs a path, as in ./-log.
      return Usage("Unbekannte Option: " + arg);
    } else if (options.logFile.empty()) {
      options.logFile = arg;
    } else {
      return Usage("Nur eine Protokolldatei, bitte.");
    }
  }
  return std::nullopt;
}

std::string ProgramFolder() {
  // The link names the running executable wherever it was started from. With an error code passed
  // in, a failure does not throw but leaves the path, and so the folder, empty.
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string();
}

// The log the program writes: the folder and name its settings file gives, looked up as the
// program looks it up; empty when logging is off.
std::string ProgramLogFile(std::string& settingsFile) {
  // Handed back to the caller as well, since main names this file in its message when the log path
  // comes back empty.
  settingsFile = kl::SettingsFolder(ProgramFolder()) + "/kostlupe.ini";
  return kl::ReadLogLocation(kl::Profile(settingsFile)).Path();
}

// Gives the runs within the dates to the sink.
class Collector : public kl::LogVisitor {
 public:
  Collector(int32_t from, int32_t to, kl::RunSink& sink) : from_(from), to_(to), sink_(sink) {}
  void Run(const kl::LogRun& run) override {
    const std::optional<kl::LogRunFields> fields = kl::ParseLogRun(run.start, run.end);
    const int32_t day = kl::LogDateKey(fields->endDate);
    // Keys hold year, month and day in one number, so comparing them compares dates. With --von
    // 2026-12-01 a run that ended on 30 November has 20261130 and drops out, one of 1 December
    // stays: both bounds are inclusive.
    if ((from_ >= 0 && day < from_) || (to_ >= 0 && day > to_)) return;
    sink_.Add(*fields);
  }

 private:
  int32_t from_, to_;
  kl::RunSink& sink_;
};

// The moment the tariff libraries see while a run is priced again; unset: the real time.
std::optional<std::time_t> g_imposedMoment;

// Binds the library as the program does, from the program's folder; the exit code of a failure.
std::optional<int> BindTariff(const std::string& name, kl::TariffLibrary& library) {
  kl::ProgramFolderLoader loader(ProgramFolder());
  using Bind = kl::TariffLibrary::BindResult;
  const Bind bound = library.Bind(loader, name);
  const char* why = bound == Bind::NotLoaded ? "Kann Library nicht laden!"
                    : bound == Bind::TooNew
                        ? "Für diese Tarifbibliothek benötigen Sie eine aktuelle Version von Kostenlupe."
                    : bound == Bind::MissingEntry ? "Der Bibliothek fehlt ein Eintrag."
                                                  : nullptr;
  // Fault is asked when the binding itself gave no reason, so a library that binds but reports a
  // fault still ends with 1.
  std::string fault = why ? why : library.Fault();
  if (fault.empty()) return std::nullopt;
  std::cerr << "kostlupe-protokoll: " << name << ": " << fault << "\n";
  return 1;
}

}  // namespace

// The libraries read the clock through time(): the program's own definition comes first for
// them (the executable exports it), so each run is priced at its own moment.
extern "C" std::time_t time(std::time_t* result) {
  std::time_t now = 0;
  if (g_imposedMoment) {
    now = *g_imposedMoment;
  } else {
    // Asks the system clock directly, since a call of time() here would come back to this very
    // function.
    timespec real{};
    clock_gettime(CLOCK_REALTIME, &real);
    now = real.tv_sec;
  }
  if (result) *result = now;
  return now;
}

int main(int argc, char** argv) {
  Options options;
  if (const std::optional<int> wrong = Parse(argc, argv, options)) return *wrong;
  // Parse has been through the whole command line by now, so a wrong argument ends with 2 even
  // beside --help.
  if (options.help) {
    std::cout << kHelp;
    return 0;
  }
  if (options.logFile.empty()) {
    std::string settingsFile;
    options.logFile = ProgramLogFile(settingsFile);
    if (options.logFile.empty()) {
      std::cerr << "kostlupe-protokoll: Die Protokollaufzeichnung ist nicht aktiv (kein protokollpfad in "
                << settingsFile << "). Geben Sie die Protokolldatei an.\n";
      return 1;
    }
  }
  const CsvDialect dialect = options.dialect.value_or(kl::DialectOfLocale());
  kl::TariffLibrary library;
  if (!options.tariff.empty()) {
    // Has to come before the Repricer below is built, because its constructor already asks the
    // library for its zones.
    if (const std::optional<int> failed = BindTariff(options.tariff, library)) return *failed;
  }
  kl::CsvWriter csv(dialect);
  // A size that cannot be read is no error here: the reserve is skipped, and the outcome of
  // ReadLog decides. The cap of 2^28 bytes (256 MiB) keeps a huge log from claiming its full size
  // up front.
  std::error_code sizeUnknown;
  const uintmax_t logSize = std::filesystem::file_size(options.logFile, sizeUnknown);
  if (!sizeUnknown) csv.Reserve(static_cast<size_t>(std::min<uintmax_t>(logSize, uintmax_t{1} << 28)));
  kl::MonthTotaler months;
  // The lambda links the pricing to time() above: a moment is set through it before a library is
  // asked for a price and cleared afterwards, so later calls of time() see the real clock again.
  kl::Repricer repricer(
      library, [](std::optional<std::time_t> m) { g_imposedMoment = m; }, dialect);
  // --tarif wins over --html and --monate, and CSV is what remains. The casts give the three
  // classes the common type the conditional needs.
  kl::RunSink& sink = !options.tariff.empty()          ? static_cast<kl::RunSink&>(repricer)
                      : options.html || options.months ? static_cast<kl::RunSink&>(months)
                                                       : static_cast<kl::RunSink&>(csv);
  Collector collector(options.from, options.to, sink);
  const kl::LogReadResult result = kl::ReadLog(options.logFile, collector);
  using Outcome = kl::LogReadResult::Outcome;
  if (result.outcome != Outcome::Read) {
    const char* why = result.outcome == Outcome::NewerVersion
                          ? "Für diese Protokolldatei benötigen Sie eine aktuelle Version von Kostenlupe."
                      : result.outcome == Outcome::OlderVersion
                          ? "Die Protokolldatei wurde von einer älteren Version von Kostenlupe erzeugt."
                          : "Datei nicht gefunden oder nicht lesbar.";
    std::cerr << "kostlupe-protokoll: " << options.logFile << ": " << why << "\n";
    return 1;
  }
  // Goes to standard error, so that the count does not end up inside redirected CSV or HTML.
  if (result.skipped > 0) {
    std::cerr << "kostlupe-protokoll: " << result.skipped << (result.skipped == 1 ? " Zeile" : " Zeilen")
              << " ohne Lauf übersprungen.\n";
  }
  // Must test in the same order as the choice of sink above; otherwise the text would come from an
  // object that received no runs.
  const std::string out = !options.tariff.empty() ? repricer.Text()
                          : options.html          ? kl::MonthsHtml(months.Months(), dialect)
                          : options.months        ? kl::MonthsText(months.Months(), dialect)
                                                  : csv.Text();
  std::fwrite(out.data(), 1, out.size(), stdout);
  // Pushes the buffered output out while the exit code can still be changed; a failure during the
  // flush at exit would come too late for that.
  if (std::fflush(stdout) != 0) {
    std::perror("kostlupe-protokoll: Ausgabe");
    return 1;
  }
  return 0;
}
