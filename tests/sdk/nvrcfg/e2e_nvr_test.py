"""End to end: a recorder's channels through libnimbal's public exports (nimbal-cmd-probe) against the fake cloud (the
account's group holding the recorder REC, its Device and Channel items, custom notices) and the fake recorder
(tests/peers/fake_recorder.py) on a local TCP slot. Judged: the channel files (names, modes, compact text with no
JSON number), the load requests the recorder receives, the callbacks, the getters of channel ids, a restart reading
the files back before any answer, and the commands and notices that change one channel.

Environment: PROBE (nimbal-cmd-probe), FAKE_CLOUD, FAKE_RECORDER, FIXTURE, MAKE_CERTS, CERTS, WORK, CMD_E2E (the
device command end-to-end test, whose probe and cloud helpers are used here).
"""

import json
import os
import re
import stat
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.environ["CMD_E2E"]))
from e2e_cmd_test import TOKEN, Probe, Roads, setUpModule  # noqa: E402,F401

FILES = ("devcfg.db", "linkagecfg.db", "devabilitycfg.db", "devpropcfg.db", "timecfg.db")
CHANNEL_FILES = sorted(["0/devabilitycfg.db", "0/devpropcfg.db", "0/timecfg.db"] +
                       ["%d/%s" % (ch, f) for ch in (1, 3) for f in FILES])


class Recorder(Roads):
    def setUp(self):
        super().setUp()
        self.recorders = []
        self.probes = []
        self.work = os.path.join(self.base, "W")
        self.chs = os.path.join(self.work, "config", "REC", "chs")
        self.rec_log = os.path.join(self.base, "REC.jsonl")

    def tearDown(self):
        # A failed check leaves its SDK running: it would keep the fixed ports and write into the next work folder.
        for probe in self.probes:
            if probe.proc.poll() is None:
                probe.proc.kill()
                probe.proc.wait(timeout=10)
        for rec in self.recorders:
            rec.terminate()
            rec.wait(timeout=10)
        super().tearDown()

    def script_group(self, starts=1, more_devices=()):
        """REC in the account's group: a recorder (DevType 4) of 8 channels, 1 and 3 bound. Each start of the SDK
        asks for the group and the items once."""
        group = {"GIDInfo": {"Name": "Home", "Owner": "probe-user"},
                 "Devices": [{"DID": did, "Presence": 1} for did in ("REC",) + tuple(more_devices)]}
        channs = [{"ChanID": str(n), "DevID": {1: "SUB1", 3: "SUB3"}.get(n, "")} for n in range(1, 9)]
        items = {"Device": {"Sign": "5", "DevName": "recorder", "DevType": "4", "SdkVersion": "50659328"},
                 "Channel": {"Sign": "3", "MaxChans": "8", "Channs": channs}}
        for _ in range(starts):
            for entry in ({"method": "3718", "code": 0, "body": {"GIDs": ["g1"]}},
                          {"method": "371A", "code": 0, "body": group},
                          {"method": "3772", "code": 0, "body": items}):
                reply = self.cloud.command(script=entry)
                self.assertTrue(reply["ok"], reply)

    def start_probe(self):
        probe = Probe(self.work, self.cloud.info["https_port"], self.sdk_log)
        self.probes.append(probe)
        probe.wait_for("4 0")
        self.wait_until(lambda: os.path.exists(os.path.join(self.work, "config", "REC", "channel.db")),
                        "the recorder's Channel item is stored")
        return probe

    def start_recorder(self, *switches, fixture=None):
        args = [sys.executable, os.environ["FAKE_RECORDER"], "--host", "127.0.0.2", "--did", "REC", "--gid", "g1",
                "--token", TOKEN, "--fixture", fixture or os.environ["FIXTURE"], "--log", self.rec_log,
                "--deadline", "60"]
        self.recorders.append(subprocess.Popen(args + list(switches)))

    @staticmethod
    def wait_until(check, what, within_s=30):
        deadline = time.monotonic() + within_s
        while time.monotonic() < deadline:
            if check():
                return
            time.sleep(0.1)
        raise AssertionError("not within %.0f s: %s" % (within_s, what))

    def requests(self, method):
        if not os.path.exists(self.rec_log):
            return []
        with open(self.rec_log, encoding="utf-8") as handle:
            records = [json.loads(line) for line in handle if line.strip()]
        return [r["message"] for r in records if r.get("recv") == method]

    def channel_files(self):
        out = []
        for root, _, names in os.walk(self.chs):
            out += [os.path.relpath(os.path.join(root, n), self.chs) for n in names]
        return sorted(out)

    def read(self, rel):
        """The channel file's text, "" while it does not exist."""
        try:
            with open(os.path.join(self.chs, rel), encoding="utf-8") as handle:
                return handle.read()
        except FileNotFoundError:
            return ""

    def sdk_log_has(self, text):
        with open(self.sdk_log, "rb") as handle:
            return text.encode() in handle.read()

    def wait_line(self, probe, prefix, within_s=30):
        """The first line starting with prefix, among those seen so far or still to come."""
        deadline = time.monotonic() + within_s
        while True:
            found = [line for line in probe.seen if line.startswith(prefix)]
            if found:
                return found[0]
            if time.monotonic() > deadline:
                raise AssertionError("no %r within %.0f s; seen %r" % (prefix, within_s, probe.seen))
            try:
                probe.seen.append(probe.lines.get(timeout=0.2))
            except Exception:  # queue.Empty
                pass

    def ask(self, probe, line, prefix):
        """Sends a getter command and gives its printed line."""
        probe.seen = [s for s in probe.seen if not s.startswith(prefix)]
        probe.send(line)
        return self.wait_line(probe, prefix)


class LoadAndAnswers(Recorder):
    def test_load_files_answers_getters_and_a_restart(self):
        self.script_group(starts=2)
        probe = self.start_probe()
        # No sub-device list: the state callback comes from the channel's completion alone.
        self.start_recorder("--omit-ability-once", "1,3", "--no-subdevices")
        # The first answers leave the abilities out (-15): each bound channel is asked again, and only the answer
        # with them completes the channel.
        self.wait_line(probe, "substate REC 1 1", 60)
        self.wait_line(probe, "substate REC 3 1", 30)
        self.wait_until(lambda: '"LensCnt":"2"' in self.read("1/devabilitycfg.db"), "channel 1's abilities stored")
        self.wait_until(lambda: self.channel_files() == CHANNEL_FILES, "13 channel files")
        self.wait_until(lambda: "night1" in self.read("1/timecfg.db"), "channel 1's time policy stored")

        first = [(m["BODY"]["ChannelNum"], m["BODY"]["Item"]) for m in self.requests("A018")[:3]]
        self.assertEqual(sorted(first), sorted([("1", "0"), ("3", "0"), ("0", "0")]), self.requests("A018"))
        self.assertGreaterEqual(len(self.requests("A022")), 1)
        self.assertGreaterEqual(len([m for m in self.requests("A018") if m["BODY"]["ChannelNum"] == "1"]), 2)

        self.assertEqual("nvr REC_1 SUB1 1 cam 1 count 1 iot 1", self.ask(probe, "nvr 0 REC_1", "nvr REC_1 "))
        self.assertEqual("nvr REC_3 SUB3 1 cam 1 count 1 iot 1", self.ask(probe, "nvr 0 REC_3", "nvr REC_3 "))
        # "REC" alone is channel 0: no sub-device of its own; a channel never loaded gives nothing.
        self.assertEqual("nvr REC - -1 cam 0 count 1 iot 1", self.ask(probe, "nvr 0 REC", "nvr REC "))
        self.assertEqual("nvr REC_5 - -1 cam 0 count 1 iot 0", self.ask(probe, "nvr 0 REC_5", "nvr REC_5 "))
        self.assertTrue(self.sdk_log_has("Not found channel[REC-5] config"))
        self.assertTrue(self.sdk_log_has("Load REC-1 config finished"))
        # The copies are released; releasing nothing is no error either.
        self.assertEqual("subinfos REC 2 release 0 null 0", self.ask(probe, "subinfos 0 REC", "subinfos REC "))
        seen = probe.stop()

        # The channel state callback ran once per channel; each cache refresh reported abilities (2) before the
        # device record (8), and its callback read the records back without hanging.
        self.assertEqual(1, seen.count("substate REC 1 1"), seen)
        changes = [line for line in seen if line.startswith("cfgchange REC_1 ")]
        self.assertIn("cfgchange REC_1 2", changes)
        self.assertLess(changes.index("cfgchange REC_1 2"), changes.index("cfgchange REC_1 8"), changes)

        # Compact text, every number a string, owner-only modes.
        self.assertEqual(CHANNEL_FILES, self.channel_files())
        for rel in CHANNEL_FILES:
            path = os.path.join(self.chs, rel)
            numbers = subprocess.run(["jq", "[..|numbers]|length", path], capture_output=True, text=True, check=True)
            self.assertEqual("0", numbers.stdout.strip(), rel)
            self.assertNotIn("\n", self.read(rel).strip(), rel)
            self.assertEqual(0o600, stat.S_IMODE(os.stat(path).st_mode), rel)
        for folder in ("", "0", "1", "3"):
            self.assertEqual(0o700, stat.S_IMODE(os.stat(os.path.join(self.chs, folder)).st_mode), folder)
        self.assertIn('"OfflineTime":"1700000123"', self.read("1/devcfg.db"))

        # A restart with the recorder gone: the records come back from the files before any answer.
        for rec in self.recorders:
            rec.terminate()
            rec.wait(timeout=10)
        self.recorders = []
        asked = len(self.requests("A018"))
        probe = self.start_probe()
        self.wait_until(lambda: self.sdk_log_has("Load peer[REC] config"), "the restart loads REC")
        # The stored group is read before the SDK starts its threads: that first load is refused, not lost.
        self.assertTrue(self.sdk_log_has("Work thread not run"))
        got = self.ask(probe, "nvr 0 REC_1", "nvr REC_1 ")
        probe.stop()
        # Unreachable now, so the channel's state is 0; the sub-device and its camera came from the files.
        self.assertEqual("nvr REC_1 SUB1 0 cam 1 count 1 iot 1", got)
        self.assertEqual(asked, len(self.requests("A018")))


class Commands(Recorder):
    def start_loaded(self, more_devices=(), fixture=None):
        self.script_group(more_devices=more_devices)
        probe = self.start_probe()
        self.start_recorder(fixture=fixture)
        for ch in (1, 3):
            self.wait_line(probe, "substate REC %d 1" % ch, 60)
        return probe

    def test_bind_time_policy_unbind_and_channel_notices(self):
        probe = self.start_loaded()

        self.send_when_usable(probe, "bindnvr 93 REC 2 SUB2 admin pw", 93)
        probe.wait_for("bindrsp 93 0 1")
        self.wait_until(lambda: os.path.exists(os.path.join(self.chs, "2", "devcfg.db")) and
                        '"SUB2"' in self.read("2/devcfg.db"), "channel 2's DeviceInfo stored")
        self.wait_until(lambda: any(m["BODY"]["ChannelNum"] == "2" for m in self.requests("A018")),
                        "a load request for channel 2")

        probe.send("timer 94 REC_2 5 morning")
        probe.wait_for("sent 94 0")
        probe.wait_for("common 94 0")
        sent = self.requests("3436")[-1]["BODY"]
        self.assertEqual("2", sent["ChannelNum"], sent)
        self.assertEqual("morning", sent["Policy"]["PolicyName"], sent)
        self.wait_until(lambda: "morning" in self.read("2/timecfg.db"), "channel 2's time policy stored")
        self.assertIn("5:morning", self.ask(probe, "timers 0 REC_2", "timers REC_2"))

        probe.send("alarm 98 REC_1 7 guard")
        probe.wait_for("common 98 0")
        sent = self.requests("3438")[-1]["BODY"]
        self.assertEqual(("1", "guard"), (sent["ChannelNum"], sent["Policy"]["PolicyName"]), sent)
        self.wait_until(lambda: "guard" in self.read("1/linkagecfg.db"), "channel 1's alarm policy stored")
        self.assertIn("7:guard", self.ask(probe, "alarms 0 REC_1", "alarms REC_1"))
        # The prompt switch is channel 0's linkage policy 1012.
        probe.send("ignoreprompt 99 REC")
        probe.wait_for("common 99 0")
        self.assertEqual("0", self.requests("3438")[-1]["BODY"]["ChannelNum"])
        self.assertIn("1012:", self.ask(probe, "alarms 0 REC", "alarms REC"))

        # A sub-device goes offline by the platform's notice; then the platform asks for channel 1's linkage.
        def notice(seqid, kind, inf):
            reply = self.cloud.command(push={"class": 0x37, "cmd": 0x44, "seqid": seqid, "body": {
                "DID": "REC", "Param": {"EventType": str(kind), "EventInf": json.dumps(inf)}}})
            self.assertTrue(reply["ok"], reply)
        notice(801, 5, {"ChannelNum": "1", "State": "0", "OfflineTime": "1700000999"})
        probe.wait_for("substate REC 1 0")
        self.wait_until(lambda: '"OfflineTime":"1700000999"' in self.read("1/devcfg.db"), "offline time stored")
        notice(802, 6, {"ChannelNum": "1", "ConfigType": "64"})
        self.wait_until(lambda: any(m["BODY"] == {"ChannelNum": "1", "Item": "64"} for m in self.requests("A018")),
                        "channel 1's linkage asked for")

        # Name, property and storage of channels, as the recorder confirms them.
        probe.send("devname 96 REC_3 X")
        probe.wait_for("common 96 0")
        self.assertEqual({"ChannelNum": "3", "DevName": "X"}, self.requests("3466")[-1]["BODY"])
        self.assertEqual("subname REC_3 X", self.ask(probe, "subname 0 REC_3", "subname REC_3 "))
        self.assertIn('"DevName":"X"', self.read("3/devcfg.db"))
        self.assertEqual("caminfo REC_1 0 1", self.ask(probe, "caminfo 0 REC_1 0", "caminfo REC_1 "))
        probe.send('inprop 97 REC_1 1012 0 {"CamStatus":"0"}')
        probe.wait_for("common 97 0")
        self.assertEqual("caminfo REC_1 0 0", self.ask(probe, "caminfo 0 REC_1 0", "caminfo REC_1 "))
        self.assertEqual("storage REC 1 1", self.ask(probe, "storage 0 REC", "storage REC "))

        # A negative or unbound channel names nothing: no folder, no request.
        notice(803, 6, {"ChannelNum": "-3", "ConfigType": "64"})
        notice(804, 6, {"ChannelNum": "5", "ConfigType": "64"})
        notice(805, 5, {"ChannelNum": "-1", "State": "0", "OfflineTime": "1"})
        time.sleep(1.0)
        self.assertEqual(["0", "1", "2", "3"], sorted(os.listdir(self.chs)))
        self.assertEqual([], [m for m in self.requests("A018") if m["BODY"]["ChannelNum"] in ("-3", "5", "-1")])

        subdev_before = len(self.requests("A022"))
        probe.send("unbindnvr 95 REC_3")
        probe.wait_for("common 95 0")
        self.assertEqual({"ChannelNum": "3"}, self.requests("A014")[-1]["BODY"])
        self.wait_until(lambda: len(self.requests("A022")) > subdev_before, "the sub-devices asked for again")
        self.wait_until(lambda: self.ask(probe, "nvr 0 REC_3", "nvr REC_3 ").startswith("nvr REC_3 - "),
                        "channel 3 released", 10)
        probe.stop()

    def test_going_offline_stamps_only_channels_without_an_offline_time(self):
        # Channel 3's sub-device has never been offline: no offline time of its own.
        with open(os.environ["FIXTURE"], encoding="utf-8") as handle:
            fixture = json.load(handle)
        del fixture["channels"]["3"]["Device"]["OfflineTime"]
        path = os.path.join(self.base, "rec_never_offline.json")
        with open(path, "w", encoding="utf-8") as handle:
            json.dump(fixture, handle)
        probe = self.start_loaded(fixture=path)
        self.wait_until(lambda: '"OfflineTime":"0"' in self.read("3/devcfg.db") and
                        '"OfflineTime":"1700000123"' in self.read("1/devcfg.db"), "both channels stored")

        # The recorder goes away and the platform reports it offline (status 2).
        before = int(time.time())
        for rec in self.recorders:
            rec.terminate()
            rec.wait(timeout=10)
        body = {"StatusNotices": [{"DID": "REC", "GID": "g1", "Presence": 2}]}
        self.assertTrue(self.cloud.command(push={"class": 0x37, "cmd": 0x3E, "body": body})["ok"])
        self.wait_until(lambda: self.ask(probe, "nvr 0 REC_3", "nvr REC_3 ").startswith("nvr REC_3 SUB3 0 "),
                        "channel 3 offline", 60)
        self.assertTrue(self.ask(probe, "nvr 0 REC_1", "nvr REC_1 ").startswith("nvr REC_1 SUB1 0 "))
        self.wait_until(lambda: '"OfflineTime":"0"' not in self.read("3/devcfg.db"), "channel 3 stamped")
        offline = int(json.loads(self.read("3/devcfg.db"))["OfflineTime"])
        self.assertTrue(before <= offline <= int(time.time()) + 1, offline)
        # Channel 1 had a time: it stays.
        self.assertIn('"OfflineTime":"1700000123"', self.read("1/devcfg.db"))
        probe.stop()

    def test_refused_commands_change_nothing(self):
        self.script_group()
        probe = self.start_probe()
        commands = os.path.join(self.base, "REC-commands.json")
        with open(commands, "w", encoding="utf-8") as handle:
            json.dump([{"method": "3436", "code": 5}, {"method": "3466", "code": 6}, {"method": "3438", "code": 8}],
                      handle)
        self.start_recorder("--bind-code", "7", "--commands", commands)
        self.wait_line(probe, "substate REC 1 1", 60)

        self.send_when_usable(probe, "bindnvr 93 REC 2 SUB2 admin pw", 93)
        probe.wait_for("bindrsp 93 7 0")
        probe.send("timer 94 REC_1 5 morning")
        probe.wait_for("common 94 5")
        probe.send("devname 95 REC_1 X")
        probe.wait_for("common 95 6")
        # An alarm policy and the prompt switch (channel 0's linkage policy 1012) refused alike.
        probe.send("alarm 96 REC_1 7 guard")
        probe.wait_for("common 96 8")
        probe.send("ignoreprompt 97 REC")
        probe.wait_for("common 97 8")
        time.sleep(0.5)
        self.assertEqual("subname REC_1 Gate", self.ask(probe, "subname 0 REC_1", "subname REC_1 "))
        self.assertEqual("timers REC_1 1:night1", self.ask(probe, "timers 0 REC_1", "timers REC_1"))
        self.assertNotIn("7:guard", self.ask(probe, "alarms 0 REC_1", "alarms REC_1"))
        self.assertNotIn("1012:", self.ask(probe, "alarms 0 REC", "alarms REC"))
        probe.stop()
        self.assertFalse(os.path.exists(os.path.join(self.chs, "2")))
        self.assertNotIn("morning", self.read("1/timecfg.db"))
        self.assertNotIn('"DevName":"X"', self.read("1/devcfg.db"))
        self.assertNotIn("guard", self.read("1/linkagecfg.db"))
        self.assertNotIn('"1012"', self.read("0/linkagecfg.db"))

    def test_leaving_the_group_removes_the_recorders_channel_files_only(self):
        # The group also holds a camera, which stays in it.
        probe = self.start_loaded(more_devices=("CAM1",))
        self.wait_until(lambda: os.path.exists(os.path.join(self.chs, "1", "devcfg.db")), "channel 1 stored")
        camera = os.path.join(self.work, "config", "CAM1")
        self.wait_until(lambda: os.path.isdir(camera), "the camera's folder made")
        kept_files = sorted(os.listdir(camera))
        # The group changed: downloaded again, it no longer holds REC.
        empty = {"GIDInfo": {"Name": "Home", "Owner": "probe-user"}, "Devices": [{"DID": "CAM1", "Presence": 1}]}
        self.assertTrue(self.cloud.command(script={"method": "371A", "code": 0, "body": empty})["ok"])
        reply = self.cloud.command(push={"class": 0x37, "cmd": 0x36, "seqid": 901, "body": {"GID": "g1"}})
        self.assertTrue(reply["ok"], reply)
        self.wait_until(lambda: not os.path.exists(self.chs), "the channel folder removed")
        self.wait_until(lambda: self.sdk_log_has("Unload peer[REC] config"), "the manager told")
        self.assertEqual("nvr REC_1 - -1 cam 0 count 1 iot 0", self.ask(probe, "nvr 0 REC_1", "nvr REC_1 "))
        probe.stop()
        for kept in ("config", "config/00000000", "config/CAM1"):
            self.assertTrue(os.path.isdir(os.path.join(self.work, kept)), kept)
        self.assertEqual(kept_files, sorted(os.listdir(camera)))


class HostileIds(Recorder):
    WRITES = re.compile(r'^\d+\s+(?:openat\(AT_FDCWD, "([^"]*)", [^)]*O_(?:WRONLY|RDWR|CREAT)|'
                        r'(?:mkdir|rmdir|unlink|unlinkat|rename|renameat2?)\((?:AT_FDCWD, )?"([^"]*)")')

    def test_recorder_ids_the_validator_refuses_make_nothing(self):
        # The group also names recorders whose ids would leave or take over folders; the SDK runs under strace.
        self.script_group(more_devices=("", "..", "a/b", "00000000", "../x"))
        trace = os.path.join(self.base, "trace.txt")
        wrapper = os.path.join(self.base, "probe.sh")
        with open(wrapper, "w", encoding="utf-8") as handle:
            handle.write('#!/bin/sh\nexec strace -f -qq -e trace=%%file -o "%s" "%s" "$@"\n' % (trace, os.environ["PROBE"]))
        os.chmod(wrapper, 0o700)
        real = os.environ["PROBE"]
        os.environ["PROBE"] = wrapper
        try:
            probe = self.start_probe()
        finally:
            os.environ["PROBE"] = real
        self.start_recorder()
        self.wait_line(probe, "substate REC 1 1", 60)
        probe.stop()

        # Written or removed under W/config: REC, the owner's folder and the group folder (named by a 30-digit hash).
        config = os.path.join(os.path.realpath(self.work), "config") + "/"
        touched = set()
        with open(trace, encoding="utf-8", errors="replace") as handle:
            for line in handle:
                found = self.WRITES.match(line)
                path = found and (found.group(1) or found.group(2))
                if path and os.path.realpath(path).startswith(config):
                    touched.add(os.path.relpath(os.path.realpath(path), config))
        self.assertTrue(any(p.startswith("REC/chs/1/") for p in touched), sorted(touched))
        for path in touched:
            top = path.split("/")[0]
            self.assertIn(top, ("REC", "00000000") + tuple(n for n in os.listdir(config) if len(n) == 30), path)
            if "chs" in path.split("/"):
                self.assertTrue(path.startswith("REC/chs"), path)
        self.assertEqual({"REC", "00000000"}, {n for n in os.listdir(config) if len(n) != 30})


if __name__ == "__main__":
    unittest.main(verbosity=2)
