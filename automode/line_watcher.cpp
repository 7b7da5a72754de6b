// The modem line watcher: which port is watched, the tests at switch-on, and the look at the
// lines at every tick.
#include <cstdio>

#include "app/counter_window.h"
#include "app/settings_keys.h"
#include "platform/serial/system_serial.h"

namespace kl {
namespace {

constexpr uint16_t kPresenceTest = 0x0001;
constexpr uint16_t kSystemAddress = 0x0002;
constexpr uint16_t kReadyToSendTest = 0x0008;
constexpr uint8_t kOpenAndCloseMethod = 0x18;
constexpr uint8_t kInUseMethod = 0x14;

uint16_t StandardAddress(int port) {
  constexpr uint16_t kTable[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  return port >= 1 && port <= 4 ? kTable[port - 1] : 0;
}

int16_t CodeFromStatus(int status, uint16_t method) {
  int16_t code = status & kRi ? -99 : status & kDcd ? line_code::kHeld : line_code::kIdle;
  if (status & kCts) return code;
  if (status & kDcd) return -98;
  if (status & kDsr) return line_code::kIdle;
  return method & kReadyToSendTest ? -11 : line_code::kIdle;
}

// At switch-on, a port that another program holds for itself alone cannot be watched: it is open.
int16_t AtSwitchOn(int code) { return static_cast<int16_t>(code == line_code::kUnreadable ? line_code::kHeld : code); }

}  // namespace

SerialSystem& CounterWindow::Serial() {
  if (serialSystem) return *serialSystem;
  if (!ownSerialSystem) ownSerialSystem = MakeSystemSerial();
  return *ownSerialSystem;
}

// The port test (keepPort) tests the serial port chosen in its list, also where a call monitor
// is set.
int16_t CounterWindow::FindPort(bool keepPort) {
  if (!keepPort) {
    std::string monitor = profile->ReadString(kAuto, "anrufmonitor", "", 256);
    if (!monitor.empty()) return FindCallMonitor(monitor);
  }
  StopWatching();
  if (!keepPort) comPort = profile->ReadInt(kAuto, "COM_Port", 1);
  comName = "COM" + std::to_string(comPort);
  portAddress = profile->ReadInt(kAuto, comName, 0);
  std::string device = "/dev/ttyS" + std::to_string(comPort - 1);
  device = profile->ReadString(kAuto, comName + "_Geraet", device, 256);
  portWatch = std::make_unique<PortWatch>(Serial(), device);
  WatchPortEvents();
  if (portAddress == 0 && (autoMethod & kSystemAddress)) portAddress = portWatch->SystemBaseAddress();
  if (portAddress == 0) portAddress = StandardAddress(comPort);

  if (autoMethod & kPresenceTest) {
    int16_t presence = portWatch->Presence();
    // Without a controller no line can be read, as when every register reads 0xFF: CTS "set".
    if (presence != line_code::kIdle) return presence;
    if (autoMethod & kReadyToSendTest) {
      int status = portWatch->ModemStatus();
      if (status < 0) return AtSwitchOn(status);
      if (!(status & kCts)) return -11;
    }
  }
  return AtSwitchOn(CheckLines());
}

// Another program's close of the port is answered as it happens, not at the next tick.
void CounterWindow::WatchPortEvents() {
  portEventDescriptor = portWatch->EventDescriptor();
  if (portEventDescriptor < 0) return;
  host.WatchDescriptor(portEventDescriptor, [this] {
    if (portWatch) portWatch->TakeEvents();
  });
}

void CounterWindow::StopWatching() {
  if (portEventDescriptor >= 0) host.UnwatchDescriptor(portEventDescriptor);
  portEventDescriptor = -1;
  portWatch.reset();
  EndBackgroundCalls();
  callMonitor.reset();
  monitorAddressText.clear();
  if (!monitorAwaySince.empty()) SetMonitorAway("");
}

int16_t CounterWindow::CheckLines() {
  if (callMonitor) return callMonitor->Poll(clock.TickCount());
  if (!portWatch) return line_code::kInvalid;
  switch (autoMethod >> 8) {
    case kOpenAndCloseMethod:
      return portWatch->OpenAndClose();
    case kInUseMethod:
      return portWatch->InUse();
    default: {
      int status = portWatch->ModemStatus();
      return status < 0 ? static_cast<int16_t>(status) : CodeFromStatus(status, autoMethod);
    }
  }
}

}  // namespace kl
