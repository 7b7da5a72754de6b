// The log settings dialog: logging on or off, the log's folder chosen from a list of folders,
// and the deletion of the log.
#include <sys/stat.h>

#include <cerrno>

#include "app/counter_window.h"
#include "app/settings_keys.h"
#include "app/templates.h"
#include "platform/dir_list.h"
#include "platform/dir_search.h"
#include "platform/text_limits.h"

namespace kl {
namespace {

constexpr int kLoggingBox = 101;
constexpr int kPathLabel = 200;
constexpr int kFolderText = 201;
constexpr int kResetButton = 203;
constexpr int kNameText = 211;
constexpr int kFolderList = 401;
constexpr int kHelpButton = 999;
constexpr int kHelpContext = 101;

constexpr const char* kFolderTooLong = "Der Pfad ist länger als 255 Byte.\rBitte wählen Sie einen kürzeren Ordner.";

DialogTemplate MakeTemplate() {
  using K = ControlKind;
  return DialogTemplate{
      .name = "DIALOG_3",
      .caption = "Protokoll",
      .x = 11,
      .y = 22,
      .width = 220,
      .height = 128,
      .screenRelative = true,
      .controls = {
          // The left part top to bottom, then the buttons on the right: the Tab order.
          {K::CheckBox, kLoggingBox, "Protokoll in &Datei", 7, 6, 71, 10},
          {K::Static, kNameText, "f", 90, 7, 71, 8},
          {K::Static, kPathLabel, "&Pfad:", 15, 20, 73, 8},
          {K::Static, kFolderText, "d", 15, 31, 151, 8, kStylePathEllipsis},
          {K::ListBox, kFolderList, "Ordner", 16, 43, 68, 79,
           kStyleSorted | kStyleVScroll | kStyleBorder | kStyleOpenOnReturn},
          {K::PushButton, kResetButton, "&Reset (Löschen)", 90, 46, 75, 14},
          {K::Static, kPathLabel, "Einsehen der Protokolldatei unter Statistik/Tarif!", 89, 97, 75, 25},
          {K::ShadeVLine, 102, "", 169, -8, 1, 146},
          {K::DefaultButton, kIdOk, "&OK", 174, 7, 41, 14},
          {K::PushButton, kIdCancel, "&Abbrechen", 174, 26, 41, 14},
          {K::PushButton, kHelpButton, "&Hilfe", 174, 46, 41, 14},
      }};
}

// The part after the last "/", and the part before it ("/" for a file in the root folder).
std::string FileNameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }
// A path without a slash gives an empty folder, which FolderIsGone reports as gone, so OnInit
// falls back to ProgramFolder.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Only a missing path or one that is no directory counts as gone. Other errors, such as a denied
// permission, give false: the folder is kept, and Fill tells the trouble when it cannot enter it.
bool FolderIsGone(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) return !S_ISDIR(info.st_mode);
  return errno == ENOENT || errno == ENOTDIR;
}

// Gathers the user's choices until OK: the controls and deleteRequested_ carry them, and Apply
// alone changes the window's log path, its profile and the file, so Cancel leaves these as they
// were. OnInit must run first, as it gives folderText_ its starting folder.
class LogSettingsHandler : public DialogHandler {
 public:
  explicit LogSettingsHandler(CounterWindow& window) : window_(window) {}

  void OnInit(Dialog& dialog) override {
    deleteRequested_ = false;
    const std::string& path = window_.logFilePath;
    if (!path.empty()) {
      dialog.SetItemText(kNameText, FileNameOf(path));
      dialog.SetCheck(kLoggingBox, true);
      folderText_ = FolderOf(path);
      if (FolderIsGone(folderText_)) {
        Box(dialog, "Alter Protokollpfad existiert nicht mehr.", "", MsgIcon::Information);
        folderText_ = ProgramFolder();
      }
      dialog.SetItemText(kFolderText, folderText_);
      // Fill empties folderText_, so the label has to be set before it; false leaves that label as
      // it stands.
      Fill(dialog, false);
    } else {
      dialog.SetItemText(kNameText, window_.logFileName);
      dialog.SetCheck(kLoggingBox, false);
      Enable(dialog, false);
      folderText_ = ProgramFolder();
      dialog.SetItemText(kFolderText, folderText_);
    }
  }

  bool OnControl(Dialog& dialog, int id, Notify notify) override {
    if (id == kFolderList) {
      if (notify == Notify::DoubleClick) OpenSelected(dialog);
      return true;
    }
    if (notify != Notify::Clicked) return false;
    switch (id) {
      case kLoggingBox:
        // When the dialog opened with logging off, the list is still empty and no row can be
        // selected, so the first tick lists the ProgramFolder that OnInit left in folderText_.
        if (dialog.IsChecked(kLoggingBox)) OpenSelected(dialog);
        Enable(dialog, dialog.IsChecked(kLoggingBox));
        return true;
      case kResetButton:
        if (Box(dialog, "Soll die Protokolldatei wirklich gelöscht werden?", window_.logFilePath, MsgIcon::Question,
                MsgButtons::YesNo) == MsgResult::Yes) {
          // Only noted here: the file goes when Apply runs, so Cancel still keeps it.
          deleteRequested_ = true;
        }
        return true;
      case kIdOk:
        if (Apply(dialog)) dialog.End(kIdOk);
        return true;
      case kHelpButton:
        window_.host.Help().ShowContext(window_.helpFileSecondary, kHelpContext);
        return true;
      default:
        return false;
    }
  }

 private:
  MsgResult Box(Dialog& dialog, const std::string& text, const std::string& caption, MsgIcon icon,
                MsgButtons buttons = MsgButtons::Ok) {
    return window_.host.MessageBox({text, caption, icon, buttons, true, &dialog});
  }

  // The settings file's folder.
  std::string ProgramFolder() const {
    const std::string& ini = window_.iniFileName;
    // Cuts 13 bytes off the end, which fits only while the slash and the file name together are
    // that long: a path of 20 bytes keeps its first 7. One of 13 bytes or fewer gives "/".
    const std::string folder = ini.substr(0, ini.size() >= 13 ? ini.size() - 13 : 0);
    return folder.empty() ? "/" : folder;
  }

  void Enable(Dialog& dialog, bool enabled) {
    for (const int id : {kFolderList, kPathLabel, kFolderText, kNameText, kResetButton}) dialog.EnableItem(id, enabled);
  }

  // Without a selection, or when Select returns no request, folderText_ stays as it is and Fill
  // works from that.
  void OpenSelected(Dialog& dialog) {
    const int selected = dialog.ListSelection(kFolderList);
    if (selected >= 0) {
      if (std::optional<std::string> request = FolderList::Select(dialog.ListText(kFolderList, selected))) {
        folderText_ = *request;
      }
    }
    Fill(dialog, true);
  }

  // Makes the folder text the current folder and lists it with the places; a folder that cannot be
  // entered or read is told, and the list still shows the way out.
  void Fill(Dialog& dialog, bool showFolder) {
    const int changeError = folders_.ChangeTo(folderText_);
    // Kept for the message below, since folderText_ is emptied: it holds the request for one Fill,
    // not the folder on show.
    const std::string tried = folderText_;
    folderText_.clear();
    int readError = 0;
    const std::vector<std::string> entries = folders_.Entries(true, readError);
    dialog.ListClear(kFolderList);
    for (const std::string& entry : entries) dialog.ListAdd(kFolderList, entry);
    // Apply reads this label back as the folder to store, so what is shown here is also what OK
    // saves.
    if (showFolder) dialog.SetItemText(kFolderText, folders_.Current());
    if (changeError != 0 || readError != 0) {
      // A failed change names the folder asked for, a failed read the current one. A relative
      // request is joined first: "b" asked for in "/home/a" is told as "/home/a/b".
      const std::string folder = changeError != 0
                                     ? NormalPath(tried.front() == '/' ? tried : folders_.Current() + "/" + tried)
                                     : folders_.Current();
      Box(dialog, "Der Ordner kann nicht gelesen werden.", folder, MsgIcon::Stop);
    }
  }

  // False when the folder cannot be kept: the dialog stays open and nothing has changed.
  bool Apply(Dialog& dialog) {
    const bool logging = dialog.IsChecked(kLoggingBox);
    const std::string folder = dialog.ItemText(kFolderText);
    // Checked ahead of the deletion and the writes, so that a refusal comes before any of them.
    // With logging off the folder is not stored and its length does not matter.
    if (logging && folder.size() > kLogFolderMax) {
      Box(dialog, kFolderTooLong, folder, MsgIcon::Stop);
      return false;
    }
    // Must come before logFilePath is cleared or replaced, as the file to delete is the old one. A
    // failure is told but does not hold back the other settings.
    if (deleteRequested_ && !DeleteFile(window_.logFilePath)) {
      Box(dialog, "Fehler beim Löschen der Protokolldatei.", window_.logFilePath, MsgIcon::Stop);
    }
    if (!logging) {
      window_.profile->WriteString(kProtokollWritten, "Protokollpfad", "");
      window_.logFilePath.clear();
      return true;
    }
    const std::string name = CutCopy(dialog.ItemText(kNameText), 12);
    // The profile gets the folder alone; the name is joined only for the window's path. "/home/a"
    // and "x.log" give "/home/a/x.log", while the root "/" gets no second slash.
    window_.profile->WriteString(kProtokollWritten, "Protokollpfad", folder);
    window_.logFilePath = folder + (!folder.empty() && folder.back() == '/' ? "" : "/") + name;
    return true;
  }

  CounterWindow& window_;
  bool deleteRequested_ = false;
  std::string folderText_;
  FolderList folders_;
};

}  // namespace

const DialogTemplate& LogSettingsTemplate() {
  static const DialogTemplate t = MakeTemplate();
  return t;
}

void CounterWindow::LogSettingsDialog() {
  // A new handler for each run, so no folder or delete request is carried into the next dialog.
  LogSettingsHandler handler(*this);
  host.RunDialog(LogSettingsTemplate(), handler);
}

}  // namespace kl
