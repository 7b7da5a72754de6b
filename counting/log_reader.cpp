#include "counting/log_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "counting/log_file.h"
#include "platform/text_encoding.h"

namespace kl {
namespace {

constexpr size_t kChunk = size_t{1} << 20;

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Eight bytes at a time: the reader asks this of every line.
bool IsAscii(std::string_view text) {
  uint64_t high = 0;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    high |= word;
  }
  for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
  return (high & 0x8080808080808080ull) == 0;
}

// Utf8Chars for a line already known to be ASCII or not.
std::string_view CharsOf(std::string_view line, bool ascii, size_t from, size_t count) {
  if (!ascii) return Utf8Chars(line, from, count);
  return from >= line.size() ? std::string_view() : line.substr(from, count);
}

// mm:ss or h:mm:ss in seconds; -1 for any other text.
int64_t DurationSeconds(std::string_view text) {
  int64_t total = 0, part = 0;
  int parts = 0, digits = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      if (++digits > 9) return -1;
      part = part * 10 + (c - '0');
    } else if (c == ':' && digits > 0) {
      total = total * 60 + part;
      part = 0, digits = 0, ++parts;
    } else {
      return -1;
    }
  }
  if (digits == 0 || parts < 1 || parts > 2) return -1;
  return total * 60 + part;
}

std::string_view ModeOf(std::string_view start) {
  if (ContainsLowered(start, "(auto: fax)")) return "auto: Fax";
  if (ContainsLowered(start, "(auto)")) return "auto";
  if (ContainsLowered(start, "(manuell)")) return "manuell";
  if (ContainsLowered(start, "(router")) return "Router";
  return {};
}

// Goes through the bytes of a file: the version line, then the entries and the runs among them.
class LogParser {
 public:
  explicit LogParser(LogVisitor& visitor) : visitor_(visitor) {}

  // False once the reading ends early (a version not read, or the visitor stops).
  bool Feed(std::string_view bytes) {
    while (!bytes.empty()) {
      const size_t newline = bytes.find('\n');
      const std::string_view piece = bytes.substr(0, newline);
      const bool whole = newline != std::string_view::npos && lineLength_ == 0;
      if (inVersion_) {
        if (!versionDone_) versionDone_ = version_.Feed(piece);
      } else if (!whole) {
        Keep(piece);
      }
      if (newline == std::string_view::npos) return true;
      bytes.remove_prefix(newline + 1);
      if (inVersion_) {
        inVersion_ = false;
        if (!VersionRead()) return false;
      } else if (!EndLine(whole ? piece : std::string_view(line_), whole)) {
        return false;
      }
    }
    return true;
  }

  LogReadResult Finish() {
    if (result_.outcome == LogReadResult::Outcome::Read) {
      if (inVersion_) {
        VersionRead();
      } else if (lineLength_ > 0) {
        EndLine(line_, false);
      }
    }
    if (result_.entries > kLogHeaderEntryCount)
      result_.skipped = result_.entries - kLogHeaderEntryCount - 2 * result_.runs;
    return result_;
  }

 private:
  bool VersionRead() {
    const uint16_t v = version_.Value();
    if ((v >> 8) > 1) {
      result_.outcome = LogReadResult::Outcome::NewerVersion;
    } else if (v == 0 || (v & 0xFF) > 1)
      result_.outcome = LogReadResult::Outcome::OlderVersion;
    return result_.outcome == LogReadResult::Outcome::Read;
  }

  // The line so far, as far as an entry takes it (one byte more for a carriage return).
  void Keep(std::string_view piece) {
    lineLength_ += piece.size();
    if (line_.size() <= kLogEntryMaxLength) {
      line_.append(piece.substr(0, kLogEntryMaxLength + 1 - line_.size()));
    }
  }

  // The line as read straight from the buffer (whole), or as far as Keep took it.
  bool EndLine(std::string_view raw, bool whole) {
    if ((whole || lineLength_ == raw.size()) && !raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    raw = raw.substr(0, kLogEntryMaxLength);
    const std::string_view entry = IsAscii(raw) ? raw : (converted_ = Cp1252ToUtf8(raw));
    const bool goOn = visitor_.Entry(entry);
    const uint64_t index = result_.entries++;
    if (previousIsStart_ && entry.starts_with("  ") && LogCharges(entry)) {
      visitor_.Run(LogRun{static_cast<uint32_t>(index - 1), previous_, entry});
      ++result_.runs;
    }
    previousIsStart_ = index >= kLogHeaderEntryCount && entry.starts_with("> ");
    if (previousIsStart_) previous_.assign(entry);
    line_.clear();
    lineLength_ = 0;
    if (!goOn) result_.outcome = LogReadResult::Outcome::Stopped;
    return goOn;
  }

  LogVisitor& visitor_;
  LogReadResult result_{LogReadResult::Outcome::Read};
  LogVersionParser version_;
  bool inVersion_ = true;
  bool versionDone_ = false;
  std::string line_;
  uint64_t lineLength_ = 0;
  std::string converted_;
  std::string previous_;
  bool previousIsStart_ = false;
};

}  // namespace

std::optional<int64_t> LogCharges(std::string_view end) {
  const size_t tab = end.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  const std::string_view field = end.substr(tab + 1);
  const size_t dot = field.find('.');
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

std::string_view Utf8Chars(std::string_view text, size_t from, size_t count) {
  const size_t prefix = count == std::string_view::npos ? text.size() : std::min(text.size(), from + count);
  if (IsAscii(text.substr(0, prefix))) return from >= text.size() ? std::string_view() : text.substr(from, count);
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
  const bool letter = first >= 'a' && first <= 'z';
  for (size_t i = 0; i + lowerPart.size() <= text.size(); ++i) {
    // The marks searched for begin with a blank or a parenthesis: jump to the next one.
    if (!letter) {
      i = text.find(first, i);
      if (i == std::string_view::npos || i + lowerPart.size() > text.size()) return false;
    }
    size_t k = 0;
    while (k < lowerPart.size() && LowerAscii(text[i + k]) == lowerPart[k]) ++k;
    if (k == lowerPart.size()) return true;
  }
  return false;
}

int32_t LogDateKey(std::string_view date) {
  if (date.size() != 10 || date[2] != '.' || date[5] != '.') return -1;
  int32_t day = 0, month = 0, year = 0;
  for (const size_t i : {0, 1, 3, 4, 6, 7, 8, 9}) {
    if (date[i] < '0' || date[i] > '9') return -1;
    int32_t& field = i < 2 ? day : i < 5 ? month : year;
    field = field * 10 + (date[i] - '0');
  }
  return year * 10000 + month * 100 + day;
}

std::optional<LogRunFields> ParseLogRun(std::string_view start, std::string_view end) {
  const std::optional<int64_t> charges = LogCharges(end);
  if (!charges) return std::nullopt;
  std::string_view fields[4];  // date and time, charges, duration, zone
  size_t begin = 0;
  for (size_t i = 0; i < 4 && begin <= end.size(); ++i) {
    const size_t tab = end.find('\t', begin);
    fields[i] = end.substr(begin, tab == std::string_view::npos ? std::string_view::npos : tab - begin);
    if (tab == std::string_view::npos) break;
    begin = tab + 1;
  }
  LogRunFields run;
  // Both lines begin with two characters, the weekday and a blank: the date stands at 6 to 15.
  const bool asciiStart = IsAscii(start), asciiEnd = IsAscii(end);
  run.startDate = CharsOf(start, asciiStart, 5, 10);
  run.startTime = CharsOf(start, asciiStart, 16, 8);
  run.endDate = CharsOf(end, asciiEnd, 5, 10);
  run.endTime = CharsOf(end, asciiEnd, 16, 8);
  run.mode = ModeOf(start);
  run.charges = *charges;
  const size_t blank = fields[1].find(' ');
  run.currency = blank == std::string_view::npos ? std::string_view() : fields[1].substr(blank + 1);
  run.duration = fields[2];
  run.seconds = DurationSeconds(run.duration);
  run.zone = fields[3];
  return run;
}

LogReadResult ReadLog(const std::string& path, LogVisitor& visitor) {
  // O_NONBLOCK keeps a FIFO in the log's place from hanging the reader.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return {};
  }
  visitor.FileSize(static_cast<uint64_t>(info.st_size));
  LogParser parser(visitor);
  // No more than a small log needs: the end is seen by a read that returns nothing.
  std::string buffer(std::clamp<size_t>(static_cast<size_t>(info.st_size) + 1, 4096, kChunk), '\0');
  for (;;) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      return {};
    }
    if (got == 0 || !parser.Feed(std::string_view(buffer.data(), static_cast<size_t>(got)))) break;
  }
  close(fd);
  return parser.Finish();
}

void LogEntries::Add(std::string_view line) {
  if (!blocks_.empty() && std::string_view(text_).substr(blocks_.back().begin) == line) {
    ++count_;
    return;
  }
  blocks_.push_back(
      {static_cast<uint32_t>(count_), static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(line.size())});
  text_.append(line);
  ++count_;
}

void LogEntries::Reserve(uint64_t fileBytes) {
  try {
    text_.reserve(static_cast<size_t>(fileBytes));
    blocks_.reserve(static_cast<size_t>(fileBytes / 32));
  } catch (const std::bad_alloc&) {
    // Only a head start: the entries still grow as they come.
  }
}

std::string_view LogEntries::Line(uint64_t index) const {
  auto after = std::upper_bound(blocks_.begin(), blocks_.end(), index,
                                [](uint64_t i, const Block& block) { return i < block.first; });
  const Block& block = *std::prev(after);
  return std::string_view(text_).substr(block.begin, block.length);
}

size_t LogEntries::HeldBytes(size_t bytesPerListRow) const {
  return text_.size() + blocks_.size() * sizeof(Block) + count_ * bytesPerListRow;
}

}  // namespace kl
