"""End to end in a Wayland session: Lumivore as an X client of Xwayland under weston's
headless compositor, driven through XTEST, checked through the windows' own contents
(the root of a rootless Xwayland holds no pixels)."""
import json
import re
import subprocess

import pytest
from PIL import Image

import conftest
from conftest import FakePortal, wait_until

VIEW_TOP = 42 + 25 + 25  # tool panel, class-name row, text row


def rgba_crop(image, x, y, w, h):
    width, _, data = image
    return [data[((y + r) * width + x) * 4:((y + r) * width + x + w) * 4] for r in range(h)]


def rgb(rows):
    """The colour bytes of RGBA rows, without the alpha."""
    return [bytes(b for i, b in enumerate(row) if i % 4 != 3) for row in rows]


def opaque_box(image):
    """(left, top, right, bottom) of the wholly opaque pixels of an RGBA image."""
    width, height, data = image
    xs, ys = [], []
    for y in range(height):
        for x in range(width):
            if data[(y * width + x) * 4 + 3] == 255:
                xs.append(x)
                ys.append(y)
    return min(xs), min(ys), max(xs) + 1, max(ys) + 1


def drag_wand(desktop, win, aim, on_the_wand=None, before_release=None, steps=8, place=None):
    """Presses on the wand of Lumivore's window `win`, drags it to `aim` in `steps` moves
    and releases it there; `on_the_wand` runs once the button is down, before the drag,
    and `before_release` while the button is still held over `aim`. The window's client
    geometry is read now, unless given as `place`."""
    cx, cy, cw, _ = place or desktop.client_geometry(win)
    desktop.xtest(("move", cx + cw - 21, cy + 21), ("down", 1))
    if on_the_wand:
        on_the_wand()
    for step in range(1, steps + 1):
        desktop.xtest(("move", cx + cw - 21 + (aim[0] - cx - cw + 21) * step // steps,
                       cy + 21 + (aim[1] - cy - 21) * step // steps))
    if before_release:
        before_release()
    desktop.xtest(("up", 1))


def settled_place(desktop, win, timeout=15):
    """The client geometry of the viewable window `win` once four reads in a row agree,
    or None."""
    seen = []

    def settled():
        if desktop.map_state(win) != "IsViewable":
            seen.clear()
            return False
        seen.append(desktop.client_geometry(win))
        return len(seen) > 3 and len(set(seen[-4:])) == 1

    return seen[-1] if wait_until(settled, timeout, interval=0.1) else None


def shown_size(desktop, win):
    """The size of the opaque part of the window's frame, or None."""
    image = desktop.window_image(desktop.frame(win))
    if not image[2] or 255 not in image[2][3::4]:
        return None  # resized while being read, or not painted yet
    left, top, right, bottom = opaque_box(image)
    return right - left, bottom - top


@pytest.mark.parametrize("ini, size", [
    ("", (220, 240)),
    ("[General]\nWinWidth=300\nWinHeight=260\n", (300, 260)),
    ("[General]\nWinWidth=100\nWinHeight=250\n", (218, 250)),
], ids=["default", "stored", "below-minimum"])
def test_window_keeps_its_size_and_minimum_inside_westons_frame(weston_desktop, new_copy,
                                                                ini, size):
    """weston draws a see-through shadow around its frames; the size the user sees is
    the frame's opaque part."""
    desktop = weston_desktop
    app = new_copy(desktop)
    if ini:
        app.write_ini(ini)
    app.start()
    win = app.wait_window()
    seen = []

    def outer():
        seen.append(shown_size(desktop, win))
        return seen[-1] == size

    assert wait_until(outer, 10), f"the window shows as {seen[-1]}, not {size}"
    # The minimum the window manager is told keeps the same frame at 218 wide.
    hints = desktop.x("xprop", "-id", str(win), "WM_NORMAL_HINTS")
    minimum = int(re.search(r"minimum size: (\d+) by", hints).group(1))
    _, _, client_width, _ = desktop.client_geometry(win)
    assert minimum + size[0] - client_width == 218


def test_wand_capture_of_an_xterm_gives_its_own_pixels_and_xwayland_survives(weston_desktop,
                                                                             new_copy):
    desktop = weston_desktop
    # Yellow, with its text and cursor: what a black root grab cannot give.
    term = conftest.start_client(
        desktop, ["xterm", "-class", "XTermWayland", "-title", "wayland me", "-bg", "yellow",
                  "-geometry", "50x8", "-e", "sh", "-c",
                  "printf 'Lumivore on Xwayland\\033[?25l'; sleep 120"], "XTermWayland")
    frame = desktop.frame(term)
    assert frame != term, "weston draws the frame of an X client as its parent X window"

    def painted():
        image = desktop.window_image(frame)
        again = desktop.window_image(frame)
        return image if image[2] and image == again else None

    frame_image = wait_until(painted, 10)
    assert frame_image, "the terminal's frame did not settle"

    app = new_copy(desktop)
    app.start()
    win = app.wait_window()
    assert desktop.xwayland_running(), "Xwayland died when Lumivore started"

    cx, cy, cw, _ = desktop.client_geometry(win)
    tx, ty, tw, th = desktop.client_geometry(term)
    lumivore_frame = desktop.frame(win)
    lx, ly, lw, lh = desktop.client_geometry(lumivore_frame)
    # weston places X windows as it likes: aim at a part of the terminal that
    # Lumivore's frame (its see-through shadow included) does not cover.
    free = [(x, ty + th // 2) for x in (tx + tw - 20, tx + 20)]
    free = [(x, y) for x, y in free if not (lx <= x < lx + lw and ly <= y < ly + lh)]
    assert free, "Lumivore's window covers the whole terminal"
    aim = free[0]

    drag_wand(desktop, win, aim)

    # The picture is the frame as drawn, cut to its opaque part (the shadow
    # around it is see-through); the view shows it from its top-left corner.
    left, top, right, bottom = opaque_box(frame_image)
    w, h = min(100, right - left), min(40, bottom - top)
    expected = rgb(rgba_crop(frame_image, left, top, w, h))

    def view_shows_it():
        if desktop.map_state(win) != "IsViewable":
            return False
        return rgb(rgba_crop(desktop.window_image(win), 0, VIEW_TOP, w, h)) == expected

    assert wait_until(view_shows_it, 10), "the view does not show the terminal's own pixels"
    assert desktop.xwayland_running(), "Xwayland died during the capture"


# -- pictures of what X does not show, through the desktop portal -----------------------

STATUS_HEIGHT = 19


def view(desktop, win, w, h, top=VIEW_TOP):
    """The colours of the view's top-left w x h pixels (the view beginning at `top`)."""
    return rgb(rgba_crop(desktop.window_image(win), 0, top, w, h))


def status_line(desktop, win):
    """The status bar's left 180 pixels, the start of its text's picture (alike in
    windows of other widths)."""
    image = desktop.window_image(win)
    return rgb(rgba_crop(image, 0, image[1] - STATUS_HEIGHT, min(180, image[0]), STATUS_HEIGHT))


def has_text(strip):
    """Whether a strip of the window shows more than its background and border."""
    pixels = b"".join(strip)
    return len({pixels[i:i + 3] for i in range(0, len(pixels), 3)}) > 4


def settled_view(desktop, win, w, h, top=VIEW_TOP):
    """The view's pixels once two reads a timer tick apart agree."""
    seen = [view(desktop, win, w, h, top)]

    def still():
        seen.append(view(desktop, win, w, h, top))
        return seen[-1] == seen[-2] and seen[-1][0]

    assert wait_until(still, 10, interval=0.15), "the view does not settle"
    return seen[-1]


def empty_desktop_point(desktop, win):
    """A point of weston's desktop that no X window covers: across the screen from
    Lumivore's frame (its shadow included)."""
    fx, fy, fw, fh = desktop.client_geometry(desktop.frame(win))
    x = 1700 if fx + fw < 1500 else 150
    y = 950 if fy + fh < 850 else 100
    return x, y


def make_png(path, size, seed):
    """A picture every pixel of which tells its place."""
    w, h = size
    image = Image.new("RGB", size)
    image.putdata([((x * 7 + seed) % 256, (y * 11 + seed) % 256, (x * y + seed) % 256)
                   for y in range(h) for x in range(w)])
    image.save(path)
    return [bytes(b for x in range(w) for b in image.getpixel((x, y))) for y in range(h)]


def start_lumivore(desktop, new_copy, portal=None, ini=None, size=(220, 240)):
    app = new_copy(desktop)
    if ini:
        app.write_ini(ini)
    env = dict(desktop.env, DBUS_SESSION_BUS_ADDRESS=portal.address) if portal else None
    proc = app.start(env)
    win = app.wait_window()
    # Placed in its frame at `size` (None: at a size that holds still), painted and
    # settled: a press on the wand before that may find no capture tool, and the window
    # may still change. weston's frame is an X window with a see-through shadow;
    # mutter's frame tells its decorations.
    sizes = [None]

    def placed():
        if desktop.wm == "weston":
            sizes.append(shown_size(desktop, win))
        else:
            extents = desktop.frame_extents(win)
            _, _, w, h = desktop.client_geometry(win)
            sizes.append(extents and (w + extents[0] + extents[1], h + extents[2] + extents[3]))
        if size is None:
            return sizes[-1] is not None and sizes[-1] == sizes[-2]
        return sizes[-1] == size

    assert wait_until(placed, 15)
    seen = [None]

    def painted():
        image = desktop.window_image(win)
        panel = rgba_crop(image, 0, 0, image[0], 42) if image[2] else []
        seen.append(panel)
        return has_text(panel) and seen[-1] == seen[-2]

    assert wait_until(painted, 15, interval=0.2), "Lumivore's window is not painted"
    return proc, win


def capture_portal_picture(desktop, new_copy, png, size, seed):
    """Starts Lumivore with the tests' portal answering with a picture saved as `png`,
    drops the wand on the desktop and waits until the view shows that picture. Returns
    the portal, the window, the picture's rows and the file's bytes as saved."""
    portal = FakePortal(desktop, png.parent)
    expected = make_png(png, size, seed)
    stored = png.read_bytes()
    portal.answer(f"file {png}")
    _, win = start_lumivore(desktop, new_copy, portal)
    drag_wand(desktop, win, empty_desktop_point(desktop, win))
    assert wait_until(lambda: desktop.map_state(win) == "IsViewable" and
                      view(desktop, win, *size) == expected, 20), \
        "the portal's picture is not the working image"
    return portal, win, expected, stored


def test_wand_dropped_on_the_desktop_takes_the_portals_picture(weston_desktop, new_copy,
                                                              tmp_path):
    desktop = weston_desktop
    png = tmp_path / "desktop shot.png"
    portal, win, _, stored = capture_portal_picture(desktop, new_copy, png, (120, 80), 40)
    calls = portal.calls()
    assert len(calls) == 1, calls
    assert calls[0]["parent_window"] == "" and calls[0]["options"]["interactive"] is True
    # The picture's size in the status line, and the file left where the desktop put it.
    assert wait_until(lambda: has_text(status_line(desktop, win)), 10)
    assert png.read_bytes() == stored
    assert desktop.xwayland_running()


@pytest.mark.timeout(240)  # six starts of Lumivore
def test_no_picture_from_the_desktop_changes_nothing_and_says_why(weston_desktop, new_copy,
                                                                 tmp_path):
    desktop = weston_desktop
    portal = FakePortal(desktop, tmp_path)

    def capture(answer, bus=True):
        """Drops the wand of a new Lumivore on the desktop while the portal answers
        `answer`; returns the status line once the window is back, after checking that
        the view kept what it showed at the release. (weston places the window anew
        each time it is shown again: a new copy for each drop keeps the drag simple.)"""
        if answer:
            portal.answer(answer)
        calls = len(portal.calls()) if portal.proc in desktop.procs else 0
        proc, win = start_lumivore(desktop, new_copy, portal if bus else None)
        shown = []
        before = view(desktop, win, 200, 90)
        # The wand rests on Lumivore's own window until the view, black at the start,
        # previews the window, so that the view holds a preview when the wand is
        # dropped on the desktop; it goes there in one move, over nothing else that
        # could be previewed on the way.
        drag_wand(desktop, win, empty_desktop_point(desktop, win),
                  on_the_wand=lambda: wait_until(lambda: has_text(view(desktop, win, 200, 90)),
                                                 10) or pytest.fail(
                      f"{answer}: the press on the wand did not start a capture"),
                  before_release=lambda: shown.append(settled_view(desktop, win, 200, 90)),
                  steps=1)
        assert has_text(shown[0]) and shown[0] != before, f"{answer}: no preview in the view"
        lines = [None]

        def message():
            lines.append(status_line(desktop, win) if desktop.map_state(win) == "IsViewable"
                         else None)
            return lines[-1] is not None and lines[-1] == lines[-2] and has_text(lines[-1])

        assert wait_until(message, 20, interval=0.15), f"{answer}: no message"
        if portal.proc in desktop.procs:
            assert len(portal.calls()) == calls + 1
        # The view is back as before the press: no picture, no preview kept.
        assert wait_until(lambda: view(desktop, win, 200, 90) == before, 10), \
            f"{answer}: the picture changed"
        conftest.stop_group(proc)
        return lines[-1]

    cancelled = capture("cancel")
    failed = capture("fail")
    # Only a local file is read, whatever the portal says.
    assert capture("uri https://example.org/shot.png") == failed
    assert capture(f"uri file://elsewhere{tmp_path}/shot.png") == failed
    portal.leave()
    no_portal = capture(None)
    assert len({bytes(b"".join(s)) for s in (cancelled, failed, no_portal)}) == 3, \
        "the three outcomes do not say three things"
    # Without any session bus: the same words as without a portal.
    assert capture(None, bus=False) == no_portal
    assert desktop.xwayland_running()


def check_no_picture_keeps_the_earlier_one(desktop, new_copy, tmp_path):
    """After a picture from the tests' portal, a cancel and a failure of the portal each
    leave that picture in the view, byte for byte, and say so in the status line."""
    portal, win, expected, _ = capture_portal_picture(desktop, new_copy, tmp_path / "earlier.png",
                                                      (120, 80), 90)
    assert wait_until(lambda: has_text(status_line(desktop, win)), 10)
    size_line = status_line(desktop, win)

    line = size_line
    for answer in ("cancel", "fail"):
        portal.answer(answer)
        calls = len(portal.calls())
        # The desktop may still be placing the window it showed again: the drag starts
        # where the window has come to rest.
        place = settled_place(desktop, win)
        assert place, f"{answer}: the window did not come to rest"
        # While the wand is held, the view previews Lumivore's own window.
        drag_wand(desktop, win, empty_desktop_point(desktop, win),
                  on_the_wand=lambda: wait_until(
                      lambda: view(desktop, win, 120, 80) != expected, 10) or pytest.fail(
                      "the press on the wand did not start a capture"), steps=1, place=place)
        assert wait_until(lambda: len(portal.calls()) == calls + 1, 20), answer
        # Each answer says something of its own: the line changes from the one before.
        assert wait_until(lambda: desktop.map_state(win) == "IsViewable" and
                          has_text(status_line(desktop, win)) and
                          status_line(desktop, win) != line, 20), \
            f"{answer}: no message"
        line = status_line(desktop, win)
        assert wait_until(lambda: view(desktop, win, 120, 80) == expected, 10), \
            f"{answer}: the earlier picture is gone"
    assert desktop.xwayland_running()


def test_a_cancel_keeps_the_earlier_picture_byte_for_byte(weston_desktop, new_copy, tmp_path):
    check_no_picture_keeps_the_earlier_one(weston_desktop, new_copy, tmp_path)


def check_place_kept_through_captures(desktop, new_copy, tmp_path, through_desktop=True):
    """Three captures (an X window beside Lumivore's window, the desktop through the
    tests' portal, or with `through_desktop` false another part of that X window, then
    the X window again), each drag started where the window was at first: after each,
    the window is there."""
    portal = FakePortal(desktop, tmp_path)
    png = tmp_path / "shot.png"
    make_png(png, (60, 40), 7)
    portal.answer(f"file {png}")
    term = conftest.start_client(
        desktop, ["xterm", "-class", "XTermPlace", "-bg", "yellow", "-geometry", "100x30",
                  "-e", "sleep", "120"], "XTermPlace")
    _, win = start_lumivore(desktop, new_copy, portal)
    # Read once: every drag starts where the wand was at first.
    place = desktop.client_geometry(win)
    lx, ly, lw, lh = desktop.client_geometry(desktop.frame(win))
    tx, ty, tw, th = desktop.client_geometry(term)
    aims = [(x, y) for y in range(ty + 10, ty + th, 40) for x in range(tx + 10, tx + tw, 40)
            if not (lx <= x < lx + lw and ly <= y < ly + lh)]
    assert aims, "Lumivore's window covers the terminal"
    targets = [aims[0], empty_desktop_point(desktop, win) if through_desktop else aims[-1],
               aims[0]]
    for n, aim in enumerate(targets, 1):
        calls = len(portal.calls())
        drag_wand(desktop, win, aim, place=place)
        if through_desktop and n == 2:
            assert wait_until(lambda: len(portal.calls()) == calls + 1, 20)
        seen = []

        def back_in_place():
            if desktop.map_state(win) != "IsViewable":
                return False
            seen.append(desktop.client_geometry(win))
            return len(seen) > 3 and seen[-4:] == [place] * 4

        assert wait_until(back_in_place, 15, interval=0.1), \
            f"capture {n}: the window moved from {place} to {seen[-1:] or 'nowhere'}"
    assert desktop.xwayland_running()


@pytest.mark.timeout(120)
@pytest.mark.parametrize("through_desktop", [
    False,
    pytest.param(True, marks=pytest.mark.xfail(
        strict=True, reason="weston places an X window that is mapped again anew, and "
        "ignores the moves of its X clients; a capture through the desktop hides the window")),
], ids=["x-windows", "through-the-desktop"])
def test_window_stays_where_it_was_through_captures(weston_desktop, new_copy, tmp_path,
                                                    through_desktop):
    """X windows are read covered or not: their captures leave the window on the screen,
    where weston keeps it."""
    check_place_kept_through_captures(weston_desktop, new_copy, tmp_path, through_desktop)


@pytest.mark.timeout(90)
def test_what_the_window_covers_of_an_x_target_is_the_targets_own(weston_desktop, new_copy):
    """Lumivore's window stays over the target through the capture: the picture still
    holds the target's own pixels where the window covers it."""
    desktop = weston_desktop
    # weston places windows where it likes: a terminal nearly as large as the screen
    # and a window two thirds as wide and high overlap wherever they land, and part of
    # the terminal lies beside the window. The terminal is text to its middle.
    term = conftest.start_client(
        desktop, ["xterm", "-class", "XTermUnder", "-bg", "yellow", "-geometry", "310x72",
                  "-e", "sh", "-c", "for i in $(seq 400); do printf 'Under Lumivore %03d "
                  "abcdefghij ' $i; done; printf '\\033[?25l'; sleep 120"], "XTermUnder")
    # Its stored size is large; whether it comes out exact is not what is seen here
    # (now and then weston's frame gives it 6 pixels more each way).
    _, win = start_lumivore(desktop, new_copy,
                            ini="[General]\nWinWidth=1300\nWinHeight=900\n", size=None)
    frame = desktop.frame(term)
    seen = [None]

    def settled():
        seen.append(desktop.window_image(frame))
        return seen[-1][2] and seen[-1] == seen[-2]

    assert wait_until(settled, 10, interval=0.2), "the terminal's frame did not settle"
    left, top, right, bottom = opaque_box(seen[-1])
    fx, fy, _, _ = desktop.client_geometry(frame)
    cx, cy, cw, ch = desktop.client_geometry(win)
    # The view's top-left part, which shows the picture's top-left part.
    w, h = min(right - left, cw - 30), min(bottom - top, ch - VIEW_TOP - 60)
    shown = (fx + left, fy + top, fx + left + w, fy + top + h)
    lx, ly, lw, lh = desktop.client_geometry(desktop.frame(win))
    ll, lt, lr, lb = opaque_box(desktop.window_image(desktop.frame(win)))
    mine = (lx + ll, ly + lt, lx + lr, ly + lb)
    covered = (max(shown[0], mine[0]), max(shown[1], mine[1]), min(shown[2], mine[2]),
               min(shown[3], mine[3]))
    assert covered[0] < covered[2] and covered[1] < covered[3] and \
        desktop.is_above(win, term), f"Lumivore's window {mine} does not cover {shown}"
    aims = [(x, fy + (top + bottom) // 2) for x in range(fx + right - 10, fx + left, -20)
            if not lx <= x < lx + lw]
    assert aims, "Lumivore's window covers the whole terminal"
    expected = rgb(rgba_crop(seen[-1], left, top, w, h))

    drag_wand(desktop, win, aims[0])

    def view_shows_it():
        return desktop.map_state(win) == "IsViewable" and view(desktop, win, w, h) == expected

    assert wait_until(view_shows_it, 10), "the view does not show the terminal's own pixels"
    assert desktop.client_geometry(win) == (cx, cy, cw, ch)
    assert desktop.xwayland_running()


# -- the command line where the desktop shows windows X does not hold -------------------

def test_command_line_says_what_works_for_the_screen_and_where_no_x_window_is(
        weston_desktop, lumivore_exe, tmp_path):
    desktop = weston_desktop
    term = conftest.start_client(
        desktop, ["xterm", "-class", "XTermCli", "-geometry", "40x5", "-e", "sleep", "120"],
        "XTermCli")
    tx, ty, tw, th = desktop.client_geometry(term)
    # weston's bare desktop, across the screen from the terminal.
    free = empty_desktop_point(desktop, term)
    out = tmp_path / "screen.png"

    def run(*args):
        done = subprocess.run([lumivore_exe, *args], env=desktop.env, capture_output=True,
                              text=True, timeout=20)
        return done.returncode, done.stdout, done.stderr.splitlines()

    status, _, lines = run("capture", "--screen", "-o", str(out))
    assert status == 1 and len(lines) == 1, lines
    assert "the screen cannot be read here" in lines[0] and "--class" in lines[0], lines
    assert not out.exists()
    at = f"{free[0]},{free[1]}"
    for args in (["inspect", "--at", at], ["inspect", "--json", "--at", at]):
        status, stdout, lines = run(*args)
        assert (status, stdout, len(lines)) == (1, "", 1), (args, stdout, lines)
        assert f"no X window is at {at}" in lines[0] and "--class" in lines[0], lines
    # An X window is still found where it is, and captured.
    status, stdout, lines = run("inspect", "--json", "--at", f"{tx + tw // 2},{ty + th // 2}")
    assert status == 0 and json.loads(stdout)["class"] == "XTermCli", lines
    status, _, lines = run("capture", "--class", "XTermCli", "-o", str(out))
    assert status == 0 and Image.open(out).size[0] >= tw, lines
    assert desktop.xwayland_running()
