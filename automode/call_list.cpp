/*
 * Turns the bytes of a call list into ListedCall records and the missing ones among them into log
 * runs. Both readers share the same date, duration and digit parsers and count an entry they
 * cannot parse instead of giving up on the list. TakeOverCalls sorts the usable outgoing calls by
 * start, compares them with the log's runs of the same days, prices those not found and inserts
 * them together. AddTakenToTotals must come after it, because it works from the runs that were
 * added and reads the log's new last run.
 */
#include "automode/call_list.h"

#include <algorithm>
#include <cstdlib>

#include "app/counter_window.h"
#include "counting/export/log_export.h"
#include "counting/export/repricing.h"
#include "counting/log_reader.h"
#include "platform/text_encoding.h"
#include "tariff/tariff_binding.h"

namespace kl {
namespace {

// Returns a view into the caller's text, which must outlive it. Stripping '\r' lets lines ending
// in CR LF be handled like those ending in LF alone.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Accepts plain digits only: no sign, no blank, no empty text. On false, value may already hold
// the digits read so far, so it counts only after true.
bool Digits(std::string_view text, int& value) {
  // Six digits give at most 999999, so neither this value nor hours * 60 in ReadDuration can
  // overflow an int.
  if (text.empty() || text.size() > 6) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// "03.01.27 10:00" (the router's form) or "03.01.2027 10:00"; seconds after the minute are left.
bool ReadDate(std::string_view text, ListedCall& call) {
  text = Trim(text);
  // The date ends at the first blank; trimming what follows allows several blanks before the time.
  const size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return false;
  const std::string_view date = text.substr(0, blank), time = Trim(text.substr(blank + 1));
  // The lengths are tested before the fixed positions are indexed, since a shorter text has no
  // character there to look at.
  if (date.size() < 8 || date[2] != '.' || date[5] != '.' || time.size() < 5 || time[2] != ':') return false;
  int year = 0;
  // Only the form is checked here: 31.02. or 25:70 passes and is refused later by ListedStart. The
  // fields are written as they are read, so after false the call is half filled and the readers
  // drop it.
  if (!Digits(date.substr(0, 2), call.day) || !Digits(date.substr(3, 2), call.month) || !Digits(date.substr(6), year) ||
      !Digits(time.substr(0, 2), call.hour) || !Digits(time.substr(3, 2), call.minute))
    return false;
  // Eight characters mean a two-digit year: "03.01.27" gives 27 + 2000 = 2027.
  if (date.size() == 8) year += 2000;
  call.year = year;
  // The length test refuses years of three digits or of more than four, which the digit check
  // alone would let through.
  return date.size() == 8 || date.size() == 10;
}

// "0:05", "12:30": hours and minutes.
bool ReadDuration(std::string_view text, int32_t& minutes) {
  text = Trim(text);
  const size_t colon = text.find(':');
  int hours = 0, rest = 0;
  // Exactly two digits must follow the colon, so "0:5" and "1:005" are refused. "12:30" gives 12 *
  // 60 + 30 = 750, and minutes is written only on success.
  if (colon == std::string_view::npos || !Digits(text.substr(0, colon), hours) || text.size() - colon - 1 != 2 ||
      !Digits(text.substr(colon + 1), rest) || rest > 59)
    return false;
  minutes = hours * 60 + rest;
  return true;
}

// Changes ASCII letters only, so the bytes of UTF-8 umlauts pass through untouched and the locale
// plays no part.
std::string Lowered(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// One line of the CSV, split at the separator; a field in double quotes may hold it.
std::vector<std::string> Fields(std::string_view line, char separator) {
  // Starts with one field, so a line without a separator yields one, and a separator at the end
  // yields an empty last field.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      // Inside quotes a doubled quote stands for one: "a""b;c";d splits into a"b;c and d. Other
      // quotes only switch the state and are not kept.
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c == separator && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

bool WellFormedUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8SequenceLength(text, i);
    // A length of 0 means no valid sequence starts here; going on with it would also never advance
    // the loop.
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// The text between <name> and </name> in an element's body, entities read; empty when absent.
std::optional<std::string> Element(std::string_view body, std::string_view name) {
  const std::string open = "<" + std::string(name) + ">", close = "</" + std::string(name) + ">";
  const size_t from = body.find(open);
  if (from == std::string_view::npos) return std::nullopt;
  // The search for the closing tag starts behind the opening one, so the length computed below
  // cannot be negative.
  const size_t to = body.find(close, from + open.size());
  if (to == std::string_view::npos) return std::nullopt;
  const std::string_view raw = body.substr(from + open.size(), to - from - open.size());
  std::string text;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      text += raw[i];
      continue;
    }
    const size_t semicolon = raw.find(';', i);
    // Without a semicolon the entity is empty and matches no name, so the '&' is kept and i is
    // never set to npos.
    const std::string_view entity = raw.substr(i + 1, semicolon == std::string_view::npos ? 0 : semicolon - i - 1);
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    const auto named = std::find_if(std::begin(kNamed), std::end(kNamed), [&](auto& e) { return e.first == entity; });
    if (named != std::end(kNamed)) {
      text += named->second;
      i = semicolon;
    } else {
      text += '&';  // a number needs no other entity; the rest stays as written
    }
  }
  return text;
}

}  // namespace

CallListRead ReadCallListCsv(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  // The choice covers the whole text: a single malformed sequence makes all of it read as
  // Windows-1252. Plain ASCII comes out the same either way. The byte order mark goes first, or it
  // would stick to the first line and hide "sep=" or a column name.
  const std::string text = WellFormedUtf8(bytes) ? std::string(bytes) : Cp1252ToUtf8(bytes);
  CallListRead read;
  char separator = ';';
  // The web interface's columns, where no header names them.
  int type = 0, date = 1, number = 3, duration = 6;
  bool header = false;
  size_t pos = 0;
  while (pos < text.size()) {
    // A last line without a newline ends at the text's end; pos then lies one past the size, which
    // ends the loop.
    const size_t end = std::min(text.find('\n', pos), text.size());
    const std::string_view line = Trim(std::string_view(text).substr(pos, end - pos));
    pos = end + 1;
    if (line.empty()) continue;
    if (line.starts_with("sep=") && line.size() == 5) {
      separator = line[4];
      continue;
    }
    const std::vector<std::string> fields = Fields(line, separator);
    if (!header) {
      const auto column = [&](std::string_view name, int fallback) {
        for (size_t i = 0; i < fields.size(); ++i) {
          if (Lowered(Trim(fields[i])) == name) return static_cast<int>(i);
        }
        return fallback;
      };
      // Typ and Datum must both be present for a line to count as the header. Rufnummer and Dauer
      // keep their default columns when it lacks them. Until a header is found each line is tried
      // as one, and a line that is not is read as a call.
      if (column("typ", -1) >= 0 && column("datum", -1) >= 0) {
        header = true;
        type = column("typ", type), date = column("datum", date);
        number = column("rufnummer", number), duration = column("dauer", duration);
        continue;
      }
    }
    // Tested only once another line is at hand, so a list of exactly kMostListedCalls calls is not
    // marked as cut.
    if (read.calls.size() >= kMostListedCalls) {
      read.cut = true;
      break;
    }
    // A line with too few columns gives empty fields here, which the digit and date parsers then
    // refuse. The views point into fields and last for this pass of the loop only.
    const auto field = [&](int i) {
      return i < static_cast<int>(fields.size()) ? Trim(fields[i]) : std::string_view();
    };
    ListedCall call;
    int kind = 0;
    // 3 outgoing as in the router's XML; older exports wrote outgoing calls as 4.
    if (!Digits(field(type), kind) || !ReadDate(field(date), call)) {
      ++read.odd;
      continue;
    }
    call.outgoing = kind == 3 || kind == 4;
    // The length is read for outgoing calls only; an incoming call keeps minutes at -1 and is
    // never odd because of its length.
    if (call.outgoing && !ReadDuration(field(duration), call.minutes)) {
      ++read.odd;
      continue;
    }
    call.dialled = std::string(field(number));
    read.calls.push_back(std::move(call));
  }
  return read;
}

CallListRead ReadCallListXml(std::string_view xml) {
  CallListRead read;
  size_t pos = 0;
  for (;;) {
    // The '>' in the search text keeps "<Called>" from being taken for the start of a call.
    const size_t open = xml.find("<Call>", pos);
    if (open == std::string_view::npos) break;
    const size_t close = xml.find("</Call>", open);
    // A call whose end is missing counts as one odd entry and ends the reading, as nothing behind
    // it can be delimited.
    if (close == std::string_view::npos) {
      ++read.odd;
      break;
    }
    const std::string_view body = xml.substr(open + 6, close - open - 6);
    pos = close + 7;
    if (read.calls.size() >= kMostListedCalls) {
      read.cut = true;
      break;
    }
    ListedCall call;
    int kind = 0;
    const std::optional<std::string> type = Element(body, "Type"), date = Element(body, "Date");
    if (!type || !date || !Digits(Trim(*type), kind) || !ReadDate(*date, call)) {
      ++read.odd;
      continue;
    }
    call.outgoing = kind == 3;  // 11, a call still going on, has no length yet
    const std::optional<std::string> duration = Element(body, "Duration");
    if (call.outgoing && (!duration || !ReadDuration(*duration, call.minutes))) {
      ++read.odd;
      continue;
    }
    // A call without a number is still kept, with an empty text that later goes to zoneOf.
    call.dialled = Element(body, "Called").value_or("");
    read.calls.push_back(std::move(call));
  }
  return read;
}

std::optional<std::time_t> ListedStart(const ListedCall& call) {
  std::tm tm{};
  tm.tm_year = call.year - 1900;
  tm.tm_mon = call.month - 1;
  tm.tm_mday = call.day;
  tm.tm_hour = call.hour;
  tm.tm_min = call.minute;
  // Leaves it to mktime to find out whether summer time holds at that date.
  tm.tm_isdst = -1;
  const std::tm asked = tm;
  const std::time_t moment = std::mktime(&tm);
  // mktime carries impossible values over instead of refusing them: 31.02. becomes a day in March,
  // so a changed day or month shows a date that does not exist. A minute of 60 would change only
  // the hour, hence the separate range tests.
  if (moment == static_cast<std::time_t>(-1) || tm.tm_mday != asked.tm_mday || tm.tm_mon != asked.tm_mon ||
      call.hour > 23 || call.minute > 59)
    return std::nullopt;
  return moment;
}

namespace {

LocalTime LocalOf(std::time_t moment) {
  std::tm tm{};
  localtime_r(&moment, &tm);
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday};
}

struct KnownRun {
  std::time_t start;
  int64_t seconds;
};

// The runs of the log near the list's days: their starts and lengths.
class KnownRuns : public LogVisitor {
 public:
  KnownRuns(std::time_t from, std::time_t to) : from_(from), to_(to) {}
  void Run(const LogRun& run) override {
    const std::optional<LogRunFields> fields = ParseLogRun(run.start, run.end);
    // Runs that cannot be parsed or have a negative length are left out, so no listed call can be
    // matched to them.
    if (!fields || fields->seconds < 0) return;
    const std::optional<std::time_t> start = StartMoment(*fields);
    if (start && *start >= from_ && *start <= to_) runs.push_back({*start, fields->seconds});
  }
  std::vector<KnownRun> runs;

 private:
  std::time_t from_, to_;
};

// The list's minute stands for any second of it, and the program's run may begin a little later
// (at the connection, after the ringing): a run within a minute of that minute, either side, whose
// length is within a minute of the list's.
bool Held(const std::vector<KnownRun>& runs, std::time_t start, int64_t seconds) {
  return std::any_of(runs.begin(), runs.end(), [&](const KnownRun& run) {
    // For a call listed at 10:00 with 5 minutes, a run matches if it starts from 09:59:00 to
    // 10:01:59 and lasts 241 to 359 seconds.
    return run.start >= start - 60 && run.start < start + 120 && std::llabs(run.seconds - seconds) < 60;
  });
}

}  // namespace

TakeOverResult TakeOverCalls(const std::string& logPath, const std::vector<ListedCall>& calls,
                             const CallPricing& pricing) {
  // The pointers refer to the caller's calls, which stay unchanged throughout.
  std::vector<std::pair<std::time_t, const ListedCall*>> outgoing;
  for (const ListedCall& call : calls) {
    const std::optional<std::time_t> start = ListedStart(call);
    if (call.outgoing && call.minutes > 0 && start) outgoing.emplace_back(*start, &call);
  }
  // The order gives the first and last start for the log's window and puts result.added in time
  // order. Calls of the same minute keep their order in the list.
  std::stable_sort(outgoing.begin(), outgoing.end(), [](auto& a, auto& b) { return a.first < b.first; });
  TakeOverResult result;
  if (outgoing.empty()) return result;
  constexpr std::time_t kDay = 24 * 3600;
  // A day on either side is far more than the minute or two Held allows, so no run that could
  // match falls outside.
  KnownRuns known(outgoing.front().first - kDay, outgoing.back().first + kDay);
  ReadLog(logPath, known);
  for (const auto& [start, call] : outgoing) {
    const int64_t seconds = int64_t{call->minutes} * 60;
    if (Held(known.runs, start, seconds)) {
      ++result.present;
      continue;
    }
    const uint16_t zone = pricing.zoneOf(call->dialled);
    // A number in the no-charge zone costs 0 without asking the tariff. An empty result means no
    // price, which is not the same as 0, and the call is left out.
    const std::optional<int64_t> charges =
        zone == TariffLibrary::kNoCharge ? std::optional<int64_t>(0) : pricing.charges(zone, start, seconds);
    if (!charges) {
      ++result.unpriced;
      continue;
    }
    std::string startLine = "> " + CounterWindow::DateTimeText(LocalOf(start)) + "\t\t\t" + std::string(kRouterMode);
    std::string endLine =
        LogEndLine(CounterWindow::DateTimeText(LocalOf(start + seconds)),
                   static_cast<uint32_t>(std::clamp<int64_t>(*charges, 0, UINT32_MAX)), pricing.currency,
                   RunDurationText(static_cast<int32_t>(seconds)), pricing.zoneName(zone));
    result.added.push_back({std::move(startLine), std::move(endLine)});
    // The new run joins the known ones, so the same call listed a second time counts as present
    // instead of being added again.
    known.runs.push_back({start, seconds});
  }
  if (!result.added.empty()) {
    result.failure = LogFile(logPath).InsertRuns(result.added);
    // Emptied on failure because nothing reached the log; AddTakenToTotals then returns at once
    // and the totals stay in step with it.
    if (result.failure) result.added.clear();
  }
  return result;
}

std::string TakeOverSummary(const TakeOverResult& result, uint64_t odd) {
  const auto calls = [](uint64_t n) { return std::to_string(n) + (n == 1 ? " Anruf" : " Anrufe"); };
  std::string text = result.added.empty() ? "Keine fehlenden Anrufe in der Anrufliste des Routers."
                                          : calls(result.added.size()) + " ins Protokoll übernommen.";
  if (result.present > 0) text += "\r" + calls(result.present) + " schon im Protokoll.";
  if (result.unpriced > 0) text += "\r" + calls(result.unpriced) + " ohne Tarif übergangen.";
  if (odd > 0) text += "\r" + std::to_string(odd) + " unlesbare Einträge übergangen.";
  if (!result.added.empty()) text += "\rDer Router nennt die Dauer in ganzen Minuten.";
  return text;
}

}  // namespace kl

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/settings_keys.h"
#include "platform/profile.h"
#include "platform/text_limits.h"

namespace kl {

void AddTakenToTotals(Profile& profile, const TakeOverResult& result, const std::string& logPath) {
  if (result.added.empty()) return;
  uint64_t charges = TotalCharges(profile), seconds = 0;
  for (const LoggedRun& run : result.added) {
    const std::optional<LogRunFields> fields = ParseLogRun(run.start, run.end);
    // A negative value counts as 0, since the cast to unsigned would turn it into a huge amount.
    charges += static_cast<uint64_t>(std::max<int64_t>(fields->charges, 0));
    seconds += static_cast<uint64_t>(std::max<int64_t>(fields->seconds, 0));
  }
  const uint32_t low = profile.ReadInt(kProtokoll, "sec_gesamt_1", 0);
  const uint32_t high = profile.ReadInt(kProtokoll, "sec_gesamt_2", 0);
  // The settings hold the seconds as two 16-bit halves. Joining them before adding carries from
  // the low to the high one: 65000 and 5000 more make 70000, stored as 4464 and 1.
  const auto sum = static_cast<uint32_t>(seconds + uint64_t{high} * 65536u + low);
  Profile::Batch batch;
  batch.WriteUnsigned(kProtokollWritten, "PF_Gesamt", static_cast<uint32_t>(charges))
      .WriteUnsigned(kProtokollWritten, "Sec_Gesamt_1", sum & 0xFFFF)
      .WriteUnsigned(kProtokollWritten, "Sec_Gesamt_2", sum >> 16);
  // Otherwise a start would take the log's last run, one of ours, as a run the totals missed.
  const std::optional<LoggedRun> last = LastLoggedRun(logPath);
  const bool ours = last && std::any_of(result.added.begin(), result.added.end(),
                                        [&](const LoggedRun& run) { return run.end == last->end; });
  if (ours) batch.WriteString(kProtokollWritten, "Letzter_Lauf", CutCopy(last->end.substr(2), kLastRunMax));
  profile.Write(batch);
}

bool ReadCallListFile(const std::string& path, std::string& bytes, std::string& why) {
  // O_NONBLOCK keeps the opening of a named pipe without a writer from waiting forever, before the
  // type check below can refuse it.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    why = fd < 0 ? ErrorText(errno) : "Keine gewöhnliche Datei.";
    if (fd >= 0) close(fd);
    return false;
  }
  bytes.clear();
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal has delivered nothing and is simply repeated.
    if (got < 0 && errno == EINTR) continue;
    // End of file, a read error and too much data all leave here, and only the end of file returns
    // true. Callers may use why only after false, because it is set in each case. After false,
    // bytes may hold the part read so far.
    if (got <= 0 || bytes.size() + static_cast<size_t>(got) > kMostCallListBytes) {
      why = got < 0 ? ErrorText(errno) : "Die Datei ist zu groß für eine Anrufliste.";
      close(fd);
      return got == 0;
    }
    bytes.append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace kl
