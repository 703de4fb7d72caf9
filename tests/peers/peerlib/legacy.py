"""The legacy channel header and the fixed messages of legacy slots and the legacy LAN.

Header (8 bytes): 0x23, 0x00, channel type, subtype, total length of the message including the header (16-bit
big-endian), stream id (16-bit big-endian). Text fields of the fixed messages are NUL-padded; a full field has no
terminator.
"""

import struct

LEGACY_HEAD_SIZE = 8
LEGACY_MSG_MAX = 4096

CH_CTRL = 0
CH_DATA = 1
CH_LAN = 2
CH_TEXT = 3
CH_CMD = 4

SUB_TEST_REQ = 1
SUB_TEST_RSP = 2
SUB_CLOSE = 3
SUB_CHECK = 4
SUB_PROXY_REQ = 5
SUB_PROXY_RSP = 6


def build_legacy(ch_type, subtype, body=b"", stream_id=0):
    """One legacy channel message around the body."""
    body = bytes(body)
    total = LEGACY_HEAD_SIZE + len(body)
    if total > 0xFFFF:
        raise ValueError("a legacy message carries at most 65535 bytes")
    return struct.pack(">BBBBHH", 0x23, 0x00, ch_type, subtype, total, stream_id) + body


def parse_legacy_head(data):
    """(type, subtype, total, stream id) of the header at the start of data; ValueError when it is none."""
    if len(data) < LEGACY_HEAD_SIZE or data[0] != 0x23 or data[1] != 0x00:
        raise ValueError("no legacy channel header")
    _, _, ch_type, subtype, total, stream_id = struct.unpack(">BBBBHH", bytes(data[:LEGACY_HEAD_SIZE]))
    return ch_type, subtype, total, stream_id


def put_field(buf, offset, text, width):
    """Writes text (str or bytes) into a fixed field, cut at its width."""
    raw = text.encode() if isinstance(text, str) else bytes(text)
    raw = raw[:width]
    buf[offset:offset + len(raw)] = raw


def get_field(data, offset, width):
    """The text of a fixed field, read within its width."""
    raw = bytes(data[offset:offset + width])
    return raw.split(b"\0", 1)[0].decode("latin-1")


def test_request(secret, did, user_id="", token="", target="", slot_type=1):
    """A 184-byte test request as a device sends it (its DID at 32)."""
    m = bytearray(build_legacy(CH_CTRL, SUB_TEST_REQ, bytes(176)))
    m[8], m[9], m[10] = 2, 1, slot_type
    put_field(m, 12, secret, 20)
    put_field(m, 32, did, 20)
    put_field(m, 52, user_id, 20)
    put_field(m, 72, token, 19)
    put_field(m, 108, target, 20)
    return bytes(m)


def test_answer(did="", ret=0, byte9=2):
    """A 184-byte test answer of a device."""
    m = bytearray(build_legacy(CH_CTRL, SUB_TEST_RSP, bytes(176)))
    m[8], m[9], m[11] = 2, byte9, ret
    put_field(m, 32, did, 20)
    return bytes(m)


def check(passes=3, counter=1):
    return build_legacy(CH_CTRL, SUB_CHECK, bytes([passes, counter, 0, 0]))


def proxy_answer(status=0):
    return build_legacy(CH_CTRL, SUB_PROXY_RSP, bytes([status, 0, 0, 0]))


class LegacyReader:
    """Cuts a byte stream into legacy messages; out-of-step bytes before a header are dropped."""

    def __init__(self):
        self.buf = bytearray()

    def feed(self, data):
        self.buf += data
        out = []
        while len(self.buf) >= LEGACY_HEAD_SIZE:
            if self.buf[0] != 0x23 or self.buf[1] != 0x00:
                at = self.buf.find(b"\x23\x00", 1)
                del self.buf[:at if at > 0 else len(self.buf)]
                continue
            total = struct.unpack(">H", self.buf[4:6])[0]
            if total < LEGACY_HEAD_SIZE:
                raise ValueError("legacy message total %d below its header" % total)
            if len(self.buf) < total:
                break
            out.append(bytes(self.buf[:total]))
            del self.buf[:total]
        return out
