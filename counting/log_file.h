#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "counting/log_reader.h"

namespace kl {

enum class MessageIcon { Stop, Information };

// What the log viewer reads: the file's entries after the version line, or the error lines of a
// log that cannot be read, or nothing when the viewer could not hold the file.
struct ViewerRead {
  enum class Outcome { Entries, Error, TooLarge };
  Outcome outcome = Outcome::Error;
  LogEntries lines;
};

// Takes a run the viewer keeps; returns the bytes keeping it costs.
using ViewerRunKeeper = std::function<size_t(const LogRun&)>;
// What an entry costs the list box that shows it, beyond the entry's text.
constexpr size_t kViewerBytesPerEntry = 8;
// A list box counts its entries in an int.
constexpr uint64_t kViewerMaxEntries = 0x7FFFFFFF;

// A message box to show; "\r" in the text is a line break.
struct LogMessage {
  std::string text;
  std::string caption;
  MessageIcon icon;
};

// A run's two lines.
struct LoggedRun {
  std::string start, end;
};

// The log of finished runs. Its lines are Windows-1252 bytes ended by CR LF; everything here
// takes and returns UTF-8. The file is open only while a call works on it. Only a regular file
// is read or written: a FIFO, a device or a folder in the log's place is refused at once.
class LogFile {
 public:
  // The full path of the log file (UTF-8, '/' between folders); empty = logging off.
  explicit LogFile(std::string path);

  // Appends a run's start and end line (without line ends), creating the file with its header
  // and, one level deep, its folder. Returns the message to show when nothing could be
  // written; std::nullopt when the run was written.
  std::optional<LogMessage> AppendRun(std::string_view startLine, std::string_view endLine) const;
  // Puts runs (UTF-8 lines, without line ends) into the log at their places in time: each before
  // the first run of the log that starts later, the order of the log's own lines kept. The log is
  // replaced as a whole (a new file beside it, synced, then renamed over it), so that a crash or a
  // full disk leaves the old log; a run appended meanwhile is kept. Creates the log like AppendRun.
  std::optional<LogMessage> InsertRuns(const std::vector<LoggedRun>& runs) const;

  // The lines the log viewer shows, and its runs given to keepRun. A log that would take the
  // viewer more than maxBytes (its entries, the list's rows and the runs kept) is not read.
  ViewerRead ReadForViewer(size_t maxBytes = ViewerReadLimit(), const ViewerRunKeeper& keepRun = nullptr) const;

  // The most the viewer holds of a log: 1 GiB, or a quarter of the memory the system has
  // available when that is less.
  static size_t ViewerReadLimit();

 private:
  std::string path_;
};

// End line of a run: two blanks, date and time, tab, charges as "2.34 DM", tab, duration, tab,
// zone name.
std::string LogEndLine(std::string_view dateTimeText, uint32_t charges, std::string_view currency,
                       std::string_view duration, std::string_view zoneName);
// A run's duration as the counter shows it and the log holds it: "mm:ss", or "h:mm:ss" from an hour.
std::string RunDurationText(int32_t seconds);

// The last run of the log at path, found from the end of the file, its lines in UTF-8; empty when
// the file's end holds none.
std::optional<LoggedRun> LastLoggedRun(const std::string& path);

}  // namespace kl
