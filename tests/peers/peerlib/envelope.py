"""The JSON envelope of framed messages: METHOD, SEQID, BODY and CODE.

METHOD is the class and command byte as "%02X%02X". Numbers travel as decimal strings, written the way the other
side's number-as-text call writes them; readers accept numbers and decimal strings alike.
"""

import json
import math
import re

_DOUBLE_EPSILON = 2.220446049250313e-16
_INT_TEXT = re.compile(r"[+-]?[0-9]+\Z")
_FLOAT_TEXT = re.compile(r"[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?\Z")


def method_text(cls, cmd):
    """"%02X%02X" of a class and a command byte."""
    if not (0 <= cls <= 0xFF and 0 <= cmd <= 0xFF):
        raise ValueError("class and command are bytes")
    return "%02X%02X" % (cls, cmd)


def parse_method(text):
    """(class, command) of a METHOD text; ValueError unless it is four upper-case hexadecimal digits."""
    if not isinstance(text, str) or not re.fullmatch(r"[0-9A-F]{4}", text):
        raise ValueError("METHOD must be four upper-case hexadecimal digits, got %r" % (text,))
    return int(text[:2], 16), int(text[2:], 16)


def number_text(value):
    """A number as the other side writes it into a string member.

    Integers are written in decimal. Real numbers follow its five rules: zero is "0"; a value that is a 32-bit
    integer is written as one; another whole value below 1e60 with no decimals; below 1e-6 or above 1e9 in "%e";
    anything else with six decimals.
    """
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError("number_text takes an int or a float")
    if isinstance(value, int):
        return str(value)
    if value == 0:
        return "0"
    if math.isfinite(value):
        truncated = int(value)
        if abs(truncated - value) <= _DOUBLE_EPSILON and -2147483648.0 <= value <= 2147483647.0:
            return "%d" % truncated
        if abs(math.floor(value) - value) <= _DOUBLE_EPSILON and abs(value) < 1e60:
            return "%.0f" % value
    if abs(value) < 1e-6 or abs(value) > 1e9:
        return "%e" % value
    return "%f" % value


def wire_value(value, numbers_as_strings=True):
    """A copy of a JSON value with every number turned into its decimal text (unless switched off)."""
    if isinstance(value, dict):
        return {name: wire_value(item, numbers_as_strings) for name, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [wire_value(item, numbers_as_strings) for item in value]
    if numbers_as_strings and isinstance(value, (int, float)) and not isinstance(value, bool):
        return number_text(value)
    return value


def as_int(value):
    """An integer read from a JSON number or a decimal string ([+-]digits); ValueError for anything else.

    Real numbers are truncated toward zero, as the other side's reader does."""
    if isinstance(value, bool):
        return int(value)
    if isinstance(value, int):
        return value
    if isinstance(value, float):
        if not math.isfinite(value):
            raise ValueError("not a finite number")
        return int(value)
    if isinstance(value, str) and _INT_TEXT.match(value):
        return int(value)
    raise ValueError("not an integer or a decimal string: %r" % (value,))


def as_float(value):
    """A real number read from a JSON number or a decimal string; ValueError for anything else."""
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return float(value)
    if isinstance(value, str) and _FLOAT_TEXT.match(value):
        return float(value)
    raise ValueError("not a number or a decimal string: %r" % (value,))


def build_message(cls, cmd, seqid, body=None, code=None, *, head=None, numbers_as_strings=True):
    """An envelope: METHOD, SEQID, the `head` members in their order (such as FROM and TO), BODY, CODE.

    BODY and CODE are left out when None; a None SEQID is left out too. Numbers anywhere in it become decimal
    strings unless `numbers_as_strings` is False."""
    message = {"METHOD": method_text(cls, cmd)}
    if seqid is not None:
        message["SEQID"] = seqid
    for name, item in (head or {}).items():
        message[name] = item
    if body is not None:
        message["BODY"] = body
    if code is not None:
        message["CODE"] = code
    return wire_value(message, numbers_as_strings)


def encode_json(value):
    """Compact UTF-8 JSON text, members in the order given, no white space."""
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"), allow_nan=False).encode("utf-8")


def encode_message(cls, cmd, seqid, body=None, code=None, *, head=None, numbers_as_strings=True):
    """build_message() as compact UTF-8 JSON bytes."""
    return encode_json(build_message(cls, cmd, seqid, body, code, head=head, numbers_as_strings=numbers_as_strings))


def decode_json(data):
    """The first JSON value of a body; what follows it (frame padding) is ignored. ValueError when there is none."""
    if isinstance(data, (bytes, bytearray, memoryview)):
        try:
            text = bytes(data).decode("utf-8")
        except UnicodeDecodeError:
            # Padding bytes are all below 0x80, so an undecodable byte belongs to the text itself.
            raise ValueError("body is not UTF-8")
    else:
        text = data
    start = len(text) - len(text.lstrip(" \t\r\n"))
    try:
        value, _ = json.JSONDecoder().raw_decode(text, start)
    except json.JSONDecodeError as error:
        raise ValueError("body is not JSON: %s" % error)
    return value


class Message:
    """A parsed envelope. `raw` is the whole JSON object; seqid and code are integers (None when absent)."""

    def __init__(self, raw):
        if not isinstance(raw, dict):
            raise ValueError("a message is a JSON object")
        self.raw = raw
        self.method = raw.get("METHOD")
        self.cls, self.cmd = parse_method(self.method)
        self.seqid = as_int(raw["SEQID"]) if "SEQID" in raw else None
        self.code = as_int(raw["CODE"]) if "CODE" in raw else None
        self.body = raw.get("BODY")

    def get(self, name, default=None):
        """A top-level member such as FROM or TO."""
        return self.raw.get(name, default)

    def __repr__(self):
        return "Message(%s, seqid=%r, code=%r)" % (self.method, self.seqid, self.code)


def parse_message(data):
    """A Message from a deciphered body (padding allowed behind the JSON); ValueError when it is not one."""
    return Message(decode_json(data))
