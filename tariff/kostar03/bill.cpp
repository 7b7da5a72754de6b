// The bill of a call whose prices are written per minute, worked out to the ten-thousandth of the
// currency in whole numbers: sums are kept in sixtieths of a ten-thousandth, so that a second of a
// price per minute is exact.
#include <algorithm>

#include "tariff/kostar03/rules.h"

namespace kl::kostar03 {
namespace {

constexpr int64_t kPerSecond = 60;    // sixtieths of a ten-thousandth in a ten-thousandth
constexpr int kMaxSteps = 1'000'000;  // a call of eleven days by the second; longer ones stop rising

// The band in force at a second of the call, asked anew only where the plan changes.
class Bands {
 public:
  Bands(const Rules& rules, uint16_t zone, MomentAt at, void* context)
      : rules_(rules), zone_(zone), at_(at), context_(context) {}
  uint8_t At(int64_t second) {
    while (second >= until_) {
      from_ = until_;
      TariffAnswer answer = CallTarif(rules_, zone_, at_(context_, from_));
      band_ = answer.tariffBand;
      until_ = from_ + std::max<int32_t>(1, answer.secondsToChange);
    }
    return band_;
  }

 private:
  const Rules& rules_;
  uint16_t zone_;
  MomentAt at_;
  void* context_;
  int64_t from_ = 0, until_ = 0;
  uint8_t band_ = 0;
};

// The rounded total in hundredths of a sum in sixtieths of a ten-thousandth.
uint32_t Rounded(int64_t sum, const BillRule& rule) {
  const int64_t capped = rule.cap > 0 ? std::min(sum, rule.cap * kPerSecond) : sum;
  int64_t hundredths;
  if (rule.rounding > 0) {
    const int64_t grid = rule.rounding * kPerSecond;
    hundredths = (std::max<int64_t>(capped, rule.minimum * kPerSecond) + grid - 1) / grid * rule.rounding / 100;
  } else {
    hundredths = (std::max<int64_t>(capped, rule.minimum * kPerSecond) + 50 * kPerSecond) / (100 * kPerSecond);
  }
  if (rule.cap > 0) hundredths = std::min(hundredths, rule.cap / 100);
  return static_cast<uint32_t>(std::min<int64_t>(hundredths, UINT32_MAX));
}

// A step's price: its length at the price per minute of its band, the later price from its minute.
int64_t StepPrice(const BillRule& rule, int64_t billedStart, int32_t length) {
  const bool later = rule.laterMinutePrice >= 0 && billedStart >= int64_t{rule.laterFromMinute} * 60;
  return (later ? rule.laterMinutePrice : rule.minutePrice) * length;
}

}  // namespace

std::optional<CallBill> BillCall(const Rules& rules, uint16_t zone, int32_t seconds, MomentAt at, void* context) {
  const Zone& z = ZoneOf(rules, zone);
  Bands bands(rules, zone, at, context);
  const BillRule& first = z.units[bands.At(0)].bill;
  if (!first.present) return std::nullopt;

  CallBill bill;
  const int64_t d = std::max<int32_t>(seconds, 0);
  int64_t sum = first.callPrice * kPerSecond;
  // Steps are laid from the end of the free seconds; a step is charged once the call has run into it.
  int64_t billed = 0;  // start of the next step, in seconds of billed time
  int steps = 0;
  auto stepLength = [&](int64_t start) { return start == 0 ? first.firstStep : first.nextStep; };
  auto ruleAt = [&](int64_t callSecond) -> const BillRule& {
    const BillRule& rule = z.units[bands.At(callSecond)].bill;
    return rule.present ? rule : first;
  };
  while (first.freeSeconds + billed < d && steps < kMaxSteps) {
    const int64_t callSecond = first.freeSeconds + billed;
    const int32_t length = stepLength(billed);
    sum += StepPrice(ruleAt(callSecond), billed, length);
    bill.stepStart = static_cast<int32_t>(callSecond);
    bill.stepLength = length;
    billed += length;
    ++steps;
  }
  bill.amount = Rounded(sum, first);
  const BillRule& now = ruleAt(d);
  bill.band = bands.At(d);
  bill.minutePrice = now.laterMinutePrice >= 0 && d - first.freeSeconds >= int64_t{now.laterFromMinute} * 60
                         ? now.laterMinutePrice
                         : now.minutePrice;
  if (d < first.freeSeconds || (first.cap > 0 && bill.amount >= first.cap / 100)) bill.stepLength = 0;

  // The next rise: the first later step whose charge shows in the rounded total.
  for (int more = 0; more < 100'000 && steps + more < kMaxSteps; ++more) {
    if (first.cap > 0 && Rounded(sum, first) >= first.cap / 100) break;
    const int64_t callSecond = first.freeSeconds + billed;
    sum += StepPrice(ruleAt(callSecond), billed, stepLength(billed));
    billed += stepLength(billed);
    if (Rounded(sum, first) > bill.amount) {
      bill.nextRise = static_cast<int32_t>(callSecond + 1);
      break;
    }
  }
  return bill;
}

}  // namespace kl::kostar03
