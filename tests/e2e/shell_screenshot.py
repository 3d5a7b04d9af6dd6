"""Asks gnome-shell for a screenshot of a rectangle of the screen, as GNOME's own screenshot
tool does: the shell answers only callers that own that tool's name on the bus.

    shell_screenshot.py ADDRESS X Y WIDTH HEIGHT FILE

Exit status 0 once the shell wrote the PNG file FILE."""
import sys

from gi.repository import GLib

from private_bus import connect


def main(address, x, y, width, height, path):
    bus = connect(address)
    bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "RequestName", GLib.Variant("(su)", ("org.gnome.Screenshot", 4)), None, 0,
                  10000, None)
    done, _ = bus.call_sync("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                            "org.gnome.Shell.Screenshot", "ScreenshotArea",
                            GLib.Variant("(iiiibs)", (int(x), int(y), int(width), int(height),
                                                      False, path)),
                            None, 0, 20000, None).unpack()
    return 0 if done else 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:7]))
