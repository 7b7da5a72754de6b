// The log viewer on logs of 10 000 and 100 000 runs, against reading and splitting the same file
// into lines with a plain loop (the floor), interleaved round by round:
//   open    the viewer from RunDialog until its list is filled, the sums shown and painted once
//   set-up  the viewer's own set-up within that (read, order, runs, sums)
//   select  one selection change by the arrow key, with its sums
//   memory  the peak resident memory while the viewer is open, above the idle process
// Targets: open <= 3 x floor, select <= 1 x floor, memory <= 4 x the file's size.
// Then a log of 5 000 000 empty lines (10 MB; a file of nothing but line ends once took 16 x its
// size): the same figures, memory against the file's size <= 4.
// Arguments: the numbers of runs of the logs (10000 and 100000 without any).
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/templates.h"
#include "counting/log_viewer_dialog.h"
#include "log_files.h"
#include "paired_rounds.h"
#include "platform/qt/qt_host.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kRounds = 15;
constexpr int kKeys = 40;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string MakeEmptyLinesLog(const std::string& folder, int lines) {
  const std::string path = folder + "/empty" + std::to_string(lines) + ".log";
  std::ofstream out(path, std::ios::binary);
  out << "257\r\n";
  std::string ends;
  for (int i = 0; i < 4096; ++i) ends += "\r\n";
  for (int i = 0; i < lines / 4096; ++i) out << ends;
  return path;
}

long StatusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string name;
  long value = 0;
  while (status >> name) {
    if (name == key) {
      status >> value;
      return value;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Times its own set-up within the viewer's.
class TimedViewer : public kl::LogViewer {
 public:
  using LogViewer::LogViewer;
  void OnInit(kl::Dialog& dialog) override {
    const auto begin = Clock::now();
    LogViewer::OnInit(dialog);
    setUpMs = Ms(Clock::now() - begin);
  }
  double setUpMs = 0;
};

struct Round {
  double open, setUp, select, peakKiB;
};

Round Measure(kl::QtHost& host, const std::string& path) {
  Round round{};
  kl::LogFont font;
  font.height = -13;
  font.weight = 400;
  font.pitchAndFamily = 1;
  font.faceName = "ms line draw";
  const long idleKiB = StatusKiB("VmRSS:");
  ResetPeakMemory();
  TimedViewer viewer(host, path, "DM", font);
  const auto begin = Clock::now();
  QTimer::singleShot(0, [&] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<kl::QtDialog*>(window);
      if (!dialog || !dialog->isVisible()) continue;
      auto* list = qobject_cast<QListView*>(dialog->ControlWidget(kl::kViewerList));
      list->viewport()->repaint();
      round.open = Ms(Clock::now() - begin);
      round.peakKiB = static_cast<double>(StatusKiB("VmHWM:") - idleKiB);
      list->setFocus();
      const auto keys = Clock::now();
      for (int i = 0; i < kKeys; ++i) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(list, &down);
      }
      round.select = Ms(Clock::now() - keys) / kKeys;
      dialog->End(kl::kIdOk);
      return;
    }
    std::abort();
  });
  host.RunDialog(kl::LogViewerTemplate(), viewer);
  round.setUp = viewer.setUpMs;
  return round;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  char pattern[] = "/tmp/kl-viewer-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string folder = pattern;
  kl::QtHost host(folder);
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {10000, 100000, -5000000};
  for (const int runs : sizes) {
    // A negative count: that many empty lines.
    const std::string path = runs < 0 ? MakeEmptyLinesLog(folder, -runs) : kl::bench::MakeRunsLog(folder, runs);
    const double fileMiB = static_cast<double>(fs::file_size(path)) / (1 << 20);
    Measure(host, path);  // warms the page cache and the fonts
    const std::string size = runs < 0 ? std::to_string(-runs) + " empty lines" : std::to_string(runs) + " runs";
    kl::bench::Figure open("open, " + size, "ms"), setUp("set-up, " + size, "ms"), select("select, " + size, "ms"),
        memory("memory, " + size, "MiB");
    std::vector<Round> rounds(kRounds);
    std::vector<double> floors(kRounds);
    kl::bench::Interleave(
        kRounds, [&](int i) { rounds[i] = Measure(host, path); },
        [&](int i) { floors[i] = kl::bench::SplitLinesMs(path); });
    for (int i = 0; i < kRounds; ++i) {
      open.Add(rounds[i].open, floors[i]);
      setUp.Add(rounds[i].setUp, floors[i]);
      select.Add(rounds[i].select, floors[i]);
      memory.Add(rounds[i].peakKiB / 1024, fileMiB);
    }
    std::printf("%s: %.1f MiB; each against the floor, memory against the file's size\n", size.c_str(), fileMiB);
    kl::bench::Report(open, 3);
    kl::bench::Report(setUp, 3);
    kl::bench::Report(select, 1);
    kl::bench::Report(memory, 4);
  }
  fs::remove_all(folder);
  return 0;
}
