#pragma once
// How the log's lines are read: the version line, the runs and their fields. The one home of the
// format's reading, for the writer of the file, the streaming reader and the log's users alike.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kl {

// Entries the viewer lists of a file: the header's five lines, then whatever follows.
constexpr uint32_t kLogHeaderEntryCount = 5;
// The longest entry: the rest of a longer line is skipped.
constexpr size_t kLogEntryMaxLength = 80;

// Reads the leading integer of the first line as a 16-bit value, as the old runtime's atoi did:
// blanks, a sign, digits; anything else ends it.
class LogVersionParser {
 public:
  // True once the value is known; the bytes after it do not matter.
  bool Feed(std::string_view bytes);
  uint16_t Value() const { return negative_ ? static_cast<uint16_t>(-value_) : value_; }

 private:
  bool started_ = false;
  bool negative_ = false;
  uint16_t value_ = 0;
};

// What a version line's value says: 1, 256 and 257 are read.
enum class LogVersion { Readable, Newer, Older };
LogVersion ClassifyLogVersion(uint16_t value);

// A run as the log holds it: a start line ("> ") and the end line (two blanks) right after it.
struct LogRun {
  uint32_t startEntry = 0;  // the start line's place among the entries after the version line
  std::string_view start;   // UTF-8
  std::string_view end;
  int64_t charges = 0;  // of the end line, as LogCharges reads them
  bool startAscii = false, endAscii = false;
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
// The fields of a run the reader found (its charges already read).
LogRunFields ParseLogRun(const LogRun& run);

// The mode marks a start line contains, in any case: one bit each.
enum LogModeMark : uint8_t { kMarkAuto = 1, kMarkFax = 2, kMarkManual = 4, kMarkRouter = 8 };
uint8_t LogModeMarks(std::string_view start);

// Whether a text holds no byte above 127.
bool IsAscii(std::string_view text);
// Whether the text in lower case contains lowerPart (ASCII letters only are lowered).
bool ContainsLowered(std::string_view text, std::string_view lowerPart);
// `count` characters of a UTF-8 text from character `from` on (all of the rest for npos).
std::string_view Utf8Chars(std::string_view text, size_t from, size_t count = std::string_view::npos);
// Utf8Chars for a text already known to be ASCII or not.
std::string_view Utf8Chars(std::string_view text, bool ascii, size_t from, size_t count);
// Whether a text is a date dd.mm.yyyy (digits and dots in their places).
bool IsLogDate(std::string_view date);
// A date dd.mm.yyyy as yyyymmdd; -1 for any other text.
int32_t LogDateKey(std::string_view date);

}  // namespace kl
