#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/library.h"
#include "tariff/common/tariff_moment.h"
#include "tariff/tariff_library.h"

namespace kl {

// The rules library, which also serves the rules files of the user's own folder.
constexpr const char* kRulesLibraryName = "kostar03.dll";

// What CALLTARIF answers for a zone at the present moment.
using TariffAnswer = tariff::TariffAnswer;

// A bound tariff library and its five entries. Texts come back as UTF-8.
class TariffLibrary {
 public:
  enum class BindResult { Bound, NotLoaded, TooNew, MissingEntry };

  // Loads a library and takes its entries without telling a rules library its file: for reading
  // a library without changing what another object bound to the same loaded library answers.
  BindResult Open(LibraryLoader& loader, const std::string& fileName);
  // Loads and binds a library; on any failure the object is left unbound.
  BindResult Bind(LibraryLoader& loader, const std::string& fileName);
  // The same for the rules library answering from the rules file at rulesPath (empty: its own);
  // a library that cannot (no SETRULESFILE) is MissingEntry.
  BindResult Bind(LibraryLoader& loader, const std::string& fileName, const std::string& rulesPath);
  void Free();
  bool IsBound() const { return library_ != nullptr; }
  const std::string& FileName() const { return fileName_; }

  uint16_t Version() const;
  std::string LibInfo(uint8_t kind) const;
  // What is wrong with the library's tariff (GETLIBINFO 3 from version 0x0102 on); empty when
  // it may be counted with.
  std::string Fault() const;
  uint16_t Zones(uint16_t group) const;
  std::string Name(uint8_t kind, uint16_t index) const;
  TariffAnswer Call(uint16_t zone) const;
  // The zone of a call to the dialled number (the optional GETZONEFORNUMBER): 0 when the library
  // cannot tell, kNoCharge for a number that is no chargeable call.
  static constexpr uint16_t kNoCharge = KOSTAR_NO_CHARGE;
  uint16_t ZoneForNumber(const std::string& dialled) const;
  // The bill of a call of `seconds` in `zone` begun at `start` (seconds since the epoch), where the
  // library charges the zone by the call's duration (the optional CALLCHARGE); else nothing, and
  // the zone counts in CALLTARIF's units.
  std::optional<KostarCharge> Charge(uint16_t zone, int64_t start, int32_t seconds) const;
  // The rules library: what the rules file at path ("": its own) answers, whatever it is bound to.
  bool ServesRulesFiles() const { return setRulesFile_ && rulesFileInfo_; }
  std::string RulesFileInfo(const std::string& path, uint16_t kind) const;

 private:
  std::unique_ptr<Library> library_;
  GetVerFn getVer_ = nullptr;
  GetLibInfoFn getLibInfo_ = nullptr;
  GetZonenFn getZonen_ = nullptr;
  GetNameFn getName_ = nullptr;
  CallTarifFn callTarif_ = nullptr;
  GetZoneForNumberFn getZoneForNumber_ = nullptr;
  CallChargeFn callCharge_ = nullptr;
  SetRulesFileFn setRulesFile_ = nullptr;
  RulesFileInfoFn rulesFileInfo_ = nullptr;
  std::string fileName_;
};

}  // namespace kl
