/*
 * Runs a program as a child process and measures it: the thread files under /proc give CPU time
 * and voluntary switches while it runs, and wait4 gives the totals when it ends. The methods share
 * pid_, which is positive only while there is a child to signal and reap; WaitForEnd sets it to -1
 * so that the destructor leaves it alone. Free functions beside it prepare folders and files for a
 * run and choose the processor core.
 */
#include "bench_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e/exec_program.h"

namespace kl::bench {

BenchProcess::BenchProcess(const std::string& folder, const std::string& program, const std::vector<std::string>& args,
                           const std::string& display, const std::string& runtimeDir, int core) {
  started_ = std::chrono::steady_clock::now();
  pid_ = fork();
  // The parent leaves here, also when fork failed and pid_ is -1. The rest runs in the child,
  // which pins itself before the exec because the affinity survives it and passes to threads
  // started later.
  if (pid_ != 0) return;
  if (core >= 0) PinToCore(core);
  int quiet = open("/dev/null", O_WRONLY);
  test::ExecProgram(folder, program, args, display, runtimeDir, quiet, quiet);
}

BenchProcess::~BenchProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// Threads that have ended are no longer listed, so their share is missing from the sum. Without a
// process the folder cannot be opened and the sum is 0.
template <typename Read>
double BenchProcess::SumOverThreads(Read read) const {
  double total = 0;
  std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
  if (DIR* dir = opendir(tasks.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') total += read(tasks + "/" + entry->d_name);
    }
    closedir(dir);
  }
  return total;
}

double BenchProcess::CpuMs() const {
  return SumOverThreads([](const std::string& task) {
    std::ifstream in(task + "/schedstat");
    double ns = 0;
    in >> ns;
    // The first number in schedstat is the time spent on the processor in nanoseconds: 2500000
    // gives 2.5 ms.
    return ns / 1e6;
  });
}

long BenchProcess::VoluntarySwitches() const {
  return static_cast<long>(SumOverThreads([](const std::string& task) {
    std::ifstream in(task + "/status");
    for (std::string line; std::getline(in, line);) {
      // The match must be at the start of the line, or "nonvoluntary_ctxt_switches:" would fit
      // too. The label is 24 characters long, and stod skips the blank space behind it.
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stod(line.substr(24));
    }
    return 0.0;
  }));
}

// Looks every 10 ms whether the child has ended. At the timeout it is killed and reaped, and the
// values returned are the defaults, as they are when there is no child.
Ended BenchProcess::WaitForEnd(int timeoutMs) {
  Ended ended;
  if (pid_ <= 0) return ended;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  rusage usage{};
  while (wait4(pid_, &status, WNOHANG, &usage) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      wait4(pid_, &status, 0, &usage);
      pid_ = -1;
      return ended;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  ended.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
  // Linux gives ru_maxrss in KiB.
  ended.peakMiB = usage.ru_maxrss / 1024.0;
  ended.voluntarySwitches = usage.ru_nvcsw;
  // An end by signal is reported as a shell does: SIGTERM, 15, gives 143.
  ended.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return ended;
}

Ended BenchProcess::Quit(int timeoutMs) {
  if (pid_ > 0) kill(pid_, SIGTERM);
  return WaitForEnd(timeoutMs);
}

// mkdtemp fills in the X's in place, hence the writable array. If it fails, path_ stays empty and
// the destructor removes nothing.
TempFolder::TempFolder() {
  char pattern[] = "/tmp/kl-bench-XXXXXX";
  if (mkdtemp(pattern)) path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

void WriteText(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Settings and log stay behind, so a run does not begin with those of the source folder.
// Subfolders are not copied.
void CopyProgramFolder(const std::string& from, const std::string& folder) {
  namespace fs = std::filesystem;
  for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
    std::string name = entry.path().filename();
    if (name == "kostlupe.ini" || name == "kostlupe.log" || !entry.is_regular_file()) continue;
    fs::copy_file(entry.path(), fs::path(folder) / name, fs::copy_options::overwrite_existing);
  }
}

void CopyProgramFile(const std::string& from, const std::string& name, const std::string& folder) {
  std::filesystem::copy_file(from + "/" + name, folder + "/" + name, std::filesystem::copy_options::overwrite_existing);
}

std::vector<int> AllowedCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cores;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cores;
  for (int core = 0; core < CPU_SETSIZE; ++core) {
    if (CPU_ISSET(core, &set)) cores.push_back(core);
  }
  return cores;
}

// Process 0 means the calling thread.
bool PinToCore(int core) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

}  // namespace kl::bench
