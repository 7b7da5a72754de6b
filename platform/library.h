#pragma once
#include <memory>
#include <string>
#include <vector>

namespace kl {

// A loaded shared library.
class Library {
 public:
  virtual ~Library() = default;
  virtual void* Symbol(const char* name) const = 0;
};

class LibraryLoader {
 public:
  virtual ~LibraryLoader() = default;
  // Loads a library by file name; nullptr when it cannot be loaded.
  virtual std::unique_ptr<Library> Load(const std::string& fileName) = 0;
};

// Loads libraries from the program's folder only: a name with a folder in it is refused.
class ProgramFolderLoader : public LibraryLoader {
 public:
  explicit ProgramFolderLoader(std::string folder) : folder_(std::move(folder)) {}
  std::unique_ptr<Library> Load(const std::string& fileName) override;

 private:
  std::string folder_;
};

// Names of the files in a folder whose name ends with suffix (without regard to case), sorted.
std::vector<std::string> ListFiles(const std::string& folder, const std::string& suffix);

// The folder of a file name ("/a/b/c" -> "/a/b"), "." for a name without one.
std::string FolderOf(const std::string& path);

}  // namespace kl
