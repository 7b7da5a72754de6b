/*
 * Turns the outcome of POSIX file calls into DOS error codes, and offers single-step delete and
 * folder creation that leave errno to the caller.
 */
#include "platform/dir_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kl {
namespace {

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and "a" gives ".".
std::string ParentFolder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

int DosErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return kDosOk;
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return kDosAccessDenied;
    case EBADF:
      return kDosInvalidHandle;
    case ENOMEM:
      return kDosNotEnoughMemory;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDosDiskFull;
    case EEXIST:
      return kDosFileExists;
    case ENAMETOOLONG:
      return kDosNameTooLong;
    default:
      return kDosGeneralFailure;
  }
}

int FindFirstCode(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) return kDosOk;
  // ENOENT alone is ambiguous, so only that case goes on to the checks below; a file used as a
  // folder on the way gives ENOTDIR and so 3.
  if (errno != ENOENT) return DosErrorFromErrno(errno);
  // stat follows links and lstat does not, so an entry only lstat finds is a link without its
  // target.
  if (lstat(path.c_str(), &info) == 0) return kDosFileNotFound;
  return IsFolder(ParentFolder(path)) ? kDosNoMoreFiles : kDosPathNotFound;
}

bool DeleteFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool CreateFolder(const std::string& path) { return mkdir(path.c_str(), 0700) == 0; }

}  // namespace kl
