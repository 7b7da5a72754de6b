// The exported entries: the present local time around the pure tariff of swiss_tariff.
#include <ctime>

#include "tariff/kostar02/swiss_tariff.h"
#include "tariff/tariff_library.h"

namespace {

kl::kostar02::LocalTime Now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return {{1970, 1, 1}, 0, 0, 0};
  return {{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace

extern "C" {

KOSTAR_EXPORT uint16_t GETVER() { return 0x0101; }

KOSTAR_EXPORT const char* GETLIBINFO(uint16_t kind) { return kl::kostar02::LibInfo(kind & 0xFF); }

KOSTAR_EXPORT uint16_t GETZONEN(uint16_t group) { return kl::kostar02::ZoneCount(group); }

KOSTAR_EXPORT const char* GETNAME(uint16_t kind, uint16_t index) {
  return kl::kostar02::Name(kind & 0xFF, index);
}

KOSTAR_EXPORT void CALLTARIF(uint16_t* zone, uint16_t* unitPrice, uint16_t* connectionPrice,
                             int32_t* unitLength, int32_t* nextUnitLength, int32_t* secondsToChange,
                             uint8_t* tariffBand, uint8_t* dayType) {
  kl::kostar02::TariffAnswer a = kl::kostar02::CallTarif(*zone, Now());
  *unitPrice = a.unitPrice;
  *connectionPrice = a.connectionPrice;
  *unitLength = a.unitLength;
  *nextUnitLength = a.nextUnitLength;
  *secondsToChange = a.secondsToChange;
  *tariffBand = a.tariffBand;
  *dayType = a.dayType;
}

KOSTAR_EXPORT int16_t WEP(int16_t) { return 1; }

}  // extern "C"
