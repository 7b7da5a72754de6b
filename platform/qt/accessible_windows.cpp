/*
 * Gives Qt's accessibility layer its view of the two windows. InstallAccessibleWindows registers
 * one factory function; Qt calls it with an object, and for a counter window or a hint it answers
 * with an interface holding a fixed name and a function that fetches the text. No text is stored,
 * so each question reads what the window shows at that moment.
 */
#include "platform/qt/accessible_windows.h"

#include <QAccessibleWidget>
#include <functional>

#include "platform/qt/counter_widget.h"
#include "platform/qt/hint_window.h"

namespace kl {
namespace {

// A window that shows one text, which it offers as its value and, read only, as its text. What
// it is drawn with (the client area, the hint's label) is no part of what a reader finds.
class TextWindowAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  TextWindowAccessible(QWidget* window, QAccessible::Role role, QString name, std::function<QString()> shown)
      : QAccessibleWidget(window, role), name_(std::move(name)), shown_(std::move(shown)) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) return name_;
    if (kind == QAccessible::Value) return shown_();
    return QAccessibleWidget::text(kind);
  }
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  // Without this cast a reader would find the name and value but not the text interface, since Qt
  // asks for it here and not through the base class.
  void* interface_cast(QAccessible::InterfaceType kind) override {
    if (kind == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(kind);
  }

  // QAccessibleTextInterface: the text as shown, without a cursor or a selection.
  QString text(int startOffset, int endOffset) const override {
    // The end offset is exclusive: of "12,50", offsets 1 to 3 give mid(1, 2), which is "2,".
    return shown_().mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return static_cast<int>(shown_().size()); }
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

 private:
  QString name_;
  std::function<QString()> shown_;
};

QAccessibleInterface* WindowAccessible(const QString&, QObject* object) {
  if (auto* counter = qobject_cast<CounterWidget*>(object)) {
    // The function keeps a bare pointer to the widget. Qt drops an object's accessible interface
    // when the object is destroyed, so the pointer is not used after that.
    return new TextWindowAccessible(counter, QAccessible::Window, QStringLiteral("Kostenlupe"),
                                    [counter] { return counter->Client()->DisplayText().trimmed(); });
  }
  if (auto* hint = qobject_cast<HintWindow*>(object)) {
    return new TextWindowAccessible(hint, QAccessible::ToolTip, QStringLiteral("Hinweis"),
                                    [hint] { return LinesOf(hint->Text()).trimmed(); });
  }
  // A null answer lets Qt go on to its other factories for the object.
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
