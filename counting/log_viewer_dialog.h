#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "counting/log_file.h"
#include "counting/log_viewer_bill.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/profile.h"

namespace kl {

constexpr int kViewerList = 201;
constexpr int kViewerModes = 301;
constexpr int kViewerExport = 203;
constexpr int kViewerCallList = 204;

class LogViewerLines;

// A run as a screen reader reads its rows: "Beginn Sonntag 03.01.2027 04:45:25, Ende 04:47:02,
// 0.05 €, 1 Minute 38 Sekunden, Festnetz Deutschland". Empty where the lines hold no run.
std::string SpokenLogRun(std::string_view start, std::string_view end);

// The log viewer: the log in a list, newest run first, and the charges of the selected line's
// day, month and year, over all runs or those of one mode.
class LogViewer : public DialogHandler {
 public:
  // maxBytes: the most the viewer holds of a log (LogFile::ReadForViewer).
  LogViewer(Host& host, std::string logFilePath, std::string currencySymbol, LogFont viewerFont,
            size_t maxBytes = LogFile::ViewerReadLimit());
  ~LogViewer() override;
  LogViewer(const LogViewer&) = delete;
  LogViewer& operator=(const LogViewer&) = delete;

  void OnInit(Dialog& dialog) override;
  bool OnControl(Dialog& dialog, int id, Notify notify) override;
  virtual void ComputeSums(Dialog& dialog);
  // The name the export's save dialog suggests when no run it writes has a date.
  void SetExportName(std::string name) { exportName_ = std::move(name); }
  // Takes calls of the router's list into the log; the viewer reads the log again after it.
  void SetCallListTaker(std::function<void(Dialog&)> take) { takeCallList_ = std::move(take); }
  // Under a contract the viewer shows the bill of the selected line's billing period and offers a
  // comparison with another contract; its template must be WithBillPanel's.
  void SetContract(ViewerContract contract);

 private:
  struct Run {
    char date[10];
    uint8_t dateLength;
    uint8_t modes;    // which of the mode entries the start line contains
    bool counted;     // in the bound library's currency: summed
    int32_t dateKey;  // yyyymmdd, -1 when the date is no dd.mm.yyyy
    int64_t charges;
    uint32_t start;  // the start line, among the file's entries
  };
  struct ModeFilter {
    bool all;
    uint8_t mark;
    std::string text;
  };
  static Run MakeRun(const LogRun& run, bool counted);
  void Export(Dialog& dialog);
  ModeFilter FilterOf(const std::string& mode) const;
  bool ModeMatches(const Run& run, const ModeFilter& filter) const;
  std::vector<BilledCall> CallsFrom(int64_t firstDay) const;

  Host& host_;
  std::string logFilePath_;
  std::string currencySymbol_;
  LogFont viewerLogFont_;
  size_t maxBytes_;
  FontId viewerFont_ = 0;
  std::shared_ptr<LogViewerLines> lines_;
  std::vector<Run> runs_;
  std::string exportName_ = "kostlupe.csv";
  std::function<void(Dialog&)> takeCallList_;
  std::unique_ptr<ViewerBill> bill_;
};

// The export's name for runs of the months yyyymm to yyyymm: "kostlupe-2026-12.csv" for December
// 2026 alone, "kostlupe-2026-11-bis-2027-01.csv" from November to January.
std::string ExportFileName(int32_t firstMonth, int32_t lastMonth);

// The viewer's font as [font] pfhe and pffn describe it.
LogFont ReadViewerFont(const Profile& profile);

}  // namespace kl
