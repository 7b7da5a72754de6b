/*
 * Prices a call still in progress by asking the tariff library what it would cost at a given
 * second. Begin has to come first, because At and Charges reuse its zone and start. At also stores
 * the minute price it saw, so its dearer flag compares with the previous At, while Charges changes
 * nothing.
 */
#include "counting/billed_run.h"

#include <algorithm>

namespace kl {

bool BilledRun::Begin(const TariffLibrary& tariff, uint16_t zone, int64_t start) {
  const std::optional<KostarCharge> first = tariff.Charge(zone, start, 0);
  active_ = first.has_value();
  zone_ = zone;
  start_ = start;
  minutePrice_ = first ? first->minutePrice : 0;
  return active_;
}

BilledRun::Shown BilledRun::At(const TariffLibrary& tariff, int32_t seconds) {
  Shown shown;
  const std::optional<KostarCharge> bill = tariff.Charge(zone_, start_, seconds);
  if (!bill) return shown;
  shown.charges = bill->amount;
  if (bill->stepLength > 0) {
    // With a step of 60 seconds begun at second 120, second 150 gives 30 * 100 / 60 = 50 percent.
    shown.percent = static_cast<int16_t>(std::clamp((seconds - bill->stepStart) * 100 / bill->stepLength, 0, 100));
  }
  shown.secondsLeft = bill->nextRise < 0 ? -1 : std::max(bill->nextRise - seconds, 0);
  shown.dearer = bill->minutePrice > minutePrice_;
  minutePrice_ = bill->minutePrice;
  return shown;
}

uint32_t BilledRun::Charges(const TariffLibrary& tariff, int32_t seconds) const {
  const std::optional<KostarCharge> bill = tariff.Charge(zone_, start_, seconds);
  return bill ? bill->amount : 0;
}

}  // namespace kl
