"""End to end in GNOME and Plasma Wayland sessions without their shells: Lumivore as an X
client of the Xwayland that mutter's headless compositor or KWin's virtual back end starts,
driven through XTEST. mutter keeps an input-only window over the whole screen, which X
reports wherever no X window is; KWin draws the title bars of X windows on its own side,
so their part of the X frame holds no pixels, and hands out its pictures of them only to
programs it trusts (in a session of its own here, to any)."""
import json
import subprocess
from types import SimpleNamespace

import pytest
from PIL import Image, ImageColor

import conftest
from conftest import FakePortal, wait_until
from test_xwayland import (check_no_picture_keeps_the_earlier_one,
                           check_place_kept_through_captures, drag_wand, empty_desktop_point,
                           rgb, rgba_crop, start_lumivore, view)


@pytest.fixture(scope="module", params=["mutter", "kwin"])
def session_desktop(request):
    return request.getfixturevalue(f"{request.param}_desktop")


def run(desktop, exe, *args):
    done = subprocess.run([exe, *args], env=desktop.env, capture_output=True, text=True,
                          timeout=20)
    return done.returncode, done.stdout, done.stderr.splitlines()


def capture(desktop, exe, out, *options):
    """`capture` with `options` into `out`, on the session's bus; returns the picture as
    RGB."""
    done = subprocess.run([exe, "capture", *options, "-o", str(out)],
                          env=dict(desktop.env, DBUS_SESSION_BUS_ADDRESS=desktop.bus_address),
                          capture_output=True, text=True, timeout=20)
    assert done.returncode == 0, done.stderr
    return Image.open(out).convert("RGB")


def terminal(desktop, cls, background="yellow"):
    """A 40 x 5 xterm of class `cls`, once shown and painted."""
    term = conftest.start_client(desktop, ["xterm", "-class", cls, "-bg", background,
                                           "-geometry", "40x5", "-e", "sleep", "120"], cls)
    colour = bytes(ImageColor.getrgb(background))

    def painted():
        width, height, data = desktop.window_image(term)
        corner = ((height - 1) * width + width - 1) * 4
        return data[corner:corner + 3] == colour

    assert wait_until(painted, 10), "the terminal is not painted"
    return term


def kwin_shot(desktop, term):
    """KWin's picture of the terminal's frame (desktop.window_shot), once it shows the frame
    whole: until KWin has the client's first picture, the window's own area is see-through
    in it."""
    left, right, top, bottom = desktop.frame_extents(term)
    _, _, w, h = desktop.client_geometry(term)
    frame = (left + w + right, top + h + bottom)
    shots = []

    def whole():
        shots.append(desktop.window_shot(term)[0])
        return shots[-1].size == frame

    assert wait_until(whole, 10), (shots[-1].size, frame)
    return shots[-1]


def black_rows(picture):
    """The rows of an RGB picture that are wholly black."""
    return [y for y in range(picture.height)
            if all(picture.getpixel((x, y)) == (0, 0, 0) for x in range(picture.width))]


def differing(a, b):
    """How many pixels of two pictures of one size differ."""
    return sum(p != q for p, q in zip(a.getdata(), b.getdata()))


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
    term = terminal(desktop, "XTermPlasma")
    assert desktop.frame_extents(term)[2] > 0, "KWin gives the terminal no title bar"
    _, _, w, h = desktop.client_geometry(term)
    pictures = {}
    # KWin refuses its pictures to a program without a desktop entry that asks for them:
    # the captures fall back to the window's own area.
    for name, options in (("whole", []), ("client", ["--client"]), ("own", ["--own-pixels"])):
        pictures[name] = capture(desktop, lumivore_exe, tmp_path / f"{name}.png",
                                 "--class", "XTermPlasma", *options)
    for name, picture in pictures.items():
        assert picture.size == (w, h), (name, picture.size)
        # Yellow everywhere but the text: never a row of black.
        assert not black_rows(picture), (name, black_rows(picture)[:5])
    assert pictures["whole"].tobytes() == pictures["client"].tobytes()
    assert desktop.xwayland_running()


def test_capture_of_an_x_window_shows_the_title_bar_kwin_draws(kwin_shots_desktop, lumivore_exe,
                                                               tmp_path):
    desktop = kwin_shots_desktop
    term = terminal(desktop, "XTermShots")
    left, right, top, bottom = desktop.frame_extents(term)
    assert top > 0, "KWin gives the terminal no title bar"
    _, _, w, h = desktop.client_geometry(term)
    frame = (left + w + right, top + h + bottom)
    witness = kwin_shot(desktop, term)
    whole = capture(desktop, lumivore_exe, tmp_path / "whole.png", "--class", "XTermShots")
    own = capture(desktop, lumivore_exe, tmp_path / "own.png", "--class", "XTermShots",
                  "--own-pixels")
    client = capture(desktop, lumivore_exe, tmp_path / "client.png", "--class", "XTermShots",
                     "--client")
    for name, picture in (("whole", whole), ("own", own)):
        assert picture.size == frame, (name, picture.size)
        assert differing(picture, witness) == 0, name
        assert not black_rows(picture), (name, black_rows(picture)[:5])
    # The window's own area is X's, below the title bar as it is on the screen.
    assert client.size == (w, h)
    assert client.tobytes() == whole.crop((left, top, left + w, top + h)).tobytes()
    assert desktop.xwayland_running()


def test_window_made_see_through_keeps_its_title_bar(kwin_shots_desktop, lumivore_exe,
                                                     tmp_path):
    desktop = kwin_shots_desktop
    term = terminal(desktop, "XTermFaint", "#c08040")
    kwin_shot(desktop, term)  # KWin shows it whole
    opaque = capture(desktop, lumivore_exe, tmp_path / "opaque.png", "--class", "XTermFaint")
    desktop.x("xprop", "-id", str(term), "-f", "_NET_WM_WINDOW_OPACITY", "32c",
              "-set", "_NET_WM_WINDOW_OPACITY", "0x80000000")
    assert wait_until(lambda: desktop.window_shot(term)[1] < 255, 10), \
        "KWin does not draw the terminal see-through"
    top = desktop.frame_extents(term)[2]
    for options in ([], ["--own-pixels"]):
        faint = capture(desktop, lumivore_exe, tmp_path / "faint.png", "--class", "XTermFaint",
                        *options)
        assert faint.size == opaque.size, options
        # The title bar as before, but for rounding (KWin's half-strength colours, such as
        # the background's 192, do not all come back whole), and for its rounded corners,
        # where KWin's shadow shows through.
        corners = [(x, y) for y in range(5) for x in (*range(5), *range(faint.width - 5,
                                                                         faint.width))]
        off = [(x, y) for y in range(top) for x in range(faint.width)
               if max(abs(p - q) for p, q in zip(faint.getpixel((x, y)),
                                                   opaque.getpixel((x, y)))) > 3]
        assert set(off) <= set(corners), (options, off[:10])
        # The window's own area is X's own pixels, exactly.
        assert differing(faint.crop((0, top, faint.width, faint.height)),
                         opaque.crop((0, top, faint.width, faint.height))) == 0, options
    assert desktop.xwayland_running()


def test_kwin_gives_the_title_bar_to_the_program_its_desktop_entry_names(kwin_desktop,
                                                                        lumivore_exe, tmp_path):
    desktop = kwin_desktop
    term = terminal(desktop, "XTermTrusted")
    left, right, top, bottom = desktop.frame_extents(term)
    _, _, w, h = desktop.client_geometry(term)
    desktop.trusted_exe.parent.mkdir(exist_ok=True)
    trusted = conftest.copy_executable(lumivore_exe, desktop.trusted_exe)
    named = capture(desktop, str(trusted), tmp_path / "named.png", "--class", "XTermTrusted")
    unnamed = capture(desktop, lumivore_exe, tmp_path / "unnamed.png", "--class", "XTermTrusted")
    assert named.size == (left + w + right, top + h + bottom)
    assert unnamed.size == (w, h)
    assert named.crop((left, top, left + w, top + h)).tobytes() == unnamed.tobytes()
    # The title bar KWin draws: its own colours, no row of black.
    title = named.crop((0, 0, named.width, top))
    assert all(any(title.getpixel((x, y)) != (0, 0, 0) for x in range(title.width))
               for y in range(top))
    assert len(set(title.getdata())) > 4
    assert desktop.xwayland_running()


def test_wand_on_an_x_window_gives_the_title_bar_kwin_draws(kwin_shots_desktop, new_copy):
    desktop = kwin_shots_desktop
    term = terminal(desktop, "XTermWand")
    _, win = start_lumivore(desktop, new_copy, SimpleNamespace(address=desktop.bus_address))
    tx, ty, tw, th = desktop.client_geometry(term)
    lx, ly, lw, lh = desktop.client_geometry(desktop.frame(win))
    aim = next((x, y) for y in range(ty + 5, ty + th, 10) for x in range(tx + 5, tx + tw, 10)
               if not (lx <= x < lx + lw and ly <= y < ly + lh))
    drag_wand(desktop, win, aim)
    # KWin's picture of the terminal as it is now, inactive beside Lumivore's window: the
    # view shows its top-left part, title bar and all, from its corner.
    witness = kwin_shot(desktop, term)
    w, h = min(100, witness.width), min(desktop.frame_extents(term)[2] + 10, witness.height)
    expected = [witness.crop((0, y, w, y + 1)).tobytes() for y in range(h)]
    assert wait_until(lambda: desktop.map_state(win) == "IsViewable" and
                      view(desktop, win, w, h) == expected, 10), \
        "the view does not show the terminal with KWin's title bar"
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
