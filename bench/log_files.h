#pragma once
// The logs the log benchmarks read, and their floors: the tight one streams the file through a
// getline loop that splits each line at its tabs and sums the charges, keeping nothing; the
// other keeps every line, as a viewer must.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
