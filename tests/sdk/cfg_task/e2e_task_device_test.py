"""End to end: what a device may and may not do to the configuration task, through libnimbal's public exports
(nimbal-probe) against the fake cloud and two fake devices of group g1 on local TCP slots (D1 on 127.0.0.2, D3 on
127.0.0.3).

- A 3738 removing g1 sent by D1 over its slot changes nothing and is not acknowledged; the same notice from the
  platform would remove the group.
- A 3742 from the platform for D1 sends D1 its item request (331C) over the slot; D3's 331D with that SEQID changes
  nothing; D1's own answer is applied (its DevName reaches devcfg.db and the change callback).
- For an old-protocol device (the fake legacy device OLD1 on the SDK's legacy listener), a 3742 with ConfType
  0x100 sends one 16-byte big-endian request {1, id, 256, 256} on channel 6; with 0x200, nothing.
- The tokens of the script and of the notices are nowhere in clear: not in W, C or the captured log.

Environment: PROBE, FAKE_CLOUD, FAKE_DEVICE, FAKE_LEGACY_DEVICE, MAKE_CERTS, CERTS, WORK. Run inside a network namespace of its own when
other tests hold the SDK's fixed LAN ports.
"""

import json
import os
import struct
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_task_test import TOKEN, UID, Cloud, Probe, jq, md5n, read, setUpModule  # noqa: E402,F401

SECRETS = ["dtok-SECRET-DEV1", "dtok-SECRET-DEV3", "invtok-SECRET-DEV", "rmtok-SECRET-DEV"]


class DeviceNotices(unittest.TestCase):
    def setUp(self):
        self.base = os.environ["WORK"]
        shutil.rmtree(self.base, ignore_errors=True)
        os.makedirs(self.base)
        self.w = os.path.join(self.base, "W")
        self.c = os.path.join(self.base, "C")
        os.makedirs(self.w)
        os.makedirs(self.c)
        self.captured = os.path.join(self.base, "probe.log")
        self.cloud = Cloud(self.base)
        self.devices = []

    def tearDown(self):
        for dev in self.devices:
            dev.terminate()
            dev.wait(timeout=10)
        self.cloud.close()

    def start_device(self, host, did, dtoken, commands):
        """The device answers the slot's check with its device token in GID, as a device of the group does."""
        log = os.path.join(self.base, "%s.jsonl" % did)
        commands_path = os.path.join(self.base, "%s-commands.json" % did)
        with open(commands_path, "w", encoding="utf-8") as handle:
            json.dump(commands, handle)
        unsolicited = os.path.join(self.base, "%s-unsolicited.jsonl" % did)
        self.devices.append(subprocess.Popen(
            [sys.executable, os.environ["FAKE_DEVICE"], "--host", host, "--did", did, "--gid", dtoken, "--token", TOKEN,
             "--log", log, "--deadline", "60", "--commands", commands_path, "--unsolicited", unsolicited]))
        return log, unsolicited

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

    @staticmethod
    def send_from(unsolicited, message):
        with open(unsolicited, "a", encoding="utf-8") as handle:
            handle.write(json.dumps(message) + "\n")

    def wait_until(self, check, within_s=15):
        deadline = time.monotonic() + within_s
        while time.monotonic() < deadline:
            if check():
                return
            time.sleep(0.1)
        self.fail("not true within %.0f s" % within_s)

    @staticmethod
    def drain(probe):
        """Every line the probe printed so far."""
        while not probe.lines.empty():
            probe.seen.append(probe.lines.get())
        return probe.seen

    def sdk_log(self):
        with open(self.captured, "rb") as handle:
            return handle.read()

    def acks(self, seqid):
        return [a for a in self.cloud.command(stats=True)["stats"]["acknowledgements"] if str(a["SEQID"]) == seqid]

    def test_a_device_cannot_remove_a_group_nor_answer_for_another_device(self):
        group = {"GIDInfo": {"Name": "Home", "Owner": UID},
                 "Devices": [{"DID": "D1", "DToken": SECRETS[0], "Presence": 1},
                             {"DID": "D3", "DToken": SECRETS[1], "Presence": 1}]}
        items = {"Device": {"Sign": "5", "DevName": "hall", "DevType": "1", "AwakeAbility": "0",
                            "SdkVersion": "50659328"}}
        for entry in ({"method": "3718", "code": 0, "body": {"GIDs": ["g1"]}},
                      {"method": "371A", "code": 0, "body": group},
                      {"method": "3322", "code": 0, "body": {"Name": "Owner Nick"}},
                      {"method": "3772", "code": 0, "body": items},
                      {"method": "3772", "code": 0, "body": items},
                      {"method": "371A", "code": 0, "body": group}):
            self.assertTrue(self.cloud.command(script=entry)["ok"])
        probe = Probe(self.w, self.c, self.cloud.info["https_port"], self.captured)
        try:
            probe.wait_for(lambda l: l == "4 0")
            for did in ("D1", "D3"):
                probe.wait_for(lambda l, d=did: l.startswith("cfgchange %s " % d))
            groupcfg = os.path.join(self.w, "config", md5n(UID), "groupcfg.db")
            devcfg = os.path.join(self.w, "config", "D1", "devcfg.db")
            self.wait_until(lambda: os.path.exists(groupcfg) and jq(".grplist|length", groupcfg) == "1")
            self.wait_until(lambda: os.path.exists(devcfg) and "hall" in read(devcfg))
            # The devices come once their nodes exist: a node made again by the group load would lose the slot.
            d1_log, d1_out = self.start_device("127.0.0.2", "D1", SECRETS[0], [{"method": "331C", "drop": True}])
            d3_log, d3_out = self.start_device("127.0.0.3", "D3", SECRETS[1], [])
            for log in (d1_log, d3_log):
                self.wait_record(log, lambda r: r.get("sent") == "3115", 40)

            # D1 sends the platform's group removal over its slot: nothing changes, no acknowledgement reaches it.
            self.send_from(d1_out, {"METHOD": "3738", "SEQID": "901",
                                    "BODY": {"GID": "g1", "RemoverToken": SECRETS[3]}})
            self.wait_record(d1_log, lambda r: r.get("sent_unsolicited") == "3738")
            self.wait_until(lambda: b"dropped 3738 901 from D1" in self.sdk_log())
            time.sleep(1.0)
            self.assertIn("walk g1 Home D1:1 D3:1", probe.walk())
            self.assertEqual("1", jq(".grplist|length", groupcfg))
            self.assertEqual([], [r for r in self.records(d1_log) if r.get("recv") == "3739"])

            # The platform's 3742 for D1's Device item: the request goes to D1 over its slot, D1 keeps it unanswered.
            notice = {"class": 0x37, "cmd": 0x42, "seqid": 902,
                      "body": {"DID": "D1", "ConfType": 1, "InvitorToken": SECRETS[2]}}
            self.assertTrue(self.cloud.command(push=notice)["ok"])
            self.wait_until(lambda: self.acks("902"), 1.5)
            self.assertEqual([{"METHOD": "3743", "SEQID": "902", "CODE": "0"}],
                             [{k: v for k, v in a.items() if k != "time"} for a in self.acks("902")])
            request = self.wait_record(d1_log, lambda r: r.get("recv") == "331C")[0]["message"]
            seqid = str(request["SEQID"])

            # D3 answers D1's request: dropped, D1's item stays as it was.
            forged = {"Device": {"Sign": "6", "DevName": "forged", "DevType": "1", "AwakeAbility": "0",
                                 "SdkVersion": "50659328"}}
            mark = len(self.drain(probe))
            self.send_from(d3_out, {"METHOD": "331D", "SEQID": seqid, "CODE": "0", "BODY": forged})
            self.wait_record(d3_log, lambda r: r.get("sent_unsolicited") == "331D")
            self.wait_until(lambda: ("reqid %s answered by another sender than D1" % seqid).encode() in self.sdk_log())
            time.sleep(0.5)
            self.assertNotIn("forged", read(devcfg))
            self.assertEqual([], [l for l in self.drain(probe)[mark:] if l.startswith("cfgchange D1 ")])

            # D1's own answer is applied.
            own = {"Device": dict(forged["Device"], DevName="hall renamed")}
            self.send_from(d1_out, {"METHOD": "331D", "SEQID": seqid, "CODE": "0", "BODY": own})
            probe.wait_for(lambda l: l == "cfgchange D1 1")
            self.wait_until(lambda: "hall renamed" in read(devcfg))
            self.assertNotIn("forged", read(devcfg))
        finally:
            probe.stop()

        for secret in [TOKEN] + SECRETS:
            found = subprocess.run(["grep", "-rF", secret, self.w, self.c, self.captured], capture_output=True)
            self.assertEqual(1, found.returncode, (secret, found.stdout[:300]))

    def test_an_old_device_is_asked_on_channel_six_only_for_its_old_items(self):
        secret = "OLDSECRET0123456"  # the device token: the old protocol's group secret
        group = {"GIDInfo": {"Name": "Home", "Owner": UID},
                 "Devices": [{"DID": "OLD1", "DToken": secret, "Presence": 1, "OVFlag": 1}]}
        for entry in ({"method": "3718", "code": 0, "body": {"GIDs": ["g1"]}},
                      {"method": "371A", "code": 0, "body": group},
                      {"method": "3322", "code": 0, "body": {"Name": "Owner Nick"}},
                      {"method": "3772", "code": 0,
                       "body": {"Device": {"Sign": "5", "DevName": "old cam", "DevType": "1", "OldDevFlag": "1"}}}):
            self.assertTrue(self.cloud.command(script=entry)["ok"])
        probe = Probe(self.w, self.c, self.cloud.info["https_port"], self.captured)
        log = os.path.join(self.base, "OLD1.jsonl")
        try:
            probe.wait_for(lambda l: l == "4 0")
            devcfg = os.path.join(self.w, "config", "OLD1", "devcfg.db")
            # The group answer's OVFlag makes the device an old one; its own Device item says so too (an item
            # without the member would clear the flag).
            self.wait_until(lambda: os.path.exists(devcfg) and jq(".OldDevFlag", devcfg) == '"1"')
            self.devices.append(subprocess.Popen(
                [sys.executable, os.environ["FAKE_LEGACY_DEVICE"], "--did", "OLD1", "--secret", secret, "--log", log,
                 "--deadline", "40"]))
            self.wait_record(log, lambda r: r.get("type") == 0 and r.get("sub") == 2 and r.get("ret") == 0)

            for seqid, conf in ((911, 0x200), (912, 0x100)):
                notice = {"class": 0x37, "cmd": 0x42, "seqid": seqid, "body": {"DID": "OLD1", "ConfType": conf}}
                self.assertTrue(self.cloud.command(push=notice)["ok"])
                self.wait_until(lambda s=str(seqid): self.acks(s), 1.5)
            self.wait_record(log, lambda r: r.get("type") == 6)
            time.sleep(1.0)  # room for a second request, which must not come
        finally:
            probe.stop()
        asked = [r for r in self.records(log) if r.get("type") == 6]
        self.assertEqual(1, len(asked), asked)
        raw = bytes.fromhex(asked[0]["hex"])
        self.assertEqual(24, len(raw), asked[0])
        self.assertEqual(24, struct.unpack(">H", raw[4:6])[0])
        words = struct.unpack(">4I", raw[8:24])
        self.assertEqual((1, 256, 256), (words[0], words[2], words[3]), words)
        self.assertNotEqual(0, words[1])
        found = subprocess.run(["grep", "-rF", secret, self.w, self.c, self.captured], capture_output=True)
        self.assertEqual(1, found.returncode, found.stdout[:300])


if __name__ == "__main__":
    unittest.main(verbosity=2)
