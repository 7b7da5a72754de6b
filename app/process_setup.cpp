/*
 * Holds a process-wide signal setting, to be made before the first file write.
 */
#include "app/process_setup.h"

#include <csignal>

namespace kl {

void PrepareProcess() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace kl
