// The settings file at start-up and at a stop. Start-up: the reads of a settings file of 1 MB
// against one of 1 KB, which should cost about the same once the file is parsed. Stop: the totals
// written in one replace against three replaces, one per key, on either file. The cases run
// interleaved round by round in alternating order in one process; the figures are the pairwise
// ratios. Argument: the number of rounds (20).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "paired_rounds.h"
#include "platform/profile.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The keys the program reads from the settings file while it starts, with their sections.
const char* const kStartKeys[][2] = {
    {"tarif", "basis"},
    {"font", "colorR"},
    {"font", "colorG"},
    {"font", "colorB"},
    {"font", "he"},
    {"font", "wi"},
    {"font", "es"},
    {"font", "or"},
    {"font", "we"},
    {"font", "it"},
    {"font", "ul"},
    {"font", "so"},
    {"font", "cs"},
    {"font", "op"},
    {"font", "cp"},
    {"font", "qu"},
    {"font", "pf"},
    {"font", "fn"},
    {"optionen", "position_x"},
    {"optionen", "position_y"},
    {"intern", "firsttime"},
    {"optionen", "Uhrzeit_Datum"},
    {"optionen", "dm_symbol"},
    {"optionen", "Prozent_Verbrauch"},
    {"auto", "auto_reset"},
    {"optionen", "gelb_prozent"},
    {"optionen", "rot_prozent"},
    {"auto", "auto_methode"},
    {"alarm", "gebuehren"},
    {"alarm", "zeit"},
    {"protokoll", "protokollpfad"},
    {"protokoll", "protokolldatei"},
    {"protokoll", "autoresetintern"},
    {"tarif", "aktiv"},
    {"auto", "auto"},
    {"optionen", "sofort_start"},
};

// The program's keys and, after them, a section of other entries up to the size given.
std::string SettingsText(size_t size) {
  std::string text =
      "[intern]\r\nfirsttime=1\r\n[tarif]\r\nbasis=kostar01.dll\r\naktiv=1\r\n[protokoll]\r\nPF_Gesamt=0\r\n"
      "Sec_Gesamt_1=0\r\nSec_Gesamt_2=0\r\n[ballast]\r\n";
  for (int i = 0; text.size() < size; ++i) text += "zeile" + std::to_string(i) + "=" + std::string(40, 'x') + "\r\n";
  return text;
}

void StartReads(const kl::Profile& profile) {
  for (const auto& key : kStartKeys) profile.ReadString(key[0], key[1], "", 256);
}

// The totals of a stop; with oneReplace false each key is written by a replace of its own.
void StopTotals(kl::Profile& profile, bool oneReplace) {
  unsigned total = profile.ReadInt("protokoll", "pf_gesamt", 0) + 36u;
  unsigned low = profile.ReadInt("protokoll", "sec_gesamt_1", 0);
  unsigned high = profile.ReadInt("protokoll", "sec_gesamt_2", 0);
  unsigned sum = 200 + high * 65536u + low;
  if (oneReplace) {
    profile.Write(kl::Profile::Batch()
                      .WriteUnsigned("Protokoll", "PF_Gesamt", total & 0xFFFF)
                      .WriteUnsigned("Protokoll", "Sec_Gesamt_1", sum & 0xFFFF)
                      .WriteUnsigned("Protokoll", "Sec_Gesamt_2", sum >> 16));
  } else {
    profile.WriteUnsigned("Protokoll", "PF_Gesamt", total & 0xFFFF);
    profile.WriteUnsigned("Protokoll", "Sec_Gesamt_1", sum & 0xFFFF);
    profile.WriteUnsigned("Protokoll", "Sec_Gesamt_2", sum >> 16);
  }
}

double Microseconds(const std::function<void()>& work) {
  Clock::time_point begin = Clock::now();
  work();
  return std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
}

}  // namespace

int main(int argc, char** argv) {
  using kl::bench::MeasurePairs;
  using kl::bench::Report;
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  char pattern[] = "/tmp/kl-profile-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path folder = pattern;
  fs::create_directories(folder / "big");
  fs::create_directories(folder / "small");
  const std::string bigPath = (folder / "big" / "kostlupe.ini").string();
  const std::string smallPath = (folder / "small" / "kostlupe.ini").string();

  // Start-up: a new program reads a file that has not changed for a while.
  std::ofstream(bigPath, std::ios::binary) << SettingsText(1 << 20);
  std::ofstream(smallPath, std::ios::binary) << SettingsText(1 << 10);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  Report(MeasurePairs(
             "start-up reads, 1 MB vs 1 KB file", "us", rounds,
             [&] { return Microseconds([&] { StartReads(kl::Profile(bigPath)); }); },
             [&] { return Microseconds([&] { StartReads(kl::Profile(smallPath)); }); }),
         0);

  // A stop: the totals in one replace against one replace per key.
  for (const std::string* path : {&smallPath, &bigPath}) {
    kl::Profile profile(*path);
    Report(MeasurePairs(
               path == &bigPath ? "stop totals, 1 vs 3 replaces, 1 MB" : "stop totals, 1 vs 3 replaces, 1 KB", "us",
               rounds, [&] { return Microseconds([&] { StopTotals(profile, true); }); },
               [&] { return Microseconds([&] { StopTotals(profile, false); }); }),
           0);
  }

  fs::remove_all(folder);
  return 0;
}
