#pragma once
// The one reader of the log file, shared by the log viewer and the export command, so that both
// find the same runs in every file.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "counting/log_format.h"

namespace kl {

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
