import json
import unittest

from device_commands import DeviceCommands


def request(method, seqid="7", body=None):
    message = {"METHOD": method, "SEQID": seqid, "FROM": {"UserToken": "T"}, "TO": {"DID": "DEV1"}}
    if body is not None:
        message["BODY"] = body
    return message


class Answers(unittest.TestCase):
    def test_a_setting_is_answered_with_the_next_method_and_the_same_seqid(self):
        d = DeviceCommands()
        ((delay, cls, cmd, text),) = d.answers(request("341E", "77", {"Status": "1", "CamID": "0"}))
        self.assertEqual((delay, cls, cmd), (0.0, 0x34, 0x1F))
        self.assertEqual(json.loads(text), {"METHOD": "341F", "SEQID": "77", "CODE": "0"})
        self.assertEqual(d.received[0]["BODY"]["Status"], "1")

    def test_knobs(self):
        cases = [
            ({"code": 5}, [{"METHOD": "3413", "SEQID": "7", "CODE": "5"}]),
            ({"omit_code": True, "body": {"A": 1}}, [{"METHOD": "3413", "SEQID": "7", "BODY": {"A": "1"}}]),
            ({"seqid": 99}, [{"METHOD": "3413", "SEQID": "99", "CODE": "0"}]),
            ({"duplicate": True}, [{"METHOD": "3413", "SEQID": "7", "CODE": "0"}] * 2),
            ({"drop": True}, []),
        ]
        for knobs, want in cases:
            with self.subTest(knobs=knobs):
                d = DeviceCommands()
                d.script("3412", **knobs)
                self.assertEqual([json.loads(a[3]) for a in d.answers(request("3412"))], want)

    def test_bodies_answer_in_turn_then_the_default(self):
        d = DeviceCommands()
        d.script("3478", bodies=[{"Events": [{"Time": "a"}]}, {"Events": []}])
        got = [json.loads(d.answers(request("3478"))[0][3])["BODY"] for _ in range(3)]
        self.assertEqual(got, [{"Events": [{"Time": "a"}]}, {"Events": []}, {"Events": []}])

    def test_codes_answer_in_turn_then_the_default(self):
        d = DeviceCommands()
        d.script("3428", codes=[0, 1145], delay=0)
        got = [json.loads(d.answers(request("3428"))[0][3])["CODE"] for _ in range(3)]
        self.assertEqual(got, ["0", "1145", "0"])

    def test_lists_answer_empty_by_default_and_omit_body_removes_it(self):
        d = DeviceCommands()
        self.assertEqual(json.loads(d.answers(request("3474"))[0][3])["BODY"], {"WifiList": []})
        d.script("3474", omit_body=True, times=1)
        self.assertNotIn("BODY", json.loads(d.answers(request("3474"))[0][3]))
        self.assertIn("BODY", json.loads(d.answers(request("3474"))[0][3]))

    def test_configuration_requests_are_answered_with_the_devices_own_items(self):
        items = {"Camera": {"Sign": "3", "CamList": [{"CamId": "0", "StreamCount": "2"}]}}
        bare, own = DeviceCommands(), DeviceCommands(items)
        self.assertNotIn("BODY", json.loads(bare.answers(request("331C", body={"ConfType": "2"}))[0][3]))
        answer = json.loads(own.answers(request("331C", "12", {"ConfType": "2", "Sign": "0"}))[0][3])
        self.assertEqual(answer, {"METHOD": "331D", "SEQID": "12", "CODE": "0", "BODY": items})
        # Only configuration requests carry them; a script still answers in their place.
        self.assertNotIn("BODY", json.loads(own.answers(request("3412"))[0][3]))
        own.script("331C", code=5, omit_body=True)
        self.assertEqual(json.loads(own.answers(request("331C"))[0][3]), {"METHOD": "331D", "SEQID": "7", "CODE": "5"})

    def test_other_classes_and_broken_methods_get_nothing(self):
        d = DeviceCommands()
        self.assertEqual(d.answers({"METHOD": "4116", "SEQID": "1"}), [])
        self.assertEqual(d.answers({"METHOD": "34x", "SEQID": "1"}), [])

    def test_control_commands(self):
        d = DeviceCommands()
        self.assertEqual(d.control({"device_script": {"method": "3412", "delay": 0.5}}), {"ok": True})
        self.assertEqual(d.answers(request("3412"))[0][0], 0.5)
        self.assertIsNone(d.control({"stats": True}))


if __name__ == "__main__":
    unittest.main()
