/*
 * Writes finished runs into the log on disk and reads it back for the viewer. An append or
 * insertion first asks FindFirstCode about the path: where nothing exists a new file with the
 * header is made, otherwise the version is checked and the file extended or replaced. A flock on
 * the log makes an append wait for a running rewrite, and the append then checks that the file it
 * holds still bears the log's name. System errors travel as errno, are mapped to DOS codes and end
 * as German text in a LogMessage. Lines become Windows-1252 before they are written.
 */
#include "counting/log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "counting/log_format.h"
#include "counting/log_reader.h"
#include "platform/dir_search.h"
#include "platform/text_encoding.h"

namespace kl {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
// The number must be the first thing in the file, because the version parser starts at the first
// byte. 257 is 0x0101, which ClassifyLogVersion takes as readable.
constexpr std::string_view kHeader =
    "257\r\n"
    "Kostenlupe (Version: 3.0-01/07/96) Protokoll\r\n"
    "---------------------------------------------------------\r\n"
    "> BEGINN: Datum     Zeit\t\t\tModus\r\n"
    "  ENDE:   Datum     Zeit\tKosten\tZeit\tTarifzone\r\n"
    "---------------------------------------------------------\r\n";

// This text and the next two end in a line break, so that the reason Failure appends stands on a
// line of its own.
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
  // The mode only matters when O_CREAT is among the flags. A failed open leaves fd_ negative and
  // errno set; the caller must read errno before another call changes it.
  OpenFile(const std::string& path, int flags) : fd_(open(path.c_str(), flags | O_CLOEXEC, kOwnerOnly)) {}
  // A copy would close the same descriptor a second time, perhaps after the number has gone to
  // another file.
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  // Closing also gives up a flock taken on the descriptor, so a lock lasts exactly as long as the
  // object that holds the file.
  ~OpenFile() {
    if (fd_ >= 0) close(fd_);
  }
  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }

 private:
  int fd_;
};

// Reads no further than needed to know the version; returns errno, 0 on success.
int ReadVersion(int fd, uint16_t& version) {
  // The parser keeps its state between reads, so a number split over two buffers is still read
  // whole. At the end of the file the digits seen so far count.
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

// write may take fewer bytes than it is offered: of 100 bytes with 60 taken, the next round offers
// the last 40. On an error part of the data may already be in the file, and undoing that is left
// to the caller. Returns errno, 0 on success.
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
  // Each false return leaves errno set, which the callers turn into their message. On success info
  // holds the file's state for them.
  if (!file.IsOpen()) return false;
  if (fstat(file.Fd(), &info) != 0) return false;
  if (S_ISREG(info.st_mode)) return true;
  // fstat has succeeded here and sets no errno, so without this the message would give the reason
  // of some earlier call.
  errno = EACCES;
  return false;
}

// A log of the user's that an older version left open to others is closed to them; one of
// another owner is left as it is.
void KeepToOwner(int fd, const struct stat& info) {
  // The mask only takes rights away: 0644 becomes 0600, 0440 becomes 0400. A failing fchmod does
  // not keep the run from being written.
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
    // Only the line that begins with MemAvailable yields a converted number. If there is none, kib
    // stays 0 and so does the result.
    if (std::sscanf(line, "MemAvailable: %zu kB", &kib) == 1) break;
  }
  std::fclose(meminfo);
  return kib * 1024;
}

// Changes A to Z only. The bytes of an umlaut in UTF-8 all lie above 0x7F and pass unchanged, so
// the text stays valid UTF-8.
std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Keeps what the viewer shows, and stops once that is more than it may hold.
class ViewerVisitor : public LogVisitor {
 public:
  // Keeps references to the entries and to keepRun; both must outlive the visitor.
  ViewerVisitor(LogEntries& entries, size_t maxBytes, const ViewerRunKeeper& keepRun)
      : entries_(entries), maxBytes_(maxBytes), keepRun_(keepRun) {}
  // A false return asks the reader to stop. The line is added before the sum is checked, so the
  // limit can be passed by one entry.
  bool Entry(std::string_view line) override {
    if (entries_.Count() >= kViewerMaxEntries) return false;
    entries_.Add(line);
    return Fits();
  }
  // Has no way to stop the reader: the bytes of a run count at the next Entry, and those of the
  // last run only in the check ReadForViewer makes after reading.
  void Run(const LogRun& run) override {
    if (keepRun_) runBytes_ += keepRun_(run);
  }
  // Reserving the file's size spares repeated growth; the cap keeps a huge file from claiming more
  // than the viewer may hold.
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
  // O_EXCL makes the call fail if a file has appeared since the search, instead of writing the
  // header over its content.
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
    // This first look is read-only and its block closes the file again, so a log of another
    // version is refused before it is opened for writing.
    OpenFile file(path, O_RDONLY | O_NONBLOCK);
    struct stat info {};
    if (!OpenRegular(file, info)) return Failure(path, kCannotOpen, Reason(DosErrorFromErrno(errno)));
    if (const int error = ReadVersion(file.Fd(), version)) {
      return Failure(path, kCannotOpen, Reason(DosErrorFromErrno(error)));
    }
  }
  if (ClassifyLogVersion(version) != LogVersion::Readable) {
    return LogMessage{std::string(kWrongVersion), path, MessageIcon::Information};
  }
  // A rewrite of the log holds its lock until the new file is in place; the file held then may be
  // the old one, which is opened anew.
  for (int attempt = 0;; ++attempt) {
    // O_APPEND puts each write at the end the file has at that moment. Without O_CREAT, a log that
    // has vanished since gives an error and not a file without a header.
    OpenFile file(path, O_WRONLY | O_APPEND | O_NONBLOCK);
    struct stat info {};
    if (!OpenRegular(file, info)) return Failure(path, kCannotOpen, Reason(DosErrorFromErrno(errno)));
    // A signal breaks off the wait with EINTR; it is then taken up again.
    while (flock(file.Fd(), LOCK_EX) != 0 && errno == EINTR) {
    }
    // Under the lock the path is looked up anew: another inode or device means that a new file was
    // renamed over the one held. The same line refreshes info, so that st_size is the length just
    // before this append, to which a failed write is cut back.
    struct stat named {};
    const bool current = fstat(file.Fd(), &info) == 0 && stat(path.c_str(), &named) == 0 &&
                         named.st_ino == info.st_ino && named.st_dev == info.st_dev;
    // Going round again destroys file, which drops the old descriptor and its lock before the path
    // is opened anew. There are three tries at most.
    if (!current && attempt < 2) continue;
    KeepToOwner(file.Fd(), info);
    if (const int error = WriteAll(file.Fd(), lines)) {
      // Half a run would break the pairs of start and end lines the viewer relies on.
      [[maybe_unused]] const int restored = ftruncate(file.Fd(), info.st_size);
      return Failure(path, kCannotWrite, Reason(DosErrorFromErrno(error)));
    }
    return std::nullopt;
  }
}

// yyyymmddhhmmss of a start line ("> Mo 03.01.2027 10:00:00"), -1 for any other line.
int64_t StartKey(std::string_view line) {
  // The length check covers every fixed position read below: the date at 5 to 14, the time at 16
  // to 23.
  if (line.size() < 24 || !line.starts_with("> ")) return -1;
  const std::string_view date = line.substr(5, 10), time = line.substr(16, 8);
  const int32_t day = LogDateKey(date);
  if (day < 0 || time[2] != ':' || time[5] != ':') return -1;
  int64_t key = day;
  // The positions skip the two colons. The example gives 20270103 from the date and 20270103100000
  // in the end, which needs 64 bits. Digits are checked, but not whether the hour or minute
  // exists.
  for (const size_t i : {0, 1, 3, 4, 6, 7}) {
    if (time[i] < '0' || time[i] > '9') return -1;
    key = key * 10 + (time[i] - '0');
  }
  return key;
}

struct NewRun {
  int64_t key;
  std::string bytes;  // both lines, Windows-1252, each ended by CR LF
};

std::vector<NewRun> NewRuns(const std::vector<LoggedRun>& runs) {
  std::vector<NewRun> result;
  for (const LoggedRun& run : runs) {
    std::string bytes = Utf8ToCp1252(run.start);
    bytes.append(kLineEnd).append(Utf8ToCp1252(run.end)).append(kLineEnd);
    result.push_back({StartKey(run.start), std::move(bytes)});
  }
  // Merged walks the runs once from front to back and needs them in ascending order. The stable
  // sort keeps runs with the same start in the order given; those with an unreadable start have
  // key -1 and come first.
  std::stable_sort(result.begin(), result.end(), [](const NewRun& a, const NewRun& b) { return a.key < b.key; });
  return result;
}

// The log's bytes with the new runs at their places: after the version line and the header,
// each before the first start line that is later than it.
std::string Merged(std::string_view old, const std::vector<NewRun>& runs) {
  std::string out;
  // 80 bytes a run is only an estimate for the reservation; longer lines make the string grow.
  out.reserve(old.size() + runs.size() * 80);
  size_t next = 0, pos = 0;
  // Passes over the version line and the header entries without looking at them; a shorter file
  // ends the loop early.
  for (int line = 0; line < 1 + static_cast<int>(kLogHeaderEntryCount) && pos < old.size(); ++line) {
    const size_t end = old.find('\n', pos);
    pos = end == std::string_view::npos ? old.size() : end + 1;
  }
  out.append(old.substr(0, pos));
  while (pos < old.size()) {
    const size_t end = old.find('\n', pos);
    const size_t after = end == std::string_view::npos ? old.size() : end + 1;
    // An end line or any other line gives -1 and is copied as it is, so a new run never lands
    // between a start line and its end line. With log starts at 10:00 and 12:00, a new run of
    // 11:00 goes before the 12:00 line, while a new one of 12:00 is not earlier than it and goes
    // behind that run.
    const int64_t key = StartKey(old.substr(pos, after - pos));
    while (key >= 0 && next < runs.size() && runs[next].key < key) out.append(runs[next++].bytes);
    out.append(old.substr(pos, after - pos));
    pos = after;
  }
  // A last line without a line end would otherwise run together with the first new start line.
  if (!out.empty() && out.back() != '\n' && next < runs.size()) out.append(kLineEnd);
  while (next < runs.size()) out.append(runs[next++].bytes);
  return out;
}

// Reads all of an open file; errno, 0 on success.
int ReadAll(int fd, std::string& bytes, size_t limit) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    // Checked before the append, so bytes never grows past the limit, even if the file grows while
    // it is read.
    if (bytes.size() + static_cast<size_t>(got) > limit) return ENOMEM;
    bytes.append(buffer, static_cast<size_t>(got));
  }
}

// Writes the bytes into a new file beside target and renames it over target, synced on the way;
// errno, 0 on success.
int ReplaceFile(const std::string& target, std::string_view bytes, mode_t mode) {
  // The new file lies in the target's folder because rename cannot cross file systems. mkostemp
  // replaces the X's in place, so temp then holds the real name.
  std::string temp = target + ".neu-XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int error = fchmod(fd, mode) == 0 ? WriteAll(fd, bytes) : errno;
  // The content must be on disk before the name points to it; otherwise a crash after the rename
  // could leave an empty or partial log.
  if (error == 0 && fsync(fd) != 0) error = errno;
  // close runs in every case, but its error counts only if nothing failed before.
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temp.c_str());
    return error;
  }
  // "/a/b.log" gives "/a/". Without a slash, npos + 1 wraps to 0, the folder is empty and "." is
  // opened instead.
  const std::string folder = target.substr(0, target.find_last_of('/') + 1);
  const int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    // Puts the rename itself on disk. The new log is already in place here, so a failure is not
    // reported.
    fsync(dir);
    close(dir);
  }
  return 0;
}

std::optional<LogMessage> InsertIntoExisting(const std::string& path, const std::vector<NewRun>& runs) {
  // If the log is a symbolic link, the rename must replace the file it leads to and not the link.
  // If the path cannot be resolved it is used as it stands; messages name the path given in either
  // case.
  char* resolved = realpath(path.c_str(), nullptr);
  const std::string target = resolved ? resolved : path;
  std::free(resolved);
  OpenFile file(target, O_RDONLY | O_NONBLOCK);
  struct stat info {};
  if (!OpenRegular(file, info)) return Failure(path, kCannotOpen, Reason(DosErrorFromErrno(errno)));
  // Appenders wait for the new file; another rewrite waits for this one.
  while (flock(file.Fd(), LOCK_EX) != 0 && errno == EINTR) {
  }
  std::string old;
  if (const int error = ReadAll(file.Fd(), old, LogFile::ViewerReadLimit())) {
    return Failure(path, kCannotOpen, Reason(DosErrorFromErrno(error)));
  }
  LogVersionParser version;
  // The first line is enough: the parser stops at its CR.
  version.Feed(old.substr(0, old.find('\n')));
  if (ClassifyLogVersion(version.Value()) != LogVersion::Readable) {
    return LogMessage{std::string(kWrongVersion), path, MessageIcon::Information};
  }
  // As an append keeps it: the owner's alone where the owner is the program's user.
  const mode_t mode =
      (info.st_mode & 077) != 0 && info.st_uid == geteuid() ? info.st_mode & kOwnerOnly : info.st_mode & 07777;
  if (const int error = ReplaceFile(target, Merged(old, runs), mode)) {
    return Failure(path, kCannotWrite, Reason(DosErrorFromErrno(error)));
  }
  return std::nullopt;
}

}  // namespace

LogFile::LogFile(std::string path) : path_(std::move(path)) {}

std::optional<LogMessage> LogFile::AppendRun(std::string_view startLine, std::string_view endLine) const {
  if (path_.empty()) return std::nullopt;
  std::string lines = Utf8ToCp1252(startLine);
  lines.append(kLineEnd).append(Utf8ToCp1252(endLine)).append(kLineEnd);

  // A missing folder is created first and the code then falls into the same branch as a missing
  // file. Codes other than these and kDosOk are reported without touching the file.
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

std::optional<LogMessage> LogFile::InsertRuns(const std::vector<LoggedRun>& runs) const {
  if (path_.empty() || runs.empty()) return std::nullopt;
  const std::vector<NewRun> added = NewRuns(runs);
  const int code = FindFirstCode(path_);
  if (code == kDosPathNotFound && !CreateFolder(path_.substr(0, path_.find_last_of('/')))) {
    return Failure(path_, kCannotCreate, Reason(FolderErrorCode(errno)));
  }
  if (code == kDosFileNotFound || code == kDosNoMoreFiles || code == kDosPathNotFound) {
    // A new log has no lines to merge with, so the sorted runs simply follow the header.
    std::string lines;
    for (const NewRun& run : added) lines += run.bytes;
    return CreateWithHeader(path_, lines);
  }
  if (code != kDosOk) return Failure(path_, kCannotOpen, Reason(code));
  return InsertIntoExisting(path_, added);
}

size_t LogFile::ViewerReadLimit() {
  constexpr size_t kGiB = size_t{1} << 30;
  const size_t available = AvailableMemory();
  // With 2 GiB available the limit is 512 MiB, from 4 GiB on it is 1 GiB. An unknown amount,
  // reported as 0, also gives 1 GiB.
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
  // The bytes of the last run come after the last Entry call, so a log read to its end can still
  // be too large.
  if (result.outcome == LogReadResult::Outcome::Read && !visitor.Fits())
    result.outcome = LogReadResult::Outcome::Stopped;
  switch (result.outcome) {
    case LogReadResult::Outcome::Read:
      read.outcome = Outcome::Entries;
      return read;
    case LogReadResult::Outcome::Stopped:
      // The entries read so far are dropped; the viewer gets either the whole log or none of it.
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
  // The two digits are written singly to keep a leading zero: 234 gives "2.34" and 5 gives "0.05".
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
  // 3725 seconds give "1:02:05", 125 seconds give "02:05".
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
    // A file shorter than the tail is read from its beginning.
    const off_t from = std::max<off_t>(0, st.st_size - kTail);
    tail.resize(static_cast<size_t>(st.st_size - from));
    const ssize_t got = ::pread(fd, tail.data(), tail.size(), from);
    // Cut to what was really read, or the zero bytes from resize would count as text; a failed
    // read leaves the tail empty.
    tail.resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  ::close(fd);
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.pop_back();
  const size_t endBreak = tail.find_last_of('\n');
  // Without a break there is only one line and so no pair. A break at 0 has no start line before
  // it.
  if (endBreak == std::string::npos || endBreak == 0) return std::nullopt;
  const size_t startBreak = tail.find_last_of('\n', endBreak - 1);
  // If no earlier break is found, npos + 1 wraps to 0: the start line then begins at 0 and is
  // endBreak bytes long.
  std::string start = tail.substr(startBreak == std::string::npos ? 0 : startBreak + 1, endBreak - (startBreak + 1));
  std::string end = tail.substr(endBreak + 1);
  if (!start.empty() && start.back() == '\r') start.pop_back();
  // Turns away a log that holds only its header, whose last line is dashes, and a start line cut
  // off at the front of the tail.
  if (!start.starts_with("> ") || !end.starts_with("  ")) return std::nullopt;
  return LoggedRun{Cp1252ToUtf8(start), Cp1252ToUtf8(end)};
}

}  // namespace kl
