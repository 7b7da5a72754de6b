#pragma once
// The moment the tariff libraries read through time() while a call of the past is priced: the
// program's own time() (in each executable that loads libraries) answers it in the thread that
// set it, and the real time everywhere else.
#include <ctime>
#include <optional>

namespace kl {

void ImposeLibraryMoment(std::optional<std::time_t> moment);
std::optional<std::time_t> ImposedLibraryMoment();
// What the executables' own time() answers: the imposed moment, else the real time.
std::time_t LibraryTime(std::time_t* result);

}  // namespace kl
