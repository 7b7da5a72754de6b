/*
 * Sets X11 window properties directly through xcb, and moves a window so that its frame fits the
 * screens. The two property functions get the connection from Qt, look atoms up by name, replace
 * the property on the window's native id and flush; without an X11 connection they return before
 * touching the window. The placing code works on any platform: it widens the client rectangle to
 * the frame, lets KeptOnScreens choose a place among the available areas, and applies the
 * difference to the client area.
 */
#include "platform/qt/window_frame.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QScreen>
#include <array>
#include <cstring>

#include "platform/screen_fit.h"

namespace kl {
namespace {

// The Motif window manager hints: flags, functions, decorations, input mode, status.
constexpr uint32_t kHintFunctions = 1, kHintDecorations = 2;
constexpr uint32_t kFunctionMove = 4, kFunctionClose = 32;
constexpr uint32_t kDecorationBorder = 2, kDecorationTitle = 8;
constexpr char kMotifHints[] = "_MOTIF_WM_HINTS";

xcb_connection_t* X11Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  // The 0 asks the server to create a name it does not know yet, so XCB_ATOM_NONE here means that
  // the request failed. Waiting for the reply costs a round trip, and the reply is the caller's to
  // free.
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
  if (!atom) return XCB_ATOM_NONE;
  const xcb_atom_t value = atom->atom;
  free(atom);
  return value;
}

}  // namespace

Qt::WindowFlags FixedFrameHints() {
  return Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
}

void UseFixedFrame(QWidget& window) {
  xcb_connection_t* connection = X11Connection();
  if (!connection) return;
  // winId() creates the native window if there is none yet, so the property can be set before the
  // window is first shown.
  const auto id = static_cast<xcb_window_t>(window.winId());
  const xcb_atom_t atom = Atom(connection, kMotifHints);
  if (atom == XCB_ATOM_NONE) return;
  const std::array<uint32_t, 5> hints = {kHintFunctions | kHintDecorations, kFunctionMove | kFunctionClose,
                                         kDecorationBorder | kDecorationTitle, 0, 0};
  // Format 32 makes the length count 32-bit items, five here, not bytes. Replace mode discards
  // whatever hints were there before: the fields become 3, 36, 10, 0, 0.
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom, atom, 32, hints.size(), hints.data());
  xcb_flush(connection);
}

void UseEmptyTitle(QWidget& window) {
  xcb_connection_t* connection = X11Connection();
  if (!connection) return;
  const auto id = static_cast<xcb_window_t>(window.winId());
  const xcb_atom_t netName = Atom(connection, "_NET_WM_NAME");
  const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
  if (netName != XCB_ATOM_NONE && utf8 != XCB_ATOM_NONE) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, netName, utf8, 8, 0, "");
  }
  // This older property needs no lookup, as both of its atoms are predefined, so it is emptied
  // even when the lookups above fail.
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
  xcb_flush(connection);
}

std::vector<Rect> AvailableScreenAreas() {
  std::vector<Rect> areas;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect area = screen->availableGeometry();
    areas.push_back({area.x(), area.y(), area.width(), area.height()});
  }
  return areas;
}

void KeepFrameOnScreens(QWidget& window, int titleHeight, int edge) {
  const QRect client = window.geometry();
  // geometry() leaves the frame out, so it is added here: a client area of 800 x 600 at (0, 0)
  // with titleHeight 30 and edge 4 gives a frame of 808 x 634 at (-4, -30). On a screen starting
  // at (0, 0) with room enough, the client area then moves by (4, 30).
  const Rect frame{client.x() - edge, client.y() - titleHeight, client.width() + 2 * edge,
                   client.height() + titleHeight + edge};
  const Rect kept = KeptOnScreens(frame, AvailableScreenAreas());
  // setGeometry, not move: the place stays the client area's, as the window manager is told.
  if (kept != frame) window.setGeometry(client.translated(kept.left - frame.left, kept.top - frame.top));
}

}  // namespace kl
