#pragma once
// The log's runs for other programs: CSV for spreadsheets, and the months by zone as text or as
// one HTML page.
#include <cstdint>
#include <string>
#include <vector>

#include "counting/log_reader.h"

namespace kl {

// "de": ";" and decimal comma, what German spreadsheets open by a double click (with a byte order
// mark, so that they read UTF-8); international: "," and decimal point, no mark.
enum class CsvDialect { German, International };

// The dialect of the locale the environment names (LC_ALL, LC_NUMERIC, LANG): German for "de".
CsvDialect DialectOfLocale();

// Takes the runs one by one, as the reader finds them.
class RunSink {
 public:
  virtual ~RunSink() = default;
  virtual void Add(const LogRunFields& run) = 0;
};

// The runs as CSV (RFC 4180, UTF-8, CR LF): a header line, then one line per run: date (ISO, of
// the start), start time, end time, duration in seconds, mode, zone, charges, currency.
class CsvWriter : public RunSink {
 public:
  explicit CsvWriter(CsvDialect dialect);
  void Add(const LogRunFields& run) override;
  const std::string& Text() const { return text_; }
  // Room for about this many bytes of CSV (a log's size is a good guess), so it is not copied
  // again and again as it grows.
  void Reserve(size_t bytes) { text_.reserve(bytes); }

 private:
  void Field(std::string_view field);
  CsvDialect dialect_;
  char separator_;
  std::string text_;
};

// A date dd.mm.yyyy as yyyy-mm-dd; any other text as it is.
std::string IsoDate(std::string_view date);
// "2026-12-21" or "21.12.2026" as 20261221; -1 for any other text.
int32_t DateKeyOfArgument(const std::string& text);

// Per month (of the run's end, as the viewer sums) and currency: the runs, their duration and
// charges per zone, and the month's sum. A log that changed currency never adds one to the other.
struct ZoneTotal {
  std::string zone;
  int64_t runs = 0;
  int64_t seconds = 0;
  int64_t charges = 0;
};
struct MonthTotal {
  std::string month;  // yyyy-mm
  std::string currency;
  std::vector<ZoneTotal> zones;  // in the order first seen
  ZoneTotal sum;
};
class MonthTotaler : public RunSink {
 public:
  void Add(const LogRunFields& run) override;
  // In the order of month and currency.
  std::vector<MonthTotal> Months() const;

 private:
  std::vector<MonthTotal> months_;
  size_t last_ = 0;  // runs of one month come together: the month of the run before is tried first
};

std::string MonthsText(const std::vector<MonthTotal>& months, CsvDialect numbers);
// One self-contained page (no scripts, nothing fetched) with a bar per month.
std::string MonthsHtml(const std::vector<MonthTotal>& months, CsvDialect numbers);

// Writes a whole file through a temporary one beside it, so that a failed write leaves any file
// of that name as it was. False when it could not be written.
bool WriteExportFile(const std::string& path, std::string_view bytes);

// Hundredths as "12,34" or "12.34".
std::string Amount(int64_t hundredths, CsvDialect numbers);
void AppendAmount(std::string& out, int64_t hundredths, CsvDialect numbers);

}  // namespace kl
