// The counter window and its hint as a screen reader finds them, read through the desktop's
// accessibility service (AT-SPI on a session bus of the test's own) while a run counts.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <regex>
#include <thread>

#include "e2e/accessibility_bus.h"
#include "e2e/x11_session.h"
#include "support/program_fixture.h"

namespace kl::test {
namespace {

// The windows of the running program: role, name and text, the counter window first.
std::vector<std::string> Windows(const char* mustHaveRole) { return RunReader("read_counter.py", {mustHaveRole}); }

using AccessibilityE2eTest = AccessibleProgramTest;

// Each reading shows the display as it is at that moment: the name stays, the text counts on.
TEST_F(AccessibilityE2eTest, CounterWindowIsNamedAndReadsTheRunningCharges) {
  auto started = x11.StartProgram(folder.Path(), {"/start"}, runtime.Path());
  ProgramProcess& program = *started;
  ASSERT_NE(x11.WaitForWindow("^Kostenlupe by ZAK"), "") << ReadFile(folder.File("kostlupe.stderr"));

  const std::regex counting("frame\tKostenlupe\t0\\.12 DM - 00:([0-5][0-9]) - \\([0-9]{2}%\\)");
  std::vector<std::string> windows;
  // The seconds the counter window alone reads, -1 while it does not read as counting.
  const auto countedSeconds = [&] {
    windows = Windows("frame");
    std::smatch reading;
    if (windows.size() != 1 || !std::regex_match(windows[0], reading, counting)) return -1;
    return std::stoi(reading[1]);
  };
  int first = -1;
  ASSERT_TRUE(WaitUntil([&] { return (first = countedSeconds()) >= 1; }, kGenerousMs, 100))
      << "the counter window alone, counting: " << (windows.empty() ? "" : windows[0]);
  EXPECT_TRUE(WaitUntil([&] { return countedSeconds() > first; }, kGenerousMs, 100))
      << "read anew, not a copy of the first reading: " << (windows.empty() ? "" : windows[0]);

  // The pointer rests on the window: the hint comes, with the tariff and the seconds left.
  x11.XDoTool("mousemove 20 8");
  windows = Windows("tool tip");
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_TRUE(std::regex_match(windows[1],
                               std::regex("tool tip\tHinweis\t.+: [0-9.]+ Sek für 0\\.12 DM \\| noch [0-9]+ Sek\\.")))
      << windows[1];

  // Seconds counted with a reader listening tell it nothing of the new texts.
  std::string told;
  for (const std::string& event : RunReader("read_counter.py", {"--events", "2.5"})) {
    const bool aboutAText = event.find("text-changed") != std::string::npos ||
                            event.find("property-change") != std::string::npos ||
                            event.find("value-changed") != std::string::npos;
    if (aboutAText) told += event + "\n";
  }
  EXPECT_EQ(told, "");
  // The same listener hears the program: the menu opened by its key.
  std::vector<std::string> events;
  std::atomic<bool> listening = false;
  std::thread listener([&events, &listening] {
    RunReader("read_counter.py", {"--events", "30", "menu"}, [&](const std::string& line) {
      if (line == "listening")
        listening = true;
      else
        events.push_back(line);
    });
    listening = true;  // also when the reader could not start
  });
  EXPECT_TRUE(WaitUntil([&] { return listening.load(); }));
  x11.PressKeys(x11.WaitForWindow("^Kostenlupe by ZAK"), "Menu");
  EXPECT_TRUE(x11.WaitForMenus(program.Pid(), 1));
  x11.XDoTool("key Escape");
  listener.join();
  std::string heard;
  for (const std::string& event : events) heard += event + "\n";
  EXPECT_NE(heard.find("menu"), std::string::npos) << heard;

  x11.XDoTool("mousemove 600 600");
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
}

}  // namespace
}  // namespace kl::test
