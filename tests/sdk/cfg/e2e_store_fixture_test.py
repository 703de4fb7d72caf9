"""End to end: the device store loads a fixture work folder through libnimbal's public exports (nimbal-probe), signed
in from the stored token against the fake cloud. The group file lists D1 and two ids that must never name a folder;
D1's devcfg.db holds a media key in clear.

- NQ_GetDevInfo gives D1's name and key as the fixture holds them, and nothing for the bad ids;
- no folder appears, and the owner's folder "00000000" is left byte for byte;
- once saved, D1's devcfg.db no longer holds the key in clear; folders are 700 and files 600.

Environment: PROBE, FAKE_CLOUD, MAKE_CERTS, CERTS, WORK (as the sign-in end-to-end test).
"""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "transport", "link"))
sys.path.insert(0, os.path.join(HERE, "..", "account"))
from e2e_link_test import Cloud  # noqa: E402
from e2e_signin_test import Probe, md5n  # noqa: E402

UID = "u-e2e-store-7"
TOKEN = "tok-e2e-STORE-0123456789abcdef"
CANARY = "KeyC4NARY"


def jq(filter_, path):
    return subprocess.run(["jq", "-r", filter_, path], check=True, capture_output=True, text=True).stdout.strip()


def dirs(root):
    return sorted(os.path.join(d, n) for d, names, _ in os.walk(root) for n in names)


def digests(folder):
    # corecfg.db is the SDK's own core record, rewritten with the session's link values at every sign-in; the other
    # files of the owner's folder are what a device node named "00000000" would overwrite.
    out = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isfile(path) and name != "corecfg.db":
            with open(path, "rb") as f:
                out[name] = hashlib.sha256(f.read()).hexdigest()
    return out


def setUpModule():
    subprocess.run(["bash", os.environ["MAKE_CERTS"], os.environ["CERTS"]], check=True, stdout=subprocess.DEVNULL)


class StoreFixtureEndToEnd(unittest.TestCase):
    def setUp(self):
        base = os.environ["WORK"]
        shutil.rmtree(base, ignore_errors=True)
        os.makedirs(base)
        self.w = os.path.join(base, "W")
        self.c = os.path.join(base, "C")
        os.makedirs(self.w)
        os.makedirs(self.c)
        self.captured = os.path.join(base, "probe.log")
        self.cloud = Cloud(base)

    def tearDown(self):
        self.cloud.close()

    def test_fixture_devices_load_and_bad_ids_touch_nothing(self):
        # A first run signs in once, so the owner's files are the SDK's own (the token stored protected).
        self.cloud.command(script={"method": "4114", "code": 0, "body": {
            "UID": UID, "UserToken": TOKEN, "UserInf": "{}", "FirstLoginFlag": "0", "SuggestbindInf": ""}})
        port = self.cloud.info["https_port"]
        probe = Probe(self.w, self.c, port, self.captured, "--login", "mobile:13800000001:pw")
        probe.wait_for(lambda l: l == "4 0")
        probe.stop()

        config = os.path.join(self.w, "config")
        group = {"syncflag": "1", "synctime": str(int(time.time())), "grplist": [{
            "syncflag": "1", "grpid": "G1", "grpname": "home", "devnum": "3", "devlist": [
                {"memberid": "D1", "onlinestatus": "1"}, {"memberid": "..", "onlinestatus": "1"},
                {"memberid": "00000000", "onlinestatus": "1"}]}]}
        user_dir = os.path.join(config, md5n(UID))
        os.makedirs(user_dir, mode=0o700, exist_ok=True)
        with open(os.path.join(user_dir, "groupcfg.db"), "w") as f:
            json.dump(group, f)
        d1 = os.path.join(config, "D1")
        os.makedirs(d1, mode=0o700)
        devcfg = os.path.join(d1, "devcfg.db")
        with open(devcfg, "w") as f:
            json.dump({"Sign": "1", "DevName": "Front door", "DevType": "0",
                       "MulMedia": {"EncType": "1", "EncKey": CANARY}}, f)
        os.chmod(devcfg, 0o600)
        fixture_name, fixture_key = jq(".DevName", devcfg), jq(".MulMedia.EncKey", devcfg)
        before_dirs = dirs(self.w)
        owner_dir = os.path.join(config, "00000000")
        before_owner = digests(owner_dir)

        probe = Probe(self.w, self.c, port, self.captured, "--commands")
        probe.wait_for(lambda l: l == "4 0")
        for did in ("D1", "..", "00000000", "a/b"):
            probe.send("devinfo", did)
        got = [probe.wait_for(lambda l: l.startswith("devinfo ")) for _ in range(4)]
        # The store writes changed items on the configuration task's periodic step (every half second or so).
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and CANARY in open(devcfg).read():
            time.sleep(0.2)
        probe.send("stop")
        probe.wait_for(lambda l: l == "stopped")
        probe.send("quit")
        probe.stop()

        self.assertEqual("devinfo D1 %s %s" % (fixture_name, fixture_key), got[0])
        self.assertEqual(["devinfo .. null", "devinfo 00000000 null", "devinfo a/b null"], got[1:])
        self.assertEqual(before_dirs, dirs(self.w))
        self.assertEqual(before_owner, digests(owner_dir))
        # Saved protected: the key is no longer in the file in clear, the name still is.
        self.assertEqual("Front door", jq(".DevName", devcfg))
        self.assertEqual(1, subprocess.run(["grep", "-c", "C4NARY", devcfg], capture_output=True).returncode)
        for path, mode in ((config, "700"), (d1, "700"), (devcfg, "600")):
            self.assertEqual(mode, "%o" % (os.stat(path).st_mode & 0o777), path)


if __name__ == "__main__":
    unittest.main(verbosity=2)
