/*
 * Turns a loaded tariff library into a set of function pointers that live beside the handle owning
 * them. Open looks the entries up, Bind adds the choice of a rules file, and Free drops pointers
 * and handle together. The query methods test their pointer first, so an unbound object answers
 * with zero, empty text, no charge or a harmless unit length instead of calling through null.
 */
#include "tariff/tariff_binding.h"

#include "platform/text_encoding.h"

namespace kl {
namespace {
// The cast is unchecked: Fn must match the signature the library exports under that name. Callers
// test the result for null.
template <typename Fn>
Fn Entry(const Library& library, const char* name) {
  return reinterpret_cast<Fn>(library.Symbol(name));
}

// The string is a copy, so it survives the library reusing or unloading its text.
std::string Text(const char* bytes) { return bytes ? Cp1252ToUtf8(bytes) : std::string(); }
}  // namespace

TariffLibrary::BindResult TariffLibrary::Bind(LibraryLoader& loader, const std::string& fileName) {
  // The empty path still reaches SETRULESFILE where that entry exists, which puts a shared rules
  // library back on its own file.
  return Bind(loader, fileName, "");
}

TariffLibrary::BindResult TariffLibrary::Bind(LibraryLoader& loader, const std::string& fileName,
                                              const std::string& rulesPath) {
  BindResult result = Open(loader, fileName);
  if (result != BindResult::Bound) return result;
  if (!rulesPath.empty() && !setRulesFile_) {
    // Open has already stored the library by now, so it must be undone for a failure to leave the
    // object unbound.
    Free();
    return BindResult::MissingEntry;
  }
  // One loaded rules library serves every file chosen through it, so it is told its file each time.
  if (setRulesFile_) setRulesFile_(rulesPath.c_str());
  return BindResult::Bound;
}

TariffLibrary::BindResult TariffLibrary::Open(LibraryLoader& loader, const std::string& fileName) {
  // Freed first, so each early return below leaves the object unbound.
  Free();
  std::unique_ptr<Library> library = loader.Load(fileName);
  if (!library) return BindResult::NotLoaded;
  auto getVer = Entry<GetVerFn>(*library, "GETVER");
  if (!getVer) return BindResult::MissingEntry;
  // The high byte is the major version: 0x0102 >> 8 is 1 and passes, 0x0200 gives 2 and is
  // refused. Tested before the other entries, so a newer library is reported as too new even if it
  // lacks one of them.
  if ((getVer() >> 8) > 1) return BindResult::TooNew;
  auto getLibInfo = Entry<GetLibInfoFn>(*library, "GETLIBINFO");
  auto callTarif = Entry<CallTarifFn>(*library, "CALLTARIF");
  auto getZonen = Entry<GetZonenFn>(*library, "GETZONEN");
  auto getName = Entry<GetNameFn>(*library, "GETNAME");
  if (!getLibInfo || !callTarif || !getZonen || !getName) return BindResult::MissingEntry;
  // Members are set once all required entries are found; until then the local handle releases the
  // library on return.
  library_ = std::move(library);
  getVer_ = getVer;
  getLibInfo_ = getLibInfo;
  callTarif_ = callTarif;
  getZonen_ = getZonen;
  getName_ = getName;
  // These four may be null, and their users test for that.
  getZoneForNumber_ = Entry<GetZoneForNumberFn>(*library_, "GETZONEFORNUMBER");
  callCharge_ = Entry<CallChargeFn>(*library_, "CALLCHARGE");
  setRulesFile_ = Entry<SetRulesFileFn>(*library_, "SETRULESFILE");
  rulesFileInfo_ = Entry<RulesFileInfoFn>(*library_, "RULESFILEINFO");
  fileName_ = fileName;
  return BindResult::Bound;
}

void TariffLibrary::Free() {
  getVer_ = nullptr;
  getLibInfo_ = nullptr;
  callTarif_ = nullptr;
  getZonen_ = nullptr;
  getName_ = nullptr;
  getZoneForNumber_ = nullptr;
  callCharge_ = nullptr;
  setRulesFile_ = nullptr;
  rulesFileInfo_ = nullptr;
  library_.reset();
  fileName_.clear();
}

uint16_t TariffLibrary::Version() const { return getVer_ ? getVer_() : 0; }

std::string TariffLibrary::LibInfo(uint8_t kind) const { return getLibInfo_ ? Text(getLibInfo_(kind)) : ""; }

// An unbound object has version 0 and so reports no fault.
std::string TariffLibrary::Fault() const { return Version() >= 0x0102 ? LibInfo(3) : ""; }

uint16_t TariffLibrary::Zones(uint16_t group) const { return getZonen_ ? getZonen_(group) : 0; }

std::string TariffLibrary::Name(uint8_t kind, uint16_t index) const {
  return getName_ ? Text(getName_(kind, index)) : "";
}

uint16_t TariffLibrary::ZoneForNumber(const std::string& dialled) const {
  return getZoneForNumber_ && !dialled.empty() ? getZoneForNumber_(dialled.c_str()) : 0;
}

std::optional<KostarCharge> TariffLibrary::Charge(uint16_t zone, int64_t start, int32_t seconds) const {
  KostarCharge charge{};
  // Any return other than 1 means the zone counts in units, and whatever is in charge is dropped.
  if (!callCharge_ || callCharge_(zone, start, seconds, &charge) != 1) return std::nullopt;
  return charge;
}

std::string TariffLibrary::RulesFileInfo(const std::string& path, uint16_t kind) const {
  return rulesFileInfo_ ? Text(rulesFileInfo_(path.c_str(), kind)) : "";
}

TariffAnswer TariffLibrary::Call(uint16_t zone) const {
  TariffAnswer a{};
  // A unit length below one second would break the per-unit arithmetic; no library of ours
  // answers so, and the program must not divide by zero when one does.
  a.unitLength = 100;
  a.nextUnitLength = 100;
  if (callTarif_) {
    // zone is this method's own copy, so a library writing through the pointer does not change the
    // caller's value.
    callTarif_(&zone, &a.unitPrice, &a.connectionPrice, &a.unitLength, &a.nextUnitLength, &a.secondsToChange,
               &a.tariffBand, &a.dayType);
  }
  if (a.unitLength < 100) a.unitLength = 100;
  if (a.nextUnitLength < 100) a.nextUnitLength = 100;
  return a;
}

}  // namespace kl
