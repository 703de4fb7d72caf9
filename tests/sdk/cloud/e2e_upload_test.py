"""End to end through libnimbal's public exports (nimbal-probe's "cloud" commands): uploads against the fake cloud
(3610 addresses, 3612 reports, 4382 sound registration) and the fake object store (HTTPS PUT), the behaviour
options (388A and bavior.db), and the console-gateway queries of the fake cloud's HTTPS service. Requests are judged
from the peers' JSON-line logs, the stored bodies with sha256sum, the store file with stat and xxd. After every test
no secret of the run (the upload addresses' signatures included) may be found in clear in the work and cache folders
or in what the probe and the SDK wrote.

Environment: PROBE, FAKE_CLOUD, FAKE_STORE, MAKE_CERTS, CERTS, WORK.
"""

import json
import os
import socket
import subprocess
import sys
import time
import unittest

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(_HERE, "..", "account"))
sys.path.insert(0, os.path.join(_HERE, "..", "transport", "link"))
from e2e_account_flows_test import FlowCase, setUpModule, token_of  # noqa: E402,F401

PYTHON = "/usr/bin/python3"
CANARY = "sig-SECRET-c4n4ry"


class Store:
    """The fake object store as a process, with its control port and log."""

    def __init__(self, base, name, cert="server"):
        self.log = os.path.join(base, name + ".log")
        self.folder = os.path.join(base, name)
        ready = os.path.join(base, name + ".ready")
        certs = os.environ["CERTS"]
        self.proc = subprocess.Popen(
            [PYTHON, os.environ["FAKE_STORE"], "--cert", os.path.join(certs, cert + ".pem"), "--key",
             os.path.join(certs, cert + ".key"), "--folder", self.folder, "--log", self.log, "--deadline", "170",
             "--ready-file", ready], stdout=subprocess.DEVNULL, env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
        deadline = time.monotonic() + 10
        while not os.path.exists(ready):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise RuntimeError("the fake store did not come up")
            time.sleep(0.05)
        with open(ready, encoding="utf-8") as handle:
            self.info = json.load(handle)
        self.port = self.info["port"]
        self.control = socket.create_connection(("127.0.0.1", self.info["control_port"]), timeout=10)
        self.stream = self.control.makefile("rwb")

    def set(self, **values):
        self.stream.write((json.dumps({"set": values}) + "\n").encode("utf-8"))
        self.stream.flush()
        reply = json.loads(self.stream.readline().decode("utf-8"))
        assert reply["ok"], reply
        return reply

    def records(self, event=None, path=None):
        out = []
        if os.path.exists(self.log):
            with open(self.log, encoding="utf-8") as handle:
                for line in handle:
                    if line.endswith("\n"):
                        record = json.loads(line)
                        if (event is None or record.get("event") == event) and \
                                (path is None or record.get("path") == path):
                            out.append(record)
        return out

    def close(self):
        try:
            self.stream.write(b'{"stop": true}\n')
            self.stream.flush()
        except OSError:
            pass
        self.control.close()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class CloudCase(FlowCase):
    def setUp(self):
        super().setUp()
        self.store = Store(self.base, "store")
        self.stores = [self.store]
        self.secrets.append(CANARY)

    def tearDown(self):
        try:
            super().tearDown()
        finally:
            for store in self.stores:
                store.close()

    # ---- helpers ----

    def signed_in(self, name="cloud"):
        uid, token = "u-%s-1" % name, token_of(name)
        self.secrets.append(token)
        self.start()
        self.probe.wait_for(lambda l: l == "2 0")
        self.sign_in(uid, token, "13800000071")
        return uid

    def run_export(self, export, *args):
        self.probe.send("cloud", export, *args)
        line = self.probe.wait_for(lambda l: l.startswith("cloud ret %s " % export) or l.startswith("error "))
        parts = line.split()
        self.assertEqual("cloud", parts[0], line)
        return parts[3], int(parts[4])

    def addresses(self, port=None, count=0):
        """Every 3610 (count 0) is answered with addresses on the store, one path per device and address."""
        port = port or self.store.port
        self.script("3610", clear=True)
        self.script("3610", 0, {"Date": "today", "Files": {"each": {
            "URL": "https://localhost:%d/bkt/{did}/obj{n}?sig=%s&exp=12:30" % (port, CANARY),
            "FileID": "FID-{did}-{n}", "Bucket": "bkt", "Path": "{did}/obj{n}"}}}, count=count)

    def upload_line(self, task_id, within_s=30):
        """The probe's result line of the task (the probe's lines reach us without their trailing space)."""
        return self.probe.wait_for(lambda l: l.startswith("upload %s " % task_id), within_s)

    def requests_of(self, method, did=None):
        return [m for m in self.sent(method) if did is None or m.get("BODY", {}).get("DID") == did]

    def file_of(self, name, size):
        path = os.path.join(self.base, name)
        subprocess.run(["openssl", "rand", "-out", path, str(size)], check=True)
        return path

    def later_lines(self, prefix, within_s):
        """The probe's lines starting with prefix seen within the time (after what was already read)."""
        found = []
        deadline = time.monotonic() + within_s
        while time.monotonic() < deadline:
            try:
                self.probe.wait_for(lambda l: l.startswith(prefix) and found.append(l) is None, 0.5)
            except AssertionError:
                pass
        return found


class UploadEndToEnd(CloudCase):
    def test_ptz_picture_goes_to_the_store_and_is_reported(self):
        self.signed_in()
        self.addresses()
        self.script("3612", 0)
        pic = self.file_of("pic.jpg", 1048576)
        self.assertEqual(("501", 0), self.run_export("ptz", "501", "DID1", pic))
        self.assertEqual("upload 501 0 FID-DID1-0", self.upload_line("501"))

        today = time.strftime("%Y-%m-%d")
        (url_req,) = self.requests_of("3610", "DID1")
        self.assertEqual(["CompanyID", "APPID", "FileType", "Format", "Num", "Storage", "Date", "DID"],
                         list(url_req["BODY"]))
        self.assertEqual(("probe-company", "probe-app", "5", "3", "1", "30", today, "DID1"),
                         tuple(url_req["BODY"].values()))

        (head,) = self.store.records("head", "/bkt/DID1/obj0")
        target = "/bkt/DID1/obj0?sig=%s&exp=12:30" % CANARY
        self.assertEqual("PUT %s HTTP/1.1\r\nHost:localhost\r\nExpect:100-continue\r\nConnection: Keep-Alive\r\n"
                         "Content-Length:1048576\r\n\r\n" % target, head["head"])
        (stored,) = self.store.records("stored", "/bkt/DID1/obj0")
        self.assertEqual(self.sha256(pic), self.sha256(os.path.join(self.store.folder, stored["file"])))

        (report,) = self.sent("3612", "501")
        body = report["BODY"]
        self.assertEqual(["FileType", "FileID", "StartTime", "DID", "Path", "Bucket", "FileSize", "EncInfo"],
                         list(body))
        self.assertEqual(("5", "FID-DID1-0", "DID1", "DID1/obj0", "bkt", "1048576"),
                         (body["FileType"], body["FileID"], body["DID"], body["Path"], body["Bucket"],
                          body["FileSize"]))
        self.assertRegex(body["StartTime"], r"^%s \d\d:\d\d:\d\d$" % today)
        self.assertEqual({"EncType": "0", "EncKey": "0", "EncLoad": "0"}, body["EncInfo"])
        # Exactly one result, and the channel's log lines name host and path, never the signed query.
        self.assertEqual([], self.later_lines("upload 501 ", 1.5))
        self.probe.stop()
        self.probe = None
        with open(self.captured, encoding="utf-8", errors="replace") as handle:
            log = handle.read()
        self.assertIn("PUT localhost/bkt/DID1/obj0", log)

    def test_every_failure_ends_with_one_failed_result(self):
        self.signed_in()
        other = Store(self.base, "other", cert="other")
        self.stores.append(other)
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        dead_port = closed.getsockname()[1]
        closed.close()
        pic = self.file_of("pic.jpg", 100000)
        self.addresses(count=0)
        # case, how the store or cloud behaves, the upload; what each leaves behind is checked below.
        cases = [
            ("missing", {}, ("ptz", "601", "DM", os.path.join(self.base, "nothing.jpg"))),
            ("header403", {"expect": 403}, ("ptz", "602", "DH", pic)),
            ("final403", {"final": 403}, ("ptz", "603", "DF4", pic)),
            ("final500", {"final": 500}, ("ptz", "604", "DF5", pic)),
            ("cut", {"final": "close"}, ("ptz", "605", "DC", pic)),
            ("report_refused", {}, ("ptz", "606", "DR", pic)),
            ("report_silent", {}, ("ptz", "607", "DS", pic)),
            ("type7", {}, ("jpg", "608", "DT", "7", pic)),
        ]
        for name, store, call in cases:
            with self.subTest(case=name):
                self.store.set(expect=100, final=200)
                if store:
                    self.store.set(**store)
                self.script("3612", clear=True)
                self.script("3612", 1 if name == "report_refused" else 0, silent=name == "report_silent")
                task = call[1]
                self.run_export(*call)
                self.assertEqual("upload %s -1" % task, self.upload_line(task, 40))
                did = call[2]
                path = "/bkt/%s/obj0" % did
                heads = self.store.records("head", path)
                if name in ("missing", "type7"):
                    self.assertEqual([], self.requests_of("3610", did))
                    self.assertEqual([], heads)
                if name == "header403":
                    # Two header tries for each of the six attempts, no byte of the body.
                    self.assertEqual(12, len(heads))
                    self.assertEqual([], self.store.records("stored", path))
                if name in ("final403", "final500", "cut"):
                    self.assertEqual(1, len(heads))
                if name in ("final403", "final500", "cut", "header403", "missing", "type7"):
                    self.assertEqual([], self.sent("3612", task))
                if name in ("report_refused", "report_silent"):
                    self.assertEqual(1, len(self.sent("3612", task)))
                self.assertEqual([], self.later_lines("upload %s " % task, 0.5))
        self.script("3612", clear=True)
        self.script("3612", 0, count=0)

        # A certificate for another name: no request reaches that store.
        self.addresses(port=other.port, count=0)
        self.run_export("ptz", "611", "DO", pic)
        self.assertEqual("upload 611 -1", self.upload_line("611", 60))
        self.assertEqual([], other.records("head"))
        self.assertTrue(other.records("handshake_failed"))
        # Nothing listening: six attempts, each closing its connection, which gives its address back: a new
        # address request before each (an attempt whose address came too late for it reuses that one).
        self.addresses(port=dead_port, count=0)
        self.run_export("ptz", "612", "DN", pic)
        self.assertEqual("upload 612 -1", self.upload_line("612", 60))
        self.assertIn(len(self.requests_of("3610", "DN")), (4, 5, 6))


class MoreUploadsEndToEnd(CloudCase):
    def test_sound_and_log_files(self):
        self.signed_in("sound")
        self.addresses(count=0)
        wav = os.path.join(self.base, "ring.mp3")
        with open(wav, "wb") as handle:
            handle.write(b"RIFF\x24\x00\x00\x00WAVEfmt " + os.urandom(3000))
        size = str(os.path.getsize(wav))
        text = '{"SoundType":3}'
        self.script("3612", 0)
        self.script("4382", 0)
        self.run_export("sound", "701", wav, text)
        self.assertEqual("upload 701 0 FID-none-0", self.upload_line("701"))
        (url_req,) = self.requests_of("3610")
        self.assertEqual(("8", "2", text), (url_req["BODY"]["FileType"], url_req["BODY"]["Format"],
                                            url_req["BODY"]["Description"]))
        self.assertNotIn("DID", url_req["BODY"])
        self.assertEqual(text, self.one_body("3612", "701")["Description"])
        deadline = time.monotonic() + 10
        while not self.sent("4382") and time.monotonic() < deadline:
            time.sleep(0.1)
        (sound,) = self.sent("4382")
        self.assertEqual("1", sound["BODY"]["SetCmd"])
        self.assertEqual([{"FileID": "FID-none-0", "ShowName": "ring.mp3", "FileSize": size, "SoundType": "3"}],
                         sound["BODY"]["SoundFiles"])
        # A refused report: the upload fails and the sound is not registered.
        self.script("3612", 1)
        self.run_export("sound", "702", wav, text)
        self.assertEqual("upload 702 -1", self.upload_line("702"))
        time.sleep(1)
        self.assertEqual(1, len(self.sent("4382")))

        self.script("3612", 0)
        log = self.file_of("app.log", 20000)
        self.run_export("log", "703", log, "log of today")
        self.assertEqual("upload 703 0 FID-none-0", self.upload_line("703"))
        body = [m["BODY"] for m in self.requests_of("3610") if m["BODY"]["FileType"] == "3"]
        self.assertEqual(1, len(body))
        self.assertEqual("log of today", body[0]["Description"])
        self.assertNotIn("DID", body[0])
        self.assertNotIn("DID", self.one_body("3612", "703"))

    def test_scheduling_and_stop(self):
        self.signed_in("sched")
        self.addresses(count=0)
        self.script("3612", 0, count=0)
        pic = self.file_of("pic.jpg", 200000)
        # No network: nothing starts until it is back.
        self.run_export("net", "0")
        self.run_export("ptz", "721", "DW", pic)
        time.sleep(3)
        self.assertEqual([], self.requests_of("3610", "DW"))
        self.run_export("net", "1")
        self.assertEqual("upload 721 0 FID-DW-0", self.upload_line("721", 60))

        # Two back to back: the second queued goes to the store first; one result each.
        self.run_export("ptz", "722", "DA", pic)
        self.run_export("ptz", "723", "DB", pic)
        pair = lambda l: l.startswith("upload 722 ") or l.startswith("upload 723 ")  # noqa: E731
        lines = sorted([self.probe.wait_for(pair, 30), self.probe.wait_for(pair, 30)])
        self.assertEqual(["upload 722 0 FID-DA-0", "upload 723 0 FID-DB-0"], lines)
        order = [r["path"] for r in self.store.records("head") if r["path"] in ("/bkt/DA/obj0", "/bkt/DB/obj0")]
        self.assertEqual(["/bkt/DB/obj0", "/bkt/DA/obj0"], order)
        self.assertEqual([], self.later_lines("upload 72", 1))  # one result each

        # A store that stopped reading: NQ_Stop still returns at once, and the upload gets no callback.
        self.store.set(final="stall")
        big = self.file_of("big.bin", 16 << 20)
        self.run_export("ptz", "724", "DZ", big)
        deadline = time.monotonic() + 30
        while not self.store.records("head", "/bkt/DZ/obj0"):
            self.assertLess(time.monotonic(), deadline, "the stalled upload never reached the store")
            time.sleep(0.1)
        time.sleep(1)
        began = time.monotonic()
        self.probe.send("stop")
        self.probe.wait_for(lambda l: l == "stopped", 20)
        self.assertLess(time.monotonic() - began, 4.0)
        self.assertEqual([], self.later_lines("upload 724", 1))


class BehaviourEndToEnd(CloudCase):
    def test_options_survive_a_new_life_and_go_in_three_batches(self):
        self.script("388A", silent=True, count=0)
        self.signed_in("bhavr")
        for i in range(30):
            self.run_export("option", str(200 + i), "plain text %d" % i if i == 7 else '{"k":%d,"s":"v"}' % i)
        db = os.path.join(self.c, "behavor", "bavior.db")
        deadline = time.monotonic() + 15
        while not (os.path.exists(db) and os.path.getsize(db) == 15600):
            self.assertLess(time.monotonic(), deadline, "bavior.db never held the 30 options")
            time.sleep(0.1)
        head = subprocess.run(["xxd", "-p", "-l", "8", db], check=True, capture_output=True, text=True).stdout
        self.assertEqual("48000000c8000000", head.strip())
        self.assertEqual("700", subprocess.run(["stat", "-c", "%a", os.path.dirname(db)], capture_output=True,
                                               text=True).stdout.strip())
        self.assertEqual("600", subprocess.run(["stat", "-c", "%a", db], capture_output=True, text=True).stdout.strip())
        self.stop_probe()
        self.assertEqual(15600, os.path.getsize(db))

        # A new life with a platform that answers.
        self.script("388A", clear=True)
        self.script("388A", 0, count=0)
        before = len(self.sent("388A"))
        self.start()
        self.probe.wait_for(lambda l: l == "4 0", 30)
        deadline = time.monotonic() + 40
        while os.path.exists(db):
            self.assertLess(time.monotonic(), deadline, "bavior.db is still there")
            time.sleep(0.2)
        records = [r for r in self.cloud.records() if r.get("method") == "388A" and isinstance(r.get("message"), dict)]
        batches = records[before:]
        self.assertEqual([12, 12, 6], [len(r["message"]["BODY"]["EmbedList"]) for r in batches])
        times = [r["time"] for r in batches]
        self.assertTrue(all(b - a >= 1.9 for a, b in zip(times, times[1:])), times)
        first = batches[0]["message"]["BODY"]
        self.assertEqual("u-bhavr-1", first["UID"])
        self.assertRegex(first["OSType"], r"^\d+$")
        self.assertEqual({"EmbedBussID": "200", "EmbedBussInf": {"k": 0, "s": "v"}}, first["EmbedList"][0])
        self.assertEqual({"EmbedBussID": "207"}, first["EmbedList"][7])


class GatewayEndToEnd(CloudCase):
    def gateway(self, *entries):
        reply = self.cloud.command(gateway=list(entries))
        self.assertTrue(reply["ok"], reply)

    def gw_records(self, path):
        return [r for r in self.cloud.records() if r.get("event") == "request" and r.get("path") == path]

    def test_console_gateway_queries(self):
        self.signed_in("gw")
        self.run_export("ability", "localhost:%d" % self.cloud.info["https_port"])
        online = "/consolegw/GetDeviceOnlineStatus"
        rows = [
            ({"kind": "json", "body": {"CODE": 0, "BODY": {"OnlineStatus": 1}}}, "1 0"),
            ({"kind": "json", "body": {"CODE": 5, "BODY": {"OnlineStatus": 1}}}, "0 5"),
            ({"kind": "notjson"}, "0 -1"),
            ({"kind": "big", "body": {"CODE": 0, "BODY": {"OnlineStatus": 1}}}, "0 -1"),
            ({"kind": "close"}, "0 -1"),
            ({"kind": "slow", "delay": 1, "body": {"CODE": 0, "BODY": {"OnlineStatus": 3}}}, "3 0"),
        ]
        for number, (entry, outcome) in enumerate(rows):
            with self.subTest(kind=entry["kind"]):
                self.gateway(entry)
                req = str(801 + number)
                self.assertEqual((req, 0), self.run_export("gw2", req, "user@x", "DID1"))
                self.assertEqual("gw2 %s %s" % (req, outcome),
                                 self.probe.wait_for(lambda l, r=req: l.startswith("gw2 %s " % r), 40))
        record = self.gw_records(online)[0]
        judged = subprocess.run(["jq", "-e", '.path=="%s" and (.body|fromjson|(has("METHOD")|not) and '
                                 '(.SEQID|type=="string") and .BODY.UserAccount=="user@x" and .BODY.DID=="DID1")'
                                 % online], input=json.dumps(record), capture_output=True, text=True)
        self.assertEqual(0, judged.returncode, record)
        # Queries take the host's resolved addresses in turn: where "localhost" gives both families, they alternate
        # (some machines' hosts file names only 127.0.0.1).
        families = [r["family"] for r in self.gw_records(online)]
        resolved = {info[0] for info in socket.getaddrinfo("localhost", 443, type=socket.SOCK_STREAM)}
        if len(resolved) == 2:
            self.assertEqual({"ipv4", "ipv6"}, set(families))
            self.assertTrue(all(a != b for a, b in zip(families, families[1:])), families)
        else:
            self.assertEqual({"ipv4" if socket.AF_INET in resolved else "ipv6"}, set(families))

        self.gateway({"kind": "json", "body": {"CODE": 0, "BODY": {"LinkNetworkMode": 2}}})
        self.run_export("gw1", "811", "user@x", "DID2")
        self.assertEqual("gw1 811 2 0", self.probe.wait_for(lambda l: l.startswith("gw1 811 ")))
        self.assertEqual(1, len(self.gw_records("/consolegw/GetDeviceLinkNetworkMode")))

        # A host that does not resolve: -1 and no callback.
        self.run_export("ability", "no-such-host.invalid")
        self.assertEqual(("812", -1), self.run_export("gw2", "812", "user@x", "DID1"))
        self.assertEqual([], self.later_lines("gw2 812", 1))


if __name__ == "__main__":
    unittest.main()
