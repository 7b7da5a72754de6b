#include "x_paint_watch.h"

#include <poll.h>
#include <unistd.h>
#include <xcb/damage.h>

#include <cstdlib>

namespace kl::bench {

// A starved server turns a new client away now and then, so the connection is tried again.
PaintWatch::PaintWatch(const char* display) {
  for (int attempt = 0; attempt < 20 && !connection_; ++attempt) {
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    if (!xcb_connection_has_error(connection)) {
      connection_ = connection;
    } else {
      xcb_disconnect(connection);
      usleep(100000);
    }
  }
  if (!connection_) return;
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &xcb_damage_id);
  if (!damage || !damage->present) return;
  free(xcb_damage_query_version_reply(connection_, xcb_damage_query_version(connection_, 1, 1), nullptr));
  damageEvent_ = damage->first_event + XCB_DAMAGE_NOTIFY;
  uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection_);
}

PaintWatch::~PaintWatch() {
  if (connection_) xcb_disconnect(connection_);
}

void PaintWatch::Reset() { mapped_.clear(); }

// Every new top-level window gets a damage object before it can be drawn; a drawing reported for
// a window that is mapped is the first paint.
void PaintWatch::Handle(xcb_generic_event_t* event, bool& painted) {
  uint8_t type = event->response_type & 0x7f;
  if (type == XCB_CREATE_NOTIFY) {
    auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
    xcb_damage_create(connection_, xcb_generate_id(connection_), created->window,
                      XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    xcb_flush(connection_);
  } else if (type == XCB_MAP_NOTIFY) {
    mapped_.insert(reinterpret_cast<xcb_map_notify_event_t*>(event)->window);
  } else if (type == damageEvent_) {
    auto* damage = reinterpret_cast<xcb_damage_notify_event_t*>(event);
    if (mapped_.count(damage->drawable)) painted = true;
    // Reported only when the damage was empty: emptied, the next drawing is reported too.
    xcb_damage_subtract(connection_, damage->damage, XCB_NONE, XCB_NONE);
    xcb_flush(connection_);
  }
}

std::chrono::steady_clock::time_point PaintWatch::WaitNextPaint(std::chrono::milliseconds timeout) {
  return WaitFirstPaint(timeout);
}

void PaintWatch::Drain() {
  bool painted = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
    Handle(event, painted);
    free(event);
  }
}

std::chrono::steady_clock::time_point PaintWatch::WaitFirstPaint(std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline = Clock::now() + timeout;
  bool painted = false;
  while (!painted) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      Handle(event, painted);
      free(event);
      if (painted) return Clock::now();
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || xcb_connection_has_error(connection_)) return {};
    pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left));
  }
  return Clock::now();
}

}  // namespace kl::bench
