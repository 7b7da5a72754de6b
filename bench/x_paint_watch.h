#pragma once
// Watches an X server from outside: the moment a top-level window of the program is mapped and
// first drawn, taken from the server's own events (DAMAGE), with no polling clients.
#include <xcb/xcb.h>

#include <chrono>
#include <set>

namespace kl::bench {

class PaintWatch {
 public:
  explicit PaintWatch(const char* display);
  ~PaintWatch();
  PaintWatch(const PaintWatch&) = delete;
  PaintWatch& operator=(const PaintWatch&) = delete;
  bool Ok() const { return connection_ != nullptr && damageEvent_ != 0; }

  // Waits until a mapped top-level window receives its first drawing: the moment it did, or a
  // default time point after the timeout.
  std::chrono::steady_clock::time_point WaitFirstPaint(std::chrono::milliseconds timeout);
  // Waits for the next drawing into a mapped top-level window (after the events read so far).
  std::chrono::steady_clock::time_point WaitNextPaint(std::chrono::milliseconds timeout);
  // Reads and forgets the events that have arrived, keeping track of the windows.
  void Drain();
  // Forgets the windows seen so far (the next program starts afresh).
  void Reset();

 private:
  void Handle(xcb_generic_event_t* event, bool& painted);
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  uint8_t damageEvent_ = 0;
  std::set<xcb_window_t> mapped_;
};

}  // namespace kl::bench
