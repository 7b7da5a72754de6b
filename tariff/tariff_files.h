#pragma once
// The rules files the country list shows: each read once and remembered while it keeps its
// inode, size and times, so that a folder of thousands of files opens at once.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "tariff/tariff_binding.h"

namespace kl {

struct FileStamp {
  uint64_t device = 0, inode = 0;
  int64_t size = 0;
  int64_t modified = 0, changed = 0;  // nanoseconds
  bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> StampOf(const std::string& path);

// What a rules file answers. Unchecked, only the name at its top is known (maybe empty).
struct RulesFileState {
  std::string name;
  std::string fault;
  bool checked = false;
};

class RulesFileChecks {
 public:
  // From what is remembered while the file is unchanged; else read through the rules library:
  // checked in full when full is set, else only its name is read. read tells whether it was.
  RulesFileState State(const TariffLibrary& rules, const std::string& path, bool full, bool* read = nullptr);
  // The file a tariff was bound from as it was just before, to tell later whether it changed.
  void NoteBound(const std::string& path);
  bool BoundChanged() const;

 private:
  struct Known {
    FileStamp stamp;
    RulesFileState state;
  };
  std::unordered_map<std::string, Known> known_;
  std::string boundPath_;
  std::optional<FileStamp> boundStamp_;
};

// Why a file name cannot be kept in the settings file (read back, it would name another file or
// none), empty when it can.
std::string UnstorableNameFault(const std::string& name);
// A file name on one line and readable: control characters and bytes that are no UTF-8 escaped.
std::string ShownFileName(const std::string& name);

}  // namespace kl
