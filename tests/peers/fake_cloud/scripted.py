"""Scripted answers of the fake cloud's link server, by METHOD.

A control command {"script": {"method": "3772", "code": 0, "body": {...}, "count": n, "silence": false}} queues n
answers (default 1) for requests of that METHOD; each request of the METHOD takes the next one. An answer is sent as
the request's class with the command byte plus one (METHOD "3773" for "3772"), with the request's SEQID echoed, the
CODE and the BODY given (no BODY when it is null). A silent answer sends nothing. A METHOD without queued answers
is not answered.
"""

import threading


class ScriptedAnswers:
    def __init__(self):
        self._lock = threading.Lock()
        self._queues = {}

    def add(self, script):
        """Queues the answers of one control command; False for a script without a METHOD."""
        if not isinstance(script, dict) or not isinstance(script.get("method"), str):
            return False
        entry = {"code": script.get("code", 0), "body": script.get("body"), "silence": bool(script.get("silence"))}
        count = max(1, int(script.get("count", 1)))
        with self._lock:
            self._queues.setdefault(script["method"].upper(), []).extend(dict(entry) for _ in range(count))
        return True

    def take(self, method):
        """The next answer queued for the METHOD ({"code", "body", "silence"}), or None."""
        if not isinstance(method, str):
            return None
        with self._lock:
            queue = self._queues.get(method.upper())
            return queue.pop(0) if queue else None

    def pending(self):
        """Answers still queued, by METHOD."""
        with self._lock:
            return {m: len(q) for m, q in self._queues.items() if q}


def answer_frame(message, answer, encode_message):
    """(class, command, text) of the answer to a parsed request, or None for a silent answer."""
    if answer is None or answer["silence"] or message.cls is None:
        return None
    cmd = (message.cmd + 1) & 0xFF
    text = encode_message(message.cls, cmd, message.seqid, answer["body"], answer["code"])
    return message.cls, cmd, text
