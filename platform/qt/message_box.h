#pragma once
#include <QWidget>

#include "platform/host.h"

namespace kl {

// A modal message box with German buttons; owned boxes are modal to their owner, the others to
// the whole program.
MsgResult RunMessageBox(const MessageBoxSpec& box, QWidget* owner);

}  // namespace kl
