// The program's entry: one copy runs; a second copy only talks to the first and ends.
#include <memory>
#include <string>
#include <vector>

#include "app/counter_window.h"
#include "app/previous_instance.h"
#include "app/process_setup.h"
#include "platform/qt/qt_platform.h"

int main(int argc, char** argv) {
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
