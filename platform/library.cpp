/*
 * Loads shared libraries by bare file name from one folder, and has helpers that list a folder's
 * files and split a path. A successful load returns an object that owns the dlopen handle.
 */
#include "platform/library.h"

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>

namespace kl {
namespace {

class DlLibrary : public Library {
 public:
  explicit DlLibrary(void* handle) : handle_(handle) {}
  // Pointers got from Symbol must not be used once this has run.
  ~DlLibrary() override { dlclose(handle_); }
  void* Symbol(const char* name) const override { return dlsym(handle_, name); }

 private:
  void* handle_;
};

bool EndsWithNoCase(const std::string& name, const std::string& suffix) {
  if (name.size() < suffix.size()) return false;
  // For "A.DLL" and ".dll" the comparison starts at index 5 - 4 = 1; the size check keeps that
  // start inside the name.
  return std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                    });
}

}  // namespace

std::unique_ptr<Library> ProgramFolderLoader::Load(const std::string& fileName) {
  if (fileName.empty() || fileName.find('/') != std::string::npos || fileName == "." || fileName == "..") {
    return nullptr;
  }
  std::string path = folder_ + "/" + fileName;
  // The slash in path makes dlopen take it as a path instead of searching the library directories.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  return std::make_unique<DlLibrary>(handle);
}

std::vector<std::string> ListFiles(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (entry->d_type == DT_DIR) continue;
    if (EndsWithNoCase(name, suffix)) names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/a" the substr below would give an empty string.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace kl
