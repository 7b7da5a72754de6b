#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kl {

enum class MessageIcon { Stop, Information };

// A message box to show; "\r" in the text is a line break.
struct LogMessage {
  std::string text;
  std::string caption;
  MessageIcon icon;
};

// The log of finished runs. Its lines are Windows-1252 bytes ended by CR LF; everything here
// takes and returns UTF-8. The file is open only while a call works on it.
class LogFile {
 public:
  // The full path of the log file (UTF-8, '/' between folders); empty = logging off.
  explicit LogFile(std::string path);

  // Appends a run's start and end line (without line ends), creating the file with its header
  // and, one level deep, its folder. Returns the message to show when nothing could be
  // written; std::nullopt when the run was written.
  std::optional<LogMessage> AppendRun(std::string_view startLine, std::string_view endLine) const;

  // The lines the log viewer shows: the file's entries after the version line, or the error
  // lines of a log that cannot be read.
  std::vector<std::string> ReadForViewer() const;

 private:
  std::string path_;
};

// End line of a run: two blanks, date and time, tab, charges as "2.34 DM", tab, duration, tab,
// zone name.
std::string LogEndLine(std::string_view dateTimeText, uint16_t charges, std::string_view currency,
                       std::string_view duration, std::string_view zoneName);

}  // namespace kl
