"""Fake recorder (a network video recorder with sub-devices on its channels), written from the message formats alone.

It is the fake device of fake_device.py (announcement, local TCP slot, its cipher, heartbeats, the device command
scripts of device_commands.py) with the recorder's own commands answered from a fixture:
  - A018 {ChannelNum, Item} → A019 with the channel's members: Item "0" all of them, else the member of that kind
    (8 "Device", 64 "Linkage", 128 "DeviceAbility", 256 "DeviceProp", 512 "TimePolicy"); a channel the fixture does
    not hold is answered with CODE 404;
  - A022 → A023 {Devices[]}: the "Device" member of every bound channel;
  - A012 {BindChannels[]} → A013 {Result[]}: each channel takes its SubDID, with a DeviceInfo for it;
  - every other command (A014, A016, A026, 3432, 3436, 3438, 3466, 340E ...) by the device command scripts (CODE 0
    and no BODY unless --commands says otherwise).
Every request is logged as one JSON line {"recv": METHOD, "message": ...} in --log.

Fixture: {"channels": {"<n>": {"Device": {...}, "DeviceAbility": {...}, ...}}} (channel 0 is the recorder itself).
Switches: --omit-ability-once 1,3 leaves "DeviceAbility" out of the first A019 of each of those channels; --config-code N answers
every A018 with CODE N and no BODY; --config-silent leaves A018 unanswered; --config-delay S answers it S seconds
late; --bind-code N answers A012 with CODE N; --no-subdevices answers A022 with an empty list.

    python3 fake_recorder.py --host 127.0.0.2 --did REC --gid g1 --token TOKEN --fixture rec.json --log rec.jsonl
"""

import argparse
import copy
import json
import os
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fake_device  # noqa: E402
from peerlib.envelope import build_message, encode_json  # noqa: E402
from peerlib.frames import build_frame  # noqa: E402
from peerlib.peer import check_bind_host  # noqa: E402

KIND_MEMBERS = {8: "Device", 64: "Linkage", 128: "DeviceAbility", 256: "DeviceProp", 512: "TimePolicy"}


def _int(value, default=-1):
    try:
        return int(value)
    except (TypeError, ValueError):
        return default


class Recorder(fake_device.Device):
    def __init__(self, a):
        super().__init__(a)
        with open(a.fixture, encoding="utf-8") as handle:
            self.channels = json.load(handle)["channels"]
        self.lock = threading.Lock()
        self.ability_left_out = set()

    def config_body(self, channel, item):
        """(code, body) of the A019 for a channel and a kind."""
        found = self.channels.get(str(channel))
        if found is None:
            return 404, None
        body = copy.deepcopy(found)
        if item != 0:
            member = KIND_MEMBERS.get(item)
            body = {member: body[member]} if member in body else {}
        omitted = [c for c in self.a.omit_ability_once.split(",") if c]
        if str(channel) in omitted and "DeviceAbility" in body:
            with self.lock:
                first = channel not in self.ability_left_out
                self.ability_left_out.add(channel)
            if first:
                del body["DeviceAbility"]
        return 0, body

    def answer(self, request):
        """[(delay, class, command, text)] of the recorder's own commands, or None for the other commands."""
        method = request.get("METHOD")
        body = request.get("BODY") or {}
        seqid = request.get("SEQID")
        delay = 0.0
        if method == "A018":
            if self.a.config_silent:
                return []
            if self.a.config_code:
                code, out = self.a.config_code, None
            else:
                code, out = self.config_body(_int(body.get("ChannelNum")), _int(body.get("Item"), 0))
            delay = self.a.config_delay
        elif method == "A022":
            devices = [] if self.a.no_subdevices else [
                ch["Device"] for n, ch in sorted(self.channels.items()) if n != "0" and "Device" in ch]
            code, out = 0, {"Devices": devices}
        elif method == "A012":
            if self.a.bind_code:
                code, out = self.a.bind_code, None
            else:
                results = []
                for e in body.get("BindChannels", []):
                    sub = e.get("SubDID", "")
                    results.append({"ChannelNum": e.get("ChannelNum"), "Code": 0, "SubDID": sub,
                                    "DeviceInfo": {"ChannelNum": e.get("ChannelNum"), "DID": sub,
                                                   "DevName": "bound " + sub, "State": 1}})
                code, out = 0, {"Result": results}
        else:
            return None
        cls, cmd = int(method[:2], 16), int(method[2:], 16) + 1
        return [(delay, cls, cmd, encode_json(build_message(cls, cmd, seqid, out, code)))]

    def on_other(self, conn, frame):
        if frame.cls != 0xA0:
            return fake_device.Device.on_other(self, conn, frame)
        msg = self.read_message(frame, self.own)
        if msg is None:
            return None
        request = msg.raw
        answers = self.answer(request)
        if answers is None:
            return fake_device.Device.on_other(self, conn, frame)
        self.log.write({"recv": frame.method, "cipher": frame.cipher, "message": request})
        for delay, cls, cmd, text in answers:
            fake_device._send_later(conn, delay, build_frame(cls, cmd, text, self.own))
            self.log.write({"sent": "%02X%02X" % (cls, cmd)})
        return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", default="127.0.0.2")
    ap.add_argument("--sdk-host", default="127.0.0.1")
    ap.add_argument("--sdk-udp", type=int, default=17758)
    ap.add_argument("--did", required=True)
    ap.add_argument("--gid", required=True)
    ap.add_argument("--token", required=True)
    ap.add_argument("--fixture", required=True)
    ap.add_argument("--omit-ability-once", default="", metavar="CHANNELS")
    ap.add_argument("--config-code", type=int, default=0)
    ap.add_argument("--config-silent", action="store_true")
    ap.add_argument("--config-delay", type=float, default=0.0)
    ap.add_argument("--bind-code", type=int, default=0)
    ap.add_argument("--no-subdevices", action="store_true")
    fake_device.add_device_arguments(ap)
    a = ap.parse_args()
    check_bind_host(a.host)
    check_bind_host(a.sdk_host)
    Recorder(a).run()


if __name__ == "__main__":
    main()
