// The alarm dialog: the time and charge limits of a run, the kind of alarm and its sound.
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "app/counter_window.h"
#include "app/settings_keys.h"
#include "app/templates.h"

namespace kl {
namespace {

// Runs the dialog that sets the two limits, the kind of alarm and its sound. AlarmDialog hands a
// handler, wrapped for help, to the host; the handler fills the controls from the window's fields
// and the profile, and on OK puts both limits through TakeLimit before the dialog may close and
// the kind is stored. The limits go into window fields as well as the profile, the kind and the
// sound into the profile alone. A chosen sound is stored at once, so cancelling the dialog
// afterwards does not undo it.
enum AlarmId : int {
  kMinutesEdit = 201,
  kChargesEdit = 202,
  kChargesLabel = 101,
  kMessageOnly = 301,
  kSound = 302,  // the radio button "&Sound" and the push button "Sound &ändern..."
  kBoth = 303,
};

// Counted in bytes, without a terminator; the read in ChooseSound therefore asks for 256.
constexpr size_t kSoundPathMax = 255;

DialogTemplate MakeTemplate() {
  using K = ControlKind;
  // The charges label stays empty here because OnInit builds it with the currency symbol. The two
  // lines with id 104 run from -3 to 146, past both edges of the 142 wide dialog.
  return DialogTemplate{
      .name = "DIALOG_7",
      .caption = "Alarm",
      .x = 18,
      .y = 18,
      .width = 142,
      .height = 129,
      .controls = {
          // Each static before the field its letter leads to; top to bottom, the Tab order.
          {K::Static, 102, "Alarm nach &Minuten:", 7, 11, 70, 8},
          {K::Edit, kMinutesEdit, "", 80, 8, 56, 12, kStyleBorder, 5},
          {K::Static, kChargesLabel, "", 7, 25, 70, 8},
          {K::Edit, kChargesEdit, "", 80, 22, 56, 12, kStyleBorder, 5},
          {K::Static, 103, "Wählen Sie eine, beide oder keine Option. Kein Alarm falls kein Eintrag.", 7, 38, 129, 18},
          {K::ShadeHLine, 104, "", -3, 61, 149, 2},
          {K::ShadeHLine, 104, "", -3, 100, 149, 2},
          {K::RadioButton, kMessageOnly, "&Benachrichtigung", 7, 65, 128, 10, kStyleGroupStart},
          {K::RadioButton, kSound, "&Sound", 7, 75, 62, 10},
          {K::RadioButton, kBoth, "b&eides", 7, 85, 62, 10},
          {K::PushButton, kSound, "Sound &ändern...", 74, 80, 61, 14},
          {K::DefaultButton, kIdOk, "&OK", 27, 108, 41, 14},
          {K::PushButton, kIdCancel, "&Abbrechen", 74, 108, 41, 14},
      }};
}

// Where the open-file dialog starts when no sound is stored yet: the desktop's sounds.
std::string SystemSoundFolder() {
  // The error_code overload makes a failed lookup count as "no folder" instead of throwing.
  std::error_code error;
  if (std::filesystem::is_directory("/usr/share/sounds", error)) return "/usr/share/sounds";
  const char* home = std::getenv("HOME");
  return home && *home ? home : "/";
}

// The value of a limit's text: a 32-bit number, 0 for a text that is not one.
int32_t LimitValue(const std::string& text) {
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  // strtoll skips leading blanks and stops at the first foreign character, so both are tested
  // here: "12a" and " 12" give 0, "12" gives 12. The test for empty comes first because back() and
  // front() need a character.
  bool number = !text.empty() && std::isdigit(static_cast<unsigned char>(text.back())) && *end == '\0' &&
                !std::isspace(static_cast<unsigned char>(text.front()));
  return number ? static_cast<int32_t>(value) : 0;
}

// What differs between the two limits, so that TakeLimit can serve both. The member pointer names
// the window field to set; its 16 bits are the reason for the upper bound of 65535.
struct LimitEdit {
  int id;
  const char* key;
  const char* digitsMessage;
  const char* rangeMessage;
  uint16_t CounterWindow::*field;
};

const LimitEdit kMinutes{kMinutesEdit, "Zeit", "Im Eingabefeld Minuten sind nur Ziffern erlaubt.",
                         "Gültiger Eingabebereich ist zwischen 0 und 65535.", &CounterWindow::alarmMinutes};
const LimitEdit kCharges{kChargesEdit, "Gebuehren",
                         "Im Eingabefeld Gebühren sind nur Ziffern und ganzzahlige Werte erlaubt.",
                         "Gültiger Eingabebereich ist zwischen 0 und 65535", &CounterWindow::alarmCharges};

class AlarmHandler : public DialogHandler {
 public:
  explicit AlarmHandler(CounterWindow& window) : w_(window), profile_(*window.profile) {}

  void OnInit(Dialog& dialog) override {
    dialog.SetItemText(kChargesLabel, "Alarm be&i " + w_.currencySymbol + ":");
    // A limit of 0 is shown as an empty edit, and TakeLimit turns an empty edit back into 0.
    if (w_.alarmMinutes != 0) dialog.SetItemText(kMinutesEdit, std::to_string(w_.alarmMinutes));
    if (w_.alarmCharges != 0) dialog.SetItemText(kChargesEdit, std::to_string(w_.alarmCharges));
    int kind = profile_.ReadInt(kAlarm, "alarm", 0);
    // A stored value other than 1 or 2 selects the message alone; Ok writes the same three
    // numbers.
    dialog.SetCheck(kind == 1 ? kSound : kind == 2 ? kBoth : kMessageOnly, true);
  }

  bool OnControl(Dialog& dialog, int id, Notify notify) override {
    if (notify == Notify::EditChange) {
      // The flags outlast a refused OK, so a later successful one still knows which limit was
      // edited.
      if (id == kMinutesEdit) minutesChanged_ = true;
      if (id == kChargesEdit) chargesChanged_ = true;
      return false;
    }
    // The radio button and the push button share kSound, so either one opens the file choice, as
    // does "beides".
    if (id == kSound || id == kBoth) {
      ChooseSound(dialog);
      return true;
    }
    if (id == kIdOk && notify == Notify::Clicked) {
      Ok(dialog);
      return true;
    }
    return false;
  }

 private:
  void Tell(Dialog& dialog, const char* text) {
    MessageBoxSpec box{text, "", MsgIcon::Information, MsgButtons::Ok, true};
    box.ownerDialog = &dialog;
    w_.host.MessageBox(box);
  }
  bool TakeLimit(Dialog& dialog, const LimitEdit& edit);
  void ChooseSound(Dialog& dialog);
  void Ok(Dialog& dialog);

  CounterWindow& w_;
  Profile& profile_;
  bool minutesChanged_ = false;
  bool chargesChanged_ = false;
};

// Stores the limit as typed, also when it is refused; false when it is refused.
bool AlarmHandler::TakeLimit(Dialog& dialog, const LimitEdit& edit) {
  std::string text = dialog.ItemText(edit.id);
  if (text.empty()) {
    w_.*edit.field = 0;
    profile_.WriteString(kAlarmWritten, edit.key, "0");
    return true;
  }
  bool ok = true;
  // Refusing does not leave the function: the loop goes on, so "1a2b" brings two messages, and the
  // value is still stored below.
  auto refuse = [&](const char* message) {
    Tell(dialog, message);
    dialog.FocusItem(edit.id);
    ok = false;
  };
  for (char c : text) {
    // UTF-8 continuation bytes have the form 10xxxxxx. A three-byte character such as the euro
    // sign is thus reported once, at its lead byte.
    bool continuation = (static_cast<unsigned char>(c) & 0xC0) == 0x80;  // one message per character
    if (!continuation && !std::isdigit(static_cast<unsigned char>(c))) refuse(edit.digitsMessage);
  }
  int32_t value = LimitValue(text);
  if (value > 65535) refuse(edit.rangeMessage);
  w_.*edit.field = static_cast<uint16_t>(value);
  profile_.WriteString(kAlarmWritten, edit.key, text);
  return ok;
}

void AlarmHandler::ChooseSound(Dialog& dialog) {
  OpenFileSpec request;
  request.title = "Alarmsound ändern";
  request.filterName = "Wave Files";
  request.pattern = "*.wav";
  request.defaultExtension = "wav";
  request.ownerDialog = &dialog;
  std::string stored = profile_.ReadString(kAlarm, "sound", "", kSoundPathMax + 1);
  if (stored.empty()) {
    request.folder = SystemSoundFolder();
  } else {
    // "/a/b.wav" splits into folder "/a" and name "b.wav". For "/b.wav" the part before the slash
    // would be empty, hence the case for slash 0.
    size_t slash = stored.rfind('/');
    // A name without a folder is taken from the program's folder, as the alarm plays it.
    request.folder = slash == std::string::npos ? FolderOf(w_.start.programPath)
                     : slash == 0               ? "/"
                                                : stored.substr(0, slash);
    request.fileName = slash == std::string::npos ? stored : stored.substr(slash + 1);
    request.title += " [" + stored + "]";
  }
  std::string chosen = w_.host.OpenFileDialog(request);
  // A longer path would be cut when it is read back, and the alarm would miss its file.
  if (chosen.empty() || chosen.size() > kSoundPathMax) return;
  w_.host.PlaySoundAsync(chosen);
  profile_.WriteString(kAlarmWritten, "Sound", chosen);
}

void AlarmHandler::Ok(Dialog& dialog) {
  bool ok = TakeLimit(dialog, kMinutes);
  // The call stands before "&& ok" so that the charges are checked and stored even when the
  // minutes were refused.
  ok = TakeLimit(dialog, kCharges) && ok;
  // Only emptiness matters here, so a short read is enough. Even when a sound is then chosen, ok
  // stays false and the user has to press OK again.
  if (!dialog.IsChecked(kMessageOnly) && profile_.ReadString(kAlarm, "sound", "", 5).empty()) {
    ok = false;
    Tell(dialog, "Sie haben noch keine Sound-Datei gewählt.");
    ChooseSound(dialog);
  }
  if (!ok) return;
  dialog.End(kIdOk);
  // Reached only after an accepted OK, and only for a limit whose edit reported a change; the
  // other alarm keeps its state.
  if (minutesChanged_) w_.timeAlarmGiven = 0;
  if (chargesChanged_) w_.chargeAlarmGiven = 0;
  const char* kind = dialog.IsChecked(kMessageOnly) ? "0" : dialog.IsChecked(kSound) ? "1" : "2";
  profile_.WriteString(kAlarmWritten, "Alarm", kind);
}

}  // namespace

const DialogTemplate& AlarmDialogTemplate() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const DialogTemplate t = MakeTemplate();
  return t;
}

void CounterWindow::AlarmDialog() {
  AlarmHandler handler(*this);
  // The wrapper, not the bare handler, goes to RunDialog, which ties help topic 204 to this
  // dialog.
  WithHelpTopic withHelp(handler, [this] { host.Help().ShowContext(helpFileSecondary, 204); });
  host.RunDialog(AlarmDialogTemplate(), withHelp);
}

}  // namespace kl
