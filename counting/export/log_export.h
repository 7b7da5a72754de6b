#pragma once
// The log's runs for other programs: CSV for spreadsheets, and the months by zone as text or as
// one HTML page. Written piece by piece as the log is read, so that memory stays flat.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "counting/log_reader.h"

namespace kl {

// "de": ";" and decimal comma, what German spreadsheets open by a double click (with a byte order
// mark, so that they read UTF-8); international: "," and decimal point, no mark.
enum class CsvDialect { German, International };

// The dialect of the decimal separator of the locale the environment names (LC_ALL, LC_NUMERIC,
// LANG): German for a comma. A locale the system does not have counts as the C locale.
CsvDialect DialectOfLocale();

// A failure's errno as a German sentence, e.g. "Kein Speicherplatz mehr auf dem Gerät.".
std::string ErrorText(int error);

// Where export text goes, piece by piece.
class TextOut {
 public:
  virtual ~TextOut() = default;
  virtual void Write(std::string_view bytes) = 0;
};

class StringOut : public TextOut {
 public:
  void Write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

// Into a file descriptor, in blocks; after the first failure it writes nothing more and keeps
// that failure's errno.
class FdOut : public TextOut {
 public:
  explicit FdOut(int fd = -1) : fd_(fd) {}
  void Write(std::string_view bytes) override;
  // Writes what is held back; 0 or the errno of the first failure.
  int Flush();

 private:
  void Drain(std::string_view bytes);
  int fd_;
  int error_ = 0;
  std::string held_;
};

// Takes the runs one by one, as the reader finds them.
class RunSink {
 public:
  virtual ~RunSink() = default;
  virtual void Add(const LogRunFields& run) = 0;
};

// The runs as CSV (RFC 4180, UTF-8, CR LF): a header line, then one line per run: date (ISO, of
// the end: the day the run counts for), date of the start, start time, end time, duration in
// seconds, mode, zone, charges, currency. A text a spreadsheet would take for a formula is
// written with a leading apostrophe.
class CsvWriter : public RunSink {
 public:
  CsvWriter(CsvDialect dialect, TextOut& out);
  void Add(const LogRunFields& run) override;
  // Writes the lines held back: they go out in blocks of 64 KiB, and the rest only here.
  void Finish();

 private:
  void Field(std::string_view field);
  void Date(std::string_view date);
  CsvDialect dialect_;
  char separator_;
  bool quoted_[256] = {};  // the bytes that make a field quoted
  TextOut& out_;
  std::string line_;
};

// A date dd.mm.yyyy as yyyy-mm-dd; any other text as it is.
std::string IsoDate(std::string_view date);
// "2026-12-21" or "21.12.2026", a day of the calendar, as 20261221; -1 for any other text.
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
  // A sum went past what 64 bits hold: the totals are not to be shown.
  bool Overflowed() const { return overflowed_; }

 private:
  struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  struct Month {
    MonthTotal total;
    std::unordered_map<std::string, size_t, StringHash, std::equal_to<>> zoneIndex;
  };
  std::map<std::pair<std::string, std::string>, Month> months_;  // by (yyyy-mm, currency)
  Month* last_ = nullptr;  // runs of one month come together: the month of the run before is tried first
  bool overflowed_ = false;
};

// Adds value to sum; false (and sum unchanged) when the result would not fit.
bool AddChecked(int64_t& sum, int64_t value);

std::string MonthsText(const std::vector<MonthTotal>& months, CsvDialect numbers);
// One self-contained page (no scripts, nothing fetched) with a bar per month.
std::string MonthsHtml(const std::vector<MonthTotal>& months, CsvDialect numbers);

// A file written through a temporary one beside it, so that the target is replaced whole or left
// as it was. Temporaries an interrupted export left beside it are removed first.
class ExportFile {
 public:
  explicit ExportFile(std::string path);
  ~ExportFile();
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;
  TextOut& Out() { return out_; }
  // Writes the rest and puts the file in its place; 0 or the errno of the failure.
  int Commit();

 private:
  std::string path_;
  std::string temp_;  // the named temporary; empty while the file has no name
  int fd_ = -1;
  int error_ = 0;
  FdOut out_;
};

// Removes the temporaries of exports that ended before their file was in place, beside path:
// named as path or as the viewer's default names with six characters added, and held open by no
// export that still runs.
void RemoveExportLeftovers(const std::string& path);

// Hundredths as "12,34" or "12.34".
std::string Amount(int64_t hundredths, CsvDialect numbers);
void AppendAmount(std::string& out, int64_t hundredths, CsvDialect numbers);

}  // namespace kl
