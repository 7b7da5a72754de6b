/*
 * Lists the subfolders of a current folder as bracketed entries and moves between folders. Select
 * turns an entry into a path, ChangeTo resolves that against current_ and checks it, and Entries
 * reads whichever folder is current. Paths pass through NormalPath before they are stored, so
 * current_ stays absolute and has no trailing slash except for the root, which Join relies on.
 */
#include "platform/dir_list.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace kl {
namespace {

// Checks each lead byte and the continuation bytes after it. A Latin-1 byte 0xFC has no valid
// length and fails; the size test comes before the inner loop so that a cut-off sequence is not
// read past the end.
bool IsUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return NormalPath(home);
  if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) return NormalPath(user->pw_dir);
  return "/";
}

std::string Join(const std::string& folder, std::string_view name) {
  return folder == "/" ? "/" + std::string(name) : folder + "/" + std::string(name);
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

// Keeps a stack of parts: "/a/./b//../c/" pushes a and b, drops b at "..", pushes c and gives
// "/a/c". A ".." at the root is ignored, and a relative path comes out absolute.
std::string NormalPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t begin = 0;
  while (begin <= path.size()) {
    size_t end = path.find('/', begin);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(begin, end - begin);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    begin = end + 1;
  }
  std::string normal;
  for (const std::string_view part : parts) normal.append("/").append(part);
  return normal.empty() ? "/" : normal;
}

FolderList::FolderList(std::string current) : current_(NormalPath(current)) {}

int FolderList::ChangeTo(std::string_view path) {
  if (path.empty()) return 0;
  const std::string target = NormalPath(path.front() == '/' ? std::string(path) : Join(current_, path));
  struct stat info {};
  if (stat(target.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  if (access(target.c_str(), X_OK) != 0) return errno;
  // Assigned last, so a failed check above leaves the old folder current.
  current_ = target;
  return 0;
}

std::vector<std::string> FolderList::Entries(bool withPlaces, int& readError) const {
  std::vector<std::string> entries;
  if (current_ != "/") entries.emplace_back("[..]");
  if (withPlaces) entries.insert(entries.end(), {std::string(kRoot), std::string(kHome)});
  readError = 0;
  const std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(current_.c_str()), closedir);
  if (!folder) {
    readError = errno;
    return entries;
  }
  // errno is cleared in each round because the stat in IsFolder can leave a value there that would
  // pass for a read error at the end.
  for (;;) {
    errno = 0;  // readdir tells an error only through errno
    const dirent* entry = readdir(folder.get());
    if (!entry) {
      readError = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name.empty() || name.front() == '.' || !IsUtf8(name)) continue;
    // Links and entries of unknown type need a stat, which follows links; other types are settled
    // without one.
    const bool folderEntry = entry->d_type == DT_DIR || ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) &&
                                                         IsFolder(Join(current_, name)));
    if (folderEntry) entries.push_back("[" + std::string(name) + "]");
  }
  return entries;
}

std::optional<std::string> FolderList::Select(std::string_view entry) {
  // The places are tested before brackets are stripped: "[~/]" would otherwise give "~/", a path
  // relative to the current folder.
  if (entry == kRoot) return "/";
  if (entry == kHome) return HomeFolder();
  if (entry.size() < 3 || entry.front() != '[' || entry.back() != ']') return std::nullopt;
  return std::string(entry.substr(1, entry.size() - 2));
}

}  // namespace kl
