#include "platform/qt/accessible_windows.h"

#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <functional>

#include "platform/qt/counter_widget.h"
#include "platform/qt/hint_window.h"

namespace kl {
namespace {

// A widget whose text a reader may read but not change: no cursor, no selection.
class ReadOnlyTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  using QAccessibleWidget::QAccessibleWidget;
  using QAccessibleWidget::text;
  virtual QString Shown() const = 0;

  void* interface_cast(QAccessible::InterfaceType kind) override {
    if (kind == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(kind);
  }
  QString text(int startOffset, int endOffset) const override {
    return Shown().mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return static_cast<int>(Shown().size()); }
  void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = offset;
    return {};
  }
};

// A window that shows one text, which it offers as its value and, read only, as its text. What
// it is drawn with (the client area, the hint's label) is no part of what a reader finds.
class TextWindowAccessible : public ReadOnlyTextAccessible {
 public:
  TextWindowAccessible(QWidget* window, QAccessible::Role role, QString name, std::function<QString()> shown)
      : ReadOnlyTextAccessible(window, role), name_(std::move(name)), shown_(std::move(shown)) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) return name_;
    if (kind == QAccessible::Value) return shown_();
    return QAccessibleWidget::text(kind);
  }
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }

  QString Shown() const override { return shown_(); }

 private:
  QString name_;
  std::function<QString()> shown_;
};

// A drop-down list of a dialog: named by its label (Qt names it by its value on this platform),
// its value the chosen entry, offered also as its text for the readers that read that.
class DialogComboAccessible : public ReadOnlyTextAccessible {
 public:
  explicit DialogComboAccessible(QComboBox* combo) : ReadOnlyTextAccessible(combo, QAccessible::ComboBox) {
    addControllingSignal(QStringLiteral("currentIndexChanged(int)"));
  }

  QComboBox* Combo() const { return static_cast<QComboBox*>(widget()); }
  QString Shown() const override { return Combo()->currentText(); }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) return Name();
    if (kind == QAccessible::Value) return Combo()->currentText();
    return QAccessibleWidget::text(kind);
  }
  QStringList actionNames() const override { return QStringList{showMenuAction()} + QAccessibleWidget::actionNames(); }
  void doAction(const QString& action) override {
    if (action == showMenuAction() || action == pressAction()) return Combo()->showPopup();
    QAccessibleWidget::doAction(action);
  }

 private:
  QString Name() const {
    if (!widget()->accessibleName().isEmpty()) return widget()->accessibleName();
    const QWidget* parent = widget()->parentWidget();
    if (!parent) return {};
    for (const QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
      if (label->buddy() == widget()) return WithoutMnemonic(label->text());
    }
    return {};
  }
  static QString WithoutMnemonic(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text.trimmed();
  }
};

QAccessibleInterface* WindowAccessible(const QString&, QObject* object) {
  // Only the drop-down lists of the dialog templates, which carry their control id, and those of
  // the program's own dialogs that ask for it.
  if (auto* combo = qobject_cast<QComboBox*>(object);
      combo && (combo->property("controlId").isValid() || combo->property("namedByLabel").toBool())) {
    return new DialogComboAccessible(combo);
  }
  if (auto* counter = qobject_cast<CounterWidget*>(object)) {
    return new TextWindowAccessible(counter, QAccessible::Window, QStringLiteral("Kostenlupe"),
                                    [counter] { return counter->Client()->DisplayText().trimmed(); });
  }
  if (auto* hint = qobject_cast<HintWindow*>(object)) {
    return new TextWindowAccessible(hint, QAccessible::ToolTip, QStringLiteral("Hinweis"),
                                    [hint] { return LinesOf(hint->Text()).trimmed(); });
  }
  return nullptr;
}

}  // namespace

void InstallAccessibleWindows() {
  // The static's initializer runs on the first call alone, so the factory is not registered twice.
  static const bool installed = [] {
    QAccessible::installFactory(WindowAccessible);
    return true;
  }();
  (void)installed;
}

}  // namespace kl
