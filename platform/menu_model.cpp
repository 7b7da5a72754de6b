/*
 * Builds a menu as a list of items and changes their text, check mark and gray state later. The
 * setters go through FindCommand, which also searches submenus, or through At, which sees this
 * menu's own items only; both give null when nothing matches, and the setters then return false.
 */
#include "platform/menu_model.h"

namespace kl {

void Menu::AppendText(std::string text, int command) {
  MenuItem item;
  item.text = std::move(text);
  item.command = command;
  items_.push_back(std::move(item));
}

void Menu::AppendPopup(std::string text, MenuPtr submenu) {
  MenuItem item;
  item.kind = MenuItem::Kind::Popup;
  item.text = std::move(text);
  item.submenu = std::move(submenu);
  items_.push_back(std::move(item));
}

namespace {
MenuItem Separator() {
  MenuItem item;
  item.kind = MenuItem::Kind::Separator;
  return item;
}
}  // namespace

void Menu::AppendSeparator() { items_.push_back(Separator()); }

void Menu::InsertSeparator(size_t position) {
  // A position past the end appends, since inserting beyond end() is undefined.
  if (position > items_.size()) position = items_.size();
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(position), Separator());
}

bool Menu::ModifyText(int command, std::string text, bool grayed) {
  MenuItem* item = FindCommand(command);
  if (!item) return false;
  // Starting from a fresh item also clears the check mark and the check-bitmap flag, so a caller
  // that wants them must set them again.
  MenuItem replacement;
  replacement.text = std::move(text);
  replacement.command = command;
  replacement.grayed = grayed;
  *item = std::move(replacement);
  return true;
}

// Depth first, in item order: a match inside an earlier popup wins over a later item of this menu.
// Testing the kind keeps separators and popups, whose command stays 0, from matching a search for
// 0.
MenuItem* Menu::FindCommand(int command) {
  for (MenuItem& item : items_) {
    if (item.kind == MenuItem::Kind::Text && item.command == command) return &item;
    if (item.kind == MenuItem::Kind::Popup && item.submenu) {
      if (MenuItem* inner = item.submenu->FindCommand(command)) return inner;
    }
  }
  return nullptr;
}

const MenuItem* Menu::FindCommand(int command) const { return const_cast<Menu*>(this)->FindCommand(command); }

// The pointer goes into the vector, so appending or inserting an item can leave it dangling.
MenuItem* Menu::At(size_t position) { return position < items_.size() ? &items_[position] : nullptr; }
const MenuItem* Menu::At(size_t position) const { return position < items_.size() ? &items_[position] : nullptr; }

bool Menu::CheckCommand(int command, bool checked) {
  MenuItem* item = FindCommand(command);
  if (item) item->checked = checked;
  return item != nullptr;
}

bool Menu::GrayCommand(int command, bool grayed) {
  MenuItem* item = FindCommand(command);
  if (item) item->grayed = grayed;
  return item != nullptr;
}

bool Menu::CheckPosition(size_t position, bool checked) {
  MenuItem* item = At(position);
  if (item) item->checked = checked;
  return item != nullptr;
}

bool Menu::GrayPosition(size_t position, bool grayed) {
  MenuItem* item = At(position);
  if (item) item->grayed = grayed;
  return item != nullptr;
}

}  // namespace kl
