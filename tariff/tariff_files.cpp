/*
 * Remembers what each rules file answered, keyed by path and tied to a stamp of the file, so an
 * unchanged file is not read again. State compares the stamp and asks the rules library when it
 * differs; NoteBound and BoundChanged use the same stamp to watch the file behind the bound
 * tariff. Two helpers judge and display file names.
 */
#include "tariff/tariff_files.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/text_encoding.h"

namespace kl {
namespace {
constexpr uint16_t kNameKind = 1, kFaultKind = 3, kQuickNameKind = 0x101;

// 2 s and 5 ns give 2000000005, so two changes within one second can still differ.
int64_t Nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileStamp{uint64_t(info.st_dev), uint64_t(info.st_ino), int64_t(info.st_size), Nanoseconds(info.st_mtim),
                   Nanoseconds(info.st_ctim)};
}

RulesFileState RulesFileChecks::State(const TariffLibrary& rules, const std::string& path, bool full, bool* read) {
  if (read) *read = false;
  // Taken before reading: a file changed while it is read is read again next time.
  std::optional<FileStamp> stamp = StampOf(path);
  if (!stamp) full = true;  // its fault says why it cannot be read
  auto known = known_.find(path);
  // A full check also serves a later quick request, but a remembered quick read does not satisfy a
  // full one.
  if (stamp && known != known_.end() && known->second.stamp == *stamp && (known->second.state.checked || !full)) {
    return known->second.state;
  }
  if (read) *read = true;
  RulesFileState state;
  if (full) {
    state.fault = rules.RulesFileInfo(path, kFaultKind);
    // A faulty file keeps an empty name.
    if (state.fault.empty()) state.name = rules.RulesFileInfo(path, kNameKind);
    state.checked = true;
  } else {
    state.name = rules.RulesFileInfo(path, kQuickNameKind);
  }
  // Without a stamp nothing is remembered, so an unreadable file is asked about again next time.
  if (stamp) known_[path] = {*stamp, state};
  return state;
}

void RulesFileChecks::NoteBound(const std::string& path) {
  boundPath_ = path;
  boundStamp_ = StampOf(path);
}

// A missing file has an empty stamp, so a file that appears or vanishes counts as changed too. An
// empty path switches the watch off.
bool RulesFileChecks::BoundChanged() const { return !boundPath_.empty() && StampOf(boundPath_) != boundStamp_; }

std::string UnstorableNameFault(const std::string& name) {
  if (name.find_first_of("\r\n") != std::string::npos) {
    return "Dateiname mit Zeilenumbruch, in den Einstellungen nicht speicherbar";
  }
  // front() and back() need a non-empty name, hence the order of the tests.
  if (!name.empty() && (IsBlank(name.front()) || IsBlank(name.back()))) {
    return "Dateiname mit Leerzeichen am Rand, in den Einstellungen nicht speicherbar";
  }
  return "";
}

std::string ShownFileName(const std::string& name) {
  std::string shown;
  for (size_t at = 0; at < name.size();) {
    unsigned char c = static_cast<unsigned char>(name[at]);
    size_t length = Utf8SequenceLength(name, at);
    if (length > 0 && c >= 0x20 && c != 0x7F) {
      shown.append(name, at, length);
      at += length;
      continue;
    }
    char escaped[8];
    // Byte 0x01 becomes \x01: four characters and the terminator, which fit the buffer.
    std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
    shown += c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : escaped;
    // Moves on by one byte, so the next byte is judged afresh.
    ++at;
  }
  return shown;
}

}  // namespace kl
