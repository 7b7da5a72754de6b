// The country tariff dialog: every tariff library in the program's folder, by its display name.
#include <algorithm>
#include <cctype>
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
};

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
  void Add(const std::string& library, const std::string& rulesFile, const RulesFileState& state);
  // What a library of the program's folder answers; none for a file that is no tariff library.
  std::optional<RulesFileState> LibraryState(const std::string& name);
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
  entries_ = {{w_.tariff.LibInfo(1) + " (aktuell)", "", w_.tariff.Fault(), ""}};
  boundChanged_ = w_.tariff.ServesRulesFiles() && w_.tariffFiles.BoundChanged();
  AddLibraries();
  AddUserFiles();
  return std::move(entries_);
}

void CountryList::Add(const std::string& library, const std::string& rulesFile, const RulesFileState& state) {
  const std::string& file = rulesFile.empty() ? library : rulesFile;
  std::string shown = ShownFileName(file);
  std::string name = !state.fault.empty() ? state.fault : !state.name.empty() ? state.name : shown;
  entries_.push_back({name + " (" + shown + ")", library, state.fault, rulesFile});
}

std::optional<RulesFileState> CountryList::LibraryState(const std::string& name) {
  TariffLibrary probe;
  TariffLibrary::BindResult result = probe.Open(w_.loader, name);
  if (result == TariffLibrary::BindResult::MissingEntry) return std::nullopt;
  if (result != TariffLibrary::BindResult::Bound) {
    w_.RefuseTariffLibrary(result, name);
    return std::nullopt;
  }
  if (!probe.ServesRulesFiles()) return RulesFileState{probe.LibInfo(1), probe.Fault(), true};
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
    if (std::optional<RulesFileState> state = LibraryState(name)) Add(name, "", *state);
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
