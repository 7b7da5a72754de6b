#pragma once
// The router's list of the line's calls, read from the CSV file its web interface exports or from
// the XML its TR-064 interface serves, and the outgoing calls of it that the log lacks, taken into
// the log at their places in time.
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "counting/log_file.h"

namespace kl {

// One call of the list. The router gives its start and its length to the minute only.
struct ListedCall {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;  // local time of the start
  int32_t minutes = -1;                                    // the length, -1 when not given
  bool outgoing = false;
  std::string dialled;  // kept only until the call's zone is found
};

struct CallListRead {
  std::vector<ListedCall> calls;
  uint64_t odd = 0;  // entries that could not be read (a date, a type or a length missing)
  bool cut = false;  // more entries than kMostListedCalls: the rest is not read
};

// More calls than any router keeps; a list beyond it is no call list of a line.
constexpr size_t kMostListedCalls = 100000;

// The CSV of the web interface: "sep=;" perhaps, a header naming the columns (Typ, Datum,
// Rufnummer, Dauer), then one call a line; Windows-1252 or UTF-8.
CallListRead ReadCallListCsv(std::string_view bytes);
// The XML the TR-064 call list URL answers: <Call> elements with Type, Called, Date, Duration.
CallListRead ReadCallListXml(std::string_view xml);

// The local moment of a listed call's start; empty for a date that does not exist.
std::optional<std::time_t> ListedStart(const ListedCall& call);

// How a taken-over call is charged: the zone of its number (as the counter's zone code, or
// TariffLibrary::kNoCharge), the zone's name, and the charges in hundredths of a call of that
// many seconds from that moment (empty when the tariff cannot tell).
struct CallPricing {
  std::function<uint16_t(const std::string& dialled)> zoneOf;
  std::function<std::string(uint16_t zone)> zoneName;
  std::function<std::optional<int64_t>(uint16_t zone, std::time_t start, int64_t seconds)> charges;
  std::string currency;
};

struct TakeOverResult {
  std::vector<LoggedRun> added;  // in time order
  uint64_t present = 0;          // outgoing calls the log already held
  uint64_t unpriced = 0;         // calls the tariff could not price: left out
  std::optional<LogMessage> failure;
};

// The mode word of a run taken from the router's list: its times are the list's minutes.
constexpr std::string_view kRouterMode = "(Router: Minuten)";

// Adds the outgoing calls with a length that the log at logPath does not hold (a run starting
// within a minute of the listed minute with a length within a minute of the listed one) at their places in time, each
// once, through one atomic rewrite of the log. A log that cannot be written stays as it was.
TakeOverResult TakeOverCalls(const std::string& logPath, const std::vector<ListedCall>& calls,
                             const CallPricing& pricing);

// What a take-over did, for a message box: "2 Anrufe übernommen, 2 schon im Protokoll."
std::string TakeOverSummary(const TakeOverResult& result, uint64_t odd);

}  // namespace kl

namespace kl {

class Profile;

// The taken-over runs into the totals of the settings file, in one write; the end line the totals
// took last moves to the log's last run only where that is one of them.
void AddTakenToTotals(Profile& profile, const TakeOverResult& result, const std::string& logPath);

// The call list file a person chose, read whole up to this size.
constexpr size_t kMostCallListBytes = size_t{32} << 20;
// The file's bytes, or the German reason it cannot be read.
bool ReadCallListFile(const std::string& path, std::string& bytes, std::string& why);

}  // namespace kl
