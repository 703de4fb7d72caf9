"""End to end: device commands through libnimbal's public exports (nimbal-cmd-probe), on the platform road against
the fake cloud's scripted answers and on the device road against fake devices on local TCP slots. The requests the
peers received are judged (jq over the cloud's log), the answers reach the common callback once each and the store,
an answer from a device that was not asked is dropped, and no secret of a request or an answer is found in the SDK's
log or files.

Environment: PROBE (nimbal-cmd-probe), FAKE_CLOUD, FAKE_DEVICE, MAKE_CERTS, CERTS, WORK.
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


class Roads(unittest.TestCase):
    def setUp(self):
        self.base = os.environ["WORK"]
        shutil.rmtree(self.base, ignore_errors=True)
        os.makedirs(os.path.join(self.base, "W"))
        self.sdk_log = os.path.join(self.base, "sdk.log")
        self.cloud = Cloud(self.base)

    def tearDown(self):
        self.cloud.close()

    @staticmethod
    def send_when_usable(probe, line, reqid, within_s=20):
        """Sends the command until the SDK takes it: a device whose slot is not usable yet gives -1 and nothing
        is sent, so asking again is harmless."""
        deadline = time.monotonic() + within_s
        while True:
            probe.send(line)
            while True:
                got = probe.lines.get(timeout=20)
                probe.seen.append(got)
                if got.startswith("sent %s " % reqid):
                    break
            if got == "sent %s 0" % reqid:
                return
            if time.monotonic() > deadline:
                raise AssertionError("%r refused until the end: %r" % (line, probe.seen))
            time.sleep(0.5)

    def messages(self, method):
        out = subprocess.run(["jq", "-c", 'select(.method=="%s").message' % method, self.cloud.log], check=True,
                             capture_output=True, text=True).stdout
        return [line for line in out.splitlines() if line]


class PlatformRoad(Roads):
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


    def script_devices(self, *more):
        """DEV1, a low-power camera, and DEV2, a mains-powered one, in the account's group with their items."""
        group = {"GIDInfo": {"Name": "Home", "Owner": "probe-user"},
                 "Devices": [{"DID": "DEV1", "Presence": 1}, {"DID": "DEV2", "Presence": 1}]}

        def items(name, awake):
            return {"Device": {"Sign": "5", "DevName": name, "DevType": "1", "AwakeAbility": awake,
                               "SdkVersion": "50659328"},
                    "Camera": {"Sign": "2", "CamList": [{"CamId": "0", "CamStatus": "0"}]}}
        for entry in ({"method": "3718", "code": 0, "body": {"GIDs": ["g1"]}},
                      {"method": "371A", "code": 0, "body": group},
                      {"method": "3772", "code": 0, "body": items("porch", "1")},
                      {"method": "3772", "code": 0, "body": items("hall", "0")}) + more:
            reply = self.cloud.command(script=entry)
            self.assertTrue(reply["ok"], reply)

    def start_with_devices(self):
        probe = Probe(os.path.join(self.base, "W"), self.cloud.info["https_port"], self.sdk_log)
        probe.wait_for("4 0")
        config = os.path.join(self.base, "W", "config")
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not all(
                os.path.exists(os.path.join(config, did, "camercfg.db")) for did in ("DEV1", "DEV2")):
            time.sleep(0.2)
        for did in ("DEV1", "DEV2"):
            probe.send("caminfo 0 %s 0" % did)
            probe.wait_for("caminfo %s 0 0" % did)
        return probe

    def test_camera_switch_of_a_low_power_camera_goes_by_the_platform_and_its_answer_reaches_the_store(self):
        self.script_devices({"method": "341E", "code": 0, "count": 1})
        probe = self.start_with_devices()
        camfile = os.path.join(self.base, "W", "config", "DEV1", "camercfg.db")

        probe.send("camstatus 77 DEV1 0 1")
        probe.wait_for("sent 77 0")
        probe.wait_for("common 77 0")
        probe.send("caminfo 0 DEV1 0")
        probe.wait_for("caminfo DEV1 0 1")
        # The changed Camera item is written back by the save pass.
        deadline = time.monotonic() + 20
        statuses = None
        while time.monotonic() < deadline:
            out = subprocess.run(["jq", "-c", "[..|objects|select(has(\"CamStatus\")).CamStatus|tostring]", camfile],
                                 capture_output=True, text=True)
            statuses = out.stdout.strip()
            if out.returncode == 0 and statuses == '["1"]':
                break
            time.sleep(0.2)
        self.assertEqual('["1"]', statuses)

        # The same answer once more finds no request: nothing is called.
        reply = self.cloud.command(push={"class": 0x34, "cmd": 0x1F, "seqid": 77, "code": 0})
        self.assertTrue(reply["ok"], reply)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with open(self.sdk_log, "rb") as handle:
                if b"get Reqid 77 node err" in handle.read():
                    break
            time.sleep(0.2)
        # A mains-powered camera of a known type has no slot here: refused, nothing sent.
        probe.send("camstatus 78 DEV2 0 1")
        probe.wait_for("sent 78 -1")
        seen = probe.stop()
        self.assertEqual(1, len([l for l in seen if l.startswith("common 77 ")]), seen)
        self.assertEqual([], [l for l in seen if l.startswith("common 78 ")])
        with open(self.sdk_log, "rb") as handle:
            self.assertIn(b"get Reqid 77 node err", handle.read())
        self.assertEqual(
            [json.dumps({"METHOD": "341E", "SEQID": "77", "FROM": {"UserToken": TOKEN}, "TO": {"DID": "DEV1"},
                         "BODY": {"Status": "1", "CamID": "0"}}, separators=(",", ":"))],
            self.messages("341E"))


class DirectRoad(Roads):
    """DEV1 mains-powered on a local TCP slot (the fake device on 127.0.0.2); DEV3, a second fake device of the same
    group on 127.0.0.3, sends an answer for a request made to DEV1."""

    def setUp(self):
        super().setUp()
        self.devices = []

    def tearDown(self):
        for dev in self.devices:
            dev.terminate()
            dev.wait(timeout=10)
        super().tearDown()

    def start_device(self, host, did, commands=None, unsolicited=None):
        log = os.path.join(self.base, "%s.jsonl" % did)
        args = [sys.executable, os.environ["FAKE_DEVICE"], "--host", host, "--did", did, "--gid", "g1", "--token",
                TOKEN, "--log", log, "--deadline", "60"]
        if commands is not None:
            path = os.path.join(self.base, "%s-commands.json" % did)
            with open(path, "w", encoding="utf-8") as handle:
                json.dump(commands, handle)
            args += ["--commands", path]
        if unsolicited is not None:
            args += ["--unsolicited", unsolicited]
        self.devices.append(subprocess.Popen(args))
        return log

    @staticmethod
    def records(log):
        if not os.path.exists(log):
            return []
        with open(log, encoding="utf-8") as handle:
            return [json.loads(line) for line in handle if line.strip()]

    def wait_record(self, log, check, within_s=30):
        deadline = time.monotonic() + within_s
        while time.monotonic() < deadline:
            found = [r for r in self.records(log) if check(r)]
            if found:
                return found
            time.sleep(0.1)
        self.fail("no such record in %s: %r" % (log, self.records(log)[-5:]))

    def start_direct(self, commands):
        group = {"GIDInfo": {"Name": "Home", "Owner": "probe-user"},
                 "Devices": [{"DID": "DEV1", "Presence": 1}, {"DID": "DEV3", "Presence": 1}]}
        items = {"Device": {"Sign": "5", "DevName": "hall", "DevType": "1", "AwakeAbility": "0",
                            "SdkVersion": "50659328"},
                 "Camera": {"Sign": "2", "CamList": [{"CamId": "0", "CamStatus": "0"}]}}
        for entry in ({"method": "3718", "code": 0, "body": {"GIDs": ["g1"]}},
                      {"method": "371A", "code": 0, "body": group},
                      {"method": "3772", "code": 0, "body": items},
                      {"method": "3772", "code": 0, "body": items}):
            reply = self.cloud.command(script=entry)
            self.assertTrue(reply["ok"], reply)
        probe = Probe(os.path.join(self.base, "W"), self.cloud.info["https_port"], self.sdk_log)
        probe.wait_for("4 0")
        # The devices announce themselves once the account's group is loaded: a node made again by the group load
        # would not have the slot of an earlier announcement.
        config = os.path.join(self.base, "W", "config")
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not all(
                os.path.exists(os.path.join(config, did, "camercfg.db")) for did in ("DEV1", "DEV3")):
            time.sleep(0.2)
        self.unsolicited = os.path.join(self.base, "DEV3-unsolicited.jsonl")
        self.dev1 = self.start_device("127.0.0.2", "DEV1", commands)
        self.dev3 = self.start_device("127.0.0.3", "DEV3", [], self.unsolicited)
        for log in (self.dev1, self.dev3):
            self.wait_record(log, lambda r: r.get("sent") == "3115", 40)
        return probe

    def test_camera_switch_on_the_local_slot_and_an_answer_from_another_device_is_dropped(self):
        probe = self.start_direct([{"method": "341E", "duplicate": True}, {"method": "5224", "drop": True}])
        self.send_when_usable(probe, "camstatus 77 DEV1 0 1", 77)
        probe.wait_for("common 77 0")
        probe.send("caminfo 0 DEV1 0")
        probe.wait_for("caminfo DEV1 0 1")
        got = self.wait_record(self.dev1, lambda r: r.get("recv") == "341E")
        self.assertEqual({"METHOD": "341E", "SEQID": "77", "FROM": {"UserToken": TOKEN}, "TO": {"DID": "DEV1"},
                          "BODY": {"Status": "1", "CamID": "0"}}, got[0]["message"])
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with open(self.sdk_log, "rb") as handle:
                if b"get Reqid 77 node err" in handle.read():
                    break
            time.sleep(0.2)

        # DEV1 keeps this one unanswered; DEV3 answers it instead.
        probe.send("iotbuss 88 DEV1 1000 1 b")
        probe.wait_for("sent 88 0")
        self.wait_record(self.dev1, lambda r: r.get("recv") == "5224")
        with open(self.unsolicited, "a", encoding="utf-8") as handle:
            handle.write(json.dumps({"METHOD": "5225", "SEQID": "88", "CODE": "0"}) + "\n")
        self.wait_record(self.dev3, lambda r: r.get("sent_unsolicited") == "5225")
        time.sleep(1.5)
        seen = probe.stop()
        self.assertEqual(1, len([l for l in seen if l.startswith("common 77 ")]), seen)
        self.assertEqual([], [l for l in seen if l.startswith("common 88 ")], seen)
        with open(self.sdk_log, "rb") as handle:
            self.assertIn(b"get Reqid 77 node err", handle.read())
        self.assertEqual([], self.messages("341E"), "the slot carried the command, not the cloud")

    def test_passwords_on_the_device_road_reach_the_device_but_not_the_log(self):
        echo = {"SSID": "home", "Password": "PwC4NARY", "PassWd": "ApC4NARY", "Passwd": "SubC4NARY"}
        probe = self.start_direct([{"method": m, "body": echo} for m in ("3470", "5200", "A012")])
        for line, reqid in (("wifi 91 DEV1 home PwC4NARY", "91"), ("appass 92 DEV1 ApC4NARY", "92"),
                            ("bindnvr 93 DEV1 1 S1 admin SubC4NARY", "93")):
            self.send_when_usable(probe, line, reqid)
        for method in ("3470", "5200", "A012"):
            self.wait_record(self.dev1, lambda r, m=method: r.get("recv") == m)
        time.sleep(1.0)
        probe.stop()
        with open(self.dev1, encoding="utf-8") as handle:
            device_log = handle.read()
        for secret in ("PwC4NARY", "ApC4NARY", "SubC4NARY"):
            self.assertIn(secret, device_log)
        found = subprocess.run(["grep", "-rF", "C4NARY", self.sdk_log, os.path.join(self.base, "W")],
                               capture_output=True)
        self.assertEqual(1, found.returncode, found.stdout[:400])

if __name__ == "__main__":
    unittest.main(verbosity=2)
