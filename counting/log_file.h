#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kl {

enum class MessageIcon { Stop, Information };

// Lines of UTF-8 text kept in one buffer, with where each line lies in it.
class TextLines {
 public:
  void Add(std::string_view line);
  // Appends a Windows-1252 line as UTF-8.
  void AddCp1252(std::string_view line);
  size_t Count() const { return spans_.size(); }
  std::string_view Line(size_t index) const {
    return std::string_view(text_).substr(spans_[index].begin, spans_[index].length);
  }
  void Reserve(size_t bytes, size_t lines);

 private:
  struct Span {
    uint32_t begin;
    uint32_t length;
  };
  void Close(size_t begin);
  std::string text_;
  std::vector<Span> spans_;
};

// What the log viewer reads: the file's entries after the version line, or the error lines of a
// log that cannot be read, or nothing when the file does not fit into memory.
struct ViewerRead {
  enum class Outcome { Entries, Error, TooLarge };
  Outcome outcome = Outcome::Error;
  TextLines lines;
};

// A message box to show; "\r" in the text is a line break.
struct LogMessage {
  std::string text;
  std::string caption;
  MessageIcon icon;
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

  // The lines the log viewer shows. A file of more than maxBytes is not read.
  ViewerRead ReadForViewer(size_t maxBytes = ViewerReadLimit()) const;

  // The largest log the viewer reads: 1 GiB, or a quarter of the memory the system has
  // available when that is less, so that the open viewer (about twice the file) still fits.
  static size_t ViewerReadLimit();

 private:
  std::string path_;
};

// End line of a run: two blanks, date and time, tab, charges as "2.34 DM", tab, duration, tab,
// zone name.
std::string LogEndLine(std::string_view dateTimeText, uint16_t charges, std::string_view currency,
                       std::string_view duration, std::string_view zoneName);

}  // namespace kl
