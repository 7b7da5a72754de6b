/*
 * Takes calls over into the log and the totals, from a CSV file the user picks or from the router
 * itself, pricing them by the bound tariff. The router is asked in a thread of its own:
 * StartRouterFetch creates the fetch and watches its descriptor, and once that is readable
 * FinishRouterCallList collects the result in the event loop. It then asks for credentials and
 * starts again, tells of the failure, or hands the list to TakeOverCalls. The member routerFetch
 * marks a fetch under way; the menu command and the start of the program begin none while it is
 * set.
 */
#include "automode/router_calls.h"

#include <algorithm>
#include <cstdlib>

#include "app/counter_window.h"
#include "app/settings_keys.h"
#include "counting/export/repricing.h"
#include "platform/library_moment.h"
#include "tariff/common/dialled_number.h"

namespace kl {

// The functions put into the result hold the tariff by reference, so the pricing must not outlive
// it. The own area and the menu's zone are copied at this moment; a later change of the settings
// does not reach them.
CallPricing CallListPricing(const TariffLibrary& tariff, const Profile& profile, uint16_t menuZone,
                            std::string currency) {
  CallPricing pricing;
  const std::string ownArea = profile.ReadString(kAuto, "ortsvorwahl", "", 13);
  pricing.zoneOf = [&tariff, ownArea, menuZone](const std::string& dialled) -> uint16_t {
    const uint16_t zone = tariff.ZoneForNumber(numbers::WithoutOwnArea(dialled, ownArea));
    if (zone == TariffLibrary::kNoCharge) return zone;
    const uint16_t layout = tariff.Zones(0);
    // A zone code carries its group in the high byte and its place in the group, from 1, in the
    // low byte: 0x0203 is the third zone of group 2. It counts as known if the layout has at least
    // two groups and group 2 at least three zones; else the menu's zone is charged.
    const int group = zone >> 8, index = zone & 0xFF;
    const bool known = zone != 0 && group <= std::min(layout >> 8, 5) && index >= 1 &&
                       index <= (group == 0 ? layout & 0xFF : tariff.Zones(static_cast<uint16_t>(group)) & 0xFF);
    return known ? zone : menuZone;
  };
  pricing.zoneName = [&tariff](uint16_t zone) {
    return zone == TariffLibrary::kNoCharge ? std::string("Intern (kostenlos)") : tariff.Name(0, zone);
  };
  // The library's bill of a call of that length where it has one. Else the counter's units: a bill
  // charges a call of exactly n seconds the units it has used, while the counter, stopped at the
  // n-th second, has already begun the next one; one second less is the bill's count.
  pricing.charges = [&tariff](uint16_t zone, std::time_t start, int64_t seconds) -> std::optional<int64_t> {
    // The library's bill takes 32-bit seconds. A longer call skips it, since the cast would change
    // its length, and is priced by units.
    if (seconds <= INT32_MAX) {
      if (const std::optional<KostarCharge> bill = tariff.Charge(zone, start, static_cast<int32_t>(seconds))) {
        return bill->amount;
      }
    }
    return PriceRun(tariff, zone, start, std::max<int64_t>(seconds - 1, 0), ImposeLibraryMoment);
  };

  pricing.currency = std::move(currency);
  return pricing;
}

// The log is written first and the totals follow only if that succeeded, so that they do not count
// calls the log lacks. With quiet set, a missing log and the closing summary go untold, but a
// failure to write the log is still shown.
void CounterWindow::TakeOverCalls(const CallListRead& read, const Dialog* owner, bool quiet) {
  if (logFilePath.empty()) {
    if (!quiet) {
      host.MessageBox(
          {"Die Protokollaufzeichnung ist nicht aktiv.\rAktivieren Sie sie unter Optionen/Protokoll, "
           "um Anrufe des Routers zu übernehmen.",
           "Anrufliste", MsgIcon::Information, MsgButtons::Ok, true, owner});
    }
    return;
  }
  // Only the charges and the currency of this pricing stay in use; the zone and its name are
  // replaced below by the window's own methods.
  CallPricing pricing = CallListPricing(tariff, *profile, activeZone, currencySymbol);
  // As for a call the router's monitor reports.
  pricing.zoneOf = [this](const std::string& dialled) {
    const uint16_t zone = CallZone(dialled);
    return zone == TariffLibrary::kNoCharge ? zone : ChargedZone(zone);
  };
  pricing.zoneName = [this](uint16_t zone) { return ZoneNameOf(zone); };
  // The qualification is needed: inside this method the bare name would find the member function
  // and hide the free one.
  const TakeOverResult result = kl::TakeOverCalls(logFilePath, read.calls, pricing);
  if (result.failure) {
    host.MessageBox({result.failure->text, result.failure->caption,
                     result.failure->icon == MessageIcon::Stop ? MsgIcon::Stop : MsgIcon::Information, MsgButtons::Ok,
                     true, owner});
    return;
  }
  AddTakenToTotals(*profile, result, logFilePath);
  if (quiet) return;
  std::string text = TakeOverSummary(result, read.odd);
  if (read.cut) text += "\rDie Liste war länger als " + std::to_string(kMostListedCalls) + " Einträge.";
  host.MessageBox({text, "Anrufliste", MsgIcon::Information, MsgButtons::Ok, true, owner});
}

// A cancelled file dialog gives an empty path and ends the command without a word. HOME serves as
// the starting folder only if it is an absolute path.
void CounterWindow::TakeOverCallFile(const Dialog* owner) {
  const char* home = std::getenv("HOME");
  const OpenFileSpec request{
      "Anrufliste des Routers öffnen", home && *home == '/' ? home : "", "", "Anrufliste (CSV)", "*.csv", "csv", owner};
  const std::string path = host.OpenFileDialog(request);
  if (path.empty()) return;
  std::string bytes, why;
  if (!ReadCallListFile(path, bytes, why)) {
    host.MessageBox(
        {"Fehler: Kann die Anrufliste nicht lesen: " + why, path, MsgIcon::Stop, MsgButtons::Ok, true, owner});
    return;
  }
  TakeOverCalls(ReadCallListCsv(bytes), owner, false);
}

}  // namespace kl

#include <sys/eventfd.h>
#include <unistd.h>

#include <mutex>

#include "automode/monitor_probe.h"
#include "platform/dialog.h"

namespace kl {

// The port is not part of the account, so a changed port still finds the password kept for the
// same user and host.
std::string RouterAccount(const RouterAccess& access) { return access.user + "@" + access.host; }

// Owned jointly by the RouterCallFetch and its thread, so that whichever ends last frees it and
// closes the descriptor. A thread left to itself can therefore still write its result and signal.
struct RouterCallFetch::Shared {
  Shared() : fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Shared() {
    if (fd >= 0) close(fd);
  }
  std::mutex mutex;
  RouterCallListFetch fetch;
  Result result = Result::Failed;
  bool fromStore = false;
  int fd;
};

// The member access is copied with an empty password before the body moves routerAccess into the
// thread. The thread captures shared_ but not this, so the object may go while it runs. The store
// is held as a bare pointer and has to live as long as the thread, even a detached one.
RouterCallFetch::RouterCallFetch(RouterAccess routerAccess, SecretStore* store, bool keep, int days, int timeoutMs)
    : access{routerAccess.host, routerAccess.port, routerAccess.user, ""}, shared_(std::make_shared<Shared>()) {
  thread_ = std::thread([shared = shared_, a = std::move(routerAccess), store, keep, days, timeoutMs]() mutable {
    Result result = Result::Fetched;
    bool fromStore = false;
    RouterCallListFetch fetch;
    // The store is asked only when no password was given and a user is named. If there is still
    // none after that, the router is not contacted and the result is NoPassword, on which
    // FinishRouterCallList may open the dialog.
    if (a.password.empty() && store && !a.user.empty()) {
      if (std::optional<std::string> kept = store->Lookup(RouterAccount(a))) {
        a.password = std::move(*kept);
        fromStore = true;
      }
    }
    if (a.password.empty()) {
      result = Result::NoPassword;
    } else {
      fetch = FetchRouterCallList(a, days, timeoutMs);
      if (fetch.outcome != RouterCallListFetch::Outcome::Fetched) result = Result::Failed;
      // Stored only after the whole fetch succeeded, so a mistyped password never gets into the
      // store.
      if (result == Result::Fetched && keep && store) {
        store->Store(RouterAccount(a), "Kostenlupe: Router " + a.host + " (Anrufliste)", a.password);
      }
    }
    std::fill(a.password.begin(), a.password.end(), '\0');
    // The result is complete before the descriptor is signalled, so whoever wakes on it finds all
    // three values. The write adds 1 to the eventfd's counter; nothing reads it back, and the
    // descriptor stays readable until it is unwatched.
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->fetch = std::move(fetch);
    shared->result = result;
    shared->fromStore = fromStore;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(shared->fd, &one, sizeof one);
  });
}

RouterCallFetch::~RouterCallFetch() {
  // Destroying a joinable std::thread would terminate the program, and joining here could hold up
  // the event loop for the length of the timeouts. After Finish the thread is already joined and
  // nothing is left to do.
  if (thread_.joinable()) thread_.detach();
}

int RouterCallFetch::Descriptor() const { return shared_->fd; }

// Waits for the thread to end. Called after the signal this is brief, as the thread has only its
// last steps left; called earlier it would block for the rest of the fetch. The list is moved out,
// so it can be collected only once.
RouterCallFetch::Result RouterCallFetch::Finish(RouterCallListFetch& fetch, bool& passwordFromStore) {
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(shared_->mutex);
  fetch = std::move(shared_->fetch);
  passwordFromStore = shared_->fromStore;
  return shared_->result;
}

namespace {

constexpr int kUserField = 101, kPasswordField = 102, kKeepBox = 103, kStoreText = 104;

DialogTemplate CredentialsTemplate() {
  using K = ControlKind;
  return DialogTemplate{
      .name = "ANRUFLISTE",
      .caption = "Anrufliste des Routers",
      .x = 40,
      .y = 40,
      .width = 220,
      .height = 112,
      .controls = {
          {K::Static, 201, "", 8, 6, 204, 16},
          {K::Static, 202, "&Benutzer:", 8, 28, 50, 8},
          {K::Edit, kUserField, "", 60, 26, 152, 12, kStyleBorder, 64},
          {K::Static, 203, "&Kennwort:", 8, 44, 50, 8},
          {K::Edit, kPasswordField, "", 60, 42, 152, 12, kStyleBorder | kStylePassword, 128},
          {K::CheckBox, kKeepBox, "Kennwort im &Schlüsselbund der Arbeitsumgebung speichern", 8, 60, 204, 10},
          {K::Static, kStoreText, "", 8, 72, 204, 16},
          {K::DefaultButton, kIdOk, "OK", 110, 92, 48, 14},
          {K::PushButton, kIdCancel, "Abbrechen", 164, 92, 48, 14},
      }};
}

// Writes through references into the caller's access and keep, which must outlive the dialog. They
// change only on a click on OK; after a cancel they hold what they held before.
class CredentialsDialog : public DialogHandler {
 public:
  CredentialsDialog(RouterAccess& access, bool storeAvailable, bool& keep)
      : access_(access), storeAvailable_(storeAvailable), keep_(keep) {}
  void OnInit(Dialog& dialog) override {
    dialog.SetItemText(201, "Ein Benutzer des Routers " + access_.host + " mit dem Recht, die Anrufliste zu sehen:");
    dialog.SetItemText(kUserField, access_.user);
    // Without a reachable store the box is both cleared and disabled, and the text below it says
    // that the password will be asked for each time.
    dialog.SetCheck(kKeepBox, storeAvailable_);
    dialog.EnableItem(kKeepBox, storeAvailable_);
    dialog.SetItemText(kStoreText, storeAvailable_
                                       ? "Es liegt dann dort, nie in kostlupe.ini."
                                       : "Kein Schlüsselbund erreichbar: das Kennwort wird nicht gespeichert "
                                         "und bei jeder Übernahme erfragt.");
    dialog.FocusItem(access_.user.empty() ? kUserField : kPasswordField);
  }
  bool OnControl(Dialog& dialog, int id, Notify notify) override {
    if (id != kIdOk || notify != Notify::Clicked) return false;
    access_.user = dialog.ItemText(kUserField);
    access_.password = dialog.ItemText(kPasswordField);
    // The field is emptied once its text is copied, so that the control does not go on holding the
    // password.
    dialog.SetItemText(kPasswordField, "");
    keep_ = storeAvailable_ && dialog.IsChecked(kKeepBox);
    dialog.End(kIdOk);
    return true;
  }

 private:
  RouterAccess& access_;
  bool storeAvailable_;
  bool& keep_;
};

}  // namespace

// The router is taken to be the host of the call monitor, but the monitor's own port is not used:
// the list has its own setting. A port outside 1 to 65535, such as 0 or 70000, falls back to
// kTr064Port. The password stays empty, which makes the fetch look in the store.
std::optional<RouterAccess> CounterWindow::RouterAccessSetting() const {
  const std::optional<MonitorAddress> monitor = ParseMonitorField(profile->ReadString(kAuto, "anrufmonitor", "", 256));
  if (!monitor) return std::nullopt;
  RouterAccess access;
  access.host = monitor->host;
  const int port = profile->ReadInt(kAuto, kCallListPort, kTr064Port);
  access.port = port > 0 && port <= 65535 ? static_cast<uint16_t>(port) : kTr064Port;
  access.user = profile->ReadString(kAuto, kCallListUser, "", 64);
  return access;
}

void CounterWindow::RouterCallListCommand() {
  if (routerFetch) {
    host.MessageBox(
        {"Die Anrufliste des Routers wird gerade geholt.", "Anrufliste", MsgIcon::Information, MsgButtons::Ok, true});
    return;
  }
  std::optional<RouterAccess> access = RouterAccessSetting();
  if (!access) {
    host.MessageBox(
        {"Kein Router eingestellt.\rTragen Sie unter Optionen/Einstellungen den Anrufmonitor des "
         "Routers ein (etwa fritz.box).",
         "Anrufliste", MsgIcon::Information, MsgButtons::Ok, true});
    return;
  }
  StartRouterFetch(std::move(*access), false, false);
}

void CounterWindow::RouterCallListAtStart() {
  if (routerFetch || profile->ReadInt(kAuto, kCallListAtStart, 0) == 0) return;
  std::optional<RouterAccess> access = RouterAccessSetting();
  // Never a dialog at start: only with a password the store keeps.
  if (access && !access->user.empty() && host.Secrets()) StartRouterFetch(std::move(*access), true, false);
}

// The days are held to 1 to 999: a setting of 0 asks for 1 day, 5000 for 999, and a missing one
// for 31. The caller must have made sure that no fetch is under way, since assigning routerFetch
// drops the one before.
void CounterWindow::StartRouterFetch(RouterAccess access, bool quiet, bool keepPassword) {
  const int days = std::clamp<int>(profile->ReadInt(kAuto, kCallListDays, 31), 1, 999);
  routerFetch = std::make_unique<RouterCallFetch>(std::move(access), host.Secrets(), keepPassword, days, 15000);
  routerFetch->quiet = quiet;
  host.WatchDescriptor(routerFetch->Descriptor(), [this] { FinishRouterCallList(); });
}

// Returns false on a cancel and also for an empty password, which would only lead to NoPassword
// and this dialog again. The user name is saved at once, before the router has accepted it, and so
// is filled in next time.
bool CounterWindow::AskRouterCredentials(RouterAccess& access, bool& keep) {
  SecretStore* store = host.Secrets();
  const bool available = store && store->Available();
  CredentialsDialog handler(access, available, keep);
  if (host.RunDialog(CredentialsTemplate(), handler) != kIdOk || access.password.empty()) return false;
  if (!access.user.empty()) profile->WriteString(kAutoWritten, kCallListUser, access.user);
  return true;
}

void CounterWindow::FinishRouterCallList() {
  // Unwatching comes first, while the descriptor is still open; it is closed when the local fetch
  // goes at the end of this method. Moving the member out leaves it empty, so that a new fetch can
  // be started below.
  host.UnwatchDescriptor(routerFetch->Descriptor());
  std::unique_ptr<RouterCallFetch> fetch = std::move(routerFetch);
  RouterCallListFetch result;
  bool fromStore = false;
  const RouterCallFetch::Result outcome = fetch->Finish(result, fromStore);
  SecretStore* store = host.Secrets();
  if (outcome == RouterCallFetch::Result::NoPassword) {
    if (fetch->quiet) return;
    RouterAccess access = fetch->access;
    bool keep = false;
    if (AskRouterCredentials(access, keep)) StartRouterFetch(std::move(access), false, keep);
    return;
  }
  if (outcome == RouterCallFetch::Result::Failed) {
    const bool refused = result.outcome == RouterCallListFetch::Outcome::WrongPassword;
    // A password from the store that the router refuses is forgotten, so the next fetch finds none
    // and can ask. After other failures, such as an unreachable router, it is kept.
    if (refused && fromStore && store) store->Forget(RouterAccount(fetch->access));
    if (!fetch->quiet) {
      host.MessageBox(
          {FetchFailureText(result, fetch->access.host), "Anrufliste", MsgIcon::Stop, MsgButtons::Ok, true});
    }
    return;
  }
  TakeOverCalls(ReadCallListXml(result.xml), nullptr, fetch->quiet);
}

}  // namespace kl
