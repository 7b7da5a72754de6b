#include "platform/library_moment.h"

namespace kl {
namespace {

// Per thread: a library asked from another thread meanwhile still sees the real time.
thread_local std::optional<std::time_t> t_imposed;

}  // namespace

void ImposeLibraryMoment(std::optional<std::time_t> moment) { t_imposed = moment; }
std::optional<std::time_t> ImposedLibraryMoment() { return t_imposed; }

std::time_t LibraryTime(std::time_t* result) {
  std::time_t now = 0;
  if (const std::optional<std::time_t> imposed = ImposedLibraryMoment()) {
    now = *imposed;
  } else {
    timespec real{};
    clock_gettime(CLOCK_REALTIME, &real);
    now = real.tv_sec;
  }
  if (result) *result = now;
  return now;
}

}  // namespace kl
