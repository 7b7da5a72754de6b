"""Works an open dialog of the running Kostenlupe with the keyboard, as a person would, and prints
what the desktop's accessibility service says of each step, one line each. Arguments: the dialog's
X window, its name, then the steps:
  tab          Tab from the control that has the focus until one comes again; a line "tab ROLE
               NAME" for each control on the way, the first one included.
  KEYS=NAME    KEYS (e.g. alt+m) moves the focus; first Tab leads it away from a control of that
               name, so that the move shows. Prints "KEYS ROLE NAME" of the control then focused.
  KEYS>WINDOW  KEYS opens a window whose name matches that pattern, which Escape closes again.
               Prints "KEYS opens ROLE NAME" of the window, or of the control then focused when
               none opened.
  KEYS!        KEYS closes the dialog. Prints "KEYS closes", or what has the focus then.
Every wait ends at the event awaited or after thirty seconds."""
import re
import subprocess
import sys
import time

from kostlupe_atspi import Atspi, wait_for
from gi.repository import GLib  # noqa: E402

BOUND = 30


def find_dialog(app, name):
    for i in range(app.get_child_count()):
        window = app.get_child_at_index(i)
        if window is not None and window.get_role() == Atspi.Role.DIALOG and window.get_name() == name:
            return window
    return None


def focused_in(node):
    """The control that has the focus as the dialog was opened: of a field and the list it hands
    the focus on to, both focused, the list; never a list's entry, which keeps its state while the
    list has lost the focus."""
    found = None
    if node.get_state_set().contains(Atspi.StateType.FOCUSED) and node.get_role() != Atspi.Role.DIALOG:
        found = node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is None or child.get_role() == Atspi.Role.LIST_ITEM:
            continue
        if child.get_state_set().contains(Atspi.StateType.SHOWING):
            found = focused_in(child) or found
    return found


def control_of(node):
    """The focus on an entry of a list is on the list."""
    if node is not None and node.get_role() in (Atspi.Role.LIST_ITEM, Atspi.Role.TABLE_CELL):
        return node.get_parent()
    return node


def described(node):
    return f"{node.get_role_name()}\t{node.get_name() or ''}" if node is not None else "nothing\t"


def until(answer, seconds=BOUND):
    """answer()'s first answer other than None within that many seconds, else None."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        while GLib.MainContext.default().iteration(False):
            pass
        found = answer()
        if found is not None:
            return found
        time.sleep(0.02)
    return None


class Walk:
    def __init__(self, xwindow, dialog):
        self.xwindow = xwindow
        self.dialog = dialog
        self.app = dialog.get_application()
        self.moves = 0  # focus events heard
        self.focused = focused_in(dialog)
        self.listener = Atspi.EventListener.new(self.heard)
        self.listener.register("object:state-changed:focused")

    def heard(self, event):
        try:
            if event.detail1 == 1 and event.source is not None and event.source.get_application() == self.app:
                self.focused = control_of(event.source)
                self.moves += 1
        except GLib.GError:  # about a window that has gone since
            pass

    def press(self, keys, xwindow=None):
        subprocess.run(["xdotool", "windowfocus", "--sync", xwindow or self.xwindow, "key", "--clearmodifiers", keys],
                       check=False, stderr=subprocess.DEVNULL)

    def back_to_the_dialog(self):
        """With no window manager to give the input focus back, it is given as a click would."""
        subprocess.run(["xdotool", "windowfocus", "--sync", self.xwindow], check=False, stderr=subprocess.DEVNULL)
        until(self.focus)

    def focus(self):
        """The control of the dialog that has the focus; None while another window has it."""
        try:
            if self.focused is not None and self.dialog.get_state_set().contains(Atspi.StateType.ACTIVE):
                return self.focused
        except Exception:  # the dialog went away under the reader
            pass
        return None

    def focus_other_than(self, previous):
        def moved():
            now = self.focus()
            return now if now is not None and now != previous else None
        return until(moved)

    def next_focus(self, moves):
        """The focus after a focus event beyond the number of them heard before."""
        return until(lambda: self.focus() if self.moves > moves else None)

    def open(self):
        try:
            return self.dialog.get_state_set().contains(Atspi.StateType.SHOWING)
        except Exception:
            return False

    def showing_windows(self):
        showing = []
        for i in range(self.app.get_child_count()):
            window = self.app.get_child_at_index(i)
            if window is not None and window.get_state_set().contains(Atspi.StateType.SHOWING):
                showing.append(window)
        return showing

    def new_window(self, pattern, before):
        for window in self.showing_windows():
            if window not in before and re.fullmatch(pattern, window.get_name() or ""):
                return window
        return None

    def xwindow_named(self, name):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.app.get_process_id())],
                               capture_output=True, text=True).stdout.split()
        for xwindow in reversed(found):
            title = subprocess.run(["xdotool", "getwindowname", xwindow], capture_output=True, text=True).stdout
            if title.rstrip("\n") == name:
                return xwindow
        return None

    def tab(self):
        now = until(self.focus)
        seen = []
        while now is not None and now not in seen and len(seen) < 60:
            print("tab\t" + described(now), flush=True)
            seen.append(now)
            moves = self.moves
            self.press("Tab")
            now = self.next_focus(moves)

    def moves_focus(self, keys, away_from):
        now = until(self.focus)
        if now is not None and now.get_name() == away_from:
            self.press("Tab")
            now = self.focus_other_than(now)
        moves = self.moves
        self.press(keys)
        print(f"{keys}\t" + described(self.next_focus(moves) or self.focus()), flush=True)

    def opens(self, keys, pattern):
        before = until(self.focus)
        windows = self.showing_windows()
        self.press(keys)

        def opened():
            now = self.focus()
            return self.new_window(pattern, windows) or (now if now is not None and now != before else None)
        window = until(opened)
        if window is None or window.get_parent() != self.app:
            print(f"{keys}\t" + described(window or before), flush=True)
            return
        print(f"{keys}\topens\t" + described(window), flush=True)
        xwindow = self.xwindow_named(window.get_name())
        if xwindow:
            self.press("Escape", xwindow)
        until(lambda: True if self.new_window(pattern, windows) is None else None)
        self.back_to_the_dialog()

    def closes(self, keys):
        self.press(keys)
        if until(lambda: True if not self.open() else None):
            print(f"{keys}\tcloses", flush=True)
        else:
            print(f"{keys}\t" + described(self.focus()), flush=True)


def main():
    xwindow, name = sys.argv[1], sys.argv[2]
    dialog = wait_for(lambda app: find_dialog(app, name))
    if dialog is None:
        return 1
    walk = Walk(xwindow, dialog)
    for step in sys.argv[3:]:
        if step == "tab":
            walk.tab()
        elif "=" in step:
            walk.moves_focus(*step.split("=", 1))
        elif ">" in step:
            walk.opens(*step.split(">", 1))
        elif step.endswith("!"):
            walk.closes(step[:-1])
    return 0


sys.exit(main())
