"""The fake cloud's media store: 3616 pages from "Date" by PageSize, calendars newest first, descriptors by FileID,
files by time, refusals and withheld requests."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_cloud"))

from cloud_media import CloudMedia  # noqa: E402


class Message:
    def __init__(self, method, body):
        self.method = method
        self.raw = {"METHOD": method, "SEQID": "1", "BODY": body}


def sl(i, day="2024-05-09"):
    return {"StartTime": "%s 10:%02d:%02d" % (day, i // 60, i % 60), "Duration": 60, "FileID": "F%03d" % i}


class SliceLists(unittest.TestCase):
    def setUp(self):
        self.store = CloudMedia()
        self.store.set({"did": "D1", "slices": [sl(i) for i in reversed(range(70))] + [sl(0, "2024-05-08")]})
        self.store.set({"did": "D1", "channel": 3, "slices": [sl(5)]})
        self.store.set({"did": "D1", "file_type": 2, "slices": [sl(7, "2024-05-07")]})

    def page(self, date, **extra):
        body = dict({"FileType": "1", "DID": "D1", "Date": date}, **extra)
        code, answer = self.store.answer(Message("3616", body))
        self.assertEqual(0, code)
        return [e["FileID"] for e in answer["Events"]]

    def test_pages_start_at_the_date_on_its_day_oldest_first(self):
        cases = [
            ({"date": "2024-05-09 00:00:00"}, ["F%03d" % i for i in range(60)]),
            ({"date": "2024-05-09 00:00:00", "PageSize": "60"}, ["F%03d" % i for i in range(60)]),
            ({"date": "2024-05-09 10:00:59"}, ["F%03d" % i for i in range(59, 70)]),
            ({"date": "2024-05-09 10:01:09"}, ["F069"]),
            ({"date": "2024-05-09 23:00:00"}, []),
            ({"date": "2024-05-08 00:00:00", "PageSize": "5"}, ["F000"]),
            ({"date": "2024-05-09 00:00:00", "ChannelNum": "3"}, ["F005"]),
        ]
        for args, want in cases:
            with self.subTest(**args):
                extra = {k: v for k, v in args.items() if k != "date"}
                self.assertEqual(want, self.page(args["date"], **extra))

    def test_calendars_by_file_type_newest_first_from_the_date(self):
        cal = lambda body: self.store.answer(Message("3614", dict({"DID": "D1"}, **body)))  # noqa: E731
        self.assertEqual((0, {"Dates": ["2024-05-09", "2024-05-08"]}), cal({"FileType": "1", "Date": "2024-01-01"}))
        self.assertEqual((0, {"Dates": ["2024-05-09"]}), cal({"FileType": "1", "Date": "2024-05-09"}))
        self.assertEqual((0, {"Dates": ["2024-05-07"]}), cal({"FileType": "2", "Date": "2024-01-01"}))

    def test_descriptors_files_by_time_refusals_withholding_and_unknowns(self):
        s = self.store
        s.set({"files": {"F001": {"Data": {"Path": "obj/a"}}},
               "by_time": {"D1": {"2024-05-09 10:20:30": {"DownUrl": "https://x/a", "FileID": "P1"},
                                  "2024-05-01 08:00:00": {"code": 2018}}}})
        self.assertEqual((0, {"Data": {"Path": "obj/a"}}), s.answer(Message("3618", {"FileID": "F001"})))
        self.assertIsNone(s.answer(Message("3618", {"FileID": "F999"})))
        self.assertEqual((0, {"DownUrl": "https://x/a", "FileID": "P1"}),
                         s.answer(Message("361C", {"DID": "D1", "Date": "2024-05-09 10:20:30"})))
        self.assertEqual((2018, None), s.answer(Message("361C", {"DID": "D1", "Date": "2024-05-01 08:00:00"})))
        self.assertIsNone(s.answer(Message("3616", {"DID": "D9", "Date": "2024-05-09 00:00:00"})))
        self.assertIsNone(s.answer(Message("3516", {"DID": "D1"})))
        s.set({"codes": {"3614": 5001}, "withhold": ["3616"]})
        self.assertEqual((5001, None), s.answer(Message("3614", {"DID": "D1", "Date": "2024-01-01"})))
        self.assertEqual("silent", s.answer(Message("3616", {"DID": "D1", "Date": "2024-05-09 00:00:00"})))
        self.assertEqual({"3616": 1}, s.withheld_count)
        s.set({"codes": {"3614": 0}, "withhold": []})
        self.assertEqual(0, s.answer(Message("3614", {"DID": "D1", "Date": "2024-01-01"}))[0])
        s.set({"clear": True})
        self.assertIsNone(s.answer(Message("3614", {"DID": "D1", "Date": "2024-01-01"})))


if __name__ == "__main__":
    unittest.main()
