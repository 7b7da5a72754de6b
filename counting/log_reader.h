#pragma once
// The one reader of the log file, shared by the log viewer and the export command, so that both
// find the same runs in every file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kl {

// Entries the viewer lists of a file: the header's five lines, then whatever follows.
constexpr uint32_t kLogHeaderEntryCount = 5;
// The longest entry: the rest of a longer line is skipped.
constexpr size_t kLogEntryMaxLength = 80;

// A run as the log holds it: a start line ("> ") and the end line (two blanks) right after it.
struct LogRun {
  uint32_t startEntry = 0;  // the start line's place among the entries after the version line
  std::string_view start;   // UTF-8
  std::string_view end;
};

// What the two lines of a run say: views into them, UTF-8; empty where a line does not say it.
struct LogRunFields {
  std::string_view startDate, startTime;  // dd.mm.yyyy and hh:mm:ss from the start line
  std::string_view endDate, endTime;      // from the end line: the run counts for this day
  std::string_view mode;                  // "manuell", "auto", "auto: Fax", "Router", or empty
  int64_t charges = 0;                    // hundredths
  std::string_view currency;
  std::string_view duration;  // mm:ss or h:mm:ss, as written
  int64_t seconds = -1;       // the duration in seconds, -1 when it cannot be read
  std::string_view zone;
};

// The charges of an end line in hundredths: the text after the first tab with its first "."
// removed, read as a decimal number up to the next blank. Empty when there is no number there.
std::optional<int64_t> LogCharges(std::string_view endLine);
// The fields of a run; empty when its end line holds no charges.
std::optional<LogRunFields> ParseLogRun(std::string_view start, std::string_view end);
// Whether the text in lower case contains lowerPart (ASCII letters only are lowered).
bool ContainsLowered(std::string_view text, std::string_view lowerPart);
// `count` characters of a UTF-8 text from character `from` on (all of the rest for npos).
std::string_view Utf8Chars(std::string_view text, size_t from, size_t count = std::string_view::npos);
// A date dd.mm.yyyy as yyyymmdd; -1 for any other text.
int32_t LogDateKey(std::string_view date);

// Receives a log as the reader goes through it.
class LogVisitor {
 public:
  virtual ~LogVisitor() = default;
  // The file's size, before the first entry.
  virtual void FileSize(uint64_t /*bytes*/) {}
  // Every entry after the version line, in file order, UTF-8, at most 80 characters. Returns
  // false to stop the reading (the log is more than the visitor can hold).
  virtual bool Entry(std::string_view /*line*/) { return true; }
  // Every run, after the entry of its end line. Lines that are no part of a run (and runs whose
  // end line holds no charges) are skipped: counted, but never a run.
  virtual void Run(const LogRun& run) = 0;
};

struct LogReadResult {
  enum class Outcome { Read, CannotOpen, NewerVersion, OlderVersion, Stopped };
  Outcome outcome = Outcome::CannotOpen;
  uint64_t entries = 0;  // entries after the version line
  uint64_t runs = 0;
  uint64_t skipped = 0;  // entries after the header that are no part of a run
};

// Reads the log at path (a regular file only) piece by piece: its memory stays flat whatever the
// file's size. A version other than 1, 256 or 257 reads no entries.
LogReadResult ReadLog(const std::string& path, LogVisitor& visitor);

// Entries held as the viewer shows them, cheaply: a line repeated right after itself (a file of
// empty lines) is kept once with its count.
class LogEntries {
 public:
  void Add(std::string_view line);
  // Room for a file of this size, so that its lines are not copied again as they come.
  void Reserve(uint64_t fileBytes);
  uint64_t Count() const { return count_; }
  std::string_view Line(uint64_t index) const;
  // The bytes it holds, with what each entry costs a list that shows it.
  size_t HeldBytes(size_t bytesPerListRow) const;

 private:
  struct Block {
    uint32_t first;  // the entry it begins with; it runs to the next block's first
    uint32_t begin;  // the line in text_
    uint32_t length;
  };
  std::string text_;
  std::vector<Block> blocks_;
  uint64_t count_ = 0;
};

}  // namespace kl
