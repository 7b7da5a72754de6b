// The log viewer on an X server of its own (Xvfb), on logs of 10 000, 100 000 and 1 000 000 runs,
// against the tight floor (a getline loop that splits each line at its tabs and sums the charges,
// streaming), interleaved round by round, the process pinned to one core:
//   open    from the command (RunDialog, what the menu's click calls) to the X server's report of
//           the drawing that follows the list's first paint with rows in it
//   rows    in how many rounds the list's first paint had its rows laid out already
//   set-up  the viewer's own set-up within that (read, order, runs, sums)
//   select  one selection change by the arrow key, with its sums
//   memory  the peak resident memory while the viewer is open, above the idle process
// Targets: open <= 3 x floor, rows in every first paint, select <= 1 x floor, memory <= 4 x the
// file's size. Then a log of 5 000 000 empty lines (10 MB; a file of nothing but line ends once
// took 16 x its size): the same figures, memory against the file's size <= 4.
// Arguments: the numbers of runs of the logs (10000 100000 1000000 -5000000 without any; -N:
// N empty lines). With QT_QPA_PLATFORM set, it runs on that platform instead (no X figures).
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

#include <atomic>
#include <mutex>
#include <thread>

#include "app/templates.h"
#include "bench_process.h"
#include "counting/log_viewer_dialog.h"
#include "e2e/x11_session.h"
#include "log_files.h"
#include "paired_rounds.h"
#include "platform/qt/qt_host.h"
#include "x_paint_watch.h"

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

// The moments the X server reported drawings into the program's windows, from a thread of its own.
class Drawings {
 public:
  explicit Drawings(const std::string& display) : watch_(display.c_str()) {
    if (watch_.Ok()) thread_ = std::thread([this] { Watch(); });
  }
  ~Drawings() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool Ok() { return watch_.Ok(); }
  // The first drawing at or after a moment; a default time point when none came yet.
  Clock::time_point FirstFrom(Clock::time_point from) {
    std::lock_guard lock(mutex_);
    for (const Clock::time_point t : times_) {
      if (t >= from) return t;
    }
    return {};
  }
  void Forget() {
    std::lock_guard lock(mutex_);
    times_.clear();
    resetWanted_ = true;
  }

 private:
  void Watch() {
    while (!stop_) {
      if (resetWanted_.exchange(false)) watch_.Reset();
      const Clock::time_point t = watch_.WaitNextPaint(std::chrono::milliseconds(50));
      if (t == Clock::time_point{}) continue;
      std::lock_guard lock(mutex_);
      times_.push_back(t);
    }
  }
  kl::bench::PaintWatch watch_;
  std::thread thread_;
  std::atomic<bool> stop_{false}, resetWanted_{false};
  std::mutex mutex_;
  std::vector<Clock::time_point> times_;
};

// Notes when the list's viewport first paints, and whether its rows were laid out by then.
class RowsPaint : public QObject {
 public:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Paint && painted == Clock::time_point{}) {
      auto* list = qobject_cast<QListView*>(object->parent());
      if (list && object == list->viewport() && list->model() && list->model()->rowCount() > 0) {
        if (!firstSeen) {
          firstSeen = true;
          firstHadRows = list->indexAt(QPoint(2, 2)).isValid();
        }
        if (list->indexAt(QPoint(2, 2)).isValid()) painted = Clock::now();
      }
    }
    return false;
  }
  void Reset() {
    painted = {};
    firstSeen = firstHadRows = false;
  }
  Clock::time_point painted{};
  bool firstSeen = false, firstHadRows = false;
};

Drawings* g_drawings = nullptr;
RowsPaint* g_rowsPaint = nullptr;

struct Round {
  double open, setUp, select, peakKiB;
  bool rowsFirst;
};

kl::QtDialog* OpenViewer() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<kl::QtDialog*>(window);
    if (dialog && dialog->isVisible()) return dialog;
  }
  return nullptr;
}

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
  if (g_drawings) g_drawings->Forget();
  g_rowsPaint->Reset();
  const auto begin = Clock::now();
  auto measured = [&](kl::QtDialog* dialog) {
    auto* list = qobject_cast<QListView*>(dialog->ControlWidget(kl::kViewerList));
    round.peakKiB = static_cast<double>(StatusKiB("VmHWM:") - idleKiB);
    round.rowsFirst = g_rowsPaint->firstHadRows;
    list->setFocus();
    const auto keys = Clock::now();
    for (int i = 0; i < kKeys; ++i) {
      QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
      QCoreApplication::sendEvent(list, &down);
    }
    round.select = Ms(Clock::now() - keys) / kKeys;
    dialog->End(kl::kIdOk);
  };
  // Looks every millisecond whether the drawing with the rows has come.
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    kl::QtDialog* dialog = OpenViewer();
    if (!dialog || g_rowsPaint->painted == Clock::time_point{}) return;
    if (g_drawings) {
      const Clock::time_point drawn = g_drawings->FirstFrom(g_rowsPaint->painted);
      if (drawn == Clock::time_point{}) return;
      round.open = Ms(drawn - begin);
    } else {
      round.open = Ms(g_rowsPaint->painted - begin);
    }
    poll.stop();
    measured(dialog);
  });
  QTimer::singleShot(0, [&] { poll.start(); });
  host.RunDialog(kl::LogViewerTemplate(), viewer);
  round.setUp = viewer.setUpMs;
  return round;
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<kl::test::X11Session> x11;
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
    x11 = std::make_unique<kl::test::X11Session>();
    if (!x11->Ok()) {
      std::fprintf(stderr, "Xvfb is needed\n");
      return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DISPLAY", x11->Display().c_str());
  }
  const std::vector<int> cores = kl::bench::AllowedCores();
  if (!cores.empty()) kl::bench::PinToCore(cores.back());
  QApplication app(argc, argv);
  std::unique_ptr<Drawings> drawings;
  if (x11) {
    drawings = std::make_unique<Drawings>(x11->Display());
    if (!drawings->Ok()) {
      std::fprintf(stderr, "the X server's DAMAGE extension is needed\n");
      return 1;
    }
    g_drawings = drawings.get();
  }
  RowsPaint rowsPaint;
  g_rowsPaint = &rowsPaint;
  app.installEventFilter(&rowsPaint);
  char pattern[] = "/tmp/kl-viewer-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string folder = pattern;
  kl::QtHost host(folder);
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {10000, 100000, 1000000, -5000000};
  std::printf("on %s, core %d\n", x11 ? ("X server " + x11->Display()).c_str() : qgetenv("QT_QPA_PLATFORM").constData(),
              cores.empty() ? -1 : cores.back());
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
        [&](int i) {
          // Empty lines hold no charges: the floor still reads and splits them all.
          floors[i] = runs < 0 ? kl::bench::SplitLinesMs(path) : kl::bench::TightFloorMs(path);
        });
    int rowsFirst = 0;
    for (int i = 0; i < kRounds; ++i) {
      open.Add(rounds[i].open, floors[i]);
      setUp.Add(rounds[i].setUp, floors[i]);
      select.Add(rounds[i].select, floors[i]);
      memory.Add(rounds[i].peakKiB / 1024, fileMiB);
      rowsFirst += rounds[i].rowsFirst;
    }
    std::printf("%s: %.1f MiB; each against the floor, memory against the file's size\n", size.c_str(), fileMiB);
    kl::bench::Report(open, 3);
    std::printf("%-34s %d of %d rounds (target: all) %s\n", ("rows in the first paint, " + size).c_str(), rowsFirst,
                kRounds, rowsFirst == kRounds ? "ok" : "OVER");
    kl::bench::Report(setUp, 0);
    kl::bench::Report(select, 1);
    kl::bench::Report(memory, 4);
  }
  fs::remove_all(folder);
  return 0;
}
