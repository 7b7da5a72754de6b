/*
 * Asks the user for a single file path with Qt's own dialog and hands it back as a string. Opening
 * and saving share one routine that differs only by a flag, and the call blocks in a modal loop
 * until the user answers. An empty string stands for no choice.
 */
#include "platform/qt/file_dialog.h"

#include <QFileDialog>

#include "platform/qt/nested_loop.h"
#include "platform/qt/qt_texts.h"

namespace kl {

namespace {

std::string RunFileDialog(const OpenFileSpec& request, QWidget* owner, bool save) {
  UseGermanQtTexts();
  QFileDialog dialog(owner, QString::fromStdString(request.title), QString::fromStdString(request.folder));
  dialog.setObjectName(save ? QStringLiteral("SaveFileDialog") : QStringLiteral("OpenFileDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // A name "Texte" with the pattern "*.txt" becomes "Texte (*.txt)", the form from which Qt takes
  // the wildcard.
  dialog.setNameFilter(QString::fromStdString(request.filterName + " (" + request.pattern + ")"));
  dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
  if (!request.fileName.empty()) dialog.selectFile(QString::fromStdString(request.fileName));
  EnteringNestedLoop();
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst().toStdString();
}

}  // namespace

std::string RunOpenFileDialog(const OpenFileSpec& request, QWidget* owner) {
  return RunFileDialog(request, owner, false);
}

std::string RunSaveFileDialog(const SaveFileSpec& request, QWidget* owner) {
  return RunFileDialog(request, owner, true);
}

}  // namespace kl
