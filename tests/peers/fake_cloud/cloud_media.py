"""The fake cloud's own cloud-media store: slice lists (3616) paged from the request's "Date", calendars (3614),
slice and file descriptors (3618) and files by time (361C), answered from what a test hands it, as the platform
does, so a test need not script each page.

Control: {"cloud_media": ENTRY} or a list of them; an ENTRY is one of
  {"did": DID, "channel": n (optional), "file_type": 1 (records, default) or 2 (pictures),
   "slices": [{"StartTime", "Duration", "FileID"}, ...]}
      adds slices of one device (channel) and file type;
  {"files": {FileID: {"Description": ..., "EncInfo": ..., "Data": {...}}, ...}}
      the 3618 BODY of each FileID (any members; "Data" holds Path, Host and the signing values);
  {"by_time": {DID: {"YYYY-MM-DD hh:mm:ss": {"DownUrl", "FileID"} or {"code": n}}}}
      the 361C answers of a device by the request's "Date";
  {"codes": {METHOD: n}}: every request of that METHOD is refused with CODE n (0 lifts it);
  {"withhold": [METHOD, ...]}: those requests are recorded and never answered ([] answers all again);
  {"clear": true}: forgets everything.
A notice of new slices is pushed with {"push": {"class": 0x37, "cmd": 106, "body": {DID, ChannelNum, Events}}} and
its "376B" answer is in the stats' acknowledgements with its SEQID.

3616: the slices of BODY."DID" ("ChannelNum" when given, "FileType") on the day of BODY."Date" whose "StartTime" is
not before it, oldest first, at most "PageSize" (60 when absent). The platform repeats the slice at "Date": the
client skips what it already has.
3614: "Dates", every day with slices from BODY."Date" on, newest first.
3618: by BODY."FileID"; 361C by BODY."DID" and "Date". What the store holds nothing for is left to the scripted
answers.
"""

import threading

METHODS = ("3614", "3616", "3618", "361C")
PAGE = 60


class CloudMedia:
    def __init__(self):
        self._lock = threading.Lock()
        self._reset()

    def _reset(self):
        self._slices = {}  # (DID, channel text or "", file type text) -> [slice, ...] sorted by StartTime
        self._files = {}  # FileID -> 3618 BODY
        self._by_time = {}  # (DID, time text) -> 361C BODY or {"code": n}
        self._codes = {}  # METHOD -> CODE of every answer
        self._withheld = set()
        self.withheld_count = {}  # METHOD -> requests left unanswered

    def set(self, entry):
        if not isinstance(entry, dict):
            raise ValueError("cloud_media takes an object")
        with self._lock:
            if entry.get("clear"):
                self._reset()
                return
            if "slices" in entry:
                if not isinstance(entry.get("did"), str) or not isinstance(entry["slices"], list):
                    raise ValueError("cloud_media slices need a \"did\" and a list")
                key = (entry["did"], str(entry.get("channel", "")), str(entry.get("file_type", 1)))
                kept = self._slices.setdefault(key, [])
                kept.extend(s for s in entry["slices"] if isinstance(s, dict))
                kept.sort(key=lambda s: str(s.get("StartTime", "")))
            if isinstance(entry.get("files"), dict):
                self._files.update(entry["files"])
            if isinstance(entry.get("by_time"), dict):
                for did, times in entry["by_time"].items():
                    for when, body in (times or {}).items():
                        self._by_time[(str(did), str(when))] = body
            if isinstance(entry.get("codes"), dict):
                for method, code in entry["codes"].items():
                    self._codes[str(method).upper()] = int(code)
            if "withhold" in entry:
                self._withheld = {str(m).upper() for m in entry["withhold"] or []}

    def _device_slices(self, body):
        did, ftype = str(body.get("DID", "")), str(body.get("FileType", 1))
        channels = (str(body["ChannelNum"]),) if "ChannelNum" in body else ("",)
        for channel in channels:
            found = self._slices.get((did, channel, ftype))
            if found is not None:
                return found
        return None

    def answer(self, message):
        """(CODE, BODY) for a cloud-media request the store can answer, "silent" for one it withholds, else None."""
        method = (message.method or "").upper()
        body = message.raw.get("BODY") if isinstance(message.raw, dict) else None
        if method not in METHODS or not isinstance(body, dict):
            return None
        with self._lock:
            if method in self._withheld:
                self.withheld_count[method] = self.withheld_count.get(method, 0) + 1
                return "silent"
            if self._codes.get(method):
                return self._codes[method], None
            if method == "3618":
                found = self._files.get(str(body.get("FileID", "")))
                return None if found is None else (0, found)
            if method == "361C":
                found = self._by_time.get((str(body.get("DID", "")), str(body.get("Date", ""))))
                if found is None:
                    return None
                return (int(found["code"]), None) if "code" in found else (0, found)
            slices = self._device_slices(body)
            if slices is None:
                return None
            start = str(body.get("Date", ""))
            if method == "3614":
                days = sorted({str(s.get("StartTime", ""))[:10] for s in slices}, reverse=True)
                return 0, {"Dates": [d for d in days if d >= start[:10]]}
            try:
                size = max(1, int(str(body.get("PageSize", PAGE))))
            except ValueError:
                size = PAGE
            day = [s for s in slices
                   if str(s.get("StartTime", ""))[:10] == start[:10] and str(s.get("StartTime", "")) >= start]
            return 0, {"Events": day[:size]}
