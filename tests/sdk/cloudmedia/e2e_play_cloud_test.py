#!/usr/bin/env python3
"""mdtool play-cloud and cloud-list end to end over the real libnimbal: signed in with a token at the fake cloud, whose
media store answers the day's slice list (3616) and the slice's descriptor (3618, pointing at the object store), the
cloud stream of one 20 s slice (key frames every 5 s) played from 10:00:13 through the exports only.

Judged: the slice-list request's BODY; status (1, 0) first; the frames decode to the source's framemd5 from the key
frame at 10:00:10; the store sees exactly one GET with "Range: bytes=<p>-<ms-1>" and the three signing headers.
A second run over the same folders plays from the local copy: no 3616, no 3618, no GET; the .des holds neither
EncKey nor EncLoad and the .data equals the object from p on. No signing value, EncKey or EncLoad is found in the
folders or in what mdtool and the SDK wrote.

The lists: 70 slices of a day give two 3616 requests (the second from the 60th StartTime, whose repeat is skipped);
Duration 0 is left out and 900 becomes 30; the calendar lists the days newest first. A notice 0x37/106 of the
platform is answered "376B" with its SEQID and CODE 0 and its slice is in the next list of the day.
Pictures by time (mdtool cloud-file, 361C): stored whole and asked once; CODE 2018 for an old time gives 1155 and is
not asked again.

Environment: MDTOOL, FAKE_CLOUD, FAKE_STORE, MAKE_SLICES, MAKE_CERTS, CERTS.
"""
import datetime
import glob
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

MDTOOL = os.environ["MDTOOL"]
CERTS = os.environ["CERTS"]
DID = "ORVCLOUD00000001"
TOKEN = "tok-cloud-SECRET-0123456789abcd"
SECRETS = ["SECRET-ENCKEY-7", "SECRET-ENCLOAD-7", "SECRET-SHA-7", "SECRET-AUTH-7", "SECRET-DATE-7"]
SIGNING = ["x-amz-content-sha256", "Authorization", "X-Amz-Date"]


def run(*args):
    return subprocess.run(list(args), check=True, capture_output=True, timeout=300).stdout


def hashes(path):
    out = run("ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "framemd5", "-")
    return [l.split(b",")[-1].strip() for l in out.splitlines() if not l.startswith(b"#")]


def json_lines(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(l) for l in f if l.endswith("\n")]


def start(args, ready):
    proc = subprocess.Popen([sys.executable] + args, stdout=subprocess.DEVNULL,
                            env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
    deadline = time.monotonic() + 15
    while not os.path.exists(ready):
        if time.monotonic() > deadline or proc.poll() is not None:
            raise RuntimeError("%s did not come up" % args[0])
        time.sleep(0.05)
    with open(ready, encoding="utf-8") as f:
        return proc, json.loads(f.readline())


class PlayCloudTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.d = cls.tmp.name
        subprocess.run(["bash", os.environ["MAKE_CERTS"], CERTS], check=True, stdout=subprocess.DEVNULL)
        made = json.loads(run(sys.executable, os.environ["MAKE_SLICES"], "slice", f"{d}/slice", "20", "0"))
        cls.ms = made["ms"]
        with open(f"{d}/slice/des.json", encoding="utf-8") as f:
            cls.des = json.load(f)
        os.makedirs(f"{d}/objects/obj")
        os.link(f"{d}/slice/object", f"{d}/objects/obj/slice1")
        cls.store_log = f"{d}/store.log"
        cls.store, cls.store_ports = start([os.environ["FAKE_STORE"], "--certs", CERTS, "--objects", f"{d}/objects",
                                            "--log", cls.store_log, "--ready", f"{d}/store.ready", "--deadline", "200"],
                                           f"{d}/store.ready")
        cls.cloud_log = f"{d}/cloud.log"
        cls.cloud, cls.info = start([os.environ["FAKE_CLOUD"], "--cert", f"{CERTS}/server.pem", "--key",
                                     f"{CERTS}/server.key", "--log", cls.cloud_log, "--deadline", "200",
                                     "--ready-file", f"{d}/cloud.ready"], f"{d}/cloud.ready")
        # A day within any loop period: yesterday, local time (TZ is pinned).
        cls.day = (datetime.date.today() - datetime.timedelta(days=1)).isoformat()
        data = {"Path": "obj/slice1", "Host": "localhost:%d" % cls.store_ports["tls_port"], SIGNING[0]: SECRETS[2],
                SIGNING[1]: "AWS4 " + SECRETS[3], SIGNING[2]: SECRETS[4]}
        cls.command({"cloud_media": [
            {"did": DID, "slices": [{"StartTime": cls.day + " 10:00:00", "Duration": 20, "FileID": "S1"}]},
            {"files": {"S1": {"Description": cls.des, "Data": data,
                              "EncInfo": {"EncType": 1, "EncKey": SECRETS[0], "EncLoad": SECRETS[1]}}}}]})

    @classmethod
    def tearDownClass(cls):
        try:
            cls.command({"stop": True})
        except (OSError, ValueError):
            pass  # the cloud may close the control connection before its answer to a stop
        for proc in (cls.cloud, cls.store):
            proc.terminate()
            proc.wait(timeout=10)
        cls.tmp.cleanup()

    @classmethod
    def command(cls, command):
        with socket.create_connection(("127.0.0.1", cls.info["control_port"]), timeout=10) as s:
            s.sendall((json.dumps(command) + "\n").encode())
            reply = json.loads(s.makefile("rb").readline())
        assert reply["ok"], reply
        return reply

    def play(self, name):
        d = self.d
        os.makedirs(f"{d}/work", exist_ok=True)
        with open(f"{d}/{name}.err", "wb") as err:
            out = subprocess.run([MDTOOL, "play-cloud", "--work", f"{d}/work", "--ca", f"{CERTS}/ca.pem", "--sign",
                                  "localhost:%d" % self.info["https_port"], "--token", TOKEN, "--uid", "u-cloud-1",
                                  "--did", DID, "--time", self.day + " 10:00:13", "--out", f"{d}/{name}.h264",
                                  "--seconds", "60"], stdout=subprocess.PIPE, stderr=err, text=True, timeout=120)
        self.assertEqual(0, out.returncode, out.stdout[-2000:])
        return [l.split()[2:] for l in out.stdout.splitlines() if l.startswith("status ")]

    def requests(self, method, **body):
        """The recorded requests of a METHOD whose BODY holds the given members."""
        return [r["message"] for r in json_lines(self.cloud_log)
                if r.get("method") == method and isinstance(r.get("message"), dict) and
                all(r["message"].get("BODY", {}).get(k) == v for k, v in body.items())]

    def gets(self, path):
        return [r for r in json_lines(self.store_log) if r.get("event") == "get" and r.get("path") == path]

    def test_plays_from_the_key_frame_then_again_from_the_local_copy(self):
        d = self.d
        statuses = self.play("first")
        self.assertEqual(["1", "0"], statuses[0])
        self.assertEqual("10", statuses[-1][0], statuses)
        lists = self.requests("3616", DID=DID)
        self.assertEqual(1, len(lists))
        self.assertEqual(["FileType", "DID", "PageSize", "Date"], list(lists[0]["BODY"]))
        self.assertEqual({"FileType": "1", "DID": DID, "PageSize": "60", "Date": self.day + " 00:00:00"},
                         lists[0]["BODY"])
        self.assertEqual(1, len(self.requests("3618", FileID="S1")))
        want = hashes(f"{d}/slice/source.h264")[250:]
        self.assertTrue(want)
        self.assertEqual(want, hashes(f"{d}/first.h264"))
        gets = self.gets("obj/slice1")
        self.assertEqual(1, len(gets), gets)
        p = self.des["index"][2]["p"]
        headers = dict(gets[0]["headers"])
        self.assertEqual("bytes=%d-%d" % (p, self.ms - 1), headers.get("Range"))
        self.assertEqual(3, len([n for n in headers if n in SIGNING]))

        # The second run finds the slice list, the descriptor and the slice in its folders.
        open(self.store_log, "w").close()
        statuses = self.play("second")
        self.assertEqual(["1", "0"], statuses[0])
        self.assertEqual((1, 1), (len(self.requests("3616", DID=DID)), len(self.requests("3618", FileID="S1"))))
        self.assertEqual([], self.gets("obj/slice1"))
        self.assertEqual(want, hashes(f"{d}/second.h264"))
        day = glob.glob(f"{d}/work/**/{DID}/{self.day}", recursive=True)
        self.assertEqual(1, len(day), day)
        with open(f"{day[0]}/S1.data", "rb") as f, open(f"{d}/slice/object", "rb") as g:
            self.assertTrue(f.read() == g.read()[p:], "the local copy differs from the object from p on")
        for secret in SECRETS + [TOKEN]:
            found = subprocess.run(["grep", "-rF", secret, f"{d}/work", f"{d}/first.err", f"{d}/second.err"],
                                   capture_output=True)
            self.assertEqual(1, found.returncode, "%s found: %r" % (secret, found.stdout[:300]))

    def test_lists_page_by_sixty_from_the_last_start_and_take_a_notice_from_the_platform(self):
        d, did = self.d, "ORVCLOUD00000002"
        base = datetime.datetime.fromisoformat(self.day + " 08:00:00")
        slices = [{"StartTime": str(base + datetime.timedelta(minutes=i)), "Duration": 60, "FileID": "L%02d" % i}
                  for i in range(70)]
        slices[65]["Duration"] = 0
        slices[66]["Duration"] = 900
        older = (datetime.date.fromisoformat(self.day) - datetime.timedelta(days=2)).isoformat()
        slices.append({"StartTime": older + " 09:00:00", "Duration": 60, "FileID": "OLD1"})
        self.command({"cloud_media": {"did": did, "slices": slices}})
        os.makedirs(f"{d}/work-list", exist_ok=True)
        err = open(f"{d}/list.err", "wb")
        self.addCleanup(err.close)
        tool = subprocess.Popen([MDTOOL, "cloud-list", "--work", f"{d}/work-list", "--ca", f"{CERTS}/ca.pem", "--sign",
                                 "localhost:%d" % self.info["https_port"], "--token", TOKEN, "--uid", "u-cloud-2",
                                 "--did", did, "--day", self.day, "--calendar", older[:8] + "01", "--again", "1",
                                 "--seconds", "60"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=err, text=True)
        try:
            lines = []
            for line in tool.stdout:
                lines.append(line.strip())
                if line.strip() == "ready":
                    break
            self.assertEqual("ready", lines[-1], lines[-5:])
            self.assertIn("calendar 2 0 %s %s" % (self.day, older), lines)
            want = [(s["StartTime"], 30 if s["Duration"] == 900 else s["Duration"]) for s in slices[:70]
                    if s["Duration"] != 0]
            got = [(" ".join(l.split()[1:3]), int(l.split()[3])) for l in lines if l.startswith("slice ")]
            self.assertEqual(want, got)
            self.assertIn("slices 1 0 69", lines)
            dates = [m["BODY"]["Date"] for m in self.requests("3616", DID=did)]
            self.assertEqual([self.day + " 00:00:00", slices[59]["StartTime"]], dates)

            # The platform's notice of a new slice: answered with its SEQID and merged into the next list.
            reply = self.command({"push": {"class": "0x37", "cmd": 106, "seqid": 4242, "body": {
                "DID": did, "Events": [{"StartTime": self.day + " 20:00:00", "Duration": 45, "FileID": "N1"}]}}})
            self.assertTrue(reply["ok"])
            deadline = time.monotonic() + 10
            acks = []
            while not acks and time.monotonic() < deadline:
                acks = [a for a in self.command({"stats": True})["stats"]["acknowledgements"]
                        if a["METHOD"] == "376B"]
                time.sleep(0.1)
            self.assertEqual([("4242", "0")], [(str(a["SEQID"]), str(a["CODE"])) for a in acks])
            out, _ = tool.communicate("go\n", timeout=60)
        finally:
            if tool.poll() is None:
                tool.kill()
                tool.wait()
        self.assertEqual(0, tool.returncode)
        second = out.splitlines()
        self.assertIn("slices 3 0 70", second)
        self.assertIn("slice %s 20:00:00 45" % self.day, second)

    def test_pictures_by_time_are_fetched_once_and_an_old_refusal_is_kept(self):
        d, did = self.d, "ORVCLOUD00000003"
        with open(f"{d}/objects/obj/pic1", "wb") as f:
            f.write(os.urandom(30000))
        when, old = self.day + " 10:20:30", "2024-05-01 08:00:00"
        self.command({"cloud_media": {"by_time": {did: {
            when: {"DownUrl": "https://localhost:%d/obj/pic1" % self.store_ports["tls_port"], "FileID": "PIC1"},
            old: {"code": 2018}}}}})
        os.makedirs(f"{d}/work-file", exist_ok=True)

        def fetch(at):
            out = subprocess.run([MDTOOL, "cloud-file", "--work", f"{d}/work-file", "--ca", f"{CERTS}/ca.pem", "--sign",
                                  "localhost:%d" % self.info["https_port"], "--token", TOKEN, "--uid", "u-cloud-3",
                                  "--did", did, "--time", at, "--seconds", "30"], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True, timeout=90)
            return [l for l in out.stdout.splitlines() if l.startswith("file ")]

        for run_no in (1, 2):
            with self.subTest(run=run_no):
                got = fetch(when)
                self.assertEqual(1, len(got), got)
                path = got[0].split()[2]
                self.assertTrue(got[0].endswith(" 0") and path.endswith(f"/{did}/{self.day}/PIC1.data"), got)
                with open(path, "rb") as f, open(f"{d}/objects/obj/pic1", "rb") as g:
                    self.assertTrue(f.read() == g.read(), "the picture differs from the object")
                self.assertEqual(1, len(self.requests("361C", DID=did, Date=when)), "asked once, then cached")
        for run_no in (1, 2):
            with self.subTest(old=run_no):
                self.assertEqual(["file 1 null 1155"], fetch(old))
                self.assertEqual(1, len(self.requests("361C", DID=did, Date=old)), "the refusal is kept")


if __name__ == "__main__":
    unittest.main()
