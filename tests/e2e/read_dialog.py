"""Prints the texts of the labels of a dialog of the running Kostenlupe, one per line, as the
desktop's accessibility service sees them. Waits up to thirty seconds for a dialog of that name.
With --entry N: prints the screen position of the centre of entry N of the dialog's list, "x y"."""
import sys

from kostlupe_atspi import Atspi, wait_for


def find_dialog(node, name):
    if node.get_role() == Atspi.Role.DIALOG and node.get_name() == name:
        return node
    for i in range(node.get_child_count()):
        found = find_dialog(node.get_child_at_index(i), name)
        if found:
            return found
    return None


def labels(node):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child.get_role() == Atspi.Role.LABEL:
            yield child.get_name() or ""


def find_role(node, roles):
    if node.get_role() in roles:
        return node
    for i in range(node.get_child_count()):
        found = find_role(node.get_child_at_index(i), roles)
        if found:
            return found
    return None


def print_entry_centre(dialog, row):
    lists = find_role(dialog, (Atspi.Role.LIST, Atspi.Role.LIST_BOX, Atspi.Role.TABLE))
    if lists is None or row >= lists.get_child_count():
        return False
    box = lists.get_child_at_index(row).get_extents(Atspi.CoordType.SCREEN)
    print(box.x + box.width // 4, box.y + box.height // 2)
    return True


def main():
    entry = int(sys.argv[3]) if len(sys.argv) > 3 and sys.argv[2] == "--entry" else None
    dialog = wait_for(lambda app: find_dialog(app, sys.argv[1]))
    if dialog is None:
        return 1
    if entry is not None:
        return 0 if print_entry_centre(dialog, entry) else 1
    for text in labels(dialog):
        print(text)
    return 0


sys.exit(main())
