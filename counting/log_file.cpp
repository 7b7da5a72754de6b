#include "counting/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "counting/log_reader.h"
#include "platform/dir_search.h"
#include "platform/text_encoding.h"

namespace kl {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeader =
    "257\r\n"
    "Kostenlupe (Version: 3.0-01/07/96) Protokoll\r\n"
    "---------------------------------------------------------\r\n"
    "> BEGINN: Datum     Zeit\t\t\tModus\r\n"
    "  ENDE:   Datum     Zeit\tKosten\tZeit\tTarifzone\r\n"
    "---------------------------------------------------------\r\n";

constexpr std::string_view kCannotOpen = "Fehler: Kann Protokolldatei nicht öffnen.\r";
constexpr std::string_view kCannotCreate = "Fehler: Kann Protokolldatei nicht anlegen.\r";
constexpr std::string_view kCannotWrite = "Fehler: Kann Protokolldatei nicht schreiben.\r";
constexpr std::string_view kWrongVersion =
    "Fehler: Diese Protokolldatei kann von dieser Version von Kostenlupe nicht gelesen "
    "werden.\rLöschen Sie die Datei oder benennen Sie sie um.";

std::string_view Reason(int code) {
  switch (code) {
    case kDosPathNotFound:
      return "Pfad nicht gefunden.";
    case kDosAccessDenied:
      return "Zugriff verweigert.";
    case kDosInvalidHandle:
      return "Ungültiges Handle.";
    case kDosNotEnoughMemory:
      return "Nicht genug Speicher.";
    case kDosBadEnvironment:
      return "Ungültige Umgebung.";
    case kDosBadFormat:
      return "Ungültiges Format.";
    case kDosDiskFull:
      return "Datenträger voll.";
    case kDosNameTooLong:
      return "Pfad zu lang.";
    default:
      return "Unbekannter Fehler.";
  }
}

// The log holds the household's calls: it is made for the user alone.
constexpr mode_t kOwnerOnly = 0600;

// Owns a file descriptor for the length of one file operation.
class OpenFile {
 public:
  OpenFile(const std::string& path, int flags) : fd_(open(path.c_str(), flags | O_CLOEXEC, kOwnerOnly)) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd_ >= 0) close(fd_);
  }
  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }

 private:
  int fd_;
};

bool VersionAccepted(uint16_t v) { return v != 0 && (v >> 8) <= 1 && (v & 0xFF) <= 1; }

// Reads no further than needed to know the version; returns errno, 0 on success.
int ReadVersion(int fd, uint16_t& version) {
  LogVersionParser parser;
  char buffer[64];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0 || parser.Feed(std::string_view(buffer, got))) break;
  }
  version = parser.Value();
  return 0;
}

int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    data.remove_prefix(written);
  }
  return 0;
}

// A regular file only; O_NONBLOCK keeps a FIFO in the log's place from hanging the program.
bool OpenRegular(OpenFile& file, struct stat& info) {
  if (!file.IsOpen()) return false;
  if (fstat(file.Fd(), &info) != 0) return false;
  if (S_ISREG(info.st_mode)) return true;
  errno = EACCES;
  return false;
}

// A log of the user's that an older version left open to others is closed to them; one of
// another owner is left as it is.
void KeepToOwner(int fd, const struct stat& info) {
  if ((info.st_mode & 077) == 0 || info.st_uid != geteuid()) return;
  [[maybe_unused]] const int closed = fchmod(fd, info.st_mode & kOwnerOnly);
}

// The memory the system reports available, in bytes; 0 when it does not say.
size_t AvailableMemory() {
  std::FILE* meminfo = std::fopen("/proc/meminfo", "re");
  if (!meminfo) return 0;
  char line[256];
  size_t kib = 0;
  while (std::fgets(line, sizeof line, meminfo)) {
    if (std::sscanf(line, "MemAvailable: %zu kB", &kib) == 1) break;
  }
  std::fclose(meminfo);
  return kib * 1024;
}

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Keeps what the viewer shows, and stops once that is more than it may hold.
class ViewerVisitor : public LogVisitor {
 public:
  ViewerVisitor(LogEntries& entries, size_t maxBytes, const ViewerRunKeeper& keepRun)
      : entries_(entries), maxBytes_(maxBytes), keepRun_(keepRun) {}
  bool Entry(std::string_view line) override {
    if (entries_.Count() >= kViewerMaxEntries) return false;
    entries_.Add(line);
    return Fits();
  }
  void Run(const LogRun& run) override {
    if (keepRun_) runBytes_ += keepRun_(run);
  }
  void FileSize(uint64_t bytes) override { entries_.Reserve(std::min<uint64_t>(bytes, maxBytes_)); }
  bool Fits() const { return entries_.HeldBytes(kViewerBytesPerEntry) + runBytes_ <= maxBytes_; }

 private:
  LogEntries& entries_;
  size_t maxBytes_;
  const ViewerRunKeeper& keepRun_;
  size_t runBytes_ = 0;
};

ViewerRead Lines(ViewerRead::Outcome outcome, std::initializer_list<std::string_view> lines) {
  ViewerRead read;
  read.outcome = outcome;
  for (const std::string_view line : lines) read.lines.Add(line);
  return read;
}

// As the old folder creation reported it: a missing parent, or a file in the folder's place.
int FolderErrorCode(int error) {
  if (error == ENOENT || error == ENOTDIR) return kDosPathNotFound;
  return error == EEXIST ? kDosAccessDenied : DosErrorFromErrno(error);
}

LogMessage Failure(const std::string& path, std::string_view what, std::string_view reason) {
  return LogMessage{std::string(what).append(reason), path, MessageIcon::Stop};
}

std::optional<LogMessage> CreateWithHeader(const std::string& path, std::string_view lines) {
  OpenFile file(path, O_WRONLY | O_CREAT | O_EXCL);
  if (!file.IsOpen()) return Failure(path, kCannotCreate, Reason(DosErrorFromErrno(errno)));
  if (const int error = WriteAll(file.Fd(), std::string(kHeader).append(lines))) {
    unlink(path.c_str());  // an empty or half header would refuse every later run
    return Failure(path, kCannotWrite, Reason(DosErrorFromErrno(error)));
  }
  return std::nullopt;
}

std::optional<LogMessage> AppendToExisting(const std::string& path, std::string_view lines) {
  uint16_t version = 0;
  {
    OpenFile file(path, O_RDONLY | O_NONBLOCK);
    struct stat info {};
    if (!OpenRegular(file, info)) return Failure(path, kCannotOpen, Reason(DosErrorFromErrno(errno)));
    if (const int error = ReadVersion(file.Fd(), version)) {
      return Failure(path, kCannotOpen, Reason(DosErrorFromErrno(error)));
    }
  }
  if (!VersionAccepted(version)) {
    return LogMessage{std::string(kWrongVersion), path, MessageIcon::Information};
  }
  OpenFile file(path, O_WRONLY | O_APPEND | O_NONBLOCK);
  struct stat info {};
  if (!OpenRegular(file, info)) {
    return Failure(path, kCannotOpen, Reason(DosErrorFromErrno(errno)));
  }
  KeepToOwner(file.Fd(), info);
  if (const int error = WriteAll(file.Fd(), lines)) {
    // Half a run would break the pairs of start and end lines the viewer relies on.
    [[maybe_unused]] const int restored = ftruncate(file.Fd(), info.st_size);
    return Failure(path, kCannotWrite, Reason(DosErrorFromErrno(error)));
  }
  return std::nullopt;
}

}  // namespace

bool LogVersionParser::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (!started_ && (c == ' ' || c == '\t')) continue;
    const bool sign = !started_ && (c == '-' || c == '+');
    started_ = true;
    if (sign) {
      negative_ = c == '-';
    } else if (c >= '0' && c <= '9') {
      value_ = static_cast<uint16_t>(value_ * 10 + (c - '0'));
    } else {
      return true;
    }
  }
  return false;
}

LogFile::LogFile(std::string path) : path_(std::move(path)) {}

std::optional<LogMessage> LogFile::AppendRun(std::string_view startLine, std::string_view endLine) const {
  if (path_.empty()) return std::nullopt;
  std::string lines = Utf8ToCp1252(startLine);
  lines.append(kLineEnd).append(Utf8ToCp1252(endLine)).append(kLineEnd);

  const int code = FindFirstCode(path_);
  if (code == kDosPathNotFound && !CreateFolder(path_.substr(0, path_.find_last_of('/')))) {
    return Failure(path_, kCannotCreate, Reason(FolderErrorCode(errno)));
  }
  if (code == kDosFileNotFound || code == kDosNoMoreFiles || code == kDosPathNotFound) {
    return CreateWithHeader(path_, lines);
  }
  if (code != kDosOk) return Failure(path_, kCannotOpen, Reason(code));
  return AppendToExisting(path_, lines);
}

size_t LogFile::ViewerReadLimit() {
  constexpr size_t kGiB = size_t{1} << 30;
  const size_t available = AvailableMemory();
  return available > 0 ? std::min(kGiB, available / 4) : kGiB;
}

ViewerRead LogFile::ReadForViewer(size_t maxBytes, const ViewerRunKeeper& keepRun) const {
  using Outcome = ViewerRead::Outcome;
  if (path_.empty()) {
    return Lines(Outcome::Error, {"Fehler:\tProtokollaufzeichnung nicht aktiv.",
                                  "\tAktivieren Sie die Protokollaufzeichnung unter Optionen/Protokoll!"});
  }
  const std::string shownPath = AsciiLower(path_);
  ViewerRead read;
  ViewerVisitor visitor(read.lines, maxBytes, keepRun);
  LogReadResult result = ReadLog(path_, visitor);
  if (result.outcome == LogReadResult::Outcome::Read && !visitor.Fits())
    result.outcome = LogReadResult::Outcome::Stopped;
  switch (result.outcome) {
    case LogReadResult::Outcome::Read:
      read.outcome = Outcome::Entries;
      return read;
    case LogReadResult::Outcome::Stopped:
      return ViewerRead{Outcome::TooLarge, {}};
    case LogReadResult::Outcome::CannotOpen:
      return Lines(Outcome::Error, {shownPath, "Fehler:\tDatei nicht gefunden oder noch leer."});
    case LogReadResult::Outcome::NewerVersion:
      return Lines(
          Outcome::Error,
          {shownPath, "Fehler:\tFür diese Protokolldatei benötigen Sie eine aktuelle Version von Kostenlupe."});
    case LogReadResult::Outcome::OlderVersion:
      break;
  }
  return Lines(Outcome::Error,
               {shownPath, "Fehler:\tDie Protokolldatei wurde von einer älteren Version von Kostenlupe erzeugt.",
                "\tDieses Format wird von der vorliegenden Version nicht mehr gelesen.",
                "\tLöschen Sie die Datei oder benennen Sie sie um."});
}

std::string LogEndLine(std::string_view dateTimeText, uint32_t charges, std::string_view currency,
                       std::string_view duration, std::string_view zoneName) {
  const int cents = charges % 100;
  std::string line = "  ";
  line.append(dateTimeText).append("\t").append(std::to_string(charges / 100)).append(".");
  line.append(1, static_cast<char>('0' + cents / 10)).append(1, static_cast<char>('0' + cents % 10));
  line.append(" ").append(currency).append("\t").append(duration).append("\t").append(zoneName);
  return line;
}

}  // namespace kl

namespace kl {

std::string RunDurationText(int32_t seconds) {
  char buffer[32];
  const int32_t hours = seconds / 3600;
  if (hours > 0) {
    std::snprintf(buffer, sizeof buffer, "%d:%02d:%02d", hours, (seconds % 3600) / 60, seconds % 60);
  } else {
    std::snprintf(buffer, sizeof buffer, "%02d:%02d", (seconds % 3600) / 60, seconds % 60);
  }
  return buffer;
}

std::optional<LoggedRun> LastLoggedRun(const std::string& path) {
  constexpr off_t kTail = 4096;  // far more than a run's two lines
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string tail;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t from = std::max<off_t>(0, st.st_size - kTail);
    tail.resize(static_cast<size_t>(st.st_size - from));
    const ssize_t got = ::pread(fd, tail.data(), tail.size(), from);
    tail.resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  ::close(fd);
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.pop_back();
  const size_t endBreak = tail.find_last_of('\n');
  if (endBreak == std::string::npos || endBreak == 0) return std::nullopt;
  const size_t startBreak = tail.find_last_of('\n', endBreak - 1);
  std::string start = tail.substr(startBreak == std::string::npos ? 0 : startBreak + 1, endBreak - (startBreak + 1));
  std::string end = tail.substr(endBreak + 1);
  if (!start.empty() && start.back() == '\r') start.pop_back();
  if (!start.starts_with("> ") || !end.starts_with("  ")) return std::nullopt;
  return LoggedRun{Cp1252ToUtf8(start), Cp1252ToUtf8(end)};
}

}  // namespace kl
