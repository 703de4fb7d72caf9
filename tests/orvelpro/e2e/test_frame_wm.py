"""The frameless windows under a real window manager (openbox on the virtual X server), driven by real presses and
moves, with the real libraries and the fake cloud answering for account_signin_u1.json:

- the sign-in window dragged by its free area follows the mouse;
- the main window dragged by its title bar's free area moves by the drag, dragged by its bottom-right corner grows by
  it, and the first click after each drag still reaches the tab under it; its margin shows the resize cursor, the
  content next to it does not;
- maximised it fills the screen without its shadow margin, the title bar no longer drags it, and restored it comes
  back where the drags left it;
- Cancel in the exit confirmation keeps the program and its window; confirmed, the program ends with 0 and keeps the
  placement the window manager gave it.

Runs inside orvtest-run.sh --screen 1600x900 --real-stack; skipped (77) where openbox or xwininfo is missing, as both
are optional packages (scripts/debian-packages-optional.txt)."""
import ctypes
import os
import re
import shutil
import subprocess
import sys
import time
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import orvstack as ov  # noqa: E402

ACCOUNT = os.path.join(ov.SOURCE, "tests", "fixtures", "orvelpro", "account_signin_u1.json")
SCREEN = (1600, 900)
AWAY = (5, 895)
# Where the main window first opens (logical pixels; the default size would not fit the 900-pixel screen, so its
# bottom-right corner could not be reached).
STORED_RECT = (60, 40, 1200, 700)
# The virtual X server's 100 dpi makes Qt draw every window 100/96 of its logical size.
SCALE = 100 / 96
MOVE = (100, 60)
GROW = (50, 30)


def geometry(window):
    """(x, y, width, height) of the window on the screen, as xwininfo reads it."""
    out = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, check=True).stdout
    values = dict((k.strip(), v.strip()) for k, v in (line.split(":", 1) for line in out.splitlines() if ":" in line))
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]), int(values["Width"]),
            int(values["Height"]))


def drag(start, delta, steps=10):
    """A real left-button drag from the screen point by delta, in steps as a hand moves. The press is held a moment
    first: the window manager starts its move or resize only once the program has seen the press and asked for it,
    and one asked for after the release would wait for a release that never comes."""
    x, y = start
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "mousedown", "1"], check=True)
    time.sleep(0.4)
    for i in range(1, steps + 1):
        time.sleep(0.05)
        subprocess.run(["xdotool", "mousemove", str(x + delta[0] * i // steps), str(y + delta[1] * i // steps)],
                       check=True)
    time.sleep(0.4)
    subprocess.run(["xdotool", "mouseup", "1"], check=True)
    subprocess.run(["xdotool", "mousemove", str(AWAY[0]), str(AWAY[1])], check=True)
    time.sleep(0.5)


def click(point):
    ov.click(point, AWAY)


def brightness(path, rect):
    """The mean grey of a shot over a rectangle (x, y, width, height), 0 (black) to 1 (white)."""
    x, y, w, h = rect
    out = subprocess.run(["convert", path, "-alpha", "off", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
                          "-colorspace", "Gray", "-format", "%[fx:mean]", "info:"], capture_output=True, text=True,
                         check=True).stdout
    return float(out)


def edge_strips(size):
    """The outermost two pixels of a window of that size, on the middle half of its left side and of its top."""
    w, h = size
    return [(0, h // 4, 2, h // 2), (w // 4, 0, w // 2, 2)]


class _CursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


def cursor_image():
    """The cursor the X server shows now (size, hot spot and a checksum of its pixels, by XFixes), to tell shapes
    apart."""
    x11 = ctypes.CDLL("libX11.so.6")
    xfixes = ctypes.CDLL("libXfixes.so.3")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XFree.argtypes = [ctypes.c_void_p]
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(_CursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    assert display, "no X display"
    try:
        pointer = xfixes.XFixesGetCursorImage(display)
        image = pointer.contents
        pixels = b"".join((image.pixels[i] & 0xFFFFFFFF).to_bytes(4, "little")
                          for i in range(image.width * image.height))
        shape = (image.width, image.height, image.xhot, image.yhot, zlib.crc32(pixels))
        x11.XFree(pointer)
        return shape
    finally:
        x11.XCloseDisplay(display)


def hover(point):
    subprocess.run(["xdotool", "mousemove", str(point[0]), str(point[1])], check=True)
    time.sleep(0.3)


def window_manager_running():
    out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout
    return "window id" in out


class FrameUnderWindowManagerTest(unittest.TestCase):
    def setUp(self):
        ov.clear_folders()
        self.wm_log = open(os.path.join(os.environ["HOME"], "openbox.log"), "wb")
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=self.wm_log, stderr=subprocess.STDOUT)
        self.assertTrue(ov.wait_for(window_manager_running, 15), "openbox did not take the screen")
        self.cloud = ov.start_fake_cloud()
        self.user = ov.script_account(self.cloud, ACCOUNT)["user"]
        ov.point_at_cloud(self.cloud)
        os.makedirs(os.path.join(ov.config_dir(), "system"), exist_ok=True)
        with open(os.path.join(ov.config_dir(), "system", "config.ini"), "w") as f:
            f.write("[General]\nWindowType=0\nWindowRect=@Rect(%d %d %d %d)\n" % STORED_RECT)

    def tearDown(self):
        for program in ov.Program.started_programs:
            if program.alive():
                program.kill()
        ov.Program.started_programs.clear()
        self.cloud.stop()
        self.wm.terminate()
        self.wm.wait(10)
        self.wm_log.close()

    def settles_at(self, window, expected, what):
        ov.wait_for(lambda: geometry(window) == expected, 5)
        self.assertEqual(expected, geometry(window), what)

    def test_moves_resizes_and_maximises_through_the_window_manager(self):
        program = ov.Program()
        window = ov.wait_for(ov.sign_in_window, 30)
        self.assertIsNotNone(window, "no sign-in window: %s" % program.stderr()[-3000:])
        time.sleep(1)
        # The sign-in window by the free part of its top row, left of its close button.
        x, y, w, h = geometry(window[0])
        drag((x + 40, y + 25), MOVE)
        self.settles_at(window[0], (x + MOVE[0], y + MOVE[1], w, h), "the sign-in window follows the drag")

        ov.sign_in_by_typing(window[0], self.user["account"], self.user["password"])
        self.assertTrue(ov.wait_for(lambda: "主界面和第一次数数据加载完成" in ov.day_log() and ov.main_window(), 30),
                        ov.day_log()[-3000:])
        time.sleep(1.5)  # the first paint of the tabs' pages
        main = ov.main_window()[0]
        x, y, w, h = geometry(main)
        self.assertLessEqual(x + w, SCREEN[0], "opened at the stored place, whole on the screen")
        self.assertLessEqual(y + h, SCREEN[1])

        # Hovering: the left margin shows its resize cursor, the title bar next to it does not.
        inside, margin = (x + 20, y + 40), (x + 1, y + 40)
        hover(inside)
        plain = cursor_image()
        hover(margin)
        resize = cursor_image()
        self.assertNotEqual(plain, resize, "no resize cursor on the margin")
        for point in (inside, (x + 200, y + h // 2)):
            hover(point)
            self.assertNotEqual(resize, cursor_image(), "the margin's resize cursor stays at %s" % (point,))

        # The title bar's free area: left of the logo, above it.
        drag((x + 20, y + 12), MOVE)
        x, y = x + MOVE[0], y + MOVE[1]
        self.settles_at(main, (x, y, w, h), "the title bar drags the window by the mouse's way")
        ov.shot(main, "moved")
        # The first click after the window manager's drag reaches the settings tab.
        settings_tab = (x + w - 402, y + 41)
        before = ov.shot("root", "before-tab-click")
        click(settings_tab)
        after = ov.shot("root", "settings-tab")
        self.assertGreater(ov.mean_difference(before, after, (x + 300, y + 120, w - 320, h - 160)), 0.01,
                           "the click after the drag did not switch the tab")

        # The bottom-right corner, inside the 4-pixel margin.
        drag((x + w - 2, y + h - 2), GROW)
        w, h = w + GROW[0], h + GROW[1]
        self.settles_at(main, (x, y, w, h), "the corner grows the window by the drag")
        normal = ov.shot(main, "resized")
        for strip in edge_strips((w, h)):
            self.assertLess(brightness(normal, strip), 0.5, "a normal window keeps its shadow margin %s" % (strip,))

        # Maximised: the whole screen, no margin, and the title bar does not drag it.
        click((x + w - 85, y + 41))
        self.settles_at(main, (0, 0) + SCREEN, "maximised to the screen")
        maximised = ov.shot(main, "maximised")
        for strip in edge_strips(SCREEN):
            self.assertGreater(brightness(maximised, strip), 0.8, "the shadow goes while maximised %s" % (strip,))
        drag((20, 12), MOVE)
        self.settles_at(main, (0, 0) + SCREEN, "a maximised window stays put")
        click((SCREEN[0] - 85, 41))
        self.settles_at(main, (x, y, w, h), "restored where the drags left it")

        # Cancel in the exit confirmation keeps the program and its window.
        click((x + w - 39, y + 41))
        dialog = ov.message_box()
        self.assertTrue(dialog, "no exit confirmation: %s" % ov.visible_windows())
        ov.shot("root", "exit-confirmation")
        _, dx, dy, dw, dh = dialog
        click((dx + dw - 170, dy + dh - 40))
        self.assertTrue(ov.wait_for(lambda: ov.message_box(0.1) is None, 5), "the confirmation stays")
        time.sleep(1)
        self.assertTrue(program.alive(), "Cancel ended the program")
        self.assertEqual(main, ov.main_window()[0])
        self.assertEqual((x, y, w, h), geometry(main))

        # Confirmed, the window manager's placement is the one kept.
        click((x + w - 39, y + 41))
        dialog = ov.message_box()
        self.assertTrue(dialog, "no exit confirmation: %s" % ov.visible_windows())
        _, dx, dy, dw, dh = dialog
        click((dx + dw - 60, dy + dh - 40))
        self.assertEqual(0, program.wait(15), program.stderr()[-3000:])
        with open(os.path.join(ov.config_dir(), "system", "config.ini"), encoding="utf-8") as f:
            kept = f.read()
        self.assertIn("WindowType=0", kept)
        rect = re.search(r"WindowRect=@Rect\((-?\d+) (-?\d+) (\d+) (\d+)\)", kept)
        self.assertTrue(rect, kept)
        for stored, shown in zip((int(v) for v in rect.groups()), (x, y, w, h)):
            self.assertAlmostEqual(stored * SCALE, shown, delta=2, msg="kept %s, shown %s" % (rect.groups(),
                                                                                        (x, y, w, h)))


if __name__ == "__main__":
    absent = [tool for tool in ("openbox", "xwininfo", "xprop") if shutil.which(tool) is None]
    if absent:
        print("skipped: %s not installed (scripts/debian-packages-optional.txt)" % ", ".join(absent))
        sys.exit(77)
    unittest.main(verbosity=2)
