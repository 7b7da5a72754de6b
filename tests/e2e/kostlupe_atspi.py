"""The running Kostenlupe as the desktop's accessibility service shows it, for the readers of the
tests of the built program."""
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402,F401


def wait_for(find, seconds=30):
    """Calls find(app) with the accessible application of every running Kostenlupe until it
    answers something other than None, for at most that many seconds; its answer, or None."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is None or app.get_name() != "kostlupe":
                continue
            found = find(app)
            if found is not None:
                return found
        time.sleep(0.2)
    return None
