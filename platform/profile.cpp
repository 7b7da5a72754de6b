#include "platform/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>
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
  std::string_view name;  // trimmed section or key name
  size_t valueBegin = 0;  // trimmed value of an entry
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
  std::string_view value = Trim(body.substr(eq + 1));
  line.valueEnd = value.empty() ? line.end : begin + (value.data() - body.data()) + value.size();
  line.valueBegin = line.valueEnd - value.size();
}

// CR LF, LF and CR all end a line.
std::vector<Line> Parse(std::string_view text) {
  std::vector<Line> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    Line line;
    line.end = text.find_first_of("\r\n", begin);
    if (line.end == std::string_view::npos) line.end = text.size();
    line.next = line.end;
    if (line.next < text.size() && text[line.next++] == '\r' && line.next < text.size() && text[line.next] == '\n') {
      ++line.next;
    }
    Classify(text, begin, line);
    lines.push_back(line);
    begin = line.next;
  }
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

struct FileText {
  enum class State { Read, Missing, Unreadable };
  State state = State::Unreadable;
  std::string text;
  mode_t mode = 0;
};

bool ReadAll(int fd, std::string& text) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
}

// Only a regular file counts; O_NONBLOCK keeps a FIFO in its place from hanging the program.
FileText Load(const std::string& path) {
  FileText file;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) file.state = FileText::State::Missing;
    return file;
  }
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadAll(fd, file.text)) {
    file.state = FileText::State::Read;
    file.mode = st.st_mode & 07777;
  }
  close(fd);
  return file;
}

std::optional<std::string> ReadValue(const std::string& path, std::string_view section, std::string_view key) {
  FileText file = Load(path);
  if (file.state != FileText::State::Read) return std::nullopt;
  std::vector<Line> lines = Parse(file.text);
  Place place = Find(lines, Trim(section), Trim(key));
  if (place.entry == nullptr) return std::nullopt;
  std::string value = file.text.substr(place.entry->valueBegin, place.entry->valueEnd - place.entry->valueBegin);
  // A C string ends at its first zero byte.
  return value.substr(0, value.find('\0'));
}

std::string Edited(std::string text, std::string_view section, std::string_view key, std::string_view value) {
  std::vector<Line> lines = Parse(text);
  Place place = Find(lines, section, key);
  std::string entry = std::string(key) + "=" + std::string(value) + std::string(kNewLine);
  if (place.entry != nullptr) {
    return text.replace(place.entry->valueBegin, place.entry->valueEnd - place.entry->valueBegin, value);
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

// The temporary file has a fixed name: only the holder of the folder lock uses it, and a file left
// by a killed writer is removed by the next write. Reads never look at it.
bool Replace(const std::string& path, std::string_view text, std::optional<mode_t> mode) {
  std::string temp = path + ".tmp";
  unlink(temp.c_str());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = (!mode || fchmod(fd, *mode) == 0) && WriteAll(fd, text) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace

Profile::Profile(std::string path) : path_(std::move(path)) {}

const std::string& Profile::Path() const { return path_; }

uint16_t Profile::ReadInt(std::string_view section, std::string_view key, int defaultValue) const {
  std::optional<std::string> value = ReadValue(path_, section, key);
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
  std::optional<std::string> value = ReadValue(path_, section, key);
  std::string result = value ? std::move(*value) : std::string(defaultValue);
  CutText(result, bufferSize - 1);
  return result;
}

bool Profile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  value = value.substr(0, value.find('\0'));
  if (!ValidName(section, "]\r\n") || !ValidName(key, "=\r\n") || key.front() == ';' || key.front() == '[' ||
      value.find_first_of("\r\n") != std::string_view::npos) {
    return false;
  }
  std::optional<std::string> target = WriteTarget(path_);
  if (!target) return false;
  FolderLock lock(FolderOf(*target));
  if (lock.Busy()) return false;
  FileText file = Load(*target);
  // An existing file that cannot be read is never replaced: its contents would be lost.
  if (file.state == FileText::State::Unreadable) return false;
  std::string text = Edited(file.text, section, key, value);
  std::optional<mode_t> mode;
  if (file.state == FileText::State::Read) mode = file.mode;
  if (!Replace(*target, text, mode)) return false;
  lock.SyncFolder();
  return true;
}

bool Profile::WriteInt(std::string_view section, std::string_view key, int value) {
  return WriteString(section, key, std::to_string(value));
}

bool Profile::WriteUnsigned(std::string_view section, std::string_view key, unsigned value) {
  return WriteString(section, key, std::to_string(value));
}

}  // namespace kl
