import json
import shutil
import subprocess
import unittest

from peerlib.envelope import (as_float, as_int, build_message, decode_json, encode_message, number_text,
                              parse_message, parse_method)
from peerlib.frames import FrameReader, build_frame, build_message_frame, pad_body


class NumberText(unittest.TestCase):
    def test_numbers_are_written_as_the_other_side_writes_them(self):
        for value, text in [(0.0, "0"), (-0.0, "0"), (5.0, "5"), (-3.0, "-3"), (2147483647.0, "2147483647"),
                            (2147483648.0, "2147483648"), (4294967296.0, "4294967296"), (1e9, "1000000000"),
                            (123.25, "123.250000"), (2.5, "2.500000"), (1e-7, "1.000000e-07"),
                            (0.0000005, "5.000000e-07"), (3000000000.5, "3.000000e+09"), (7, "7"),
                            (4294967295, "4294967295"), (-1, "-1")]:
            with self.subTest(value=value):
                self.assertEqual(number_text(value), text)


class Envelope(unittest.TestCase):
    def test_message_is_compact_ordered_and_sends_numbers_as_strings(self):
        text = encode_message(0x37, 0x15, 4294967295, {"DID": "dev-1", "Channel": 2, "Z": 1.5, "On": True,
                                                       "List": [1, {"N": 0}]}, 0,
                              head={"FROM": {"UserToken": "t"}, "TO": {"DID": "dev-1"}})
        self.assertEqual(text, b'{"METHOD":"3715","SEQID":"4294967295","FROM":{"UserToken":"t"},'
                               b'"TO":{"DID":"dev-1"},"BODY":{"DID":"dev-1","Channel":"2","Z":"1.500000",'
                               b'"On":true,"List":["1",{"N":"0"}]},"CODE":"0"}')
        jq = shutil.which("jq")
        if jq:  # an outside reader agrees on the members and their order
            keys = subprocess.run([jq, "-c", "keys_unsorted"], input=text, capture_output=True, check=True).stdout
            self.assertEqual(json.loads(keys), ["METHOD", "SEQID", "FROM", "TO", "BODY", "CODE"])

    def test_switch_sends_real_numbers(self):
        message = build_message(0x41, 0x17, 9, {"TimeOut": 30, "Ratio": 0.5}, 0, numbers_as_strings=False)
        self.assertEqual(message, {"METHOD": "4117", "SEQID": 9, "BODY": {"TimeOut": 30, "Ratio": 0.5}, "CODE": 0})

    def test_parsing_accepts_numbers_and_decimal_strings_and_ignores_padding(self):
        for strings in (True, False):
            with self.subTest(numbers_as_strings=strings):
                frame_bytes = build_message_frame(0x41, 0x17, 123, {"TimeOut": 15}, 2008, numbers_as_strings=strings)
                frame, = FrameReader().feed(frame_bytes)
                message = frame.message()
                self.assertEqual((message.cls, message.cmd, message.seqid, message.code), (0x41, 0x17, 123, 2008))
                self.assertEqual(as_int(message.body["TimeOut"]), 15)
        acknowledgement = parse_message(pad_body(b'{"METHOD":"4123","SEQID":"5","CODE":"0"}'))
        self.assertEqual((acknowledgement.body, acknowledgement.code), (None, 0))
        self.assertEqual(decode_json(b' {"a":1}\x10\x10'), {"a": 1})

    def test_integer_and_real_readers(self):
        for value, expected in [("42", 42), ("-7", -7), ("+7", 7), (3.9, 3), (-3.9, -3), (12, 12), (True, 1),
                                ("4294967295", 4294967295)]:
            with self.subTest(value=value):
                self.assertEqual(as_int(value), expected)
        for value in ["", " 1", "1.5", "12a", "-", None, {}]:
            with self.subTest(value=value), self.assertRaises(ValueError):
                as_int(value)
        self.assertEqual(as_float("2.5"), 2.5)
        self.assertEqual(as_float("1e-3"), 0.001)
        with self.assertRaises(ValueError):
            as_float("abc")

    def test_bad_envelopes_are_refused(self):
        for body in [b"", b"\x0b" * 16, b"[1,2]", b'{"SEQID":"1"}', b'{"METHOD":"41g2"}', b'{"METHOD":"4112",'
                     b'"SEQID":"x"}', b'{"METHOD":"4112"', b"\xff\xfe{}"]:
            with self.subTest(body=body), self.assertRaises(ValueError):
                parse_message(body)
        self.assertEqual(parse_method("FFFF"), (0xFF, 0xFF))
        # A body whose METHOD disagrees with the header it travels under is not taken as that message.
        frame, = FrameReader().feed(build_frame(0x38, 0x15, b'{"METHOD":"3715","SEQID":"1"}'))
        with self.assertRaises(ValueError):
            frame.message()


if __name__ == "__main__":
    unittest.main()
