/*
 * Bills calls by a tariff library and charges them against a contract's allowances. BillsOf turns
 * a zone name and a start into a function from seconds to amount and billed time, and
 * ChargeUnderContract asks that function how to split a call between allowance and charge.
 * PeriodBill::Add books the split; the seconds used so far decide the next call's charge, so calls
 * must be added in the order in which they are to draw on the allowance.
 */
#include "counting/contract/pricing.h"

#include <algorithm>
#include <map>

namespace kl {

CallBills BillsOf(const TariffLibrary& library) {
  auto codes = std::make_shared<std::map<std::string, uint16_t>>();
  const uint16_t layout = library.Zones(0);
  // The low byte of the layout counts the zones of group 0, the high byte gives the last further
  // group: 0x0203 means three zones there, then groups 1 and 2. Of zones sharing a name, emplace
  // keeps the first.
  for (int g = 0; g <= std::min(layout >> 8, 5); ++g) {
    const int count = g == 0 ? layout & 0xFF : library.Zones(uint16_t(g)) & 0xFF;
    for (int z = 1; z <= count; ++z) codes->emplace(library.Name(0, uint16_t(256 * g + z)), uint16_t(256 * g + z));
  }
  // The map is shared with the returned function, but the library is only referred to and must
  // outlive the bills.
  return [&library, codes](const std::string& zone, int64_t start) -> CallBill {
    const auto code = codes->find(zone);
    if (code == codes->end()) return [](int32_t) { return BillAt{}; };
    const uint16_t z = code->second;
    if (library.Charge(z, start, 1)) {
      return [&library, z, start](int32_t seconds) {
        const std::optional<KostarCharge> c = library.Charge(z, start, seconds);
        if (!c) return BillAt{};
        // No step runs in free seconds (nothing billed yet) or once the cap is reached (all is).
        const int64_t billed = c->stepLength > 0 ? int64_t{c->stepStart} + c->stepLength : c->amount == 0 ? 0 : seconds;
        return BillAt{c->amount, billed};
      };
    }
    const TariffAnswer a = library.Call(z);
    const int64_t unit = std::max<int32_t>(a.unitLength, 1);
    return [a, unit](int32_t seconds) {
      // A unit counts as soon as it begins: with a unitLength of 6000, 59 s bill one unit and 60 s
      // already two.
      const int64_t units = int64_t{seconds} * 100 / unit;
      return BillAt{int64_t{a.connectionPrice} + a.unitPrice * (units + 1), (units + 1) * unit / 100};
    };
  };
}

int64_t AllowanceLeft(const ContractTerms& terms, const AllowanceUse& used, int allowance) {
  const int64_t included = terms.allowances[size_t(allowance)].seconds;
  return included < 0 ? -1 : std::max<int64_t>(0, included - used[size_t(allowance)]);
}

ContractCharge ChargeUnderContract(const ContractTerms& terms, std::string_view zone, int32_t seconds,
                                   int64_t tariffCharge, const AllowanceUse& used, const CallBill& bill) {
  ContractCharge result;
  result.allowance = terms.AllowanceOf(zone);
  if (result.allowance < 0) {
    result.charge = tariffCharge;
    return result;
  }
  const int64_t left = AllowanceLeft(terms, used, result.allowance);
  result.leftBefore = left;
  const int64_t billed = bill(seconds).billed;
  if (left < 0 || billed <= left) {
    result.taken = billed;
  } else if (left == 0) {
    result.charge = tariffCharge;
  } else {
    result.taken = left;
    // With 60 s units at 30 each and 60 s left, a call of 150 s costs 90 - 60 = 30, as the bill at
    // 60 s already holds the second unit.
    result.charge = std::max<int64_t>(0, tariffCharge - bill(int32_t(left)).amount);
  }
  return result;
}

ContractCharge PeriodBill::Add(const ContractTerms& terms, const std::string& zone, int32_t seconds,
                               const CallBill& bill) {
  const ContractCharge c = ChargeUnderContract(terms, zone, seconds, bill(seconds).amount, used, bill);
  if (c.allowance >= 0) used[size_t(c.allowance)] += c.taken;
  charges += c.charge;
  auto z = std::find_if(zones.begin(), zones.end(), [&](const Zone& each) { return each.name == zone; });
  if (z == zones.end()) z = zones.insert(zones.end(), Zone{zone});
  ++z->calls;
  z->seconds += seconds;
  z->charges += c.charge;
  return c;
}

int64_t PeriodBill::Total(const ContractTerms& terms) const {
  // A minimum of -1 changes nothing, and the base fee does not count towards it.
  return terms.baseFee + std::max(charges, terms.minimumSpend);
}

}  // namespace kl
