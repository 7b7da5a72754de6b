// The serial layer on the real kernel: a pseudo-terminal as the device, held open by a child
// process as another program would hold a modem's port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>

#include "platform/serial/port_watch.h"
#include "platform/serial/system_serial.h"

namespace kl {
namespace {

bool Readable(int fd, int timeoutMs) {
  pollfd entry{fd, POLLIN, 0};
  return fd >= 0 && poll(&entry, 1, timeoutMs) == 1;
}

// Another process that holds the device open until it is let go; alone: for itself alone. Like a
// fax program waiting for the next call, it can close the device and take it alone again at once.
class Holder {
 public:
  explicit Holder(const std::string& device, bool alone = false) {
    int ready[2], commands[2];
    if (pipe(ready) != 0 || pipe(commands) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(commands[1]);
      int fd = Take(device, alone);
      char c = fd >= 0 ? '1' : '0';
      if (write(ready[1], &c, 1) != 1) _exit(1);
      while (read(commands[0], &c, 1) > 0) {
        close(fd);
        fd = Take(device, alone);
        c = fd >= 0 ? '1' : '0';
        if (write(ready[1], &c, 1) != 1) _exit(1);
      }
      _exit(0);
    }
    close(ready[1]);
    close(commands[0]);
    commands_ = commands[1];
    ready_ = ready[0];
    holding_ = Answered(10000);
  }
  ~Holder() { Leave(); }
  void Leave() {
    if (pid_ <= 0) return;
    close(commands_);
    close(ready_);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Closes the device and opens it again; TakenAgain tells when it holds it again.
  void CloseAndTakeAgain() {
    holding_ = false;
    if (write(commands_, "a", 1) != 1) Leave();
  }
  bool TakenAgain(int timeoutMs) {
    if (!holding_ && Readable(ready_, timeoutMs)) holding_ = Answered(0);
    return holding_;
  }
  bool Holding() const { return holding_; }
  pid_t Pid() const { return pid_; }

 private:
  // An ordinary user may find the device still taken by the flag it set itself: it tries again
  // until that flag is gone, as such a program does.
  static int Take(const std::string& device, bool alone) {
    for (int tries = 0; tries < 2000; ++tries) {
      int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
      if (fd >= 0) return !alone || ioctl(fd, TIOCEXCL) == 0 ? fd : -1;
      if (errno != EBUSY) return -1;
      usleep(5000);
    }
    return -1;
  }
  bool Answered(int timeoutMs) {
    char c = '0';
    return Readable(ready_, timeoutMs) && read(ready_, &c, 1) == 1 && c == '1';
  }
  pid_t pid_ = -1;
  int commands_ = -1, ready_ = -1;
  bool holding_ = false;
};

// Does this process hold a descriptor of the device?
bool WeHold(const std::string& device) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) == device) return true;
  }
  return false;
}

// A pseudo-terminal: its slave is the device; closing the master is pulling the device out.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) device_ = ptsname(master_);
  }
  ~Pty() { PullOut(); }
  void PullOut() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  const std::string& Device() const { return device_; }

 private:
  int master_ = -1;
  std::string device_;
};

// Root is not stopped by another program's TIOCEXCL: this process drops to an ordinary user for
// as long as the object lives, as the program runs.
class OrdinaryUser {
 public:
  explicit OrdinaryUser(const std::string& device) {
    constexpr uid_t kNobody = 65534;
    if (geteuid() != 0) return;
    dropped_ = chown(device.c_str(), kNobody, kNobody) == 0 && seteuid(kNobody) == 0;
  }
  ~OrdinaryUser() {
    if (dropped_ && seteuid(0) != 0) std::abort();
  }
  bool Ok() const { return geteuid() != 0; }

 private:
  bool dropped_ = false;
};

class SerialPtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(pty_.Device().empty());
    device = pty_.Device();
    char pattern[] = "/tmp/kostlupe-lock-XXXXXX";
    lockFolder = mkdtemp(pattern);
    places.lockFolders = {lockFolder};
  }
  void TearDown() override { std::filesystem::remove_all(lockFolder); }
  void PullOut() { pty_.PullOut(); }
  std::unique_ptr<SerialSystem> system = MakeSystemSerial();
  PortWatch::Places places;
  std::string device, lockFolder;

 private:
  Pty pty_;
};

TEST_F(SerialPtyTest, HolderIsSeenWhetherItCameBeforeOrAfterTheWatch) {
  for (bool before : {true, false}) {
    SCOPED_TRACE(before ? "before" : "after");
    std::unique_ptr<Holder> holder;
    if (before) holder = std::make_unique<Holder>(device);
    PortWatch watch(*system, device, places);
    EXPECT_EQ(watch.InUse(), before ? -2 : -4);
    if (!before) holder = std::make_unique<Holder>(device);
    ASSERT_TRUE(holder->Holding());
    EXPECT_EQ(watch.InUse(), -2);
    EXPECT_EQ(watch.OpenAndClose(), -2);
    holder->Leave();
    EXPECT_EQ(watch.InUse(), -4);
    EXPECT_EQ(watch.OpenAndClose(), -4);
    EXPECT_FALSE(WeHold(device));
  }
}

TEST_F(SerialPtyTest, KeptDescriptorIsLetGoWhenAnotherProgramOpensThePort) {
  PortWatch watch(*system, device, places);
  EXPECT_EQ(watch.Presence(), -4);  // a tty
  EXPECT_TRUE(watch.HoldsDescriptor());
  EXPECT_TRUE(WeHold(device));
  Holder holder(device);
  ASSERT_TRUE(holder.Holding());
  watch.Presence();
  EXPECT_FALSE(watch.HoldsDescriptor());
  EXPECT_FALSE(WeHold(device));
  holder.Leave();
  watch.Presence();  // the look after their close uses a descriptor of its own
  EXPECT_FALSE(WeHold(device));
  watch.Presence();
  EXPECT_TRUE(WeHold(device));
}

TEST_F(SerialPtyTest, LockFileHoldsThePortWhileItsProcessLives) {
  Holder process("/dev/null");
  std::ofstream(lockFolder + "/LCK.." + std::filesystem::path(device).filename().string())
      << std::string(10 - std::to_string(process.Pid()).size(), ' ') << process.Pid() << "\n";
  PortWatch watch(*system, device, places);
  EXPECT_EQ(watch.InUse(), -2);
  process.Leave();
  EXPECT_EQ(watch.InUse(), -4);  // a stale lock holds nothing
}

TEST_F(SerialPtyTest, DevicesThatAreNoSerialPorts) {
  struct Case {
    std::string device;
    int16_t presence;
  } cases[] = {{"/dev/null", -1}, {"/dev/kostlupe-missing", -1}, {lockFolder, -1}, {"/dev/../" + lockFolder, -1}};
  for (const Case& c : cases) {
    PortWatch watch(*system, c.device, places);
    EXPECT_EQ(watch.Presence(), c.presence) << c.device;
    EXPECT_FALSE(watch.HoldsDescriptor()) << c.device;
  }
  PortWatch pty(*system, device, places);
  EXPECT_EQ(pty.ModemStatus(), -1);  // a pseudo-terminal has no modem lines
}

// A dialer or fax program that takes the port for itself alone locks out every later open: the
// lines are read through the descriptor kept from before, which goes as soon as that program
// closes the port, so that the last close follows its close.
TEST_F(SerialPtyTest, PortTakenAloneByAnotherProgram) {
  OrdinaryUser user(device);
  if (!user.Ok()) GTEST_SKIP() << "this test cannot run as an ordinary user";
  PortWatch watch(*system, device, places);
  EXPECT_EQ(watch.Presence(), -4);
  ASSERT_TRUE(WeHold(device));
  Holder holder(device, true);
  ASSERT_TRUE(holder.Holding());
  int fd = open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  EXPECT_EQ(fd < 0 ? errno : 0, EBUSY);  // the kernel turns us away now
  if (fd >= 0) close(fd);
  EXPECT_EQ(watch.ModemStatus(), -1);  // what our descriptor answers: a pseudo-terminal has no modem lines
  EXPECT_TRUE(WeHold(device));
  {
    std::unique_ptr<SerialSystem> second = MakeSystemSerial();
    PortWatch late(*second, device, places);  // came when the port was taken already
    EXPECT_EQ(late.ModemStatus(), -3);
    EXPECT_EQ(late.Presence(), -2);
  }
  holder.Leave();
  ASSERT_TRUE(Readable(watch.EventDescriptor(), 5000));
  watch.TakeEvents();
  EXPECT_FALSE(WeHold(device));
  // Its flag outlives its close on a pseudo-terminal, whose master keeps the tty: it went with ours.
  EXPECT_EQ(watch.Presence(), -4);
  EXPECT_EQ(watch.ModemStatus(), -1);
}

// One that closes the port and takes it alone again at once, as a fax program waiting for the next
// call does, keeps it: its new flag stays, and the lines cannot be read.
TEST_F(SerialPtyTest, PortTakenAloneAgainAtOnceStaysItsProgramsAlone) {
  OrdinaryUser user(device);
  if (!user.Ok()) GTEST_SKIP() << "this test cannot run as an ordinary user";
  PortWatch watch(*system, device, places);
  EXPECT_EQ(watch.Presence(), -4);
  Holder holder(device, true);
  ASSERT_TRUE(holder.Holding());
  EXPECT_EQ(watch.ModemStatus(), -1);  // through our descriptor
  ASSERT_TRUE(WeHold(device));
  holder.CloseAndTakeAgain();
  // An ordinary user's program gets in again only once our close has taken its old flag away.
  for (int waited = 0; waited < 20000 && !holder.TakenAgain(0); waited += 10) {
    if (Readable(watch.EventDescriptor(), 10)) watch.TakeEvents();
  }
  ASSERT_TRUE(holder.TakenAgain(0));
  watch.TakeEvents();
  EXPECT_FALSE(WeHold(device));
  int fd = open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  EXPECT_EQ(fd < 0 ? errno : 0, EBUSY);
  if (fd >= 0) close(fd);
  EXPECT_EQ(watch.ModemStatus(), -3);
  EXPECT_FALSE(WeHold(device));
}

// A USB modem pulled out and plugged in again, under a name that points to the device node.
TEST_F(SerialPtyTest, DeviceThatGoesAndComesBackUnderItsName) {
  std::string name = "/dev/shm/kostlupe-modem-" + std::to_string(getpid());
  ASSERT_EQ(symlink(device.c_str(), name.c_str()), 0);
  PortWatch watch(*system, name, places);
  EXPECT_EQ(watch.Presence(), -4);
  EXPECT_TRUE(watch.HoldsDescriptor());
  PullOut();
  unlink(name.c_str());
  EXPECT_EQ(watch.ModemStatus(), -1);
  EXPECT_FALSE(watch.HoldsDescriptor());
  Pty again;
  ASSERT_EQ(symlink(again.Device().c_str(), name.c_str()), 0);
  EXPECT_EQ(watch.Presence(), -4);
  EXPECT_TRUE(WeHold(again.Device()));
  {
    Holder holder(again.Device());
    ASSERT_TRUE(holder.Holding());
    watch.Presence();
    EXPECT_FALSE(WeHold(again.Device()));  // its open was seen, so its close will hang up
  }
  unlink(name.c_str());
}

}  // namespace
}  // namespace kl
