/*
 * Keeps one callback in a function-local static and runs it at each announcement, or does nothing
 * while it is empty.
 */
#include "platform/qt/nested_loop.h"

namespace kl {
namespace {
std::function<void()>& Listener() {
  static std::function<void()> listener;
  return listener;
}
}  // namespace

void ListenForNestedLoops(std::function<void()> listener) { Listener() = std::move(listener); }

void EnteringNestedLoop() {
  if (Listener()) Listener()();
}

}  // namespace kl
