#pragma once
// A run in a zone that the tariff bills by the call's duration: at every second it shows what the
// bill would state if the call ended then, the share of the billing step in progress, and the
// seconds until the amount next rises.
#include <cstdint>
#include <optional>

#include "tariff/tariff_binding.h"

namespace kl {

class BilledRun {
 public:
  struct Shown {
    uint32_t charges = 0;
    int16_t percent = 0;       // of the billing step in progress
    int32_t secondsLeft = -1;  // until the amount rises; -1: it rises no more
    bool dearer = false;       // the price per minute rose since the last look
  };
  // The run begins (or goes on in another zone) at `start`, seconds since the epoch, which it
  // keeps; false, and nothing billed, when the library counts the zone in units.
  bool Begin(const TariffLibrary& tariff, uint16_t zone, int64_t start);
  void End() { active_ = false; }
  bool Active() const { return active_; }
  int64_t Start() const { return start_; }
  // The run after `seconds`; a zone free of charge shows nothing to pay.
  Shown At(const TariffLibrary& tariff, int32_t seconds);
  uint32_t Charges(const TariffLibrary& tariff, int32_t seconds) const;

 private:
  bool active_ = false;
  uint16_t zone_ = 0;
  int64_t start_ = 0;
  int32_t minutePrice_ = 0;
};

}  // namespace kl
