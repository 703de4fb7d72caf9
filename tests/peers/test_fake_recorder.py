import argparse
import json
import os
import unittest

from fake_recorder import Recorder

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "recorder", "rec_channels.json")


def recorder(**switches):
    a = argparse.Namespace(did="REC", token="T" * 32, log=None, fixture=FIXTURE, omit_ability_once="",
                           config_code=0, config_silent=False, config_delay=0.0, bind_code=0, no_subdevices=False)
    for name, value in switches.items():
        setattr(a, name, value)
    return Recorder(a)


def ask(rec, method, body, seqid="9"):
    """The recorder's answers to one request as (delay, parsed message)."""
    answers = rec.answer({"METHOD": method, "SEQID": seqid, "BODY": body})
    return [(delay, json.loads(text)) for delay, _, _, text in answers]


class RecorderAnswers(unittest.TestCase):
    def test_channel_loads_by_item(self):
        cases = [
            ("1", "0", 0, {"Device", "DeviceAbility", "DeviceProp", "Linkage", "TimePolicy"}),
            ("1", "64", 0, {"Linkage"}),
            ("0", "8", 0, set()),  # the recorder itself has no sub-device record
            ("0", "0", 0, {"DeviceAbility", "DeviceProp", "TimePolicy"}),
            ("5", "0", 404, None),
        ]
        rec = recorder()
        for channel, item, code, members in cases:
            with self.subTest(channel=channel, item=item):
                ((_, answer),) = ask(rec, "A018", {"ChannelNum": channel, "Item": item})
                self.assertEqual(("A019", "9", str(code)), (answer["METHOD"], answer["SEQID"], answer["CODE"]))
                self.assertEqual(members, None if "BODY" not in answer else set(answer["BODY"]))

    def test_switches(self):
        rec = recorder(omit_ability_once="1")
        first = ask(rec, "A018", {"ChannelNum": "1", "Item": "0"})[0][1]["BODY"]
        again = ask(rec, "A018", {"ChannelNum": "1", "Item": "0"})[0][1]["BODY"]
        self.assertNotIn("DeviceAbility", first)
        self.assertIn("DeviceAbility", again)
        self.assertIn("DeviceAbility", ask(rec, "A018", {"ChannelNum": "3", "Item": "0"})[0][1]["BODY"])

        self.assertEqual([], ask(recorder(config_silent=True), "A018", {"ChannelNum": "1", "Item": "0"}))
        ((delay, late),) = ask(recorder(config_delay=2.5, config_code=7), "A018", {"ChannelNum": "1", "Item": "0"})
        self.assertEqual((2.5, "7"), (delay, late["CODE"]))
        self.assertNotIn("BODY", late)

    def test_sub_devices_binds_and_other_commands(self):
        devices = ask(recorder(), "A022", {})[0][1]["BODY"]["Devices"]
        self.assertEqual(["SUB1", "SUB3"], [d["DID"] for d in devices])
        self.assertEqual([], ask(recorder(no_subdevices=True), "A022", {})[0][1]["BODY"]["Devices"])

        bind = {"BindChannels": [{"ChannelNum": "2", "SubDID": "SUB2", "UserName": "u", "Passwd": "p"}]}
        ((_, bound),) = ask(recorder(), "A012", bind)
        self.assertEqual(("A013", "0"), (bound["METHOD"], bound["CODE"]))
        self.assertEqual({"ChannelNum": "2", "Code": "0", "SubDID": "SUB2"},
                         {k: v for k, v in bound["BODY"]["Result"][0].items() if k != "DeviceInfo"})
        self.assertEqual("SUB2", bound["BODY"]["Result"][0]["DeviceInfo"]["DID"])
        ((_, refused),) = ask(recorder(bind_code=7), "A012", bind)
        self.assertEqual("7", refused["CODE"])
        self.assertIsNone(recorder().answer({"METHOD": "A014", "SEQID": "1", "BODY": {"ChannelNum": "3"}}))


if __name__ == "__main__":
    unittest.main()
