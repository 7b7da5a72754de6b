#pragma once
#include <memory>

#include "platform/serial/serial_system.h"

namespace kl {

// The serial ports of this machine.
std::unique_ptr<SerialSystem> MakeSystemSerial();

}  // namespace kl
