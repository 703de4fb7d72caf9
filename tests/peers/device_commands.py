"""Answers of a device to the device command envelope, for the fake cloud and the fake device.

A device command is {"METHOD", "SEQID", "FROM": {"UserToken"}, "TO": {"DID"}, "BODY"} (some platform requests
carry no FROM and TO); its answer carries METHOD with the command byte plus one, the same SEQID, "CODE" (0 =
success) and usually a "BODY". The classes answered here are 0x33, 0x34, 0x38, 0x44, 0x52 and 0xA0.

A script per METHOD of the request says how to answer it; every knob is optional:
  {"code": n}           CODE of the answer (default 0)
  {"body": {...}}       BODY of the answer (default none for a setting, empty lists for the list requests below)
  {"omit_code": true}   no CODE member;  {"omit_body": true}  no BODY member
  {"delay": seconds}    answer after this many seconds
  {"drop": true}        no answer at all
  {"duplicate": true}   the same answer twice
  {"seqid": n}          answer under another SEQID (an answer nobody waits for)
  {"times": n}          the script holds for n requests, then the defaults return
  {"bodies": [...]}     one BODY per request, in order; once they are used up the defaults return
  {"codes": [...]}      one CODE per request, in order; once they are used up the defaults return
A device given its own configuration items ({"Device": {...}, "Camera": {...}}, as the cloud lists them) answers a
configuration request (331C) with them; the SDK takes the item it asked for. Without them it answers with no BODY,
and the SDK, which asks a device it has just linked to for its items again, then holds no Camera item for it.
Nothing here links the SDK's code: the answers follow the message formats alone.
"""

import copy
import threading

from peerlib.envelope import build_message, encode_json, parse_method

CLASSES = (0x33, 0x34, 0x38, 0x44, 0x52, 0xA0)

# What a device that has nothing to report answers to the list requests.
DEFAULT_BODIES = {
    "3474": {"WifiList": []},
    "5252": {"WifiList": []},
    "3472": {"NetType": 1, "SignalType": 0, "Signal": 80, "IPAddr": "127.0.0.2", "SSID": ""},
    "344E": {"StorageAbility": 1, "TotalSize": 0, "FreeSize": 0, "CardStatus": 2},
    "343E": {"Time": "2024-01-01 00:00:00", "Zone": 8, "SyncFlag": 1, "DstArea": "", "DstZone": ""},
    "3454": {"IoTs": []},
    "3476": {"Dates": []},
    "3478": {"Events": []},
    "347A": {"Dates": []},
    "347C": {"Files": []},
    "347E": {"Files": []},
    "3480": {"Dates": []},
    "34A0": {"TotalSize": 0, "FreeSize": 0, "SoundList": []},
    "34C4": {"Status": 0},
    "3414": {"UpdateFlag": 0, "Version": "1.0.0"},
    "5202": {"SoundFiles": []},
    "A010": {"Devices": []},
    # a device that took a new fence region says which id it gave it
    "3442": {"RegionID": "1"},
}


class DeviceCommands:
    """The per-METHOD script and the answers it gives; safe to use from several threads."""

    def __init__(self, items=None):
        self._lock = threading.Lock()
        self._items = copy.deepcopy(items) if items else None
        self._scripts = {}
        self.received = []  # every request seen, parsed

    def script(self, method, **knobs):
        """Sets how requests of `method` are answered from now on (no knobs: back to the defaults)."""
        parse_method(method)
        with self._lock:
            if knobs:
                self._scripts[method] = copy.deepcopy(knobs)
            else:
                self._scripts.pop(method, None)

    def reset(self):
        with self._lock:
            self._scripts.clear()
            self.received.clear()

    def _take_code_in_turn(self, method, knobs):
        """The knobs of one request of a script of codes in turn (called under the lock)."""
        codes = knobs["codes"]
        if not codes:
            self._scripts.pop(method, None)
            return {}
        return dict((k, v) for k, v in knobs.items() if k != "codes") | {"code": codes.pop(0)}

    def _take_script(self, method):
        with self._lock:
            knobs = self._scripts.get(method)
            if knobs is None:
                return {}
            if isinstance(knobs.get("codes"), list):
                return self._take_code_in_turn(method, knobs)
            if isinstance(knobs.get("bodies"), list):
                bodies = knobs["bodies"]
                if not bodies:
                    self._scripts.pop(method, None)
                    return {}
                knobs = dict(knobs, body=bodies.pop(0))
                knobs.pop("bodies")
                return knobs
            knobs = dict(knobs)
            if "times" in knobs:
                left = knobs["times"] - 1
                if left <= 0:
                    self._scripts.pop(method, None)
                else:
                    self._scripts[method]["times"] = left
            return knobs

    def answers(self, request):
        """[(delay_s, class, command, text bytes)] for one parsed request (a dict); [] when it is dropped or is not a
        device command of the classes above."""
        method = request.get("METHOD")
        try:
            cls, cmd = parse_method(method)
        except ValueError:
            return []
        if cls not in CLASSES or cmd == 0xFF:
            return []
        with self._lock:
            self.received.append(copy.deepcopy(request))
        knobs = self._take_script(method)
        if knobs.get("drop"):
            return []
        seqid = knobs.get("seqid", request.get("SEQID"))
        default = self._items if method == "331C" and self._items else DEFAULT_BODIES.get(method)
        body = knobs.get("body", default)
        if knobs.get("omit_body"):
            body = None
        code = None if knobs.get("omit_code") else knobs.get("code", 0)
        message = build_message(cls, cmd + 1, seqid, body, code)
        text = encode_json(message)
        delay = float(knobs.get("delay", 0))
        out = [(delay, cls, cmd + 1, text)]
        if knobs.get("duplicate"):
            out.append((delay, cls, cmd + 1, text))
        return out

    def control(self, command):
        """A control-port command {"device_script": {"method": m, knobs...}} or {"device_reset": true}; the answer
        dict, or None when the command is not one of these."""
        if "device_script" in command:
            knobs = dict(command["device_script"])
            self.script(knobs.pop("method"), **knobs)
            return {"ok": True}
        if command.get("device_reset"):
            self.reset()
            return {"ok": True}
        return None
