#pragma once
// The entries of a dialog's list box: added one by one, or the lines of a buffer that the
// dialog's logic keeps, shown without a copy per line.
#include <QAbstractListModel>
#include <QStringList>
#include <memory>

#include "platform/dialog.h"

namespace kl {

class ListBoxModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  int Count() const;
  QString Text(int row) const;
  // The entry as a screen reader reads it.
  QString Spoken(int row) const;
  void Insert(int row, const QString& text);
  void Clear();
  void SetLines(std::shared_ptr<const ListLines> lines);

 private:
  void TakeLinesAsEntries();

  std::shared_ptr<const ListLines> lines_;
  QStringList entries_;
};

}  // namespace kl
