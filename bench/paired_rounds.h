#pragma once
// Two contenders measured round by round, in alternating order, and compared pair by pair.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace kl::bench {

struct Figure {
  Figure(std::string what, std::string unit) : what(std::move(what)), unit(std::move(unit)) {}
  std::string what;
  std::string unit;
  std::vector<double> ours, theirs;  // one value a round

  void Add(double our, double their) {
    ours.push_back(our);
    theirs.push_back(their);
  }
};

inline double MedianOf(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Prints the medians of both sides and min/median/max of the pairwise ratios, and whether the
// median ratio meets the target (0: none); returns the median ratio.
inline double Report(const Figure& figure, double target) {
  std::vector<double> ratios;
  for (size_t i = 0; i < figure.ours.size(); ++i) {
    if (figure.theirs[i] > 0) ratios.push_back(figure.ours[i] / figure.theirs[i]);
  }
  if (ratios.empty()) {
    std::printf("%-34s no pairs measured\n", figure.what.c_str());
    return 0;
  }
  double median = MedianOf(ratios);
  std::printf("%-34s %10.3f %-4s vs %10.3f %-4s  ratio min %.2f median %.2f max %.2f", figure.what.c_str(),
              MedianOf(figure.ours), figure.unit.c_str(), MedianOf(figure.theirs), figure.unit.c_str(),
              *std::min_element(ratios.begin(), ratios.end()), median, *std::max_element(ratios.begin(), ratios.end()));
  if (target > 0) std::printf(" (target <= %.2f) %s", target, median <= target ? "ok" : "OVER");
  std::printf("\n");
  std::fflush(stdout);
  return median;
}

// Counts that may be 0 on the other side: min/median/max of both, and the median's excess.
// A negative allowedExcess: a figure without a target.
inline void ReportCounts(const Figure& figure, double allowedExcess) {
  auto [ourMin, ourMax] = std::minmax_element(figure.ours.begin(), figure.ours.end());
  auto [theirMin, theirMax] = std::minmax_element(figure.theirs.begin(), figure.theirs.end());
  if (figure.ours.empty()) return;
  double excess = MedianOf(figure.ours) - MedianOf(figure.theirs);
  std::string verdict = allowedExcess < 0 ? std::string("(no target)")
                                          : "(target <= " + std::to_string(static_cast<int>(allowedExcess)) + ") " +
                                                (excess <= allowedExcess ? "ok" : "OVER");
  std::printf("%-34s min %.0f median %.0f max %.0f vs min %.0f median %.0f max %.0f  excess %.0f %s\n",
              figure.what.c_str(), *ourMin, MedianOf(figure.ours), *ourMax, *theirMin, MedianOf(figure.theirs),
              *theirMax, excess, verdict.c_str());
  std::fflush(stdout);
}

// Runs ours and theirs once a round; even rounds start with ours, odd rounds with theirs.
inline void Interleave(int rounds, const std::function<void(int)>& ours, const std::function<void(int)>& theirs) {
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      ours(round);
      theirs(round);
    } else {
      theirs(round);
      ours(round);
    }
  }
}

// One figure, measured by a pair of calls a round.
inline Figure MeasurePairs(std::string what, std::string unit, int rounds, const std::function<double()>& ours,
                           const std::function<double()>& theirs) {
  Figure figure{std::move(what), std::move(unit)};
  for (int round = 0; round < rounds; ++round) {
    double our = 0, their = 0;
    if (round % 2 == 0) {
      our = ours();
      their = theirs();
    } else {
      their = theirs();
      our = ours();
    }
    figure.Add(our, their);
  }
  return figure;
}

}  // namespace kl::bench
