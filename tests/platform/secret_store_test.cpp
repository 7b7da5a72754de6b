// The desktop's secret store for real: a session bus of the test's own with gnome-keyring's secret
// service on it, and a bus without one. Each test runs in a process of its own (libsecret keeps the
// service it found for the life of the process).
#include "platform/secret/secret_service_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/program_fixture.h"

namespace kl::test {
namespace {

// A child process, ended by its pid.
struct Child {
  pid_t pid = -1;
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

// dbus-daemon on a socket in the folder, starting no service by itself (the desktop's would start
// gnome-keyring on the first question); its address once it listens.
std::string StartBus(const TempDir& dir, Child& bus) {
  WriteFile(dir.File("bus.conf"),
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:path=" +
                dir.File("bus") +
                "</listen><policy context=\"default\"><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                "<allow own=\"*\"/>"
                "</policy></busconfig>\n");
  int out[2];
  if (pipe(out) != 0) return "";
  bus.pid = fork();
  if (bus.pid == 0) {
    dup2(out[1], 1);
    execlp("dbus-daemon", "dbus-daemon", ("--config-file=" + dir.File("bus.conf")).c_str(), "--nofork",
           "--print-address=1", nullptr);
    _exit(127);
  }
  close(out[1]);
  std::string address;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') address += c;
  close(out[0]);
  return address;
}

class SecretStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", dir.Path().c_str(), 1);
    setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
    const std::string address = StartBus(dir, bus);
    ASSERT_FALSE(address.empty()) << "dbus-daemon did not start";
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  // gnome-keyring's secret service, its login keyring created and unlocked with a password of ours.
  void StartKeyring() {
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    keyring.pid = fork();
    if (keyring.pid == 0) {
      dup2(in[0], 0);
      close(in[1]);
      execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets",
             nullptr);
      _exit(127);
    }
    close(in[0]);
    ASSERT_EQ(write(in[1], "anmelde-kennwort", 16), 16);
    close(in[1]);
  }
  // Until the service answers on the bus: it registers in its own time.
  bool WaitForService(SecretServiceStore& store) {
    for (int i = 0; i < 3000; ++i) {
      if (store.Available()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  TempDir dir;
  Child bus, keyring;
};

TEST_F(SecretStoreTest, KeepsFindsAndForgetsThePasswordOfAnAccount) {
  StartKeyring();
  SecretServiceStore store;
  ASSERT_TRUE(WaitForService(store)) << "no secret service on the test's bus";
  EXPECT_FALSE(store.Lookup("kostenlupe@127.0.0.1"));
  ASSERT_TRUE(store.Store("kostenlupe@127.0.0.1", "Kostenlupe: Router 127.0.0.1", "geheim 123"));
  EXPECT_TRUE(store.Store("anderer@127.0.0.1", "Kostenlupe: Router 127.0.0.1", "etwas anderes"));
  EXPECT_EQ(store.Lookup("kostenlupe@127.0.0.1"), "geheim 123");
  EXPECT_TRUE(store.Store("kostenlupe@127.0.0.1", "Kostenlupe: Router 127.0.0.1", "neu"));
  EXPECT_EQ(store.Lookup("kostenlupe@127.0.0.1"), "neu") << "stored again, not twice";
  EXPECT_TRUE(store.Forget("kostenlupe@127.0.0.1"));
  EXPECT_FALSE(store.Lookup("kostenlupe@127.0.0.1"));
  EXPECT_EQ(store.Lookup("anderer@127.0.0.1"), "etwas anderes");
}

TEST_F(SecretStoreTest, ABusWithoutASecretServiceIsNoStore) {
  SecretServiceStore store;
  EXPECT_FALSE(store.Available());
  EXPECT_FALSE(store.Lookup("kostenlupe@127.0.0.1"));
  EXPECT_FALSE(store.Store("kostenlupe@127.0.0.1", "x", "geheim"));
}

TEST(SecretStoreWithoutBus, NoBusIsNoStore) {
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("XDG_RUNTIME_DIR");
  SecretServiceStore store;
  EXPECT_FALSE(store.Available());
  EXPECT_FALSE(store.Lookup("kostenlupe@127.0.0.1"));
}

}  // namespace
}  // namespace kl::test
