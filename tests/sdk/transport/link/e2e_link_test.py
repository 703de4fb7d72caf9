"""End to end, on the real clock: the SDK (nimbal-probe) against the fake cloud (lookup over HTTPS, link over TCP).

Arguments come from the environment: PROBE (the nimbal-probe program), FAKE_CLOUD (fake_cloud.py), MAKE_CERTS
(make-test-certs.sh), CERTS (the folder it fills), WORK (a scratch folder).
"""

import json
import os
import queue
import re
import socket
import subprocess
import sys
import threading
import time
import unittest

PYTHON = "/usr/bin/python3"
LINE = re.compile(r"^(-?\d+) (-?\d+)$")


class Cloud:
    def __init__(self, work):
        self.ready = os.path.join(work, "cloud.ready")
        self.log = os.path.join(work, "cloud.log")
        for path in (self.ready, self.log):
            if os.path.exists(path):
                os.remove(path)
        certs = os.environ["CERTS"]
        self.proc = subprocess.Popen(
            [PYTHON, os.environ["FAKE_CLOUD"], "--cert", os.path.join(certs, "server.pem"), "--key",
             os.path.join(certs, "server.key"), "--log", self.log, "--deadline", "90", "--timeout", "5",
             "--ready-file", self.ready], stdout=subprocess.DEVNULL, env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
        deadline = time.monotonic() + 10
        while not os.path.exists(self.ready):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise RuntimeError("the fake cloud did not come up")
            time.sleep(0.05)
        with open(self.ready, encoding="utf-8") as handle:
            self.info = json.load(handle)
        self.control = socket.create_connection(("127.0.0.1", self.info["control_port"]), timeout=10)
        self.stream = self.control.makefile("rwb")

    def command(self, **command):
        self.stream.write((json.dumps(command) + "\n").encode("utf-8"))
        self.stream.flush()
        return json.loads(self.stream.readline().decode("utf-8"))

    def records(self):
        out = []
        with open(self.log, encoding="utf-8") as handle:
            for line in handle:
                if line.endswith("\n"):
                    out.append(json.loads(line))
        return out

    def close(self):
        try:
            self.command(stop=True)
        except (OSError, ValueError):
            pass
        self.control.close()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Probe:
    TOKEN = "probe-token-e2e-0123456789abcdef"

    def __init__(self, work, https_port):
        folder = os.path.join(work, "probe")
        os.makedirs(folder, exist_ok=True)
        self.stderr_path = os.path.join(work, "probe.err")
        self.stderr = open(self.stderr_path, "wb")
        self.proc = subprocess.Popen(
            [os.environ["PROBE"], "--work", folder, "--sign", "localhost:%d" % https_port, "--ca",
             os.path.join(os.environ["CERTS"], "ca.pem"), "--token", self.TOKEN, "--seconds", "80"],
            stdout=subprocess.PIPE, stderr=self.stderr)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            match = LINE.match(raw.decode("utf-8", "replace").strip())
            if match:
                self.lines.put((time.monotonic(), int(match.group(1)), int(match.group(2))))

    def expect(self, wanted, within_s):
        """Waits for the status lines in `wanted` in this order (others may come between); their arrival times."""
        times = []
        deadline = time.monotonic() + within_s
        for status in wanted:
            while True:
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise AssertionError("no %r within %.1f s; seen %r" % (status, within_s, self.seen))
                try:
                    at, a, b = self.lines.get(timeout=remaining)
                except queue.Empty:
                    continue
                self.seen.append((a, b))
                if (a, b) == status:
                    times.append(at)
                    break
        return times

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.stderr.close()
        with open(self.stderr_path, "rb") as handle:
            return handle.read().decode("utf-8", "replace")


def setUpModule():
    subprocess.run(["bash", os.environ["MAKE_CERTS"], os.environ["CERTS"]], check=True, stdout=subprocess.DEVNULL)


class LinkEndToEnd(unittest.TestCase):
    def setUp(self):
        self.work = os.environ["WORK"]
        os.makedirs(self.work, exist_ok=True)
        self.cloud = Cloud(self.work)
        self.probe = Probe(self.work, self.cloud.info["https_port"])

    def tearDown(self):
        log = self.probe.close()
        stats = self.cloud.command(stats=True)["stats"]
        self.cloud.close()
        for secret in [Probe.TOKEN] + stats["secrets"]:
            self.assertNotIn(secret, log, "a secret reached the SDK's log")

    def test_link_comes_up_beats_reconnects_follows_a_redirect_and_loses_its_token(self):
        started = time.monotonic()
        self.probe.expect([(1, 0), (2, 0), (4, 0)], 5.0)
        self.assertLess(time.monotonic() - started, 5.0)

        # Heartbeats at TimeOut 5 come about 6 s apart.
        time.sleep(13.5)
        stats = self.cloud.command(stats=True)["stats"]
        beats = stats["heartbeats"]
        self.assertGreaterEqual(len(beats), 2, stats)
        for gap in (b - a for a, b in zip(beats, beats[1:])):
            self.assertTrue(5.5 <= gap <= 6.8, "heartbeat gap %.2f s" % gap)
        records = self.cloud.records()
        posts = [r for r in records if r.get("event") == "request" and r.get("path") == "/districlient"]
        self.assertEqual(1, len(posts))
        tokens = [r for r in records if r.get("method") == "4116"]
        self.assertEqual(1, len(tokens))
        self.assertEqual(Probe.TOKEN, tokens[0]["message"]["BODY"]["UserToken"])

        # The link server goes away: down once and a first reconnect at once (the sign-in zeroed the attempts).
        self.cloud.command(link="stop")
        down, first = self.probe.expect([(0, 0), (1, 0)], 3.0)
        self.assertLess(first - down, 1.0)
        time.sleep(1.0)
        self.cloud.command(link="start")
        up, signed = self.probe.expect([(2, 0), (4, 0)], 8.0)
        self.assertGreater(up - first, 2.0, "the next attempt waits 3 s per failed attempt")

        # A redirect: acknowledged, then the link signs in on the second port under its new cipher.
        self.assertTrue(self.cloud.command(push="redirect")["ok"])
        self.probe.expect([(1, 0), (2, 0), (4, 0)], 8.0)
        stats = self.cloud.command(stats=True)["stats"]
        self.assertIn("4121", stats["acks"])
        self.assertIn(self.cloud.info["second_port"], stats["authed_ports"])

        # A system notice and a 5000-byte frame in two writes: the notice is acknowledged, the link stays up.
        self.assertTrue(self.cloud.command(push="system")["ok"])
        self.assertTrue(self.cloud.command(push="big")["ok"])
        deadline = time.monotonic() + 3.0
        while "4125" not in self.cloud.command(stats=True)["stats"]["acks"] and time.monotonic() < deadline:
            time.sleep(0.1)
        stats = self.cloud.command(stats=True)["stats"]
        self.assertIn("4125", stats["acks"])

        # The token is declared invalid: (4, 2008) and no further 4116.
        sent = len(stats["tokens"])
        self.assertTrue(self.cloud.command(push="token_invalid")["ok"])
        self.probe.expect([(4, 2008)], 5.0)
        time.sleep(7.0)
        stats = self.cloud.command(stats=True)["stats"]
        self.assertIn("4123", stats["acks"])
        self.assertEqual(sent, len(stats["tokens"]))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
