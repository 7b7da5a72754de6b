#pragma once
#include <QWidget>

#include "platform/host.h"

namespace kl {

// A modal message box with German buttons; owned boxes are modal to their owner, the others to
// the whole program. A box owned by a dialog opens centred on it; besideOwner: a box of the
// counter window opens centred on its screen but off the counter window.
MsgResult RunMessageBox(const MessageBoxSpec& box, QWidget* owner, bool besideOwner = false);

}  // namespace kl
