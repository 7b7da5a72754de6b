/*
 * Builds a QMenu tree from the menu model, runs it as a popup and returns the chosen command. Each
 * action carries its command number as data. Mouse choices are taken by an event filter on the
 * menu and its submenus, which stores the command and closes the popups; a choice by keyboard
 * comes back from exec() instead.
 */
#include "platform/qt/menu_view.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPixmap>

#include "platform/qt/images.h"
#include "platform/qt/nested_loop.h"

namespace kl {
namespace {

const QIcon& CheckBitmap() {
  static const QIcon icon(QPixmap::fromImage(CheckMark()));
  return icon;
}

void ApplyState(QAction* action, const MenuItem& item) {
  action->setEnabled(!item.grayed);
  // An item with its own check mark shows it as an icon and stays uncheckable; if the image is
  // null, Qt's check mark serves.
  if (item.checkBitmap && !CheckBitmap().isNull()) {
    if (item.checked) action->setIcon(CheckBitmap());
    return;
  }
  action->setCheckable(item.checked);
  action->setChecked(item.checked);
}

}  // namespace

void FillMenu(QMenu& target, const Menu& menu) {
  for (const MenuItem& item : menu.Items()) {
    const QString text = QString::fromStdString(item.text);
    switch (item.kind) {
      case MenuItem::Kind::Separator:
        target.addSeparator();
        break;
      case MenuItem::Kind::Popup: {
        QMenu* sub = target.addMenu(text);
        if (item.submenu) FillMenu(*sub, *item.submenu);
        ApplyState(sub->menuAction(), item);
        break;
      }
      case MenuItem::Kind::Text: {
        QAction* action = target.addAction(text);
        action->setData(item.command);
        ApplyState(action, item);
        break;
      }
    }
  }
}

std::unique_ptr<QMenu> BuildMenu(const Menu& menu, QWidget* parent) {
  auto top = std::make_unique<QMenu>(parent);
  FillMenu(*top, menu);
  return top;
}

MenuTracker::MenuTracker(QMenu& top, bool leftButtonOnly) : top_(top), leftOnly_(leftButtonOnly) { Watch(top); }

// Submenus are widgets with mouse events of their own, so each needs the filter. The tree has to
// be filled beforehand: a submenu added later would not be watched.
void MenuTracker::Watch(QMenu& menu) {
  menu.installEventFilter(this);
  for (QAction* action : menu.actions()) {
    if (action->menu()) Watch(*action->menu());
  }
}

bool MenuTracker::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::MouseButtonRelease) return false;
  auto* menu = qobject_cast<QMenu*>(watched);
  const auto* mouse = static_cast<QMouseEvent*>(event);
  const bool tracking = mouse->button() == Qt::LeftButton || (!leftOnly_ && mouse->button() == Qt::RightButton);
  // Returning true keeps the release from QMenu, so a button that does not track, a separator, a
  // submenu title or a grayed item leaves the menu open.
  if (!menu || !tracking) return true;
  QAction* action = menu->actionAt(mouse->position().toPoint());
  if (!action || action->isSeparator() || action->menu() || !action->isEnabled()) return true;
  chosen_ = action->data().toInt();
  // Submenus are popups of their own: close them all, the innermost first.
  for (int open = 0; open < 16; ++open) {
    // The bound ends the loop even if a popup refuses to close.
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup) break;
    popup->close();
  }
  top_.close();
  return true;
}

int TrackMenu(const Menu& model, Point screen, bool leftButtonOnly, QWidget* parent) {
  std::unique_ptr<QMenu> menu = BuildMenu(model, parent);
  MenuTracker tracker(*menu, leftButtonOnly);
  EnteringNestedLoop();
  QAction* chosen = menu->exec(QPoint(screen.x, screen.y));
  // After a mouse choice exec() returns null, since the popups were closed without triggering an
  // action; the tracker then has the command.
  if (chosen && !chosen->menu()) return chosen->data().toInt();
  return tracker.Chosen();
}

}  // namespace kl
