#include "tariff/kostar03/minute_price.h"

#include <algorithm>
#include <cmath>

namespace kl::kostar03 {
namespace {

constexpr int32_t kShortestUnit = 100;
constexpr int32_t kLongestUnit = 65535;
// One hundredth per unit of L hundredths of a second comes to 600000 / L ten-thousandths per minute.
constexpr int64_t kRateFactor = 600000;

int64_t RoundedDivision(int64_t a, int64_t b) { return (2 * a + b) / (2 * b); }

}  // namespace

std::optional<UnitConversion> UnitsForMinutePrice(int64_t perMinute, BillingStep step) {
  UnitConversion out;
  if (perMinute <= 0) {
    // Free: nothing is charged, the unit only paces the display.
    out.unitLength = std::clamp<int32_t>(step.next * 100, kShortestUnit, kLongestUnit);
    out.exact = true;
    return out;
  }
  // What one step costs, to the nearest hundredth, and at least one hundredth.
  int64_t price = std::max<int64_t>(1, RoundedDivision(perMinute * step.next, kPerMinuteScale * 60 / 100));
  int64_t length = RoundedDivision(price * kRateFactor, perMinute);
  while (length < kShortestUnit) length = RoundedDivision(++price * kRateFactor, perMinute);
  if (length > kLongestUnit || price > kHighestUnitPrice) return std::nullopt;
  out.unitPrice = static_cast<uint16_t>(price);
  out.unitLength = static_cast<int32_t>(length);
  double shown = static_cast<double>(price * kRateFactor) / static_cast<double>(length);
  out.errorPerMinute = std::abs(shown - static_cast<double>(perMinute));
  out.exact = price * kRateFactor == perMinute * length && length == step.next * 100 && step.first == step.next;
  return out;
}

UnitConversion ClosestUnitsForMinutePrice(int64_t perMinute) {
  UnitConversion out;
  out.unitPrice = static_cast<uint16_t>(kHighestUnitPrice);
  const int64_t length = RoundedDivision(kHighestUnitPrice * kRateFactor, std::max<int64_t>(perMinute, 1));
  out.unitLength = static_cast<int32_t>(std::clamp<int64_t>(length, kShortestUnit, kLongestUnit));
  double shown = static_cast<double>(kHighestUnitPrice * kRateFactor) / static_cast<double>(out.unitLength);
  out.errorPerMinute = std::abs(shown - static_cast<double>(perMinute));
  return out;
}

}  // namespace kl::kostar03
