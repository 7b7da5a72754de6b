/*
 * Takes the log's lines apart: version number, dates, charges, durations and mode marks.
 * ParseLogRun splits an end line at its tabs and hands the pieces to the small parsers, which
 * report unreadable text by -1 or an empty result and not by an exception. Dates and times stand
 * at fixed character positions, so Utf8Chars counts characters, with a shortcut to plain byte
 * offsets where the text is ASCII. The search for marks ignores ASCII case and expects its
 * patterns in lower case.
 */
#include "counting/log_format.h"

#include <algorithm>
#include <cstring>

namespace kl {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsLowered(std::string_view text, size_t at, std::string_view lowerPart) {
  if (at + lowerPart.size() > text.size()) return false;
  for (size_t k = 0; k < lowerPart.size(); ++k) {
    if (LowerAscii(text[at + k]) != lowerPart[k]) return false;
  }
  return true;
}

// mm:ss or h:mm:ss in seconds; -1 for any other text.
int64_t DurationSeconds(std::string_view text) {
  int64_t total = 0, part = 0;
  int parts = 0, digits = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      // At most nine digits a part keep the sum far inside 64 bits.
      if (++digits > 9) return -1;
      part = part * 10 + (c - '0');
    } else if (c == ':' && digits > 0) {
      // "1:02:05" runs through 1, then 62, then 62 * 60 + 5 = 3725. Parts are not held below 60,
      // so "90:00" is 5400.
      total = total * 60 + part;
      part = 0, digits = 0, ++parts;
    } else {
      return -1;
    }
  }
  // parts counts the colons: one or two are allowed, and digits must follow the last.
  if (digits == 0 || parts < 1 || parts > 2) return -1;
  return total * 60 + part;
}

std::string_view ModeOf(std::string_view start) {
  // A line may carry several marks; the first match in this order wins.
  const uint8_t marks = LogModeMarks(start);
  if (marks & kMarkFax) return "auto: Fax";
  if (marks & kMarkAuto) return "auto";
  if (marks & kMarkManual) return "manuell";
  if (marks & kMarkRouter) return "Router";
  return {};
}

// A byte that stands a few places on: a plain loop finds it sooner than a call of memchr.
size_t FindIn(std::string_view text, char c, size_t from = 0) {
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == c) return i;
  }
  return std::string_view::npos;
}

}  // namespace

// Returns true once a character ends the number and false while more may follow, so the bytes can
// come in pieces. Blanks and a sign count only before the first other character.
bool LogVersionParser::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (!started_ && (c == ' ' || c == '\t')) continue;
    const bool sign = !started_ && (c == '-' || c == '+');
    started_ = true;
    if (sign) {
      negative_ = c == '-';
    } else if (c >= '0' && c <= '9') {
      // Wraps at 16 bits: 65793 reads as 257.
      value_ = static_cast<uint16_t>(value_ * 10 + (c - '0'));
    } else {
      return true;
    }
  }
  return false;
}

LogVersion ClassifyLogVersion(uint16_t value) {
  // The high byte is judged first: 512 (0x0200) is newer, 2 and 0 are older, 257 (0x0101) is
  // readable.
  if ((value >> 8) > 1) return LogVersion::Newer;
  if (value == 0 || (value & 0xFF) > 1) return LogVersion::Older;
  return LogVersion::Readable;
}

// Eight bytes at a time: the reader asks this of every line.
bool IsAscii(std::string_view text) {
  uint64_t high = 0;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    // memcpy reads the word from an address that need not be aligned for it.
    std::memcpy(&word, text.data() + i, 8);
    high |= word;
  }
  for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
  return (high & 0x8080808080808080ull) == 0;
}

// Reads the field after the first tab as hundredths by skipping its first point: "2.34 DM" goes
// through 2 and 23 to 234, and the blank ends the number. Empty when there is no tab or no digit.
std::optional<int64_t> LogCharges(std::string_view end) {
  const size_t tab = end.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  const std::string_view field = end.substr(tab + 1);
  const size_t dot = FindIn(field, '.');
  int64_t value = 0;
  size_t digits = 0;
  for (size_t i = 0; i < field.size(); ++i) {
    if (i == dot) continue;
    const char c = field[i];
    if (c < '0' || c > '9') break;
    // More digits than any sum can use: not a charge this program wrote.
    if (++digits > 15) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (digits == 0) return std::nullopt;
  return value;
}

std::string_view Utf8Chars(std::string_view text, bool ascii, size_t from, size_t count) {
  if (!ascii) return Utf8Chars(text, from, count);
  // substr throws when it starts past the end, so a line that is too short gives an empty view
  // here.
  return from >= text.size() ? std::string_view() : text.substr(from, count);
}

std::string_view Utf8Chars(std::string_view text, size_t from, size_t count) {
  // Only the bytes up to the wanted end must be ASCII for characters and bytes to agree; an umlaut
  // further on does no harm. The test for npos keeps from + count from wrapping.
  const size_t prefix = count == std::string_view::npos ? text.size() : std::min(text.size(), from + count);
  if (IsAscii(text.substr(0, prefix))) return from >= text.size() ? std::string_view() : text.substr(from, count);
  // Gives the byte at which a character begins by passing over continuation bytes (10xxxxxx), or
  // the text's size if there are fewer characters. In "Mö 03", character 3 is byte 4, as ö takes
  // two.
  auto offset = [text](size_t chars) {
    size_t i = 0;
    for (; i < text.size(); ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
      if (chars-- == 0) break;
    }
    return i;
  };
  const size_t begin = offset(from);
  if (count == std::string_view::npos) return text.substr(begin);
  const size_t end = offset(from + count);
  return text.substr(begin, end - begin);
}

bool ContainsLowered(std::string_view text, std::string_view lowerPart) {
  if (lowerPart.empty()) return true;
  const char first = lowerPart.front();
  // The jump with find is exact about case, so it is used only if the first character is no
  // letter; a letter could stand in the text as a capital.
  const bool letter = first >= 'a' && first <= 'z';
  for (size_t i = 0; i + lowerPart.size() <= text.size(); ++i) {
    // The marks searched for begin with a blank or a parenthesis: jump to the next one.
    if (!letter) {
      i = text.find(first, i);
      if (i == std::string_view::npos || i + lowerPart.size() > text.size()) return false;
    }
    if (StartsLowered(text, i, lowerPart)) return true;
  }
  return false;
}

// One look at each parenthesis for all three marks.
uint8_t LogModeMarks(std::string_view start) {
  uint8_t marks = 0;
  for (size_t i = start.find('('); i != std::string_view::npos;) {
    // No mark holds a second parenthesis: the next one is searched for after the mark found.
    size_t next = i + 1;
    if (StartsLowered(start, i, "(auto)")) marks |= kMarkAuto, next = i + 6;
    if (StartsLowered(start, i, "(auto: fax)")) marks |= kMarkFax, next = i + 11;
    if (StartsLowered(start, i, "(manuell)")) marks |= kMarkManual, next = i + 9;
    // This mark has no closing parenthesis, so further text may follow the word.
    if (StartsLowered(start, i, "(router")) marks |= kMarkRouter, next = i + 7;
    i = start.find('(', next);
  }
  return marks;
}

bool IsLogDate(std::string_view date) {
  // A character below '0' wraps to a large unsigned value and fails the same comparison. The size
  // is tested before any digit is read. Only the form is checked: "99.99.2027" passes.
  const auto digit = [&date](size_t at) { return static_cast<unsigned char>(date[at] - '0') <= 9; };
  return date.size() == 10 && date[2] == '.' && date[5] == '.' && digit(0) && digit(1) && digit(3) && digit(4) &&
         digit(6) && digit(7) && digit(8) && digit(9);
}

int32_t LogDateKey(std::string_view date) {
  if (!IsLogDate(date)) return -1;
  const auto digit = [&date](size_t at) { return date[at] - '0'; };
  const int32_t year = ((digit(6) * 10 + digit(7)) * 10 + digit(8)) * 10 + digit(9);
  // "03.01.2027" becomes 20270103, so comparing keys compares dates.
  return year * 10000 + (digit(3) * 10 + digit(4)) * 100 + digit(0) * 10 + digit(1);
}

std::optional<LogRunFields> ParseLogRun(std::string_view start, std::string_view end) {
  const std::optional<int64_t> charges = LogCharges(end);
  if (!charges) return std::nullopt;
  return ParseLogRun(LogRun{0, start, end, *charges, IsAscii(start), IsAscii(end)});
}

LogRunFields ParseLogRun(const LogRun& logRun) {
  const std::string_view end = logRun.end;
  std::string_view fields[4];  // date and time, charges, duration, zone
  size_t begin = 0;
  for (size_t i = 0; i < 4; ++i) {
    const size_t tab = end.find('\t', begin);
    // Fields missing at the end of the line stay empty; text after a fourth tab is ignored.
    fields[i] = end.substr(begin, tab == std::string_view::npos ? std::string_view::npos : tab - begin);
    if (tab == std::string_view::npos) break;
    begin = tab + 1;
  }
  LogRunFields run;
  // Both lines begin with two characters, the weekday and a blank: the date stands at 6 to 15.
  run.startDate = Utf8Chars(logRun.start, logRun.startAscii, 5, 10);
  run.startTime = Utf8Chars(logRun.start, logRun.startAscii, 16, 8);
  run.endDate = Utf8Chars(end, logRun.endAscii, 5, 10);
  run.endTime = Utf8Chars(end, logRun.endAscii, 16, 8);
  run.mode = ModeOf(logRun.start);
  run.charges = logRun.charges;
  const size_t blank = FindIn(fields[1], ' ');
  run.currency = blank == std::string_view::npos ? std::string_view() : fields[1].substr(blank + 1);
  run.duration = fields[2];
  // -1 if the duration cannot be read; the run is returned all the same.
  run.seconds = DurationSeconds(run.duration);
  run.zone = fields[3];
  return run;
}

}  // namespace kl
