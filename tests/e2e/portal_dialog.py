"""Presses a button of a desktop portal back end's dialog through the accessibility bus
(AT-SPI), as a screen reader's user would: this reaches the dialog whether it is a Wayland
or an X window, where X's test input reaches X windows only.

    portal_dialog.py APPLICATION LABEL

APPLICATION is the back end's name on the accessibility bus, LABEL the button's text
without its mnemonic mark (GTK names a button by its mnemonic and its text together, Qt
by its text). Exit status 0 when the button was pressed, 1 when no such button is there
(yet), 2 when the press was refused."""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def labels(node):
    """The button's own name and its children's (the label a GTK button holds)."""
    names = [node.get_name() or ""]
    names += [child.get_name() or "" for child in
              (node.get_child_at_index(i) for i in range(node.get_child_count())) if child]
    return {name.replace("_", "") for name in names}


def find(node, label, depth=0):
    if node.get_role() == Atspi.Role.PUSH_BUTTON and label in labels(node):
        return node
    for i in range(node.get_child_count() if depth < 40 else 0):
        child = node.get_child_at_index(i)
        found = child and find(child, label, depth + 1)
        if found:
            return found
    return None


def main(application, label):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        button = app and app.get_name() == application and find(app, label)
        if button:
            return 0 if Atspi.Action.do_action(button, 0) else 2
    return 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
