// The country dialog with a tariff folder of thousands of rules files, beside listing that folder:
//   country_list_bench [rounds] [small files] [large files]
// Each folder is opened twice a round: first by a program that has seen none of its files (a new
// one each round), then again by the same program. The reference, measured in alternation, is what
// any listing of the folder does: its names (ListFiles) and the stat of every file. Folders: 10 000
// files of 5 KB, with the targets: the first opening within 40 times the reference, the next within
// 4 times; and 1 000 files of 1 MiB, without a target: every opening also checks up to 1 MiB of
// files not checked before in full, here one file, which the reference does not read at all.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/counter_window.h"
#include "bench_process.h"
#include "paired_rounds.h"
#include "support/fake_clock.h"
#include "support/fake_host.h"

namespace kl::bench {
namespace {

using Clock = std::chrono::steady_clock;

// A sound rules file of about `bytes`, its name numbered; the padding is comments at its end.
std::string RulesFile(int number, size_t bytes) {
  std::string text = "[Bibliothek]\nWährung = €\nName = Vertrag " + std::to_string(number) +
                     "\nTakt = 60/60\n[Tagesarten]\n0 = Werktag\n[Kalender]\nRegel = sonst -> Werktag\n"
                     "[Bänder]\n1 = Standard\n[Plan P]\nalle = 0:00 1\n[Zone 1]\nName = Festnetz\nPlan = P\n"
                     "Minutenpreis = 0,05\n";
  std::string comment = "# " + std::string(76, '-') + "\n";
  while (text.size() + comment.size() <= bytes) text += comment;
  return text;
}

double Ms(Clock::time_point begin) { return std::chrono::duration<double, std::milli>(Clock::now() - begin).count(); }

// The program with the fake host, its settings file and libraries real, the user's tariff folder
// shared by every round.
struct Program {
  TempFolder folder;
  test::FakeClock clock;
  test::FakeHost host{clock};
  ProgramFolderLoader loader{folder.Path()};
  std::unique_ptr<CounterWindow> window;
  Program() {
    for (const char* file : {"kostar01.dll", "kostar02.dll", "kostar03.dll", "kostar03.tarif"}) {
      CopyProgramFile(KOSTLUPE_BIN_DIR, file, folder.Path());
    }
    CopyProgramFile(KOSTLUPE_FIXTURE_DIR, "fixture_not_tariff.dll", folder.Path());
    std::rename(folder.File("fixture_not_tariff.dll").c_str(), folder.File("bwcc.dll").c_str());
    WriteText(folder.File("kostlupe.ini"), "[intern]\r\nfirsttime=1\r\n");
    window = std::make_unique<CounterWindow>(host, clock, loader, StartInfo{folder.File("kostlupe"), {}});
    window->Create();
    host.ShowWindow(true);
    window->OnPaint();
  }
  // Opens the country dialog and cancels it; the time to its list, in ms.
  double OpenMs(size_t& listed) {
    host.dialogScripts.push_back([&listed](test::FakeDialog& d) {
      listed = static_cast<size_t>(d.ListCount(201));
      d.Click(kIdCancel);
    });
    auto begin = Clock::now();
    window->CountryTariffDialog();
    return Ms(begin);
  }
};

double NamesAndStampsMs(const std::string& folder) {
  auto begin = Clock::now();
  size_t bytes = 0;
  for (const std::string& name : ListFiles(folder, ".tarif")) {
    struct stat info {};
    if (stat((folder + "/" + name).c_str(), &info) == 0) bytes += static_cast<size_t>(info.st_size);
  }
  double ms = Ms(begin);
  return bytes > 0 ? ms : 0;
}

void MeasureFolder(int rounds, int files, size_t bytes, const char* what, bool targets) {
  TempFolder data;
  setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
  std::string tariffs = data.Path() + "/kostlupe/tarife";
  std::filesystem::create_directories(tariffs);
  for (int i = 0; i < files; ++i) WriteText(tariffs + "/vertrag" + std::to_string(i) + ".tarif", RulesFile(i, bytes));
  Figure first(std::string("first opening, ") + what, "ms"), next(std::string("next opening, ") + what, "ms");
  size_t listed = 0;
  for (int round = 0; round < rounds; ++round) {
    Program program;
    double reference = 0, cold = 0, warm = 0;
    if (round % 2 == 0) {
      cold = program.OpenMs(listed);
      reference = NamesAndStampsMs(tariffs);
      warm = program.OpenMs(listed);
    } else {
      reference = NamesAndStampsMs(tariffs);
      cold = program.OpenMs(listed);
      warm = program.OpenMs(listed);
    }
    first.Add(cold, reference);
    next.Add(warm, reference);
  }
  std::printf("%s: %zu entries listed\n", what, listed);
  Report(first, targets ? 40 : 0);
  Report(next, targets ? 4 : 0);
}

}  // namespace
}  // namespace kl::bench

int main(int argc, char** argv) {
  using namespace kl::bench;
  int rounds = argc > 1 ? std::atoi(argv[1]) : 11;
  int small = argc > 2 ? std::atoi(argv[2]) : 10000;
  int large = argc > 3 ? std::atoi(argv[3]) : 1000;
  std::printf("country_list_bench: %d rounds\n", rounds);
  MeasureFolder(rounds, small, 5 * 1024, (std::to_string(small) + " files of 5 KB").c_str(), true);
  if (large > 0) MeasureFolder(rounds, large, 1 << 20, (std::to_string(large) + " files of 1 MiB").c_str(), false);
  return 0;
}
