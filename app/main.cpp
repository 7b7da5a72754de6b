// The program's entry: one copy runs; a second copy only talks to the first and ends.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/counter_window.h"
#include "app/previous_instance.h"
#include "app/process_setup.h"
#include "app/usage.h"
#include "platform/library_moment.h"
#include "platform/qt/qt_platform.h"

namespace {

// The answer to --help or --version, written before a display or a running copy is looked for.
int AnswerInfoRequest(kl::InfoRequest request) {
  std::string text = kl::VersionText();
  if (request == kl::InfoRequest::Help) {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    text = kl::HelpText(program.parent_path().string());
  }
  const bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
  return written ? 0 : 1;
}

}  // namespace

// The tariff libraries read the clock through time(): the program's own definition comes first for
// them (the executable exports it), so that a call taken from the router's list is priced at its
// own moment.
extern "C" std::time_t time(std::time_t* result) { return kl::LibraryTime(result); }

int main(int argc, char** argv) {
  const kl::InfoRequest request = kl::ReadInfoRequest(std::vector<std::string>(argv + 1, argv + argc));
  if (request != kl::InfoRequest::None) return AnswerInfoRequest(request);
  kl::PrepareProcess();
  kl::QtPlatform platform(argc, argv);
  kl::StartInfo start{platform.ProgramPath(), std::vector<std::string>(argv + 1, argv + argc)};
  kl::SingleInstance& instance = platform.Instance();
  kl::ProgramFolderLoader loader(kl::FolderOf(start.programPath));
  if (!instance.IsFirst()) {
    std::unique_ptr<kl::FirstCopy> first = instance.ConnectToFirst();
    kl::HandlePreviousInstance(platform.Host(), loader, first.get(), start.args);
    return 0;
  }
  kl::SystemClock clock;
  kl::CounterWindow window(platform.Host(), clock, loader, start);
  window.Create();
  if (window.closing) return 0;  // ended by a signal while the first start asked its questions
  kl::CounterWindowPeer peer(window);
  instance.Serve(peer);
  platform.Host().ShowWindow(true);
  const int exitCode = platform.Exec();
  window.TearDown();  // done already when the loop ended with the window
  platform.EndProcess(exitCode);
}
