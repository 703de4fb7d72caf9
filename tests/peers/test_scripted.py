"""Scripted answers by METHOD: counts, silence, SEQID echo, clearing and refused scripts."""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_cloud"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from peerlib import parse_message  # noqa: E402
from scripted import ScriptedAnswers, answer_method  # noqa: E402


def request(method, seqid):
    return parse_message(json.dumps({"METHOD": method, "SEQID": seqid, "BODY": {}}).encode())


class ScriptedTest(unittest.TestCase):
    def test_answer_method_is_the_command_plus_one(self):
        for method, answer in (("4114", "4115"), ("41FF", "4100"), ("3762", "3763")):
            self.assertEqual(answer, answer_method(method))

    def test_entries_queue_up_and_run_out(self):
        s = ScriptedAnswers()
        s.set({"method": "4114", "code": 1003})
        s.set({"method": "4114", "silent": True, "count": 2})
        s.set({"method": "4114", "hold": True, "code": 5})
        s.set({"method": "4114", "code": 0, "body": {"UID": "u"}, "count": 0})
        self.assertEqual(("4115", 1003, None), s.take("4114"))
        self.assertEqual("silent", s.take("4114"))
        self.assertEqual("silent", s.take("4114"))
        self.assertEqual(("hold", "4115", 5, None), s.take("4114"), "held back with the answer to send on release")
        for _ in range(3):
            self.assertEqual(("4115", 0, {"UID": "u"}), s.take("4114"))
        self.assertIsNone(s.take("4120"), "an unscripted METHOD gets no answer")
        self.assertEqual(7, s.answered["4114"])

    def test_seqid_is_echoed_as_it_came(self):
        s = ScriptedAnswers()
        s.set({"method": "4174", "count": 0, "body": {"SrvDomain": "d"}})
        for seqid in ("2147483653", 17):
            msg = request("4174", seqid)
            reply = json.loads(s.answer_text(msg, s.take("4174")))
            self.assertEqual({"METHOD": "4175", "SEQID": seqid, "CODE": 0, "BODY": {"SrvDomain": "d"}}, reply)

    def test_body_chosen_by_a_request_field(self):
        s = ScriptedAnswers()
        s.set({"method": "3772", "count": 0, "body": {"by": "DID", "cases": {"D1": {"Device": {"DevName": "one"}}},
                                                      "default": {"Device": {}}}})
        for did, want in (("D1", {"Device": {"DevName": "one"}}), ("D9", {"Device": {}}), (None, {"Device": {}})):
            body = {"DID": did} if did else {}
            msg = parse_message(json.dumps({"METHOD": "3772", "SEQID": 1, "BODY": body}).encode())
            self.assertEqual(want, json.loads(s.answer_text(msg, s.take("3772")))["BODY"], did)
        s.set({"method": "371A", "count": 1, "body": {"by": "GID", "cases": {}}})
        msg = parse_message(json.dumps({"METHOD": "371A", "SEQID": 2, "BODY": {"GID": "g"}}).encode())
        self.assertNotIn("BODY", json.loads(s.answer_text(msg, s.take("371A"))), "no case and no default: no BODY")

    def test_clear_and_bad_scripts(self):
        s = ScriptedAnswers()
        s.set({"method": "4114", "count": 0})
        s.set({"method": "4164", "count": 0})
        s.set({"method": "4114", "clear": True})
        self.assertIsNone(s.take("4114"))
        s.set({"method": "*", "clear": True})
        self.assertIsNone(s.take("4164"))
        for bad in ({}, {"method": "41"}, {"method": "41G4"}):
            with self.assertRaises(ValueError):
                s.set(bad)

    def test_collected_records_keep_each_value_once(self):
        s = ScriptedAnswers()
        s.set({"method": "3720", "collect": {"by": "GID", "field": "UID"}})
        for gid, uid in (("g1", "U3"), ("g1", "U4"), ("g1", "U3"), ("g2", "U4")):
            s.note(parse_message(json.dumps({"METHOD": "3720", "SEQID": 1,
                                             "BODY": {"GID": gid, "UID": uid}}).encode()))
        s.note(parse_message(json.dumps({"METHOD": "3720", "SEQID": 2, "BODY": {"GID": "g1"}}).encode()))
        self.assertEqual({"g1": ["U3", "U4"], "g2": ["U4"]}, s.collected("3720"))
        self.assertIsNone(s.take("3720"), "a collection answers nothing by itself")
        self.assertEqual({}, s.collected("3722"))
        with self.assertRaises(ValueError):
            s.set({"method": "3720", "collect": {"by": "GID"}})


if __name__ == "__main__":
    unittest.main()
