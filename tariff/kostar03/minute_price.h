#pragma once
// Prices per minute with a billing step ("0,029 je Minute, Takt 60/1") turned into what a tariff
// library answers: the price of a unit in hundredths and its length in hundredths of a second.
#include <cstdint>
#include <optional>

namespace kl::kostar03 {

// Per-minute prices are kept in ten-thousandths of the currency (0,029 is 290).
constexpr int64_t kPerMinuteScale = 10000;

// "60/1": the first step of a call, then every further one, in whole seconds.
struct BillingStep {
  int first = 60;
  int next = 60;
};

struct UnitConversion {
  uint16_t unitPrice = 0;  // hundredths
  int32_t unitLength = 0;  // hundredths of a second
  // The per-minute price the units come to differs from the one written by at most this much,
  // in ten-thousandths of the currency per minute.
  double errorPerMinute = 0;
  // The units charge exactly as the contract does: same price per minute, unit as long as the
  // billing step, and no longer first step.
  bool exact = false;
};

// Units as long as the billing step where a whole number of hundredths pays for one; otherwise
// the step is stretched or shortened to the nearest length at which a whole number of hundredths
// gives the price per minute. Nothing when even one hundredth would need a unit longer than
// 655.35 s (a price below about 0,001 per minute), or when one billing step costs more than a
// unit can (655.35).
std::optional<UnitConversion> UnitsForMinutePrice(int64_t perMinute, BillingStep step);

// For a step dearer than a unit can cost: the dearest unit at the length nearest the price per
// minute, never shorter than a second. Only older programs count with it; the bill is exact.
UnitConversion ClosestUnitsForMinutePrice(int64_t perMinute);

// The highest price of one unit, in hundredths.
constexpr int64_t kHighestUnitPrice = 0xFFFF;

// The lowest per-minute price above 0 that units can show, in ten-thousandths.
constexpr int64_t kLowestMinutePrice = 10;

}  // namespace kl::kostar03
