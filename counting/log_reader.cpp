#include "counting/log_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "platform/text_encoding.h"

namespace kl {
namespace {

constexpr size_t kChunk = size_t{1} << 20;

// Goes through the bytes of a file: the version line, then the entries and the runs among them.
class LogParser {
 public:
  explicit LogParser(LogVisitor& visitor) : visitor_(visitor) {}

  // False once the reading ends early (a version not read, or the visitor stops). A start line
  // is kept as a view into the bytes while they last, and copied only when the next read would
  // overwrite them.
  bool Feed(std::string_view bytes) {
    const bool goOn = FeedLines(bytes);
    if (previousIsStart_ && previous_.data() != previousCopy_.data()) previous_ = previousCopy_.assign(previous_);
    return goOn;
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
  bool FeedLines(std::string_view bytes) {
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

  bool VersionRead() {
    switch (ClassifyLogVersion(version_.Value())) {
      case LogVersion::Newer:
        result_.outcome = LogReadResult::Outcome::NewerVersion;
        break;
      case LogVersion::Older:
        result_.outcome = LogReadResult::Outcome::OlderVersion;
        break;
      case LogVersion::Readable:
        break;
    }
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
    const bool ascii = IsAscii(raw);
    const std::string_view entry = ascii ? raw : (converted_ = Cp1252ToUtf8(raw));
    const bool goOn = visitor_.Entry(entry);
    const uint64_t index = result_.entries++;
    if (previousIsStart_ && entry.starts_with("  ")) {
      if (const std::optional<int64_t> charges = LogCharges(entry)) {
        visitor_.Run(LogRun{static_cast<uint32_t>(index - 1), previous_, entry, *charges, previousAscii_, ascii});
        ++result_.runs;
      }
    }
    previousIsStart_ = index >= kLogHeaderEntryCount && entry.starts_with("> ");
    if (previousIsStart_) {
      // Only a whole ASCII line stands in the read bytes; the others are in buffers of the next line.
      previous_ = whole && ascii ? entry : std::string_view(previousCopy_.assign(entry));
      previousAscii_ = ascii;
    }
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
  std::string_view previous_;
  std::string previousCopy_;
  bool previousIsStart_ = false;
  bool previousAscii_ = false;
};

}  // namespace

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
