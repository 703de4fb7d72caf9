"""End to end: sign-in by mobile through libnimbal's public exports (nimbal-probe) against the fake cloud with a
scripted 4114 answer; the files it leaves are judged with jq and stat, and no secret may be found in clear.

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

UID = "u-e2e-1001"
TOKEN = "tok-e2e-SECRET-0123456789abcdef"
PASSWORD = "pw-e2e-SECRET-42"
MOBILE = "13800000000"


def md5n(text):
    return "".join("%x" % b for b in hashlib.md5(text.encode()).digest())


def jq(filter_, path):
    return subprocess.run(["jq", "-c", filter_, path], check=True, capture_output=True, text=True).stdout.strip()


class Probe:
    def __init__(self, work, cache, https_port, log_path, *args):
        self.log_path = log_path
        self.log = open(log_path, "ab")
        # With --commands the test writes the probe's commands (tab-separated fields) through send().
        self.proc = subprocess.Popen(
            [os.environ["PROBE"], "--work", work, "--cache", cache, "--sign", "localhost:%d" % https_port, "--ca",
             os.path.join(os.environ["CERTS"], "ca.pem"), "--seconds", "40", *args],
            stdout=subprocess.PIPE, stderr=self.log, stdin=subprocess.PIPE if "--commands" in args else None)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            line = raw.decode("utf-8", "replace").strip()
            self.log.write(("stdout: " + line + "\n").encode())
            self.lines.put(line)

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
        raise AssertionError("not seen within %.0f s; seen %r" % (within_s, self.seen))

    def send(self, *fields):
        self.proc.stdin.write(("\t".join(str(f) for f in fields) + "\n").encode("utf-8"))
        self.proc.stdin.flush()

    def stop(self):
        if self.proc.stdin is not None:
            self.proc.stdin.close()
        self.proc.terminate()
        self.proc.wait(timeout=20)
        time.sleep(0.2)
        while not self.lines.empty():
            self.seen.append(self.lines.get())
        self.proc.stdout.close()
        self.log.close()
        return self.seen


def setUpModule():
    subprocess.run(["bash", os.environ["MAKE_CERTS"], os.environ["CERTS"]], check=True, stdout=subprocess.DEVNULL)


class SignInEndToEnd(unittest.TestCase):
    def setUp(self):
        base = os.path.join(os.environ["WORK"])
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

    def test_probe_runs_on_libnimbal_and_its_public_exports_only(self):
        ldd = subprocess.run(["ldd", os.environ["PROBE"]], check=True, capture_output=True, text=True).stdout
        lib = [line.split("=>")[1].split()[0] for line in ldd.splitlines() if "libnimbal.so" in line]
        self.assertEqual(1, len(lib), ldd)

        def symbols(*args):
            out = subprocess.run(["nm", "-D", *args], check=True, capture_output=True, text=True).stdout
            return {line.split()[-1] for line in out.splitlines() if line.split()[-1].startswith("NQ_")}

        used = symbols("--undefined-only", os.environ["PROBE"])
        self.assertTrue(used)
        self.assertEqual(set(), used - symbols("--defined-only", lib[0]))

    def requests(self, method):
        return [r["message"] for r in self.cloud.records() if r.get("method") == method and "message" in r]

    def test_sign_in_by_mobile_stores_the_owner_protected_and_signs_in_again_from_the_file(self):
        reply = self.cloud.command(script={"method": "4114", "code": 0, "body": {
            "UID": UID, "UserToken": TOKEN, "UserInf": "{}", "FirstLoginFlag": "0", "SuggestbindInf": ""}})
        self.assertTrue(reply["ok"], reply)
        port = self.cloud.info["https_port"]
        probe = Probe(self.w, self.c, port, self.captured, "--login", "mobile:%s:%s" % (MOBILE, PASSWORD),
                      "--expect-token", TOKEN)
        sent = probe.wait_for(lambda l: l.startswith("sent "))
        self.assertTrue(sent.endswith(" 0"), sent)
        req_id = sent.split()[1]
        login = probe.wait_for(lambda l: l.startswith("login "))
        self.assertEqual("login %s 0 {} 0" % req_id, login)
        probe.wait_for(lambda l: l == "4 0")
        seen = probe.stop()
        self.assertIn("uid " + UID, seen)
        self.assertIn("token same", seen)

        logins = self.requests("4114")
        self.assertEqual(1, len(logins))
        body = logins[0]["BODY"]
        self.assertEqual(["CompanyID", "AppID", "AccountType", "Account", "Password", "Language", "PushToken",
                          "PushPlatform"], list(body))
        self.assertEqual({str}, {type(v) for v in body.values()})
        self.assertEqual("2", body["AccountType"])
        self.assertEqual(req_id, logins[0]["SEQID"])
        self.assertIn(TOKEN, self.cloud.command(stats=True)["stats"]["tokens"])

        owner = os.path.join(self.w, "config", "00000000", "ownercfg.db")
        self.assertEqual('"%s"' % UID, jq(".userid", owner))
        stored = json.loads(jq(".usertoken", owner))
        self.assertTrue(stored and stored != TOKEN and TOKEN not in stored, stored)
        self.assertEqual("0", jq("[..|numbers]|length", owner))
        self.assertEqual('["usertoken","socare","userid"]', jq("keys_unsorted[:3]", owner))
        for path, mode in ((os.path.join(self.w, "config"), "700"), (os.path.join(self.w, "config", "00000000"), "700"),
                           (owner, "600"), (os.path.join(self.w, ".secret.key"), "600")):
            self.assertEqual(mode, "%o" % (os.stat(path).st_mode & 0o777), path)

        # A second run signs in with the stored token and sends no login.
        tokens_before = len(self.cloud.command(stats=True)["stats"]["tokens"])
        probe = Probe(self.w, self.c, port, self.captured)
        probe.wait_for(lambda l: l == "4 0")
        probe.stop()
        self.assertEqual(1, len(self.requests("4114")))
        self.assertGreater(len(self.cloud.command(stats=True)["stats"]["tokens"]), tokens_before)

        # No secret in clear in the work and cache folders or in what the probe and the SDK wrote.
        for secret in (PASSWORD, TOKEN):
            found = subprocess.run(["grep", "-rF", secret, self.w, self.c, self.captured], capture_output=True)
            self.assertEqual(1, found.returncode, found.stdout[:300])
        # The user's folder is named by the unpadded MD5 of the user id and holds its (empty) group list.
        self.assertEqual("0", jq(".grplist|length", os.path.join(self.w, "config", md5n(UID), "groupcfg.db")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
