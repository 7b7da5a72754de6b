// The watching policy against a kernel that follows the tty rules (tests/support/fake_lines.h).
#include "platform/serial/port_watch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/fake_lines.h"

namespace kl::test {
namespace {

constexpr const char* kModem = "/dev/ttyACM0";

class PortWatchTest : public ::testing::Test {
 protected:
  PortWatchTest() {
    lines.AddDevice(kModem).lines = TIOCM_CTS | TIOCM_DSR;
    lines.AddFolder("/run/lock");
    lines.Link("/var/lock", "/run/lock");
  }
  FakeLines::Device& Modem() { return lines.At(kModem); }
  FakeLines lines;
};

TEST_F(PortWatchTest, FreePortIsOpenedOnceAndKeptAcrossLooks) {
  PortWatch watch(lines, kModem);
  EXPECT_EQ(watch.ModemStatus(), kCts | kDsr);
  int callsBefore = lines.calls;
  for (int look = 0; look < 20; ++look) EXPECT_EQ(watch.ModemStatus(), kCts | kDsr);
  EXPECT_LE(lines.calls - callsBefore, 20 * 3);  // events, one lock file, the lines
  EXPECT_EQ(lines.ourOpens, 1);
  EXPECT_EQ(lines.ourCloses, 0);
  EXPECT_TRUE(Modem().dtr);  // raised once by the open, never touched
}

TEST_F(PortWatchTest, AnotherProgramsPortIsOnlyOpenedForEachLook) {
  PortWatch watch(lines, kModem);
  watch.ModemStatus();
  lines.OtherOpens(kModem);
  Modem().lines |= TIOCM_CAR;
  for (int look = 0; look < 5; ++look) {
    EXPECT_EQ(watch.ModemStatus(), kCts | kDsr | kDcd);
    EXPECT_EQ(lines.OurDescriptors(), 0) << "look " << look;
  }
  EXPECT_EQ(lines.ourOpens, 6);
  EXPECT_EQ(lines.ourCloses, 6);
  Modem().lines &= ~TIOCM_CAR;
  lines.OtherCloses(kModem);
  EXPECT_FALSE(Modem().dtr);  // its close was the last one: the modem hangs up
  EXPECT_EQ(watch.ModemStatus(), kCts | kDsr);
  EXPECT_FALSE(Modem().dtr);  // and DTR stays down for the interval after it
  EXPECT_EQ(lines.OurDescriptors(), 0);
  watch.ModemStatus();
  EXPECT_EQ(lines.OurDescriptors(), 1);
}

// Programs the watcher cannot see before they act: a session between two looks, and a holder
// of another user that was there before the watch began.
TEST_F(PortWatchTest, UnseenSessionsStillEndInAHangUpAtTheNextLook) {
  struct Case {
    const char* name;
    bool openedBeforeWatch;
  } cases[] = {{"session between two looks", false}, {"holder from before the watch", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.openedBeforeWatch) lines.OtherOpens(kModem, true);
    PortWatch watch(lines, kModem);
    watch.ModemStatus();
    watch.ModemStatus();
    if (!c.openedBeforeWatch) lines.OtherOpens(kModem, true);
    lines.OtherCloses(kModem, true);
    EXPECT_TRUE(Modem().dtr);  // our descriptor made their close not the last
    watch.ModemStatus();
    EXPECT_FALSE(Modem().dtr);
    EXPECT_EQ(lines.OurDescriptors(), 0);
  }
}

TEST_F(PortWatchTest, HungUpDescriptorIsReplaced) {
  PortWatch watch(lines, kModem);
  watch.ModemStatus();
  lines.HangUp(kModem);
  EXPECT_EQ(watch.ModemStatus(), kCts | kDsr);
  EXPECT_EQ(lines.ourOpens, 2);
  EXPECT_EQ(lines.OurDescriptors(), 1);
}

TEST_F(PortWatchTest, WithoutAWatchNoDescriptorIsKept) {
  lines.watchFails = true;
  PortWatch watch(lines, kModem);
  for (int look = 0; look < 3; ++look) watch.ModemStatus();
  EXPECT_EQ(lines.ourOpens, 3);
  EXPECT_EQ(lines.OurDescriptors(), 0);
}

TEST_F(PortWatchTest, InUseByLockFilesAndOpens) {
  int self = getpid();
  struct Case {
    const char* name;
    std::string lock;  // content of /run/lock/LCK..ttyACM0, empty: none
    bool otherOpen, visible;
    int16_t expected;
  } cases[] = {
      {"free", "", false, false, -4},
      {"live lock", "      4242\n", false, false, -2},
      {"binary lock", std::string("\x92\x10\0\0", 4), false, false, -2},  // 4242
      {"stale lock", "      4343\n", false, false, -4},
      {"own pid", "      " + std::to_string(self) + "\n", false, false, -4},
      {"open elsewhere, seen in /proc", "", true, true, -2},
      {"opened after the watch began", "", true, false, -2},
  };
  lines.alive = {4242, self};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.lock.empty()) lines.AddFile("/run/lock/LCK..ttyACM0", c.lock);
    if (c.otherOpen && c.visible) lines.OtherOpens(kModem);
    PortWatch watch(lines, kModem);
    if (c.otherOpen && !c.visible) lines.OtherOpens(kModem, true);
    EXPECT_EQ(watch.InUse(), c.expected);
    EXPECT_EQ(lines.OurDescriptors(), 0);
    if (c.otherOpen) lines.OtherCloses(kModem, !c.visible);
    lines.RemoveFile("/run/lock/LCK..ttyACM0");
    EXPECT_EQ(watch.InUse(), -4);
  }
  EXPECT_EQ(lines.ourOpens, 0);  // the question never opens the port
}

TEST_F(PortWatchTest, LostEventsAreMadeUpByLookingAtProc) {
  PortWatch watch(lines, kModem);
  lines.OtherOpens(kModem);
  lines.loseEvents = true;
  lines.TakeOpenCloseEvents();  // the queue overflowed: its events are gone
  lines.loseEvents = true;
  EXPECT_EQ(watch.InUse(), -2);
}

TEST_F(PortWatchTest, OpenAndCloseLowersTheLinesOnlyOfAFreeQuietPort) {
  enum Holder { kNobody, kSeen, kOutOfSight };
  struct Case {
    const char* name;
    Holder holder;
    int carrier;
    int16_t expected;
    bool linesAfter;
    int opens;
  } cases[] = {
      {"free", kNobody, 0, -4, false, 1},
      {"held", kSeen, 0, -2, true, 0},
      {"carrier, holder out of sight", kOutOfSight, TIOCM_CAR, -2, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lines.ourOpens = 0;
    Modem().lines = TIOCM_CTS | TIOCM_DSR | c.carrier;
    if (c.holder != kNobody) lines.OtherOpens(kModem, c.holder == kOutOfSight);
    PortWatch watch(lines, kModem);
    EXPECT_EQ(watch.OpenAndClose(), c.expected);
    EXPECT_EQ(Modem().dtr, c.linesAfter);
    EXPECT_EQ(Modem().rts, c.linesAfter);
    EXPECT_EQ(lines.ourOpens, c.opens);
    EXPECT_EQ(lines.OurDescriptors(), 0);
    if (c.holder != kNobody) lines.OtherCloses(kModem, c.holder == kOutOfSight);
  }
}

// A port that another program holds for itself alone is open, but its lines say nothing of a call.
TEST_F(PortWatchTest, OpenFailuresGiveTheirCodes) {
  struct Case {
    int err;
    int16_t code, status;
  } cases[] = {{ENOENT, -1, -1}, {ENXIO, -1, -1}, {EACCES, -10, -10},
               {EIO, -12, -12},  {EBUSY, -2, -3}, {ENOMEM, -5, -5}};
  for (const Case& c : cases) {
    Modem().openError = c.err;
    PortWatch watch(lines, kModem);
    EXPECT_EQ(watch.Presence(), c.code) << c.err;
    EXPECT_EQ(watch.ModemStatus(), c.status) << c.err;
    EXPECT_EQ(watch.OpenAndClose(), c.code) << c.err;
  }
}

// Such a program locks out every later open, so the descriptor kept from before stays to read the
// lines, and goes right after that program's close, which is still followed by the last close.
TEST_F(PortWatchTest, PortTakenAloneIsReadThroughTheKeptDescriptor) {
  for (bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "events answered as they come" : "events seen at the looks");
    PortWatch watch(lines, kModem);
    watch.ModemStatus();
    lines.OtherOpensAlone(kModem, true);
    EXPECT_EQ(watch.ModemStatus(), kCts | kDsr);  // no call without carrier
    Modem().lines |= TIOCM_CAR;
    EXPECT_EQ(watch.ModemStatus(), kCts | kDsr | kDcd);
    Modem().lines &= ~TIOCM_CAR;
    EXPECT_EQ(watch.ModemStatus(), kCts | kDsr);
    EXPECT_EQ(lines.ourOpens, 1);
    lines.OtherCloses(kModem, true);
    EXPECT_TRUE(Modem().dtr);
    if (answered) {
      ASSERT_GE(watch.EventDescriptor(), 0);
      watch.TakeEvents();
      EXPECT_FALSE(Modem().dtr);  // at once, not at the next look
    }
    EXPECT_EQ(watch.ModemStatus(), kCts | kDsr);
    EXPECT_FALSE(Modem().dtr);  // and the look after it keeps nothing
    EXPECT_EQ(lines.OurDescriptors(), 0);
    lines.ourOpens = 0;
  }
}

// The flag such a program sets outlives its close for as long as the tty lives: on a serial port
// while our descriptor keeps it, on a pseudo-terminal while its master does. Nobody but root could
// open the port again, so it goes with our descriptor, whose close still is the last one.
TEST_F(PortWatchTest, FlagLeftByAProgramThatHeldThePortAloneGoesWithIt) {
  for (bool pty : {false, true}) {
    for (bool answered : {true, false}) {
      SCOPED_TRACE(std::string(pty ? "pseudo-terminal" : "serial port") +
                   (answered ? ", events answered as they come" : ", events seen at the looks"));
      Modem().exclusiveOutlivesClose = pty;
      lines.ourOpens = 0;
      PortWatch watch(lines, kModem);
      watch.ModemStatus();
      lines.OtherOpensAlone(kModem, true);
      EXPECT_EQ(watch.ModemStatus(), kCts | kDsr);
      lines.OtherCloses(kModem, true);
      EXPECT_TRUE(Modem().exclusive);
      if (answered) {
        watch.TakeEvents();
        EXPECT_FALSE(Modem().dtr);  // our close was the last one
      }
      EXPECT_EQ(watch.ModemStatus(), kCts | kDsr);
      EXPECT_FALSE(Modem().exclusive);
      EXPECT_FALSE(Modem().dtr);
      watch.ModemStatus();
      EXPECT_EQ(lines.OurDescriptors(), 1);  // free again: kept as before
      EXPECT_EQ(lines.ourOpens, 3);
    }
  }
}

// A program that takes the port alone again right after its close keeps it for itself: also when
// it opened the port and set its flag between our reading of the events and our clearing of the
// flag, so that its open is only read after.
TEST_F(PortWatchTest, ProgramThatTakesThePortAloneAgainKeepsIt) {
  enum When { kBeforeTheEvents, kWhileTheFlagIsCleared, kEventsReadAtTheLook };
  struct Case {
    const char* name;
    When when;
  } cases[] = {{"taken again before its events are answered", kBeforeTheEvents},
               {"taken again while we clear the flag", kWhileTheFlagIsCleared},
               {"events read only at the look", kEventsReadAtTheLook}};
  for (bool pty : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(pty ? "pseudo-terminal, " : "serial port, ") + c.name);
      Modem().exclusiveOutlivesClose = pty;
      PortWatch watch(lines, kModem);
      watch.ModemStatus();
      lines.OtherOpensAlone(kModem, true);
      watch.ModemStatus();
      lines.OtherCloses(kModem, true);
      if (c.when == kWhileTheFlagIsCleared) {
        lines.afterExclusiveChange = [this] { lines.OtherOpens(kModem, true); };
      } else {
        lines.OtherOpensAlone(kModem, true);
      }
      if (c.when != kEventsReadAtTheLook) watch.TakeEvents();
      EXPECT_EQ(watch.ModemStatus(), -3);
      EXPECT_TRUE(Modem().exclusive);
      EXPECT_EQ(lines.OurDescriptors(), 0);
      lines.OtherCloses(kModem, true);
      Modem().exclusive = false;
    }
  }
}

TEST_F(PortWatchTest, LinesOfAPortHeldAloneBeforeUsAreUnreadable) {
  struct Case {
    const char* name;
    bool hungUp;  // our descriptor was hung up while that program held the port
    int status;
  } cases[] = {{"never had a descriptor", false, -3}, {"hung up: the end of its call", true, -4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PortWatch watch(lines, kModem);
    if (c.hungUp) {
      watch.ModemStatus();
      lines.OtherOpensAlone(kModem);
      Modem().lines |= TIOCM_CAR;
      EXPECT_EQ(watch.ModemStatus(), kCts | kDsr | kDcd);
      lines.HangUp(kModem);
    } else {
      lines.OtherOpensAlone(kModem);
      Modem().lines |= TIOCM_CAR;
    }
    EXPECT_EQ(watch.ModemStatus(), c.status);
    EXPECT_EQ(watch.ModemStatus(), -3);
    EXPECT_EQ(watch.Presence(), -2);
    EXPECT_EQ(lines.OurDescriptors(), 0);
    lines.OtherCloses(kModem);
    Modem().lines &= ~TIOCM_CAR;
  }
}

// A USB modem pulled out and plugged in again is another file under the same name: it is the one
// watched for other programs then.
TEST_F(PortWatchTest, DevicePluggedInAgainIsWatchedUnderItsName) {
  struct Case {
    const char* name;
    bool heldWhilePulled;  // another program held it: we had no descriptor to see it go
    const char* after;     // the file the name points to after the replug
  } cases[] = {{"with our descriptor", false, kModem},
               {"while another program held it", true, kModem},
               {"as another device", false, "/dev/ttyACM1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lines.Link("/dev/serial/by-id/usb-modem", kModem);
    PortWatch watch(lines, "/dev/serial/by-id/usb-modem");
    EXPECT_EQ(watch.ModemStatus(), kCts | kDsr);
    if (c.heldWhilePulled) {
      lines.OtherOpens(kModem, true);
      watch.ModemStatus();
      EXPECT_EQ(lines.OurDescriptors(), 0);
    }
    lines.Unplug(kModem);
    EXPECT_EQ(watch.ModemStatus(), -1);
    EXPECT_EQ(lines.OurDescriptors(), 0);
    lines.Link("/dev/serial/by-id/usb-modem", c.after);
    lines.AddDevice(c.after).lines = TIOCM_CTS;
    EXPECT_EQ(watch.ModemStatus(), kCts);
    EXPECT_EQ(watch.ModemStatus(), kCts);
    EXPECT_EQ(lines.OurDescriptors(), 1);
    lines.OtherOpens(c.after, true);
    watch.ModemStatus();
    EXPECT_EQ(lines.OurDescriptors(), 0);  // its open was seen
    lines.OtherCloses(c.after, true);
    EXPECT_FALSE(lines.At(c.after).dtr);  // so its close hung up
    lines.Unplug(c.after);
    lines.AddDevice(kModem).lines = TIOCM_CTS | TIOCM_DSR;
  }
}

TEST_F(PortWatchTest, OnlyCharacterDevicesUnderDevAreWatched) {
  lines.AddFile("/etc/modem", "");
  lines.AddFile("/dev/shm/modem", "");
  lines.Link("/dev/serial/by-id/usb-modem", kModem);
  lines.Link("/dev/escape", "/etc/modem");
  lines.AddDevice("/dev/null").tty = false;
  struct Case {
    const char* device;
    int16_t presence, inUse;  // the in-use question opens nothing, so it cannot tell a tty
  } cases[] = {{"/dev/serial/by-id/usb-modem", -4, -4},
               {"/etc/modem", -1, -1},
               {"/dev/escape", -1, -1},
               {"/dev/shm/modem", -1, -1},
               {"/dev/missing", -1, -1},
               {"/dev/null", -1, -4}};
  for (const Case& c : cases) {
    PortWatch watch(lines, c.device);
    EXPECT_EQ(watch.Presence(), c.presence) << c.device;
    EXPECT_EQ(watch.InUse(), c.inUse) << c.device;
  }
}

TEST_F(PortWatchTest, SerialPortsAskTheDriver) {
  lines.AddDevice("/dev/ttyS1").lines = TIOCM_CTS;
  lines.AddDevice("/dev/ttyS2").uartType = 0;
  lines.AddFile("/sys/class/tty/ttyS1/port", "0x2F8\n");
  PortWatch com2(lines, "/dev/ttyS1"), com3(lines, "/dev/ttyS2"), usb(lines, kModem);
  EXPECT_EQ(com2.SystemBaseAddress(), 0x2F8);
  EXPECT_EQ(com3.SystemBaseAddress(), 0);
  EXPECT_EQ(usb.SystemBaseAddress(), 0);
  EXPECT_EQ(com2.Presence(), -4);
  EXPECT_EQ(com3.Presence(), 2);
  EXPECT_EQ(usb.Presence(), -4);  // a tty that is no ttyS: opening as a tty is enough
}

// Root may read the serial driver's table: then nothing is opened at all.
TEST_F(PortWatchTest, DriverTableIsReadInsteadOfOpeningThePort) {
  lines.AddDevice("/dev/ttyS0");
  lines.AddDevice("/dev/ttyS1");
  lines.AddDevice("/dev/ttyS3");
  lines.AddFile("/proc/tty/driver/serial",
                "serinfo:1.0 driver revision:\n"
                "0: uart:16550A port:000003F8 irq:4 tx:0 rx:0 RTS|CTS|DTR|DSR|CD\n"
                "1: uart:16550A port:000002F8 irq:3 tx:12 rx:7 RTS|CTS|DTR|RI\n"
                "3: uart:unknown port:000002E8 irq:3\n");
  struct Case {
    const char* device;
    int16_t presence;
    int status;
  } cases[] = {{"/dev/ttyS0", -4, kCts | kDsr | kDcd}, {"/dev/ttyS1", -4, kCts | kRi}, {"/dev/ttyS3", 2, -12}};
  for (const Case& c : cases) {
    PortWatch watch(lines, c.device);
    EXPECT_EQ(watch.Presence(), c.presence) << c.device;
    EXPECT_EQ(watch.ModemStatus(), c.status) << c.device;
  }
  EXPECT_EQ(lines.ourOpens, 0);
}

}  // namespace
}  // namespace kl::test
