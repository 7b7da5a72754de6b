#pragma once
// What the runs of a log would have cost with another tariff library: each run priced again at its
// own start moment, for its duration, in the zone of the same name, counted as the counter counts.
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "counting/export/log_export.h"
#include "counting/log_reader.h"
#include "tariff/tariff_binding.h"

namespace kl {

// Makes the library's clock read a moment (seconds since the epoch), or the real time again.
using ImposeMoment = std::function<void(std::optional<std::time_t>)>;

// The zone codes of a bound library by their names, as its zone menu lists them.
std::vector<std::pair<std::string, uint16_t>> ZonesByName(const TariffLibrary& library);

// The longest run priced again: a call of more than 31 days is no call the log can hold.
constexpr int64_t kLongestRepricedRun = int64_t{31} * 24 * 3600;
// The most answers asked for one run: far more tariff changes than 31 days have.
constexpr int kMostAnswersPerRun = 10000;

// The charges, in hundredths, of a run of `seconds` from the local moment `start` in `zone`: the
// bill where the library bills the zone by the call's duration, else the once-a-second counting
// with its tariff changes, the library asked at the start and after each
// change at the moment it falls on. Empty when the library would be asked more than
// kMostAnswersPerRun times.
std::optional<int64_t> PriceRun(const TariffLibrary& library, uint16_t zone, std::time_t start, int64_t seconds,
                                const ImposeMoment& impose);

// Names the system's zone file in TZ when TZ is unset: the C library then reads the zone once,
// where it would check the file at every conversion of a local time. The zone stays the same.
void ReadLocalZoneOnce();

// The local moment of a run's start line; empty when its date or time cannot be read.
std::optional<std::time_t> StartMoment(const LogRunFields& run);

// Prices each run as it comes; the months side by side, the log's sums and the library's, and the
// runs it could not price (the first kMostListedApart of them, then their count).
class Repricer : public RunSink {
 public:
  Repricer(const TariffLibrary& library, ImposeMoment impose, CsvDialect numbers);
  void Add(const LogRunFields& run) override;
  std::string Text() const;
  // A sum went past what 64 bits hold: the sums are not to be shown.
  bool Overflowed() const { return overflowed_; }
  static constexpr int64_t kMostListedApart = 1000;

 private:
  struct Month {
    int64_t runs = 0, logged = 0, priced = 0;
  };
  const TariffLibrary& library_;
  ImposeMoment impose_;
  CsvDialect numbers_;
  std::vector<std::pair<std::string, uint16_t>> zones_;
  std::map<std::pair<std::string, std::string>, Month> months_;  // (yyyy-mm, the log's currency)
  void PutApart(const LogRunFields& run, const char* why);
  std::string apart_;
  int64_t apartCount_ = 0;
  bool overflowed_ = false;
};

}  // namespace kl
