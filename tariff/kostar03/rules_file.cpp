/*
 * Reads rules files from disk under a size limit, picks a library's name out of the head of a
 * file, and derives paths. Both reading functions go through one loop that opens the path, checks
 * the file type on the open descriptor and then reads. They differ at the limit: the full read
 * refuses a longer file, the quick one keeps the first bytes. A failed read leaves `read` false
 * and puts a German reason in the result. The quick name search answers such a failure with an
 * empty name, since it then has no text to look through.
 */
#include "tariff/kostar03/rules_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "tariff/kostar03/text_1252.h"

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

// Reads at most limit bytes; with wholeFile a longer file is refused instead of cut.
FileText ReadUpTo(const std::string& path, size_t limit, bool wholeFile) {
  FileText result;
  // O_NONBLOCK keeps open from waiting for a writer when a FIFO stands at the path, and O_NOCTTY
  // keeps a terminal there from becoming the controlling one.
  Descriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.Get() < 0) {
    result.reason = Reason(errno);
    return result;
  }
  struct stat info {};
  // Asked of the descriptor, not of the path, so the type tested belongs to the file that is read
  // even if the path is replaced meanwhile.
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
    // One byte beyond the limit is requested on purpose: a file of exactly 1048576 bytes ends with
    // got == 0, while one byte more lifts the text over the limit and is refused below.
    ssize_t got = read(fd.Get(), buffer, std::min(sizeof buffer, limit + 1 - result.text.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.reason = Reason(errno);
      return result;
    }
    if (got == 0) break;
    result.text.append(buffer, size_t(got));
    if (!wholeFile && result.text.size() >= limit) {
      result.text.resize(limit);
      break;
    }
    if (result.text.size() > limit) {
      result.text.clear();
      result.reason = "Datei größer als 1 MiB";
      return result;
    }
  }
  result.read = true;
  return result;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A name stands near the top of every file we know; reading further would cost as much as a check.
constexpr size_t kQuickNameBytes = 16384;
constexpr size_t kMaxNameBytes = 21;

}  // namespace

FileText ReadRulesFile(const std::string& path) { return ReadUpTo(path, kMaxRulesFileBytes, true); }

std::string QuickRulesName(const std::string& path) {
  FileText head = ReadUpTo(path, kQuickNameBytes, false);
  std::string_view text = head.text;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  bool inLibrary = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) break;  // a line cut by the limit says nothing
    std::string_view line = Trimmed(text.substr(0, end));
    text.remove_prefix(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inLibrary = line.back() == ']' && Trimmed(line.substr(1, line.size() - 2)) == "Bibliothek";
      continue;
    }
    size_t equals = line.find('=');
    if (!inLibrary || equals == std::string_view::npos || Trimmed(line.substr(0, equals)) != "Name") continue;
    std::string name;
    char32_t bad = 0;
    // The first Name line decides. If it does not convert or is longer than 21 bytes, the answer
    // is empty, as for a file without a name.
    if (!ToCp1252(Trimmed(line.substr(equals + 1)), name, bad) || name.size() > kMaxNameBytes) return "";
    return name;
  }
  return "";
}

std::string RulesPathFor(const std::string& libraryPath) {
  size_t slash = libraryPath.rfind('/');
  size_t dot = libraryPath.rfind('.');
  // A dot counts when it lies in the last path component and does not begin it: "/a/k.so" becomes
  // "/a/k.tarif", "/a.b/k" becomes "/a.b/k.tarif", and "/a/.k" becomes "/a/.k.tarif".
  bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (hasExtension ? libraryPath.substr(0, dot) : libraryPath) + ".tarif";
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace kl::kostar03
