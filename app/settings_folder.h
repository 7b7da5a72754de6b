#pragma once
#include <string>

namespace kl {

// The folder of kostlupe.ini and of the default log: the program's folder while the user may write
// there. A program installed for all users lives in a folder of root's, where every write of the
// settings would be lost, so then it is the user's own data folder, created with mode 0700 (one
// that exists, of the user's, loses any access for others). A folder of an installed package is
// never written, not even by root, who could: the package owns it.
std::string SettingsFolder(const std::string& programFolder);
// The same folder, only named: nothing is created.
std::string SettingsFolderName(const std::string& programFolder);

// A folder below a system prefix (/usr, /opt), where the package manager installs.
bool IsPackageFolder(const std::string& programFolder);

// $XDG_DATA_HOME/kostlupe, or ~/.local/share/kostlupe when XDG_DATA_HOME is unset or not absolute;
// empty when no home folder is known.
std::string UserDataFolder();

}  // namespace kl
