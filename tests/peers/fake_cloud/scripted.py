"""Scripted answers of the fake cloud's link server, by METHOD.

A test sets, through the control port, what the next requests of a METHOD get:
  {"script": {"method": "4114", "code": 0, "body": {...}, "count": 1}}
    the next `count` requests (default 1; 0 = every one from now on) of METHOD "4114" are answered with METHOD
    "4115" (same class, command plus one), the request's SEQID echoed as it came (number or text), the CODE and,
    when given, the BODY;
  {"script": {"method": "4114", "silent": true, "count": 2}}
    the next two get no answer at all;
  {"script": {"method": "4114", "hold": true, "code": 0, "body": {...}}}
    the next one is held unanswered until {"release": "4114"} on the control port sends its answer (CODE, BODY);
  {"script": {"method": "3772", "code": 0, "body": {"by": "DID", "cases": {"D1": {...}}}, "count": 0}}
    every request of "3772" gets the BODY its own "DID" names (see expand_body);
  {"script": {"method": "4114", "clear": true}} forgets what was set for the METHOD ({"method": "*"}: for all).
  {"script": {"method": "3720", "collect": {"by": "GID", "field": "UID"}}}
    answers nothing by itself: from now on every request of "3720" adds its BODY's "UID" to the record named by its
    "GID" (each value once, in arrival order); {"collected": "3720"} on the control port returns those records.
Entries of one METHOD queue up in the order they were set. A METHOD nobody scripted gets no answer. Any helper of
any issue may script its own methods this way; the module knows no METHOD by name.
"""

import threading
from collections import deque


def answer_method(method):
    """The METHOD of the answer to a request METHOD: the command byte plus one ("4114" -> "4115")."""
    cls, cmd = int(method[:2], 16), int(method[2:4], 16)
    return "%02X%02X" % (cls, (cmd + 1) & 0xFF)


class ScriptedAnswers:
    def __init__(self):
        self._lock = threading.Lock()
        self._scripts = {}  # METHOD -> deque of [entry, remaining]; remaining 0 = every request
        self.answered = {}  # METHOD -> count of scripted answers (silent ones included)
        self._collect = {}  # METHOD -> (by, field) of its collection rule
        self._records = {}  # METHOD -> {value of by: [values of field]}

    def set(self, entry):
        """Adds one script entry (a dict as above); ValueError when it names no METHOD of four hex digits."""
        method = str(entry.get("method", "")).upper()
        if method != "*" and (len(method) != 4 or any(c not in "0123456789ABCDEF" for c in method)):
            raise ValueError("a script needs a METHOD of four hexadecimal digits")
        if isinstance(entry.get("collect"), dict):
            rule = entry["collect"]
            if not isinstance(rule.get("by"), str) or not isinstance(rule.get("field"), str):
                raise ValueError("a collection names the request fields \"by\" and \"field\"")
            with self._lock:
                self._collect[method] = (rule["by"], rule["field"])
                self._records.setdefault(method, {})
            return
        with self._lock:
            if entry.get("clear"):
                if method == "*":
                    self._scripts.clear()
                else:
                    self._scripts.pop(method, None)
                return
            count = int(entry.get("count", 1))
            self._scripts.setdefault(method, deque()).append([dict(entry), max(count, 0)])

    def note(self, message):
        """Adds what a collection rule of the request's METHOD asks for to its records."""
        method = (message.method or "").upper()
        body = message.raw.get("BODY") if isinstance(message.raw, dict) else None
        with self._lock:
            rule = self._collect.get(method)
            if rule is None or not isinstance(body, dict) or rule[0] not in body or rule[1] not in body:
                return
            values = self._records[method].setdefault(str(body[rule[0]]), [])
            value = str(body[rule[1]])
            if value not in values:
                values.append(value)

    def collected(self, method):
        """The records a collection rule of METHOD made so far ({} without one)."""
        with self._lock:
            return {k: list(v) for k, v in self._records.get(str(method).upper(), {}).items()}

    def take(self, method):
        """What to send for a request of METHOD: None (not scripted), "silent", or (answer METHOD, CODE, BODY)."""
        method = (method or "").upper()
        with self._lock:
            queue = self._scripts.get(method)
            if not queue:
                return None
            entry, remaining = queue[0]
            if remaining == 1:
                queue.popleft()
            elif remaining > 1:
                queue[0][1] = remaining - 1
            self.answered[method] = self.answered.get(method, 0) + 1
        if entry.get("silent"):
            return "silent"
        if entry.get("hold"):
            return "hold", answer_method(method), int(entry.get("code", 0)), entry.get("body")
        return answer_method(method), int(entry.get("code", 0)), entry.get("body")

    def answer_text(self, message, take_result):
        """The answer envelope as compact JSON bytes, SEQID echoed exactly as the request carried it."""
        import json
        method, code, body = take_result
        body = expand_body(message, body)
        reply = {"METHOD": method}
        if "SEQID" in message.raw:
            reply["SEQID"] = message.raw["SEQID"]
        reply["CODE"] = code
        if body is not None:
            reply["BODY"] = body
        return json.dumps(reply, separators=(",", ":")).encode("utf-8")


def expand_body(message, body):
    """A BODY that depends on its request. {"by": FIELD, "cases": {VALUE: BODY, ...}, "default": BODY} becomes the
    case named by the request BODY's FIELD (the default, or no BODY, when none matches), expanded in turn. "Files": {"each": {...}} becomes one copy of that object per address the
    request's "Num" asks for (at least one), with "{n}" in its texts replaced by 0, 1, ..., "{seq}" by the request's
    SEQID and "{did}" by its "DID" ("none" without one); "Date": "today" becomes
    the request's own "Date". Any other BODY is returned as it is."""
    if not isinstance(body, dict):
        return body
    request = message.raw.get("BODY") if isinstance(message.raw, dict) else None
    request = request if isinstance(request, dict) else {}
    if isinstance(body.get("by"), str) and isinstance(body.get("cases"), dict):
        chosen = body["cases"].get(str(request.get(body["by"], "")), body.get("default"))
        return expand_body(message, chosen)
    out = dict(body)
    if out.get("Date") == "today":
        out["Date"] = request.get("Date", "")
    files = out.get("Files")
    if isinstance(files, dict) and isinstance(files.get("each"), dict):
        try:
            wanted = max(1, int(str(request.get("Num", "1"))))
        except ValueError:
            wanted = 1
        seq, did = str(message.raw.get("SEQID", "")), str(request.get("DID") or "none")

        def fill(text, n):
            return text.replace("{n}", str(n)).replace("{seq}", seq).replace("{did}", did)
        out["Files"] = [{k: fill(v, n) if isinstance(v, str) else v for k, v in files["each"].items()}
                        for n in range(wanted)]
    return out
