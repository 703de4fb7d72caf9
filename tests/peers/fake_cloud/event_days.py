"""The fake cloud's own cloud-event store: it pages day lists (3516) and lists calendars (3514) from the events a
test hands it, as the platform does, so a test need not script each page.

Control: {"event_days": {"did": "DID1", "channel": "2" (optional), "events": [{"Eid", "Time", ...}, ...],
"code": n (optional, every answer of this device refused with n), "delete_code": n (optional, its deletes refused
with n)}} adds the events of one device (channel);
{"event_days": {"clear": true}} forgets all.

3516: the events of BODY."DID" (and "ChannelNum" when one was given) on the day of BODY."Date" whose "Time" is
strictly after BODY."Date", oldest first, at most "PageSize" of them, "RetryFlag" 1 while more remain.
3514: "Dates", every day with events from BODY."Date" on, newest first.
3526: the listed "Events" (ids) of BODY."DID" are dropped (a "Flag" other than "0" drops nothing), answered CODE 0 or
the device's "delete_code", which keeps them.
A device the store holds nothing for is left to the scripted answers.
"""

import threading


class EventDays:
    def __init__(self):
        self._lock = threading.Lock()
        self._devices = {}  # (DID, channel text or "") -> {"events": [...], "code": n or None}

    def set(self, entry):
        if not isinstance(entry, dict):
            raise ValueError("event_days takes an object")
        with self._lock:
            if entry.get("clear"):
                self._devices.clear()
                return
            if not isinstance(entry.get("did"), str) or not isinstance(entry.get("events", []), list):
                raise ValueError("event_days needs a \"did\" and a list of \"events\"")
            key = (entry["did"], str(entry.get("channel", "")))
            device = self._devices.setdefault(key, {"events": [], "code": None})
            device["events"].extend(e for e in entry.get("events", []) if isinstance(e, dict))
            device["events"].sort(key=lambda e: str(e.get("Time", "")))
            if "code" in entry:
                device["code"] = entry["code"]
            if "delete_code" in entry:
                device["delete_code"] = entry["delete_code"]

    def _device(self, body):
        did = str(body.get("DID", ""))
        with self._lock:
            for channel in (str(body.get("ChannelNum", "")), ""):
                if (did, channel) in self._devices:
                    return self._devices[(did, channel)]
        return None

    def answer(self, message):
        """(CODE, BODY) for a 3516 or 3514 of a device the store holds, else None."""
        method = (message.method or "").upper()
        body = message.raw.get("BODY") if isinstance(message.raw, dict) else None
        if method not in ("3516", "3514", "3526") or not isinstance(body, dict):
            return None
        device = self._device(body)
        if device is None:
            return None
        if method == "3526":
            return self._delete(device, body)
        if device["code"]:
            return int(device["code"]), None
        start = str(body.get("Date", ""))
        if method == "3514":
            days = sorted({str(e.get("Time", ""))[:10] for e in device["events"]}, reverse=True)
            return 0, {"Dates": [d for d in days if d >= start[:10]]}
        try:
            size = max(1, int(str(body.get("PageSize", "300"))))
        except ValueError:
            size = 300
        after = [e for e in device["events"]
                 if str(e.get("Time", ""))[:10] == start[:10] and str(e.get("Time", "")) > start]
        return 0, {"RetryFlag": 1 if len(after) > size else 0, "Events": after[:size]}

    def _delete(self, device, body):
        """(CODE, None) of a delete of listed events; the events go only when it is accepted."""
        refused = device.get("delete_code")
        if refused:
            return int(refused), None
        ids = body.get("Events")
        if str(body.get("Flag", "0")) == "0" and isinstance(ids, list):
            wanted = {str(i) for i in ids}
            with self._lock:
                device["events"] = [e for e in device["events"] if str(e.get("Eid", "")) not in wanted]
        return 0, None
