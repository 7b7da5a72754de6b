"""Prints what a screen reader finds of the running Kostenlupe's own windows through the desktop's
accessibility service: one line per window with its role, its name and its text (line breaks as
" | "), the counter window first. The argument is the role of a window that must be among them;
waits up to thirty seconds for it. With "--events SECONDS [ROLE]" instead: prints "listening" once
it listens, then for that long every event about an object that the program sends, one line
each: the event, the role and the name of the object; with a role, it stops early after the
first event about an object whose role has that word."""
import sys

from kostlupe_atspi import Atspi, wait_for
from gi.repository import GLib  # noqa: E402


def windows(app):
    found = []
    for i in range(app.get_child_count()):
        window = app.get_child_at_index(i)
        if window is None:
            continue
        text = ""
        if "Text" in window.get_interfaces():
            text = Atspi.Text.get_text(window, 0, -1).replace("\n", " | ")
        found.append((window.get_role_name(), window.get_name() or "", text))
    found.sort(key=lambda window: window[0] != "frame")
    return found


def with_role(found, wanted):
    """The windows found when one of them has the wanted role, else None."""
    return found if any(role == wanted for role, _, _ in found) else None


def listen(seconds, until_role=None):
    def heard(event):
        source = event.source
        if source is None or source.get_application() is None:
            return
        if source.get_application().get_name() == "kostlupe":
            print(f"{event.type}\t{source.get_role_name()}\t{source.get_name()}", flush=True)
            if until_role is not None and until_role in source.get_role_name():
                Atspi.event_quit()

    listener = Atspi.EventListener.new(heard)
    listener.register("object:")
    print("listening", flush=True)
    GLib.timeout_add(int(seconds * 1000), lambda: Atspi.event_quit() or False)
    Atspi.event_main()
    return 0


def main():
    if sys.argv[1] == "--events":
        return listen(float(sys.argv[2]), sys.argv[3] if len(sys.argv) > 3 else None)
    found = wait_for(lambda app: with_role(windows(app), sys.argv[1]))
    if found is None:
        return 1
    for role, name, text in found:
        print(f"{role}\t{name}\t{text}")
    return 0


sys.exit(main())
