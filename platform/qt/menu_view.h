#pragma once
// The menu model shown as a Qt popup menu.
#include <QMenu>
#include <QObject>
#include <memory>

#include "platform/geometry.h"
#include "platform/menu_model.h"

namespace kl {

// Appends the items of a model to a QMenu: the command of an item is its action's data.
void FillMenu(QMenu& target, const Menu& menu);

// Builds the QMenu of a model: the command of an item is its action's data.
std::unique_ptr<QMenu> BuildMenu(const Menu& menu, QWidget* parent);

// Chooses an item on the release of the tracking button; the left button tracks always, the
// right one unless only the left may.
class MenuTracker : public QObject {
  Q_OBJECT
 public:
  MenuTracker(QMenu& top, bool leftButtonOnly);
  int Chosen() const { return chosen_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Watch(QMenu& menu);
  QMenu& top_;
  bool leftOnly_;
  int chosen_ = 0;
};

// Shows the menu at a screen point and returns the command chosen, 0 for none.
int TrackMenu(const Menu& menu, Point screen, bool leftButtonOnly, QWidget* parent);

}  // namespace kl
