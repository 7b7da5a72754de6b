/*
 * Gives tests a clock they set themselves and a way to run the checker program. SetNow stores the
 * moment that the replaced time() returns until the next SetNow, and Utc makes such a moment from
 * calendar fields.
 */
#include "tariff_libs/dl_tariff.h"

#include <sys/wait.h>

#include <cstdio>

namespace {
std::time_t gNow = 0;
}

// Stands in for the C library's clock: the modules loaded here bind to it.
extern "C" std::time_t time(std::time_t* t) noexcept {
  if (t != nullptr) *t = gNow;
  return gNow;
}

namespace kl::test {

void SetNow(std::time_t now) { gNow = now; }

#ifdef KOSTLUPE_BIN_DIR
CheckerRun Checker(const std::string& arguments) {
  std::string command = std::string(KOSTLUPE_BIN_DIR "/tarifpruefung ") + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  CheckerRun run{-1, ""};
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  int status = pclose(pipe);
  // -1 also stands for a program that did not exit normally, for example one ended by a signal.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}
#endif

std::time_t Utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return timegm(&t);
}

}  // namespace kl::test
