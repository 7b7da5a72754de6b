#include "counting/export/log_export.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace kl {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

char Separator(CsvDialect dialect) { return dialect == CsvDialect::German ? ';' : ','; }

// RFC 4180: a field holding the separator, a quote or a line break is quoted, its quotes doubled.
void AppendField(std::string& out, std::string_view field, char separator) {
  if (field.find_first_of(std::string{separator, '"', '\r', '\n'}) == std::string_view::npos) {
    out.append(field);
    return;
  }
  out += '"';
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void AppendRecord(std::string& out, const std::vector<std::string>& fields, char separator) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += separator;
    AppendField(out, fields[i], separator);
  }
  out += "\r\n";
}

std::string MonthOf(const std::string& endDate) {
  const std::string iso = IsoDate(endDate);
  return iso.size() == 10 && iso[4] == '-' ? iso.substr(0, 7) : "unbekannt";
}

std::string Duration(int64_t seconds) {
  char text[40];
  std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ":%02" PRId64, seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

std::string Padded(std::string text, size_t width, bool right) {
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
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  const mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(fd, 0666 & ~mask) == 0;
  while (ok && !bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    ok = written > 0;
    if (ok) bytes.remove_prefix(static_cast<size_t>(written));
  }
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

CsvDialect DialectOfLocale() {
  for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    return std::string_view(value).starts_with("de") ? CsvDialect::German : CsvDialect::International;
  }
  return CsvDialect::International;
}

std::string Amount(int64_t hundredths, CsvDialect numbers) {
  const char* sign = hundredths < 0 ? "-" : "";
  const int64_t value = std::abs(hundredths);
  char text[48];
  std::snprintf(text, sizeof text, "%s%" PRId64 "%c%02" PRId64, sign, value / 100,
                numbers == CsvDialect::German ? ',' : '.', value % 100);
  return text;
}

std::string IsoDate(const std::string& date) {
  if (LogDateKey(date) < 0) return date;
  return date.substr(6, 4) + "-" + date.substr(3, 2) + "-" + date.substr(0, 2);
}

int32_t DateKeyOfArgument(const std::string& text) {
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    return LogDateKey(text.substr(8, 2) + "." + text.substr(5, 2) + "." + text.substr(0, 4));
  }
  return LogDateKey(text);
}

std::string RunsCsv(const std::vector<LogRunFields>& runs, CsvDialect dialect) {
  const char separator = Separator(dialect);
  std::string out(dialect == CsvDialect::German ? kByteOrderMark : "");
  AppendRecord(out, {"Datum", "Beginn", "Ende", "Dauer (s)", "Modus", "Tarifzone", "Kosten", "Währung"}, separator);
  for (const LogRunFields& run : runs) {
    AppendRecord(out,
                 {IsoDate(run.startDate), run.startTime, run.endTime,
                  run.seconds < 0 ? std::string() : std::to_string(run.seconds), run.mode, run.zone,
                  Amount(run.charges, dialect), run.currency},
                 separator);
  }
  return out;
}

std::vector<MonthTotal> MonthTotals(const std::vector<LogRunFields>& runs) {
  std::map<std::pair<std::string, std::string>, MonthTotal> months;
  for (const LogRunFields& run : runs) {
    const std::string month = MonthOf(run.endDate);
    MonthTotal& total = months[{month, run.currency}];
    total.month = month;
    total.currency = run.currency;
    auto zone =
        std::find_if(total.zones.begin(), total.zones.end(), [&](const ZoneTotal& z) { return z.zone == run.zone; });
    if (zone == total.zones.end()) zone = total.zones.insert(zone, ZoneTotal{run.zone});
    for (ZoneTotal* sum : {&*zone, &total.sum}) {
      ++sum->runs;
      sum->seconds += std::max<int64_t>(run.seconds, 0);
      sum->charges += run.charges;
    }
  }
  std::vector<MonthTotal> out;
  for (auto& [key, total] : months) {
    total.sum.zone = "Summe";
    out.push_back(std::move(total));
  }
  return out;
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
    const int64_t most = std::max<int64_t>(largest[month.currency], 1);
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
