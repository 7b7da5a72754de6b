"""Prints the texts of the labels of a dialog of the running Kostenlupe, one per line, as the
desktop's accessibility service sees them. Waits up to ten seconds for a dialog of that name."""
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


def main():
    dialog = wait_for(lambda app: find_dialog(app, sys.argv[1]))
    if dialog is None:
        return 1
    for text in labels(dialog):
        print(text)
    return 0


sys.exit(main())
