import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_cloud"))

from peerlib.envelope import encode_message, parse_message  # noqa: E402
from scripted import ScriptedAnswers, answer_frame  # noqa: E402


class Scripted(unittest.TestCase):
    def request(self, method, seqid):
        return parse_message(json.dumps({"METHOD": method, "SEQID": str(seqid), "BODY": {}}).encode())

    def test_answers_are_taken_in_order_with_the_request_seqid_echoed(self):
        s = ScriptedAnswers()
        self.assertTrue(s.add({"method": "3772", "code": 0, "body": {"ConfType": "3"}}))
        self.assertTrue(s.add({"method": "3762", "code": 0, "body": {"Device": {"Sign": "1"}}, "count": 2}))
        self.assertEqual(s.pending(), {"3772": 1, "3762": 2})
        cls, cmd, text = answer_frame(self.request("3772", 77), s.take("3772"), encode_message)
        self.assertEqual((cls, cmd), (0x37, 0x73))
        self.assertEqual(json.loads(text), {"METHOD": "3773", "SEQID": "77", "BODY": {"ConfType": "3"}, "CODE": "0"})
        self.assertIsNone(s.take("3772"), "one answer was queued")
        self.assertEqual(answer_frame(self.request("3762", 5), s.take("3762"), encode_message)[1], 0x63)
        self.assertEqual(s.pending(), {"3762": 1})

    def test_silence_codes_and_bad_scripts(self):
        s = ScriptedAnswers()
        s.add({"method": "3392", "silence": True})
        self.assertIsNone(answer_frame(self.request("3392", 1), s.take("3392"), encode_message))
        s.add({"method": "3392", "code": 12, "body": None})
        cls, cmd, text = answer_frame(self.request("3392", 2), s.take("3392"), encode_message)
        self.assertEqual((cls, cmd), (0x33, 0x93))
        self.assertEqual(json.loads(text), {"METHOD": "3393", "SEQID": "2", "CODE": "12"})
        self.assertFalse(s.add({"code": 0}))
        self.assertFalse(s.add("3772"))
        self.assertIsNone(s.take(None))


if __name__ == "__main__":
    unittest.main()
