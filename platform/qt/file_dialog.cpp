#include "platform/qt/file_dialog.h"

#include <QFileDialog>

#include "platform/qt/qt_texts.h"

namespace kl {

std::string RunOpenFileDialog(const OpenFileSpec& spec, QWidget* owner) {
  UseGermanQtTexts();
  QFileDialog dialog(owner, QString::fromStdString(spec.title), QString::fromStdString(spec.folder));
  dialog.setObjectName(QStringLiteral("OpenFileDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter(QString::fromStdString(spec.filterName + " (" + spec.pattern + ")"));
  dialog.setDefaultSuffix(QString::fromStdString(spec.defaultExtension));
  if (!spec.fileName.empty()) dialog.selectFile(QString::fromStdString(spec.fileName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst().toStdString();
}

}  // namespace kl
