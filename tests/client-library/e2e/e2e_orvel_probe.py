"""End to end: liborvel.so over the real libnimbal.so (orvel-probe) against the fake cloud on loopback. Sign-in, the
device list of the account, sign-out; the client entry's start line. The cloud's JSON-line log is read with jq.

Environment: PROBE, FAKE_CLOUD, MAKE_CERTS, CERTS, WORK, ORV_SDK_MISSING (the NQ_ functions liborvel calls that
libnimbal does not export yet; the test is skipped, naming them, until there are none).
"""

import datetime
import json
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sdk", "transport", "link"))
from e2e_link_test import Cloud  # noqa: E402

UID = "uidOrvel"
TOKEN = "tokOrvel-SECRET-0123456789abcdef"
PW = "pw-SECRET-orvel"


def jq(filter_, path):
    out = subprocess.run(["jq", "-c", filter_, path], check=True, capture_output=True, text=True).stdout
    return [json.loads(line) for line in out.splitlines() if line.strip()]


class OrvelProbeEndToEnd(unittest.TestCase):
    def setUp(self):
        base = os.environ["WORK"]
        shutil.rmtree(base, ignore_errors=True)
        os.makedirs(base)
        self.base = base
        self.w = os.path.join(base, "W")
        self.c = os.path.join(base, "C")
        os.makedirs(self.w)
        os.makedirs(self.c)
        subprocess.run(["bash", os.environ["MAKE_CERTS"], os.environ["CERTS"]], check=True,
                       stdout=subprocess.DEVNULL)
        self.cloud = Cloud(base)

    def tearDown(self):
        self.cloud.close()

    def script(self, method, code=0, body=None, count=1):
        entry = {"method": method, "code": code, "count": count}
        if body is not None:
            entry["body"] = body
        self.assertTrue(self.cloud.command(script=entry)["ok"])

    def run_probe(self, *steps):
        common = ["ca=" + os.path.join(os.environ["CERTS"], "ca.pem"), "init=%s,%s" % (self.w, self.c),
                  "auth=co,app", "lang=2", "net=2", "sign=localhost:%d" % self.cloud.info["https_port"]]
        run = subprocess.run([os.environ["PROBE"], *common, *steps], capture_output=True, text=True, timeout=90)
        self.stdout, self.stderr = run.stdout, run.stderr
        with open(os.path.join(self.base, "probe.out"), "w", encoding="utf-8") as out:
            out.write(run.stdout)
        with open(os.path.join(self.base, "probe.err"), "w", encoding="utf-8") as err:
            err.write(run.stderr)
        self.assertEqual(0, run.returncode, run.stderr[-2000:])
        return [json.loads(line) for line in run.stdout.splitlines() if line.startswith("{")]

    def test_sign_in_lists_the_account_devices_and_signs_out(self):
        dev = {"jt": "2024-01-0%d", "OffLineTime": "17000000%d"}

        def device(did, n):
            return {"DID": did, "CTEI": "CT" + did, "jt": dev["jt"] % n, "OffLineTime": dev["OffLineTime"] % n,
                    "Presence": 1}

        self.script("4114", 0, {"UID": UID, "UserToken": TOKEN, "UserInf": "{}", "FirstLoginFlag": "0",
                                "SuggestbindInf": ""})
        self.script("3718", 0, {"GIDs": ["g1", "g2"]})
        self.script("371A", 0, {"GIDInfo": {"Name": "Home", "Owner": UID}, "Devices": [device("D2", 2), device("D1", 1)]})
        self.script("371A", 0, {"GIDInfo": {"Name": "Shop", "Owner": "O2"}, "Devices": [device("D3", 3), device("D1", 4)],
                                "Users": [{"UID": UID, "RoleID": "3"}]})
        # One Device item carries the name "Cam one"; it answers the first device request, whichever device that is.
        self.script("3772", 0, {"Device": {"Sign": "5", "DevName": "Cam one", "DevType": "1"}})
        self.script("3772", 0, {"Device": {"Sign": "5", "DevType": "1"}}, count=2)
        self.script("4118", 0)
        lines = self.run_probe("logmonitor", "monitors", "start", "status=10000,2", "login=a@b.c," + PW, "wait=5000,4,*", "devices",
                               "user", "logout", "sleep=2000", "user", "devices", "stop")
        log = os.path.join(self.base, "cloud.log")
        statuses = [(l["status"], l["reason"]) for l in lines if l.get("delivery") == "server-status"]
        firsts = [s for s in statuses if s[0] in (1, 2, 4)][:3]
        self.assertEqual([(1, 0), (2, 0), (4, 0)], firsts, statuses)
        self.assertEqual([0], [l["code"] for l in lines if l.get("delivery") == "login"])
        users = [l for l in lines if l.get("step") == "user"]
        self.assertEqual({"step": "user", "isLogin": True, "userId": UID}, users[0])
        self.assertEqual({"step": "user", "isLogin": False, "userId": ""}, users[1])
        self.assertEqual([0], [l["code"] for l in lines if l.get("delivery") == "logout"])

        listing = [l for l in lines if l.get("step") == "devices"]
        self.assertEqual(["g1", "g2"], listing[0]["groups"])
        devices = listing[0]["devices"]
        self.assertEqual(["D1", "D1", "D2", "D3"], [d["deviceId"] for d in devices])
        self.assertEqual(["g1", "g2"], [d["groupId"] for d in devices[:2]])
        named = jq('select(.method=="3772")|.message.BODY.DID', log)[0]
        last_status = {}
        for l in lines:
            if l.get("delivery") == "device-status":
                last_status[l["deviceId"]] = l["status"]
        for d, (gid, owner, n) in zip(devices, [("g1", UID, 1), ("g2", "O2", 4), ("g1", UID, 2), ("g2", "O2", 3)]):
            self.assertEqual((gid, owner), (d["groupId"], d["ownerId"]))
            self.assertEqual("CT" + d["deviceId"], d["license"])
            self.assertEqual(dev["OffLineTime"] % n, d["offLineTime"])
            # "jt": the SDK's group answer does not keep the join time yet (its stored group file does); the unit
            # tests show the list carries the entry's text.
            self.assertEqual("Cam one" if d["deviceId"] == named else "", d["deviceName"])
            self.assertEqual(last_status.get(d["deviceId"], 0), d["status"])
            self.assertTrue(d["isUsed"])
            self.assertFalse(d["isSubDevice"])
        self.assertEqual([], listing[1]["devices"])

        self.assertEqual([{"AccountType": "1", "Account": "a@b.c"}],
                         jq('select(.method=="4114")|.message.BODY|{AccountType,Account}', log))
        records = [r for r in self.cloud.records() if "message" in r]
        methods = [r["method"] for r in records]
        self.assertEqual(1, methods.count("3718"))
        self.assertEqual(2, methods.count("371A"))
        self.assertEqual(1, methods.count("4118"))
        at = methods.index("4118")
        self.assertGreater(at, max(i for i, m in enumerate(methods) if m == "371A"))
        self.assertEqual([False], jq('select(.method=="4118")|.message|has("BODY")', log))
        self.assertNotIn("4114", methods[at:])
        self.assertNotIn("4116", methods[at:])

        for secret in (PW, TOKEN):
            found = subprocess.run(["grep", "-rF", secret, os.path.join(self.base, "probe.out"),
                                    os.path.join(self.base, "probe.err")], capture_output=True)
            self.assertEqual(1, found.returncode, (secret, found.stdout[:300]))

    def test_mobile_accounts_take_the_area_code_rule(self):
        for account, sent in (("13800000000", "86-13800000000"), ("852-61234567", "852-61234567")):
            self.script("4114", 0, {"UID": UID, "UserToken": TOKEN, "UserInf": "{}", "FirstLoginFlag": "0",
                                    "SuggestbindInf": ""})
            self.run_probe("monitors", "start", "status=10000,2", "login=%s,%s" % (account, PW), "status=10000,4", "stop")
        log = os.path.join(self.base, "cloud.log")
        self.assertEqual([{"AccountType": "2", "Account": "86-13800000000"},
                          {"AccountType": "2", "Account": "852-61234567"}],
                         jq('select(.method=="4114")|.message.BODY|{AccountType,Account}', log))

    def test_a_time_album_day_is_deleted_on_the_platform(self):
        self.script("4114", 0, {"UID": UID, "UserToken": TOKEN, "UserInf": "{}", "FirstLoginFlag": "0",
                                "SuggestbindInf": ""})
        self.script("5240", 0)
        self.script("5240", 7)
        lines = self.run_probe("monitors", "start", "status=10000,2", "login=a@b.c," + PW, "status=10000,4",
                               "albumdelete=D1,2024-05-01,10000", "albumdelete=D1,2024-05-02,10000", "stop")
        self.assertEqual([0, 7], [l["code"] for l in lines if l.get("delivery") == "album-delete"], lines)
        # A whole day goes by its date; no file list is sent.
        self.assertEqual([{"DID": "D1", "CmdType": "1", "Date": "2024-05-01"},
                          {"DID": "D1", "CmdType": "1", "Date": "2024-05-02"}],
                         jq('select(.method=="5240")|.message.BODY', os.path.join(self.base, "cloud.log")))

    def test_the_start_line_reaches_the_log_monitor_only(self):
        lines = self.run_probe("logmonitor", "monitors", "start", "sleep=500", "stop")
        starts = [l["log"] for l in lines if "log" in l and "[WClientPrivate::start 100]" in l["log"]]
        self.assertEqual(1, len(starts), lines)
        self.assertIn("[info] [WClientPrivate::start 100] Start sdk version number 3.2.3-", starts[0])
        stamp = starts[0].rstrip("\n").rsplit("-", 1)[1]
        self.assertRegex(stamp, r"^\d{8}$")
        built = subprocess.run(["date", "-d", stamp, "+%Y%m%d"], check=True, capture_output=True, text=True).stdout
        self.assertLessEqual(built.strip(), datetime.date.today().strftime("%Y%m%d"))
        self.assertNotIn("Start sdk version number", self.stderr)


if __name__ == "__main__":
    missing = os.environ.get("ORV_SDK_MISSING", "").replace(";", " ").split()
    if missing and os.environ.get("ORV_E2E_EVEN_IF_MISSING") != "1":
        print("skipped: libnimbal does not export " + " ".join(missing))
        sys.exit(77)
    unittest.main(verbosity=2)
