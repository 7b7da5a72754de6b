#include "platform/qt/window_frame.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <array>
#include <cstring>

namespace kl {
namespace {

// The Motif window manager hints: flags, functions, decorations, input mode, status.
constexpr uint32_t kHintFunctions = 1, kHintDecorations = 2;
constexpr uint32_t kFunctionMove = 4, kFunctionClose = 32;
constexpr uint32_t kDecorationBorder = 2, kDecorationTitle = 8;
constexpr char kMotifHints[] = "_MOTIF_WM_HINTS";

}  // namespace

Qt::WindowFlags FixedFrameHints() {
  return Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
}

void UseFixedFrame(QWidget& window) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* connection = x11->connection();
  const auto id = static_cast<xcb_window_t>(window.winId());
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(kMotifHints), kMotifHints), nullptr);
  if (!atom) return;
  const std::array<uint32_t, 5> hints = {kHintFunctions | kHintDecorations, kFunctionMove | kFunctionClose,
                                         kDecorationBorder | kDecorationTitle, 0, 0};
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom->atom, atom->atom, 32, hints.size(), hints.data());
  xcb_flush(connection);
  free(atom);
}

}  // namespace kl
