#pragma once
// The logs the log benchmarks read, and their floors: the tight one streams the file through a
// getline loop that splits each line at its tabs and sums the charges, keeping nothing; the
// other keeps every line, as a viewer must.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace kl::bench {

// A log of `runs` runs over the days, hours, modes and zones of some years.
inline std::string MakeRunsLog(const std::string& folder, int runs) {
  const std::string path = folder + "/runs" + std::to_string(runs) + ".log";
  std::ofstream out(path, std::ios::binary);
  out << "257\r\nKostenlupe (Version: 3.0-01/07/96) Protokoll\r\n"
         "---------------------------------------------------------\r\n"
         "> BEGINN: Datum     Zeit\t\t\tModus\r\n"
         "  ENDE:   Datum     Zeit\tKosten\tZeit\tTarifzone\r\n"
         "---------------------------------------------------------\r\n";
  const char* modes[] = {"(manuell)", "(auto)", "(auto: Fax)"};
  const char* zones[] = {"City/Nahbereich", "Region 50", "Region 200", "Fernzone"};
  char line[160];
  for (int i = 0; i < runs; ++i) {
    const int day = 1 + (i / 28) % 28, month = 1 + (i / 784) % 12, year = 1996 + i / 9408;
    const int hour = i % 24;
    std::snprintf(line, sizeof line, "> Mo %02d.%02d.%04d %02d:%02d:00\t\t\t%s\r\n", day, month, year, hour, i % 60,
                  modes[i % 3]);
    out << line;
    std::snprintf(line, sizeof line, "  Mo %02d.%02d.%04d %02d:%02d:35\t%d.%02d DM\t03:35\t%s\r\n", day, month, year,
                  hour, i % 60, i % 7, (i * 12) % 100, zones[i % 4]);
    out << line;
  }
  return path;
}

// The sum of the charges in hundredths of the file's end lines, read with the tight floor.
inline int64_t TightFloorSum(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  int64_t sum = 0;
  while (std::getline(in, line)) {
    const std::string_view text(line);
    size_t begin = 0;
    for (int field = 0;; ++field) {
      const size_t tab = text.find('\t', begin);
      const std::string_view piece = text.substr(begin, tab == std::string_view::npos ? tab : tab - begin);
      if (field == 1) {
        int64_t value = 0;
        for (const char c : piece) {
          if (c == '.') continue;
          if (c < '0' || c > '9') break;
          value = value * 10 + (c - '0');
        }
        sum += value;
      }
      if (tab == std::string_view::npos) break;
      begin = tab + 1;
    }
  }
  return sum;
}

// Milliseconds of the tight floor.
inline double TightFloorMs(const std::string& path) {
  const auto begin = std::chrono::steady_clock::now();
  const int64_t sum = TightFloorSum(path);
  const auto end = std::chrono::steady_clock::now();
  if (sum <= 0) std::abort();
  return std::chrono::duration<double, std::milli>(end - begin).count();
}

// The rules of a contract over the zones of MakeRecentRunsLog: a pool that all of them share.
inline const char* kContractRules =
    "[Bibliothek]\nWährung = €\nName = Vertrag\nTakt = 60/60\nVerbindungspreis = 0\n"
    "[Tagesarten]\n0 = Werktag\n[Kalender]\nRegel = sonst -> Werktag\n[Bänder]\n1 = Standard\n"
    "[Plan P]\nalle = 0:00 1\n"
    "[Zone 1]\nName = Ortsnetz\nPlan = P\nMinutenpreis = 0,01\n"
    "[Zone 2]\nName = Festnetz Deutschland\nPlan = P\nMinutenpreis = 0,02\n"
    "[Zone 3]\nName = Mobilfunk\nPlan = P\nMinutenpreis = 0,09\n"
    "[Vertrag]\nGrundgebühr = 19,95\nAbrechnung = monatlich ab 1.\n"
    "Inklusiv = 120 Min: Ortsnetz; Festnetz Deutschland; Mobilfunk\n";

// A log of `runs` runs in the zones of kContractRules, `perDay` a day, the last of them today:
// the month so far holds up to 31 x perDay of them.
inline std::string MakeRecentRunsLog(const std::string& folder, int runs, int perDay) {
  const std::string path = folder + "/recent" + std::to_string(runs) + ".log";
  std::ofstream out(path, std::ios::binary);
  out << "257\r\nKostenlupe (Version: 3.0-01/07/96) Protokoll\r\n"
         "---------------------------------------------------------\r\n"
         "> BEGINN: Datum     Zeit\t\t\tModus\r\n"
         "  ENDE:   Datum     Zeit\tKosten\tZeit\tTarifzone\r\n"
         "---------------------------------------------------------\r\n";
  const char* zones[] = {"Ortsnetz", "Festnetz Deutschland", "Mobilfunk"};
  const std::time_t now = std::time(nullptr);
  char line[160];
  for (int i = 0; i < runs; ++i) {
    const std::time_t day = now - std::time_t{86400} * ((runs - 1 - i) / perDay);
    std::tm t{};
    localtime_r(&day, &t);
    const int minute = i % perDay % 60;
    std::snprintf(line, sizeof line, "> Mo %02d.%02d.%04d 00:%02d:00\t\t\t(auto)\r\n", t.tm_mday, t.tm_mon + 1,
                  t.tm_year + 1900, minute);
    out << line;
    std::snprintf(line, sizeof line, "  Mo %02d.%02d.%04d 00:%02d:35\t0.00 \x80\t00:35\t%s\r\n", t.tm_mday,
                  t.tm_mon + 1, t.tm_year + 1900, minute, zones[i % 3]);
    out << line;
  }
  return path;
}

// Milliseconds to read the file and split it into lines, every line kept.
inline double SplitLinesMs(const std::string& path) {
  const auto begin = std::chrono::steady_clock::now();
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  const auto end = std::chrono::steady_clock::now();
  if (lines.size() < 2) std::abort();
  return std::chrono::duration<double, std::milli>(end - begin).count();
}

}  // namespace kl::bench
