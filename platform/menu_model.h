#pragma once
#include <memory>
#include <string>
#include <vector>

namespace kl {

class Menu;
using MenuPtr = std::shared_ptr<Menu>;

struct MenuItem {
  enum class Kind { Text, Popup, Separator };
  Kind kind = Kind::Text;
  std::string text;
  int command = 0;
  bool checked = false;
  bool grayed = false;
  bool checkBitmap = false;  // the check mark is drawn with the program's check-mark bitmap
  MenuPtr submenu;
};

// A menu owned by the logic and shown by the host as a popup menu.
class Menu {
 public:
  static MenuPtr Create() { return std::make_shared<Menu>(); }

  void AppendText(std::string text, int command);
  void AppendPopup(std::string text, MenuPtr submenu);
  void AppendSeparator();
  void InsertSeparator(size_t position);
  // Replaces the item of a command by a text item with the same command.
  bool ModifyText(int command, std::string text, bool grayed);

  // By command: searched in this menu and its submenus, first match.
  MenuItem* FindCommand(int command);
  const MenuItem* FindCommand(int command) const;
  MenuItem* At(size_t position);
  const MenuItem* At(size_t position) const;
  size_t Count() const { return items_.size(); }
  const std::vector<MenuItem>& Items() const { return items_; }

  bool CheckCommand(int command, bool checked);
  bool GrayCommand(int command, bool grayed);
  bool CheckPosition(size_t position, bool checked);
  bool GrayPosition(size_t position, bool grayed);

 private:
  std::vector<MenuItem> items_;
};

}  // namespace kl
