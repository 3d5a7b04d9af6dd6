"""End to end: "lumivore capture" and "lumivore inspect" from a script, on Xvfb
with a window manager (and without one), checked against what other tools
read from the same X server: the screen through ImageMagick's import, window
facts through xprop and xwininfo, the clipboard through xclip."""
import fcntl
import json
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

import pytest

from conftest import WM, copy_executable, not_under, start_client, stop_group, wait_until

KEEPER = os.environ.get("LUMIVORE_CLIPBOARD_KEEPER", "")


def crop(shot, x, y, w, h):
    width, _, pixels = shot
    return b"".join(pixels[((y + r) * width + x) * 3:((y + r) * width + x + w) * 3]
                    for r in range(h))


def decode(data):
    """(width, height, RGB bytes) of an encoded picture, through ImageMagick."""
    if not data:
        return 0, 0, b""
    done = subprocess.run(["convert", "-", "-depth", "8", "ppm:-"], input=data,
                          capture_output=True, timeout=20)
    parts = done.stdout.split(maxsplit=4)
    if done.returncode or len(parts) < 5:
        return 0, 0, b""
    return int(parts[1]), int(parts[2]), parts[4]


def run(desktop, exe, *args, env=None, timeout=20):
    return subprocess.run([exe, *args], env=env or desktop.env, capture_output=True,
                          timeout=timeout)


def still_term(desktop, cls, geometry="50x8+40+40", title=None, bg="yellow"):
    """An xterm that shows a fixed text and no cursor, so its pixels stand still."""
    cmd = ["xterm", "-class", cls, "-bg", bg, "-geometry", geometry]
    if title:
        cmd += ["-title", title]
    cmd += ["-e", "sh", "-c", f"printf '{cls} from a script\\033[?25l'; sleep 600"]
    win = start_client(desktop, cmd, cls)
    # Placed, painted, and with the pointer away from it.
    desktop.x("xdotool", "mousemove", "1900", "1070")
    return win


def rects(desktop, win):
    """(outer, client) rectangles of a window: outer with the window manager's
    frame, or without one with the window's own X border, which it shows on
    the screen. xwininfo's upper-left corner is that of the border (which i3,
    for one, gives its clients)."""
    x, y, w, h = desktop.client_geometry(win)
    b = int(re.search(r"Border width:\s+(\d+)", desktop.x("xwininfo", "-id", str(win))).group(1))
    whole = desktop.outer_geometry(win) if desktop.wm else (x, y, w + 2 * b, h + 2 * b)
    return whole, (x + b, y + b, w, h)


def screen_rect(desktop, rect):
    """The pixels of `rect` on the screen once the screen stands still."""
    return crop(desktop.settled_screenshot(), *rect)


def assert_capture_equals_screen(desktop, data, rect, before):
    """`data` holds exactly the screen's pixels in `rect`, as they were just
    before or are just after the capture."""
    got = decode(data)
    assert got[:2] == rect[2:], f"size {got[:2]}, expected {rect[2:]}"
    assert got[2] in (before, screen_rect(desktop, rect)), "pixels differ from the screen"


@pytest.fixture(scope="module")
def exe(tmp_path_factory):
    """A private copy of the executable: the clipboard's keeper is found by it."""
    built = os.environ.get("LUMIVORE_EXE")
    if not built or not os.access(built, os.X_OK):
        pytest.fail("LUMIVORE_EXE must name the built lumivore executable")
    copy = tmp_path_factory.mktemp("cli") / "lumivore"
    copy_executable(built, copy)
    return str(copy)


@pytest.fixture
def term(managed_desktop):
    """A terminal to capture, closed after the test."""
    desktop = managed_desktop
    win = still_term(desktop, "LumiCli", title="lumivore cli target")
    proc = desktop.procs[-1]
    yield win
    if proc in desktop.procs:
        desktop.procs.remove(proc)
        stop_group(proc)


@pytest.mark.parametrize("how", ["class", "title", "title-prefix", "title-suffix",
                                 "class-and-title", "id", "hex-id", "active", "pointer"])
def test_capture_of_each_target_to_a_file_equals_the_window_on_screen(managed_desktop, term,
                                                                       exe, tmp_path,
                                                                       how):
    desktop = managed_desktop
    rect = desktop.outer_geometry(term)
    target = {
        "class": ["--class", "LumiCli"],
        "title": ["--title", "lumivore cli target"],
        "title-prefix": ["--title", "lumivore cli*"],
        "title-suffix": ["--title", "*cli target"],
        "class-and-title": ["--class", "LumiCli", "--title", "lumi*"],
        "id": ["--window", str(term)],
        "hex-id": ["--window", hex(term)],
        "active": ["--active"],
        "pointer": [],  # the default
    }[how]
    if how == "active":
        desktop.x("xdotool", "windowactivate", "--sync", str(term))
        assert wait_until(lambda: desktop.active_window() == term, 5)
    if how == "pointer":
        desktop.x("xdotool", "mousemove", str(rect[0] + rect[2] // 2), str(rect[1] + rect[3] // 2))
    before = screen_rect(desktop, rect)
    out = tmp_path / "shot.png"
    done = run(desktop, exe, "capture", *target, "-o", str(out))
    assert done.returncode == 0, done.stderr
    assert done.stdout == b"" and done.stderr == b""
    assert_capture_equals_screen(desktop, out.read_bytes(), rect, before)
    desktop.x("xdotool", "mousemove", "1900", "1070")


def test_capture_to_standard_output_and_client_area(desktop, exe, tmp_path):
    win = still_term(desktop, "LumiPipe", geometry="40x6+200+300", bg="cyan")
    whole, client = rects(desktop, win)
    before = screen_rect(desktop, whole)
    done = run(desktop, exe, "capture", "--class", "LumiPipe", "-o", "-")
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(b"\x89PNG")
    assert_capture_equals_screen(desktop, done.stdout, whole, before)

    before = screen_rect(desktop, client)
    done = run(desktop, exe, "capture", "--class", "LumiPipe", "--client", "-o", "-")
    assert done.returncode == 0, done.stderr
    assert_capture_equals_screen(desktop, done.stdout, client, before)
    assert client != whole, "the frame or border should add to the window"
    stop_group(desktop.procs.pop())


def test_whole_screen_and_the_other_file_types(managed_desktop, term, exe, tmp_path):
    desktop = managed_desktop

    # The bottom of the screen is left out: fluxbox shows a ticking clock there.
    top = (0, 0, 1920, 1000)

    def screen_as_captured():
        # The window manager may still repaint a frame after the terminal
        # came up: a capture between two equal screens shows the screen.
        before = screen_rect(desktop, top)
        done = run(desktop, exe, "capture", "--screen", "-o", str(tmp_path / "all.bmp"))
        assert done.returncode == 0, done.stderr
        data = (tmp_path / "all.bmp").read_bytes()
        assert data.startswith(b"BM")
        width, height, pixels = decode(data)
        assert (width, height) == (1920, 1080)
        return (before == screen_rect(desktop, top) and
                crop((width, height, pixels), *top) == before)

    assert wait_until(screen_as_captured, 20, interval=0.5)
    # Each type by its extension, in any letter case, with the quality for JPEG.
    for name, magic in [("a.JPG", b"\xff\xd8"), ("a.gif", b"GIF8"), ("a.tif", b"II*\0"),
                        ("a.jpeg", b"\xff\xd8"), ("a.tiff", b"II*\0"), ("a.TIFF", b"II*\0"),
                        ("a.jfif", b"\xff\xd8")]:
        done = run(desktop, exe, "capture", "--window", str(term), "--quality", "50",
                   "-o", str(tmp_path / name))
        assert done.returncode == 0, (name, done.stderr)
        assert (tmp_path / name).read_bytes().startswith(magic), name
    w, h, _ = decode((tmp_path / "a.JPG").read_bytes())
    assert (w, h) == desktop.outer_geometry(term)[2:]


@not_under("i3", reason="i3 tiles the windows side by side: none covers another")
def test_covered_window_with_its_own_pixels_equals_its_uncovered_picture(managed_desktop,
                                                                          exe,
                                                                          tmp_path):
    desktop = managed_desktop
    win = still_term(desktop, "LumiCovered", geometry="50x8+600+500", bg="pink")
    # Another window takes the focus, so the terminal's frame looks the same
    # before and after it is covered.
    logo = start_client(desktop, ["xlogo", "-geometry", "200x150+1500+800"], "XLogo")
    assert wait_until(lambda: desktop.active_window() == logo, 5)
    rect = desktop.outer_geometry(win)
    uncovered = screen_rect(desktop, rect)
    # Uncovered, its own pixels are those the screen shows.
    own = run(desktop, exe, "capture", "--window", str(win), "--own-pixels", "-o", "-")
    assert own.returncode == 0, own.stderr
    assert decode(own.stdout) == (rect[2], rect[3], uncovered)
    # Now over the middle of the terminal.
    desktop.x("xdotool", "windowmove", "--sync", str(logo), str(rect[0] + 60), str(rect[1] + 30))
    assert wait_until(lambda: screen_rect(desktop, rect) != uncovered, 5), "not covered"

    plain = run(desktop, exe, "capture", "--window", str(win), "-o", "-")
    assert plain.returncode == 0, plain.stderr
    assert decode(plain.stdout)[2] != uncovered, "the plain capture shows what covers it"
    own = run(desktop, exe, "capture", "--window", str(win), "--own-pixels", "-o", "-")
    assert own.returncode == 0, own.stderr
    assert decode(own.stdout) == (rect[2], rect[3], uncovered)
    # The screen is as it was: the window is back in its place, still covered.
    assert wait_until(lambda: screen_rect(desktop, rect) != uncovered, 5)
    client = desktop.client_geometry(win)
    own = run(desktop, exe, "capture", "--window", str(win), "--own-pixels", "--client",
              "-o", "-")
    assert own.returncode == 0, own.stderr
    x, y = client[0] - rect[0], client[1] - rect[1]
    assert decode(own.stdout) == (client[2], client[3],
                                  crop((rect[2], rect[3], uncovered), x, y, client[2], client[3]))
    stop_group(desktop.procs.pop())
    stop_group(desktop.procs.pop())


@not_under("i3", reason="i3 does not minimise windows")
def test_minimised_target_exits_1_with_its_reason(managed_desktop, exe, tmp_path):
    desktop = managed_desktop
    win = still_term(desktop, "LumiHidden", geometry="30x4+300+600")
    desktop.x("xdotool", "windowminimize", "--sync", str(win))
    assert wait_until(lambda: desktop.map_state(win) != "IsViewable", 5)
    out = tmp_path / "never.png"
    for extra in ([], ["--own-pixels"]):
        done = run(desktop, exe, "capture", "--class", "LumiHidden", *extra, "-o",
                   str(out))
        assert done.returncode == 1, done
        message = done.stderr.decode()
        assert message.count("\n") == 1 and message.startswith("lumivore: "), message
        assert "minimised" in message, message
        assert not out.exists()
    stop_group(desktop.procs.pop())


def test_errors_exit_with_their_status_and_leave_files_alone(managed_desktop, term,
                                                             exe, tmp_path):
    desktop = managed_desktop

    def fails(status, *args, env=None):
        done = run(desktop, exe, *args, env=env)
        assert done.returncode == status, (args, done)
        message = done.stderr.decode()
        assert message.startswith("lumivore: ") and message.count("\n") == 1, (args, message)
        assert done.stdout == b""
        return message

    assert "no window matches the class 'NoSuchClass'" in fails(
        1, "capture", "--class", "NoSuchClass", "-o", str(tmp_path / "x.png"))
    assert "no window matches the title 'nothing*'" in fails(
        1, "capture", "--title", "nothing*", "--copy")
    assert "there is no window 0x1" in fails(1, "inspect", "--window", "1")
    assert "unknown option" in fails(2, "capture", "--bogus")
    assert "cannot tell the picture's type" in fails(2, "capture", "-o", str(tmp_path / "x.tga"))
    assert not (tmp_path / "x.png").exists() and not (tmp_path / "x.tga").exists()
    # No display: the window's own message.
    env = {k: v for k, v in desktop.env.items() if k != "DISPLAY"}
    assert fails(1, "capture", "--copy", env=env) == \
        "lumivore: needs an X11 display, and DISPLAY is not set\n"
    # A file that cannot be written keeps its old content, and no other file appears.
    folder = tmp_path / "locked"
    folder.mkdir()
    old = folder / "old.png"
    old.write_bytes(b"old picture")
    folder.chmod(0o500)
    # root writes into a read-only folder: an immutable one stops it too.
    immutable = os.access(folder, os.W_OK) and subprocess.run(
        ["chattr", "+i", str(folder)], capture_output=True).returncode == 0
    try:
        if os.access(folder, os.W_OK) and not immutable:
            pytest.skip("this user writes into any folder")
        assert f"cannot write '{old}': " in fails(1, "capture", "--window", str(term), "-o",
                                                  str(old))
        assert old.read_bytes() == b"old picture"
        assert sorted(p.name for p in folder.iterdir()) == ["old.png"]
    finally:
        if immutable:
            subprocess.run(["chattr", "-i", str(folder)], capture_output=True)
        folder.chmod(0o700)
    # A name no shell would leave alone is just a name.
    odd = tmp_path / "-o $(touch pwned); 'x'.png"
    done = run(desktop, exe, "capture", "--window", str(term), "-o", str(odd))
    assert done.returncode == 0, done.stderr
    assert odd.read_bytes().startswith(b"\x89PNG")
    assert not (tmp_path / "pwned").exists() and not os.path.exists("pwned")


def test_works_while_lumivore_runs_and_opens_no_window(managed_desktop, term, new_copy,
                                                       exe, tmp_path):
    desktop = managed_desktop
    app = new_copy(desktop)
    app.write_ini("[General]\nWinLeft=900\nWinTop=100\n")
    proc = app.start()
    main = app.wait_window()
    windows = set(desktop.search("--name", "."))
    done = run(desktop, exe, "capture", "--class", "TLumivoreForm", "-o",
               str(tmp_path / "main.png"))
    assert done.returncode == 0, done.stderr
    assert decode((tmp_path / "main.png").read_bytes())[:2] == desktop.outer_geometry(main)[2:]
    assert set(desktop.search("--name", ".")) == windows
    assert proc.poll() is None, "the running copy was disturbed"


def test_capture_runs_without_qt(managed_desktop, term, exe, tmp_path):
    """The commands start in a fraction of the window's time: they load neither Qt nor the
    window's module (only --copy does, for the clipboard's keeper), nor libhwy, whose start-up
    calibrates a timer, nor for a PNG the codec module and the fifteen libraries behind it, nor
    libX11, which only titles in COMPOUND_TEXT and --geometry need."""
    desktop = managed_desktop
    out = tmp_path / "noqt.png"
    proc = subprocess.Popen([exe, "capture", "--window", str(term), "--delay", "1.5", "-o",
                             str(out)], env=desktop.env, stderr=subprocess.PIPE)

    def maps():
        try:
            with open(f"/proc/{proc.pid}/maps") as f:
                return f.read()
        except OSError:
            return ""
    try:
        # Loaded and waiting out its delay.
        assert wait_until(lambda: "libxcb.so" in maps(), 5)
        loaded = maps()
    finally:
        _, err = proc.communicate(timeout=20)
    assert proc.returncode == 0, err
    for library in ("libQt6", "liblumivore-window", "libhwy", "liblumivore-codecs", "libjpeg",
                    "libpng", "libtiff", "libgif", "libwebp", "libjpegxr", "libimagequant", "libX11"):
        assert library not in loaded
    assert out.read_bytes().startswith(b"\x89PNG")


def test_without_its_codec_module_only_png_and_bmp_are_written(managed_desktop, term, exe,
                                                                tmp_path):
    """An executable whose codec module is missing (a broken installation) still writes PNG and
    BMP, which need no module, and fails on the other types, saying which file is missing,
    without leaving a file behind."""
    desktop = managed_desktop
    alone = tmp_path / "alone" / "lumivore"
    alone.parent.mkdir()
    shutil.copy2(exe, alone)
    for name, magic in [("a.png", b"\x89PNG"), ("a.bmp", b"BM")]:
        done = run(desktop, str(alone), "capture", "--window", str(term), "-o",
                   str(tmp_path / name))
        assert done.returncode == 0, (name, done.stderr)
        assert (tmp_path / name).read_bytes().startswith(magic)
    for name in ("a.jpg", "a.tif", "a.gif", "a.wdp"):
        done = run(desktop, str(alone), "capture", "--window", str(term), "-o",
                   str(tmp_path / name))
        assert done.returncode == 1, (name, done.stderr)
        assert b"liblumivore-codecs.so: not found" in done.stderr, done.stderr
        assert not (tmp_path / name).exists()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a.bmp", "a.png", "alone"]


def processes_of(exe):
    """Pids of processes running the executable `exe`."""
    found = []
    for pid in os.listdir("/proc"):
        try:
            if pid.isdigit() and os.readlink(f"/proc/{pid}/exe") == os.path.realpath(exe):
                found.append(int(pid))
        except OSError:
            pass
    return found


def test_copy_returns_at_once_and_the_clipboard_holds_the_picture(managed_desktop, term,
                                                                  exe):
    desktop = managed_desktop
    rect = desktop.outer_geometry(term)
    before = screen_rect(desktop, rect)
    started = time.monotonic()
    # Its output is a pipe: the command returns, and the pipe closes with it.
    done = run(desktop, exe, "capture", "--window", str(term), "--copy")
    assert done.returncode == 0, done.stderr
    assert time.monotonic() - started < 10
    assert "image/png" in desktop.clipboard("TARGETS").decode().split()
    assert_capture_equals_screen(desktop, desktop.clipboard("image/png"), rect, before)
    assert decode(desktop.clipboard("image/bmp"))[:2] == rect[2:]
    keepers = processes_of(exe)
    assert len(keepers) == 1, keepers
    # Another program takes the clipboard: the keeper has nothing left to do.
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=b"text", env=desktop.env,
                   timeout=10)
    assert wait_until(lambda: not processes_of(exe), 10), "the keeper stays"
    assert desktop.clipboard("UTF8_STRING") == b"text"


def test_copy_hands_the_picture_to_a_clipboard_manager(managed_desktop, term, exe,
                                                       tmp_path):
    assert KEEPER, "LUMIVORE_CLIPBOARD_KEEPER must name the built clipboard keeper"
    desktop = managed_desktop
    log = tmp_path / "keeper.out"
    manager = subprocess.Popen([KEEPER], env=desktop.env, stdout=open(log, "wb"),
                               stderr=subprocess.STDOUT, start_new_session=True)
    desktop.procs.append(manager)
    assert wait_until(lambda: b"ready" in log.read_bytes(), 10)
    done = run(desktop, exe, "capture", "--window", str(term), "--copy")
    assert done.returncode == 0, done.stderr
    # Handed over, the keeper ends; the manager serves the picture.
    assert wait_until(lambda: not processes_of(exe), 10), "the keeper stays"
    assert b"saved" in log.read_bytes()
    assert decode(desktop.clipboard("image/png"))[:2] == desktop.outer_geometry(term)[2:]
    stop_group(desktop.procs.pop())


def xprop_value(desktop, win, prop):
    out = desktop.x("xprop", "-id", str(win), prop)
    return out.split("=", 1)[1].strip() if "=" in out else None


def test_inspect_json_matches_xprop_and_xwininfo(desktop, exe):
    win = still_term(desktop, "LumiFacts", geometry="45x7+120+140", bg="red")
    # A title that JSON must escape, in UTF-8, as a toolkit's program names itself.
    title = 'ファクト "quoted" \\ and\ttab'
    desktop.x("xprop", "-id", str(win), "-f", "_NET_WM_NAME", "8u", "-set", "_NET_WM_NAME", title)
    info = desktop.x("xwininfo", "-id", str(win))
    done = run(desktop, exe, "inspect", "--window", hex(win), "--json", "--at",
               "1919,1079")
    assert done.returncode == 0, done.stderr
    facts = json.loads(done.stdout)
    assert facts["id"] == win and facts["id_hex"] == f"0x{win:08x}"
    assert [facts["instance"], facts["class"]] == desktop.wm_class(win)
    assert facts["title"] == title
    assert '\\"quoted\\" \\\\ and\\ttab' in done.stdout.decode()
    assert facts["pid"] == int(xprop_value(desktop, win, "_NET_WM_PID"))
    assert facts["depth"] == int(re.search(r"Depth: (\d+)", info).group(1))
    frame, client = rects(desktop, win)
    x, y, w, h = client
    assert facts["client"] == {"x": x, "y": y, "width": w, "height": h}
    x, y, w, h = frame
    assert facts["frame"] == {"x": x, "y": y, "width": w, "height": h}
    assert (facts["shaped"], facts["minimised"], facts["maximised"], facts["above"]) == \
        (False, False, False, False)
    corner = crop(desktop.settled_screenshot(), 1919, 1079, 1, 1)
    assert facts["pixel"]["x"] == 1919 and facts["pixel"]["y"] == 1079
    assert facts["pixel"]["html"] == "#" + corner.hex()

    # The pixel under the pointer, in all three formats, and the window there.
    x, y, w, h = client
    desktop.x("xdotool", "mousemove", str(x + w // 2), str(y + h - 3))
    done = run(desktop, exe, "inspect", "--json")
    facts = json.loads(done.stdout)
    assert facts["id"] == win
    assert facts["pixel"] == {"x": x + w // 2, "y": y + h - 3, "rgb": [255, 0, 0],
                              "colorref": 0x0000ff, "html": "#ff0000"}
    desktop.x("xdotool", "mousemove", "1900", "1070")

    if desktop.wm and WM != "i3":
        # Each state by itself, then both.
        def facts_once(states):
            assert wait_until(lambda: desktop.net_wm_state(win) >= states, 5)
            return json.loads(run(desktop, exe, "inspect", "--class", "LumiFacts",
                                  "--json").stdout)
        desktop.x("wmctrl", "-i", "-r", str(win), "-b", "add,above")
        facts = facts_once({"_NET_WM_STATE_ABOVE"})
        assert (facts["maximised"], facts["above"]) == (False, True)
        desktop.x("wmctrl", "-i", "-r", str(win), "-b", "remove,above")
        assert wait_until(lambda: "_NET_WM_STATE_ABOVE" not in desktop.net_wm_state(win), 5)
        desktop.x("wmctrl", "-i", "-r", str(win), "-b", "add,maximized_vert,maximized_horz")
        facts = facts_once({"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"})
        assert (facts["maximised"], facts["above"]) == (True, False)
        desktop.x("wmctrl", "-i", "-r", str(win), "-b", "add,above")
        facts = facts_once({"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
                            "_NET_WM_STATE_ABOVE"})
        assert facts["maximised"] and facts["above"]
        desktop.x("xdotool", "windowminimize", "--sync", str(win))
        facts = json.loads(run(desktop, exe, "inspect", "--class", "LumiFacts",
                               "--json").stdout)
        assert facts["minimised"]
    stop_group(desktop.procs.pop())


def test_an_input_only_window_over_the_screen_is_never_the_target(desktop, exe, tmp_path):
    win = still_term(desktop, "LumiCovered", geometry="40x6+300+200", bg="green")
    whole, client = rects(desktop, win)
    cover = desktop.spawn([sys.executable, os.path.join(os.path.dirname(__file__),
                                                        "input_only_cover.py")], "cover.log")
    log = desktop.workdir / "cover.log"
    assert wait_until(lambda: log.exists() and "ready" in log.read_text(), 10), \
        "the input-only window did not come up"
    guard = int(log.read_text().split()[-1])
    # X itself reports the cover wherever it lies above the terminal.
    x, y, w, h = client
    tree = desktop.x("xwininfo", "-root", "-children")
    assert hex(guard) in tree
    inside = f"{x + w // 2},{y + h // 2}"
    done = run(desktop, exe, "inspect", "--json", "--at", inside)
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout)["id"] == win
    # Over the bare desktop, where the cover alone lies, there is no target (i3 tiles the
    # terminal over the whole screen, leaving no bare desktop).
    wx, wy, ww, wh = whole
    bare = [(px, py) for px, py in ((1900, 1050), (10, 1050), (1900, 10), (10, 10))
            if not (wx <= px < wx + ww and wy <= py < wy + wh)]
    for px, py in bare[:1]:
        done = run(desktop, exe, "inspect", "--at", f"{px},{py}")
        assert (done.returncode, done.stdout) == (1, b""), done.stdout
        assert done.stderr.decode() == f"lumivore: no window is at {px},{py}\n"
    # The capture under the pointer is the terminal's.
    desktop.x("xdotool", "mousemove", str(x + w // 2), str(y + h // 2))
    before = screen_rect(desktop, whole)
    out = tmp_path / "covered.png"
    done = run(desktop, exe, "capture", "-o", str(out))
    assert done.returncode == 0, done.stderr
    assert_capture_equals_screen(desktop, out.read_bytes(), whole, before)
    desktop.x("xdotool", "mousemove", "1900", "1070")
    desktop.procs.remove(cover)
    stop_group(cover)
    stop_group(desktop.procs.pop())


def test_inspect_all_lists_the_windows_topmost_first(managed_desktop, term, exe):
    desktop = managed_desktop
    other = still_term(desktop, "LumiSecond", geometry="20x3+900+600")
    done = run(desktop, exe, "inspect", "--all", "--json", "--at", "1919,1079")
    assert done.returncode == 0, done.stderr
    listing = json.loads(done.stdout)
    listed = [w["id"] for w in listing["windows"]]
    assert listed == list(reversed(desktop.stacking()))
    assert listed.index(other) < listed.index(term)
    # The pixel once, beside the windows, as numbers.
    corner = crop(desktop.settled_screenshot(), 1919, 1079, 1, 1)
    r, g, b = corner
    assert listing["pixel"] == {"x": 1919, "y": 1079, "rgb": [r, g, b],
                                "colorref": r | g << 8 | b << 16, "html": "#" + corner.hex()}
    assert not any("pixel" in w for w in listing["windows"])
    # The text form names the same windows, one block each, and the pixel once.
    text = run(desktop, exe, "inspect", "--all").stdout.decode()
    assert [int(v, 16) for v in re.findall(r"^id:\s+(0x[0-9a-f]+)", text, re.M)] == listed
    assert len(re.findall(r"^pixel:", text, re.M)) == 1
    stop_group(desktop.procs.pop())


def noise_window(desktop, tmp_path, width, height):
    """A window showing random pixels, whose PNG cannot be smaller than its pixels."""
    from PIL import Image
    png, xwd = tmp_path / "noise.png", tmp_path / "noise.xwd"
    Image.frombytes("RGB", (width, height), os.urandom(width * height * 3)).save(png)
    subprocess.run(["convert", str(png), "-type", "TrueColor", f"xwd:{xwd}"], check=True,
                   timeout=60)
    return start_client(desktop, ["xwud", "-geometry", "+30+30", "-in", str(xwd)], "Xwud")


def without_core_files():
    """Runs in the child: a crash leaves no core file behind."""
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def as_ordinary_user():
    """Runs in the child: an ordinary user, without core files."""
    without_core_files()
    if os.geteuid() == 0:
        os.setgroups([])
        os.setgid(65534)
        os.setuid(65534)


def test_standard_output_is_written_whole_to_a_reader_that_stops(managed_desktop, exe,
                                                                 tmp_path):
    """A reader stopped for a while (Ctrl+Z, then fg) with the pipe full: the command goes on
    writing once it may and ends with the whole picture. Run by an ordinary user, whose pipe
    cannot be widened to hold the picture, as root's can."""
    desktop = managed_desktop
    with open("/proc/sys/fs/pipe-max-size") as f:
        widest = int(f.read())
    height = min(1000, widest // (3 * 1000) * 3 // 2 + 1)
    win = noise_window(desktop, tmp_path, 1000, height)
    size = desktop.client_geometry(win)[2:]
    assert size[0] * size[1] * 3 > widest, "the picture must not fit any pipe"
    # A copy that an ordinary user can run, whatever the folders above the build allow.
    folder = tempfile.mkdtemp(prefix="lumivore-cli-")
    os.chmod(folder, 0o755)
    copy = os.path.join(folder, "lumivore")
    shutil.copy2(exe, copy)
    read_end, write_end = os.pipe()
    try:
        proc = subprocess.Popen([copy, "capture", "--window", str(win), "--client", "-o", "-"],
                                env=desktop.env, stdout=write_end, stderr=subprocess.PIPE,
                                cwd=folder, preexec_fn=as_ordinary_user)
        os.close(write_end)
        capacity = fcntl.fcntl(read_end, 1032)  # F_GETPIPE_SZ

        def unread():
            n = bytearray(4)
            fcntl.ioctl(read_end, termios.FIONREAD, n)
            return int.from_bytes(n, "little")
        assert wait_until(lambda: unread() >= capacity or proc.poll() is not None, 15)
        assert proc.poll() is None, proc.stderr.read()
        proc.send_signal(signal.SIGSTOP)

        def stopped():
            with open(f"/proc/{proc.pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0] == "T"
        assert wait_until(stopped, 10)
        proc.send_signal(signal.SIGCONT)
        data = b""
        while chunk := os.read(read_end, 1 << 16):
            data += chunk
        assert proc.wait(timeout=20) == 0, proc.stderr.read()
    finally:
        os.close(read_end)
        shutil.rmtree(folder)
        stop_group(desktop.procs.pop())
    assert len(data) > capacity
    assert decode(data)[:2] == size


def test_copy_fails_when_the_keeper_cannot_take_the_clipboard(managed_desktop, term, exe,
                                                              tmp_path):
    """The keeper of the picture cannot start Qt: the command says so and fails; nothing is
    on the clipboard and no keeper is left."""
    desktop = managed_desktop
    env = dict(desktop.env, QT_QPA_PLATFORM="no-such-platform")
    done = subprocess.run([exe, "capture", "--window", str(term), "--copy"], env=env,
                          capture_output=True, timeout=30, cwd=tmp_path,
                          preexec_fn=without_core_files)
    assert done.returncode == 1, done
    assert done.stderr == b"lumivore: the clipboard could not be taken\n"
    assert wait_until(lambda: not processes_of(exe), 10), "a keeper is left"
    assert "image/png" not in desktop.clipboard("TARGETS").decode()


def close_fds(*fds):
    """Runs in the child: starts it with these standard descriptors closed."""
    def close():
        without_core_files()
        for fd in fds:
            os.close(fd)
    return close


def assert_one_line(done, status, text):
    message = done.stderr.decode()
    assert done.returncode == status, done
    assert message.startswith("lumivore: ") and message.count("\n") == 1, message
    assert text in message, message


def test_closed_standard_streams_never_receive_the_picture_or_the_connection(managed_desktop,
                                                                           term, exe,
                                                                           tmp_path):
    """A script that closed standard output (>&-): the X connection would take descriptor 1
    and a picture or text for standard output would go into it. Writing there fails instead;
    writing a file works with any of the three closed, and equals the window."""
    desktop = managed_desktop
    for args in (["capture", "--window", str(term), "-o", "-"],
                 ["inspect", "--window", str(term), "--json"]):
        done = subprocess.run([exe, *args], env=desktop.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=20, preexec_fn=close_fds(1))
        assert_one_line(done, 1, "standard output is closed")
    rect = desktop.outer_geometry(term)
    for closed in ((0,), (1,), (0, 1, 2)):
        out = tmp_path / f"closed{len(closed)}{closed[0]}.png"
        before = screen_rect(desktop, rect)
        done = subprocess.run([exe, "capture", "--window", str(term), "-o", str(out)],
                              env=desktop.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=20, preexec_fn=close_fds(*closed))
        assert done.returncode == 0, (closed, done)
        assert_capture_equals_screen(desktop, out.read_bytes(), rect, before)


def test_picture_to_a_terminal_is_refused_with_a_hint(managed_desktop, term, exe):
    """-o - onto a terminal writes nothing there and exits 2; text (inspect) is welcome."""
    import pty
    desktop = managed_desktop

    def on_terminal(*args):
        master, slave = pty.openpty()
        try:
            done = subprocess.run([exe, *args], env=desktop.env, stdout=slave,
                                  stderr=subprocess.PIPE, timeout=20)
            os.close(slave)
            slave = -1
            shown = b""
            while True:
                try:
                    chunk = os.read(master, 1 << 16)
                except OSError:  # EIO: every writer has gone
                    break
                if not chunk:
                    break
                shown += chunk
            return done, shown
        finally:
            os.close(master)
            if slave >= 0:
                os.close(slave)

    done, shown = on_terminal("capture", "--window", str(term), "-o", "-")
    assert_one_line(done, 2, "standard output is a terminal")
    assert shown == b""
    done, shown = on_terminal("inspect", "--window", str(term))
    assert done.returncode == 0, done
    assert f"0x{term:08x}".encode() in shown


@pytest.mark.parametrize("args,message", [
    (["frobnicate"], "unknown command 'frobnicate'"),
    # A misspelt command is named as such, not its first option.
    (["captrue", "--active", "-o", "x.png"], "unknown command 'captrue'"),
    (["shot.png"], "unknown command 'shot.png'"),
    (["--", "capture"], "unexpected argument 'capture'"),
    (["-reverse", "stray"], "unexpected argument 'stray'"),
    (["capture", "--copy", "--frobnicate"], "unknown option '--frobnicate'"),
])
def test_unknown_words_are_usage_errors_and_open_no_window(managed_desktop, exe, tmp_path,
                                                           args, message):
    """A script or cron job with a wrong word gets exit 2 and one line at once, never the
    window waiting for a person."""
    desktop = managed_desktop
    windows = set(desktop.search("--name", "."))
    done = subprocess.run([exe, *args], env=desktop.env, capture_output=True, timeout=20,
                          cwd=tmp_path)
    assert_one_line(done, 2, message)
    assert "--help" in done.stderr.decode()
    assert done.stdout == b""
    assert set(desktop.search("--name", ".")) == windows
    assert list(tmp_path.iterdir()) == []


def test_version_after_a_command_and_gnu_option_forms(managed_desktop, term, exe, tmp_path):
    desktop = managed_desktop
    plain = run(desktop, exe, "--version")
    assert plain.returncode == 0 and plain.stdout.startswith(b"lumivore "), plain
    for command in (["capture", "--class", "LumiCli", "--version"], ["inspect", "--version"]):
        done = run(desktop, exe, *command)
        assert (done.returncode, done.stdout, done.stderr) == (0, plain.stdout, b""), command
    # A value that begins with '-' is the value, in each spelling; '--' ends the options.
    for args, name in [(["-o", "-dash.png"], "-dash.png"), (["--output=-eq.png"], "-eq.png"),
                       (["-o-glued.png"], "-glued.png"), (["--output", "--x.png", "--"], "--x.png")]:
        done = subprocess.run([exe, "capture", "--window", str(term), *args], env=desktop.env,
                              capture_output=True, timeout=20, cwd=tmp_path)
        assert done.returncode == 0, (args, done)
        assert (tmp_path / name).read_bytes().startswith(b"\x89PNG"), name
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(
        ["-dash.png", "-eq.png", "-glued.png", "--x.png"])


def twins(desktop):
    """Two terminals of one class, apart from each other, with UTF-8 titles; (first, second)."""
    first = still_term(desktop, "LumiTwin", geometry="30x4+40+40", bg="orange")
    second = still_term(desktop, "LumiTwin", geometry="30x4+700+40", bg="green")
    for win, title in ((first, "ツイン A first"), (second, "ツイン B second")):
        desktop.x("xprop", "-id", str(win), "-f", "_NET_WM_NAME", "8u", "-set", "_NET_WM_NAME",
                  title)
        assert wait_until(lambda: title in desktop.x("xprop", "-id", str(win), "_NET_WM_NAME"),
                          5)
    return first, second


def topmost_first(desktop, wins):
    order = list(reversed(desktop.stacking()))
    return sorted(wins, key=order.index)


def test_several_matches_take_the_topmost_name_it_and_nth_chooses(managed_desktop, exe):
    desktop = managed_desktop
    first, second = twins(desktop)
    try:
        top, below = topmost_first(desktop, [first, second])
        # Listed as they stack, and only they.
        listed = run(desktop, exe, "inspect", "--all", "--json", "--class", "LumiTwin")
        assert listed.returncode == 0, listed
        assert [w["id"] for w in json.loads(listed.stdout)["windows"]] == [top, below]

        rect = desktop.outer_geometry(top)
        before = screen_rect(desktop, rect)
        done = run(desktop, exe, "capture", "--class", "LumiTwin", "-o", "-")
        assert done.returncode == 0, done
        assert_capture_equals_screen(desktop, done.stdout, rect, before)
        note = done.stderr.decode()
        assert note.count("\n") == 1 and note.startswith("lumivore: 2 windows match"), note
        title = "ツイン A first" if top == first else "ツイン B second"
        assert f"0x{top:x} (LumiTwin) '{title}'" in note and "--nth" in note, note

        # --nth: the script's choice, without a word.
        rect = desktop.outer_geometry(below)
        before = screen_rect(desktop, rect)
        done = run(desktop, exe, "capture", "--class", "LumiTwin", "--nth", "2", "-o", "-")
        assert (done.returncode, done.stderr) == (0, b""), done
        assert_capture_equals_screen(desktop, done.stdout, rect, before)
        done = run(desktop, exe, "inspect", "--class", "LumiTwin", "--nth", "3")
        assert_one_line(done, 1, "--nth 3: only 2 windows match the class 'LumiTwin'")

        # Title patterns as the shell's: anywhere, one character (a Japanese one), any title.
        cases = [("*B sec*", [second]), ("??? A *", [first]), ("*", [top, below]),
                 ("ツイン [AB] *", [top, below]), ("*first", [first]), ("first", [])]
        for pattern, expected in cases:
            done = run(desktop, exe, "inspect", "--all", "--json", "--class", "LumiTwin",
                       "--title", pattern)
            got = ([w["id"] for w in json.loads(done.stdout)["windows"]]
                   if done.returncode == 0 else [])
            assert got == expected, (pattern, done)
        done = run(desktop, exe, "capture", "--title", "*B sec*", "-o", "-")
        assert (done.returncode, done.stderr) == (0, b""), done
        assert decode(done.stdout)[:2] == desktop.outer_geometry(second)[2:]
    finally:
        stop_group(desktop.procs.pop())
        stop_group(desktop.procs.pop())


@not_under("i3", reason="i3 does not minimise windows")
def test_a_minimised_topmost_match_is_passed_over_for_a_shown_one(managed_desktop, exe):
    desktop = managed_desktop
    first, second = twins(desktop)
    try:
        top, below = topmost_first(desktop, [first, second])
        desktop.x("xdotool", "windowminimize", "--sync", str(top))
        assert wait_until(lambda: desktop.map_state(top) != "IsViewable", 5)
        rect = desktop.outer_geometry(below)
        before = screen_rect(desktop, rect)
        for extra in ([], ["--own-pixels"]):
            done = run(desktop, exe, "capture", "--class", "LumiTwin", *extra, "-o", "-")
            assert done.returncode == 0, (extra, done)
            assert_capture_equals_screen(desktop, done.stdout, rect, before)
            assert f"taking 0x{below:x} " in done.stderr.decode(), done.stderr
        facts = json.loads(run(desktop, exe, "inspect", "--class", "LumiTwin", "--json").stdout)
        assert (facts["id"], facts["minimised"]) == (below, False)
        # Chosen by the script, the minimised one says why it cannot be taken.
        done = run(desktop, exe, "capture", "--class", "LumiTwin", "--nth",
                   str(topmost_first(desktop, [first, second]).index(top) + 1), "-o", "-")
        assert_one_line(done, 1, "minimised")
    finally:
        stop_group(desktop.procs.pop())
        stop_group(desktop.procs.pop())


def test_each_write_failure_says_why_before_the_capture(managed_desktop, term, exe, tmp_path):
    """A name that cannot take the picture fails with exit 1 and its reason in one line,
    before the delay; nothing is created or changed."""
    desktop = managed_desktop
    (tmp_path / "adir.png").mkdir()
    (tmp_path / "null.png").symlink_to("/dev/null")
    (tmp_path / "plain").write_bytes(b"a file")
    os.mkfifo(tmp_path / "fifo.png")
    cases = [
        ("adir.png", "it is a folder"),
        ("null.png", "it leads to a device, /dev/null, not a file"),
        ("missing/x.png", f"the folder '{tmp_path}/missing' does not exist"),
        ("plain/x.png", "a part of its folder's path is a file, not a folder"),
        ("fifo.png", "it is a named pipe, not a file"),
    ]
    before = sorted(p.name for p in tmp_path.iterdir())
    for name, reason in cases:
        started = time.monotonic()
        done = run(desktop, exe, "capture", "--window", str(term), "--delay", "30", "-o",
                   str(tmp_path / name))
        assert_one_line(done, 1, f"cannot write '{tmp_path / name}': {reason}\n")
        assert time.monotonic() - started < 10, "the delay was waited out first"
    assert sorted(p.name for p in tmp_path.iterdir()) == before
    assert (tmp_path / "plain").read_bytes() == b"a file"


def test_delay_counts_seconds(managed_desktop, term, exe, tmp_path):
    desktop = managed_desktop
    started = time.monotonic()
    done = run(desktop, exe, "capture", "--window", str(term), "--delay", "1.2", "-o",
               str(tmp_path / "late.png"))
    assert done.returncode == 0, done
    assert time.monotonic() - started >= 1.2
    assert (tmp_path / "late.png").read_bytes().startswith(b"\x89PNG")


@pytest.mark.parametrize("geometry,rect", [
    ("200x100+30+30", (30, 30, 200, 100)),
    ("150x80-0+0", (1770, 0, 150, 80)),        # from the right edge
    ("300x200-20+10", (1600, 10, 300, 200)),
    ("100x100+-40+10", (0, 10, 60, 100)),      # clipped at the left edge
    ("200x100+1850+50", (1850, 50, 70, 100)),  # and at the right
    ("120x90", (0, 0, 120, 90)),
])
def test_geometry_captures_that_rectangle_of_the_screen(managed_desktop, term, exe, tmp_path,
                                                        geometry, rect):
    desktop = managed_desktop
    before = screen_rect(desktop, rect)
    done = run(desktop, exe, "capture", "--geometry", geometry, "-o", "-")
    assert (done.returncode, done.stderr) == (0, b""), done
    assert_capture_equals_screen(desktop, done.stdout, rect, before)
    # Any output: a file of another type, the clipboard.
    out = tmp_path / "region.bmp"
    done = run(desktop, exe, "capture", f"--geometry={geometry}", "-o", str(out))
    assert done.returncode == 0, done
    assert_capture_equals_screen(desktop, out.read_bytes(), rect, before)
    done = run(desktop, exe, "capture", "--geometry", geometry, "--copy")
    assert done.returncode == 0, done
    assert decode(desktop.clipboard("image/png"))[:2] == rect[2:]


def test_geometry_off_the_screen_or_malformed_fails_with_its_reason(managed_desktop, exe,
                                                                    tmp_path):
    desktop = managed_desktop
    out = tmp_path / "never.png"
    done = run(desktop, exe, "capture", "--geometry", "10x10+5000+0", "-o", str(out))
    assert_one_line(done, 1, "the rectangle 10x10+5000+0 (10x10+5000+0) lies outside the "
                             "screen (1920x1080+0+0)")
    for bad in ("10x10+", "+10+10", "0x5", "big"):
        done = run(desktop, exe, "capture", "--geometry", bad, "-o", str(out))
        assert_one_line(done, 2, f"'--geometry' needs a rectangle WxH+X+Y (X geometry), "
                                 f"not '{bad}'")
    assert not out.exists()


def test_pointer_is_drawn_in_only_when_asked(managed_desktop, term, exe):
    desktop = managed_desktop
    rect = desktop.outer_geometry(term)
    px, py = rect[0] + rect[2] // 2, rect[1] + rect[3] // 2
    desktop.x("xdotool", "mousemove", str(px), str(py))
    try:
        assert wait_until(lambda: desktop.pointer()[:2] == (px, py), 5)
        region = (px - 100, py - 100, 200, 200)
        before = screen_rect(desktop, region)
        geometry = f"200x200+{px - 100}+{py - 100}"
        # Without it, as by default: the screen's own pixels, no pointer.
        for extra in ([], ["--no-pointer"], ["--pointer", "--no-pointer"]):
            done = run(desktop, exe, "capture", "--geometry", geometry, *extra, "-o", "-")
            assert done.returncode == 0, done
            assert_capture_equals_screen(desktop, done.stdout, region, before)
        for target in (["--geometry", geometry], ["--window", str(term)], []):
            done = run(desktop, exe, "capture", *target, "--pointer", "-o", "-")
            assert done.returncode == 0, (target, done)
            width, height, pixels = decode(done.stdout)
            left, top = (region[0], region[1]) if target[:1] == ["--geometry"] else rect[:2]
            screen = screen_rect(desktop, (left, top, width, height))
            changed = [(i // 3 % width + left, i // 3 // width + top)
                       for i in range(0, len(pixels), 3) if pixels[i:i + 3] != screen[i:i + 3]]
            # The pointer's picture, at the pointer: near its hot spot, nowhere else.
            assert len(changed) >= 10, target
            assert all(abs(x - px) < 64 and abs(y - py) < 64 for x, y in changed), target
    finally:
        desktop.x("xdotool", "mousemove", "1900", "1070")
