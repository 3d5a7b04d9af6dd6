"""End to end in GNOME and Plasma Wayland sessions without their shells: Lumivore as an X
client of the Xwayland that mutter's headless compositor or KWin's virtual back end starts,
driven through XTEST. mutter keeps an input-only window over the whole screen, which X
reports wherever no X window is; KWin draws the title bars of X windows on its own side,
so their part of the X frame holds no pixels."""
import json
import subprocess

import pytest
from PIL import Image

import conftest
from conftest import FakePortal, wait_until
from test_xwayland import (check_no_picture_keeps_the_earlier_one,
                           check_place_kept_through_captures, empty_desktop_point, rgb,
                           rgba_crop, start_lumivore)


@pytest.fixture(scope="module", params=["mutter", "kwin"])
def session_desktop(request):
    return request.getfixturevalue(f"{request.param}_desktop")


def run(desktop, exe, *args):
    done = subprocess.run([exe, *args], env=desktop.env, capture_output=True, text=True,
                          timeout=20)
    return done.returncode, done.stdout, done.stderr.splitlines()


@pytest.mark.timeout(120)
def test_window_stays_where_it_was_through_captures_that_hide_it(session_desktop, new_copy,
                                                                 tmp_path):
    check_place_kept_through_captures(session_desktop, new_copy, tmp_path)


def test_a_cancel_keeps_the_earlier_picture_byte_for_byte(session_desktop, new_copy, tmp_path):
    check_no_picture_keeps_the_earlier_one(session_desktop, new_copy, tmp_path)


def test_the_guard_window_is_no_target(mutter_desktop, lumivore_exe):
    desktop = mutter_desktop
    term = conftest.start_client(
        desktop, ["xterm", "-class", "XTermGnome", "-geometry", "40x5", "-e", "sleep", "120"],
        "XTermGnome")
    assert "mutter guard window" in desktop.x("xwininfo", "-root", "-children"), \
        "mutter keeps no guard window: nothing here to see through"
    tx, ty, tw, th = desktop.client_geometry(term)
    status, stdout, lines = run(desktop, lumivore_exe, "inspect", "--json", "--at",
                                f"{tx + tw // 2},{ty + th // 2}")
    assert status == 0 and json.loads(stdout)["class"] == "XTermGnome", lines
    x, y = empty_desktop_point(desktop, term)
    status, stdout, lines = run(desktop, lumivore_exe, "inspect", "--at", f"{x},{y}")
    assert (status, stdout, len(lines)) == (1, "", 1), (stdout, lines)
    assert f"no X window is at {x},{y}" in lines[0], lines
    status, _, lines = run(desktop, lumivore_exe, "capture", "--screen", "-o", "-")
    assert status == 1 and "--class" in lines[0], lines
    assert desktop.xwayland_running()


def test_capture_of_an_x_window_has_no_black_band(kwin_desktop, lumivore_exe, tmp_path):
    desktop = kwin_desktop
    term = conftest.start_client(
        desktop, ["xterm", "-class", "XTermPlasma", "-bg", "yellow", "-geometry", "40x5",
                  "-e", "sleep", "120"], "XTermPlasma")
    assert desktop.frame_extents(term)[2] > 0, "KWin gives the terminal no title bar"
    _, _, w, h = desktop.client_geometry(term)
    pictures = {}
    for name, options in (("whole", []), ("client", ["--client"]), ("own", ["--own-pixels"])):
        out = tmp_path / f"{name}.png"
        done = subprocess.run([lumivore_exe, "capture", "--class", "XTermPlasma", *options,
                               "-o", str(out)], env=desktop.env, capture_output=True,
                              text=True, timeout=20)
        assert done.returncode == 0, done.stderr
        pictures[name] = Image.open(out).convert("RGB")
    for name, picture in pictures.items():
        assert picture.size == (w, h), (name, picture.size)
        # Yellow everywhere but the text: never a row of black.
        black = [y for y in range(h)
                 if all(picture.getpixel((x, y)) == (0, 0, 0) for x in range(w))]
        assert not black, (name, black[:5])
    assert pictures["whole"].tobytes() == pictures["client"].tobytes()
    assert desktop.xwayland_running()


def test_rows_are_empty_over_the_desktop(session_desktop, new_copy, tmp_path):
    desktop = session_desktop
    portal = FakePortal(desktop, tmp_path)
    term = conftest.start_client(
        desktop, ["xterm", "-class", "XTermRows", "-title", "rows here", "-geometry", "60x10",
                  "-e", "sleep", "120"], "XTermRows")
    _, win = start_lumivore(desktop, new_copy, portal)

    def rows():
        """The class name and text rows' fields."""
        return rgb(rgba_crop(desktop.window_image(win), 70, 44, 140, 46))

    empty = rows()  # nothing captured yet
    cx, cy, cw, _ = desktop.client_geometry(win)
    lx, ly, lw, lh = desktop.client_geometry(desktop.frame(win))
    tx, ty, tw, th = desktop.client_geometry(term)
    over_term = next((x, y) for y in range(ty + 10, ty + th, 20)
                     for x in range(tx + 10, tx + tw, 20)
                     if not (lx <= x < lx + lw and ly <= y < ly + lh))
    desktop.xtest(("move", cx + cw - 21, cy + 21), ("down", 1), ("move", *over_term))
    assert wait_until(lambda: rows() != empty, 10), "no names over the terminal"
    desktop.xtest(("move", *empty_desktop_point(desktop, term)))
    assert wait_until(lambda: rows() == empty, 10), "the terminal's names stayed"
    desktop.xtest(("up", 1))
    assert wait_until(lambda: len(portal.calls()) == 1, 20)
    assert desktop.xwayland_running()
