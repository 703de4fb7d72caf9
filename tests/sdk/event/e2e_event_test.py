"""End to end through libnimbal's public exports (nimbal-probe's "ev" commands, test clock at 2024-05-10 12:00:00
UTC) against the fake cloud: a cloud day of 650 events fetched in three pages and then answered from memory, a
refused day list, the cloud calendar and its file, an edit's body and answer, a pushed new-event notice with its
acknowledgement and the day list that follows, and the cache measure and clean of a built cache tree.

Environment: PROBE, FAKE_CLOUD, MAKE_CERTS, CERTS, WORK (as the account end-to-end tests).
"""

import json
import os
import subprocess
import sys
import time
import unittest

os.environ["TZ"] = "UTC"
_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(_HERE, "..", "account"))
sys.path.insert(0, os.path.join(_HERE, "..", "transport", "link"))
from e2e_account_flows_test import FlowCase, setUpModule, token_of  # noqa: E402,F401

NOW = "2024-05-10 12:00:00"


def events(day, first, count):
    return [{"Eid": "e%d" % k, "Time": "%s %02d:%02d:%02d" % (day, k // 3600, (k // 60) % 60, k % 60),
             "AIIoTType": 0, "EventID": 100000} for k in range(first, first + count)]


class EventCase(FlowCase):
    def ev(self, export, req_id, *args):
        self.mark = len(self.probe.seen)
        self.probe.send("ev", export, str(req_id), *args)
        line = self.probe.wait_for(lambda l: l.startswith("ev ret %s %s " % (export, req_id)) or
                                   l.startswith("error "))
        self.assertTrue(line.startswith("ev ret"), line)
        return int(line.split()[-1])

    def line(self, prefix):
        """The first line since the last "ev" command that starts with prefix (it may come before the command's own
        result line)."""
        for seen in self.probe.seen[self.mark:]:
            if seen.startswith(prefix):
                return seen
        return self.probe.wait_for(lambda l: l.startswith(prefix))

    def wait_file(self, path):
        deadline = time.monotonic() + 10
        while not os.path.exists(path):
            self.assertLess(time.monotonic(), deadline, "%s not written" % path)
            time.sleep(0.1)

    def jq(self, filt, path):
        return subprocess.run(["jq", "-c", filt, path], capture_output=True, text=True).stdout.strip()

    def wait_sent(self, method, count):
        deadline = time.monotonic() + 15
        while len(self.sent(method)) < count:
            self.assertLess(time.monotonic(), deadline, "fewer than %d %s recorded" % (count, method))
            time.sleep(0.1)
        return self.sent(method)

    def signed_in(self, devices=()):
        """Signs in; the user's one group "G1" of owner "O1" holds `devices`."""
        uid, token = "u-ev-1", token_of("ev")
        self.secrets.append(token)
        if devices:
            path = self.write_groups(uid, [])
            with open(path, "w", encoding="utf-8") as handle:
                json.dump({"syncflag": "1", "synctime": str(int(time.time())), "grplist": [{
                    "syncflag": "1", "grpid": "G1", "grpname": "home", "ownerid": "O1", "devnum": str(len(devices)),
                    "devlist": [{"memberid": d, "onlinestatus": "1"} for d in devices]}]}, handle)
        self.start("--now", NOW)
        self.probe.wait_for(lambda l: l == "2 0")
        self.sign_in(uid, token, "13800000191")
        self.devices = devices

    def restart(self):
        """A new process over the same folders, signed in again."""
        self.stop_probe()
        self.signed_in(self.devices)

    def store(self, did, events_, **extra):
        """Hands the fake cloud's event store a device's events; its day lists and calendars then come from them."""
        reply = self.cloud.command(event_days=dict({"did": did, "events": events_}, **extra))
        self.assertTrue(reply["ok"], reply)

    def lines(self, prefix):
        return [l for l in self.probe.seen[self.mark:] if l.startswith(prefix)]

    def push(self, cls, cmd, seqid, body):
        reply = self.cloud.command(push={"class": cls, "cmd": cmd, "seqid": seqid, "body": body})
        self.assertTrue(reply["ok"], reply)

    def acked(self, method, seqid):
        """Waits for the acknowledgement METHOD of the pushed notice SEQID."""
        deadline = time.monotonic() + 10
        while not [a for a in self.cloud.command(stats=True)["stats"]["acknowledgements"]
                   if a["METHOD"] == method and str(a["SEQID"]) == str(seqid)]:
            self.assertLess(time.monotonic(), deadline, "no %s for %s" % (method, seqid))
            time.sleep(0.1)

    def no_ack(self, method, seqid):
        time.sleep(0.5)
        self.assertFalse([a for a in self.cloud.command(stats=True)["stats"]["acknowledgements"]
                          if a["METHOD"] == method and str(a["SEQID"]) == str(seqid)])

    def clock(self, ms):
        self.assertEqual(0, self.ev("clock", ms))

    def wait_jq(self, filt, path, want):
        deadline = time.monotonic() + 10
        while True:
            got = self.jq(filt, path) if os.path.exists(path) else None
            if got == want:
                return
            self.assertLess(time.monotonic(), deadline, "%s of %s: %r, not %r" % (filt, path, got, want))
            time.sleep(0.1)


class EventsEndToEnd(EventCase):
    def test_day_list_calendar_edit_and_notice(self):
        self.signed_in()
        day_file = os.path.join(self.c, "event/DID1/2024-05-09/cloud/2024-05-09_v2.event")

        # 650 events in pages of 300: each page is the events after the request's "Date".
        self.script("3516", 0, {"RetryFlag": 1, "Events": events("2024-05-09", 0, 300)})
        self.script("3516", 0, {"RetryFlag": 1, "Events": events("2024-05-09", 300, 300)})
        self.script("3516", 0, {"RetryFlag": 0, "Events": events("2024-05-09", 600, 50)})
        self.assertEqual(0, self.ev("NQ_GetCloudEventList", 7, "DID1", "2024-05-09"))
        self.assertEqual("evlist 7 0 650 e649", self.line("evlist 7 "))
        pages = self.sent("3516")
        self.assertEqual(3, len(pages))
        first = pages[0]["BODY"]
        self.assertEqual(("2024-05-09 00:00:00", "300", "DID1"), (first["Date"], first["PageSize"], first["DID"]))
        self.assertIn("QueryType", first)
        self.assertNotIn("ChannelNum", first)
        self.assertEqual(events("2024-05-09", 0, 300)[-1]["Time"], pages[1]["BODY"]["Date"])
        self.assertEqual("650", self.jq(".EventList|length", day_file))
        self.assertEqual("true", self.jq("[.EventList[].CreateTime] as $t | $t == ($t|sort|reverse)", day_file))
        self.assertEqual("1", self.jq(".Finished", day_file))
        # Again in this run: from memory, no new request.
        self.assertEqual(0, self.ev("NQ_GetCloudEventList", 8, "DID1", "2024-05-09"))
        self.assertEqual("evlist 8 0 650 e649", self.line("evlist 8 "))
        time.sleep(0.5)
        self.assertEqual(3, len(self.sent("3516")))

        # A refused day list reports its code and writes nothing.
        self.script("3516", 5001)
        self.assertEqual(0, self.ev("NQ_GetCloudEventList", 9, "DID1", "2024-05-08"))
        self.assertEqual("evlist 9 5001 null -", self.line("evlist 9 "))
        self.assertFalse(os.path.exists(os.path.join(self.c, "event/DID1/2024-05-08")))

        # The cloud calendar: from 2024-01-01 when no day is given, kept as 16-byte records oldest first.
        self.script("3514", 0, {"Dates": ["2024-05-10", "2024-05-09"]})
        self.assertEqual(0, self.ev("NQ_GetCloudEventCalender", 10, "DID1", ""))
        self.assertEqual("evcal 10 0 2024-05-09,2024-05-10",
                         self.line("evcal 10 "))
        body = self.wait_sent("3514", 1)[0]["BODY"]
        self.assertEqual(("2024-01-01", "DID1", "2024-05-10"), (body["Date"], body["DID"], body["Today"]))
        self.assertIn("ChannelNum", body)
        cal = os.path.join(self.c, "event/DID1/cloud_calender.des")
        self.wait_file(cal)
        self.assertEqual(32, os.path.getsize(cal))
        with open(cal, "rb") as handle:
            self.assertEqual(b"2024-05-09" + b"\0" * 6, handle.read(16))

        # A delete of listed events: the body, the common answer, the event gone from the day file.
        self.script("3526", 0)
        self.assertEqual(0, self.ev("NQ_DelCloudEvent", 11, "DID1", "0", "2024-05-09", "e0,e1"))
        self.assertEqual("common 11 0", self.line("common 11 "))
        body = self.wait_sent("3526", 1)[0]["BODY"]
        self.assertEqual({"DID": "DID1", "ChannelNum": "-1", "Flag": "0", "Events": ["e0", "e1"]}, body)
        self.assertEqual("648", self.jq(".EventList|length", day_file))

        # A new-event notice: the callback, "3741" for its SEQID, then today's day lists.
        self.script("3516", 0, {"RetryFlag": 0, "Events": events("2024-05-10", 100, 1)})
        notice = {"GID": "G1", "DID": "DID1", "EventInfo": {"AIIoTType": 2, "AIIoTID": "0", "EventID": 5,
                                                            "Time": "2024-05-10 00:01:40", "CloudEid": "n1"}}
        reply = self.cloud.command(push={"class": 0x37, "cmd": 0x40, "seqid": 4242, "body": notice})
        self.assertTrue(reply["ok"], reply)
        self.assertEqual("evnew DID1 2 205 n1 30", self.line("evnew "))
        deadline = time.monotonic() + 10
        while not [a for a in self.cloud.command(stats=True)["stats"]["acknowledgements"]
                   if a["METHOD"] == "3741" and str(a["SEQID"]) == "4242"]:
            self.assertLess(time.monotonic(), deadline, "no 3741 for the notice")
            time.sleep(0.1)
        today = self.wait_sent("3516", 5)[-1]["BODY"]
        self.assertEqual(("2024-05-10 00:00:00", "300"), (today["Date"], today["PageSize"]))
        self.assertEqual("evday DID1 1 2024-05-10 2", self.line("evday DID1 1 "))

    def test_cache_measure_and_clean(self):
        # Past days of records, events (camera and recorder channel) and cloud files, today's too, and a link out.
        outside = os.path.join(self.base, "outside")
        os.makedirs(outside)
        subprocess.run(["truncate", "-s", "1048576", os.path.join(outside, "big")], check=True)
        for d in range(1, 11):
            day = "2024-05-%02d" % d
            for folder, size in (("record/DID1/%s" % day, 2048), ("event/DID1/%s/cloud" % day, 1024),
                                 ("event/DID1/%s/local" % day, 512), ("event/NVR1/2/%s/cloud" % day, 4096),
                                 ("cloud/NVR1/2/%s" % day, 8192)):
                path = os.path.join(self.c, folder)
                os.makedirs(path, exist_ok=True)
                subprocess.run(["truncate", "-s", str(size), os.path.join(path, "f")], check=True)
        os.symlink(outside, os.path.join(self.c, "event/DID1/2024-05-03/cloud/out"))
        self.start("--now", NOW)
        self.probe.wait_for(lambda l: l == "2 0")
        want = subprocess.run("find %s -path '*/2024-05-0[1-9]/*' -type f -printf '%%s\\n' | "
                              "awk '{s+=$1} END{print int(s/1024)}'" % self.c, shell=True, capture_output=True,
                              text=True).stdout.strip()
        self.assertEqual(0, self.ev("cache-size", 3))
        self.assertEqual("cachesize 3 %s" % want, self.line("cachesize 3 "))

        self.assertEqual(0, self.ev("cache-clean", 0, "", "3", "255"))
        deadline = time.monotonic() + 15
        while True:
            left = subprocess.run(["find", self.c, "-type", "d", "-name", "2024-05-0[1-7]"], capture_output=True,
                                  text=True).stdout.split()
            if not left:
                break
            self.assertLess(time.monotonic(), deadline, left)
            time.sleep(0.2)
        for kept in ("event/NVR1/2/2024-05-08", "event/NVR1/2/2024-05-10", "record/DID1/2024-05-09"):
            self.assertTrue(os.path.isdir(os.path.join(self.c, kept)), kept)
        self.assertTrue(os.path.exists(os.path.join(outside, "big")))

        self.assertEqual(0, self.ev("cache-clean", 7, "DID1", "0", "2"))
        self.assertEqual("common 7 0", self.line("common 7 "))
        self.assertFalse(os.path.exists(os.path.join(self.c, "event/DID1/2024-05-09")))
        self.assertTrue(os.path.isdir(os.path.join(self.c, "event/NVR1/2/2024-05-09")))


def day_file(c, did, day, channel=None):
    folder = did if channel is None else "%s/%d" % (did, channel)
    return os.path.join(c, "event/%s/%s/cloud/%s_v2.event" % (folder, day, day))


class CloudStoreEndToEnd(EventCase):
    """The fake cloud pages the day lists itself: events strictly after the request's "Date", oldest first."""

    def pages(self, did, day):
        return [m for m in self.sent("3516") if m["BODY"]["DID"] == did and m["BODY"]["Date"].startswith(day)]

    def test_paged_day_then_memory_then_a_new_process(self):
        # Neither camera is in a group, so no background check asks for their days beside the test (its own
        # requests, which name the owner, are judged in BackgroundCheckEndToEnd).
        self.store("DID1", events("2024-05-09", 1, 650))
        self.store("DID2", events("2024-05-10", 8 * 3600, 1) + events("2024-05-10", 9 * 3600, 1))
        self.signed_in()
        past = day_file(self.c, "DID1", "2024-05-09")
        self.assertEqual(0, self.ev("NQ_GetCloudEventList", 7, "DID1", "2024-05-09"))
        self.assertEqual("evlist 7 0 650 e650", self.line("evlist 7 "))
        pages = self.pages("DID1", "2024-05-09")
        self.assertEqual(3, len(pages))
        first = pages[0]["BODY"]
        self.assertEqual(("2024-05-09 00:00:00", "300"), (first["Date"], first["PageSize"]))
        self.assertIn("QueryType", first)
        self.assertNotIn("ChannelNum", first)
        self.assertEqual(events("2024-05-09", 300, 1)[0]["Time"], pages[1]["BODY"]["Date"])
        self.assertEqual(events("2024-05-09", 600, 1)[0]["Time"], pages[2]["BODY"]["Date"])
        self.assertEqual(["evlist 7 0 650 e650"], self.lines("evlist 7 "))  # one callback, after the last page
        self.assertEqual("650", self.jq(".EventList|length", past))
        self.assertEqual("true", self.jq("[.EventList[].CreateTime] as $t | $t == ($t|sort|reverse)", past))
        self.assertEqual("1", self.jq(".Finished", past))
        self.assertEqual(0, self.ev("NQ_GetCloudEventList", 8, "DID1", "2024-05-09"))
        self.assertEqual("evlist 8 0 650 e650", self.line("evlist 8 "))
        # Today: fetched whole, kept unfinished.
        self.assertEqual(0, self.ev("NQ_GetCloudEventList", 9, "DID2", "2024-05-10"))
        self.assertEqual("evlist 9 0 2 e32400", self.line("evlist 9 "))
        self.assertEqual("0", self.jq(".Finished", day_file(self.c, "DID2", "2024-05-10")))

        # A new process: the finished day at once from its file, today's cached events first, then only what is new.
        self.store("DID2", events("2024-05-10", 10 * 3600, 1))
        self.restart()
        self.assertEqual(0, self.ev("NQ_GetCloudEventList", 10, "DID1", "2024-05-09"))
        self.assertEqual("evlist 10 0 650 e650", self.line("evlist 10 "))
        time.sleep(0.5)
        self.assertEqual(3, len(self.pages("DID1", "2024-05-09")))
        self.assertEqual(0, self.ev("NQ_GetCloudEventList", 11, "DID2", "2024-05-10"))
        self.assertEqual("evlist 11 -15 2 e32400", self.line("evlist 11 "))
        self.wait_jq(".EventList|length", day_file(self.c, "DID2", "2024-05-10"), "3")
        self.assertEqual("2024-05-10 09:00:00", self.pages("DID2", "2024-05-10")[-1]["BODY"]["Date"])
        time.sleep(0.5)
        self.assertEqual(1, len(self.lines("evlist 11 ")))

    def test_refused_answers_store_nothing_and_are_asked_again(self):
        self.store("DID1", events("2024-05-09", 1, 3), code=5001)
        self.signed_in()
        for export, req_id, arg, method, want in (
                ("NQ_GetCloudEventList", 4, "2024-05-09", "3516", "evlist 4 5001 null -"),
                ("NQ_GetCloudEventCalender", 5, "2024-05-01", "3514", "evcal 5 5001 null")):
            self.assertEqual(0, self.ev(export, req_id, "DID1", arg))
            self.assertEqual(want, self.line(want.rsplit(" ", 2)[0] + " "))
            time.sleep(0.3)
            self.assertEqual([want], self.lines(want.split()[0] + " %d " % req_id))  # once
        self.assertFalse(os.path.exists(os.path.join(self.c, "event/DID1/2024-05-09")))
        self.assertFalse(os.path.exists(os.path.join(self.c, "event/DID1/cloud_calender.des")))
        # The platform answers again: the day and the calendar are asked for anew.
        self.store("DID1", [], code=0)
        self.assertEqual(0, self.ev("NQ_GetCloudEventList", 6, "DID1", "2024-05-09"))
        self.assertEqual("evlist 6 0 3 e3", self.line("evlist 6 "))
        self.assertEqual(2, len(self.sent("3516")))
        self.assertEqual(0, self.ev("NQ_GetCloudEventCalender", 7, "DID1", ""))
        self.assertEqual("evcal 7 0 2024-05-09", self.line("evcal 7 "))
        cal = os.path.join(self.c, "event/DID1/cloud_calender.des")
        self.wait_file(cal)
        with open(cal, "rb") as handle:
            self.assertEqual(b"2024-05-09" + b"\0" * 6, handle.read())

    def test_recorder_channel_folders(self):
        # NVR1 is a recorder (DevType 4) in the user's group; its channel 2 has its own day files and calendar.
        folder = os.path.join(self.w, "config", "NVR1")
        os.makedirs(folder, mode=0o700)
        with open(os.path.join(folder, "devcfg.db"), "w", encoding="utf-8") as handle:
            json.dump({"Sign": "1", "DevName": "Recorder", "DevType": "4"}, handle)
        self.store("NVR1", events("2024-05-09", 1, 2), channel="2")
        self.signed_in(["NVR1"])
        self.assertEqual(0, self.ev("NQ_GetCloudEventList", 3, "NVR1_2", "2024-05-09"))
        self.assertEqual("evlist 3 0 2 e2", self.line("evlist 3 "))
        self.assertEqual("2", str(self.pages("NVR1", "2024-05-09")[0]["BODY"]["ChannelNum"]))
        self.assertEqual("2", self.jq(".EventList|length", day_file(self.c, "NVR1", "2024-05-09", 2)))
        self.assertEqual(0, self.ev("NQ_GetCloudEventCalender", 4, "NVR1_2", ""))
        self.assertEqual("evcal 4 0 2024-05-09", self.line("evcal 4 "))
        cal = os.path.join(self.c, "event/NVR1/2/cloud_calender.des")
        self.wait_file(cal)
        self.assertEqual(16, os.path.getsize(cal))
        # A new-event notice of channel 3: the callback names the channel, no day list is asked for (the background
        # check may walk the recorder's other channels meanwhile).
        self.push(0x37, 0x40, 515, {"GID": "G1", "DID": "NVR1", "ChannelNum": "3", "EventInfo": {
            "AIIoTType": 0, "EventID": 100000, "Time": "2024-05-10 10:00:00", "CloudEid": "r1"}})
        self.assertEqual("evnew NVR1_3 1000 100000 r1 30", self.line("evnew "))
        self.acked("3741", 515)
        time.sleep(0.5)
        self.assertEqual([], [m for m in self.sent("3516") if str(m["BODY"].get("ChannelNum")) == "3"])



class NoticesEndToEnd(EventCase):
    """The platform's change notices pushed over the link: what each does to the cached day, and its acknowledgement."""

    def note_of(self, eid):
        return self.jq('.EventList[]|select(.CloudEid=="%s")|.CustomMsg' % eid, self.f)

    def test_note_delete_and_day_notices(self):
        self.store("DID1", events("2024-05-09", 1, 5))
        self.signed_in()
        self.f = day_file(self.c, "DID1", "2024-05-09")
        self.assertEqual(0, self.ev("NQ_GetCloudEventList", 1, "DID1", "2024-05-09"))
        self.assertEqual("evlist 1 0 5 e5", self.line("evlist 1 "))

        # 3764: the note reaches the cached event and the day file; for a day not cached nothing is written.
        self.push(0x37, 0x64, 601, {"DID": "DID1", "Day": "2024-05-09",
                                    "Events": [{"EID": "e2", "CustomMsg": "gate"}]})
        self.acked("3765", 601)
        self.wait_jq('.EventList[]|select(.CloudEid=="e2")|.CustomMsg', self.f, '"gate"')
        self.push(0x37, 0x64, 602, {"DID": "DID1", "Day": "2024-05-07",
                                    "Events": [{"EID": "x", "CustomMsg": "n"}]})
        self.acked("3765", 602)
        time.sleep(0.3)
        self.assertFalse(os.path.exists(os.path.join(self.c, "event/DID1/2024-05-07")))

        # 3542 with listed ids (channel 0 is the camera itself).
        self.push(0x35, 0x42, 603, {"DID": "DID1", "ChannelNum": "0", "Date": "2024-05-09", "Flag": "0",
                                    "Events": ["e3"]})
        self.acked("3543", 603)
        self.wait_jq("[.EventList[].CloudEid]", self.f, '["e5","e4","e2","e1"]')
        self.assertEqual('"gate"', self.note_of("e2"))

        # 3766: the day is dropped and fetched again from its start (the fake store still holds e3).
        asked = len(self.sent("3516"))
        self.push(0x37, 0x66, 604, {"DID": "DID1", "Day": "2024-05-09"})
        self.acked("3767", 604)
        again = self.wait_sent("3516", asked + 1)[-1]["BODY"]
        self.assertEqual("2024-05-09 00:00:00", again["Date"])
        self.wait_jq(".EventList|length", self.f, "5")

        # 3542 flag 2: the day's cloud folder goes, and the next request starts empty.
        self.push(0x35, 0x42, 605, {"DID": "DID1", "ChannelNum": "0", "Date": "2024-05-09", "Flag": "2"})
        self.acked("3543", 605)
        self.wait_gone(os.path.join(self.c, "event/DID1/2024-05-09/cloud"))
        asked = len(self.sent("3516"))
        self.assertEqual(0, self.ev("NQ_GetCloudEventList", 2, "DID1", "2024-05-09"))
        self.assertEqual("evlist 2 0 5 e5", self.line("evlist 2 "))
        self.assertEqual("2024-05-09 00:00:00", self.sent("3516")[asked]["BODY"]["Date"])

        # 3746, the other new-event notice: the callback, "3741" for its SEQID, today's day list from the cloud.
        asked = len(self.sent("3516"))
        self.push(0x37, 0x46, 608, {"GID": "G1", "DID": "DID1", "EventInfo": {
            "AIIoTType": 0, "EventID": 100001, "Time": "2024-05-10 11:00:00", "CloudEid": "n2"}})
        self.assertEqual("evnew DID1 1000 100001 n2 30", self.line("evnew DID1 1000 100001 "))
        deadline = time.monotonic() + 10
        while not self.sent("3741", 608):
            self.assertLess(time.monotonic(), deadline, "no 3741 for the 3746")
            time.sleep(0.1)
        today = self.wait_sent("3516", asked + 1)[asked]["BODY"]
        self.assertEqual(("2024-05-10 00:00:00", "300"), (today["Date"], today["PageSize"]))

        # A device id that can't be a folder name: dropped, no acknowledgement, nothing removed.
        self.push(0x35, 0x42, 606, {"DID": "../DID1", "ChannelNum": "0", "Flag": "1"})
        self.no_ack("3543", 606)
        self.assertTrue(os.path.exists(self.f))
        # 3542 flag 1: every cached event of the device.
        self.push(0x35, 0x42, 607, {"DID": "DID1", "ChannelNum": "0", "Flag": "1"})
        self.acked("3543", 607)
        self.wait_gone(self.f)

    def wait_gone(self, path):
        deadline = time.monotonic() + 10
        while os.path.exists(path):
            self.assertLess(time.monotonic(), deadline, "%s still there" % path)
            time.sleep(0.1)


class TimeOutsEndToEnd(EventCase):
    """Unanswered requests on the test clock (the probe steps it): sent again at 20 and 40 s under new SEQIDs, ended
    at 45 s; a late answer to an old SEQID changes nothing."""

    def test_calendar_day_page_and_edit_time_out(self):
        self.signed_in()
        self.script("3516", 0, {"RetryFlag": 1, "Events": events("2024-05-08", 1, 1)})
        self.assertEqual(0, self.ev("NQ_GetCloudEventCalender", 21, "DID3", ""))
        self.assertEqual(0, self.ev("NQ_GetCloudEventList", 22, "DID3", "2024-05-08"))
        self.assertEqual(0, self.ev("NQ_DelCloudEvent", 23, "DID3", "0", "2024-05-08", "e1"))
        self.mark = 0
        wanted = {"3514": 1, "3516": 2, "3526": 1}  # the day list's first page is answered, its second is not
        for step in (20000, 20000):
            for method, count in wanted.items():
                self.wait_sent(method, count)
            self.clock(step)
            wanted = {m: c + 1 for m, c in wanted.items()}
        for method, count in wanted.items():
            sent = self.wait_sent(method, count)
            self.assertEqual(count, len({str(m["SEQID"]) for m in sent}), sent)  # each resend a new SEQID
        pages = self.sent("3516")
        self.assertEqual({"2024-05-08 00:00:01"}, {m["BODY"]["Date"] for m in pages[1:]})
        self.assertEqual([], self.lines("evcal 21 ") + self.lines("evlist 22 ") + self.lines("common 23 "))
        self.clock(5000)
        self.assertEqual("evcal 21 1155 null", self.line("evcal 21 "))
        self.assertEqual("evlist 22 1155 null -", self.line("evlist 22 "))
        self.assertEqual("common 23 -1", self.line("common 23 "))

        # Late answers to the first SEQIDs: not reported, nothing written.
        mark = len(self.probe.seen)
        old = self.sent("3514")[0]["SEQID"]
        self.push(0x35, 0x15, int(old), {"Dates": ["2024-05-08"]})
        self.push(0x35, 0x17, int(pages[1]["SEQID"]), {"RetryFlag": 0, "Events": events("2024-05-08", 5, 1)})
        time.sleep(0.5)
        self.assertEqual([], [l for l in self.probe.seen[mark:] if l.startswith(("evcal", "evlist", "evday"))])
        self.assertFalse(os.path.exists(os.path.join(self.c, "event/DID3")))


    def test_sign_out_drops_every_request_without_callback(self):
        self.signed_in()
        self.assertEqual(0, self.ev("NQ_GetCloudEventCalender", 41, "DID4", ""))
        self.assertEqual(0, self.ev("NQ_GetCloudEventList", 42, "DID4", "2024-05-08"))
        self.wait_sent("3514", 1)
        self.wait_sent("3516", 1)
        self.script("4118", 0)
        self.probe.send("logout 4242")
        self.probe.wait_for(lambda l: l == "common 4242 0")
        self.mark = 0
        self.clock(50000)
        time.sleep(1.0)
        self.assertEqual([], self.lines("evcal 41 ") + self.lines("evlist 42 "))
        self.assertEqual((1, 1), (len(self.sent("3514")), len(self.sent("3516"))))  # nor sent again


class BackgroundCheckEndToEnd(EventCase):
    """The background check of the group's cameras against the fake cloud: calendars five at a time, every calendar
    before any count, the count's body and the day-updated callback it leads to."""

    def order(self):
        return [r["method"] for r in self.cloud.records() if r.get("method") in ("3514", "3534", "3516")]

    def test_ten_cameras_calendars_then_counts_then_walks(self):
        cams = ["CAM%d" % k for k in range(10)]
        # The first camera to ask has a day to walk; the others have empty calendars.
        self.script("3514", 0, {"Dates": ["2024-05-09"]}, hold=True)
        for _ in cams[1:]:
            self.script("3514", 0, {"Dates": []}, hold=True)
        self.script("3534", 0, {"Dates": [{"EventNum": 3}, {"EventNum": 2}]}, count=0)
        self.signed_in(cams)
        self.mark = 0
        first = self.wait_sent("3514", 5)
        self.assertEqual({("1970-01-01", "O1")}, {(m["BODY"]["Date"], m["BODY"]["OwnerID"]) for m in first})
        walker = first[0]["BODY"]["DID"]
        time.sleep(1.0)
        self.assertEqual(5, len(self.sent("3514")))  # never more than five on the way
        self.assertEqual(5, self.cloud.command(release="3514")["released"])
        self.wait_sent("3514", 10)
        time.sleep(0.5)
        self.assertEqual([], self.sent("3534"))  # every calendar before any count
        self.assertEqual(5, self.cloud.command(release="3514")["released"])
        # The cameras with an empty calendar ask for today's count.
        counts = self.wait_sent("3534", 9)
        self.assertEqual(sorted(set(cams) - {walker}), sorted(m["BODY"]["DID"] for m in counts))
        for m in counts:
            self.assertEqual(("-1", ["DID", "Dates"], ["2024-05-10"]),
                             (str(m.get("ChannelNum")), list(m["BODY"]), m["BODY"]["Dates"]), m)
        # Each answer: the day-updated callback with the sum of the counts less the newest count cached (none).
        for cam in cams:
            if cam != walker:
                self.line("evday %s 5 2024-05-10 2" % cam)
        walk = self.wait_sent("3516", 1)[0]["BODY"]
        self.assertEqual((walker, "2024-05-09 00:00:00", "300", "O1"),
                         (walk["DID"], walk["Date"], walk["PageSize"], walk.get("OwnerID")))
        self.assertIn("QueryType", walk)
        self.assertNotIn("ChannelNum", walk)
        # In the cloud's log: every calendar before the first count, every count before the first day walk.
        order = self.order()
        last = {m: max(i for i, o in enumerate(order) if o == m) for m in ("3514", "3534")}
        self.assertLess(last["3514"], order.index("3534"))
        self.assertLess(last["3534"], order.index("3516"))

    def test_refused_count_is_asked_again_after_thirty_seconds(self):
        self.script("3514", 0, {"Dates": []})
        self.script("3534", 1, {"Dates": [{"EventNum": 3}]})
        self.signed_in(["CAM1"])
        self.mark = 0
        self.wait_sent("3534", 1)
        time.sleep(1.0)
        self.assertEqual(1, len(self.sent("3534")))
        self.assertEqual([], self.lines("evday CAM1 "))  # a refused count changes nothing
        self.clock(31000)
        self.wait_sent("3534", 2)



def local_file(c, did, day):
    return os.path.join(c, "event/%s/%s/local/%s_v2.event" % (did, day, day))


def device_events(times):
    return [{"Eid": "L%s" % t.replace(":", ""), "Time": "2024-05-09 %s" % t, "AIIoTType": 0, "EventID": 100000}
            for t in times]


class DeviceDaysEndToEnd(EventCase):
    """A mains-powered camera's own event days (route 1): its 3478 requests go to the fake device on a local TCP
    slot, which answers from its command script; the device's own notices on that slot."""

    def setUp(self):
        super().setUp()
        self.device = None

    def tearDown(self):
        if self.device is not None:
            self.device.terminate()
            self.device.wait(timeout=10)
        super().tearDown()

    def device_requests(self):
        if not os.path.exists(self.device_log):
            return []
        with open(self.device_log, encoding="utf-8") as handle:
            records = [json.loads(line) for line in handle if line.strip()]
        return [r["message"] for r in records if r.get("recv") == "3478"]

    def wait_device(self, count):
        deadline = time.monotonic() + 30
        while len(self.device_requests()) < count:
            self.assertLess(time.monotonic(), deadline, "fewer than %d 3478 at the device" % count)
            time.sleep(0.1)
        return self.device_requests()

    def test_pages_probe_trim_and_empty_probe(self):
        group = {"GIDInfo": {"Name": "Home", "Owner": "O1"}, "Devices": [{"DID": "DEV1", "Presence": 1}]}
        items = {"Device": {"Sign": "5", "DevName": "hall", "DevType": "1", "AwakeAbility": "0",
                            "SdkVersion": "50659328"},
                 "Camera": {"Sign": "2", "CamList": [{"CamId": "0", "CamStatus": "0"}]}}
        for method, body in (("3718", {"GIDs": ["g1"]}), ("371A", group), ("3772", items)):
            self.script(method, 0, body)
        self.signed_in()
        # The device announces itself once the group is loaded (a node made again by the load would lose its slot).
        self.wait_file(os.path.join(self.w, "config", "DEV1", "camercfg.db"))
        commands = os.path.join(self.base, "DEV1-commands.json")
        with open(commands, "w", encoding="utf-8") as handle:
            json.dump([{"method": "3478", "bodies": [
                {"Events": device_events(["06:00:00", "03:00:00", "01:00:00"])},  # the first full page
                {"Events": device_events(["03:00:00"])},                          # the probe: oldest now 03:00
                {"Events": device_events(["07:00:00"])},                          # the page after 06:00
                {"Events": []}]}], handle)                                        # the probe: nothing left
        self.device_log = os.path.join(self.base, "DEV1.jsonl")
        self.device = subprocess.Popen([
            sys.executable, os.environ["FAKE_DEVICE"], "--host", "127.0.0.2", "--did", "DEV1", "--gid", "g1",
            "--token", token_of("ev"), "--log", self.device_log, "--deadline", "120", "--commands", commands,
            "--unsolicited", os.path.join(self.base, "DEV1-unsolicited.jsonl")])
        deadline = time.monotonic() + 40
        while not [l for l in open(self.device_log, encoding="utf-8") if '"3115"' in l] \
                if os.path.exists(self.device_log) else True:
            self.assertLess(time.monotonic(), deadline, "the device never announced itself")
            time.sleep(0.2)
        f = local_file(self.c, "DEV1", "2024-05-09")

        # No cache yet: a full page of 30 from the day's start (sent again at 20 s while the slot is not usable).
        self.assertEqual(0, self.ev("NQ_GetPeerEventList", 31, "DEV1", "2024-05-09"))
        for _ in range(3):
            if self.device_requests():
                break
            time.sleep(2)
            self.clock(20000)
        first = self.wait_device(1)[0]
        self.assertEqual(("DEV1", "2024-05-09 00:00:00", "30"),
                         (first["TO"]["DID"], first["BODY"]["Date"], first["BODY"]["PageSize"]))
        self.assertEqual("evlist 31 0 3 -", self.line("evlist 31 "))
        self.wait_jq(".EventList|length", f, "3")
        self.assertEqual([], self.sent("3478"), "the slot carried the requests, not the cloud")

        # With a cache: a one-event probe from the day's start; the device's oldest is 03:00, so the cached 01:00
        # event goes, then a page of 30 from the newest cached event.
        self.assertEqual(0, self.ev("NQ_GetPeerEventList", 32, "DEV1", "2024-05-09"))
        self.assertEqual("evlist 32 0 3 -", self.line("evlist 32 "))
        sent = self.wait_device(3)
        self.assertEqual(("2024-05-09 00:00:00", "1"), (sent[1]["BODY"]["Date"], sent[1]["BODY"]["PageSize"]))
        self.assertEqual(("2024-05-09 06:00:00", "30"), (sent[2]["BODY"]["Date"], sent[2]["BODY"]["PageSize"]))
        self.wait_jq("[.EventList[].CreateTime]", f,
                     '["2024-05-09 07:00:00","2024-05-09 06:00:00","2024-05-09 03:00:00"]')

        # An empty probe answer: the device holds nothing of the day any more.
        self.assertEqual(0, self.ev("NQ_GetPeerEventList", 33, "DEV1", "2024-05-09"))
        self.assertEqual("evlist 33 0 0 -", self.line("evlist 33 "))

        # Notices from the device itself: a change of cached cloud events is the platform's alone, and a device
        # reports only its own new events.
        self.mark = len(self.probe.seen)
        with open(os.path.join(self.base, "DEV1-unsolicited.jsonl"), "a", encoding="utf-8") as handle:
            for message in ({"METHOD": "3764", "SEQID": "901", "BODY": {"DID": "DEV1", "Day": "2024-05-09", "Events": [
                                {"EID": "x", "CustomMsg": "n"}]}},
                            {"METHOD": "3740", "SEQID": "902", "BODY": {"DID": "DEV2", "EventInfo": {
                                "AIIoTType": 0, "EventID": 100000, "Time": "2024-05-10 10:00:00"}}},
                            {"METHOD": "3740", "SEQID": "903", "BODY": {"DID": "DEV1", "EventInfo": {
                                "AIIoTType": 0, "EventID": 100000, "Time": "2024-05-10 10:00:01"}}}):
                handle.write(json.dumps(message) + "\n")
        self.assertEqual("evnew DEV1 1000 100000 - 30", self.line("evnew "))
        deadline = time.monotonic() + 10
        while True:
            with open(self.captured, encoding="utf-8", errors="replace") as handle:
                log = handle.read()
            if "3764 from DEV1 dropped" in log and "from DEV1 about [DEV2] dropped" in log:
                break
            self.assertLess(time.monotonic(), deadline, "the device's notices were not dropped")
            time.sleep(0.1)
        self.assertEqual(["evnew DEV1 1000 100000 - 30"], self.lines("evnew "))
        self.assertFalse(os.path.exists(os.path.join(self.c, "event/DEV1/2024-05-09/cloud")))


if __name__ == "__main__":
    unittest.main()
