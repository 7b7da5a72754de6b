/*
 * Writes the runs of a log as CSV, totals them by month, currency and zone, and puts a finished
 * file in place in one step. Runs come in through RunSink::Add: CsvWriter turns each into a line
 * for a TextOut, MonthTotaler sums them for MonthsText and MonthsHtml. On disk the TextOut is the
 * FdOut inside an ExportFile. The calls have an order: Add for the runs, then CsvWriter::Finish,
 * then ExportFile::Commit; without them the tail of the text is missing or the target stays as it
 * was. Write errors are kept on the way and come out at Commit.
 */
#include "counting/export/log_export.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <tuple>

namespace kl {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr size_t kBlock = size_t{64} << 10;

// AppendAmount writes amounts unquoted, so the separator must differ from the dialect's decimal
// sign: 12,34 would otherwise fall into two cells.
char Separator(CsvDialect dialect) { return dialect == CsvDialect::German ? ';' : ','; }

// The month of a run's end as yyyy-mm, written into room, or "unbekannt".
std::string_view MonthOf(std::string_view endDate, char (&room)[7]) {
  // The view returned may point into room or into endDate, so both must outlive it, and room has
  // no terminating zero. 21.12.2026 gives 2026-12: the year from offset 6, the month from offset
  // 3.
  if (IsLogDate(endDate)) {
    std::copy_n(endDate.data() + 6, 4, room);
    room[4] = '-';
    std::copy_n(endDate.data() + 3, 2, room + 5);
    return {room, 7};
  }
  // A text other than dd.mm.yyyy stands as it is, and may be an ISO date itself.
  if (endDate.size() == 10 && endDate[4] == '-') return endDate.substr(0, 7);
  return "unbekannt";
}

// Hours are not carried into days: 3725 gives 1:02:05 and 360000 gives 100:00:00. Expects no
// negative value; MonthTotaler counts those as zero.
std::string Duration(int64_t seconds) {
  char text[40];
  std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ":%02" PRId64, seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

std::string Padded(std::string text, size_t width, bool right) {
  size_t chars = 0;
  // Continuation bytes of UTF-8 (10xxxxxx) are left out, so the width is in characters: "Läufe"
  // has 6 bytes but counts 5, and at width 7 gets two blanks. Longer text is kept whole and pushes
  // the rest of its row to the right.
  for (const char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (chars >= width) return text;
  const std::string blanks(width - chars, ' ');
  return right ? blanks + text : text + blanks;
}

// Zones, currencies and months come from the log and pass through here before they enter the page.
// Going byte by byte suits UTF-8, whose multi-byte characters contain no ASCII bytes.
std::string HtmlEscaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Takes a key yyyymmdd: 20260229 splits into 2026, 2 and 29 and fails against 28 days, while
// 20280229 passes because the leap year adds one.
bool IsCalendarDay(int32_t key) {
  const int32_t year = key / 10000, month = key / 100 % 100, day = key % 100;
  constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be checked before it indexes kDays.
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  return day <= kDays[month - 1] + (month == 2 && IsLeapYear(year));
}

// Cells a spreadsheet reads as a formula begin so (tab and CR: some strip them first).
bool LooksLikeFormula(std::string_view field) {
  // front() on an empty view is undefined, so this test has to come first.
  if (field.empty()) return false;
  switch (field.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return true;
    default:
      return false;
  }
}

// "a.csv" gives ".", "/a.csv" gives "/" and "x/a.csv" gives "x". The temporary is made in this
// folder because a rename cannot cross file systems.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Covers the characters RandomSuffix draws from; one added there must be added here too, or such
// leftovers are no longer recognised.
bool IsTempSuffixChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A 0 in the pattern stands for one digit, any other character for itself, so the length is fixed.
bool MatchesPattern(std::string_view name, std::string_view pattern) {
  if (name.size() != pattern.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (pattern[i] == '0' ? name[i] < '0' || name[i] > '9' : name[i] != pattern[i]) return false;
  }
  return true;
}

// "kostlupe-2027-01.csv" or "kostlupe-2026-11-bis-2027-01.csv", the names the viewer offers.
bool IsDefaultExportName(std::string_view name) {
  return MatchesPattern(name, "kostlupe-0000-00.csv") || MatchesPattern(name, "kostlupe-0000-00-bis-0000-00.csv");
}

// A temporary of ours: the target's name or a default name, a dot and six letters or digits.
bool IsLeftoverName(std::string_view candidate, std::string_view target) {
  // Eight is the shortest match: one character of stem, the dot and six more. The test also keeps
  // the offsets from the end in range. In "a.csv.Ab3dE9" the stem is "a.csv".
  if (candidate.size() < 8 || candidate[candidate.size() - 7] != '.') return false;
  if (!std::all_of(candidate.end() - 6, candidate.end(), IsTempSuffixChar)) return false;
  const std::string_view stem = candidate.substr(0, candidate.size() - 7);
  return stem == target || IsDefaultExportName(stem);
}

// A temporary whose export still runs is locked by it (the lock goes with the process).
void RemoveIfAbandoned(int folder, const char* name) {
  // A symbolic link is refused, and O_NONBLOCK keeps the open from waiting on a FIFO that has such
  // a name.
  const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat held {
  }, named{};
  // The file goes only if it is a regular one, belongs to this user and its lock is free. The name
  // is then looked up again: between open and lock it may have come to mean another file, and
  // device and inode show whether it is still the one locked here.
  if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == held.st_ino &&
      named.st_dev == held.st_dev) {
    unlinkat(folder, name, 0);
  }
  close(fd);
}

std::string RandomSuffix() {
  constexpr std::string_view kChars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::string suffix(6, 'a');
  // 62 characters at six places give about 57 billion names. A clash is still possible, and Commit
  // meets it with a new draw.
  for (char& c : suffix) c = kChars[random() % kChars.size()];
  return suffix;
}

// A file without a name in the folder, where the file system can make one: a kill leaves nothing.
int OpenUnnamed(const std::string& folder) {
  if (access("/proc/self/fd", X_OK) != 0) return -1;  // linked into place through it
  // O_EXCL must stay out: with it Linux refuses to link the file into a folder later, which Commit
  // depends on.
  return open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

int OpenNamed(const std::string& path, std::string& temp) {
  // mkostemp writes the chosen characters over the X's in place, so temp then holds the real name.
  temp = path + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    // With temp empty the destructor has nothing to unlink. errno must survive from here to the
    // constructor, which reads it.
    temp.clear();
    return -1;
  }
  // mkostemp opens the file to its owner alone, so the usual rights are set afterwards: with umask
  // 022, 0666 becomes 0644. umask tells the old mask only by setting a new one, hence the second
  // call; keep the two together, as the mask counts for the whole process.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  return fd;
}

}  // namespace

std::string ErrorText(int error) {
  switch (error) {
    case ENOSPC:
      return "Kein Speicherplatz mehr auf dem Gerät.";
    case EACCES:
    case EPERM:
      return "Keine Berechtigung.";
    case EROFS:
      return "Das Dateisystem ist nur lesbar.";
    case EIO:
      return "Ein- oder Ausgabefehler.";
    case EDQUOT:
      return "Das Speicherkontingent (Quota) ist überschritten.";
    case ENOENT:
      return "Datei oder Verzeichnis nicht gefunden.";
    case ENOMEM:
      return "Nicht genug Speicher.";
    case EFBIG:
      return "Die Datei ist zu groß.";
    default:
      return "Unbekannter Fehler (Nummer " + std::to_string(error) + ").";
  }
}

void FdOut::Drain(std::string_view bytes) {
  // write may take only part of the bytes, so the loop goes on with the rest; a call broken off by
  // a signal is repeated.
  while (error_ == 0 && !bytes.empty()) {
    const ssize_t written = write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // A result of 0 for non-empty text sets no errno. It counts as EIO, or the loop might not end.
    if (written <= 0) {
      error_ = written < 0 ? errno : EIO;
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

void FdOut::Write(std::string_view bytes) {
  if (error_ != 0) return;
  // Held text goes out before the new piece, which keeps the order. With 60 KiB held, a piece of
  // 10 KiB sends the 60 and is held itself, while one of 100 KiB is written straight after them.
  if (held_.size() + bytes.size() > kBlock) {
    Drain(held_);
    held_.clear();
    if (bytes.size() > kBlock) return Drain(bytes);
  }
  if (held_.capacity() < kBlock) held_.reserve(kBlock);
  held_.append(bytes);
}

int FdOut::Flush() {
  Drain(held_);
  held_.clear();
  return error_;
}

// A failure here is kept in error_ and reported by Commit. The unnamed file is tried first and the
// named one is the fallback; whether temp_ is empty tells the later steps which of the two it is.
ExportFile::ExportFile(std::string path) : path_(std::move(path)) {
  RemoveExportLeftovers(path_);
  fd_ = OpenUnnamed(FolderOf(path_));
  if (fd_ < 0) fd_ = OpenNamed(path_, temp_);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  // Tells the exports that come after that this temporary is still being written.
  flock(fd_, LOCK_EX);
  out_ = FdOut(fd_);
}

ExportFile::~ExportFile() {
  // If Commit was not called, the target is untouched: an unnamed file vanishes with its
  // descriptor, a named one is unlinked.
  if (fd_ >= 0) close(fd_);
  if (!temp_.empty()) unlink(temp_.c_str());
}

// The steps run only while error_ is 0, so the first failure is the one returned, one from the
// constructor included. Call it once: the descriptor is given up whatever the outcome.
int ExportFile::Commit() {
  if (error_ == 0) error_ = out_.Flush();
  // The unnamed file gets a temporary name first: a rename replaces the target in one step.
  const std::string link = "/proc/self/fd/" + std::to_string(fd_);
  // A named temporary skips this loop, since temp_ is already set. linkat does not overwrite, so a
  // name already taken gives EEXIST and another draw; other errors end the loop.
  for (int attempt = 0; error_ == 0 && temp_.empty() && attempt < 100; ++attempt) {
    const std::string name = path_ + "." + RandomSuffix();
    // The /proc entry is a symbolic link, and AT_SYMLINK_FOLLOW links the open file behind it. The
    // constructor's lock sits on that open file, so the new name is covered from the moment it
    // appears.
    if (linkat(AT_FDCWD, link.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp_ = name;
    } else if (errno != EEXIST) {
      error_ = errno;
    }
  }
  // All 100 names drawn were taken.
  if (error_ == 0 && temp_.empty()) error_ = EEXIST;
  if (error_ == 0 && rename(temp_.c_str(), path_.c_str()) != 0) error_ = errno;
  // After the rename the temporary name is no longer this object's, so the destructor must not
  // unlink it.
  if (error_ == 0) temp_.clear();
  // Closing after the rename holds the lock until the temporary name is gone. Some file systems
  // report a write error only at close, so its result counts too.
  if (fd_ >= 0 && close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
  return error_;
}

void RemoveExportLeftovers(const std::string& path) {
  DIR* folder = opendir(FolderOf(path).c_str());
  // A folder that cannot be listed is passed over without a report and does not stop the export.
  if (!folder) return;
  const std::string target = NameOf(path);
  while (const dirent* entry = readdir(folder)) {
    // Working through dirfd keeps the open and the unlink in the folder being listed, even if its
    // path changes meanwhile.
    if (IsLeftoverName(entry->d_name, target)) RemoveIfAbandoned(dirfd(folder), entry->d_name);
  }
  closedir(folder);
}

CsvDialect DialectOfLocale() {
  // Its own copy of the locale: the program's own numbers stay in the C locale.
  const locale_t numeric = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (!numeric) return CsvDialect::International;
  // The string belongs to the locale object, so it must be compared before freelocale.
  const bool comma = std::string_view(nl_langinfo_l(RADIXCHAR, numeric)) == ",";
  freelocale(numeric);
  return comma ? CsvDialect::German : CsvDialect::International;
}

// 123456 gives 1234,56 and -5 gives -0,05. The sign is written on its own because -5 / 100 is 0
// and would lose it.
void AppendAmount(std::string& out, int64_t hundredths, CsvDialect numbers) {
  if (hundredths < 0) out += '-';
  // Negating in unsigned arithmetic also works for the smallest int64_t, whose positive value
  // int64_t cannot hold.
  const uint64_t value = hundredths < 0 ? 0 - static_cast<uint64_t>(hundredths) : static_cast<uint64_t>(hundredths);
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value / 100).ptr);
  out += numbers == CsvDialect::German ? ',' : '.';
  out += static_cast<char>('0' + value % 100 / 10);
  out += static_cast<char>('0' + value % 10);
}

std::string Amount(int64_t hundredths, CsvDialect numbers) {
  std::string out;
  AppendAmount(out, hundredths, numbers);
  return out;
}

std::string IsoDate(std::string_view date) {
  if (LogDateKey(date) < 0) return std::string(date);
  std::string iso;
  iso.append(date.substr(6, 4)).append(1, '-').append(date.substr(3, 2)).append(1, '-').append(date.substr(0, 2));
  return iso;
}

int32_t DateKeyOfArgument(const std::string& text) {
  int32_t key = LogDateKey(text);
  // An ISO date is turned round, 2026-12-21 to 21.12.2026, so that LogDateKey reads both forms.
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    key = LogDateKey(text.substr(8, 2) + "." + text.substr(5, 2) + "." + text.substr(0, 4));
  }
  // The calendar check turns away days that do not exist, such as 31.02.2026.
  return key >= 0 && IsCalendarDay(key) ? key : -1;
}

CsvWriter::CsvWriter(CsvDialect dialect, TextOut& out) : dialect_(dialect), separator_(Separator(dialect)), out_(out) {
  // The table must be filled before Field writes the header. The cast matters for UTF-8 bytes
  // above 127, which as a signed char would index before the array.
  for (const char c : {separator_, '"', '\r', '\n'}) quoted_[static_cast<unsigned char>(c)] = true;
  // The mark has to be the first bytes of the output, so it enters line_ ahead of the header. Both
  // wait there until a block is full or Finish is called, so a log without runs still yields a
  // header.
  if (dialect == CsvDialect::German) line_ = kByteOrderMark;
  bool first = true;
  for (const char* name :
       {"Datum", "Beginndatum", "Beginn", "Ende", "Dauer (s)", "Modus", "Tarifzone", "Kosten", "Währung"}) {
    if (!first) line_ += separator_;
    first = false;
    Field(name);
  }
  line_ += "\r\n";
}

void CsvWriter::Finish() {
  out_.Write(line_);
  line_.clear();
}

// RFC 4180: a field holding the separator, a quote or a line break is quoted, its quotes doubled.
// One a spreadsheet would compute is quoted with an apostrophe first, which shows it as text.
void CsvWriter::Field(std::string_view field) {
  // The text =1+1 comes out as "'=1+1" and a"b as "a""b", quotes included; a plain field is copied
  // unchanged.
  const bool formula = LooksLikeFormula(field);
  const bool plain = !formula && std::none_of(field.begin(), field.end(),
                                              [this](char c) { return quoted_[static_cast<unsigned char>(c)]; });
  if (plain) {
    line_.append(field);
    return;
  }
  line_ += '"';
  if (formula) line_ += '\'';
  for (const char c : field) {
    if (c == '"') line_ += '"';
    line_ += c;
  }
  line_ += '"';
}

void CsvWriter::Date(std::string_view d) {
  // The rearranged date holds only digits and hyphens and needs no quoting; other text has to go
  // through Field.
  if (!IsLogDate(d)) return Field(d);
  line_.append(d.substr(6, 4)).append(1, '-').append(d.substr(3, 2)).append(1, '-').append(d.substr(0, 2));
}

void CsvWriter::Add(const LogRunFields& run) {
  // The lines gather until a block is full: one write for many runs.
  if (line_.size() >= kBlock) Finish();
  Date(run.endDate);
  line_ += separator_;
  Date(run.startDate);
  line_ += separator_;
  Field(run.startTime);
  line_ += separator_;
  Field(run.endTime);
  line_ += separator_;
  // A negative duration leaves the cell empty. Its separators are still written, so the later
  // columns keep their place.
  if (run.seconds >= 0) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, run.seconds);
    line_.append(digits, written.ptr);
  }
  line_ += separator_;
  Field(run.mode);
  line_ += separator_;
  Field(run.zone);
  line_ += separator_;
  // Amounts bypass Field, where a leading minus would count as a formula and turn the number into
  // text.
  AppendAmount(line_, run.charges, dialect_);
  line_ += separator_;
  Field(run.currency);
  line_ += "\r\n";
}

bool AddChecked(int64_t& sum, int64_t value) {
  int64_t result = 0;
  // The builtin stores the wrapped value even on overflow, so it goes into result, and sum is set
  // only after the test.
  if (__builtin_add_overflow(sum, value, &result)) return false;
  sum = result;
  return true;
}

void MonthTotaler::Add(const LogRunFields& run) {
  char room[7];
  const std::string_view month = MonthOf(run.endDate, room);
  // last_ points into the map, whose entries stay where they are when others are added, so it
  // remains valid from run to run.
  if (!last_ || last_->total.month != month || last_->total.currency != run.currency) {
    const auto [found, added] = months_.try_emplace({std::string(month), std::string(run.currency)});
    // The sum carries its label "Summe" as its zone, so the outputs print it with the same code as
    // a zone's row.
    if (added) found->second.total = MonthTotal{std::string(month), std::string(run.currency), {}, {"Summe"}};
    last_ = &found->second;
  }
  MonthTotal& total = last_->total;
  // Charges and seconds are never negative: what fits the month's sum fits its zone's.
  const int64_t seconds = std::max<int64_t>(run.seconds, 0);
  // Both sums are tried on copies first, so a run that does not fit is left out whole and its
  // duration is not counted without its charges.
  int64_t sumSeconds = total.sum.seconds, sumCharges = total.sum.charges;
  if (!AddChecked(sumSeconds, seconds) || !AddChecked(sumCharges, run.charges)) {
    overflowed_ = true;
    return;
  }
  auto index = last_->zoneIndex.find(run.zone);
  if (index == last_->zoneIndex.end()) {
    // The index holds positions, since pointers into zones would break when push_back moves the
    // elements. size() is read before the push and so is the new entry's position.
    index = last_->zoneIndex.emplace(std::string(run.zone), total.zones.size()).first;
    total.zones.push_back(ZoneTotal{std::string(run.zone)});
  }
  // The zone and the month's sum take the same values, which keeps the sum equal to the total of
  // its zones.
  for (ZoneTotal* sum : {&total.zones[index->second], &total.sum}) {
    ++sum->runs;
    sum->seconds += seconds;
    sum->charges += run.charges;
  }
}

std::vector<MonthTotal> MonthTotaler::Months() const {
  std::vector<MonthTotal> months;
  // "unbekannt" comes after the dated months, as digits sort before letters.
  for (const auto& entry : months_) months.push_back(entry.second.total);
  return months;
}

std::string MonthsText(const std::vector<MonthTotal>& months, CsvDialect numbers) {
  std::string out;
  for (const MonthTotal& month : months) {
    out += month.month + "  (" + month.currency + ")\n";
    out += "  " + Padded("Tarifzone", 24, false) + Padded("Läufe", 7, true) + Padded("Dauer", 12, true) +
           Padded("Kosten", 14, true) + "\n";
    // Zones and sum share the heading's column widths, 24, 7, 12 and 14 characters; a change in
    // one place must be made in the other.
    auto row = [&](const ZoneTotal& z) {
      out += "  " + Padded(z.zone, 24, false) + Padded(std::to_string(z.runs), 7, true) +
             Padded(Duration(z.seconds), 12, true) +
             Padded(Amount(z.charges, numbers) + " " + month.currency, 14, true) + "\n";
    };
    for (const ZoneTotal& zone : month.zones) row(zone);
    row(month.sum);
    out += "\n";
  }
  return out;
}

std::string MonthsHtml(const std::vector<MonthTotal>& months, CsvDialect numbers) {
  std::map<std::string, int64_t> largest;  // per currency, for the bars' lengths
  for (const MonthTotal& month : months) {
    // Bars are scaled within one currency, since amounts in different ones have no common measure.
    largest[month.currency] = std::max(largest[month.currency], month.sum.charges);
  }
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Kostenlupe: Monate nach Tarifzonen</title>\n<style>\n"
      "body{font-family:sans-serif;margin:2em}table{border-collapse:collapse;margin-bottom:1.5em}"
      "th,td{padding:2px 8px;text-align:right}th:first-child,td:first-child{text-align:left}"
      "tr.sum td{font-weight:bold;border-top:1px solid #888}"
      ".bar{background:#4a7ab5;height:1em;display:inline-block}\n"
      "</style>\n</head>\n<body>\n<h1>Monate nach Tarifzonen</h1>\n";
  for (const MonthTotal& month : months) {
    // At least 1, so that a currency without any charges does not cause a division by zero.
    const int64_t most = std::max<int64_t>(largest[month.currency], 1);
    // In 128 bits: the product of a large sum and the bar's length does not fit 64.
    __extension__ using Wide = __int128;
    // The month with the largest charges gets 300 pixels: 50,00 against a largest of 200,00 gives
    // 5000 * 300 / 20000 = 75.
    const auto width = static_cast<int64_t>(Wide{month.sum.charges} * 300 / most);
    out += "<h2>" + HtmlEscaped(month.month) + " (" + HtmlEscaped(month.currency) + ")</h2>\n";
    out += "<p><span class=\"bar\" style=\"width:" + std::to_string(width) + "px\"></span> " +
           HtmlEscaped(Amount(month.sum.charges, numbers) + " " + month.currency) + "</p>\n";
    out += "<table>\n<tr><th>Tarifzone</th><th>Läufe</th><th>Dauer</th><th>Kosten</th></tr>\n";
    auto row = [&](const ZoneTotal& z, const char* cls) {
      // cls brings its own leading blank, as it follows the tag's name directly.
      out += std::string("<tr") + cls + "><td>" + HtmlEscaped(z.zone) + "</td><td>" + std::to_string(z.runs) +
             "</td><td>" + Duration(z.seconds) + "</td><td>" +
             HtmlEscaped(Amount(z.charges, numbers) + " " + month.currency) + "</td></tr>\n";
    };
    for (const ZoneTotal& zone : month.zones) row(zone, "");
    row(month.sum, " class=\"sum\"");
    out += "</table>\n";
  }
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace kl
