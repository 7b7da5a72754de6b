#pragma once
// The open-file dialog: Qt's own file dialog, the same on every desktop.
#include <QWidget>
#include <string>

#include "platform/host.h"

namespace kl {

// The chosen file's full path; empty when the user cancels.
std::string RunOpenFileDialog(const OpenFileSpec& request, QWidget* owner);

}  // namespace kl
