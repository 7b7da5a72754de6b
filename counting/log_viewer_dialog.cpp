// The log viewer: the log's lines in a list over one buffer, and the sums of a day, a month and
// a year.
#include "counting/log_viewer_dialog.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "app/counter_window.h"
#include "app/settings_keys.h"
#include "app/templates.h"
#include "counting/log_file.h"
#include "platform/text_limits.h"

namespace kl {
namespace {

constexpr int kDayText = 101, kMonthText = 102, kYearText = 103;
constexpr int kDaySum = 104, kMonthSum = 105, kYearSum = 106;
constexpr int kHeaderLines = 5;
constexpr const char* kModes[] = {"(Alles)", "(Auto)", "(Auto: Fax)", "(Manuell)"};
// What the start line of a run contains for the mode entries after "(Alles)".
constexpr const char* kModeMarks[] = {"(auto)", "(auto: fax)", "(manuell)"};

DialogTemplate MakeTemplate() {
  using K = ControlKind;
  return DialogTemplate{
      .name = "DIALOG_6",
      .caption = "",
      .x = 18,
      .y = -15,
      .width = 278,
      .height = 227,
      .screenRelative = true,
      .controls = {
          {K::ListBox, kViewerList, "", 6, 41, 266, 181,
           kStyleTabStops | kStyleVScroll | kStyleHScroll | kStyleBorder | kStyleGreyFace},
          {K::DefaultButton, kIdOk, "&Schließen", 231, 9, 41, 14},
          {K::Static, 202, "Gebühren gesamt für", 6, 4, 74, 8},
          {K::Static, 202, "Wählen Sie den Modus und einen beliebigen Datensatz als Datumsgrundlage.", 6, 31, 266, 8},
          {K::StaticRight, kDayText, "", 86, 4, 53, 8},
          {K::StaticRight, kDaySum, "", 149, 4, 41, 8},
          {K::StaticRight, kMonthText, "", 86, 12, 53, 8},
          {K::StaticRight, kMonthSum, "", 149, 12, 41, 8},
          {K::StaticRight, kYearText, "", 86, 20, 53, 8},
          {K::StaticRight, kYearSum, "", 149, 20, 41, 8},
          {K::ComboBox, kViewerModes, "", 6, 15, 65, 100, kStyleVScroll},
          {K::ShadeVLine, 108, "", 143, 4, 1, 24},
          {K::ShadeVLine, 108, "", 194, 4, 1, 24},
      }};
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), LowerAscii);
  return lower;
}

// `count` characters of a UTF-8 text from character `from` on (all of the rest for npos).
std::string_view Chars(std::string_view text, size_t from, size_t count = std::string_view::npos) {
  auto offset = [text](size_t chars) {
    size_t i = 0;
    for (; i < text.size(); ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
      if (chars-- == 0) break;
    }
    return i;
  };
  const size_t begin = offset(from);
  if (count == std::string_view::npos) return text.substr(begin);
  const size_t end = offset(from + count);
  return text.substr(begin, end - begin);
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Whether the text in lower case contains lowerPart.
bool ContainsLowered(std::string_view text, std::string_view lowerPart) {
  if (lowerPart.empty()) return true;
  const char first = lowerPart.front();
  const bool letter = first >= 'a' && first <= 'z';
  for (size_t i = 0; i + lowerPart.size() <= text.size(); ++i) {
    // The marks searched for begin with a blank or a parenthesis: jump to the next one.
    if (!letter) {
      i = text.find(first, i);
      if (i == std::string_view::npos || i + lowerPart.size() > text.size()) return false;
    }
    size_t k = 0;
    while (k < lowerPart.size() && LowerAscii(text[i + k]) == lowerPart[k]) ++k;
    if (k == lowerPart.size()) return true;
  }
  return false;
}

// The date dd.mm.yyyy as yyyymmdd; -1 for any other text.
int32_t DateKey(std::string_view date) {
  if (date.size() != 10 || date[2] != '.' || date[5] != '.') return -1;
  int32_t day = 0, month = 0, year = 0;
  for (const size_t i : {0, 1, 3, 4, 6, 7, 8, 9}) {
    if (date[i] < '0' || date[i] > '9') return -1;
    int32_t& field = i < 2 ? day : i < 5 ? month : year;
    field = field * 10 + (date[i] - '0');
  }
  return year * 10000 + month * 100 + day;
}

// The charges of an end line in hundredths: the text after the first tab with its first "."
// removed, read as a decimal number. Empty when there is no number there.
std::optional<int64_t> Charges(std::string_view end) {
  const size_t tab = end.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  const std::string_view field = end.substr(tab + 1);
  const size_t dot = field.find('.');
  int64_t value = 0;
  size_t digits = 0;
  for (size_t i = 0; i < field.size(); ++i) {
    if (i == dot) continue;
    const char c = field[i];
    if (c < '0' || c > '9') break;
    // More digits than any sum can use: not a charge this program wrote.
    if (++digits > 15) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (digits == 0) return std::nullopt;
  return value;
}

std::string Money(int64_t value, const std::string& currency) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%" PRId64 ".%02" PRId64 " ", value / 100, value % 100);
  return buffer + currency;
}

}  // namespace

// The list's lines in the order the viewer shows them, over the buffer the file was read into.
class LogViewerLines : public ListLines {
 public:
  explicit LogViewerLines(TextLines entries) : entries_(std::move(entries)) {}
  int Count() const override { return static_cast<int>(order_.empty() ? entries_.Count() : order_.size()); }
  std::string_view Line(int index) const override {
    return entries_.Line(order_.empty() ? static_cast<size_t>(index) : order_[static_cast<size_t>(index)]);
  }
  const TextLines& Entries() const { return entries_; }

  // The order that adding the first six entries at the end, and inserting each further entry at
  // position 5 when the count so far is odd and at 6 when it is even, gives: the header on top,
  // then the runs newest first, each start line above its end line; a last line without its
  // partner comes first.
  void NewestFirst() {
    const size_t n = entries_.Count();
    if (n <= kHeaderLines) return;
    order_.reserve(n);
    for (uint32_t i = 0; i < kHeaderLines; ++i) order_.push_back(i);
    const size_t rest = n - kHeaderLines;
    size_t pairsEnd = n;
    if (rest % 2 == 1) order_.push_back(static_cast<uint32_t>(--pairsEnd));
    for (size_t end = pairsEnd; end > kHeaderLines; end -= 2) {
      order_.push_back(static_cast<uint32_t>(end - 2));
      order_.push_back(static_cast<uint32_t>(end - 1));
    }
  }

 private:
  TextLines entries_;
  std::vector<uint32_t> order_;
};

LogViewer::LogViewer(Host& host, std::string logFilePath, std::string currencySymbol, LogFont viewerFont,
                     size_t maxBytes)
    : host_(host),
      logFilePath_(std::move(logFilePath)),
      currencySymbol_(std::move(currencySymbol)),
      viewerLogFont_(std::move(viewerFont)),
      maxBytes_(maxBytes) {}

LogViewer::~LogViewer() {
  if (viewerFont_) host_.DeleteFont(viewerFont_);
}

void LogViewer::OnInit(Dialog& dialog) {
  viewerFont_ = host_.CreateFont(viewerLogFont_);
  // The tab unit, in the 16-bit arithmetic the stops were first computed in.
  const auto blank = static_cast<uint16_t>(host_.TextExtent(viewerFont_, " ").width);
  const auto base = static_cast<uint16_t>(std::max(1, dialog.BaseUnits().width));
  const auto unit = static_cast<uint16_t>(static_cast<uint16_t>(blank * 5) / base);
  dialog.SetItemFont(kViewerList, viewerLogFont_);
  dialog.ListSetHorizontalExtent(kViewerList, 1000);

  ViewerRead read = LogFile(logFilePath_).ReadForViewer(maxBytes_);
  if (read.outcome == ViewerRead::Outcome::TooLarge) {
    host_.MessageBox({"Protokolldatei zu groß.", "", MsgIcon::None, MsgButtons::Ok, true, &dialog});
    return;
  }
  lines_ = std::make_shared<LogViewerLines>(std::move(read.lines));
  if (read.outcome == ViewerRead::Outcome::Error) {
    dialog.ListSetLines(kViewerList, lines_);
    return;
  }
  lines_->NewestFirst();
  FindRuns();
  dialog.ListSetLines(kViewerList, lines_);
  dialog.ListSelect(kViewerList, kHeaderLines);
  dialog.ListSetTabStops(kViewerList, {24 * unit, 34 * unit, 42 * unit});
  for (const char* mode : kModes) dialog.ListAdd(kViewerModes, mode);
  dialog.ListSelect(kViewerModes, 0);
  ComputeSums(dialog);
}

bool LogViewer::OnControl(Dialog& dialog, int id, Notify notify) {
  const bool sumsFollow = id == kViewerModes || (id == kViewerList && notify == Notify::SelChange);
  if (sumsFollow && dialog.ListCount(kViewerList) > kHeaderLines) ComputeSums(dialog);
  return id == kViewerModes || id == kViewerList;
}

// A run is a start line followed by an end line in the file. Pairs are taken from the file, not
// from places in the list, so that a line that lost its partner (a log cut off or edited by hand)
// shifts no other run; lines that are no part of a run are left out.
void LogViewer::FindRuns() {
  const TextLines& entries = lines_->Entries();
  const std::string suffix = AsciiLower(" " + currencySymbol_ + "\t");
  runs_.clear();
  for (size_t k = kHeaderLines; k + 1 < entries.Count(); ++k) {
    const std::string_view start = entries.Line(k);
    const std::string_view end = entries.Line(k + 1);
    if (!start.starts_with("> ") || !end.starts_with("  ")) continue;
    ++k;
    const std::optional<int64_t> charges = Charges(end);
    if (!charges || !ContainsLowered(end, suffix)) continue;
    Run run{};
    const std::string_view date = Chars(end, 5, 10);
    run.dateLength = static_cast<uint8_t>(std::min(date.size(), sizeof run.date));
    std::copy_n(date.begin(), run.dateLength, run.date);
    run.dateKey = DateKey(date);
    for (size_t m = 0; m < std::size(kModeMarks); ++m) {
      if (ContainsLowered(start, kModeMarks[m])) run.modes |= static_cast<uint8_t>(1u << m);
    }
    run.charges = *charges;
    run.start = k - 1;
    runs_.push_back(run);
  }
}

// Which runs the mode takes: all, those whose start line holds one of the marks, or, for any
// other text, those whose start line contains it.
LogViewer::ModeFilter LogViewer::FilterOf(const std::string& mode) const {
  if (Contains(mode, "alles")) return {true, 0, {}};
  for (size_t m = 0; m < std::size(kModeMarks); ++m) {
    if (mode == kModeMarks[m]) return {false, static_cast<uint8_t>(1u << m), {}};
  }
  return {false, 0, mode};
}

bool LogViewer::ModeMatches(const Run& run, const ModeFilter& filter) const {
  if (filter.all) return true;
  if (filter.mark) return (run.modes & filter.mark) != 0;
  return ContainsLowered(lines_->Entries().Line(run.start), filter.text);
}

void LogViewer::ComputeSums(Dialog& dialog) {
  if (dialog.ListCount(kViewerList) <= kHeaderLines) return;
  int selected = dialog.ListSelection(kViewerList);
  if (selected < kHeaderLines) {
    selected = kHeaderLines;
    dialog.ListSelect(kViewerList, selected);
  }
  const std::string mode = AsciiLower(CutCopy(dialog.ItemText(kViewerModes), 15));
  const std::string line = CutCopy(dialog.ListText(kViewerList, selected), 60);
  const std::string day(Chars(line, 5, 10));
  const std::string month(Chars(day, 3));
  const std::string year(Chars(day, 6));
  dialog.SetItemText(kDayText, day);
  dialog.SetItemText(kMonthText, month);
  dialog.SetItemText(kYearText, year);
  // Sums wider than the old 16 bits: a month of calls passes 655.35 easily.
  int64_t daySum = 0, monthSum = 0, yearSum = 0;
  const ModeFilter filter = FilterOf(mode);
  const int32_t dayKey = DateKey(day);
  for (const Run& run : runs_) {
    if (!ModeMatches(run, filter)) continue;
    // Two dates of the form dd.mm.yyyy contain one another's year, month and day only where
    // those stand, so their numbers compare; any other text is searched as text.
    const bool byKey = dayKey >= 0 && run.dateKey >= 0;
    const std::string_view date(run.date, run.dateLength);
    if (byKey ? run.dateKey / 10000 != dayKey / 10000 : !Contains(date, year)) continue;
    yearSum += run.charges;
    if (byKey ? run.dateKey / 100 == dayKey / 100 : Contains(date, month)) monthSum += run.charges;
    if (byKey ? run.dateKey == dayKey : Contains(date, day)) daySum += run.charges;
  }
  dialog.SetItemText(kDaySum, Money(daySum, currencySymbol_));
  dialog.SetItemText(kMonthSum, Money(monthSum, currencySymbol_));
  dialog.SetItemText(kYearSum, Money(yearSum, currencySymbol_));
}

LogFont ReadViewerFont(const Profile& profile) {
  LogFont font;
  font.height = static_cast<int16_t>(profile.ReadInt(kFont, "pfhe", -13));
  font.weight = 400;
  font.outPrecision = 3;
  font.clipPrecision = 2;
  font.quality = 0;
  font.pitchAndFamily = 1;
  font.faceName = profile.ReadString(kFont, "pffn", "ms line draw", kFaceNameMax + 1);
  return font;
}

const DialogTemplate& LogViewerTemplate() {
  static const DialogTemplate t = MakeTemplate();
  return t;
}

void CounterWindow::LogViewerDialog() {
  DialogTemplate dialog = LogViewerTemplate();
  dialog.caption = AsciiLower(logFilePath);
  LogViewer viewer(host, logFilePath, currencySymbol, ReadViewerFont(*profile));
  host.RunDialog(dialog, viewer);
}

}  // namespace kl
