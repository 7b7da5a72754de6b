// The log viewer: the log's lines in a list over one buffer, and the sums of a day, a month and
// a year.
#include "counting/log_viewer_dialog.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/counter_window.h"
#include "app/settings_keys.h"
#include "app/templates.h"
#include "counting/contract/period_log.h"
#include "counting/export/log_export.h"
#include "counting/log_file.h"
#include "platform/text_limits.h"

namespace kl {
namespace {

constexpr int kDayText = 101, kMonthText = 102, kYearText = 103;
constexpr int kDaySum = 104, kMonthSum = 105, kYearSum = 106;
constexpr int kHeaderLines = kLogHeaderEntryCount;
constexpr const char* kModes[] = {"(Alles)", "(Auto)", "(Auto: Fax)", "(Manuell)"};
// What the start line of a run contains for the mode entries after "(Alles)", with its bit.
constexpr const char* kModeMarks[] = {"(auto)", "(auto: fax)", "(manuell)"};
constexpr uint8_t kModeBits[] = {kMarkAuto, kMarkFax, kMarkManual};

DialogTemplate MakeTemplate() {
  using K = ControlKind;
  return DialogTemplate{
      .name = "DIALOG_6",
      .caption = "",
      .x = 18,
      .y = -15,
      .width = 278,
      .height = 245,
      .screenRelative = true,
      .controls = {
          {K::ListBox, kViewerList, "Protokoll", 6, 41, 266, 181,
           kStyleTabStops | kStyleVScroll | kStyleHScroll | kStyleBorder | kStyleGreyFace},
          {K::DefaultButton, kIdOk, "&Schließen", 231, 9, 41, 14},
          {K::Static, 202, "Gebühren gesamt für", 6, 4, 74, 8},
          {K::Static, 202, "Wählen Sie den &Modus und einen beliebigen Datensatz als Datumsgrundlage.", 6, 31, 266, 8},
          {K::StaticRight, kDayText, "", 86, 4, 53, 8},
          {K::StaticRight, kDaySum, "", 149, 4, 41, 8},
          {K::StaticRight, kMonthText, "", 86, 12, 53, 8},
          {K::StaticRight, kMonthSum, "", 149, 12, 41, 8},
          {K::StaticRight, kYearText, "", 86, 20, 53, 8},
          {K::StaticRight, kYearSum, "", 149, 20, 41, 8},
          {K::ComboBox, kViewerModes, "Modus", 6, 15, 65, 100, kStyleVScroll},
          {K::ShadeVLine, 108, "", 143, 4, 1, 24},
          {K::ShadeVLine, 108, "", 194, 4, 1, 24},
          // Below the list, so that every other control keeps its place.
          {K::PushButton, kViewerExport, "&Exportieren…", 216, 227, 56, 14},
          {K::PushButton, kViewerCallList, "&Anrufliste…", 154, 227, 56, 14},
      }};
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), LowerAscii);
  return lower;
}

// Whether the text in lower case contains part, which ends with a tab: only the text's tabs are
// looked at, as the ends of where it may stand.
bool EndsAtTabLowered(std::string_view text, std::string_view lowerPart) {
  for (size_t tab = text.find('\t'); tab != std::string_view::npos; tab = text.find('\t', tab + 1)) {
    if (tab + 1 < lowerPart.size()) continue;
    const std::string_view candidate = text.substr(tab + 1 - lowerPart.size(), lowerPart.size());
    if (std::equal(candidate.begin(), candidate.end(), lowerPart.begin(),
                   [](char c, char lower) { return LowerAscii(c) == lower; }))
      return true;
  }
  return false;
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string Money(int64_t value, const std::string& currency) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%" PRId64 ".%02" PRId64 " ", value / 100, value % 100);
  return buffer + currency;
}

}  // namespace

// The list's lines in the order that adding the first six entries at the end, and inserting each
// further entry at position 5 when the count so far is odd and at 6 when it is even, gives: the
// header on top, then the runs newest first, each start line above its end line; a last line
// without its partner comes first. The order is worked out for each line asked for, so that it
// costs nothing to keep.
class LogViewerLines : public ListLines {
 public:
  explicit LogViewerLines(LogEntries entries) : entries_(std::move(entries)) {}
  int Count() const override { return static_cast<int>(entries_.Count()); }
  std::string_view Line(int index) const override { return entries_.Line(EntryAt(static_cast<uint64_t>(index))); }
  void NewestFirst() { newestFirst_ = true; }
  std::string_view Entry(uint64_t index) const { return entries_.Line(index); }
  // A run's line reads as the whole run, from its start line and its end line.
  std::string Spoken(int index) const override {
    const uint64_t entry = EntryAt(static_cast<uint64_t>(index));
    const uint64_t n = entries_.Count();
    if (entry >= kHeaderLines) {
      const uint64_t start = entry - (entry - kHeaderLines) % 2;
      if (start + 1 < n) {
        if (std::string run = SpokenLogRun(entries_.Line(start), entries_.Line(start + 1)); !run.empty()) return run;
      }
    }
    return std::string(entries_.Line(entry));
  }

 private:
  uint64_t EntryAt(uint64_t row) const {
    const uint64_t n = entries_.Count();
    if (!newestFirst_ || row < kHeaderLines) return row;
    const uint64_t lone = (n - kHeaderLines) % 2;
    if (lone && row == kHeaderLines) return n - 1;
    const uint64_t place = row - kHeaderLines - lone;
    return n - lone - 2 * (place / 2 + 1) + place % 2;
  }

  LogEntries entries_;
  bool newestFirst_ = false;
};

namespace {

std::string DayName(std::string_view shortName) {
  static constexpr std::pair<std::string_view, const char*> kDays[] = {
      {"Mo", "Montag"},  {"Di", "Dienstag"}, {"Mi", "Mittwoch"}, {"Do", "Donnerstag"},
      {"Fr", "Freitag"}, {"Sa", "Samstag"},  {"So", "Sonntag"}};
  for (const auto& [abbreviation, name] : kDays) {
    if (abbreviation == shortName) return name;
  }
  return std::string(shortName);
}

std::string Counted(int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string SpokenDuration(const LogRunFields& run) {
  if (run.seconds < 0) return std::string(run.duration);
  const int64_t hours = run.seconds / 3600, minutes = run.seconds / 60 % 60, seconds = run.seconds % 60;
  std::string text;
  auto add = [&text](const std::string& part) { text += (text.empty() ? "" : " ") + part; };
  if (hours) add(Counted(hours, "Stunde", "Stunden"));
  if (minutes) add(Counted(minutes, "Minute", "Minuten"));
  if (seconds || text.empty()) add(Counted(seconds, "Sekunde", "Sekunden"));
  return text;
}

// The day name at the start of a line's date and time ("> So 03.01.2027 ..." or "  So ...").
std::string DayOfLine(std::string_view line) { return DayName(Utf8Chars(line, 2, 2)); }

}  // namespace

std::string SpokenLogRun(std::string_view start, std::string_view end) {
  const std::optional<LogRunFields> run = ParseLogRun(start, end);
  if (!run) return {};
  std::string text =
      "Beginn " + DayOfLine(start) + " " + std::string(run->startDate) + " " + std::string(run->startTime) + ", Ende ";
  if (run->endDate != run->startDate) text += DayOfLine(end) + " " + std::string(run->endDate) + " ";
  text +=
      std::string(run->endTime) + ", " + Money(run->charges, std::string(run->currency)) + ", " + SpokenDuration(*run);
  if (!run->zone.empty()) text += ", " + std::string(run->zone);
  return text;
}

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
  if (bill_) bill_->OnInit(dialog, viewerLogFont_);

  runs_.clear();
  const std::string suffix = AsciiLower(" " + currencySymbol_ + "\t");
  ViewerRead read = LogFile(logFilePath_).ReadForViewer(maxBytes_, [&](const LogRun& run) -> size_t {
    runs_.push_back(MakeRun(run, EndsAtTabLowered(run.end, suffix)));
    return sizeof(Run);
  });
  dialog.EnableItem(kViewerExport, read.outcome == ViewerRead::Outcome::Entries);
  if (read.outcome == ViewerRead::Outcome::TooLarge) {
    runs_ = {};
    host_.MessageBox({"Protokolldatei zu groß.", "", MsgIcon::None, MsgButtons::Ok, true, &dialog});
    return;
  }
  lines_ = std::make_shared<LogViewerLines>(std::move(read.lines));
  if (read.outcome == ViewerRead::Outcome::Error) {
    dialog.ListSetLines(kViewerList, lines_);
    return;
  }
  lines_->NewestFirst();
  dialog.ListSetLines(kViewerList, lines_);
  dialog.ListSelect(kViewerList, kHeaderLines);
  dialog.ListSetTabStops(kViewerList, {24 * unit, 34 * unit, 42 * unit});
  for (const char* mode : kModes) dialog.ListAdd(kViewerModes, mode);
  dialog.ListSelect(kViewerModes, 0);
  ComputeSums(dialog);
}

bool LogViewer::OnControl(Dialog& dialog, int id, Notify notify) {
  if (id == kViewerExport) {
    if (notify == Notify::Clicked) Export(dialog);
    return true;
  }
  if (id == kViewerCallList) {
    if (notify == Notify::Clicked && takeCallList_) {
      takeCallList_(dialog);
      host_.DeleteFont(viewerFont_);
      viewerFont_ = 0;
      dialog.ListClear(kViewerModes);
      OnInit(dialog);
    }
    return true;
  }
  if (id == kViewerCompare && bill_) {
    if (notify == Notify::Clicked) bill_->Compare(dialog);
    return true;
  }
  const bool sumsFollow = id == kViewerModes || (id == kViewerList && notify == Notify::SelChange);
  if (sumsFollow && dialog.ListCount(kViewerList) > kHeaderLines) ComputeSums(dialog);
  return id == kViewerModes || id == kViewerList;
}

// The runs are the reader's: a start line followed by its end line in the file, so that a line
// that lost its partner (a log cut off or edited by hand) shifts no other run.
LogViewer::Run LogViewer::MakeRun(const LogRun& logRun, bool counted) {
  Run run{};
  run.counted = counted;
  const std::string_view date = Utf8Chars(logRun.end, logRun.endAscii, 5, 10);
  run.dateLength = static_cast<uint8_t>(std::min(date.size(), sizeof run.date));
  std::copy_n(date.begin(), run.dateLength, run.date);
  run.dateKey = LogDateKey(date);
  run.modes = LogModeMarks(logRun.start);
  run.charges = logRun.charges;
  run.start = logRun.startEntry;
  return run;
}

// Which runs the mode takes: all, those whose start line holds one of the marks, or, for any
// other text, those whose start line contains it.
LogViewer::ModeFilter LogViewer::FilterOf(const std::string& mode) const {
  if (Contains(mode, "alles")) return {true, 0, {}};
  for (size_t m = 0; m < std::size(kModeMarks); ++m) {
    if (mode == kModeMarks[m]) return {false, kModeBits[m], {}};
  }
  return {false, 0, mode};
}

bool LogViewer::ModeMatches(const Run& run, const ModeFilter& filter) const {
  if (filter.all) return true;
  if (filter.mark) return (run.modes & filter.mark) != 0;
  return ContainsLowered(lines_->Entry(run.start), filter.text);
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
  const std::string day(Utf8Chars(line, 5, 10));
  const std::string month(Utf8Chars(day, 3));
  const std::string year(Utf8Chars(day, 6));
  dialog.SetItemText(kDayText, day);
  dialog.SetItemText(kMonthText, month);
  dialog.SetItemText(kYearText, year);
  // Sums wider than the old 16 bits: a month of calls passes 655.35 easily.
  int64_t daySum = 0, monthSum = 0, yearSum = 0;
  const ModeFilter filter = FilterOf(mode);
  const int32_t dayKey = LogDateKey(day);
  for (const Run& run : runs_) {
    if (!run.counted || !ModeMatches(run, filter)) continue;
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
  if (bill_) bill_->ShowPeriodOf(dialog, dayKey);
}

void LogViewer::SetContract(ViewerContract contract) {
  bill_ = std::make_unique<ViewerBill>(host_, std::move(contract), [this](int64_t day) { return CallsFrom(day); });
}

// A run starts no later than it ends: one that ended before the day began before it too.
std::vector<BilledCall> LogViewer::CallsFrom(int64_t firstDay) const {
  std::vector<BilledCall> calls;
  if (!lines_) return calls;
  for (const Run& run : runs_) {
    const int32_t k = run.dateKey;
    if (k >= 0 && DayNumber(k / 10000, k / 100 % 100, k % 100) < firstDay) continue;
    const std::optional<LogRunFields> fields = ParseLogRun(lines_->Entry(run.start), lines_->Entry(run.start + 1));
    BilledCall call;
    if (fields && CallOfRun(*fields, call)) calls.push_back(std::move(call));
  }
  return calls;
}

// The runs the mode filter shows, in every currency (the file names each run's), oldest first,
// written into the file as they are taken. The name offered tells the months they span.
void LogViewer::Export(Dialog& dialog) {
  if (!lines_) return;
  const ModeFilter filter = FilterOf(AsciiLower(CutCopy(dialog.ItemText(kViewerModes), 15)));
  int32_t first = -1, last = -1;
  for (const Run& run : runs_) {
    if (run.dateKey < 0 || !ModeMatches(run, filter)) continue;
    first = first < 0 ? run.dateKey : std::min(first, run.dateKey);
    last = std::max(last, run.dateKey);
  }
  const char* home = std::getenv("HOME");
  const SaveFileSpec request{"Protokoll exportieren",
                             home && *home == '/' ? home : "",
                             first < 0 ? exportName_ : ExportFileName(first / 100, last / 100),
                             "CSV-Dateien",
                             "*.csv",
                             "csv",
                             &dialog};
  const std::string path = host_.SaveFileDialog(request);
  if (path.empty()) return;
  ExportFile file(path);
  CsvWriter csv(CsvDialect::German, file.Out());
  for (const Run& run : runs_) {
    if (!ModeMatches(run, filter)) continue;
    if (auto fields = ParseLogRun(lines_->Entry(run.start), lines_->Entry(run.start + 1))) csv.Add(*fields);
  }
  csv.Finish();
  if (const int error = file.Commit()) {
    host_.MessageBox({"Fehler: Kann Exportdatei nicht schreiben: " + ErrorText(error), path, MsgIcon::Stop,
                      MsgButtons::Ok, true, &dialog});
  }
}

std::string ExportFileName(int32_t firstMonth, int32_t lastMonth) {
  char name[64];
  if (firstMonth == lastMonth) {
    std::snprintf(name, sizeof name, "kostlupe-%04d-%02d.csv", firstMonth / 100, firstMonth % 100);
  } else {
    std::snprintf(name, sizeof name, "kostlupe-%04d-%02d-bis-%04d-%02d.csv", firstMonth / 100, firstMonth % 100,
                  lastMonth / 100, lastMonth % 100);
  }
  return name;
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
  viewer.SetCallListTaker([this](Dialog& shown) { TakeOverCallFile(&shown); });
  const std::string rulesPath = RulesPathOf(tariffLibraryName, userTariffFile);
  if (std::optional<ContractTerms> terms = ReadContractFile(rulesPath).terms) {
    dialog = WithBillPanel(std::move(dialog));
    auto rebind = [this] {
      if (tariffLibraryName != kRulesLibraryName) return;
      TariffLibrary again;
      again.Bind(loader, kRulesLibraryName, userTariffFile.empty() ? "" : UserTariffFolder() + "/" + userTariffFile);
    };
    viewer.SetContract({std::filesystem::path(rulesPath).filename().string(), std::move(*terms), BillsOf(tariff),
                        &loader, UserTariffFolder(), rebind});
  }
  WithHelpTopic withHelp(viewer, [this] { host.Help().ShowContext(helpFileSecondary, 202); });
  host.RunDialog(dialog, withHelp);
}

}  // namespace kl
