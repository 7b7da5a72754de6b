#pragma once
// Waiting in a test for what happens in its own time (another process, the kernel, the X
// server): the condition is asked again every few milliseconds up to a generous bound, so that a
// busy machine makes a test slower, never red.
#include <chrono>
#include <functional>
#include <thread>

namespace kl::test {

// Long enough for a machine whose every core is busy with something else.
constexpr int kGenerousMs = 30000;

// True as soon as the condition holds; false when it still does not after timeoutMs.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = kGenerousMs, int pollMs = 5) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
  return true;
}

}  // namespace kl::test
