"""Prints the texts of the labels of a dialog of the running Kostenlupe, one per line, as the
desktop's accessibility service sees them. Waits up to ten seconds for a dialog of that name."""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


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
    name = sys.argv[1]
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is None or app.get_name() != "kostlupe":
                continue
            dialog = find_dialog(app, name)
            if dialog:
                for text in labels(dialog):
                    print(text)
                return 0
        time.sleep(0.2)
    return 1


sys.exit(main())
