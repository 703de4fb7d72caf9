"""End to end: the configuration task through libnimbal's public exports (nimbal-probe) against the fake cloud. The
probe signs in with a token; the cloud's scripted answers bring two groups with their devices and members; pushed
notices are acknowledged; the sign-out ends the sign-in. Files are judged with jq, the cloud's JSON-line log and
its recorded acknowledgements by the test.

Environment: PROBE, FAKE_CLOUD, MAKE_CERTS, CERTS, WORK (as the link's end-to-end test).
"""

import hashlib
import json
import os
import queue
import shutil
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "transport", "link"))
from e2e_link_test import Cloud  # noqa: E402

UID = "uidE2E"
TOKEN = "tokE2E-SECRET-0123456789abcdefg"
SECRETS = {"DToken": ["dtok-SECRET-D1", "dtok-SECRET-D2", "dtok-SECRET-D3"], "GToken": ["gtok-SECRET-1"]}


def md5n(text):
    return "".join("%x" % b for b in hashlib.md5(text.encode()).digest())


def jq(filter_, path):
    return subprocess.run(["jq", "-c", filter_, path], check=True, capture_output=True, text=True).stdout.strip()


def read(path):
    with open(path, encoding="utf-8") as handle:
        return handle.read()


def device_item(name, dev_type):
    return {"Device": {"Sign": "5", "DevName": name, "DevType": dev_type, "SdkVersion": "50659328"}}


class Probe:
    def __init__(self, work, cache, https_port, log_path):
        self.log = open(log_path, "ab")
        self.proc = subprocess.Popen(
            [os.environ["PROBE"], "--work", work, "--cache", cache, "--sign", "localhost:%d" % https_port, "--ca",
             os.path.join(os.environ["CERTS"], "ca.pem"), "--seconds", "40", "--token", TOKEN, "--uid", UID,
             "--stdin", "1"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            line = raw.decode("utf-8", "replace").strip()
            if self.logged(line):
                self.log.write(("stdout: " + line + "\n").encode())
            self.lines.put(line)

    def logged(self, line):
        """Whether the probe's output line goes into the captured log beside the SDK's own lines."""
        return True

    def send(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()

    def wait_for(self, predicate, within_s=15):
        deadline = time.monotonic() + within_s
        while time.monotonic() < deadline:
            try:
                line = self.lines.get(timeout=0.2)
            except queue.Empty:
                continue
            self.seen.append(line)
            if predicate(line):
                return line
        raise AssertionError("not seen within %.0f s; seen %r" % (within_s, self.seen[-40:]))

    def walk(self):
        self.send("walk")
        lines = []
        while True:
            line = self.wait_for(lambda l: l.startswith("walk "))
            if line == "walk end":
                return lines
            lines.append(line)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=20)
        self.proc.stdout.close()
        self.proc.stdin.close()
        self.log.close()


def setUpModule():
    subprocess.run(["bash", os.environ["MAKE_CERTS"], os.environ["CERTS"]], check=True, stdout=subprocess.DEVNULL)


class TaskEndToEnd(unittest.TestCase):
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

    def requests(self, method):
        return [r["message"] for r in self.cloud.records() if r.get("method") == method and "message" in r]

    def script(self, *entries):
        reply = self.cloud.command(script=list(entries))
        self.assertTrue(reply["ok"], reply)

    def wait_until(self, check, within_s=10):
        deadline = time.monotonic() + within_s
        while time.monotonic() < deadline:
            if check():
                return
            time.sleep(0.1)
        self.fail("not true within %.0f s" % within_s)

    def acks(self, seqid):
        return [a for a in self.cloud.command(stats=True)["stats"]["acknowledgements"] if str(a["SEQID"]) == seqid]

    def push(self, cls, cmd, seqid, body=None):
        notice = {"class": cls, "cmd": cmd, "seqid": seqid}
        if body is not None:
            notice["body"] = body
        self.assertTrue(self.cloud.command(push=notice)["ok"])

    def test_sign_in_brings_the_groups_notices_change_them_and_sign_out_ends_it(self):
        g1 = {"GIDInfo": {"Name": "Home", "Owner": UID, "GToken": SECRETS["GToken"][0]},
              "Devices": [{"DID": "D1", "DToken": SECRETS["DToken"][0], "Presence": 1},
                          {"DID": "D2", "DToken": SECRETS["DToken"][1], "Presence": 2}],
              "Users": [{"UID": "U2", "RoleID": "2"}]}
        g2 = {"GIDInfo": {"Name": "Shop", "Owner": "O2"},
              "Devices": [{"DID": "D3", "DToken": SECRETS["DToken"][2], "Presence": 1}]}
        self.script({"method": "3718", "code": 0, "body": {"GIDs": ["g1", "g2"]}},
                    {"method": "371A", "code": 0, "body": g1}, {"method": "371A", "code": 0, "body": g2},
                    {"method": "3322", "code": 0, "body": {"Name": "Owner Nick", "RegPeriod": "2020"}},
                    {"method": "3732", "code": 0, "body": {"Name": "U2 Nick"}},
                    {"method": "3732", "code": 0, "body": {"Name": "O2 Nick"}},
                    {"method": "3772", "code": 0, "body": device_item("front door", "1")},
                    {"method": "3772", "code": 0, "body": device_item("garden", "1")},
                    {"method": "3772", "code": 0, "body": device_item("shop floor", "1")},
                    {"method": "4118", "code": 17})
        probe = Probe(self.w, self.c, self.cloud.info["https_port"], self.captured)
        try:
            probe.wait_for(lambda l: l == "4 0")
            probe.wait_for(lambda l: l == "groupstatus")
            probe.wait_for(lambda l: l.startswith("group g2 Shop"))
            for did in ("D1", "D2", "D3"):
                probe.wait_for(lambda l, d=did: l.startswith("cfgchange %s " % d))
            walk = probe.walk()
            self.assertIn("walk g1 Home D1:1 D2:2", walk)
            self.assertIn("walk g2 Shop D3:1", walk)

            self.assertEqual(1, len(self.requests("3718")))
            infos = self.requests("371A")
            self.assertEqual([("g1", "255"), ("g2", "255")], [(m["BODY"]["GID"], m["BODY"]["Item"]) for m in infos])
            owner = self.requests("3322")
            self.assertEqual(1, len(owner))
            self.assertEqual({"Item": "255"}, owner[0]["BODY"])
            self.assertEqual(["U2", "O2"], [m["BODY"]["Userid"] for m in self.requests("3732")])
            self.assertEqual(["D1", "D2", "D3"], sorted(m["BODY"]["DID"] for m in self.requests("3772")))

            groupcfg = os.path.join(self.w, "config", md5n(UID), "groupcfg.db")
            self.wait_until(lambda: os.path.exists(groupcfg) and jq(".grplist|length", groupcfg) == "2")
            self.assertEqual("0", jq("[..|numbers]|length", groupcfg))
            self.assertIn("Home", read(groupcfg))
            card = os.path.join(self.w, "config", "00000000", md5n("U2"))
            self.wait_until(lambda: os.path.exists(card) and "U2 Nick" in read(card))
            devcfg = os.path.join(self.w, "config", "D1", "devcfg.db")
            self.wait_until(lambda: os.path.exists(devcfg) and "front door" in read(devcfg))
            ownercfg = os.path.join(self.w, "config", "00000000", "ownercfg.db")
            self.wait_until(lambda: '"Owner Nick"' == jq(".nickname", ownercfg))

            # Platform notices, each acknowledged within a second (or not at all).
            self.push(0x37, 0x36, 777)  # without BODY: nothing, no acknowledgement
            self.push(0x37, 0x38, 778, {"GID": "g2", "RemoverToken": "rmtok-SECRET"})
            self.wait_until(lambda: len(self.acks("778")) == 1, 1.5)
            self.assertEqual({"METHOD": "3739", "SEQID": "778", "CODE": "0"},
                             {k: v for k, v in self.acks("778")[0].items() if k != "time"})
            self.wait_until(lambda: jq(".grplist|length", groupcfg) == "1")
            self.assertNotIn("walk g2 Shop D3:1", probe.walk())
            self.push(0x41, 0x72, 779)
            probe.wait_for(lambda l: l == "logupload 779 []")
            self.wait_until(lambda: len(self.acks("779")) == 1, 1.5)
            self.push(0x37, 0x10, 780, {})
            self.push(0x41, 0x6C, 781, {})
            self.wait_until(lambda: len(self.acks("781")) == 1, 1.5)
            self.assertEqual([], self.acks("777") + self.acks("780"))

            # Sign-out: the answer's code does not matter; the owner and the walk are empty afterwards.
            probe.send("logout 4242")
            probe.wait_for(lambda l: l == "common 4242 0")
            logouts = self.requests("4118")
            self.assertEqual(1, len(logouts))
            self.assertNotIn("BODY", logouts[0])
            self.assertEqual([], probe.walk())
        finally:
            probe.stop()
        self.assertEqual("null", jq(".userid", ownercfg))
        self.assertEqual('""', jq(".usertoken", ownercfg))
        self.assertEqual("1", jq(".grplist|length", groupcfg))  # not overwritten with an empty list

        for secret in [TOKEN, "rmtok-SECRET"] + SECRETS["DToken"] + SECRETS["GToken"]:
            found = subprocess.run(["grep", "-rF", secret, self.w, self.c, self.captured], capture_output=True)
            self.assertEqual(1, found.returncode, (secret, found.stdout[:300]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
