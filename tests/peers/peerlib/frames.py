"""The "#$" frame: an 8-byte header and a body padded to a multiple of 16 bytes, enciphered as the header says.

Header: "#", "$", class byte, command byte, body length (16-bit big-endian, the padded length), cipher byte
(0 plain, 0x30 Blowfish, 0x31 AES-128-CBC), 0.
"""

import struct

from .ciphers import ENC_NONE, CipherRecord
from .envelope import encode_message, method_text, parse_message

MAGIC = b"#$"
HEADER_SIZE = 8
MAX_BODY_LENGTH = 0xFFFF
# Senders gather frames into chunks of this size; a frame above it spans several reads and chunks.
CHUNK_SIZE = 4096


def padded_length(length):
    """The padded body length: (L + 16) & ~15, so 1 to 16 bytes are always added; 0 stays 0."""
    if length < 0:
        raise ValueError("length must not be negative")
    return 0 if length == 0 else (length + 16) & ~15


def pad_body(body):
    """The body padded with P - L bytes of value P - L."""
    body = bytes(body)
    count = padded_length(len(body)) - len(body)
    return body + bytes([count]) * count


def strip_padding(padded):
    """The body without its padding; ValueError when the padding does not follow the rule."""
    padded = bytes(padded)
    if not padded:
        return padded
    count = padded[-1]
    if len(padded) % 16 or not 1 <= count <= 16 or padded[-count:] != bytes([count]) * count:
        raise ValueError("body padding is not P - L bytes of value P - L")
    return padded[:-count]


class FrameHeader:
    __slots__ = ("cls", "cmd", "length", "cipher", "reserved")

    def __init__(self, cls, cmd, length, cipher=ENC_NONE, reserved=0):
        self.cls, self.cmd, self.length, self.cipher, self.reserved = cls, cmd, length, cipher, reserved

    def __eq__(self, other):
        return isinstance(other, FrameHeader) and all(getattr(self, n) == getattr(other, n) for n in self.__slots__)

    def __repr__(self):
        return "FrameHeader(cls=0x%02X, cmd=0x%02X, length=%d, cipher=0x%02X, reserved=%d)" % (
            self.cls, self.cmd, self.length, self.cipher, self.reserved)


def build_header(cls, cmd, length, cipher=ENC_NONE):
    """The 8 header bytes; ValueError for values that do not fit their fields."""
    if not (0 <= cls <= 0xFF and 0 <= cmd <= 0xFF and 0 <= cipher <= 0xFF):
        raise ValueError("class, command and cipher are bytes")
    if not 0 <= length <= MAX_BODY_LENGTH:
        raise ValueError("body length %d does not fit the 16-bit length field" % length)
    return MAGIC + struct.pack(">BBHBB", cls, cmd, length, cipher, 0)


def parse_header(data):
    """The FrameHeader of the first 8 bytes; ValueError when they are too few or do not start with "#$"."""
    data = bytes(data[:HEADER_SIZE])
    if len(data) < HEADER_SIZE:
        raise ValueError("a frame header is 8 bytes")
    if data[:2] != MAGIC:
        raise ValueError("a frame starts with #$")
    cls, cmd, length, cipher, reserved = struct.unpack(">BBHBB", data[2:])
    return FrameHeader(cls, cmd, length, cipher, reserved)


class Frame:
    """One received or built frame. `body` is as on the wire: padded, and enciphered when `cipher` says so."""

    __slots__ = ("cls", "cmd", "cipher", "body", "reserved")

    def __init__(self, cls, cmd, body=b"", cipher=ENC_NONE, reserved=0):
        self.cls, self.cmd, self.body, self.cipher, self.reserved = cls, cmd, bytes(body), cipher, reserved

    @property
    def method(self):
        return method_text(self.cls, self.cmd)

    def to_bytes(self):
        return build_header(self.cls, self.cmd, len(self.body), self.cipher)[:7] + bytes([self.reserved]) + self.body

    def plain_body(self, record=None):
        """The body deciphered with the record (padding kept); bodies of cipher byte 0 as they are."""
        return (record or CipherRecord()).decrypt_body(self.cipher, self.body)

    def message(self, record=None):
        """The parsed envelope of the body; ValueError when it is no JSON object or its METHOD disagrees with the
        header."""
        message = parse_message(self.plain_body(record))
        if (message.cls, message.cmd) != (self.cls, self.cmd):
            raise ValueError("METHOD %s disagrees with the header's %s" % (message.method, self.method))
        return message

    def __eq__(self, other):
        return isinstance(other, Frame) and all(getattr(self, n) == getattr(other, n) for n in self.__slots__)

    def __repr__(self):
        return "Frame(cls=0x%02X, cmd=0x%02X, cipher=0x%02X, length=%d)" % (
            self.cls, self.cmd, self.cipher, len(self.body))


def seal_frame(cls, cmd, body=b"", record=None):
    """A Frame whose body is padded and enciphered with the record (None: plain)."""
    padded = pad_body(body)
    if len(padded) > MAX_BODY_LENGTH:
        raise ValueError("a body of %d bytes pads beyond the 16-bit length field" % len(body))
    cipher, wire = (record or CipherRecord()).encrypt_body(padded)
    return Frame(cls, cmd, wire, cipher)


def build_frame(cls, cmd, body=b"", record=None):
    """Frame bytes: header, then the body padded and enciphered with the record (None: plain)."""
    return seal_frame(cls, cmd, body, record).to_bytes()


def build_message_frame(cls, cmd, seqid, body=None, code=None, *, head=None, numbers_as_strings=True, record=None):
    """Frame bytes that carry an envelope (see envelope.build_message) for this class and command."""
    text = encode_message(cls, cmd, seqid, body, code, head=head, numbers_as_strings=numbers_as_strings)
    return build_frame(cls, cmd, text, record)


class FrameReader:
    """Cuts a TCP byte stream into frames, whatever the split of the bytes it is fed.

    Bytes that do not start a frame are skipped up to the next "#$" (a trailing "#" is kept, since its "$" may come
    with the next read); `junk_bytes` counts what was skipped.
    """

    def __init__(self):
        self._buffer = bytearray()
        self.junk_bytes = 0

    @property
    def pending(self):
        """Bytes held for a frame that is not complete yet."""
        return len(self._buffer)

    def feed(self, data):
        """The frames completed by these bytes, in order."""
        buffer = self._buffer
        buffer += data
        frames = []
        while buffer:
            start = buffer.find(MAGIC)
            if start != 0:
                drop = start if start > 0 else len(buffer) - (1 if buffer.endswith(b"#") else 0)
                if drop:
                    self.junk_bytes += drop
                    del buffer[:drop]
                if start < 0:
                    break
            if len(buffer) < HEADER_SIZE:
                break
            header = parse_header(buffer)
            end = HEADER_SIZE + header.length
            if len(buffer) < end:
                break
            frames.append(Frame(header.cls, header.cmd, buffer[HEADER_SIZE:end], header.cipher, header.reserved))
            del buffer[:end]
        return frames
