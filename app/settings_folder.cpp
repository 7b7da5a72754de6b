#include "app/settings_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace kl {
namespace {

// A relative value counts as unset, since it would depend on the current directory.
std::string AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] == '/' ? value : "";
}

std::string HomeFolder() {
  std::string home = AbsoluteEnv("HOME");
  if (!home.empty()) return home;
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir && entry->pw_dir[0] == '/' ? entry->pw_dir : "";
}

// Like mkdir -p; folders that exist are left as they are.
void CreateFolders(const std::string& path, mode_t mode) {
  // The search starts at 1 to skip the root: "/a/b" makes "/a", then "/a/b", where find gives npos
  // and substr takes the whole path.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), mode);
    if (slash == std::string::npos) return;
  }
}

// The data folder holds the household's calls: one the user made before the first start (with
// mkdir -p, open to all) is closed to others. A symbolic link in its place, or a folder of another
// owner, is the user's own arrangement and is left alone.
void KeepToOwner(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) == 0 && (st.st_mode & 077) != 0 && st.st_uid == geteuid()) {
    [[maybe_unused]] const int closed = fchmod(fd, st.st_mode & 0700);
  }
  close(fd);
}

}  // namespace

bool IsPackageFolder(const std::string& programFolder) {
  for (const char* prefix : {"/usr/", "/opt/"}) {
    if (programFolder.rfind(prefix, 0) == 0 && programFolder.size() > std::string(prefix).size()) return true;
  }
  return false;
}

std::string UserDataFolder() {
  std::string base = AbsoluteEnv("XDG_DATA_HOME");
  if (base.empty()) {
    std::string home = HomeFolder();
    if (home.empty()) return "";
    base = home + "/.local/share";
  }
  return base + "/kostlupe";
}

std::string SettingsFolderName(const std::string& programFolder) {
  if (!IsPackageFolder(programFolder) && access(programFolder.c_str(), W_OK | X_OK) == 0) return programFolder;
  std::string own = UserDataFolder();
  return own.empty() ? programFolder : own;
}

std::string SettingsFolder(const std::string& programFolder) {
  std::string folder = SettingsFolderName(programFolder);
  if (folder != programFolder) {
    CreateFolders(folder, 0700);
    KeepToOwner(folder);
  }
  return folder;
}

}  // namespace kl
