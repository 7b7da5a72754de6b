/*
 * Turns logged calls into bills per billing period and renders these as text, as an HTML page or
 * as a table comparing contracts. CallOfRun makes the calls, BillPeriods picks the periods, and
 * BillPeriodsLike adds each call to the period its start day falls in; the text functions only
 * read the finished bills. For a comparison, BindContract readies the rules library for one
 * contract, and ContractComparison::Add prices the calls over the periods that the first contract
 * set.
 */
#include "counting/contract/period_bills.h"

#include <algorithm>
#include <cstdio>

#include "counting/contract/period_log.h"

namespace kl {
namespace {

// The remainders bound each number's width, so that the text fits the buffer.
std::string DateText(int64_t day) {
  const CivilDate d = DateOfDay(day);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d", d.day % 100, d.month % 100, d.year % 10000);
  return buffer;
}

// 125 seconds give "2:05 Min.".
std::string Minutes(int64_t seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%lld:%02lld Min.", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return buffer;
}

std::string Padded(std::string text, size_t width) {
  size_t shown = 0;
  // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are skipped,
  // so umlauts and the euro sign do not shift the columns.
  for (unsigned char c : text) shown += (c & 0xC0) != 0x80;
  if (shown < width) text.append(width - shown, ' ');
  return text;
}

std::string AllowanceName(const Allowance& a) {
  std::string name = a.flat ? "Flat" : "Inklusiv";
  for (size_t i = 0; i < a.zones.size(); ++i) name += (i == 0 ? " " : "; ") + a.zones[i];
  return name;
}

}  // namespace

// A false return leaves the call untouched. Lengths beyond the 32-bit range are capped rather than
// wrapped.
bool CallOfRun(const LogRunFields& run, BilledCall& call) {
  const std::optional<int64_t> day = LogDayNumber(run.startDate);
  const std::optional<int64_t> start = LogStartMoment(run);
  if (!day || !start || run.seconds < 0) return false;
  call = {std::string(run.zone), *day, *start, int32_t(std::min<int64_t>(run.seconds, INT32_MAX))};
  return true;
}

std::vector<PeriodBill> BillPeriodsLike(const ContractTerms& terms, const std::vector<BillingPeriod>& periods,
                                        const std::vector<BilledCall>& calls, const CallBills& bills) {
  std::vector<PeriodBill> out;
  for (const BillingPeriod& p : periods) out.emplace_back(terms, p);
  // Calls are added in the order given, which matters because each one uses up allowance that
  // later ones then lack.
  for (const BilledCall& call : calls) {
    for (PeriodBill& bill : out) {
      // The end day is exclusive, so a call on the day a period ends belongs to the next one.
      if (call.startDay >= bill.period.first && call.startDay < bill.period.end) {
        bill.Add(terms, call.zone, call.seconds, bills(call.zone, call.start));
      }
    }
  }
  return out;
}

std::vector<PeriodBill> BillPeriods(const ContractTerms& terms, const std::vector<BilledCall>& calls,
                                    const CallBills& bills, int count) {
  std::vector<BillingPeriod> periods;
  if (count > 0 && !calls.empty()) {
    // The latest start day is searched for, so the calls need not be sorted by date.
    int64_t day = std::max_element(calls.begin(), calls.end(), [](const BilledCall& a, const BilledCall& b) {
                    return a.startDay < b.startDay;
                  })->startDay;
    for (int i = 0; i < count; ++i) {
      periods.insert(periods.begin(), terms.PeriodOf(day));
      // The day before a period's first day lies in the period before it; inserting at the front
      // keeps the oldest first. Periods without calls are included here, unlike in the branch
      // below.
      day = periods.front().first - 1;
    }
  } else {
    for (const BilledCall& call : calls) {
      const BillingPeriod p = terms.PeriodOf(call.startDay);
      // Periods of one contract are told apart by their first day, so several calls in the same
      // period list it once.
      if (std::none_of(periods.begin(), periods.end(), [&](const BillingPeriod& q) { return q.first == p.first; })) {
        periods.push_back(p);
      }
    }
    std::sort(periods.begin(), periods.end(),
              [](const BillingPeriod& a, const BillingPeriod& b) { return a.first < b.first; });
  }
  return BillPeriodsLike(terms, periods, calls, bills);
}

std::string PeriodText(const BillingPeriod& period) {
  // The end is exclusive, so a period from 15.01. with its end at 15.02. reads as lasting to
  // 14.02.
  return DateText(period.first) + " – " + DateText(period.end - 1);
}

std::string Euros(int64_t hundredths) {
  char buffer[40];
  // The sign is printed separately because the division would lose it for small amounts: -5
  // becomes "-0,05 €", where -5 / 100 alone is 0.
  const int64_t a = hundredths < 0 ? -hundredths : hundredths;
  std::snprintf(buffer, sizeof buffer, "%s%lld,%02lld €", hundredths < 0 ? "-" : "", static_cast<long long>(a / 100),
                static_cast<long long>(a % 100));
  return buffer;
}

std::string PeriodsText(const ContractTerms& terms, const std::vector<PeriodBill>& bills) {
  std::string out;
  for (const PeriodBill& bill : bills) {
    out += "Abrechnungszeitraum " + PeriodText(bill.period) + "\n";
    for (const PeriodBill::Zone& z : bill.zones) {
      out += "  " + Padded(z.name, 24) + Padded(std::to_string(z.calls) + (z.calls == 1 ? " Anruf" : " Anrufe"), 12) +
             Padded(Minutes(z.seconds), 14) + Euros(z.charges) + "\n";
    }
    for (size_t i = 0; i < terms.allowances.size(); ++i) {
      const Allowance& a = terms.allowances[i];
      // The used seconds run parallel to the allowances of the terms, so the bills must have been
      // made with these same terms.
      out += "  " + AllowanceName(a) + ": " + Minutes(bill.used[i]) + " verbraucht";
      // A negative size means the allowance has no limit, so nothing is stated as left. Use beyond
      // the limit shows as 0:00 left.
      if (a.seconds >= 0) out += ", " + Minutes(std::max<int64_t>(0, a.seconds - bill.used[i])) + " übrig";
      out += "\n";
    }
    out += "  Gebühren über das Inklusive hinaus: " + Euros(bill.charges) + "\n";
    if (terms.minimumSpend > bill.charges) out += "  Mindestumsatz: " + Euros(terms.minimumSpend) + "\n";
    out += "  Grundgebühr: " + Euros(terms.baseFee) + "\n";
    out += "  Summe laut Rechnung: " + Euros(bill.Total(terms)) + "\n\n";
  }
  return out;
}

std::string PeriodsHtml(const ContractTerms& terms, const std::vector<PeriodBill>& bills) {
  // Starting at 1 keeps the bar's division valid when there are no bills or all totals are zero.
  // The largest total gets 100 percent: with 4000 as the most, 1000 gives 25.
  int64_t most = 1;
  for (const PeriodBill& bill : bills) most = std::max(most, bill.Total(terms));
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"de\"><head><meta charset=\"utf-8\"><title>Kostenlupe: "
      "Abrechnungszeiträume</title></head><body>\n<h1>Abrechnungszeiträume</h1>\n";
  for (const PeriodBill& bill : bills) {
    const int64_t total = bill.Total(terms);
    out += "<h2>" + PeriodText(bill.period) + ": " + Euros(total) + "</h2>\n";
    out += "<div style=\"background:#36c;height:1em;width:" + std::to_string(total * 100 / most) + "%\"></div>\n";
    out += "<pre>" + PeriodsText(terms, {bill}) + "</pre>\n";
  }
  return out + "</body></html>\n";
}

std::string ComparisonText(const std::vector<ContractCosts>& contracts) {
  std::string out;
  if (contracts.empty()) return out;
  out += Padded("Zeitraum", 26);
  for (const ContractCosts& c : contracts) out += Padded(c.name, 16);
  out += "\n";
  std::vector<int64_t> sums(contracts.size(), 0);
  // The first contract's periods set the rows, and the others are read at the same index, so every
  // contract needs bills for the same periods in the same order. ContractComparison::Add provides
  // that.
  for (size_t p = 0; p < contracts[0].bills.size(); ++p) {
    out += Padded(PeriodText(contracts[0].bills[p].period), 26);
    for (size_t i = 0; i < contracts.size(); ++i) {
      const int64_t total = contracts[i].bills[p].Total(contracts[i].terms);
      sums[i] += total;
      out += Padded(Euros(total), 16);
    }
    out += "\n";
  }
  out += Padded("Summe", 26);
  for (int64_t sum : sums) out += Padded(Euros(sum), 16);
  // Among equal sums the contract added first wins.
  const size_t cheapest = size_t(std::min_element(sums.begin(), sums.end()) - sums.begin());
  out += "\n\nAm günstigsten: " + contracts[cheapest].name + " (" + Euros(sums[cheapest]) + ")\n";
  return out;
}

void ContractComparison::Add(std::string name, const ContractTerms& terms, const CallBills& bills) {
  ContractCosts c{std::move(name), terms, {}};
  // The first contract decides the periods. Later ones are billed over the same days even if their
  // own periods would begin on another day, so that the rows compare like with like.
  if (costs_.empty()) {
    c.bills = BillPeriods(terms, calls_, bills, periods_);
    for (const PeriodBill& bill : c.bills) shared_.push_back(bill.period);
  } else {
    c.bills = BillPeriodsLike(terms, shared_, calls_, bills);
  }
  costs_.push_back(std::move(c));
}

std::string BindContract(LibraryLoader& loader, const std::string& path, TariffLibrary& library, ContractTerms& terms,
                         std::vector<std::string>& lineFaults) {
  ContractRead read = ReadContractFile(path);
  // Passed on before any return, so the caller gets the line faults even when the contract cannot
  // be priced.
  lineFaults = std::move(read.faults);
  if (!read.terms) return path + ": kein Abschnitt [Vertrag].";
  // The terms are set before the library is bound, so filled terms do not mean success; only an
  // empty return does.
  terms = *read.terms;
  if (library.Bind(loader, kRulesLibraryName, path) != TariffLibrary::BindResult::Bound) {
    return std::string(kRulesLibraryName) + ": Kann Library nicht laden!";
  }
  if (std::string fault = library.Fault(); !fault.empty()) return path + ": " + fault;
  return "";
}

}  // namespace kl
