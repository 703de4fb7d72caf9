import random
import unittest

from peerlib.ciphers import CipherRecord
from peerlib.frames import (FrameReader, build_frame, build_header, pad_body, padded_length, parse_header,
                            strip_padding, MAX_BODY_LENGTH)


class Padding(unittest.TestCase):
    def test_padding_adds_one_to_sixteen_bytes_of_the_added_count(self):
        # (body length, padded length)
        for length, padded in [(0, 0), (1, 16), (5, 16), (15, 16), (16, 32), (17, 32), (31, 32), (32, 48),
                               (65519, 65520)]:
            with self.subTest(length=length):
                self.assertEqual(padded_length(length), padded)
                body = bytes(range(256)) * (length // 256) + bytes(range(length % 256))
                result = pad_body(body)
                self.assertEqual(len(result), padded)
                self.assertEqual(result[:length], body)
                self.assertEqual(result[length:], bytes([padded - length]) * (padded - length))
                self.assertEqual(strip_padding(result), body)

    def test_five_bytes_get_eleven_0x0b_and_sixteen_get_sixteen_0x10(self):
        self.assertEqual(pad_body(b"abcde"), b"abcde" + b"\x0b" * 11)
        self.assertEqual(pad_body(b"A" * 16), b"A" * 16 + b"\x10" * 16)

    def test_broken_padding_is_refused(self):
        for padded in [b"x" * 15 + b"\x00", b"x" * 15 + b"\x11", b"x" * 14 + b"\x01\x02", b"x" * 14 + b"\x03\x03",
                       b"x" * 17]:
            with self.subTest(padded=padded):
                with self.assertRaises(ValueError):
                    strip_padding(padded)


class Header(unittest.TestCase):
    def test_heartbeat_is_the_eight_header_bytes_with_length_and_cipher_zero(self):
        self.assertEqual(build_frame(0, 0), b"#$\x00\x00\x00\x00\x00\x00")
        # An empty body is never enciphered, whatever the record.
        self.assertEqual(build_frame(0, 0, b"", CipherRecord(0x31, "k" * 16, "v" * 16)), b"#$\x00\x00\x00\x00\x00\x00")

    def test_header_fields_round_trip_with_big_endian_length(self):
        for cls, cmd, length, cipher in [(0x41, 0x12, 0x0130, 0x30), (0x37, 0x15, 0xFFF0, 0x31), (0xFF, 0xFF, 16, 0)]:
            with self.subTest(cls=cls, cmd=cmd):
                header = build_header(cls, cmd, length, cipher)
                self.assertEqual(header, bytes([0x23, 0x24, cls, cmd, length >> 8, length & 0xFF, cipher, 0]))
                parsed = parse_header(header)
                self.assertEqual((parsed.cls, parsed.cmd, parsed.length, parsed.cipher, parsed.reserved),
                                 (cls, cmd, length, cipher, 0))

    def test_bad_headers_and_oversized_bodies_are_refused(self):
        for data in [b"#$\x00\x00\x00", b"$#\x00\x00\x00\x00\x00\x00"]:
            with self.assertRaises(ValueError):
                parse_header(data)
        with self.assertRaises(ValueError):
            build_header(1, 1, MAX_BODY_LENGTH + 1)
        with self.assertRaises(ValueError):
            build_frame(1, 1, b"x" * 65520)  # pads to 65536


class Reader(unittest.TestCase):
    @staticmethod
    def _stream():
        rng = random.Random(7)
        frames = [
            build_frame(0x41, 0x12, b'{"METHOD":"4112","SEQID":"1"}'),
            build_frame(0, 0),
            build_frame(0x37, 0x15, bytes(rng.randrange(256) for _ in range(5000))),  # above one 4096-byte chunk
            build_frame(0x33, 0x11, b"#$ inside a body is no frame start"),
        ]
        return frames

    def _read(self, stream, cuts):
        reader = FrameReader()
        frames, start = [], 0
        for cut in list(cuts) + [len(stream)]:
            frames += reader.feed(stream[start:cut])
            start = cut
        return reader, frames

    def test_every_split_of_the_stream_yields_the_same_whole_frames(self):
        expected = self._stream()
        stream = b"".join(expected)
        for cut in range(len(stream) + 1):
            reader, frames = self._read(stream, [cut])
            self.assertEqual([f.to_bytes() for f in frames], expected, "split at byte %d" % cut)
            self.assertEqual(reader.pending, 0)

    def test_byte_by_byte_feed_gathers_the_large_frame_once(self):
        expected = self._stream()
        stream = b"".join(expected)
        reader, frames = self._read(stream, range(1, len(stream)))
        self.assertEqual([f.to_bytes() for f in frames], expected)
        self.assertEqual(len(frames[2].body), 5008)

    def test_reader_resynchronises_on_the_next_magic_after_junk(self):
        expected = self._stream()
        junk = [b"garbage#", b"##", b"#x$", b"\x00\x01\x02"]
        stream = junk[0] + expected[0] + junk[1] + expected[1] + junk[2] + expected[2] + junk[3] + expected[3]
        # Cuts right after a junk "#" show that it is kept for a "$" that comes with the next read.
        for cut in range(len(stream) + 1):
            reader, frames = self._read(stream, [cut])
            self.assertEqual([f.to_bytes() for f in frames], expected, "split at byte %d" % cut)
            self.assertEqual(reader.junk_bytes, sum(map(len, junk)))

    def test_incomplete_frame_waits_for_the_rest(self):
        frame = build_frame(0x32, 0x11, b"x" * 40)
        reader = FrameReader()
        self.assertEqual(reader.feed(frame[:-1]), [])
        self.assertEqual(reader.pending, len(frame) - 1)
        self.assertEqual([f.to_bytes() for f in reader.feed(frame[-1:])], [frame])


if __name__ == "__main__":
    unittest.main()
