#pragma once
#include <string>
#include <vector>

#include "support/fake_lines.h"
#include "support/program_fixture.h"

namespace kl::test {

// The program with a modem on COM2 (/dev/ttyS1 at 0x2F8) that the test drives line by line.
class AutoModeTest : public ProgramTest {
 protected:
  AutoModeTest() {
    lines.AddDevice("/dev/ttyS1").lines = TIOCM_CTS | TIOCM_DSR;
    lines.AddFile("/sys/class/tty/ttyS1/port", "0x2F8\n");
    lines.AddFolder("/run/lock");
  }
  ~AutoModeTest() override {
    try {
      window.reset();  // before the lines it watches
    } catch (const FakeExit&) {
    }
  }
  // Settings: the log in the test folder, the given [auto] keys, then COM2 unless they name a port.
  void LaunchAuto(std::vector<std::string> autoKeys, std::vector<std::string> args = {}, int firstAuto = 2) {
    std::vector<std::string> text = {"[intern]",
                                     "firsttime=1",
                                     "firstauto=" + std::to_string(firstAuto),
                                     "[protokoll]",
                                     "protokollpfad=" + dir.Path(),
                                     "[auto]"};
    text.insert(text.end(), autoKeys.begin(), autoKeys.end());
    text.push_back("COM_Port=2");
    Settings(text);
    Relaunch(std::move(args));
  }
  // Starts the program again on the settings file as it is.
  void Relaunch(std::vector<std::string> args = {}) {
    window.reset();
    window = std::make_unique<CounterWindow>(host, clock, loader, StartInfo{dir.File("kostlupe"), std::move(args)});
    window->serialSystem = &lines;
    window->Create();
    host.ShowWindow(true);
    window->OnPaint();
  }
  void SetLines(int bits) { Modem().lines = bits; }
  FakeLines::Device& Modem() { return lines.At("/dev/ttyS1"); }
  std::string BoxTexts() const {
    std::string all;
    for (const MessageBoxSpec& box : host.boxes) all += "[" + box.caption + "] " + box.text + "\n";
    return all;
  }

  FakeLines lines;
};

}  // namespace kl::test
