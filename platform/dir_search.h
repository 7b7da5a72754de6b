#pragma once
#include <string>

namespace kl {

// DOS error codes, as the old directory search and file calls reported them.
enum DosError : int {
  kDosOk = 0,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosNotEnoughMemory = 8,
  kDosBadEnvironment = 10,
  kDosBadFormat = 11,
  kDosNoMoreFiles = 18,
  kDosGeneralFailure = 31,
  kDosDiskFull = 39,
  kDosFileExists = 80,
  kDosNameTooLong = 206,
};

// The DOS code of a failed file operation's errno.
int DosErrorFromErrno(int error);

// Error code of a directory search for path matching entries of any attribute: 0 when the entry
// exists (a folder too), 18 when its folder exists but holds no such entry, 3 when a folder on
// the way is missing or is no folder, 2 for a symbolic link whose target is missing.
int FindFirstCode(const std::string& path);

// Deletes a file (not a folder); errno tells why it failed.
bool DeleteFile(const std::string& path);

// Creates one folder level for the user alone (mode 0700 less the umask); errno tells why it failed.
bool CreateFolder(const std::string& path);

}  // namespace kl
