// Binding the tariff library, the zone part of the popup menu, and choosing a zone.
#include <algorithm>

#include "app/command_line.h"
#include "app/counter_window.h"
#include "app/settings_folder.h"
#include "app/settings_keys.h"

namespace kl {
namespace {
constexpr int kMaxGroups = 5;
}

// The candidate is bound before the previous library is let go, so that a library is bound at
// every moment.
bool CounterWindow::LoadTariffLibrary(const std::string& fileName, const std::string& rulesFile) {
  // A library bound again by its own name is loaded afresh, since a rules library reads its file
  // when it is loaded.
  if (tariff.FileName() == fileName) tariff.Free();
  TariffLibrary candidate;
  std::string rulesPath = rulesFile.empty() ? "" : UserTariffFolder() + "/" + rulesFile;
  // Noted before it is read, so that a change while it is read shows as a change.
  tariffFiles.NoteBound(RulesPathOf(fileName, rulesFile));
  TariffLibrary::BindResult result = candidate.Bind(loader, fileName, rulesPath);
  if (result != TariffLibrary::BindResult::Bound) {
    RefuseTariffLibrary(result, fileName);
    return false;
  }
  if (!candidate.ServesRulesFiles()) tariffFiles.NoteBound("");
  tariff = std::move(candidate);
  return true;
}

void CounterWindow::RefuseTariffLibrary(TariffLibrary::BindResult result, const std::string& fileName) {
  std::string text = "Kann Library nicht laden!";
  if (result == TariffLibrary::BindResult::TooNew) {
    text = "Fehler: Für diese Tarifbibliothek benötigen Sie eine aktuelle Version von Kostenlupe.";
  } else if (result == TariffLibrary::BindResult::MissingEntry) {
    text = "Fehler: " + fileName + " ist keine Tarifbibliothek für Kostenlupe.";
  }
  host.MessageBox({text, fileName, MsgIcon::Stop, MsgButtons::Ok, true});
  host.SetControlsLibrary(nullptr);
  bwccLibrary.reset();
  host.ExitNow(0);
}

std::string CounterWindow::RulesPathOf(const std::string& libraryName, const std::string& rulesFile) const {
  if (!rulesFile.empty()) return UserTariffFolder() + "/" + rulesFile;
  size_t dot = libraryName.rfind('.');
  return programFolder + "/" + libraryName.substr(0, dot == 0 ? std::string::npos : dot) + ".tarif";
}

std::string CounterWindow::UserTariffFolder() {
  std::string own = UserDataFolder();
  return own.empty() ? "" : own + "/tarife";
}

std::string CounterWindow::UserTariffSetting() const {
  if (tariffLibraryName != kRulesLibraryName) return "";
  std::string name = profile->ReadString(kTarif, "tarifdatei", "", 256);
  bool plain = name.find('/') == std::string::npos && name != "." && name != ".." && UnstorableNameFault(name).empty();
  return plain ? name : "";
}

// A bound library whose tariff is wrong is never counted with: the user is told why and may
// choose another; without one the program ends as for a library that cannot be loaded.
void CounterWindow::OfferOtherTariff() {
  std::string fault = tariff.Fault();
  if (fault.empty()) return;
  host.MessageBox({fault + "\r\rBitte wählen Sie einen anderen Landestarif.",
                   userTariffFile.empty() ? tariffLibraryName : userTariffFile, MsgIcon::Stop, MsgButtons::Ok, true});
  CountryTariffDialog();
  if (tariff.Fault().empty()) return;
  host.SetControlsLibrary(nullptr);
  bwccLibrary.reset();
  tariff.Free();
  host.ExitNow(0);
}

void CounterWindow::BuildZoneMenus() {
  zoneLayout = tariff.Zones(0);
  int mainZones = zoneLayout & 0xFF;
  int groups = std::min(zoneLayout >> 8, kMaxGroups);
  zonesPerGroup = {};
  zonesPerGroup[0] = static_cast<uint16_t>(mainZones);
  for (int g = 1; g <= groups; ++g) zonesPerGroup[g] = tariff.Zones(static_cast<uint16_t>(g));
  currencySymbol = tariff.LibInfo(0);
  activeZone = profile->ReadInt(kTarif, "aktiv", 1);
  ApplyZoneSwitch();

  zoneMenus = {};
  zoneMenus[0] = Menu::Create();
  for (int g = 0; g <= groups; ++g) {
    for (int z = 1; z <= (zonesPerGroup[g] & 0xFF); ++z) {
      if (g >= 1 && !zoneMenus[g]) {
        zoneMenus[g] = Menu::Create();
        zoneMenus[0]->AppendPopup(tariff.Name(0, static_cast<uint16_t>(mainZones + g)), zoneMenus[g]);
        zoneMenus[0]->At(zoneMenus[0]->Count() - 1)->checkBitmap = true;
      }
      int code = 256 * g + z;
      zoneMenus[g]->AppendText(tariff.Name(0, static_cast<uint16_t>(code)), kCmdZoneBase + code);
      zoneMenus[g]->At(zoneMenus[g]->Count() - 1)->checkBitmap = true;
    }
  }
  if (groups > 0) zoneMenus[0]->InsertSeparator(static_cast<size_t>(mainZones));
  MarkActiveZone(true);
}

// Applies /z arguments: the last accepted zone code wins for this run of the program.
void CounterWindow::ApplyZoneSwitch() {
  for (const std::string& arg : start.args) {
    std::string read = ReadArgument(arg, 6);
    if (read.find("/z") == std::string::npos) continue;
    unsigned code = ZoneNumberOf(read);
    if (code <= 0xFFFF && IsZoneCode(static_cast<uint16_t>(code))) {
      activeZone = static_cast<uint16_t>(code);
    } else {
      host.MessageBox({"Fehler:\rUngültige Zone in Argument", read, MsgIcon::Exclamation, MsgButtons::Ok, true});
    }
  }
}

bool CounterWindow::IsZoneCode(uint16_t code) const {
  int group = code >> 8;
  int zone = code & 0xFF;
  int groups = std::min(zoneLayout >> 8, kMaxGroups);
  return group <= groups && zone >= 1 && zone <= (zonesPerGroup[group] & 0xFF);
}

bool CounterWindow::IsZoneCommand(int id) const {
  int code = id - kCmdZoneBase;
  return code >= 0 && code <= 0xFFFF && IsZoneCode(static_cast<uint16_t>(code));
}

void CounterWindow::MarkActiveZone(bool checked) {
  int group = activeZone >> 8;
  if (group >= 1 && group <= kMaxGroups && zoneMenus[0]) {
    zoneMenus[0]->CheckPosition(static_cast<size_t>((zoneLayout & 0xFF) + group), checked);
  }
  if (group <= kMaxGroups && zoneMenus[group]) zoneMenus[group]->CheckCommand(kCmdZoneBase + activeZone, checked);
}

void CounterWindow::SelectZone(int id) {
  MarkActiveZone(false);
  activeZone = static_cast<uint16_t>(id - kCmdZoneBase);
  MarkActiveZone(true);
  profile->WriteInt(kTarif, "aktiv", activeZone);
  runZone = 0;  // a zone chosen during a run is the run's zone from then on, also for a call's run
  if (counting) {
    TakeTariffAnswer(tariff.Call(activeZone), true);
    billedRun.Begin(tariff, activeZone, billedRun.Start());
  }
  chargeBase = unitPrice + connectionPrice;
  secondsToChange += ElapsedSeconds();
  if (!counting) ShowChargeInTray(0);
}

void CounterWindow::TakeTariffAnswer(const TariffAnswer& answer, bool withChange) {
  unitPrice = answer.unitPrice;
  connectionPrice = answer.connectionPrice;
  unitLength = answer.unitLength;
  tariffBand = answer.tariffBand;
  if (withChange) {
    nextUnitLength = answer.nextUnitLength;
    secondsToChange = answer.secondsToChange;
  }
}

}  // namespace kl
