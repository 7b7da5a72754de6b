// The counter window and its hint as a screen reader finds them, read through the desktop's
// accessibility service (AT-SPI on a session bus of the test's own) while a run counts.
#include <gtest/gtest.h>
#include <signal.h>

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
  x11.XDoTool("mousemove 600 600");
  ProgramProcess program(folder.Path(), {"/start"}, x11.Display(), runtime.Path());
  ASSERT_NE(x11.WaitForWindow("^Kostenlupe by ZAK"), "") << ReadFile(folder.File("kostlupe.stderr"));
  SleepMs(2500);

  const std::regex counting("frame\tKostenlupe\t0\\.12 DM - 00:0([0-9]) - \\([0-9]{2}%\\)");
  std::smatch first, later;
  std::vector<std::string> windows = Windows("frame");
  ASSERT_EQ(windows.size(), 1u) << "the counter window alone";
  ASSERT_TRUE(std::regex_match(windows[0], first, counting)) << windows[0];
  SleepMs(2000);
  windows = Windows("frame");
  ASSERT_FALSE(windows.empty());
  ASSERT_TRUE(std::regex_match(windows[0], later, counting)) << windows[0];
  EXPECT_GE(std::stoi(later[1]) - std::stoi(first[1]), 1) << "read anew, not a copy of the first reading";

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
  std::thread listener([&events] { events = RunReader("read_counter.py", {"--events", "2"}); });
  SleepMs(1000);
  x11.PressKeys(x11.WaitForWindow("^Kostenlupe by ZAK"), "Menu");
  SleepMs(300);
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
