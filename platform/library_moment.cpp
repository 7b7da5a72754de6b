#include "platform/library_moment.h"

namespace kl {
namespace {

// Per thread: a library asked from another thread meanwhile still sees the real time.
thread_local std::optional<std::time_t> t_imposed;

}  // namespace

void ImposeLibraryMoment(std::optional<std::time_t> moment) { t_imposed = moment; }
std::optional<std::time_t> ImposedLibraryMoment() { return t_imposed; }

}  // namespace kl
