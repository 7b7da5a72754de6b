#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kl {

// The list of folders to choose from, in place of the old directory list box: the subfolders
// of the current folder as "[name]", its parent as "[..]", and in place of the drives the file
// system's root "[/]" and the user's home folder "[~/]", which hold a "/" and so can be no
// folder's name. Hidden folders (a leading ".") and names that are no UTF-8 are left out. The
// current folder is this object's own; the process's working folder is never changed.
class FolderList {
 public:
  static constexpr std::string_view kRoot = "[/]";
  static constexpr std::string_view kHome = "[~/]";

  explicit FolderList(std::string current = "/");

  // Makes a folder current: an absolute path, or a path relative to the current folder ("..",
  // "name"); an empty path keeps the current folder. Returns 0, or the errno that tells why the
  // folder cannot be entered (the current folder stays then).
  int ChangeTo(std::string_view path);
  const std::string& Current() const { return current_; }

  // The entries for the current folder, unsorted, with the root and the home folder when
  // withPlaces. readError: 0, or the errno when the folder could not be read; then only "[..]"
  // and the places are listed.
  std::vector<std::string> Entries(bool withPlaces, int& readError) const;

  // The folder an entry names, as ChangeTo takes it; nullopt for a text that is no entry.
  static std::optional<std::string> Select(std::string_view entry);

 private:
  std::string current_;
};

// A path with "." and ".." resolved by its text and no "/" doubled or at the end ("/" itself
// stays).
std::string NormalPath(std::string_view path);

}  // namespace kl
