/*
 * Reads a rules file whole into memory or returns a German reason why not, and derives the file's
 * path from the library's. ReadRulesFile opens first and then checks the open descriptor, so the
 * file that was checked is the one that is read; Descriptor closes it on every return.
 */
#include "tariff/kostar03/rules_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kl::kostar03 {
namespace {

std::string Reason(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return "Datei nicht gefunden";
    case EACCES:
    case EPERM:
      return "Zugriff verweigert";
    default:
      return "Datei nicht lesbar";
  }
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

FileText ReadRulesFile(const std::string& path) {
  FileText result;
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; the file type is only known
  // after fstat.
  Descriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.Get() < 0) {
    result.reason = Reason(errno);
    return result;
  }
  struct stat info {};
  if (fstat(fd.Get(), &info) != 0) {
    result.reason = Reason(errno);
    return result;
  }
  if (S_ISDIR(info.st_mode) || !S_ISREG(info.st_mode)) {
    result.reason = "keine gewöhnliche Datei";
    return result;
  }
  char buffer[65536];
  while (true) {
    ssize_t got = read(fd.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.reason = Reason(errno);
      return result;
    }
    if (got == 0) break;
    result.text.append(buffer, size_t(got));
    // Tested after each block, so the text outgrows the limit by one buffer at most before it is
    // dropped.
    if (result.text.size() > kMaxRulesFileBytes) {
      result.text.clear();
      result.reason = "Datei größer als 1 MiB";
      return result;
    }
  }
  result.read = true;
  return result;
}

std::string RulesPathFor(const std::string& libraryPath) {
  size_t slash = libraryPath.rfind('/');
  size_t dot = libraryPath.rfind('.');
  // The dot must lie in the last path part and not start it: "lib.d/kostar03" gets .tarif
  // appended.
  bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (hasExtension ? libraryPath.substr(0, dot) : libraryPath) + ".tarif";
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace kl::kostar03
