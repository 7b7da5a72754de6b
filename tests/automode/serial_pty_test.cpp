// The serial layer on the real kernel: a pseudo-terminal as the device, held open by a child
// process as another program would hold a modem's port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/serial/port_watch.h"
#include "platform/serial/system_serial.h"

namespace kl {
namespace {

// Another process that holds the device open until it is let go.
class Holder {
 public:
  explicit Holder(const std::string& device) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
      char c = fd >= 0 ? '1' : '0';
      if (write(ready[1], &c, 1) != 1) _exit(1);
      while (read(release[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char c = '0';
    holding_ = read(ready[0], &c, 1) == 1 && c == '1';
    close(ready[0]);
  }
  ~Holder() { Leave(); }
  void Leave() {
    if (pid_ <= 0) return;
    close(release_);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  bool Holding() const { return holding_; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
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

class SerialPtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    device = ptsname(master_);
    char pattern[] = "/tmp/kostlupe-lock-XXXXXX";
    lockFolder = mkdtemp(pattern);
    places.lockFolders = {lockFolder};
  }
  void TearDown() override {
    std::filesystem::remove_all(lockFolder);
    close(master_);
  }
  std::unique_ptr<SerialSystem> system = MakeSystemSerial();
  PortWatch::Places places;
  std::string device, lockFolder;

 private:
  int master_ = -1;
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

}  // namespace
}  // namespace kl
