"""End to end: the version check and the image download of the firmware update through libnimbal's public exports
(nimbal-probe's "rv" commands) over the real HTTPS client against fake_update_server.py. The device DEV1 comes into
the store through the fake cloud's scripted group and item answers. The server's log is judged with jq, the image
with md5sum; the SDK's log never shows the signed URL's query.

The update itself runs against fake_legacy_device.py on 127.0.0.4: the update request on its legacy slot, its
agreement, the connection to its port 6980, the start request carrying its key and the image packets, whose bytes
it collects.

Environment: PROBE (nimbal-probe), FAKE_CLOUD, FAKE_UPDATE_SERVER, FAKE_LEGACY_DEVICE, MAKE_CERTS, CERTS, WORK.
"""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "account"))
from e2e_signin_test import Cloud, Probe  # noqa: E402

TOKEN = "upd-e2e-token-0123456789abcdef"
DID = "DEV1"
SECRET = "SECRET_UPD_E2E01"


def setUpModule():
    subprocess.run(["bash", os.environ["MAKE_CERTS"], os.environ["CERTS"]], check=True, stdout=subprocess.DEVNULL)


class UpdateServer:
    def __init__(self, base, name, image, modes=(), cert="server", slow_seconds=20):
        self.log = os.path.join(base, "%s.jsonl" % name)
        ready = os.path.join(base, "%s.ready" % name)
        certs = os.environ["CERTS"]
        args = [sys.executable, os.environ["FAKE_UPDATE_SERVER"], "--cert", os.path.join(certs, cert + ".pem"),
                "--key", os.path.join(certs, cert + ".key"), "--image", image, "--log", self.log,
                "--ready-file", ready, "--slow-seconds", str(slow_seconds)]
        for m in modes:
            args += ["--mode", m]
        self.proc = subprocess.Popen(args, env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
        deadline = time.monotonic() + 10
        while not os.path.exists(ready):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise RuntimeError("the fake update server did not come up")
            time.sleep(0.05)
        with open(ready) as f:
            self.port = json.load(f)["port"]

    def jq(self, program):
        if not os.path.exists(self.log):
            return []
        out = subprocess.run(["jq", "-c", program, self.log], check=True, capture_output=True, text=True).stdout
        return [json.loads(line) for line in out.splitlines() if line]

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class Update(unittest.TestCase):
    def setUp(self):
        self.base = os.environ["WORK"]
        shutil.rmtree(self.base, ignore_errors=True)
        for folder in ("W", "C"):
            os.makedirs(os.path.join(self.base, folder))
        self.image = os.path.join(self.base, "image.bin")
        with open(self.image, "wb") as f:
            f.write(bytes((i * 31 + 7) % 251 for i in range(300000)))
        with open(self.image, "rb") as f:
            self.sign = hashlib.md5(f.read()).hexdigest()
        self.cloud = Cloud(self.base)
        self.servers = []
        group = {"GIDInfo": {"Name": "Home", "Owner": "probe-user"},
                 "Devices": [{"DID": DID, "Presence": 1, "DToken": SECRET, "OVFlag": 1}]}
        items = {"System": {"Sign": "3", "CompanyID": "CO-77", "AppID": "AP-88"},
                 "Device": {"Sign": "5", "DevName": "porch", "DevType": "1", "AwakeAbility": "0",
                            "SdkVersion": "16843014", "DevVersion": "1.0.0"},
                 "Camera": {"Sign": "2", "CamList": [{"CamId": "0", "StorageStatus": "0"}]}}
        for entry in ({"method": "3718", "code": 0, "body": {"GIDs": ["g1"]}},
                      {"method": "371A", "code": 0, "body": group},
                      {"method": "3772", "code": 0, "body": items}):
            reply = self.cloud.command(script=entry)
            self.assertTrue(reply["ok"], reply)
        self.sdk_log = os.path.join(self.base, "probe.log")
        self.probe = Probe(os.path.join(self.base, "W"), os.path.join(self.base, "C"), self.cloud.info["https_port"],
                           self.sdk_log, "--token", TOKEN, "--commands", "--seconds", "240")
        self.probe.wait_for(lambda l: l == "4 0", within_s=30)
        camfile = os.path.join(self.base, "W", "config", DID, "camercfg.db")
        deadline = time.monotonic() + 30
        while not os.path.exists(camfile) and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertTrue(os.path.exists(camfile), "DEV1 never reached the store")

    def tearDown(self):
        self.probe.stop()
        for s in self.servers:
            s.close()
        self.cloud.close()

    def server(self, name, modes=(), **kw):
        s = UpdateServer(self.base, name, self.image, modes, **kw)
        self.servers.append(s)
        self.probe.send("rv", "server", "localhost", s.port)
        self.probe.wait_for(lambda l: l == "ret NQ_SetUpdateServer 0")
        return s

    def rv(self, what, expect_prefix, within_s=20):
        self.probe.send("rv", what, DID)
        return self.probe.wait_for(lambda l: l.startswith(expect_prefix), within_s=within_s)

    def down_lines(self, until, within_s=60):
        lines = []
        deadline = time.monotonic() + within_s
        while True:
            line = self.probe.wait_for(lambda l: l.startswith("rvdown ") or l.startswith("rvupdate "),
                                       within_s=max(1, deadline - time.monotonic()))
            lines.append(line)
            if line.startswith(until):
                return lines

    def update_files(self):
        top = os.path.join(self.base, "C", "update")
        found = []
        for root, _, files in os.walk(top):
            found += [os.path.relpath(os.path.join(root, f), top) for f in files]
        return sorted(found)

    def test_check_then_download_the_verified_image(self):
        s = self.server("ok")
        line = self.rv("check", "rvcheck ")
        self.assertEqual("rvcheck %s 1 %s 300000 0" % (DID, self.sign), line)
        posts = s.jq('select(.method=="POST") | {target, json}')
        self.assertEqual([{"target": "/update/checkversion",
                           "json": {"company_id": "CO-77", "app_id": "AP-88", "did": DID, "version": "1.0.0"}}],
                         posts)
        self.rv("down", "ret RV_DownVersion 0")
        lines = self.down_lines("rvdown %s 100" % DID)
        self.assertEqual("rvdown %s 0 0" % DID, lines[0])
        self.assertEqual("rvdown %s 100 0" % DID, lines[-1])
        gets = s.jq('select(.method=="GET") | .target')
        self.assertEqual(["https://localhost:%d/fw/image.bin?sig=QUERYSECRET" % s.port], gets)
        image = os.path.join(self.base, "C", "update", self.sign)
        md5 = subprocess.run(["md5sum", image], check=True, capture_output=True, text=True).stdout.split()[0]
        self.assertEqual(self.sign, md5)
        self.assertEqual([self.sign], self.update_files())
        # Present with the right size and MD5: 100 at once, no second GET.
        self.rv("down", "ret RV_DownVersion 0")
        self.assertEqual(["rvdown %s 100 0" % DID], self.down_lines("rvdown %s 100" % DID))
        self.assertEqual(1, len(s.jq('select(.method=="GET")')))
        self.assertEqual(1, subprocess.run(["grep", "-qF", "QUERYSECRET", self.sdk_log]).returncode)

    def test_update_of_the_legacy_device_over_its_slot_and_port_6980(self):
        self.server("for_update")
        self.rv("check", "rvcheck DEV1 1 ")
        self.rv("down", "ret RV_DownVersion 0")
        self.down_lines("rvdown %s 100" % DID)
        log = os.path.join(self.base, "device.jsonl")
        out = os.path.join(self.base, "device_image.bin")
        device = subprocess.Popen([sys.executable, os.environ["FAKE_LEGACY_DEVICE"], "--did", DID, "--secret", SECRET,
                                   "--log", log, "--deadline", "90", "--update-ip", "127.0.0.4", "--update-image",
                                   out], env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
        try:
            deadline = time.monotonic() + 30
            answered = []
            while not answered and time.monotonic() < deadline:
                time.sleep(0.2)
                if os.path.exists(log):
                    answered = subprocess.run(["jq", "-c", "select(.type==0 and .sub==2 and .ret==0)", log],
                                              capture_output=True, text=True).stdout.split()
            self.assertTrue(answered, "the device's legacy slot was never accepted")
            time.sleep(1)  # the slot becomes the device's slot in use on the next steps
            # The phases may come before the export's own line: every line after the command counts.
            self.probe.send("rv", "update", DID)
            phases = []
            # The device's status report may overtake the last packets' phases.
            while "rvupdate DEV1 5 100 0" not in phases or "rvupdate DEV1 4 0 0" not in phases:
                phases.append(self.probe.wait_for(lambda l: l.startswith("rvupdate "), within_s=40))
            self.assertIn("rvupdate DEV1 3 100 0", phases)
            self.assertIn("rvupdate DEV1 4 0 0", phases)
            self.assertNotIn("rvupdate DEV1 6 0 -1", phases)
        finally:
            device.terminate()
            device.wait(timeout=10)
        def jq(program):
            return subprocess.run(["jq", "-c", program, log], check=True, capture_output=True, text=True).stdout.split()
        self.assertEqual(['{"len":388,"mode":0,"size":300000,"sign":"%s"}' % self.sign],
                         jq('select(.update=="request") | {len, mode, size, sign}'))
        self.assertEqual(['{"len":448,"key_ok":true}'], jq('select(.update=="start") | {len, key_ok}'))
        self.assertEqual([], jq('select(.update=="packet")'), "a packet above 1492 + 8 bytes")
        self.assertEqual(['"%s"' % self.sign], jq('select(.update=="image") | .md5'))
        md5 = subprocess.run(["md5sum", out], check=True, capture_output=True, text=True).stdout.split()[0]
        self.assertEqual(self.sign, md5)

    def test_outcomes(self):
        rows = [
            # (name, server modes, check line, download lines' last, files left)
            ("level0", ["level0"], "rvcheck DEV1 0 - 0 0", None),
            ("code", ["code"], "rvcheck DEV1 0 - 0 -1", None),
            ("traversal sign", ["sign_traversal"], "rvcheck DEV1 0 - 0 -1", None),
            ("not hexadecimal", ["sign_nothex"], "rvcheck DEV1 0 - 0 -1", None),
            ("http url", ["http_url"], "rvcheck DEV1 1 %s 300000 0" % self.sign, "rvupdate DEV1 6 0 -1"),
            ("wrong size", ["wrong_size"], "rvcheck DEV1 1 %s 300001 0" % self.sign, "rvupdate DEV1 6 0 -1"),
            ("bad md5", ["bad_md5"], None, "rvupdate DEV1 6 0 -1"),
            ("close mid body", ["close_mid_body"], "rvcheck DEV1 1 %s 300000 0" % self.sign, "rvupdate DEV1 6 0 -1"),
        ]
        for name, modes, check, last in rows:
            with self.subTest(name):
                s = self.server(name.replace(" ", "_"), modes)
                line = self.rv("check", "rvcheck ")
                if check is not None:
                    self.assertEqual(check, line)
                if last is None:
                    # Nothing was stored: a download finds no check and asks for nothing.
                    self.rv("down", "ret RV_DownVersion 0")
                    time.sleep(1)
                    self.assertEqual([], s.jq('select(.method=="GET")'))
                    self.assertEqual([], self.update_files())
                    continue
                self.rv("down", "ret RV_DownVersion 0")
                lines = self.down_lines(last)
                self.assertTrue(any(l.endswith(" -1") and l.startswith("rvdown ") for l in lines), lines)
                if "http_url" in modes:
                    self.assertEqual([], s.jq('select(.method=="GET")'), "no connection for an http:// URL")
                self.assertEqual([], [f for f in self.update_files() if f.endswith("updatefile.tmp") or
                                      f == self.sign], "nothing left of a failed download")
        # A server certificate for another name fails the check with the connect code.
        self.server("other_name", cert="other")
        self.assertEqual("rvcheck DEV1 0 - 0 8", self.rv("check", "rvcheck "))

    def test_a_slow_body_that_keeps_flowing_completes(self):
        s = self.server("slow", ["slow"], slow_seconds=20)
        self.rv("check", "rvcheck DEV1 1 ")
        self.rv("down", "ret RV_DownVersion 0")
        start = time.monotonic()
        lines = self.down_lines("rvdown %s 100" % DID, within_s=60)
        self.assertGreater(time.monotonic() - start, 16, "the body took longer than the GET limit")
        self.assertEqual("rvdown %s 100 0" % DID, lines[-1])
        progress = [int(l.split()[2]) for l in lines[1:-1]]
        self.assertGreaterEqual(len(progress), 8, lines)
        self.assertEqual(progress, sorted(progress))
        self.assertEqual(1, len(s.jq('select(.method=="GET")')))


if __name__ == "__main__":
    unittest.main()
