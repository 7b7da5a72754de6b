// The country tariff dialog: every tariff library in the program's folder, by its display name.
#include <algorithm>
#include <cctype>

#include "app/counter_window.h"
#include "app/settings_keys.h"
#include "app/templates.h"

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
                            {ControlKind::Static, 113, "Wählen Sie einen Landestarif aus:", 7, 4, 111, 8},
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
  std::string fault;      // what is wrong with the library's rules file, if anything
  std::string rulesFile;  // a rules file of the user's own, served by the rules library
};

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
  const std::string previous = tariffLibraryName, previousRules = userTariffFile;
  std::vector<CountryEntry> entries{{tariff.LibInfo(1) + " (aktuell)", "", tariff.Fault(), ""}};
  auto add = [&](const std::string& library, const std::string& rulesFile, const std::string& shown) {
    std::string fault = tariff.Fault();
    entries.push_back({(fault.empty() ? tariff.LibInfo(1) : fault) + " (" + shown + ")", library, fault, rulesFile});
  };
  bool rulesLibrary = false;
  for (const std::string& name : ListFiles(programFolder, ".dll")) {
    rulesLibrary = rulesLibrary || name == kRulesLibraryName;
    // [tarif] basis holds 12 characters: a longer name could not be bound at the next start.
    if (name.size() > kLibraryNameMax || (SameNameNoCase(name, tariffLibraryName) && userTariffFile.empty())) continue;
    if (LoadTariffLibrary(name, true)) add(name, "", name);
  }
  // The user's own rules files, each served by the rules library; one named like a shipped file
  // is listed beside it by its own name.
  std::string userFolder = UserTariffFolder();
  for (const std::string& name :
       rulesLibrary && !userFolder.empty() ? ListFiles(userFolder, ".tarif") : std::vector<std::string>{}) {
    if (tariffLibraryName == kRulesLibraryName && name == userTariffFile) continue;
    if (LoadTariffLibrary(kRulesLibraryName, true, name)) add(kRulesLibraryName, name, name);
  }
  if (entries.size() == 1) {
    if (windowReady) {
      host.MessageBox(
          {"Keine weiteren Landestarife verfügbar.", "Hinweis", MsgIcon::Information, MsgButtons::Ok, true});
    }
    LoadTariffLibrary(tariffLibraryName, false, userTariffFile);
    return;
  }
  CountryListHandler handler(entries);
  int result = host.RunDialog(CountryDialogTemplate(), handler);
  int index = result == kIdOk ? handler.selected : 0;
  const CountryEntry& chosen = entries[static_cast<size_t>(std::min<int>(index, static_cast<int>(entries.size()) - 1))];
  if (result == kIdOk && !chosen.fault.empty()) {
    host.MessageBox(
        {chosen.fault, chosen.fileName.empty() ? previous : chosen.fileName, MsgIcon::Stop, MsgButtons::Ok, true});
  } else if (!chosen.fileName.empty()) {
    tariffLibraryName = chosen.fileName;
    userTariffFile = chosen.rulesFile;
  }
  LoadTariffLibrary(tariffLibraryName, false, userTariffFile);
  bool changed = tariffLibraryName != previous || userTariffFile != previousRules;
  if (std::string fault = tariff.Fault(); !fault.empty() && changed) {
    // Its rules file went wrong after the list was made.
    host.MessageBox(
        {fault, userTariffFile.empty() ? tariffLibraryName : userTariffFile, MsgIcon::Stop, MsgButtons::Ok, true});
    tariffLibraryName = previous;
    userTariffFile = previousRules;
    LoadTariffLibrary(tariffLibraryName, false, userTariffFile);
    changed = false;
  }
  // Another library starts with zone 1. The keys go in one write once a library is bound, so a
  // library that cannot be bound leaves the settings as they were.
  Profile::Batch settings;
  if (changed) settings.WriteString(kTarif, "aktiv", "1");
  if (userTariffFile != previousRules) settings.WriteString(kTarif, "tarifdatei", userTariffFile);
  profile->Write(settings.WriteString(kTarif, "basis", tariffLibraryName));
  BuildPopupMenu();
}

}  // namespace kl
