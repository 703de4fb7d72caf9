"""The demo end to end: scripts/demo.sh starts the loopback cloud with the demo account and a fake device on each
device's address, the program signs in to it as a user would (typed into the sign-in window), lists the account's
devices and links to every device with the signed-in user's token, and two cameras double-clicked in the list
play their moving pictures on the wall; when the program ends the cloud and the devices
are gone and the user's own folders are as they were.

Runs inside orvtest-run.sh --x11 --real-stack (isolated folders, a virtual X server)."""
import datetime
import glob
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import orvstack as ov  # noqa: E402

ACCOUNT = os.path.join(ov.SOURCE, "tests", "fixtures", "orvelpro", "demo_account.json")


def tree_digest(folder):
    """SHA-256 over every file's path and bytes under folder (an absent folder digests as empty)."""
    digest = hashlib.sha256()
    for base, dirs, files in sorted(os.walk(folder)):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(base, name)
            digest.update(os.path.relpath(path, folder).encode())
            with open(path, "rb") as f:
                digest.update(hashlib.sha256(f.read()).digest())
    return digest.hexdigest()


# The live page's fixed places on the main window at the screen's corner: the device list's search field, the
# first row it lists, and the insides of the wall's first two panes (clear of their name and rate overlays).
SEARCH = (145, 174)
FIRST_ROW = (92, 284)


class Rect(tuple):
    def center(self):
        x, y, w, h = self
        return (x + w // 2, y + h // 2)


PANES = (Rect((360, 120, 340, 190)), Rect((770, 120, 340, 190)))


def click(point, repeat=1, then=()):
    """A real click (repeat 2: a double-click) at a point of the screen, then any further xdotool commands."""
    subprocess.run(["xdotool", "mousemove", str(point[0]), str(point[1]), "click", "--repeat", str(repeat),
                    "--delay", "80", "1", *then], check=True)


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


class DemoTest(unittest.TestCase):
    def test_demo_signs_in_lists_the_devices_and_leaves_no_cloud_behind(self):
        with open(ACCOUNT, encoding="utf-8") as f:
            account = json.load(f)
        user = account["user"]
        demo = tempfile.mkdtemp(dir=os.environ["HOME"])
        own = {var: tree_digest(os.environ[var]) for var in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME")}
        out_path = os.path.join(demo, "..", os.path.basename(demo) + ".out")
        with open(out_path, "w") as out:
            script = subprocess.Popen([os.path.join(ov.SOURCE, "scripts", "demo.sh"), "--reset"], stdout=out,
                                      stderr=subprocess.STDOUT,
                                      env=dict(os.environ, ORV_DEMO_DIR=demo, ORV_BUILD_DIR=ov.BUILD))
        try:
            banner = "demo: demo account %s, password %s" % (user["account"], user["password"])
            self.assertTrue(ov.wait_for(lambda: banner in read(out_path), 60), read(out_path)[-3000:])
            cloud_pid = int(subprocess.run(["pgrep", "-P", str(script.pid), "-f", "fake_cloud.py"],
                                           capture_output=True, text=True).stdout.split()[0])
            # The devices are up before the banner: each listens on its own address, as its ready file says.
            streaming = {did: d["address"] for did, d in account["devices"].items() if "address" in d}
            self.assertEqual(4, len(streaming))
            ready = {}
            for did in streaming:
                with open(os.path.join(demo, "devices", did + ".ready")) as f:
                    ready[did] = json.load(f)
            self.assertEqual(streaming, {did: r["host"] for did, r in ready.items()})
            device_pids = subprocess.run(["pgrep", "-P", str(script.pid), "-f", "fake_(device|recorder).py"],
                                         capture_output=True, text=True).stdout.split()
            self.assertEqual(len(streaming), len(device_pids))
            window = ov.find_window("Vistel Pro", 60)
            self.assertIsNotNone(window, "no sign-in window")
            ov.shot(window, "demo-sign-in")
            ov.sign_in_by_typing(window, user["account"], user["password"])

            day = datetime.date.today().strftime("%Y%m%d")
            logs = os.path.join(demo, "home", ".config", "Tamsa", "OrvelPro", "log", day, "log_*.log")
            added = ['添加设备 "%s"' % did for did in account["devices"]]

            def listed():
                text = "".join(read(p) for p in glob.glob(logs))
                return all(a in text for a in added)
            self.assertTrue(ov.wait_for(listed, 60), "the account's devices never reached the device model")
            main = ov.find_window("Vistel Pro", 10)
            if main:
                ov.shot(main, "demo-devices")
            cloud_log = [json.loads(line) for line in read(os.path.join(demo, "cloud.log")).splitlines() if line]
            asked = {r.get("message", {}).get("BODY", {}).get("DID") for r in cloud_log if r.get("method") == "3772"}
            self.assertEqual(set(account["devices"]), asked)
            sign_in = [r["message"]["BODY"] for r in cloud_log if r.get("method") == "4114"]
            self.assertEqual(user["account"], sign_in[0].get("Account"))

            # Once signed in the program links to every device with the user's token (the cloud's sign-in answer).
            def linked(did):
                return any(r.get("recv") == "3114" and r.get("token_ok") for r in
                           (json.loads(line) for line in read(os.path.join(demo, "devices", did + ".log")).splitlines()
                            if line))
            self.assertTrue(ov.wait_for(lambda: all(linked(did) for did in streaming), 30),
                            {did: linked(did) for did in streaming})

            # Two cameras found through the list's search and double-clicked, each into a free pane of the wall.
            for name, pane in (("Front", None), ("Garden", PANES[1])):
                if pane:
                    click(pane.center())
                click(SEARCH, then=("key", "ctrl+a", "BackSpace"))
                subprocess.run(["xdotool", "type", "--delay", "30", name], check=True)
                time.sleep(1.5)
                click(FIRST_ROW, repeat=2)
            chosen = [did for did, d in account["devices"].items()
                      if d["Device"]["DevName"].endswith(("Front door", "Garden"))]

            def streams(did):
                return sum(1 for line in read(os.path.join(demo, "devices", did + ".log")).splitlines()
                           if '"ack"' in line)
            self.assertTrue(ov.wait_for(lambda: all(streams(did) > 25 for did in chosen), 10),
                            {did: streams(did) for did in chosen})
            time.sleep(2)
            first = ov.shot("root", "demo-playing")
            time.sleep(1)
            second = ov.shot("root", "demo-playing-later")
            for pane in PANES:
                self.assertGreater(ov.mean_difference(first, second, pane), 1 / 255, pane)
        finally:
            subprocess.run(["pkill", "-TERM", "-P", str(script.pid), "-x", "orvelpro"], check=False)
            try:
                script.wait(60)
            except subprocess.TimeoutExpired:
                script.kill()
                script.wait()
        self.assertEqual(0, script.returncode, read(out_path)[-3000:])
        self.assertFalse(os.path.exists(os.path.join(demo, "cloud.ready")))
        self.assertFalse(os.path.exists("/proc/%d" % cloud_pid), "the cloud outlived the program")
        self.assertEqual([], [pid for pid in device_pids if os.path.exists("/proc/" + pid)],
                         "a device outlived the program")
        self.assertEqual([], glob.glob(os.path.join(demo, "devices", "*.ready")))
        self.assertEqual(own, {var: tree_digest(os.environ[var]) for var in own}, "the user's own folders changed")


if __name__ == "__main__":
    unittest.main()
