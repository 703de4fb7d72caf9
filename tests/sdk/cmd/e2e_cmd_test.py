"""End to end: device commands on the platform road through libnimbal's public exports (nimbal-cmd-probe) against
the fake cloud's scripted answers. The request the cloud received is judged with jq, the answers reach the common
callback once each, and no secret of a request or an answer is found in the SDK's log.

Environment: PROBE (nimbal-cmd-probe), FAKE_CLOUD, MAKE_CERTS, CERTS, WORK.
"""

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

TOKEN = "TokC4NARY-0123456789abcdef012345"  # 32 characters: the length the SDK keeps


class Probe:
    def __init__(self, work, https_port, log_path):
        self.log = open(log_path, "wb")
        self.proc = subprocess.Popen(
            [os.environ["PROBE"], "--work", work, "--sign", "localhost:%d" % https_port, "--ca",
             os.path.join(os.environ["CERTS"], "ca.pem"), "--token", TOKEN, "--seconds", "60"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            self.lines.put(raw.decode("utf-8", "replace").strip())

    def send(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()

    def wait_for(self, line, within_s=20):
        deadline = time.monotonic() + within_s
        while time.monotonic() < deadline:
            try:
                got = self.lines.get(timeout=0.2)
            except queue.Empty:
                continue
            self.seen.append(got)
            if got == line:
                return
        raise AssertionError("%r not seen within %.0f s; seen %r" % (line, within_s, self.seen))

    def stop(self):
        self.send("quit")
        self.proc.wait(timeout=30)
        time.sleep(0.2)
        while not self.lines.empty():
            self.seen.append(self.lines.get())
        self.log.close()
        return self.seen


def setUpModule():
    subprocess.run(["bash", os.environ["MAKE_CERTS"], os.environ["CERTS"]], check=True, stdout=subprocess.DEVNULL)


class PlatformRoad(unittest.TestCase):
    def setUp(self):
        self.base = os.environ["WORK"]
        shutil.rmtree(self.base, ignore_errors=True)
        os.makedirs(os.path.join(self.base, "W"))
        self.sdk_log = os.path.join(self.base, "sdk.log")
        self.cloud = Cloud(self.base)

    def tearDown(self):
        self.cloud.close()

    def messages(self, method):
        out = subprocess.run(["jq", "-c", 'select(.method=="%s").message' % method, self.cloud.log], check=True,
                             capture_output=True, text=True).stdout
        return [line for line in out.splitlines() if line]

    def test_platform_requests_answers_and_no_secret_in_the_log(self):
        for entry in ({"method": "3394", "code": 0, "count": 1},
                      {"method": "3394", "code": 5, "count": 1},
                      {"method": "34BA", "code": 0, "count": 1,
                       "body": {"UserToken": TOKEN, "Password": "PwC4NARY", "RemotePswd": "SipC4NARY"}}):
            reply = self.cloud.command(script=entry)
            self.assertTrue(reply["ok"], reply)
        probe = Probe(os.path.join(self.base, "W"), self.cloud.info["https_port"], self.sdk_log)
        probe.wait_for("4 0")
        probe.send('iotbuss 77 DEV1 1093 1 {"k":"v"}')
        probe.wait_for("sent 77 0")
        probe.wait_for("common 77 0")
        probe.send("iotbuss 78 DEV1 1093 1 b")
        probe.wait_for("common 78 5")
        probe.send("wake 79 DEV1")
        probe.wait_for("common 79 0")
        # Kept for a resend to the unreachable device: the password is only ever logged masked.
        probe.send("gb 80 DEV1 SipC4NARY")
        probe.wait_for("sent 80 0")
        seen = probe.stop()
        for reqid in ("77", "78", "79"):
            self.assertEqual(1, len([l for l in seen if l.startswith("common %s " % reqid)]), seen)

        self.assertEqual(
            [json.dumps({"METHOD": "3394", "SEQID": "77", "BODY": {"DID": "DEV1", "AIIoTType": "1093", "AIIoTID": "1",
                                                                  "OpenFlag": "1", "Buss": '{"k":"v"}'}},
                        separators=(",", ":"))],
            self.messages("3394")[:1])
        wake = json.loads(self.messages("34BA")[0])
        self.assertEqual({"METHOD": "34BA", "SEQID": "79", "FROM": {"UserToken": TOKEN}, "TO": {"DID": "DEV1"}}, wake)

        found = subprocess.run(["grep", "-rF", "C4NARY", self.sdk_log], capture_output=True)
        self.assertEqual(1, found.returncode, found.stdout[:400])
        found = subprocess.run(["grep", "-F", "recv rsp content", self.sdk_log], capture_output=True)
        self.assertEqual(0, found.returncode, "the answers are logged (masked)")
        with open(self.cloud.log, encoding="utf-8") as handle:
            self.assertIn(TOKEN, handle.read())


if __name__ == "__main__":
    unittest.main(verbosity=2)
