#pragma once
// A program under measurement: started in its folder on a given X server, its CPU time, wake-ups
// and memory read from /proc while it runs and from wait4 when it has ended.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace kl::bench {

struct Ended {
  double cpuMs = 0;            // user and system time of all threads over the whole life
  double peakMiB = 0;          // largest resident size
  long voluntarySwitches = 0;  // sleeps that ended, all threads, whole life
  int exitCode = -1;
};

class BenchProcess {
 public:
  // core: the one core the program runs on; -1 leaves it free.
  BenchProcess(const std::string& folder, const std::string& program, const std::vector<std::string>& args,
               const std::string& display, const std::string& runtimeDir, int core = -1);
  ~BenchProcess();
  BenchProcess(const BenchProcess&) = delete;
  BenchProcess& operator=(const BenchProcess&) = delete;

  pid_t Pid() const { return pid_; }
  std::chrono::steady_clock::time_point Started() const { return started_; }
  double CpuMs() const;            // all threads so far, from schedstat (nanoseconds)
  long VoluntarySwitches() const;  // all threads so far: each is a sleep that ended
  // Sends SIGTERM and waits for the end.
  Ended Quit(int timeoutMs = 10000);
  // Waits for an end the program reaches by itself.
  Ended WaitForEnd(int timeoutMs);

 private:
  template <typename Read>
  double SumOverThreads(Read read) const;
  pid_t pid_ = -1;
  std::chrono::steady_clock::time_point started_;
};

// A temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteText(const std::string& path, const std::string& bytes);

// The cores this process may run on, in order.
std::vector<int> AllowedCores();
// Keeps the calling thread (and what it starts after) on one core; false when it cannot.
bool PinToCore(int core);

// Copies the program's folder (the program, its libraries and help file) into folder.
void CopyProgramFolder(const std::string& from, const std::string& folder);
void CopyProgramFile(const std::string& from, const std::string& name, const std::string& folder);

}  // namespace kl::bench
