// kostlupe-protokoll: the runs of Kostenlupe's log as CSV, or its months by zone as text or HTML.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/counter_window.h"
#include "app/settings_folder.h"
#include "app/settings_keys.h"
#include "automode/router_calls.h"
#include "counting/contract/period_bills.h"
#include "counting/export/log_export.h"
#include "counting/export/repricing.h"
#include "platform/library_moment.h"
#include "platform/profile.h"

namespace {

using kl::CsvDialect;

// Kept in step with the code by hand: the default of 3 periods stands in Options::periods, their
// number is checked in Parse, and the exit codes come from Usage, Fail and main.
constexpr const char* kHelp =
    "Aufruf: kostlupe-protokoll [OPTIONEN] [PROTOKOLLDATEI]\n"
    "\n"
    "Gibt die Läufe des Kostenlupe-Protokolls aus: als CSV (eine Zeile je Lauf) oder je Monat\n"
    "nach Tarifzonen. Ohne PROTOKOLLDATEI wird die Datei gelesen, die Kostenlupe selbst benutzt\n"
    "(protokollpfad und protokolldatei in kostlupe.ini).\n"
    "\n"
    "Optionen:\n"
    "  --format=de             CSV mit \";\" und Dezimalkomma, für deutsche Tabellenkalkulationen\n"
    "                          (Voreinstellung, wenn die Sprachumgebung ein Dezimalkomma hat)\n"
    "  --format=international  CSV mit \",\" und Dezimalpunkt\n"
    "  --von DATUM             nur Läufe ab diesem Tag (2026-12-01 oder 01.12.2026)\n"
    "  --bis DATUM             nur Läufe bis zu diesem Tag\n"
    "  --monate                je Monat: Läufe, Dauer und Kosten je Tarifzone und die Summe,\n"
    "                          jede Währung für sich\n"
    "  --html                  wie --monate, als eine HTML-Seite mit einem Balken je Monat\n"
    "  --tarif BIBLIOTHEK      berechnet jeden Lauf mit einer anderen Tarifbibliothek aus dem\n"
    "                          Programmordner neu (zu seinem Beginn, für seine Dauer und seine\n"
    "                          Tarifzone, nach deren Namen) und zeigt je Monat beide Summen;\n"
    "                          Läufe einer Zone, die sie nicht kennt, Läufe von mehr als 31 Tagen\n"
    "                          und Läufe mit mehr als 10000 Tarifwechseln stehen für sich\n"
    "  --anrufliste DATEI      übernimmt aus der Anrufliste, die die Weboberfläche des Routers\n"
    "                          als CSV speichert, die abgehenden Anrufe, die dem Protokoll\n"
    "                          fehlen: an ihrem Platz in der Zeit, mit Tarifzone und Kosten\n"
    "                          nach dem Tarif von Kostenlupe zu ihrer Zeit, als \"(Router:\n"
    "                          Minuten)\", da der Router die Dauer in Minuten nennt; schon\n"
    "                          Protokolliertes bleibt einmal; die Gesamtsummen in kostlupe.ini\n"
    "                          nehmen sie auf, wenn es das Protokoll von Kostenlupe ist\n"
    "  --vertrag DATEI         mit --monate oder --html: je Abrechnungszeitraum des Vertrags der\n"
    "                          Tarifdatei (Pfad oder Name im eigenen Tarifordner): Anrufe und\n"
    "                          Minuten je Zone, Inklusivminuten verbraucht und übrig, Gebühren\n"
    "                          darüber hinaus, Grundgebühr und Summe laut Rechnung. Ohne diese\n"
    "                          Option gilt der Vertrag der Tarifdatei, mit der Kostenlupe zählt\n"
    "  --vergleich DATEI...    berechnet die Anrufe der letzten Abrechnungszeiträume (die des\n"
    "                          ersten Vertrags) mit jedem genannten Vertrag und zeigt, was jeder\n"
    "                          gekostet hätte und welcher am günstigsten ist; die Protokolldatei\n"
    "                          steht dann vor --vergleich\n"
    "  --zeitraeume N          so viele Zeiträume für --vergleich (Voreinstellung 3)\n"
    "  --help                  diese Hilfe\n"
    "  --version               zeigt die Version\n"
    "\n"
    "Ein Lauf zählt für den Tag seines Endes, wie im Protokollbetrachter: bei --von und --bis,\n"
    "in den Monaten und in der CSV-Spalte Datum; die Spalte Beginndatum ist der Tag seines\n"
    "Beginns. Ein Text, den eine Tabellenkalkulation als Formel läse, beginnt in der CSV mit\n"
    "einem Apostroph. Zeilen, die zu keinem Lauf gehören, werden übersprungen und gezählt.\n"
    "Die Ausgabe geht auf die Standardausgabe.\n"
    "\n"
    "Rückgabewert: 0 bei Erfolg, 1 wenn das Protokoll nicht gelesen oder die Ausgabe nicht\n"
    "geschrieben werden kann, der Speicher nicht reicht oder eine Summe zu groß wird, 2 bei\n"
    "falschem Aufruf.\n";

// What the arguments ask for. A date key of -1 leaves that end open, and the texts are kept beside
// the keys for the message about an empty range. An empty dialect leaves the choice to the locale.
// Export may fill in logFile and contract itself when the arguments gave none, so after that they
// no longer tell what the user typed.
struct Options {
  std::optional<CsvDialect> dialect;
  int32_t from = -1, to = -1;
  std::string fromText, toText;
  bool months = false, html = false, help = false, version = false;
  std::string logFile;
  std::string tariff;
  std::string callList;
  std::string contract;
  std::vector<std::string> compared;
  int periods = 3;
};

// Writes to standard error, as standard output carries the data, and gives 2 so that callers can
// return it directly.
int Usage(const std::string& message) {
  std::cerr << "kostlupe-protokoll: " << message << "\nHilfe: kostlupe-protokoll --help\n";
  return 2;
}

// Parses the arguments; the exit code of a wrong call, or nothing.
std::optional<int> Parse(int argc, char** argv, Options& options) {
  // Options with a value move i on past it, so the loop does not take the value for an argument of
  // its own. The first fault ends the parsing. A repeated option overwrites its earlier value,
  // except --vergleich, whose files add up.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto date = [&](int32_t& key, std::string& text) -> std::optional<int> {
      if (i + 1 >= argc) return Usage(arg + " braucht ein Datum.");
      text = argv[++i];
      key = kl::DateKeyOfArgument(text);
      if (key < 0) return Usage("Ungültiges Datum: " + std::string(argv[i]) + " (2026-12-01 oder 01.12.2026)");
      return std::nullopt;
    };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--format=de") {
      options.dialect = CsvDialect::German;
    } else if (arg == "--format=international") {
      options.dialect = CsvDialect::International;
    } else if (arg == "--von" || arg == "--bis") {
      const bool from = arg == "--von";
      if (auto wrong = date(from ? options.from : options.to, from ? options.fromText : options.toText)) return wrong;
    } else if (arg == "--tarif") {
      if (i + 1 >= argc) return Usage("--tarif braucht den Namen einer Tarifbibliothek (kostar01.dll).");
      options.tariff = argv[++i];
    } else if (arg == "--anrufliste") {
      if (i + 1 >= argc) return Usage("--anrufliste braucht die CSV-Datei der Anrufliste des Routers.");
      options.callList = argv[++i];
    } else if (arg == "--vertrag") {
      if (i + 1 >= argc) return Usage("--vertrag braucht eine Tarifdatei.");
      options.contract = argv[++i];
    } else if (arg == "--vergleich") {
      while (i + 1 < argc && argv[i + 1][0] != '-') options.compared.push_back(argv[++i]);
      // The loop above takes each argument up to the next one starting with '-'. That is why a log
      // file has to stand before the option: behind it, it would be taken for another contract.
      if (options.compared.empty()) return Usage("--vergleich braucht mindestens eine Tarifdatei.");
    } else if (arg == "--zeitraeume") {
      // A missing value and a text without leading digits both come out as 0, which the range
      // refuses.
      const int n = i + 1 < argc ? std::atoi(argv[++i]) : 0;
      if (n < 1 || n > 1200) return Usage("--zeitraeume braucht eine Zahl von 1 bis 1200.");
      options.periods = n;
    } else if (arg == "--monate") {
      options.months = true;
    } else if (arg == "--html") {
      options.html = true;
    } else if (arg.starts_with("-")) {
      return Usage("Unbekannte Option: " + arg);
    } else if (options.logFile.empty()) {
      options.logFile = arg;
    } else {
      return Usage("Nur eine Protokolldatei, bitte.");
    }
  }
  if (options.from >= 0 && options.to >= 0 && options.from > options.to) {
    return Usage("Der Zeitraum ist leer: --von " + options.fromText + " liegt nach --bis " + options.toText + ".");
  }
  return std::nullopt;
}

std::string ProgramFolder() {
  // The link leads to the real executable, so a start through a symbolic link still finds the
  // folder it lies in. With an error code passed, a failed read yields an empty path instead of an
  // exception.
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string();
}

// The log the program writes: the folder and name its settings file gives, looked up as the
// program looks it up; empty when logging is off.
std::string ProgramLogFile(std::string& settingsFile) {
  // The settings path is handed back even when logging is off: Export names the file in its
  // message, and BoundRulesFile wants this path alone.
  settingsFile = kl::SettingsFolder(ProgramFolder()) + "/kostlupe.ini";
  return kl::ReadLogLocation(kl::Profile(settingsFile)).Path();
}

// Gives the runs within the dates to the sink.
class Collector : public kl::LogVisitor {
 public:
  Collector(int32_t from, int32_t to, kl::RunSink& sink) : from_(from), to_(to), sink_(sink) {}
  void Run(const kl::LogRun& run) override {
    const kl::LogRunFields fields = kl::ParseLogRun(run);
    if (from_ >= 0 || to_ >= 0) {
      // The day of the run's end decides, not that of its start: a run from 23:50 on 30 November
      // to 00:10 on 1 December counts for December. Both limits are inclusive. Without limits the
      // date is not looked at here, so it cannot drop a run.
      const int32_t day = kl::LogDateKey(fields.endDate);
      if ((from_ >= 0 && day < from_) || (to_ >= 0 && day > to_)) return;
    }
    sink_.Add(fields);
  }

 private:
  int32_t from_, to_;
  kl::RunSink& sink_;
};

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
  // A failed Bind has its own text; otherwise the library is asked for its Fault, so one that did
  // bind can still be turned down. Only an empty text means success.
  std::string fault = why ? why : library.Fault();
  if (fault.empty()) return std::nullopt;
  std::cerr << "kostlupe-protokoll: " << name << ": " << fault << "\n";
  return 1;
}

}  // namespace

// The libraries read the clock through time(): the program's own definition comes first for
// them (the executable exports it), so each run is priced at its own moment.
extern "C" std::time_t time(std::time_t* result) { return kl::LibraryTime(result); }

namespace {

int Fail(const std::string& message) {
  std::cerr << "kostlupe-protokoll: " << message << "\n";
  return 1;
}

// The calls of the router's CSV into the log, priced by the program's own tariff: its library
// and rules file, its menu zone and its own area code, as the settings file names them.
int TakeOverCallList(const Options& options, const std::string& settingsFile, bool programLog) {
  // The list is read and the tariff bound before TakeOverCalls gets the log's path, so a failure
  // in either returns before the take-over begins.
  std::string bytes, why;
  if (!kl::ReadCallListFile(options.callList, bytes, why)) return Fail(options.callList + ": " + why);
  const kl::CallListRead read = kl::ReadCallListCsv(bytes);
  kl::Profile profile(settingsFile);
  const std::string name = profile.ReadString(kl::kTarif, "basis", "kostar01.dll", 13);
  const std::string rulesFile = profile.ReadString(kl::kTarif, "tarifdatei", "", 256);
  kl::TariffLibrary library;
  // A rules file goes with the rules library only, and a name holding a slash is not taken, as the
  // file is looked up by name in the user's tariff folder. Otherwise the library is bound by its
  // own name alone.
  if (name == kl::kRulesLibraryName && !rulesFile.empty() && rulesFile.find('/') == std::string::npos) {
    kl::ProgramFolderLoader loader(ProgramFolder());
    if (library.Bind(loader, name, kl::UserDataFolder() + "/tarife/" + rulesFile) !=
        kl::TariffLibrary::BindResult::Bound)
      return Fail(rulesFile + ": Kann Tarifdatei nicht laden.");
  } else if (const std::optional<int> failed = BindTariff(name, library)) {
    return *failed;
  }
  const auto menuZone = static_cast<uint16_t>(profile.ReadInt(kl::kTarif, "aktiv", 1));
  const kl::CallPricing pricing = kl::CallListPricing(library, profile, menuZone, library.LibInfo(0));
  const kl::TakeOverResult result = kl::TakeOverCalls(options.logFile, read.calls, pricing);
  if (result.failure) {
    std::string text = result.failure->text;
    // Carriage returns in these texts would upset a terminal line. Here they become blanks, which
    // keeps the error on one line; the summary below gets real line breaks instead.
    std::replace(text.begin(), text.end(), '\r', ' ');
    return Fail(options.logFile + ": " + text);
  }
  // programLog holds only when no log file was named, since the totals in the settings belong to
  // the program's own log. A failed take-over has returned already and adds nothing.
  if (programLog) kl::AddTakenToTotals(profile, result, options.logFile);
  std::string summary = kl::TakeOverSummary(result, read.odd);
  std::replace(summary.begin(), summary.end(), '\r', '\n');
  std::cout << summary << "\n";
  return 0;
}

// A rules file by its path, or by its name in the user's tariff folder.
std::string RulesFilePath(const std::string& given) {
  // A path with a slash or a file found from the current folder wins over the tariff folder. A
  // name found in neither still gives a path; the failure shows only when the file is bound.
  if (given.find('/') != std::string::npos || std::filesystem::exists(given)) return given;
  return kl::UserDataFolder() + "/tarife/" + given;
}

// The rules file the program counts with, as its settings file names it.
std::string BoundRulesFile() {
  std::string settingsFile;
  // Called for the settings path alone; the log path it returns is not needed. The result thus
  // follows the program's settings even when the user named another log file.
  ProgramLogFile(settingsFile);
  const kl::Profile settings(settingsFile);
  const std::string library = settings.ReadString(kl::kTarif, "basis", "", 256);
  const std::string own = settings.ReadString(kl::kTarif, "tarifdatei", "", 256);
  if (library == kl::kRulesLibraryName && !own.empty() && own.find('/') == std::string::npos) {
    return kl::UserDataFolder() + "/tarife/" + own;
  }
  // Without a rules file of the user's own, the one named like the library is taken:
  // "kostar01.dll" gives kostar01.tarif in the program's folder. A name without a dot stays whole,
  // as substr takes npos for the rest, and an empty name gives an empty result, which Export
  // treats as no file.
  const size_t dot = library.rfind('.');
  return library.empty() ? "" : ProgramFolder() + "/" + library.substr(0, dot) + ".tarif";
}

// Collects the calls the bills are worked out from.
class CallCollector : public kl::RunSink {
 public:
  void Add(const kl::LogRunFields& run) override {
    // A run that CallOfRun refuses is left out without a message, so the bills may hold fewer
    // calls than the log has runs.
    kl::BilledCall call;
    if (kl::CallOfRun(run, call)) calls.push_back(std::move(call));
  }
  std::vector<kl::BilledCall> calls;
};

// The contract of a rules file with the rules library bound to it; the exit code of a failure.
std::optional<int> BindContract(const std::string& path, kl::TariffLibrary& library, kl::ContractTerms& terms) {
  kl::ProgramFolderLoader loader(ProgramFolder());
  std::vector<std::string> faults;
  const std::string failed = kl::BindContract(loader, path, library, terms, faults);
  // Faults are told but do not stop the work; only a text in failed does.
  for (const std::string& fault : faults) std::cerr << "kostlupe-protokoll: " << path << ": " << fault << "\n";
  if (!failed.empty()) return Fail(failed);
  return std::nullopt;
}

// The periods of a contract, or the comparison of contracts, from the log's calls.
int ContractOutput(const Options& options, const std::vector<kl::BilledCall>& calls, kl::TextOut& out) {
  if (options.compared.empty()) {
    kl::TariffLibrary library;
    kl::ContractTerms terms;
    if (auto failed = BindContract(RulesFilePath(options.contract), library, terms)) return *failed;
    const std::vector<kl::PeriodBill> bills = kl::BillPeriods(terms, calls, kl::BillsOf(library));
    out.Write(options.html ? kl::PeriodsHtml(terms, bills) : kl::PeriodsText(terms, bills));
    return 0;
  }
  kl::ContractComparison comparison(calls, options.periods);
  for (const std::string& given : options.compared) {
    // Each contract gets a library of its own, which ends with this turn of the loop. BillsOf
    // refers to it, so the comparison must not use those bills after Add returns.
    kl::TariffLibrary library;
    kl::ContractTerms terms;
    if (auto failed = BindContract(RulesFilePath(given), library, terms)) return *failed;
    comparison.Add(std::filesystem::path(given).filename().string(), terms, kl::BillsOf(library));
  }
  out.Write(comparison.Text());
  return 0;
}

// Chooses one sink by the options, has ReadLog drive the runs through Collector into it, and
// writes the result. Contracts take precedence over --tarif, and that over the months; CSV is left
// when none of these is asked for. The same order stands twice, once for choosing the sink and
// once for the output, and both must agree, or the output would come from a sink that got no runs.
int Export(int argc, char** argv) {
  Options options;
  if (const std::optional<int> wrong = Parse(argc, argv, options)) return *wrong;
  if (options.help) {
    std::cout << kHelp;
    return 0;
  }
  if (options.version) {
    std::cout << "kostlupe-protokoll (Kostenlupe " KOSTLUPE_VERSION ")\n";
    return 0;
  }
  std::string settingsFile;
  // Must be noted before logFile is filled in below, as afterwards the two cases look alike.
  const bool programLog = options.logFile.empty();
  if (programLog) {
    options.logFile = ProgramLogFile(settingsFile);
    if (options.logFile.empty()) {
      return Fail("Die Protokollaufzeichnung ist nicht aktiv (kein protokollpfad in " + settingsFile +
                  "). Geben Sie die Protokolldatei an.");
    }
  } else {
    settingsFile = kl::SettingsFolder(ProgramFolder()) + "/kostlupe.ini";
  }
  // The take-over replaces the export: options for dates, format or output have no effect with it.
  if (!options.callList.empty()) return TakeOverCallList(options, settingsFile, programLog);
  const CsvDialect dialect = options.dialect.value_or(kl::DialectOfLocale());
  // Re-pricing and the contract's bills turn each run's start into a moment.
  kl::ReadLocalZoneOnce();
  // Declared ahead of the repricer, which is given it, so it is destroyed later. Without --tarif
  // it stays unbound, and the repricer then gets no runs.
  kl::TariffLibrary library;
  if (!options.tariff.empty()) {
    if (const std::optional<int> failed = BindTariff(options.tariff, library)) return *failed;
  }
  // The CSV goes out as the log is read; the months keep only their sums.
  kl::FdOut out(STDOUT_FILENO);
  std::optional<kl::CsvWriter> csv;
  kl::MonthTotaler months;
  kl::Repricer repricer(library, kl::ImposeLibraryMoment, dialect);
  kl::RunSink* sink = &months;
  CallCollector calls;
  if (options.contract.empty() && options.compared.empty() && (options.months || options.html) &&
      options.tariff.empty()) {
    // Only a plain --monate or --html falls back on the contract the program counts with; --tarif,
    // --vertrag and --vergleich have already settled what to bill by.
    const std::string bound = BoundRulesFile();
    // Read only to see whether there is a [Vertrag] section; ContractOutput binds the file again.
    // Without one the output stays by calendar month. The path holds a slash, so RulesFilePath
    // hands it on unchanged.
    if (!bound.empty() && kl::ReadContractFile(bound).terms) options.contract = bound;
  }
  const bool contract = !options.contract.empty() || !options.compared.empty();
  if (contract) {
    sink = &calls;
  } else if (!options.tariff.empty()) {
    sink = &repricer;
  } else if (!options.html && !options.months) {
    // The writer is created only in this case, and the test of csv after the reading relies on
    // that.
    sink = &csv.emplace(dialect, out);
  }
  Collector collector(options.from, options.to, *sink);
  const kl::LogReadResult result = kl::ReadLog(options.logFile, collector);
  using Outcome = kl::LogReadResult::Outcome;
  if (result.outcome != Outcome::Read) {
    const char* why = result.outcome == Outcome::NewerVersion
                          ? "Für diese Protokolldatei benötigen Sie eine aktuelle Version von Kostenlupe."
                      : result.outcome == Outcome::OlderVersion
                          ? "Die Protokolldatei wurde von einer älteren Version von Kostenlupe erzeugt."
                          : "Datei nicht gefunden oder nicht lesbar.";
    return Fail(options.logFile + ": " + why);
  }
  if (result.skipped > 0) {
    std::cerr << "kostlupe-protokoll: " << result.skipped << (result.skipped == 1 ? " Zeile" : " Zeilen")
              << " ohne Lauf übersprungen.\n";
  }
  // Checked before any sum is written. Both can be asked whatever the mode, since a sink that was
  // not chosen got no runs.
  if (months.Overflowed() || repricer.Overflowed()) return Fail("Die Summen sind zu groß für eine Auswertung.");
  if (csv) csv->Finish();
  if (contract) {
    if (const int failed = ContractOutput(options, calls.calls, out)) return failed;
  } else if (!options.tariff.empty()) {
    out.Write(repricer.Text());
  } else if (options.html) {
    out.Write(kl::MonthsHtml(months.Months(), dialect));
  } else if (options.months) {
    out.Write(kl::MonthsText(months.Months(), dialect));
  }
  // The results of the Write calls are not looked at above, so this is where an output error, such
  // as a full disk, turns into exit code 1.
  if (const int error = out.Flush()) return Fail("Kann die Ausgabe nicht schreiben: " + kl::ErrorText(error));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Memory can run out at many points, for instance while CallCollector keeps all calls of a long
  // log, so it is caught once out here and ends with 1 like the other failures.
  try {
    return Export(argc, argv);
  } catch (const std::bad_alloc&) {
    std::cerr << "kostlupe-protokoll: Nicht genug Speicher.\n";
    return 1;
  }
}
