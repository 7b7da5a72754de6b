/*
 * Table tests for reading the command line, where case never matters. HasSwitch searches only the
 * cut start of an argument, and ReadStartSwitches lets arguments override the saved automatic
 * setting. ZoneNumberOf takes text that ReadArgument has already lowered and cut, and gives 0 when
 * it can't read a number.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace kl {
namespace {

TEST(CommandLine, SwitchesAreFoundInTheReadPartWithoutRegardToCase) {
  struct Case {
    std::string arg;
    const char* sw;
    size_t length;
    bool found;
  } cases[] = {
      {"/ONCEONLY", "/onceonly", 9, true},
      {"x/onceonly", "/onceonly", 9, false},  // cut to nine characters first
      {"/Exit", "/exit", 6, true},
      {"--/exit", "/exit", 6, false},
      {"a/reset", "/reset", 7, true},
      {"/rese", "/reset", 7, false},
      {std::string(100000, 'x') + "/exit", "/exit", 6, false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasSwitch({c.arg}, c.sw, c.length), c.found) << c.arg.substr(0, 20);
}

// Arguments are applied in order and the later of /auto and /std wins, so "/auto /std" ends off
// and "/std /auto" ends on. A lone /std also beats a saved setting of true.
TEST(CommandLine, AutoStartStdPrecedence) {
  struct Case {
    std::vector<std::string> args;
    bool settingsAuto;
    bool autoOn;
    bool startNow;
  } cases[] = {
      {{}, false, false, false},
      {{}, true, true, false},
      {{"/auto", "/std"}, false, false, false},
      {{"/std", "/auto"}, false, true, false},
      {{"/std"}, true, false, false},
      {{"/start"}, false, false, true},
      {{"/AUTO", "/Start"}, false, true, true},
      {{"/autostart"}, false, true, false},  // /auto is tried first and decides for the argument
  };
  for (const Case& c : cases) {
    StartSwitches s = ReadStartSwitches(c.args, c.settingsAuto);
    EXPECT_EQ(s.autoOn, c.autoOn);
    EXPECT_EQ(s.startNow, c.startNow);
  }
}

// Text after the digits spoils the number: "/z3abc" gives 0, not 3.
TEST(CommandLine, ZoneNumbers) {
  struct Case {
    const char* read;
    unsigned number;
  } cases[] = {{"/z4", 4}, {"/z258", 258}, {"/z 3", 3}, {"/zabc", 0}, {"/z3abc", 0}, {"/z", 0}, {"/z1281", 1281}};
  for (const Case& c : cases) EXPECT_EQ(ZoneNumberOf(c.read), c.number) << c.read;
  EXPECT_EQ(ReadArgument("/Z3xyzuvw", 6), "/z3xyz");
}

}  // namespace
}  // namespace kl
