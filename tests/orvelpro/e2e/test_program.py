"""orvelpro end to end with the real libraries: build, start and stop, single instance, server switch, log files.

Runs inside orvtest-run.sh --x11 (isolated folders, a virtual X server)."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import orvstack as ov  # noqa: E402

FIRST_LINE = re.compile(r"^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}\] \[info\] \[main \d+\] ")


clear_folders = ov.clear_folders


def registry_mode():
    """The permission bits of the program's own settings file (it holds the account and the password)."""
    return os.stat(ov.registry_file()).st_mode & 0o777


def server_type():
    if not os.path.exists(ov.registry_file()):
        return None
    with open(ov.registry_file()) as f:
        for line in f:
            if line.startswith("ServerType="):
                return line.strip().split("=", 1)[1]
    return None


def run_until_started(args=(), env=None, prefix=(), program=ov.PROGRAM):
    before = ov.day_log().count("程序启动完成")
    program = ov.Program(args, env=env, prefix=prefix, program=program)
    if not ov.wait_for(lambda: ov.day_log().count("程序启动完成") > before, 30):
        program.kill()
        raise AssertionError("orvelpro did not finish starting: " + program.stderr()[-3000:])
    return program


class ProgramTest(unittest.TestCase):
    def setUp(self):
        clear_folders()

    def tearDown(self):
        # A program a failed check left running would hold the instance guard for every later test.
        for program in ov.Program.started_programs:
            if program.alive():
                program.kill()
        ov.Program.started_programs.clear()

    def test_links_only_the_class_library_and_qt(self):
        needed = subprocess.run(["readelf", "-d", ov.PROGRAM], capture_output=True, text=True, check=True).stdout
        self.assertIn("[liborvel.so]", needed)
        self.assertIn("libQt5Widgets", needed)
        for lib in ("libnimbal", "libkesta", "libquil"):
            self.assertNotIn(lib, needed)
        undefined = subprocess.run(["nm", "-D", "--undefined-only", ov.PROGRAM], capture_output=True, text=True,
                                   check=True).stdout
        self.assertEqual([s for s in undefined.split() if re.match(r"^(NQ_|RV_|Kesta_|Quil_)", s)], [])

    def test_start_shows_sign_in_and_quit_logs_the_exit(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                clear_folders()
                program = run_until_started()
                window = ov.find_window("Vistel Pro")
                self.assertIsNotNone(window, "no sign-in window")
                ov.shot(window, "sign-in-" + sig.name.lower())
                self.assertEqual(program.stop(sig), 0)
                log = ov.day_log()
                self.assertRegex(log.split("\n")[0] + " ", FIRST_LINE)
                self.assertIn("程序启动 2.3.5.4", log.split("\n\n\n", 1)[1][:200])
                order = [log.index(t) for t in ("程序启动 2.3.5.4", "手动启动", "] ---------------\n", "] login",
                                                "程序启动完成", "程序退出")]
                self.assertEqual(order, sorted(order))
                self.assertIn("加载字体文件失败！", log)
                self.assertTrue(log.rstrip("\n").splitlines()[-1].startswith("-") or "程序退出" in log[-200:])
                self.assertTrue(os.path.isdir(os.path.join(ov.config_dir(), "sdk")))
                self.assertTrue(os.path.isdir(ov.documents_sdk()))

    def test_autostart_mark_and_font_beside_the_program(self):
        app = tempfile.mkdtemp(dir=os.environ["HOME"])
        shutil.copy(ov.PROGRAM, app)
        os.makedirs(os.path.join(app, "Font"))
        shutil.copy("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", os.path.join(app, "Font", "orvel.ttf"))
        program = run_until_started(["-A"], program=os.path.join(app, "orvelpro"))
        self.assertEqual(program.stop(), 0)
        log = ov.day_log()
        self.assertIn("开机自启动", log)
        self.assertNotIn("手动启动", log)
        self.assertNotIn("加载字体文件失败", log)

    def test_sign_in_speaks_the_chosen_or_system_language(self):
        # The window's title is the product's name in every language: the log names the translation loaded.
        cases = (("2", {}, "language_en.qm", "english"),
                 ("0", {"LANG": "zh_TW.UTF-8", "LC_ALL": ""}, "language_zh_TW.qm", "system-zh-tw"))
        for stored, env, loaded, name in cases:
            with self.subTest(name=name):
                clear_folders()
                config = os.path.join(ov.config_dir(), "system", "config.ini")
                os.makedirs(os.path.dirname(config), exist_ok=True)
                with open(config, "w") as f:
                    f.write(f"[General]\nSystemLanguage={stored}\n")
                program = run_until_started(env=env)
                window = ov.find_window("Vistel Pro")
                self.assertIsNotNone(window, "no sign-in window")
                self.assertIn("翻译文件: :/Trans/Translation/" + loaded, ov.day_log())
                ov.shot(window, "sign-in-" + name)
                self.assertEqual(program.stop(), 0)

    def test_single_instance(self):
        first = run_until_started()
        started = time.monotonic()
        second = ov.Program()
        code = second.wait(10)
        elapsed = time.monotonic() - started
        self.assertEqual(code, 1)
        self.assertLess(elapsed, 1.5)  # three probes 100 ms apart, plus the start of a Qt program
        self.assertEqual(ov.day_log().count("程序启动 2.3.5.4"), 1)
        first.kill()  # SIGKILL: the guard is left behind, its holder dead
        third = ov.Program()
        time.sleep(3)
        self.assertTrue(third.alive(), "a start after a killed instance gave up")
        # Another user (own HOME and runtime folder) runs beside it.
        other = tempfile.mkdtemp(dir=os.environ["HOME"])
        for sub in ("config", "runtime", "data", "cache"):
            os.makedirs(os.path.join(other, sub), mode=0o700)
        env = {"HOME": other, "XDG_CONFIG_HOME": os.path.join(other, "config"),
               "XDG_RUNTIME_DIR": os.path.join(other, "runtime"), "XDG_DATA_HOME": os.path.join(other, "data"),
               "XDG_CACHE_HOME": os.path.join(other, "cache")}
        beside = ov.Program(env=env)
        time.sleep(3)
        self.assertTrue(beside.alive())
        self.assertEqual(beside.stop(), 0)
        self.assertEqual(third.stop(), 0)

    def test_server_switch_empties_the_library_folders(self):
        def mark():
            for folder in (os.path.join(ov.config_dir(), "sdk"), ov.documents_sdk()):
                os.makedirs(folder, exist_ok=True)
                open(os.path.join(folder, "marker"), "w").close()

        def marked():
            return [os.path.exists(os.path.join(f, "marker"))
                    for f in (os.path.join(ov.config_dir(), "sdk"), ov.documents_sdk())]

        # Absent folders, production: nothing to remove, no error.
        self.assertEqual(run_until_started().stop(), 0)
        self.assertEqual(server_type(), "false")
        self.assertEqual(registry_mode(), 0o600)
        mark()
        self.assertEqual(run_until_started(["-T"]).stop(), 0)
        self.assertEqual(marked(), [False, False])
        self.assertEqual(server_type(), "true")
        self.assertEqual(registry_mode(), 0o600)
        mark()
        self.assertEqual(run_until_started(["-t"]).stop(), 0)
        self.assertEqual(marked(), [True, True])
        self.assertEqual(run_until_started().stop(), 0)
        self.assertEqual(marked(), [False, False])
        self.assertEqual(server_type(), "false")
        self.assertEqual(registry_mode(), 0o600)

    def test_log_files_under_a_fixed_date(self):
        # libfaketime preloaded into the program itself: the faketime wrapper would stand between the test's SIGTERM
        # and the program.
        lib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
        if not os.path.exists(lib):
            self.skipTest("faketime is not installed")
        log = os.path.join(ov.config_dir(), "log")
        for day in ("20240301", "20240228", "backup", "20240331"):
            os.makedirs(os.path.join(log, day))
        open(os.path.join(log, "keep.txt"), "w").close()
        env = {"FAKETIME_DONT_FAKE_MONOTONIC": "1", "LANG": "C", "LC_ALL": "C", "LD_PRELOAD": lib,
               "FAKETIME": "@2024-03-31 10:00:00", "FAKETIME_NO_CACHE": "1"}
        prefix = []
        for size, expected in ((4194304, "log_4.log"), (4194303, "log_3.log")):
            with self.subTest(size=size):
                for f in os.listdir(os.path.join(log, "20240331")):
                    os.remove(os.path.join(log, "20240331", f))
                with open(os.path.join(log, "20240331", "log_3.log"), "wb") as f:
                    f.truncate(size)
                program = ov.Program(env=env, prefix=prefix)
                self.assertTrue(ov.wait_for(lambda: "程序启动完成" in self.tail(log, expected), 30))
                self.assertEqual(program.stop(), 0)
                self.assertTrue(os.path.isdir(os.path.join(log, "20240301")))
                self.assertTrue(os.path.exists(os.path.join(log, "keep.txt")))
                self.assertFalse(os.path.exists(os.path.join(log, "20240228")))
                self.assertFalse(os.path.exists(os.path.join(log, "backup")))
                path = os.path.join(log, "20240331", expected)
                with open(path, "rb") as f:
                    data = f.read()[max(0, size - 4194304) and size:]
                text = data.lstrip(b"\0")
                self.assertNotIn(b"\r\n", text)
                self.assertTrue(text.endswith(b"\n"))
                subprocess.run(["iconv", "-f", "UTF-8", "-t", "UTF-8"], input=text, check=True,
                               stdout=subprocess.DEVNULL)
                self.assertIn("程序退出", text.decode("utf-8"))

    @staticmethod
    def tail(log, name):
        path = os.path.join(log, "20240331", name)
        if not os.path.exists(path):
            return ""
        with open(path, "rb") as f:
            f.seek(max(0, os.path.getsize(path) - 65536))
            return f.read().decode("utf-8", errors="replace")


if __name__ == "__main__":
    unittest.main(verbosity=2)
