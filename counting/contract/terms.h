#pragma once
// A contract as the [Vertrag] section of a rules file states it: base fee, billing period, flat
// rates, pools of included minutes, minimum spend and cost limit. What it adds over a period is
// the program's to count; the rules library knows nothing of it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kl {

// Days since 1970-01-01 of a civil date, and back.
int64_t DayNumber(int year, int month, int day);
struct CivilDate {
  int year, month, day;
};
CivilDate DateOfDay(int64_t dayNumber);

struct BillingPeriod {
  int64_t first = 0, end = 0;  // day numbers: the period runs from first up to end, exclusive
};

// Included minutes shared by the zones named, or a flat rate (optionally with fair-use hours).
struct Allowance {
  bool flat = false;
  int64_t seconds = -1;  // how much the period includes; -1 without limit
  std::vector<std::string> zones;
};

struct ContractTerms {
  int64_t baseFee = 0;  // hundredths per period
  // The period: monthly from a day of the month, or every `everyDays` days from `anchorDay`.
  int monthDay = 1;
  int everyDays = 0;
  int64_t anchorDay = 0;
  std::vector<Allowance> allowances;
  int64_t minimumSpend = -1;  // hundredths; -1 none
  int64_t costLimit = -1;

  // The allowance a zone draws on: the first naming it; -1 for none.
  int AllowanceOf(std::string_view zoneName) const;
  BillingPeriod PeriodOf(int64_t dayNumber) const;
};

struct ContractRead {
  std::optional<ContractTerms> terms;  // empty without a [Vertrag] section
  std::vector<std::string> faults;     // "Zeile 12: ..." for each line not understood
};

// The [Vertrag] section of a rules file's text (UTF-8); lines it cannot read are told and left out.
ContractRead ReadContract(std::string_view text);
// The same from the file at path; a file that cannot be read has no contract.
ContractRead ReadContractFile(const std::string& path);

}  // namespace kl
