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
#include "support/session_bus.h"

namespace kl::test {
namespace {

class SecretStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", dir.Path().c_str(), 1);
    setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
    const std::string address = StartSessionBus(dir, bus);
    ASSERT_FALSE(address.empty()) << "dbus-daemon did not start";
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  void StartKeyring() { ASSERT_TRUE(kl::test::StartKeyring(keyring)); }
  bool WaitForService(SecretServiceStore& store) { return WaitForSecretService(store); }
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
