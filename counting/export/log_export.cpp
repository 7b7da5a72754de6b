/*
 * Turns the runs of a log into text for other programs and puts a finished text on disk. CsvWriter
 * appends each run to one growing string as it arrives, while MonthTotaler adds runs up by month
 * and currency, and MonthsText and MonthsHtml lay out the totals afterwards. Amounts stay whole
 * hundredths until AppendAmount prints them, so the sums are not rounded. LogDateKey judges the
 * dates; text it rejects is passed on as it stands.
 */
#include "counting/export/log_export.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>

namespace kl {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Has to differ from the decimal sign AppendAmount uses for the same dialect, because
// CsvWriter::Add writes amounts without quoting: "12,34" would split into two fields at a comma.
char Separator(CsvDialect dialect) { return dialect == CsvDialect::German ? ';' : ','; }

// IsoDate returns unreadable text unchanged, so the shape is tested again here: "21.12.2026" gives
// "2026-12", an empty date gives "unbekannt".
std::string MonthOf(std::string_view endDate) {
  const std::string iso = IsoDate(endDate);
  return iso.size() == 10 && iso[4] == '-' ? iso.substr(0, 7) : "unbekannt";
}

// Hours are not folded into days: 3725 gives 1:02:05 and 90000 gives 25:00:00. Expects no negative
// seconds, which MonthTotaler::Add keeps out.
std::string Duration(int64_t seconds) {
  char text[40];
  std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ":%02" PRId64, seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

std::string Padded(std::string text, size_t width, bool right) {
  // Counts characters, not bytes, by leaving out UTF-8 continuation bytes (10xxxxxx). "Läufe" has
  // 6 bytes but 5 characters, so a width of 7 adds 2 blanks; counting bytes would shift the
  // column.
  size_t chars = 0;
  for (const char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (chars >= width) return text;
  const std::string blanks(width - chars, ' ');
  return right ? blanks + text : text + blanks;
}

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

}  // namespace

bool WriteExportFile(const std::string& path, std::string_view bytes) {
  // The temporary file lies in the target's folder so that rename stays within one file system,
  // where it replaces the target in one step.
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  // mkstemp creates the file for its owner alone, so the usual rights are set by hand. umask can
  // only be read by setting it, hence the second call that puts it back. A mask of 022 gives 0644.
  const mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(fd, 0666 & ~mask) == 0;
  // write may take only part of the bytes, so the rest is offered again. An interrupted call is
  // repeated; a result of 0 counts as failure, or the loop might never end.
  while (ok && !bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    ok = written > 0;
    if (ok) bytes.remove_prefix(static_cast<size_t>(written));
  }
  // close stands first so that the descriptor is released even after a failed write; an error it
  // reports also prevents the rename.
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

CsvDialect DialectOfLocale() {
  // The first variable that is set and not empty decides, even against German: LC_ALL=C with
  // LANG=de_DE.UTF-8 gives International.
  for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    return std::string_view(value).starts_with("de") ? CsvDialect::German : CsvDialect::International;
  }
  return CsvDialect::International;
}

void AppendAmount(std::string& out, int64_t hundredths, CsvDialect numbers) {
  if (hundredths < 0) out += '-';
  // Negated as unsigned, because the smallest int64_t has no positive counterpart. -1234 becomes
  // "-12,34" in German, and 5 becomes "0,05".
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
  // The fixed positions below hold only for text that LogDateKey accepts as dd.mm.yyyy.
  if (LogDateKey(date) < 0) return std::string(date);
  std::string iso;
  iso.append(date.substr(6, 4)).append(1, '-').append(date.substr(3, 2)).append(1, '-').append(date.substr(0, 2));
  return iso;
}

int32_t DateKeyOfArgument(const std::string& text) {
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    return LogDateKey(text.substr(8, 2) + "." + text.substr(5, 2) + "." + text.substr(0, 4));
  }
  return LogDateKey(text);
}

CsvWriter::CsvWriter(CsvDialect dialect) : dialect_(dialect), separator_(Separator(dialect)) {
  if (dialect == CsvDialect::German) text_ = kByteOrderMark;
  bool first = true;
  for (const char* name : {"Datum", "Beginn", "Ende", "Dauer (s)", "Modus", "Tarifzone", "Kosten", "Währung"}) {
    if (!first) text_ += separator_;
    first = false;
    Field(name);
  }
  text_ += "\r\n";
}

// RFC 4180: a field holding the separator, a quote or a line break is quoted, its quotes doubled.
void CsvWriter::Field(std::string_view field) {
  const bool plain = std::none_of(field.begin(), field.end(),
                                  [this](char c) { return c == separator_ || c == '"' || c == '\r' || c == '\n'; });
  if (plain) {
    text_.append(field);
    return;
  }
  text_ += '"';
  for (const char c : field) {
    if (c == '"') text_ += '"';
    text_ += c;
  }
  text_ += '"';
}

void CsvWriter::Add(const LogRunFields& run) {
  // The same form as IsoDate, appended without a temporary string for each run. An unreadable date
  // goes through Field, since it may hold a separator.
  if (LogDateKey(run.startDate) >= 0) {
    const std::string_view d = run.startDate;
    text_.append(d.substr(6, 4)).append(1, '-').append(d.substr(3, 2)).append(1, '-').append(d.substr(0, 2));
  } else {
    Field(run.startDate);
  }
  text_ += separator_;
  Field(run.startTime);
  text_ += separator_;
  Field(run.endTime);
  text_ += separator_;
  // A negative duration leaves the field empty; the separators are still written, so the columns
  // after it keep their places.
  if (run.seconds >= 0) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, run.seconds);
    text_.append(digits, written.ptr);
  }
  text_ += separator_;
  Field(run.mode);
  text_ += separator_;
  Field(run.zone);
  text_ += separator_;
  AppendAmount(text_, run.charges, dialect_);
  text_ += separator_;
  Field(run.currency);
  text_ += "\r\n";
}

void MonthTotaler::Add(const LogRunFields& run) {
  const std::string month = MonthOf(run.endDate);
  auto same = [&](const MonthTotal& m) { return m.month == month && m.currency == run.currency; };
  // The size test covers the very first run, when last_ is 0 and there is no month yet.
  if (last_ >= months_.size() || !same(months_[last_])) {
    const auto found = std::find_if(months_.begin(), months_.end(), same);
    // If nothing was found, this is already the index the new month gets from push_back.
    last_ = static_cast<size_t>(found - months_.begin());
    if (found == months_.end()) months_.push_back(MonthTotal{month, std::string(run.currency), {}, {"Summe"}});
  }
  MonthTotal& total = months_[last_];
  auto zone =
      std::find_if(total.zones.begin(), total.zones.end(), [&](const ZoneTotal& z) { return z.zone == run.zone; });
  if (zone == total.zones.end()) zone = total.zones.insert(zone, ZoneTotal{std::string(run.zone)});
  for (ZoneTotal* sum : {&*zone, &total.sum}) {
    ++sum->runs;
    // An unreadable duration (negative) adds no time, but the run and its charges still count.
    sum->seconds += std::max<int64_t>(run.seconds, 0);
    sum->charges += run.charges;
  }
}

std::vector<MonthTotal> MonthTotaler::Months() const {
  // Sorts a copy, so that last_ keeps pointing at the right month if more runs are added. As text,
  // yyyy-mm sorts by time, and "unbekannt" comes after the digits.
  std::vector<MonthTotal> months = months_;
  std::stable_sort(months.begin(), months.end(), [](const MonthTotal& a, const MonthTotal& b) {
    return std::tie(a.month, a.currency) < std::tie(b.month, b.currency);
  });
  return months;
}

std::string MonthsText(const std::vector<MonthTotal>& months, CsvDialect numbers) {
  std::string out;
  for (const MonthTotal& month : months) {
    out += month.month + "  (" + month.currency + ")\n";
    out += "  " + Padded("Tarifzone", 24, false) + Padded("Läufe", 7, true) + Padded("Dauer", 12, true) +
           Padded("Kosten", 14, true) + "\n";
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
    // At least 1, because a currency whose months cost nothing would otherwise divide by zero.
    const int64_t most = std::max<int64_t>(largest[month.currency], 1);
    // The dearest month of a currency gets 300 pixels: beside one of 20000 hundredths, a month of
    // 5000 gets 75.
    const int64_t width = month.sum.charges * 300 / most;
    out += "<h2>" + HtmlEscaped(month.month) + " (" + HtmlEscaped(month.currency) + ")</h2>\n";
    out += "<p><span class=\"bar\" style=\"width:" + std::to_string(width) + "px\"></span> " +
           HtmlEscaped(Amount(month.sum.charges, numbers) + " " + month.currency) + "</p>\n";
    out += "<table>\n<tr><th>Tarifzone</th><th>Läufe</th><th>Dauer</th><th>Kosten</th></tr>\n";
    auto row = [&](const ZoneTotal& z, const char* cls) {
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
