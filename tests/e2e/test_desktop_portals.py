"""End to end with the desktop's own portal: Lumivore's wand dropped on the bare desktop of a
Plasma (KWin) or GNOME (gnome-shell) Wayland session asks the installed desktop portal,
whose back end shows its dialog; the test presses the dialog's buttons as a user would,
through the accessibility bus. The picture file the back end saved becomes the working
image; a cancel in the dialog keeps that picture."""
from types import SimpleNamespace

import pytest
from PIL import Image

import conftest
from conftest import wait_until
from test_xwayland import (VIEW_TOP, drag_wand, empty_desktop_point, has_text, settled_place,
                           start_lumivore, status_line, view)

# Each session's fixture, and the labels of its back end's buttons that take the picture
# and hand it over.
BACK_ENDS = {
    "plasma": ("plasma_portal_desktop", "Take", "Save"),
    "gnome": ("gnome_shell_desktop", "Take Screenshot", "Share"),
}
WINDOW = (640, 480)


@pytest.fixture(scope="module", params=list(BACK_ENDS))
def portal_session(request):
    fixture, take, accept = BACK_ENDS[request.param]
    return request.getfixturevalue(fixture), take, accept


def read_rows(path, w, h):
    """The RGB rows of the picture file's top-left w x h pixels, or None while the file is
    not whole yet."""
    try:
        with Image.open(path) as image:
            picture = image.convert("RGB")
    except OSError:
        return None
    if picture.width < w or picture.height < h:
        return None
    return [picture.crop((0, y, w, y + 1)).tobytes() for y in range(h)]


@pytest.mark.timeout(240)
def test_the_dialogs_picture_becomes_the_working_image_and_its_cancel_keeps_it(portal_session,
                                                                               new_copy):
    desktop, take, accept = portal_session
    # Something of its own in the screen's top-left corner, which the view shows.
    conftest.start_client(
        desktop, ["xterm", "-class", "XTermCorner", "-bg", "yellow", "-geometry", "60x20+0+0",
                  "-e", "sh", "-c", "printf 'Lumivore asks the desktop'; sleep 300"],
        "XTermCorner")
    _, win = start_lumivore(desktop, new_copy, SimpleNamespace(address=desktop.bus_address),
                            ini=f"[General]\nWinWidth={WINDOW[0]}\nWinHeight={WINDOW[1]}\n",
                            size=WINDOW)
    _, _, cw, ch = desktop.client_geometry(win)
    w, h = cw - 30, ch - VIEW_TOP - 60
    before = desktop.pictures()

    drag_wand(desktop, win, empty_desktop_point(desktop, win))
    assert wait_until(lambda: desktop.press(take), 30), "the back end's dialog did not show"
    seen = {}

    def taken():
        """Whether the view shows the top-left corner of the one picture file the back end
        saved; until then the dialog's button that hands the picture over is pressed again
        (the dialog refuses it until it holds a picture)."""
        new = desktop.pictures() - before
        if "rows" not in seen and len(new) == 1:
            rows = read_rows(next(iter(new)), w, h)
            if rows:
                seen.update(file=next(iter(new)), rows=rows)
        if "rows" in seen and desktop.map_state(win) == "IsViewable" and \
                view(desktop, win, w, h) == seen["rows"]:
            return True
        desktop.press(accept)
        return False

    assert wait_until(taken, 60, interval=0.5), \
        f"the view does not show the back end's picture (new files: {desktop.pictures() - before})"
    expected = seen["rows"]
    # The corner holds more than one colour: the view shows that picture, not a blank.
    assert has_text(expected)
    assert wait_until(lambda: has_text(status_line(desktop, win)), 10)
    line = status_line(desktop, win)

    # The dialog again, cancelled: the picture stays, and the status line says so.
    place = settled_place(desktop, win)
    assert place, "the window did not come to rest"
    drag_wand(desktop, win, empty_desktop_point(desktop, win), place=place)
    assert wait_until(lambda: desktop.press("Cancel"), 30), "the dialog did not show again"
    assert wait_until(lambda: desktop.map_state(win) == "IsViewable" and
                      has_text(status_line(desktop, win)) and
                      status_line(desktop, win) != line, 20), "no message after the cancel"
    assert wait_until(lambda: view(desktop, win, w, h) == expected, 10), \
        "the earlier picture is gone"
    # The back end's file stays where it saved it, and the cancel saved nothing.
    assert desktop.pictures() - before == {seen["file"]}
    assert desktop.xwayland_running()
