/*
 * Reads the log backwards in chunks to find the runs of one billing period without going through
 * older years. LinesBackwards hands out lines from the last to the first; ForEachRunOfPeriod pairs
 * each end line with the start line above it, stops at the first run that ended before the period,
 * and then passes on the runs oldest first. LogDayNumber and LogStartMoment turn a run's date and
 * time into numbers.
 */
#include "counting/contract/period_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/text_encoding.h"

namespace kl {

std::optional<int64_t> LogDayNumber(std::string_view date) {
  const int32_t key = LogDateKey(date);
  if (key < 0) return std::nullopt;
  // The key holds the date as decimal digits: 19960701 splits into 1996, 7 and 1.
  return DayNumber(key / 10000, key / 100 % 100, key % 100);
}

std::optional<int64_t> LogStartMoment(const LogRunFields& run) {
  const int32_t key = LogDateKey(run.startDate);
  const std::string t(run.startTime);
  std::tm tm{};
  if (key < 0 || t.size() != 8 || std::sscanf(t.c_str(), "%2d:%2d:%2d", &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 3) {
    return std::nullopt;
  }
  tm.tm_year = key / 10000 - 1900;
  tm.tm_mon = key / 100 % 100 - 1;
  tm.tm_mday = key % 100;
  // Leaves it to mktime to find out whether summer time applied at that local moment.
  tm.tm_isdst = -1;
  const std::time_t moment = std::mktime(&tm);
  if (moment == std::time_t(-1)) return std::nullopt;
  return moment;
}

namespace {

// Lines of a file from its end to its start, without their line ends.
class LinesBackwards {
 public:
  explicit LinesBackwards(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st {};
    // If the file cannot be opened or is not a regular file, the offset stays 0, and Previous
    // gives one empty line and then nothing.
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) offset_ = st.st_size;
  }
  ~LinesBackwards() {
    if (fd_ >= 0) ::close(fd_);
  }
  LinesBackwards(const LinesBackwards&) = delete;
  LinesBackwards& operator=(const LinesBackwards&) = delete;

  std::optional<std::string> Previous() {
    for (;;) {
      const size_t lineEnd = pending_.rfind('\n');
      if (lineEnd != std::string::npos) {
        std::string line = pending_.substr(lineEnd + 1);
        // Drops the line together with the line break before it, so the next search finds the line
        // above.
        pending_.resize(lineEnd);
        return Cut(std::move(line));
      }
      if (offset_ == 0) {
        if (done_) return std::nullopt;
        done_ = true;
        // The file's first line has no line break before it, so what remains is handed out once as
        // the last result.
        return Cut(std::move(pending_));
      }
      const off_t from = std::max<off_t>(0, offset_ - kChunk);
      std::string chunk(size_t(offset_ - from), '\0');
      const ssize_t got = ::pread(fd_, chunk.data(), chunk.size(), from);
      if (got != ssize_t(chunk.size())) return std::nullopt;
      offset_ = from;
      // The start of a line cut by the chunk's edge is put in front of the rest still pending, so
      // the line comes out whole.
      pending_.insert(0, chunk);
    }
  }

 private:
  static constexpr off_t kChunk = 65536;
  static std::string Cut(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  int fd_;
  off_t offset_ = 0;
  std::string pending_;
  bool done_ = false;
};

}  // namespace

void ForEachRunOfPeriod(const std::string& logPath, BillingPeriod period,
                        const std::function<void(const LogRunFields&)>& take) {
  LinesBackwards lines(logPath);
  std::vector<std::pair<std::string, std::string>> runs;  // newest first
  std::optional<std::string> end;
  while (std::optional<std::string> line = lines.Previous()) {
    if (line->starts_with("  ")) {
      // Going backwards, the end line is met first and waits for its start line. Any other line
      // discards it, so only lines directly below one another form a run.
      end = Cp1252ToUtf8(*line);
      continue;
    }
    if (line->starts_with("> ") && end) {
      const std::string start = Cp1252ToUtf8(*line);
      const std::optional<LogRunFields> run = ParseLogRun(start, *end);
      const std::optional<int64_t> ended = run ? LogDayNumber(run->endDate) : std::nullopt;
      // The end date decides here, so a run begun before the period but ended in it does not stop
      // the search; the start date check below leaves it out. Stopping early relies on the log
      // being in order of time.
      if (ended && *ended < period.first) break;
      runs.emplace_back(start, *end);
    }
    end.reset();
  }
  // The runs were gathered newest first; taking them in reverse lets allowances be used up in the
  // order the calls were made.
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    const std::optional<LogRunFields> fields = ParseLogRun(run->first, run->second);
    const std::optional<int64_t> began = fields ? LogDayNumber(fields->startDate) : std::nullopt;
    if (began && *began >= period.first && *began < period.end) take(*fields);
  }
}

}  // namespace kl
