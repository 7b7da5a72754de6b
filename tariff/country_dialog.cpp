// The country tariff dialog: every tariff library in the program's folder, by its display name.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "app/counter_window.h"
#include "app/settings_keys.h"
#include "app/templates.h"
#include "tariff/tariff_files.h"

namespace kl {
namespace {

constexpr int kListId = 201;
constexpr size_t kLibraryNameMax = 12;

bool SameNameNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

DialogTemplate MakeTemplate() {
  return DialogTemplate{.name = "DIALOG_5",
                        .caption = "Landestarif ändern",
                        .x = 28,
                        .y = 42,
                        .width = 150,
                        .height = 100,
                        .controls = {
                            {ControlKind::ShadeFrame, 111, "", -6, -4, 161, 110},
                            {ControlKind::Static, 113, "Wählen Sie einen &Landestarif aus:", 7, 4, 111, 8},
                            {ControlKind::ListBox, kListId, "", 6, 16, 137, 61, kStyleBorder | kStyleVScroll},
                            {ControlKind::ShadeHLine, 112, "", -4, 78, 157, 1},
                            {ControlKind::DefaultButton, kIdOk, "&OK", 30, 83, 41, 14},
                            {ControlKind::PushButton, kIdCancel, "&Abbrechen", 79, 83, 41, 14},
                        }};
}

// An entry of the list: its text, and the file it names (empty for the bound library), kept
// beside the text so that any file name works, parentheses and all.
struct CountryEntry {
  std::string text;
  std::string fileName;
  std::string fault;      // why it cannot be chosen, if anything
  std::string rulesFile;  // a rules file of the user's own, served by the rules library
  bool historical = false;
  std::string country;  // the code its basis names ("D"), empty when it names none
};

// What a library tells of its tariff besides its name: the currency and the basis ("01.07.96 (D)
// 3.0"). A basis dated before the euro is a tariff of a market that is gone: it is listed after
// today's and named with its year and currency.
struct TariffFacts {
  std::string currency;
  std::string basis;
};

// The facts a rules file gives in its [Bibliothek] section, read from the file itself: a library
// serving rules files answers for the file it was last set to, which may be the bound one's.
TariffFacts RulesFileFacts(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  TariffFacts facts;
  bool library = false;
  auto trimmed = [](std::string text) {
    const char* blanks = " \t\r";
    text.erase(0, text.find_first_not_of(blanks));
    text.erase(text.find_last_not_of(blanks) + 1);
    return text;
  };
  int lines = 0;
  for (std::string line; lines < 200 && std::getline(in, line); ++lines) {
    line = trimmed(line);
    if (!line.empty() && line[0] == '[') {
      if (library) break;
      library = line == "[Bibliothek]";
      continue;
    }
    size_t equals = line.find('=');
    if (!library || equals == std::string::npos) continue;
    std::string key = trimmed(line.substr(0, equals)), value = trimmed(line.substr(equals + 1));
    if (key == "Währung" || key == "W\xE4hrung") facts.currency = value;
    if (key == "Stand") facts.basis = value;
  }
  return facts;
}

// The year of a basis that begins with a date "dd.mm.yy" or "dd.mm.yyyy"; 0 for any other.
int BasisYear(const std::string& basis) {
  size_t at = 0;
  auto digits = [&](size_t least, size_t most) {
    size_t start = at;
    while (at < basis.size() && at - start < most && std::isdigit(static_cast<unsigned char>(basis[at]))) ++at;
    return at - start >= least ? std::atoi(basis.substr(start, at - start).c_str()) : -1;
  };
  auto dot = [&] { return at < basis.size() && basis[at++] == '.'; };
  if (digits(1, 2) < 0 || !dot() || digits(1, 2) < 0 || !dot()) return 0;
  size_t yearStart = at;
  int year = digits(2, 4);
  if (year < 0 || at - yearStart == 3) return 0;
  return at - yearStart == 2 ? (year >= 70 ? 1900 + year : 2000 + year) : year;
}

constexpr int kEuroYear = 2002;

bool IsHistorical(const TariffFacts& facts) {
  int year = BasisYear(facts.basis);
  return year != 0 && year < kEuroYear;
}

// "Deutschland ab 7/96" in DM of 1996: "Deutschland 1996 (DM)".
std::string HistoricalName(const std::string& name, const TariffFacts& facts) {
  std::string country = name.substr(0, name.find(" ab "));
  std::string year = std::to_string(BasisYear(facts.basis));
  std::string shown = country.find(year) == std::string::npos ? country + " " + year : country;
  return facts.currency.empty() ? shown : shown + " (" + facts.currency + ")";
}

// The country code in the basis' parentheses: "01.07.96 (D) 3.0" names "D".
std::string BasisCountry(const std::string& basis) {
  size_t open = basis.find('('), close = basis.find(')', open);
  return open == std::string::npos || close == std::string::npos ? "" : basis.substr(open + 1, close - open - 1);
}

// The user's country from the locale ("de_CH.UTF-8"), as the bases name countries; Germany when the
// locale names none, the program speaking German.
std::string UserCountry() {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      locale = value;
      break;
    }
  }
  size_t underscore = locale.find('_');
  std::string territory = underscore == std::string::npos ? "" : locale.substr(underscore + 1, 2);
  static const std::pair<const char*, const char*> kCodes[] = {{"DE", "D"}, {"AT", "A"}, {"CH", "CH"}, {"LI", "FL"},
                                                               {"LU", "L"}, {"BE", "B"}, {"FR", "F"},  {"IT", "I"}};
  for (const auto& [iso, code] : kCodes) {
    if (territory == iso) return code;
  }
  return territory.size() == 2 ? territory : "D";
}

// Each file is read only for its name and fault, through libraries opened beside the bound one:
// listing never changes what the bound tariff answers.
class CountryList {
 public:
  explicit CountryList(CounterWindow& w) : w_(w) {}
  std::vector<CountryEntry> Make();
  // Checks the chosen entry again in full, as its file is now.
  void CheckAgain(CountryEntry& entry);

 private:
  void AddLibraries();
  void AddUserFiles();
  void Add(const std::string& library, const std::string& rulesFile, const RulesFileState& state,
           const TariffFacts& facts = {});
  // Today's tariffs first, then the historical ones, then those that cannot be chosen.
  void Order();
  // What a library of the program's folder answers; none for a file that is no tariff library.
  std::optional<RulesFileState> LibraryState(const std::string& name, TariffFacts* facts = nullptr);
  RulesFileState UserFileState(const std::string& name, bool full);

  CounterWindow& w_;
  std::vector<CountryEntry> entries_;
  TariffLibrary rules_;  // the rules library, reading the user's files
  bool boundChanged_ = false;
  uint64_t checkedBytes_ = 0;
};

// Files are checked in full up to this many bytes a listing, and after that only when chosen, so
// that a folder of thousands of files lists at once.
constexpr uint64_t kFullCheckBytes = 1 << 20;

std::vector<CountryEntry> CountryList::Make() {
  const TariffFacts bound{w_.tariff.LibInfo(0), w_.tariff.LibInfo(2)};
  const bool historical = w_.tariff.Fault().empty() && IsHistorical(bound);
  const std::string name = historical ? HistoricalName(w_.tariff.LibInfo(1), bound) : w_.tariff.LibInfo(1);
  entries_ = {{name + " (aktuell)", "", w_.tariff.Fault(), "", historical, BasisCountry(bound.basis)}};
  boundChanged_ = w_.tariff.ServesRulesFiles() && w_.tariffFiles.BoundChanged();
  AddLibraries();
  AddUserFiles();
  Order();
  return std::move(entries_);
}

void CountryList::Add(const std::string& library, const std::string& rulesFile, const RulesFileState& state,
                      const TariffFacts& facts) {
  const std::string& file = rulesFile.empty() ? library : rulesFile;
  std::string shown = ShownFileName(file);
  std::string name = !state.fault.empty() ? state.fault : !state.name.empty() ? state.name : shown;
  const bool historical = state.fault.empty() && IsHistorical(facts);
  if (historical) name = HistoricalName(name, facts);
  entries_.push_back(
      {name + " (" + shown + ")", library, state.fault, rulesFile, historical, BasisCountry(facts.basis)});
}

void CountryList::Order() {
  auto group = [](const CountryEntry& e) { return !e.fault.empty() ? 2 : e.historical ? 1 : 0; };
  std::stable_sort(entries_.begin() + 1, entries_.end(),
                   [&](const CountryEntry& a, const CountryEntry& b) { return group(a) < group(b); });
}

std::optional<RulesFileState> CountryList::LibraryState(const std::string& name, TariffFacts* facts) {
  TariffLibrary probe;
  TariffLibrary::BindResult result = probe.Open(w_.loader, name);
  if (result == TariffLibrary::BindResult::MissingEntry) return std::nullopt;
  if (result != TariffLibrary::BindResult::Bound) {
    w_.RefuseTariffLibrary(result, name);
    return std::nullopt;
  }
  if (!probe.ServesRulesFiles()) {
    if (facts) *facts = {probe.LibInfo(0), probe.LibInfo(2)};
    return RulesFileState{probe.LibInfo(1), probe.Fault(), true};
  }
  if (facts) *facts = RulesFileFacts(w_.RulesPathOf(name, ""));
  return w_.tariffFiles.State(probe, w_.RulesPathOf(name, ""), true);
}

void CountryList::AddLibraries() {
  for (const std::string& name : ListFiles(w_.programFolder, ".dll")) {
    // [tarif] basis holds 12 characters: a longer name could not be bound at the next start.
    if (name.size() > kLibraryNameMax) continue;
    bool bound = SameNameNoCase(name, w_.tariffLibraryName) && w_.userTariffFile.empty();
    if (bound && !boundChanged_) continue;
    if (std::string fault = UnstorableNameFault(name); !fault.empty()) {
      Add(name, "", {"", fault, true});
      continue;
    }
    TariffFacts facts;
    if (std::optional<RulesFileState> state = LibraryState(name, &facts)) Add(name, "", *state, facts);
  }
}

RulesFileState CountryList::UserFileState(const std::string& name, bool full) {
  if (std::string fault = UnstorableNameFault(name); !fault.empty()) return {"", fault, true};
  std::string path = CounterWindow::UserTariffFolder() + "/" + name;
  if (!full) {
    std::optional<FileStamp> stamp = StampOf(path);
    uint64_t size = stamp ? static_cast<uint64_t>(std::max<int64_t>(stamp->size, 0)) : 0;
    full = checkedBytes_ + size <= kFullCheckBytes;
    bool read = false;
    RulesFileState state = w_.tariffFiles.State(rules_, path, full, &read);
    // What was remembered costs nothing; only a file read now counts.
    if (full && read) checkedBytes_ += size;
    return state;
  }
  return w_.tariffFiles.State(rules_, path, true);
}

// The user's own rules files, each served by the rules library; one named like a shipped file
// is listed beside it by its own name.
void CountryList::AddUserFiles() {
  std::string folder = CounterWindow::UserTariffFolder();
  if (folder.empty() || rules_.Open(w_.loader, kRulesLibraryName) != TariffLibrary::BindResult::Bound ||
      !rules_.ServesRulesFiles()) {
    return;
  }
  for (const std::string& name : ListFiles(folder, ".tarif")) {
    bool bound = w_.tariffLibraryName == kRulesLibraryName && name == w_.userTariffFile;
    if (bound && !boundChanged_) continue;
    Add(kRulesLibraryName, name, UserFileState(name, false));
  }
}

void CountryList::CheckAgain(CountryEntry& entry) {
  if (entry.fileName.empty()) return;
  RulesFileState state;
  if (!entry.rulesFile.empty()) {
    if (!rules_.IsBound()) rules_.Open(w_.loader, kRulesLibraryName);
    state = UserFileState(entry.rulesFile, true);
  } else if (std::string fault = UnstorableNameFault(entry.fileName); !fault.empty()) {
    state.fault = fault;
  } else {
    state = LibraryState(entry.fileName)
                .value_or(RulesFileState{"", "Fehler: " + entry.fileName + " ist keine Tarifbibliothek für Kostenlupe.",
                                         true});
  }
  entry.fault = state.fault;
}

// Fills the list at set-up and reads the chosen entry back at OK.
class CountryListHandler : public DialogHandler {
 public:
  explicit CountryListHandler(const std::vector<CountryEntry>& entries) : entries_(entries) {}
  // The first entry that can be chosen is selected, none when every one is faulty, so that Enter
  // never takes a faulty tariff without a word.
  void OnInit(Dialog& dialog) override {
    for (const CountryEntry& entry : entries_) dialog.ListAdd(kListId, entry.text);
    auto usable = std::find_if(entries_.begin(), entries_.end(), [](const CountryEntry& e) { return e.fault.empty(); });
    dialog.ListSelect(kListId, usable == entries_.end() ? -1 : static_cast<int>(usable - entries_.begin()));
  }
  bool OnControl(Dialog& dialog, int id, Notify notify) override {
    if (id == kIdOk && notify == Notify::Clicked) {
      selected = std::max(0, dialog.ListSelection(kListId));
      dialog.End(kIdOk);
      return true;
    }
    return false;
  }
  int selected = 0;

 private:
  const std::vector<CountryEntry>& entries_;
};

}  // namespace

const DialogTemplate& CountryDialogTemplate() {
  static const DialogTemplate t = MakeTemplate();
  return t;
}

namespace {

// Today's tariff for the user: a rules file of the user's own, else today's tariff of the user's
// country. Entry 0, the bound one, counts as well: null when it is the one or none fits.
const CountryEntry* TodaysTariff(const std::vector<CountryEntry>& entries, bool boundIsUsers,
                                 const std::string& country) {
  auto usable = [](const CountryEntry& e) { return e.fault.empty() && !e.historical; };
  for (size_t i = 0; i < entries.size(); ++i) {
    const bool users = i == 0 ? boundIsUsers : !entries[i].rulesFile.empty();
    if (users && usable(entries[i])) return i == 0 ? nullptr : &entries[i];
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (usable(entries[i]) && entries[i].country == country) return i == 0 ? nullptr : &entries[i];
  }
  return nullptr;
}

}  // namespace

// At the first start no tariff has been chosen yet: the built-in default is of 1996, so today's
// is bound, and the country dialog offers it as the current one.
void CounterWindow::BindTodaysTariff() {
  if (!profile->ReadString(kTarif, "basis", "", 13).empty()) return;
  CountryList list(*this);
  std::vector<CountryEntry> entries = list.Make();
  const CountryEntry* today = TodaysTariff(entries, !userTariffFile.empty(), UserCountry());
  if (!today) return;
  CountryEntry chosen = *today;
  list.CheckAgain(chosen);
  if (!chosen.fault.empty() || !BindChosenTariff(chosen.fileName, chosen.rulesFile)) return;
  profile->Write(Profile::Batch()
                     .WriteString(kTarif, "aktiv", "1")
                     .WriteString(kTarif, "tarifdatei", userTariffFile)
                     .WriteString(kTarif, "basis", tariffLibraryName));
}

void CounterWindow::CountryTariffDialog() {
  if (counting) {
    host.MessageBox(
        {"Ändern bei laufendem Gebührenzähler nicht möglich.", "", MsgIcon::Information, MsgButtons::Ok, true});
    return;
  }
  CountryList list(*this);
  std::vector<CountryEntry> entries = list.Make();
  if (entries.size() == 1) {
    if (windowReady) {
      host.MessageBox(
          {"Keine weiteren Landestarife verfügbar.", "Hinweis", MsgIcon::Information, MsgButtons::Ok, true});
    }
    return;
  }
  CountryListHandler handler(entries);
  WithHelpTopic withHelp(handler, [this] { host.Help().ShowContext(helpFileSecondary, 203); });
  int result = host.RunDialog(CountryDialogTemplate(), withHelp);
  int index = result == kIdOk ? handler.selected : 0;
  CountryEntry& chosen = entries[static_cast<size_t>(std::min<int>(index, static_cast<int>(entries.size()) - 1))];
  // Cancel and the bound entry keep the bound tariff as it answers: it is not read again.
  bool changed = false;
  if (result == kIdOk) list.CheckAgain(chosen);
  if (result == kIdOk && !chosen.fault.empty()) {
    std::string file = chosen.rulesFile.empty() ? chosen.fileName : chosen.rulesFile;
    host.MessageBox(
        {chosen.fault, ShownFileName(file.empty() ? tariffLibraryName : file), MsgIcon::Stop, MsgButtons::Ok, true});
  } else if (!chosen.fileName.empty()) {
    changed = BindChosenTariff(chosen.fileName, chosen.rulesFile);
  }
  // Another library starts with zone 1. The keys go in one write once a library is bound, so a
  // library that cannot be bound leaves the settings as they were.
  Profile::Batch settings;
  if (changed) settings.WriteString(kTarif, "aktiv", "1");
  if (changed) settings.WriteString(kTarif, "tarifdatei", userTariffFile);
  profile->Write(settings.WriteString(kTarif, "basis", tariffLibraryName));
  BuildPopupMenu();
}

// Binds the chosen tariff; when its file went wrong after it was checked, the one bound before is
// bound again. True when another tariff than before is bound.
bool CounterWindow::BindChosenTariff(const std::string& library, const std::string& rulesFile) {
  const std::string previous = tariffLibraryName, previousRules = userTariffFile;
  tariffLibraryName = library;
  userTariffFile = rulesFile;
  LoadTariffLibrary(tariffLibraryName, userTariffFile);
  if (std::string fault = tariff.Fault(); !fault.empty()) {
    host.MessageBox({fault, ShownFileName(userTariffFile.empty() ? tariffLibraryName : userTariffFile), MsgIcon::Stop,
                     MsgButtons::Ok, true});
    tariffLibraryName = previous;
    userTariffFile = previousRules;
    LoadTariffLibrary(tariffLibraryName, userTariffFile);
  }
  return tariffLibraryName != previous || userTariffFile != previousRules;
}

}  // namespace kl
