"""End to end: the device facade's policies, PTZ preset, sound file and upgrade through liborvel.so over the real
libnimbal.so (orvel-probe), against the fake cloud (sign-in, D1's configuration items, upload addresses and reports,
pushed upgrade notices), the fake object store, and D1 as a fake device on a local slot answering the device
commands from its per-METHOD script (the cloud has the same script, for a command the SDK sends by the platform).
The requests are read with jq from the peers' logs, the stored files are compared with sha256sum.

Environment: PROBE, FAKE_CLOUD, FAKE_STORE, FAKE_DEVICE, MAKE_CERTS, CERTS, WORK, ORV_SDK_MISSING.
"""

import json
import os
import queue
import shutil
import socket
import subprocess
import sys
import threading
import time
import unittest

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(_HERE, "..", "..", "sdk", "transport", "link"))
sys.path.insert(0, os.path.join(_HERE, "..", "..", "sdk", "cloud"))
sys.path.insert(0, os.path.join(_HERE, "..", "..", "sdk", "account"))
from e2e_link_test import Cloud  # noqa: E402
from e2e_upload_test import Store  # noqa: E402

UID = "uidPolicy"
TOKEN = "tokPolicy-SECRET-0123456789abcd"
PW = "pw-SECRET-policy"
SDK_VERSION = 0x3090100
NOTICE = ('{"EmailFlag":"0","PushFlag":"3","SMSFlag":"0","Interval":"30","StartTime":"0","EndTime":"86400",'
          '"SpanFlag":"0"}')


LAN_UDP_PORT = 17758  # the SDK's fixed LAN port, which the fake device announces itself to


def wait_lan_port_free(within_s=180):
    """Another SDK on this machine (a test of another build tree) may hold the LAN port; the device would announce
    itself to that one."""
    deadline = time.monotonic() + within_s
    while True:
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            probe.bind(("0.0.0.0", LAN_UDP_PORT))
            return
        except OSError:
            if time.monotonic() > deadline:
                raise unittest.SkipTest("the LAN port %d stays taken by another process" % LAN_UDP_PORT)
            time.sleep(1)
        finally:
            probe.close()


def jq(filter_, path):
    out = subprocess.run(["jq", "-c", filter_, path], check=True, capture_output=True, text=True).stdout
    return [json.loads(line) for line in out.splitlines() if line.strip()]


def sha256(path):
    return subprocess.run(["sha256sum", path], check=True, capture_output=True, text=True).stdout.split()[0]


class Probe:
    """orvel-probe running its steps, its JSON lines read as they come."""

    def __init__(self, base, steps):
        self.out = open(os.path.join(base, "probe.err"), "wb")
        self.proc = subprocess.Popen([os.environ["PROBE"], *steps], stdout=subprocess.PIPE, stderr=self.out)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            text = raw.decode("utf-8", "replace").strip()
            if text.startswith("{"):
                self.lines.put(json.loads(text))

    def wait_for(self, test, within_s=60):
        deadline = time.monotonic() + within_s
        while time.monotonic() < deadline:
            try:
                line = self.lines.get(timeout=0.2)
            except queue.Empty:
                if self.proc.poll() is not None and self.lines.empty():
                    break
                continue
            self.seen.append(line)
            if test(line):
                return line
        raise AssertionError("not seen within %.0f s; seen %r" % (within_s, self.seen[-30:]))

    def finish(self, within_s=120):
        self.proc.wait(timeout=within_s)
        time.sleep(0.2)
        while not self.lines.empty():
            self.seen.append(self.lines.get())
        self.out.close()
        return self.seen


class PoliciesEndToEnd(unittest.TestCase):
    def setUp(self):
        self.base = os.environ["WORK"]
        shutil.rmtree(self.base, ignore_errors=True)
        os.makedirs(self.base)
        self.w = os.path.join(self.base, "W")
        self.c = os.path.join(self.base, "C")
        os.makedirs(self.w)
        os.makedirs(self.c)
        subprocess.run(["bash", os.environ["MAKE_CERTS"], os.environ["CERTS"]], check=True,
                       stdout=subprocess.DEVNULL)
        self.cloud = Cloud(self.base)
        self.store = Store(self.base, "store")
        self.log = os.path.join(self.base, "cloud.log")
        self.device_log = os.path.join(self.base, "D1.jsonl")
        self.device = None

    def tearDown(self):
        if self.device is not None:
            self.device.terminate()
            self.device.wait(timeout=10)
        self.store.close()
        self.cloud.close()

    def start_device(self, commands):
        path = os.path.join(self.base, "D1-commands.json")
        with open(path, "w", encoding="utf-8") as handle:
            json.dump(commands, handle)
        self.device = subprocess.Popen(
            [sys.executable, os.environ["FAKE_DEVICE"], "--host", "127.0.0.2", "--did", "D1", "--gid", "g1",
             "--token", TOKEN, "--log", self.device_log, "--deadline", "200", "--commands", path],
            env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))

    def script(self, method, code=0, body=None, count=1):
        entry = {"method": method, "code": code, "count": count}
        if body is not None:
            entry["body"] = body
        self.assertTrue(self.cloud.command(script=entry)["ok"])

    def push_upgrade(self, rate):
        body = {"StatusNotices": [{"DID": "D1", "GID": "g1", "Presence": 1,
                                   "Upgrade": {"UpdateStatus": 1, "Rate": rate}}]}
        self.assertTrue(self.cloud.command(push={"class": 0x37, "cmd": 0x3E, "body": body})["ok"])

    def bodies(self, method):
        """The BODYs of the requests of METHOD that reached the cloud or the device."""
        found = jq('select(.method=="%s")|.message.BODY' % method, self.log)
        if os.path.exists(self.device_log):
            found += jq('select(.recv=="%s")|.message.BODY' % method, self.device_log)
        return found

    def file_of(self, name, size):
        path = os.path.join(self.base, name)
        subprocess.run(["openssl", "rand", "-out", path, str(size)], check=True)
        return path

    def test_policies_preset_sound_and_upgrade(self):
        # Sign-in, one group with D1, and D1's items: a mains-powered camera of SDK version 0x3090100 with presets
        # 1, 2 and 4, whose motion-detection entry names Motion and Human.
        self.script("4114", 0, {"UID": UID, "UserToken": TOKEN, "UserInf": "{}", "FirstLoginFlag": "0",
                                "SuggestbindInf": ""})
        self.script("3718", 0, {"GIDs": ["g1"]})
        self.script("371A", 0, {"GIDInfo": {"Name": "Home", "Owner": UID},
                                "Devices": [{"DID": "D1", "CTEI": "CTD1", "Presence": 1}]})
        motion = {"Motion": {"ActiveTime": "0", "Interval": "0", "Sensitive": "50", "Status": "0", "Trace": "0"},
                  "Human": {"ActiveTime": "0", "Interval": "5", "Sensitive": "60", "Status": "1", "Trace": "0"}}
        self.script("3772", 0, {"Device": {"Sign": "5", "DevName": "Door", "DevType": "1", "AwakeAbility": "0",
                                           "SdkVersion": str(SDK_VERSION)},
                                "InAIIoT": {"Sign": "5", "IoTS": [{"AIIoTType": "1000", "AIIoTID": "0",
                                                                    "OpenFlag": "1", "Prop": motion}]},
                                "PresetSetting": {"Sign": "5", "SetPresetAbility": "1",
                                                  "PreSets": [{"PresetId": str(i), "Name": "p%d" % i}
                                                              for i in (1, 2, 4)]}}, count=0)
        # The device commands, the upload addresses and reports.
        commands = [{"method": "3438", "code": 0}, {"method": "3422", "code": 0}, {"method": "345C", "code": 4},
                    {"method": "3436", "code": 0}, {"method": "3484", "code": 7}]
        for c in commands:
            self.script(c["method"], c["code"])
        self.script("3610", 0, {"Date": "today", "Files": {"each": {
            "URL": "https://localhost:%d/bkt/{did}/obj{n}" % self.store.port, "FileID": "FID-{did}-{n}",
            "Bucket": "bkt", "Path": "{did}/obj{n}"}}}, count=0)
        self.script("3612", 0, count=0)
        self.script("4382", 0, count=0)
        pic = self.file_of("pic.jpg", 65536)
        ring = self.file_of("ring.wav", 32768)
        wait_lan_port_free()

        steps = ["ca=" + os.path.join(os.environ["CERTS"], "ca.pem"), "init=%s,%s" % (self.w, self.c),
                 "auth=co,app", "lang=2", "net=2", "sign=localhost:%d" % self.cloud.info["https_port"],
                 "monitors", "start", "status=10000,2", "login=a@b.c," + PW, "status=10000,4", "wait=15000,1,D1",
                 "props=15000,D1", "local=40000,D1",
                 "allday=D1", "deliveries=20000,allday,1",
                 "preset=D1,door," + pic, "deliveries=30000,preset,1",
                 "sound=D1," + ring, "deliveries=30000,sound,1",
                 "timecruise=D1,0,14400", "deliveries=20000,timepolicy,1",
                 "upgrade=D1", "deliveries=20000,upgrade,1", "deliveries=30000,upgrade-status,3",
                 "sleep=1500", "stop"]
        probe = Probe(self.base, steps)
        probe.wait_for(lambda l: l.get("step") == "props", 90)
        # The device announces itself once the group is loaded (a node made again by the load would lose its slot).
        self.start_device(commands)
        probe.wait_for(lambda l: l.get("step") == "upgrade" and l["result"], 150)
        for rate in (10, 50, 100):
            self.push_upgrade(rate)
            time.sleep(0.3)
        # A notice after the last one reaches nothing.
        time.sleep(0.5)
        self.push_upgrade(100)
        seen = probe.finish()
        with open(os.path.join(self.base, "probe.out"), "w", encoding="utf-8") as out:
            out.write("\n".join(json.dumps(l) for l in seen))
        steps_failed = [l for l in seen if "step" in l and l.get("result") is False]
        self.assertEqual([], steps_failed, seen)

        def codes(kind):
            return [l["code"] for l in seen if l.get("delivery") == kind]

        # 1. The all-day alarm.
        self.assertEqual([0], codes("allday"))
        (policy,) = self.bodies("3438")
        self.assertEqual(["100002", "100001", "100000"], [e["EventID"] for e in policy["Events"]])
        prop = policy["Prop"] if isinstance(policy["Prop"], dict) else json.loads(policy["Prop"])
        self.assertEqual({"Human", "Motion"}, set(prop))
        for name in ("Human", "Motion"):
            self.assertEqual(("1", "80"), (prop[name]["Status"], prop[name]["Sensitive"]))
        for event in policy["Events"]:
            # Ours is the notice; the SDK adds its own recording and snapshot actions behind it.
            notices = [a for a in event["Action"] if a["AIIoTType"] == "1013"]
            self.assertEqual([json.loads(NOTICE)], [a["OutPut"] for a in notices])
            self.assertEqual("1013", event["Action"][0]["AIIoTType"])

        # 2. The preset: the picture in the store, then one 3422 with the id the upload gave.
        self.assertEqual([0], codes("preset"))
        (stored,) = self.store.records("stored", "/bkt/D1/obj0")
        self.assertEqual(sha256(pic), sha256(os.path.join(self.store.folder, stored["file"])))
        (preset,) = self.bodies("3422")
        self.assertEqual({"SetCmd": "1", "PresetID": "3", "Name": "door", "PicID": "FID-D1-0"},
                         {k: preset[k] for k in ("SetCmd", "PresetID", "Name", "PicID")})

        # 3. The sound file, its notice and the timed cruise.
        self.assertEqual([4], codes("sound"))
        sound_stored = [r for r in self.store.records("stored") if r["path"] != "/bkt/D1/obj0"]
        self.assertEqual(1, len(sound_stored), sound_stored)
        self.assertEqual(sha256(ring), sha256(os.path.join(self.store.folder, sound_stored[0]["file"])))
        (notice,) = self.bodies("345C")
        file_id = [b for b in self.bodies("3612") if b.get("FileType") == "8"][0]["FileID"]
        self.assertEqual([{"FileID": file_id}], [{"FileID": f["FileID"]} for f in notice["FileUrls"]])
        self.assertEqual([0], codes("timepolicy"))
        (timer,) = self.bodies("3436")
        self.assertEqual(("100600", "100600"), (timer["PolicyID"], timer["PolicyName"]))
        self.assertEqual(["1006"], [a["AIIoTType"] for a in timer["Action"]])

        # 4. The upgrade: the start command's CODE once, the notices in order, none after the last.
        self.assertEqual(1, len(self.bodies("3484")) or len(jq('select(.method=="3484")', self.log)))
        self.assertEqual([7], codes("upgrade"))
        self.assertEqual([10, 50, 100], [l["rate"] for l in seen if l.get("delivery") == "upgrade-status"])

        for secret in (PW, TOKEN):
            found = subprocess.run(["grep", "-rF", secret, os.path.join(self.base, "probe.out"),
                                    os.path.join(self.base, "probe.err")], capture_output=True)
            self.assertEqual(1, found.returncode, (secret, found.stdout[:300]))


if __name__ == "__main__":
    missing = os.environ.get("ORV_SDK_MISSING", "").replace(";", " ").split()
    if missing and os.environ.get("ORV_E2E_EVEN_IF_MISSING") != "1":
        print("skipped: libnimbal does not export " + " ".join(missing))
        sys.exit(77)
    unittest.main(verbosity=2)
