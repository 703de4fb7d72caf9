"""End to end: the configuration items of one device through libnimbal's public exports (nimbal-probe) against the
fake cloud. W/config/D1 holds the item files (the GB file with its SIP password in clear, as an older file holds
it); the probe signs in, the cloud's group answers make D1's node, which loads the files, and the probe prints the
record of every getter as one JSON line, which is compared with its file member by member. Then the cloud's change
answer names the Fence and GBInfo items, its item answer brings changed ones, and the files are rewritten in the
item order with the password protected; it never reaches the SDK's log.

Environment: PROBE, FAKE_CLOUD, MAKE_CERTS, CERTS, WORK, FIXTURES (the item fixtures' folder).
"""

import json
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cfg_task"))
from e2e_task_test import Cloud, Probe, setUpModule  # noqa: E402,F401

UID = "uidItems"
TOKEN = "tokItems-SECRET-0123456789abcdef"
PASSWORD = "SipC4NARY"
ITEM_FILES = ["iniotcfg.db", "iothubcfg.db", "timepolicy.db", "alarmpolicy.db", "scenemode.db", "ptzcfg.db",
              "ServerSetcfg.db", "aicfg.db", "energymode.db", "fence.db", "gb.db", "algorithm.db", "channel.db",
              "devappsetting.db", "devchargelist.db"]
# Lists whose entries other items add to (the hub's sensors bring their default events): matched by key.
KEYED_LISTS = {"algorithm.db.EventIDs": ("EventID", "AIIoTType")}
FENCE_KEYS = ["Sign", "FenceAbility", "RgnAbility", "FenceMode", "DirectAbility", "RegionInfo"]
GB_KEYS = ["Sign", "EnableFlag", "Enable35114", "RefreshContact", "StreamId", "SipProtocal", "RemotePswd", "Channel",
           "AlarmChannel", "RemoteInf", "LocalInf", "RegistInterval", "RegistExpire", "HeartBeat", "HeartBeatTimeouts"]


def jq(filter_, path):
    return subprocess.run(["jq", "-c", filter_, path], check=True, capture_output=True, text=True).stdout.strip()


def same_leaf(a, b):
    try:
        return float(a) == float(b)
    except (TypeError, ValueError):
        return str(a) == str(b)


class ItemsProbe(Probe):
    """The configuration task's probe, whose item lines (they show the SIP password) stay out of the captured log."""

    def logged(self, line):
        return not line.startswith("item ")

    def items(self, did):
        self.send("items " + did)
        out = {}
        while True:
            line = self.wait_for(lambda l: l.startswith("item "))
            if line == "item end":
                return out
            _, name, text = line.split(" ", 2)
            out[name] = json.loads(text)


class ItemsEndToEnd(unittest.TestCase):
    def setUp(self):
        base = os.environ["WORK"]
        shutil.rmtree(base, ignore_errors=True)
        self.w = os.path.join(base, "W")
        self.c = os.path.join(base, "C")
        self.d1 = os.path.join(self.w, "config", "D1")
        os.makedirs(self.d1)
        os.makedirs(self.c)
        for name in ITEM_FILES:
            shutil.copy(os.path.join(os.environ["FIXTURES"], name), self.d1)
        with open(os.path.join(self.d1, "devcfg.db"), "w", encoding="utf-8") as handle:
            # A low-power camera: its items are synced through the platform.
            json.dump({"Sign": "5", "DevName": "items camera", "DevType": "0", "SdkVersion": "50659328",
                       "AwakeAbility": "1"}, handle)
        with open(os.path.join(self.d1, "camercfg.db"), "w", encoding="utf-8") as handle:
            json.dump({"Sign": "2", "CamCnt": "1", "CamList": [{"CamId": "0", "StreamCount": "1"}]}, handle)
        with open(os.path.join(self.d1, "gb.db"), encoding="utf-8") as handle:
            self.assertIn(PASSWORD, handle.read())
        self.captured = os.path.join(base, "probe.log")
        self.cloud = Cloud(base)

    def tearDown(self):
        self.cloud.close()

    def script(self, *entries):
        reply = self.cloud.command(script=list(entries))
        self.assertTrue(reply["ok"], reply)

    def requests(self, method):
        return [r["message"] for r in self.cloud.records() if r.get("method") == method and "message" in r]

    def wait_until(self, check, within_s=15):
        deadline = time.monotonic() + within_s
        while time.monotonic() < deadline:
            if check():
                return
            time.sleep(0.1)
        self.fail("not true within %.0f s" % within_s)

    def compare(self, fixture, record, path):
        """Every member the record shows equals the file's member of the same path."""
        if isinstance(record, dict):
            self.assertIsInstance(fixture, dict, path)
            for key, value in record.items():
                self.assertIn(key, fixture, "%s.%s is not in the file" % (path, key))
                self.compare(fixture[key], value, "%s.%s" % (path, key))
        elif isinstance(record, list):
            self.assertIsInstance(fixture, list, path)
            keys = KEYED_LISTS.get(path)
            if keys is None:
                self.assertEqual(len(fixture), len(record), path)
                for i, (f, r) in enumerate(zip(fixture, record)):
                    self.compare(f, r, "%s[%d]" % (path, i))
                return
            by_key = {tuple(str(r[k]) for k in keys): r for r in record}
            for i, f in enumerate(fixture):
                key = tuple(str(f[k]) for k in keys)
                self.assertIn(key, by_key, "%s[%d]" % (path, i))
                self.compare(f, by_key[key], "%s[%d]" % (path, i))
        else:
            self.assertTrue(same_leaf(fixture, record), "%s: file %r, record %r" % (path, fixture, record))

    def test_getters_give_the_files_and_a_change_rewrites_them_with_the_password_protected(self):
        fence = {"Sign": "7", "FenceAbility": "1", "RgnAbility": "4", "FenceMode": "2", "DirectAbility": "1",
                 "RegionInfo": [{"RegionId": "5", "Direction": "1",
                                 "RegionPoints": [{"X": "0.1", "Y": "0.1"}, {"X": "0.9", "Y": "0.1"},
                                                  {"X": "0.9", "Y": "0.9"}]},
                                {"RegionId": "6", "Direction": "0",
                                 "RegionPoints": [{"X": "0.2", "Y": "0.2"}, {"X": "0.3", "Y": "0.3"},
                                                  {"X": "0.2", "Y": "0.4"}]}]}
        with open(os.path.join(os.environ["FIXTURES"], "gb.db"), encoding="utf-8") as handle:
            gb = json.load(handle)
        gb.update({"Sign": "9", "HeartBeat": "45"})
        change = {"Fence": fence, "GBInfo": gb}
        self.script({"method": "3718", "code": 0, "body": {"GIDs": ["g1"]}},
                    {"method": "371A", "code": 0,
                     "body": {"GIDInfo": {"Name": "Home", "Owner": UID},
                              "Devices": [{"DID": "D1", "DToken": "dtok-SECRET-D1", "Presence": 1}]}},
                    {"method": "3772", "silent": True})
        probe = ItemsProbe(self.w, self.c, self.cloud.info["https_port"], self.captured)
        try:
            probe.wait_for(lambda l: l == "4 0")
            probe.wait_for(lambda l: l.startswith("group g1 Home"))
            self.wait_until(lambda: len(self.requests("3772")) >= 1)
            records = probe.items("D1")
            self.assertEqual(sorted(ITEM_FILES), sorted(records))
            for name in ITEM_FILES:
                with self.subTest(item=name):
                    with open(os.path.join(os.environ["FIXTURES"], name), encoding="utf-8") as handle:
                        fixture = json.load(handle)
                    self.assertIsNotNone(records[name])
                    self.compare(fixture, records[name], name)
            self.assertEqual(PASSWORD, records["gb.db"]["RemotePswd"])

            # The next change answer (the request is sent again) names Fence and GBInfo; the item answers bring the
            # changed items.
            self.script({"method": "3772", "code": 0, "body": {"ConfType": str(0x2000 | 0x4000)}},
                        {"method": "3762", "code": 0, "body": change, "count": 0})
            fence_db = os.path.join(self.d1, "fence.db")
            gb_db = os.path.join(self.d1, "gb.db")
            self.wait_until(lambda: jq(".RegionInfo|length", fence_db) == "2" and jq(".HeartBeat", gb_db) == '"45"',
                            within_s=30)
            self.assertEqual(json.dumps(FENCE_KEYS, separators=(",", ":")), jq("keys_unsorted", fence_db))
            self.assertEqual(json.dumps(GB_KEYS, separators=(",", ":")), jq("keys_unsorted", gb_db))
            counted = subprocess.run(["grep", "-c", PASSWORD, gb_db], capture_output=True, text=True)
            self.assertEqual("0", counted.stdout.strip())
            records = probe.items("D1")
            self.compare(fence, records["fence.db"], "fence.db")
            self.compare(gb, records["gb.db"], "gb.db")
        finally:
            probe.stop()
        found = subprocess.run(["grep", "-F", PASSWORD, self.captured], capture_output=True)
        self.assertEqual(1, found.returncode, found.stdout[:300])


if __name__ == "__main__":
    unittest.main(verbosity=2)
