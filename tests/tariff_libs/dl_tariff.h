#pragma once
// A country library loaded with dlopen as the program binds it, and the moment it reads: the
// test program exports its own time(), which the loaded libraries bind to.
#include <dlfcn.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <tuple>

#include "tariff/tariff_library.h"

namespace kl::test {

void SetNow(std::time_t now);

// tarifpruefung of the build run with the arguments: its exit code and what it printed.
struct CheckerRun {
  int exitCode;
  std::string output;
};
CheckerRun Checker(const std::string& arguments);
std::time_t Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// unitPrice, connectionPrice, unitLength, nextUnitLength, secondsToChange, tariffBand, dayType
using Outputs = std::tuple<int, int, int32_t, int32_t, int32_t, int, int>;

class DlTariff {
 public:
  explicit DlTariff(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) return;
    getVer = Bind<GetVerFn>("GETVER");
    getLibInfo = Bind<GetLibInfoFn>("GETLIBINFO");
    getZonen = Bind<GetZonenFn>("GETZONEN");
    getName = Bind<GetNameFn>("GETNAME");
    callTarif = Bind<CallTarifFn>("CALLTARIF");
    wep = Bind<WepFn>("WEP");
    getZoneForNumber = Bind<GetZoneForNumberFn>("GETZONEFORNUMBER");
  }
  ~DlTariff() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  DlTariff(const DlTariff&) = delete;
  DlTariff& operator=(const DlTariff&) = delete;

  bool Complete() const { return getVer && getLibInfo && getZonen && getName && callTarif && wep; }

  Outputs Call(uint16_t zone) const {
    uint16_t unitPrice = 0, connectionPrice = 0;
    int32_t unitLength = 0, nextUnitLength = 0, secondsToChange = 0;
    uint8_t band = 0, dayType = 0;
    callTarif(&zone, &unitPrice, &connectionPrice, &unitLength, &nextUnitLength, &secondsToChange, &band, &dayType);
    return {unitPrice, connectionPrice, unitLength, nextUnitLength, secondsToChange, band, dayType};
  }

  GetVerFn getVer = nullptr;
  GetLibInfoFn getLibInfo = nullptr;
  GetZonenFn getZonen = nullptr;
  GetNameFn getName = nullptr;
  CallTarifFn callTarif = nullptr;
  WepFn wep = nullptr;
  GetZoneForNumberFn getZoneForNumber = nullptr;  // optional
  void* Handle() const { return handle_; }

 private:
  template <class Fn>
  Fn Bind(const char* name) {
    return reinterpret_cast<Fn>(dlsym(handle_, name));
  }
  void* handle_;
};

}  // namespace kl::test
