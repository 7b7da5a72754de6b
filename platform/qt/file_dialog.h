#pragma once
// The open-file dialog: Qt's own file dialog, the same on every desktop.
#include <QWidget>
#include <string>

#include "platform/host.h"

namespace kl {

// The chosen file's full path; empty when the user cancels.
std::string RunOpenFileDialog(const OpenFileSpec& request, QWidget* owner);
// The chosen name's full path, with the default extension added when it has none; empty when the
// user cancels. Qt's dialog asks before a file that exists is replaced.
std::string RunSaveFileDialog(const SaveFileSpec& request, QWidget* owner);

}  // namespace kl
