#pragma once
// A session bus of the test's own, and gnome-keyring's secret service on it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/secret_store.h"
#include "support/program_fixture.h"

namespace kl::test {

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
inline std::string StartSessionBus(const TempDir& dir, Child& bus) {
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

// gnome-keyring's secret service on the bus of DBUS_SESSION_BUS_ADDRESS, its login keyring created
// and unlocked with a password of ours.
inline bool StartKeyring(Child& keyring) {
  int in[2];
  if (pipe(in) != 0) return false;
  keyring.pid = fork();
  if (keyring.pid == 0) {
    dup2(in[0], 0);
    close(in[1]);
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, 1);
    execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets", nullptr);
    _exit(127);
  }
  close(in[0]);
  const bool written = write(in[1], "anmelde-kennwort", 16) == 16;
  close(in[1]);
  return written;
}

// Until the service answers on the bus: it registers in its own time.
inline bool WaitForSecretService(SecretStore& store) {
  for (int i = 0; i < 3000; ++i) {
    if (store.Available()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace kl::test
