#pragma once
// Reading a rules file from disk, safely: only a regular file of modest size is read, and a
// FIFO or device at the path cannot hang or flood the reader.
#include <string>

namespace kl::kostar03 {

constexpr size_t kMaxRulesFileBytes = 1 << 20;

struct FileText {
  bool read = false;
  std::string text;    // when read
  std::string reason;  // why not, in German
};

FileText ReadRulesFile(const std::string& path);

// The Name of [Bibliothek] as written in the first bytes of the file at path, in Windows-1252,
// without checking the rest: empty when it is not found there or is no valid name. Cheap, for
// listing many files before each is checked.
std::string QuickRulesName(const std::string& path);

// The rules file of a library: its own path with the extension .tarif instead of its own.
std::string RulesPathFor(const std::string& libraryPath);

std::string BaseName(const std::string& path);

}  // namespace kl::kostar03
