// Which port is watched, the tests at switch-on and the result codes of a look at the lines.
#include <gtest/gtest.h>

#include <cstdio>

#include "automode/auto_fixture.h"

namespace kl::test {
namespace {

// Searches for each name anywhere in the text, so order and separators do not matter and "" gives
// no line at all. It works because no name is contained in another; a new name has to keep to
// that.
int Lines(const std::string& names) {
  int bits = 0;
  if (names.find("CTS") != std::string::npos) bits |= TIOCM_CTS;
  if (names.find("DSR") != std::string::npos) bits |= TIOCM_DSR;
  if (names.find("RI") != std::string::npos) bits |= TIOCM_RNG;
  if (names.find("DCD") != std::string::npos) bits |= TIOCM_CAR;
  return bits;
}

class LineWatcherTest : public AutoModeTest {
 protected:
  void SetUp() override { LaunchAuto({}); }
};

// Every combination of the four lines, with and without the ready-to-send test, for each
// method that reads the modem's status.
TEST_F(LineWatcherTest, ResultCodeOfEveryLineCombination) {
  // Each row holds the code expected with the ready-to-send test and the one without it.
  struct Case {
    const char* lines;
    int16_t withTest, withoutTest;
  } cases[] = {
      {"", -11, -4},        {"CTS", -4, -4},          {"DSR", -4, -4},          {"CTS DSR", -4, -4},
      {"RI", -11, -4},      {"CTS RI", -99, -99},     {"DSR RI", -4, -4},       {"CTS DSR RI", -99, -99},
      {"DCD", -98, -98},    {"CTS DCD", -2, -2},      {"DSR DCD", -98, -98},    {"CTS DSR DCD", -2, -2},
      {"RI DCD", -98, -98}, {"CTS RI DCD", -99, -99}, {"DSR RI DCD", -98, -98}, {"CTS DSR RI DCD", -99, -99},
  };
  // A ring counts only together with CTS and then goes before DCD: "CTS RI DCD" gives -99, while
  // "RI DCD" gives -98. DCD with CTS but no RI is -2. The test matters only when CTS, DSR and DCD
  // are all down: -11 with it, -4 without.
  for (uint16_t method : {0x0000, 0x0100, 0x0200, 0x1000, 0x1100, 0xFF00}) {
    for (const Case& c : cases) {
      SetLines(Lines(c.lines));
      for (bool test : {true, false}) {
        W().autoMethod = static_cast<uint16_t>(method | (test ? 0x0008 : 0));  // no presence test
        // FindPort and CheckLines must agree on the same lines.
        EXPECT_EQ(W().FindPort(false), test ? c.withTest : c.withoutTest) << c.lines << " method " << method;
        EXPECT_EQ(W().CheckLines(), test ? c.withTest : c.withoutTest) << c.lines << " method " << method;
      }
    }
  }
}

TEST_F(LineWatcherTest, MethodsThatAskWhetherThePortIsHeld) {
  SetLines(Lines("CTS DSR RI"));  // the lines do not count for these methods
  for (uint16_t method : {0x180F, 0x140F}) {
    W().autoMethod = method;
    EXPECT_EQ(W().FindPort(false), -4) << method;
    lines.OtherOpens("/dev/ttyS1");
    // The same lines would give -99 with a method that reads them; here only another program's
    // hold on the port decides between -2 and -4.
    EXPECT_EQ(W().CheckLines(), -2) << method;
    lines.OtherCloses("/dev/ttyS1");
    EXPECT_EQ(W().CheckLines(), -4) << method;
  }
}

TEST_F(LineWatcherTest, OpenAndCloseMethodLeavesTheLinesLowered) {
  W().autoMethod = 0x1807;  // no ready-to-send test
  EXPECT_EQ(W().FindPort(false), -4);
  // Looked at after FindPort has returned: the port is closed again, and opening it must not have
  // left DTR or RTS raised.
  EXPECT_FALSE(Modem().dtr);
  EXPECT_FALSE(Modem().rts);
  EXPECT_EQ(lines.OurDescriptors(), 0);
}

// Another program that takes the port for itself alone (a dialer, a fax program) while a run
// counts. A call of the city zone shorter than its shortest unit (90 s by day, longer at night in
// 1996) costs one unit: 0.12 DM.
class PortTakenAloneTest : public AutoModeTest {
 protected:
  void Tick() { host.Advance(3000); }
  std::vector<std::string> LogLines() const {
    std::string bytes = ReadFile(LogPath());
    std::vector<std::string> log;
    for (size_t begin = 0, end; (end = bytes.find("\r\n", begin)) != std::string::npos; begin = end + 2) {
      log.push_back(bytes.substr(begin, end - begin));
    }
    return log;
  }
  // A call of about the given seconds; false when no run began with its carrier.
  bool Call(int seconds) {
    SetLines(Lines("CTS DSR DCD"));
    Tick();
    bool began = W().counting;
    host.AdvanceSeconds(seconds);
    SetLines(Lines("CTS DSR"));
    Tick();
    return began;
  }
};

// The run ends at the first look after that program's close, at which the lines are quiet or
// cannot be read at all; the ticks after it start nothing and report nothing.
TEST_F(PortTakenAloneTest, RunEndsWhenItsProgramLetsGoOfThePort) {
  struct Case {
    const char* name;
    bool pty;        // the flag outlives the close
    bool takeAgain;  // that program opens the port alone again at once, as a fax program waits for calls
  } cases[] = {{"taken alone again at once", false, true},
               {"pseudo-terminal, taken alone again at once", true, true},
               {"pseudo-terminal, let go", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(LogPath().c_str());
    Modem().exclusiveOutlivesClose = c.pty;
    LaunchAuto({"auto=1"});
    Tick();
    lines.OtherOpensAlone("/dev/ttyS1", true);
    Tick();
    SetLines(Lines("CTS DSR DCD"));
    Tick();
    ASSERT_TRUE(W().counting);
    host.AdvanceSeconds(5);
    lines.OtherCloses("/dev/ttyS1", true);  // its close drops DTR: the modem hangs up
    SetLines(Lines("CTS DSR"));
    if (c.takeAgain) lines.OtherOpensAlone("/dev/ttyS1", true);
    Tick();
    EXPECT_FALSE(W().counting);
    std::vector<std::string> log = LogLines();
    ASSERT_EQ(log.size(), 8u);
    EXPECT_NE(log[7].find("\t0.12 DM\t00:0"), std::string::npos) << log[7];
    SetLines(Lines("CTS DSR DCD"));
    for (int tick = 0; tick < 3; ++tick) Tick();
    EXPECT_EQ(W().counting, !c.takeAgain);  // a port let go is watched again
    EXPECT_TRUE(host.boxes.empty()) << BoxTexts();
    EXPECT_TRUE(W().autoMode);
    SetLines(Lines("CTS DSR"));
    Tick();
    if (c.takeAgain) lines.OtherCloses("/dev/ttyS1", true);
    Modem().exclusive = false;
  }
}

// Once that program has let go, the next calls are counted: one 3 s after its close, lasting
// 8 s + a tick of 3 s = 11 s, and one 20 s after it (3 + 3 + 11 + 3), lasting 5 + 3 = 8 s;
// 0.12 DM each, 24 Pfennig in all.
TEST_F(PortTakenAloneTest, CallsAfterItsProgramLetGoAreCounted) {
  for (bool pty : {false, true}) {
    SCOPED_TRACE(pty ? "pseudo-terminal" : "serial port");
    std::remove(LogPath().c_str());
    std::remove(IniPath().c_str());
    Modem().exclusiveOutlivesClose = pty;
    LaunchAuto({"auto=1"});
    Tick();
    lines.OtherOpensAlone("/dev/ttyS1", true);
    host.AdvanceSeconds(10);
    lines.OtherCloses("/dev/ttyS1", true);
    host.AdvanceSeconds(3);
    EXPECT_TRUE(Call(8));
    host.AdvanceSeconds(3);
    EXPECT_TRUE(Call(5));
    std::vector<std::string> log = LogLines();
    ASSERT_EQ(log.size(), 10u);
    EXPECT_NE(log[7].find("\t0.12 DM\t00:1"), std::string::npos) << log[7];
    EXPECT_NE(log[9].find("\t0.12 DM\t00:0"), std::string::npos) << log[9];
    EXPECT_EQ(Ini("protokoll", "pf_gesamt"), "24");
    EXPECT_TRUE(host.boxes.empty()) << BoxTexts();
    Modem().exclusive = false;
  }
}

struct PortCase {
  const char* name;
  std::vector<std::string> keys;  // [auto] keys besides COM_Port
  uint16_t method;
  int16_t code;
  // Compared after failures too: a missing device keeps the standard address of its port, while a
  // port without a controller gives 0.
  uint16_t address;
};

// AutoModeTest already brings the test base class, so only the parameter interface is added;
// TestWithParam would bring that base in a second time.
class FindPortTest : public AutoModeTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(FindPortTest, AddressAndSwitchOnTests) {
  lines.AddDevice("/dev/ttyS2").lines = Lines("CTS DSR");
  lines.AddFile("/sys/class/tty/ttyS2/port", "0x2E8\n");
  lines.AddDevice("/dev/ttyS3").lines = Lines("CTS DSR");
  // Differs from the standard address 0x2E8 on purpose: with method 0x010D the system's value must
  // not be used, so 0x100 showing up would reveal a lookup.
  lines.AddFile("/sys/class/tty/ttyS3/port", "0x100\n");
  lines.AddDevice("/dev/ttyS4").uartType = 0;  // COM5: a driver's place without a controller
  lines.AddDevice("/dev/ttyS5").lines = Lines("DSR");
  lines.AddDevice("/dev/ttyACM0").lines = Lines("CTS DSR");
  lines.AddDevice("/dev/ttyUSB0").openError = EACCES;
  lines.AddDevice("/dev/ttyUSB1").openError = EIO;
  lines.AddFile("/etc/modem", "");
  LaunchAuto(GetParam().keys);
  W().autoMethod = GetParam().method;
  EXPECT_EQ(W().FindPort(false), GetParam().code);
  EXPECT_EQ(W().portAddress, GetParam().address);
}

// COM_Port=3 stands for ttyS2, and so on. An address from the settings goes before the system's:
// COM3=1000 wins over 0x2E8. ttyS5 raises only DSR, which gives -11 with method 0x010F and -4 with
// 0x0107, where bit 0x0008 is clear. /etc/modem exists but gives -1 like a missing device, and the
// two open errors differ: EACCES gives -10, EIO gives -12.
INSTANTIATE_TEST_SUITE_P(
    Ports, FindPortTest,
    ::testing::Values(PortCase{"SystemAddress", {}, 0x010F, -4, 0x2F8},
                      PortCase{"AddressFromSettings", {"COM_Port=3", "COM3=1000"}, 0x010F, -4, 1000},
                      PortCase{"StandardWithoutSystemLookup", {"COM_Port=4"}, 0x010D, -4, 0x2E8},
                      PortCase{"UsbDeviceTakesTheStandardAddress", {"COM2_Geraet=/dev/ttyACM0"}, 0x010F, -4, 0x2F8},
                      PortCase{"NoController", {"COM_Port=5"}, 0x010F, 2, 0},
                      PortCase{"NoControllerUntested", {"COM_Port=5"}, 0x010E, -12, 0},
                      PortCase{"NotReadyToSend", {"COM_Port=6"}, 0x010F, -11, 0},
                      PortCase{"NotReadyToSendUntested", {"COM_Port=6"}, 0x0107, -4, 0},
                      PortCase{"MissingDevice", {"COM_Port=1"}, 0x010F, -1, 0x3F8},
                      PortCase{"NotUnderDev", {"COM2_Geraet=/etc/modem"}, 0x010F, -1, 0x2F8},
                      PortCase{"PermissionDenied", {"COM2_Geraet=/dev/ttyUSB0"}, 0x010F, -10, 0x2F8},
                      PortCase{"DeviceDoesNotAnswer", {"COM2_Geraet=/dev/ttyUSB1"}, 0x010F, -12, 0x2F8}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kl::test
