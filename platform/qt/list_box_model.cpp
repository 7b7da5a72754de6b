/*
 * Feeds a list view from one of two sources: strings held here, or a shared line buffer read row
 * by row on demand. While a buffer is set it takes precedence and the strings stay empty.
 * Inserting an entry first turns the buffer into strings; setting a buffer or clearing replaces
 * the contents inside a model reset.
 */
#include "platform/qt/list_box_model.h"

namespace kl {

int ListBoxModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

namespace {

// Columns apart by tabs read as a list: "a\t\t\tb" as "a, b".
QString TabsAsCommas(const QString& text) {
  QStringList parts = text.split(QLatin1Char('\t'), Qt::SkipEmptyParts);
  for (QString& part : parts) part = part.trimmed();
  // Trimming can empty a part that the split kept: "a\t \tb" gives "a", "" and "b", and has to
  // read "a, b".
  parts.removeAll(QString());
  return parts.join(QStringLiteral(", "));
}

}  // namespace

QVariant ListBoxModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole) return Text(index.row());
  if (role == Qt::AccessibleTextRole) return Spoken(index.row());
  return {};
}

QString ListBoxModel::Spoken(int row) const {
  if (row < 0 || row >= Count()) return {};
  if (!lines_) return TabsAsCommas(entries_[row]);
  return TabsAsCommas(QString::fromStdString(lines_->Spoken(row)));
}

int ListBoxModel::Count() const { return lines_ ? lines_->Count() : static_cast<int>(entries_.size()); }

QString ListBoxModel::Text(int row) const {
  if (row < 0 || row >= Count()) return {};
  if (!lines_) return entries_[row];
  const std::string_view line = lines_->Line(row);
  return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}

// Text(i) still reads from the buffer, so that is released only after the loop. Row count and
// texts stay the same, hence no model signal.
void ListBoxModel::TakeLinesAsEntries() {
  if (!lines_) return;
  QStringList entries;
  for (int i = 0; i < lines_->Count(); ++i) entries.append(Text(i));
  lines_.reset();
  entries_ = std::move(entries);
}

void ListBoxModel::Insert(int row, const QString& text) {
  TakeLinesAsEntries();
  beginInsertRows({}, row, row);
  entries_.insert(row, text);
  endInsertRows();
}

void ListBoxModel::Clear() {
  beginResetModel();
  lines_.reset();
  entries_.clear();
  endResetModel();
}

void ListBoxModel::SetLines(std::shared_ptr<const ListLines> lines) {
  beginResetModel();
  entries_.clear();
  lines_ = std::move(lines);
  endResetModel();
}

}  // namespace kl
