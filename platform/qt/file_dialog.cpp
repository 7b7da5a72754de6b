#include "platform/qt/file_dialog.h"

#include <QFileDialog>

#include "platform/qt/nested_loop.h"
#include "platform/qt/qt_texts.h"

namespace kl {

std::string RunOpenFileDialog(const OpenFileSpec& request, QWidget* owner) {
  UseGermanQtTexts();
  QFileDialog dialog(owner, QString::fromStdString(request.title), QString::fromStdString(request.folder));
  dialog.setObjectName(QStringLiteral("OpenFileDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter(QString::fromStdString(request.filterName + " (" + request.pattern + ")"));
  dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
  if (!request.fileName.empty()) dialog.selectFile(QString::fromStdString(request.fileName));
  EnteringNestedLoop();
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst().toStdString();
}

}  // namespace kl
