"""The program across its own restarts, driven as a user drives it (real clicks and keys under the virtual X server),
with the real libraries and the fake cloud answering for account_signin_u1.json:

- a sign-in with "Remember Password" checked, the program left by its close button and the confirmation (exit code
  0), the account, the remembered choice and the window's placement kept; the next start opening the main window
  by the stored token without a password sign-in; a sign-out showing the stored password masked, Return signing in
  with it; the box unchecked removing the stored password;
- settings chosen on the settings tab kept in config.ini and shown again by the next start; English chosen and the
  restart confirmed: a new process within 3 s speaking English.

Runs inside orvtest-run.sh --screen 1600x900 --real-stack (isolated folders, a virtual X server without a window
manager: the main window sits maximised at the screen's corner, so its controls have fixed places)."""
import configparser
import os
import re
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import orvstack as ov  # noqa: E402

ACCOUNT = os.path.join(ov.SOURCE, "tests", "fixtures", "orvelpro", "account_signin_u1.json")

# Fixed places on the main window at the screen's corner (both languages, maximised or not: without a window manager
# it keeps its place and size): the title bar's close and maximise buttons, the account menu's avatar, the settings
# tab; on the sign-in window the remember box. Screen pixels: the virtual X server's 100 dpi makes Qt draw every
# window 100/96 of its size.
CLOSE = (1525, 41)
MAXIMISE = (1479, 41)
AVATAR = (1280, 41)
SETTINGS_TAB = (1160, 41)
REMEMBER = (82, 420)
# The settings page in Simplified Chinese: the marks clicked, and the part of the page holding the radio rows.
SOUND_OFF = (849, 180)
HOVER_OFF = (849, 241)
PLAY_STATE_ON = (773, 301)
PLAY_MODE_COMPATIBLE = (866, 362)
FILL_STRETCH = (899, 422)
ENGLISH = (1187, 481)
RADIO_ROWS = (600, 95, 900, 410)
AWAY = (5, 895)


def click(point):
    ov.click(point, AWAY)


def confirm():
    """Clicks Confirm in the message box that opens over the main window."""
    dialog = ov.message_box()
    assert dialog, "no confirmation opened: %s" % ov.visible_windows()
    _, x, y, width, height = dialog
    click((x + width - 60, y + height - 40))


def ini_values(path):
    """The [General] values of an INI file the program wrote (QSettings), as they stand in the file."""
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    return dict(parser["General"]) if parser.has_section("General") else {}


def settings():
    return ini_values(os.path.join(ov.config_dir(), "system", "config.ini"))


def registry():
    return ini_values(ov.registry_file())


def programs_of_this_test():
    """The pids of this build's orvelpro running on this test's folders."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink("/proc/%s/exe" % entry) != os.path.realpath(ov.PROGRAM):
                continue
            with open("/proc/%s/environ" % entry, "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        if ("XDG_CONFIG_HOME=" + os.environ["XDG_CONFIG_HOME"]).encode() in env:
            pids.append(int(entry))
    return pids


class RestartTest(unittest.TestCase):
    def setUp(self):
        ov.clear_folders()
        self.cloud = ov.start_fake_cloud()
        self.account = ov.script_account(self.cloud, ACCOUNT)
        ov.point_at_cloud(self.cloud)
        self.user = self.account["user"]

    def tearDown(self):
        for program in ov.Program.started_programs:
            if program.alive():
                program.kill()
        ov.Program.started_programs.clear()
        # A program started by the program itself is no child of ours: ended by its pid.
        for pid in programs_of_this_test():
            os.kill(pid, signal.SIGKILL)
        self.cloud.stop()

    def requests(self, method, since=0):
        return [r["message"]["BODY"] for r in ov.read_jsonl(self.cloud.log)[since:]
                if "message" in r and r.get("method") == method]

    def log_position(self):
        return len(ov.read_jsonl(self.cloud.log))

    def wait_for_main_window(self, loads_before):
        """The main window mapped and its contents built (one more load than loads_before)."""
        built = ov.wait_for(lambda: ov.day_log().count("主界面和第一次数数据加载完成") > loads_before
                            and ov.main_window(), 30)
        self.assertTrue(built, ov.day_log()[-3000:])
        time.sleep(1)  # the first paint of the tabs' pages
        return ov.main_window()

    def sign_in(self, remember=False):
        window = ov.wait_for(ov.sign_in_window, 30)
        self.assertIsNotNone(window, "no sign-in window")
        loads = ov.day_log().count("主界面和第一次数数据加载完成")
        if remember:
            click(REMEMBER)
        ov.sign_in_by_typing(window[0], self.user["account"], self.user["password"])
        return self.wait_for_main_window(loads)

    def exit_by_close_button(self, program):
        click(CLOSE)
        confirm()
        self.assertEqual(0, program.wait(15), program.stderr()[-3000:])

    def sign_out(self):
        click(AVATAR)
        # The account menu's second row, "Sign out".
        menu = ov.wait_for(lambda: next((w for w in ov.visible_windows() if w[3] <= 400 and w[4] <= 200), None), 10)
        self.assertTrue(menu, "the account menu did not open")
        _, x, y, width, height = menu
        click((x + width // 2, y + height * 7 // 10))
        confirm()
        window = ov.wait_for(ov.sign_in_window, 15)
        self.assertIsNotNone(window, "no sign-in window after signing out")
        time.sleep(0.5)
        return window

    def press_return(self, window):
        loads = ov.day_log().count("主界面和第一次数数据加载完成")
        subprocess.run(["xdotool", "windowfocus", "--sync", window[0]], check=False)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        return self.wait_for_main_window(loads)

    def test_remembered_password_and_stored_token(self):
        program = ov.Program()
        self.sign_in(remember=True)
        # Left maximised, only the type is kept; set back to normal first, its placement is kept too.
        self.exit_by_close_button(program)
        self.assertEqual("1", settings().get("WindowType"))
        self.assertNotIn("WindowRect", settings())
        loads = ov.day_log().count("主界面和第一次数数据加载完成")
        program = ov.Program()
        self.wait_for_main_window(loads)
        click(MAXIMISE)
        self.exit_by_close_button(program)
        self.assertEqual(self.user["account"], registry().get("UserAccount"))
        self.assertTrue(registry().get("UserPwd"), "the password is remembered")
        with open(ov.registry_file(), encoding="utf-8") as f:
            self.assertNotIn(self.user["password"], f.read(), "the password is not kept in the clear")
        kept = settings()
        self.assertEqual("true", kept.get("PwdState"))
        self.assertEqual("0", kept.get("WindowType"))
        rect = re.fullmatch(r"@Rect\((-?\d+) (-?\d+) (\d+) (\d+)\)", kept.get("WindowRect", ""))
        self.assertTrue(rect, kept.get("WindowRect"))
        self.assertGreaterEqual(int(rect.group(3)), 1180)

        # The next start goes straight to the main window on the stored token.
        since = self.log_position()
        loads = ov.day_log().count("主界面和第一次数数据加载完成")
        program = ov.Program()
        window = self.wait_for_main_window(loads)
        self.assertEqual((int(rect.group(1)), int(rect.group(2))), window[1:3], "placed at the kept place")
        self.assertTrue(ov.wait_for(lambda: self.requests("4116", since), 15), "no token authentication")
        self.assertEqual([], self.requests("4114", since), "no password sign-in on a stored token")

        # Signed out, the remembered password stands masked in its field; Return signs in with it.
        window = self.sign_out()
        ov.shot(window[0], "remembered-password")
        since = self.log_position()
        self.press_return(window)
        self.assertEqual([(self.user["account"], self.user["password"])],
                         [(b.get("Account"), b.get("Password")) for b in self.requests("4114", since)])

        # The box unchecked: the next sign-in forgets the password.
        window = self.sign_out()
        click(REMEMBER)
        self.press_return(window)
        self.assertEqual("false", settings().get("PwdState"))
        self.assertEqual(self.user["account"], registry().get("UserAccount"))
        self.assertNotIn("UserPwd", registry())
        self.exit_by_close_button(program)

    def test_settings_survive_a_restart(self):
        os.makedirs(os.path.join(ov.config_dir(), "system"), exist_ok=True)
        with open(os.path.join(ov.config_dir(), "system", "config.ini"), "w") as f:
            f.write("[General]\nSystemLanguage=1\n")
        program = ov.Program()
        self.sign_in()
        click(SETTINGS_TAB)
        before = ov.shot("root", "settings-before")
        for mark in (SOUND_OFF, HOVER_OFF, PLAY_STATE_ON, FILL_STRETCH, PLAY_MODE_COMPATIBLE):
            click(mark)
        chosen = ov.shot("root", "settings-chosen")
        self.exit_by_close_button(program)
        kept = settings()
        self.assertEqual({"TipsSoundState": "false", "HoverTipsState": "false", "PlayStatus": "true",
                          "VideoFillMode": "0", "PlayMode": "false"},
                         {k: kept.get(k) for k in ("TipsSoundState", "HoverTipsState", "PlayStatus", "VideoFillMode",
                                                   "PlayMode")})

        loads = ov.day_log().count("主界面和第一次数数据加载完成")
        program = ov.Program()
        self.wait_for_main_window(loads)
        click(SETTINGS_TAB)
        again = ov.shot("root", "settings-after-restart")
        self.assertGreater(ov.mean_difference(before, chosen, RADIO_ROWS), 0.001, "the clicks changed no mark")
        self.assertLess(ov.mean_difference(chosen, again, RADIO_ROWS), 0.0005, "the next start shows other marks")

        # English, and the restart it asks for confirmed: the process ends and a new one comes up speaking English.
        restarts = ov.day_log().count("程序重启")
        click(ENGLISH)
        confirm()
        successor = ov.wait_for(lambda: [p for p in programs_of_this_test() if p != program.process.pid], 3)
        self.assertTrue(successor, "no new orvelpro within 3 s")
        self.assertEqual(0, program.wait(15), program.stderr()[-3000:])
        self.assertEqual("2", settings().get("SystemLanguage"))
        log = ov.day_log()
        self.assertGreater(log.count("程序重启"), restarts)
        self.assertTrue(ov.wait_for(lambda: "翻译文件: :/Trans/Translation/language_en.qm"
                                    in ov.day_log()[ov.day_log().rfind("程序重启"):], 15), ov.day_log()[-3000:])
        self.assertTrue(ov.wait_for(ov.main_window, 30), "the restarted program shows no main window")
        time.sleep(1.5)
        click(SETTINGS_TAB)
        ov.shot("root", "settings-english")
        for pid in successor:
            os.kill(pid, signal.SIGTERM)
        self.assertTrue(ov.wait_for(lambda: not programs_of_this_test(), 15), "the restarted program did not end")


if __name__ == "__main__":
    unittest.main(verbosity=2)
