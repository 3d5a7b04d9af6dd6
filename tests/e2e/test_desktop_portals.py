"""End to end with the desktops' own services. Lumivore's wand dropped on the bare desktop of
a Plasma (KWin) or GNOME (gnome-shell) Wayland session asks the installed desktop portal,
whose back end shows its dialog; the test presses the dialog's buttons as a user would,
through the accessibility bus. The picture file the back end saved becomes the working
image; a cancel in the dialog keeps that picture. gnome-shell's own screenshots witness
what the session shows of an X window the wand captures."""
from types import SimpleNamespace

import pytest
from PIL import Image

import conftest
from conftest import wait_until
from test_xwayland import (VIEW_TOP, drag_wand, empty_desktop_point, has_text, settled_place,
                           settled_view, start_lumivore, status_line, view)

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


@pytest.mark.timeout(120)
def test_wand_capture_of_an_xterm_is_what_the_shell_shows_of_it(gnome_shell_desktop, new_copy,
                                                                tmp_path):
    """The working image equals the shell's screenshot of the terminal's place, but for the
    frame's rounded top corners: X holds the frame square, and the shell rounds it when it
    draws it, letting the desktop show through. The shell is asked with the terminal
    inactive, as it is once the wand was dropped, and active: its title bar looks otherwise
    then, and either look is accepted."""
    desktop = gnome_shell_desktop
    term = conftest.start_client(
        desktop, ["xterm", "-class", "XTermShell", "-bg", "yellow", "-geometry", "50x8+60+200",
                  "-e", "sh", "-c", "printf 'Lumivore and the shell\\033[?25l'; sleep 120"],
        "XTermShell")
    _, win = start_lumivore(desktop, new_copy,
                            ini=f"[General]\nWinWidth={WINDOW[0]}\nWinHeight={WINDOW[1]}\n",
                            size=WINDOW)
    tx, ty, tw, th = desktop.client_geometry(term)
    left, right, top, bottom = desktop.frame_extents(term)
    assert top > 0, "the terminal has no title bar"
    x, y, width, height = tx - left, ty - top, tw + left + right, th + top + bottom
    lx, ly, lw, lh = desktop.client_geometry(desktop.frame(win))
    assert x + width <= lx or lx + lw <= x or y + height <= ly or ly + lh <= y, \
        "Lumivore's window covers the terminal"
    _, _, cw, ch = desktop.client_geometry(win)
    w, h = min(width, cw - 30), min(height, ch - VIEW_TOP - 60)
    assert w == width, "the view is narrower than the terminal"
    radius = 8  # of the frame's top corners, and more than enough

    drag_wand(desktop, win, (tx + tw // 2, ty + th // 2))
    assert wait_until(lambda: desktop.map_state(win) == "IsViewable" and
                      has_text(status_line(desktop, win)), 20), "no capture"
    shown = settled_view(desktop, win, w, h)

    def shell_shot(name):
        """The shell's screenshot of the terminal's place once two in a row agree."""
        seen = [None]

        def still():
            path = tmp_path / f"{name}-{len(seen)}.png"
            if not desktop.shell_screenshot(x, y, width, height, path):
                return False
            with Image.open(path) as image:
                seen.append(image.convert("RGB").tobytes())
            return seen[-1] == seen[-2]

        assert wait_until(still, 20, interval=0.2), f"no steady screenshot ({name})"
        return seen[-1]

    def differing(shot):
        """The pixels that differ, but for those of the rounded corners."""
        return [(i, j) for j in range(h) for i in range(w)
                if shot[(j * width + i) * 3:(j * width + i + 1) * 3] !=
                shown[j][i * 3:(i + 1) * 3] and
                not (j < radius and (i < radius or i >= width - radius))]

    inactive = differing(shell_shot("inactive"))
    desktop.x("xdotool", "windowactivate", "--sync", str(term))
    assert wait_until(lambda: desktop.active_window() == term, 10)
    active = differing(shell_shot("active"))
    assert not inactive or not active, \
        f"{len(inactive)} pixels differ from the inactive look, {len(active)} from the active"
    assert desktop.xwayland_running()
