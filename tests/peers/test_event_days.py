"""The fake cloud's event store: day pages strictly after the request's "Date", calendars newest first."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_cloud"))

from event_days import EventDays  # noqa: E402


class Message:
    def __init__(self, method, body):
        self.method = method
        self.raw = {"METHOD": method, "SEQID": "1", "BODY": body}


def ev(t):
    return {"Eid": t, "Time": "2024-05-09 " + t}


class Paging(unittest.TestCase):
    def test_pages_are_strictly_after_the_date_oldest_first_and_say_when_more_remain(self):
        store = EventDays()
        store.set({"did": "D1", "events": [ev("00:00:03"), ev("00:00:00"), ev("00:00:01"), ev("00:00:02")]})
        cases = [
            ("2024-05-09 00:00:00", "2", ["00:00:01", "00:00:02"], 1),
            ("2024-05-09 00:00:02", "2", ["00:00:03"], 0),
            ("2024-05-09 00:00:03", "2", [], 0),
            ("2024-05-08 00:00:00", "300", [], 0),
        ]
        for date, size, eids, retry in cases:
            with self.subTest(date=date):
                code, body = store.answer(Message("3516", {"DID": "D1", "Date": date, "PageSize": size}))
                self.assertEqual((0, eids, retry), (code, [e["Eid"] for e in body["Events"]], body["RetryFlag"]))

    def test_calendar_newest_first_refusals_channels_and_unknown_devices(self):
        store = EventDays()
        store.set({"did": "D1", "events": [ev("01:00:00"), {"Eid": "x", "Time": "2024-05-10 01:00:00"}]})
        store.set({"did": "N1", "channel": "2", "events": [ev("02:00:00")], "code": 5001})
        self.assertEqual((0, {"Dates": ["2024-05-10", "2024-05-09"]}),
                         store.answer(Message("3514", {"DID": "D1", "Date": "2024-01-01"})))
        self.assertEqual((0, {"Dates": ["2024-05-10"]}),
                         store.answer(Message("3514", {"DID": "D1", "Date": "2024-05-10"})))
        self.assertEqual((5001, None), store.answer(Message("3516", {"DID": "N1", "ChannelNum": 2, "Date": "x"})))
        self.assertIsNone(store.answer(Message("3516", {"DID": "N1", "ChannelNum": 3, "Date": "x"})))
        self.assertIsNone(store.answer(Message("3516", {"DID": "D9", "Date": "x"})))
        self.assertIsNone(store.answer(Message("3522", {"DID": "D1"})))

    def test_deletes_drop_listed_events_unless_refused(self):
        store = EventDays()
        store.set({"did": "D1", "events": [ev("00:00:01"), ev("00:00:02"), ev("00:00:03")]})
        self.assertEqual((0, None), store.answer(Message("3526", {"DID": "D1", "ChannelNum": "-1", "Flag": "0",
                                                                  "Events": ["00:00:01", "00:00:03"]})))
        store.set({"did": "D1", "delete_code": 5001})
        self.assertEqual((5001, None), store.answer(Message("3526", {"DID": "D1", "Flag": "0",
                                                                     "Events": ["00:00:02"]})))
        code, body = store.answer(Message("3516", {"DID": "D1", "Date": "2024-05-09 00:00:00", "PageSize": "9"}))
        self.assertEqual(["00:00:02"], [e["Eid"] for e in body["Events"]])


if __name__ == "__main__":
    unittest.main()
