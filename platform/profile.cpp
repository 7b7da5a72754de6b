#include "platform/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/text_limits.h"

namespace kl {
namespace {

constexpr std::string_view kNewLine = "\r\n";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// One line of the file: its text is [begin, end), its line end [end, next).
struct Line {
  enum class Kind { Other, Section, Entry };
  Kind kind = Kind::Other;
  std::string_view name;   // trimmed section or key name
  size_t afterEquals = 0;  // where a written value of an entry goes
  size_t valueBegin = 0;   // trimmed value of an entry
  size_t valueEnd = 0;
  size_t end = 0;
  size_t next = 0;
};

void Classify(std::string_view text, size_t begin, Line& line) {
  std::string_view body = text.substr(begin, line.end - begin);
  size_t first = 0;
  while (first < body.size() && IsBlank(body[first])) ++first;
  if (first == body.size() || body[first] == ';') return;
  if (body[first] == '[') {
    size_t close = body.find(']', first);
    if (close != std::string_view::npos) {
      line.kind = Line::Kind::Section;
      line.name = Trim(body.substr(first + 1, close - first - 1));
      return;
    }
  }
  size_t eq = body.find('=');
  if (eq == std::string_view::npos) return;
  line.kind = Line::Kind::Entry;
  line.name = Trim(body.substr(0, eq));
  line.afterEquals = begin + eq + 1;
  std::string_view value = Trim(body.substr(eq + 1));
  line.valueEnd = value.empty() ? line.end : begin + (value.data() - body.data()) + value.size();
  line.valueBegin = line.valueEnd - value.size();
}

// CR LF, LF and CR all end a line. The next CR and the next LF are each searched for only once
// they are passed, so that a large file is scanned once, whichever line ends it uses. Lines are
// split the same way from any line start, so a part of the file can be scanned on its own.
template <typename OnLine>
void ForEachLine(std::string_view text, size_t begin, size_t end, OnLine onLine) {
  auto next = [text](char c, size_t from) { return std::min(text.find(c, from), text.size()); };
  size_t nextCr = next('\r', begin);
  size_t nextLf = next('\n', begin);
  while (begin < end) {
    if (nextCr < begin) nextCr = next('\r', begin);
    if (nextLf < begin) nextLf = next('\n', begin);
    Line line;
    line.end = std::min(nextCr, nextLf);
    line.next = line.end;
    if (line.next < text.size() && text[line.next++] == '\r' && line.next < text.size() && text[line.next] == '\n') {
      ++line.next;
    }
    Classify(text, begin, line);
    onLine(begin, line);
    begin = line.next;
  }
}

std::vector<Line> Parse(std::string_view text) {
  std::vector<Line> lines;
  ForEachLine(text, 0, text.size(), [&](size_t, const Line& line) { lines.push_back(line); });
  return lines;
}

// Where a key stands: the first section of that name, its first entry of that key, and the last
// entry of the section (where a new key goes).
struct Place {
  const Line* section = nullptr;
  const Line* entry = nullptr;
  const Line* lastEntry = nullptr;
};

Place Find(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
  Place place;
  for (const Line& line : lines) {
    if (line.kind == Line::Kind::Section) {
      if (place.section != nullptr) break;
      if (SameName(line.name, section)) place.section = &line;
    } else if (line.kind == Line::Kind::Entry && place.section != nullptr) {
      place.lastEntry = &line;
      if (place.entry == nullptr && SameName(line.name, key)) place.entry = &line;
    }
  }
  return place;
}

std::string LowerName(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

// Every value a read can find: the first section of each name and, in it, the first entry of
// each key, as Find sees them. A C string ends at its first zero byte. The file is scanned once
// for its sections; the entries of a section are indexed when it is first read, so a large
// section no read asks for costs one scan and no copies.
class ValueIndex {
 public:
  explicit ValueIndex(std::string_view text) {
    Section* current = nullptr;
    ForEachLine(text, 0, text.size(), [&](size_t begin, const Line& line) {
      if (line.kind != Line::Kind::Section) return;
      if (current != nullptr) current->bodyEnd = begin;
      auto [it, first] = sections_.try_emplace(LowerName(line.name));
      current = first ? &it->second : nullptr;
      if (current != nullptr) current->bodyBegin = current->bodyEnd = line.next;
    });
    if (current != nullptr) current->bodyEnd = text.size();
  }

  const std::string* Find(std::string_view text, std::string_view section, std::string_view key) const {
    auto it = sections_.find(LowerName(section));
    if (it == sections_.end()) return nullptr;
    const Section& found = it->second;
    if (!found.values) found.values = EntriesOf(text, found);
    auto value = found.values->find(LowerName(key));
    return value == found.values->end() ? nullptr : &value->second;
  }

 private:
  using Entries = std::unordered_map<std::string, std::string>;
  struct Section {
    size_t bodyBegin = 0;
    size_t bodyEnd = 0;
    mutable std::optional<Entries> values;
  };

  static Entries EntriesOf(std::string_view text, const Section& section) {
    Entries entries;
    ForEachLine(text, section.bodyBegin, section.bodyEnd, [&](size_t, const Line& line) {
      if (line.kind != Line::Kind::Entry) return;
      std::string_view value = text.substr(line.valueBegin, line.valueEnd - line.valueBegin);
      entries.try_emplace(LowerName(line.name), value.substr(0, value.find('\0')));
    });
    return entries;
  }

  std::unordered_map<std::string, Section> sections_;
};

std::string Edited(std::string text, std::string_view section, std::string_view key, std::string_view value) {
  std::vector<Line> lines = Parse(text);
  Place place = Find(lines, section, key);
  std::string entry = std::string(key) + "=" + std::string(value) + std::string(kNewLine);
  // The new value takes everything after the "=", so blanks around the old one do not pile up.
  if (place.entry != nullptr) {
    return text.replace(place.entry->afterEquals, place.entry->end - place.entry->afterEquals, value);
  }
  if (place.section != nullptr) {
    const Line& after = place.lastEntry != nullptr ? *place.lastEntry : *place.section;
    if (after.next == after.end) entry.insert(0, kNewLine);
    return text.insert(after.next, entry);
  }
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') text += kNewLine;
  return text + "[" + std::string(section) + "]" + std::string(kNewLine) + entry;
}

bool ValidName(std::string_view name, std::string_view forbidden) {
  return !name.empty() && name.find_first_of(forbidden) == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a write replaces: the settings file, or the end of its chain of symbolic links, so
// that a link stays a link and its target gets the new text. Nothing for a loop of links.
std::optional<std::string> WriteTarget(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string named(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4095) + 1, '\0');
    ssize_t n = readlink(current.c_str(), named.data(), named.size());
    if (n <= 0 || static_cast<size_t>(n) >= named.size()) return std::nullopt;
    named.resize(static_cast<size_t>(n));
    current = named.front() == '/' ? named : FolderOf(current) + "/" + named;
  }
  return std::nullopt;
}

// Serialises the read-change-replace of writers of the same folder across processes. The kernel
// drops the lock of a killed writer. A folder that cannot be opened is written without it.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder) : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) return;
    for (int tries = 0; tries < 200; ++tries) {
      if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    busy_ = true;  // a writer that hangs for seconds: give up rather than race it
  }
  ~FolderLock() {
    if (fd_ >= 0) close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool Busy() const { return busy_; }
  void SyncFolder() const {
    if (fd_ >= 0) fsync(fd_);
  }

 private:
  int fd_;
  bool busy_ = false;
};

// Reads to the end; sizeHint (the size fstat gave) saves growing the text step by step.
bool ReadAll(int fd, std::string& text, size_t sizeHint) {
  text.resize(sizeHint + 1);
  size_t filled = 0;
  for (;;) {
    if (filled == text.size()) text.resize(text.size() * 2);
    ssize_t n = read(fd, text.data() + filled, text.size() - filled);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<size_t>(n);
  }
  text.resize(filled);
  return true;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// What tells one state of the file on disk from another.
struct FileKey {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
};

bool operator==(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool operator==(const FileKey& a, const FileKey& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified == b.modified &&
         a.changed == b.changed;
}

FileKey KeyOf(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }

// A change within the same tick of the file system's clock keeps the key, so the key of a file
// changed a moment ago proves nothing: such a file is read again at every use until it has
// settled. The kernel stamps files from its coarse clock, which lags the real one by at most one
// of its ticks; two ticks, plus 10 ms for file systems that keep hundredths of seconds, pass before
// a later change must show in the times. File systems with whole-second times get more than their
// two-second granularity.
int64_t SettleNanoseconds() {
  static const int64_t settle = [] {
    timespec tick{};
    if (clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0 || tick.tv_sec > 0) return int64_t{1'000'000'000};
    return 2 * int64_t{tick.tv_nsec} + 10'000'000;
  }();
  return settle;
}

bool Settled(const FileKey& key) {
  auto nanoseconds = [](const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t newest = std::max(nanoseconds(key.modified), nanoseconds(key.changed));
  bool wholeSeconds = key.modified.tv_nsec == 0 && key.changed.tv_nsec == 0;
  return nanoseconds(now) - newest > (wholeSeconds ? 3'000'000'000 : SettleNanoseconds());
}

// The settings are the user's alone: a new file is made for the owner only, and a rewrite keeps
// the mode of the file it replaces less any access for others, which an older version granted.
constexpr mode_t kOwnerOnly = 0600;

// The temporary file has a fixed name: only the holder of the folder lock uses it, and a file left
// by a killed writer is removed by the next write. Reads never look at it. Gives the status of
// the new file.
std::optional<struct stat> Replace(const std::string& path, std::string_view text, std::optional<mode_t> mode) {
  std::string temp = path + ".tmp";
  unlink(temp.c_str());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnly);
  if (fd < 0) return std::nullopt;
  bool ok = (!mode || fchmod(fd, *mode) == 0) && WriteAll(fd, text) && fsync(fd) == 0;
  // Taken from the file written, so that no other file's key can be taken for it. The rename may
  // change its ctime; then the next read compares the text once and takes the key anew.
  struct stat st {};
  if (ok && fstat(fd, &st) != 0) st = {};
  // Closed before the rename, so that a watcher of the settings file sees one event, the rename.
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return std::nullopt;
  }
  return st;
}

}  // namespace

struct Profile::Snapshot {
  FileKey key;
  bool settled = false;
  mode_t mode = 0;
  std::string text;
  std::optional<ValueIndex> values;  // of text, once it is in place
};

Profile::Batch& Profile::Batch::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  entries_.push_back({std::string(section), std::string(key), std::string(value.substr(0, value.find('\0')))});
  return *this;
}

Profile::Batch& Profile::Batch::WriteInt(std::string_view section, std::string_view key, int value) {
  return WriteString(section, key, std::to_string(value));
}

Profile::Batch& Profile::Batch::WriteUnsigned(std::string_view section, std::string_view key, unsigned value) {
  return WriteString(section, key, std::to_string(value));
}

Profile::Profile(std::string path) : path_(std::move(path)) {}
Profile::~Profile() = default;
Profile::Profile(Profile&&) noexcept = default;
Profile& Profile::operator=(Profile&&) noexcept = default;

const std::string& Profile::Path() const { return path_; }

// Brings the snapshot up to the file on disk. Only a regular file counts: it is looked at before
// it is opened, and O_NONBLOCK keeps a FIFO put in its place meanwhile from hanging the program.
Profile::FileState Profile::Refresh(const std::string& file) const {
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) {
    snapshot_.reset();
    return errno == ENOENT ? FileState::Missing : FileState::Unreadable;
  }
  if (!S_ISREG(st.st_mode)) {
    snapshot_.reset();
    return FileState::Unreadable;
  }
  if (snapshot_ && snapshot_->settled && snapshot_->key == KeyOf(st)) return FileState::Read;
  int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    snapshot_.reset();
    return errno == ENOENT ? FileState::Missing : FileState::Unreadable;
  }
  std::string text;
  // The key is taken before the text, so that a change while reading shows in the next key.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadAll(fd, text, static_cast<size_t>(st.st_size));
  close(fd);
  if (!ok) {
    snapshot_.reset();
    return FileState::Unreadable;
  }
  if (!snapshot_ || snapshot_->text != text) {
    snapshot_ = std::make_unique<Snapshot>();
    snapshot_->text = std::move(text);
    snapshot_->values.emplace(snapshot_->text);
  }
  snapshot_->key = KeyOf(st);
  snapshot_->settled = Settled(snapshot_->key);
  snapshot_->mode = st.st_mode & 07777;
  return FileState::Read;
}

const std::string* Profile::Value(std::string_view section, std::string_view key) const {
  if (Refresh(path_) != FileState::Read) return nullptr;
  return snapshot_->values->Find(snapshot_->text, Trim(section), Trim(key));
}

uint16_t Profile::ReadInt(std::string_view section, std::string_view key, int defaultValue) const {
  const std::string* value = Value(section, key);
  if (!value) return static_cast<uint16_t>(defaultValue);
  std::string_view text = Trim(*value);
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  // Only the low 16 bits are kept, so the sum is taken modulo 2^16 and never overflows.
  uint16_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    result = static_cast<uint16_t>(result * 10u + static_cast<unsigned>(c - '0'));
  }
  return negative ? static_cast<uint16_t>(0u - result) : result;
}

std::string Profile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                size_t bufferSize) const {
  if (bufferSize == 0) return {};
  const std::string* value = Value(section, key);
  std::string result = value ? *value : std::string(defaultValue);
  CutBytes(result, bufferSize - 1);
  return result;
}

bool Profile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  return Write(Batch().WriteString(section, key, value));
}

bool Profile::WriteInt(std::string_view section, std::string_view key, int value) {
  return Write(Batch().WriteInt(section, key, value));
}

bool Profile::WriteUnsigned(std::string_view section, std::string_view key, unsigned value) {
  return Write(Batch().WriteUnsigned(section, key, value));
}

bool Profile::Write(const Batch& batch) {
  std::vector<const Batch::Entry*> valid;
  for (const Batch::Entry& entry : batch.entries_) {
    std::string_view section = Trim(entry.section);
    std::string_view key = Trim(entry.key);
    if (ValidName(section, "]\r\n") && ValidName(key, "=\r\n") && key.front() != ';' && key.front() != '[' &&
        entry.value.find_first_of("\r\n") == std::string::npos) {
      valid.push_back(&entry);
    }
  }
  if (valid.empty()) return false;
  std::optional<std::string> target = WriteTarget(path_);
  if (!target) return false;
  FolderLock lock(FolderOf(*target));
  if (lock.Busy()) return false;
  FileState state = Refresh(*target);
  // An existing file that cannot be read is never replaced: its contents would be lost.
  if (state == FileState::Unreadable) return false;
  std::string text = state == FileState::Read ? snapshot_->text : std::string();
  for (const Batch::Entry* entry : valid) {
    text = Edited(std::move(text), Trim(entry->section), Trim(entry->key), entry->value);
  }
  std::optional<mode_t> mode;
  if (state == FileState::Read) mode = snapshot_->mode & kOwnerOnly;
  std::optional<struct stat> written = Replace(*target, text, mode);
  if (!written) return false;
  lock.SyncFolder();
  auto snapshot = std::make_unique<Snapshot>();
  snapshot->key = KeyOf(*written);
  snapshot->settled = Settled(snapshot->key);
  snapshot->mode = written->st_mode & 07777;
  snapshot->text = std::move(text);
  snapshot->values.emplace(snapshot->text);
  snapshot_ = std::move(snapshot);
  return valid.size() == batch.entries_.size();
}

}  // namespace kl
