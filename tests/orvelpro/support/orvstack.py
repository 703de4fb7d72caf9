"""End-to-end helpers for orvelpro: certificates, the test peers on their ready files, deployment.ini, the program
under the virtual X server the test runs in, windows found and shot with xdotool and ImageMagick, the day log, and
stopping the program by SIGTERM with its exit code kept.

The caller runs inside orvtest-run.sh --x11: fresh HOME and XDG folders and a DISPLAY of xvfb-run's.
"""
import datetime
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

SOURCE = os.environ.get("ORV_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))))
BUILD = os.environ.get("ORV_BUILD_DIR", os.path.join(SOURCE, "build"))
PROGRAM = os.path.join(BUILD, "bin", "orvelpro")
PYTHON = "/usr/bin/python3"


def config_dir():
    return os.path.join(os.environ["XDG_CONFIG_HOME"], "Tamsa", "OrvelPro")


def registry_file():
    return os.path.join(os.environ["XDG_CONFIG_HOME"], "Tamsa", "OrvelPro.conf")


def documents_sdk():
    return os.path.join(os.environ["HOME"], "Documents", "OrvelPro", "sdk")


def make_certs():
    out = os.path.join(BUILD, "test-certs")
    subprocess.run([os.path.join(SOURCE, "tests", "tools", "make-test-certs.sh"), out], check=True,
                   stdout=subprocess.DEVNULL)
    return out


def clear_folders():
    """Empties the test's own HOME and XDG folders (the runner's, never a real one), for a test to start afresh."""
    for var in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "HOME"):
        folder = os.environ[var]
        assert "/orvtest-" in folder, folder
        for entry in os.listdir(folder):
            path = os.path.join(folder, entry)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            else:
                os.remove(path)


def wait_for(predicate, timeout_s, step_s=0.05):
    end = time.monotonic() + timeout_s
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step_s)
    return predicate()


class Peer:
    """A test peer started on its ready file; stopped (and its log kept) by stop()."""

    def __init__(self, script, args, name):
        self.folder = os.path.join(os.environ["HOME"], "peers", name)
        os.makedirs(self.folder, exist_ok=True)
        self.ready = os.path.join(self.folder, "ready.json")
        self.log = os.path.join(self.folder, "log.jsonl")
        # A peer of an earlier test in the same folder left its ready file, with its own ports.
        if os.path.exists(self.ready):
            os.remove(self.ready)
        self.process = subprocess.Popen([PYTHON, os.path.join(SOURCE, "tests", "peers", script),
                                         "--ready-file", self.ready, "--log", self.log] + args,
                                        env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
        if not wait_for(lambda: os.path.exists(self.ready), 15):
            self.stop()
            raise RuntimeError(f"{script} did not get ready")
        with open(self.ready) as f:
            self.report = json.load(f)

    def lines(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [json.loads(line) for line in f if line.strip()]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def feed_pipe(path, pcm, rate=8000, block_ms=20):
    """Writes signed 16-bit mono samples into a pipe one block_ms block at a time, each at its own moment on the
    clock: a microphone gives a steady stream, and a reader that starts at the newest sample would miss a burst."""
    step = rate * 2 * block_ms // 1000
    start = time.monotonic()
    with open(path, "wb", buffering=0) as f:
        for n, at in enumerate(range(0, len(pcm), step)):
            delay = start + n * block_ms / 1000 - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            f.write(pcm[at:at + step])


class PulseServer:
    """A sound server of the test's own: PulseAudio in a private XDG_RUNTIME_DIR, a null sink as the default output
    (record it from SINK + ".monitor") and a pipe source as the default input (feed it with feed_mic). Clients
    started afterwards with env() reach it; stop() ends it. As root PulseAudio warns and runs."""

    SINK = "orvsink"
    SOURCE = "orvmic"

    def __init__(self, rate=8000):
        self.runtime = os.path.join(os.environ.get("HOME", "/tmp"), "pulse-runtime")
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        self.mic = os.path.join(self.runtime, "mic.fifo")
        self.log = open(os.path.join(self.runtime, "pulseaudio.log"), "w")
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
             "-L", "module-native-protocol-unix", "-L", f"module-null-sink sink_name={self.SINK}",
             "-L", "module-always-sink"], env=self.env(), stdout=self.log, stderr=subprocess.STDOUT)
        if not wait_for(lambda: self._pactl("info").returncode == 0, 15):
            self.stop()
            raise RuntimeError("pulseaudio did not start")
        # Loaded once the server answers: modules given with -L may still be loading when it first does.
        self._pactl("load-module", "module-pipe-source", f"source_name={self.SOURCE}", f"file={self.mic}",
                    "format=s16le", f"rate={rate}", "channels=1", check=True)
        self._pactl("set-default-sink", self.SINK, check=True)
        self._pactl("set-default-source", self.SOURCE, check=True)

    def env(self):
        return dict(os.environ, XDG_RUNTIME_DIR=self.runtime)

    def _pactl(self, *args, check=False):
        return subprocess.run(["pactl", *args], env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              check=check)

    def feed_mic(self, pcm, rate=8000):
        """Writes signed 16-bit mono samples into the pipe source as a microphone would, in real time."""
        feed_pipe(self.mic, pcm, rate)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


def start_fake_cloud():
    certs = make_certs()
    return Peer("fake_cloud.py", ["--cert", os.path.join(certs, "server.pem"),
                                  "--key", os.path.join(certs, "server.key"), "--deadline", "120"], "fake_cloud")


def write_deployment(**values):
    """system/deployment.ini: AppKey, AppId, SignHost, TestSignHost, CaFile."""
    path = os.path.join(config_dir(), "system", "deployment.ini")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("[General]\n")
        for key, value in values.items():
            f.write(f"{key}={value}\n")
    return path


def point_at_cloud(cloud):
    host = f"localhost:{cloud.report['https_port']}"
    write_deployment(SignHost=host, TestSignHost=host, CaFile=os.path.join(make_certs(), "ca.pem"))


class Program:
    """One orvelpro process."""

    started_programs = []

    def __init__(self, args=(), env=None, prefix=(), program=PROGRAM):
        self.started = time.monotonic()
        self._err = self._stderr_file()
        self.process = subprocess.Popen(list(prefix) + [program] + list(args), env=dict(os.environ, **(env or {})),
                                        stdout=subprocess.DEVNULL, stderr=self._err)
        Program.started_programs.append(self)

    @staticmethod
    def _stderr_file():
        # A file, not a pipe: the program mirrors every log line on stderr and would block on a full pipe.
        folder = os.path.join(os.environ["HOME"], "stderr")
        os.makedirs(folder, exist_ok=True)
        return open(os.path.join(folder, "%d.txt" % time.monotonic_ns()), "wb")

    def stderr(self):
        try:
            with open(self._err.name, "rb") as f:
                return f.read().decode("utf-8", errors="replace")
        except OSError:
            return ""

    def alive(self):
        return self.process.poll() is None

    def wait(self, timeout_s=15):
        try:
            return self.process.wait(timeout_s)
        except subprocess.TimeoutExpired:
            return None

    def stop(self, sig=signal.SIGTERM, timeout_s=15):
        """Sends sig and waits; the exit code (None when it did not end)."""
        if self.alive():
            self.process.send_signal(sig)
        code = self.wait(timeout_s)
        if code is None:
            self.process.kill()
            self.process.wait()
        return code

    def kill(self):
        self.process.kill()
        self.process.wait()


def visible_windows():
    """(id, x, y, width, height) of every visible window of a class (the program's windows, menus and dialogs), in
    screen pixels."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "."], capture_output=True,
                         text=True).stdout.split()
    windows = []
    for window in out:
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True,
                                  text=True).stdout
        values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
        if "WIDTH" in values:
            windows.append((window, int(values["X"]), int(values["Y"]), int(values["WIDTH"]),
                            int(values["HEIGHT"])))
    return windows


def main_window():
    return next((w for w in visible_windows() if w[3] >= 1180), None)


def sign_in_window():
    """The sign-in window (480 x 657, drawn 500 x 685 at the virtual X server's 100 dpi) while no main window
    shows."""
    windows = visible_windows()
    if any(w[3] >= 1180 for w in windows):
        return None
    return next((w for w in windows if 450 <= w[3] <= 560 and 620 <= w[4] <= 720), None)


def message_box(timeout_s=10):
    """The message box that opens over the main window, once it shows (None when none does)."""
    return wait_for(lambda: next((w for w in visible_windows() if 500 <= w[3] <= 700 and w[4] <= 400), None),
                    timeout_s)


def click(point, away):
    """A real left click at the screen point; then the mouse goes to the point away, so no hover look stays in a
    shot."""
    subprocess.run(["xdotool", "mousemove", str(point[0]), str(point[1]), "click", "--delay", "80", "1"], check=True)
    subprocess.run(["xdotool", "mousemove", str(away[0]), str(away[1])], check=True)
    time.sleep(0.3)


def find_window(name, timeout_s=20):
    """The id of the first visible window whose name holds the text, or None. xdotool's own --name match misses
    non-ASCII titles, so names are compared here."""
    def search():
        try:
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], capture_output=True,
                                 text=True, timeout=5)
        except subprocess.TimeoutExpired:
            return None
        for window in out.stdout.split():
            title = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True).stdout
            if name in title:
                return window
        return None
    return wait_for(search, timeout_s, 0.2)


def script_account(cloud, account_file):
    """Sets the fake cloud's answers for a compact account (support/account_script.py); returns the account."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import account_script
    with open(account_file, encoding="utf-8") as f:
        account = json.load(f)
    account_script.send(cloud.report["control_port"], account_script.entries(account))
    return account


def sign_in_by_typing(window, account, password):
    """Types the account, Tab, the password and Return as a user would. Real key events go to the focused window
    (events sent to a window are marked synthetic, and Qt may drop them); without a window manager to activate
    it, the window is focused directly."""
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=False)
    subprocess.run(["xdotool", "type", "--delay", "20", account], check=True)
    subprocess.run(["xdotool", "key", "Tab"], check=True)
    subprocess.run(["xdotool", "type", "--delay", "20", password], check=True)
    subprocess.run(["xdotool", "key", "Return"], check=True)


def type_into(window, text):
    subprocess.run(["xdotool", "windowactivate", "--sync", window], check=False)
    subprocess.run(["xdotool", "type", "--window", window, text], check=False)


def shot(window, name):
    folder = os.path.join(BUILD, "screenshots", os.environ.get("ORV_TEST_NAME", "e2e"))
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name + ".png")
    subprocess.run(["import", "-window", window, path], check=True)
    return path


def mean_difference(a, b, rect):
    """ImageMagick's mean absolute difference of two shots over a rectangle, 0 to 1."""
    x, y, w, h = rect
    crop = "%dx%d+%d+%d" % (w, h, x, y)
    out = subprocess.run(["compare", "-metric", "MAE", "(", a, "-crop", crop, "+repage", ")",
                          "(", b, "-crop", crop, "+repage", ")", "null:"], capture_output=True, text=True).stderr
    match = re.search(r"\(([0-9.e-]+)\)", out)
    return float(match.group(1)) if match else -1


def day_folder(day=None):
    day = day or datetime.date.today()
    return os.path.join(config_dir(), "log", day.strftime("%Y%m%d"))


def day_log(day=None):
    """The text of the day's log files, in their numeric order."""
    files = glob.glob(os.path.join(day_folder(day), "log_*.log"))
    files.sort(key=lambda p: int(os.path.basename(p)[4:-4]))
    text = ""
    for path in files:
        with open(path, encoding="utf-8", errors="replace") as f:
            text += f.read()
    return text


def wait_for_log(needle, timeout_s=20, day=None):
    return wait_for(lambda: needle in day_log(day), timeout_s)


def devices_added(device_ids):
    """Whether the day log shows every one of the devices added to the device model."""
    text = day_log()
    return all('添加设备 "%s"' % did in text for did in device_ids)


def read_jsonl(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


if __name__ == "__main__" and sys.argv[1:2] == ["--feed-mic"] and len(sys.argv) == 4:
    # Feeds a pipe source (its fifo, then a file of signed 16-bit mono samples at 8000 Hz) in real time.
    with open(sys.argv[3], "rb") as samples:
        feed_pipe(sys.argv[2], samples.read())

if __name__ == "__main__" and sys.argv[1:] == ["--pulse"]:
    # Runs a private sound server until interrupted and prints the XDG_RUNTIME_DIR its clients need.
    server = PulseServer()
    print(server.runtime, flush=True)
    try:
        server.process.wait()
    except KeyboardInterrupt:
        pass
    finally:
        server.stop()
