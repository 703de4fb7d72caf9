"""The SDK (nimbal-peer-probe, local network only) against the fake device on loopback: the device announces itself,
the SDK connects and sends 3114 under the DID key, takes 3115, reports the device usable and delivers custom data of
4079 and 4080 bytes unchanged; the SDK's log never shows the user token."""

import json
import os
import signal
import subprocess
import sys
import tempfile
import time

PROBE = os.environ.get("PROBE", "")
FAKE_DEVICE = os.environ.get("FAKE_DEVICE", "")  # both empty when another test imports the helpers
TOKEN = "E2eUserToken0123456789abcdefXYZ"
DID = "DEV_E2E_000000001"
GID = "G_E2E"


def probe_lines(probe, done, seconds=25):
    """The probe's output lines: read until `done` accepts one (or the time is up), then the probe is stopped and
    the rest collected."""
    lines = []
    deadline = time.time() + seconds
    while time.time() < deadline:
        line = probe.stdout.readline()
        if not line:
            break
        lines.append(line.strip())
        if done(line):
            break
    time.sleep(1.0)  # let the send thread and the peer finish
    probe.send_signal(signal.SIGTERM)
    rest, _ = probe.communicate(timeout=20)
    return lines + [l for l in rest.splitlines() if l]


def report(failures):
    """Prints the failures and gives the exit status."""
    for f in failures:
        print("FAIL", f)
    print("ok" if not failures else "%d failures" % len(failures))
    return 1 if failures else 0


def run(size, work):
    data_path = os.path.join(work, "custom-%d.bin" % size)
    out_path = os.path.join(work, "received-%d.bin" % size)
    log_path = os.path.join(work, "device-%d.jsonl" % size)
    with open(data_path, "wb") as f:
        f.write(bytes((i * 7 + 1) & 0xFF for i in range(size)))
    dev = subprocess.Popen([sys.executable, FAKE_DEVICE, "--host", "127.0.0.2", "--did", DID, "--gid", GID,
                            "--token", TOKEN, "--log", log_path, "--custom-out", out_path, "--deadline", "30"])
    err_path = os.path.join(work, "sdk-%d.log" % size)
    with open(err_path, "wb") as err:
        probe = subprocess.Popen([PROBE, "--work", work, "--token", TOKEN, "--device", "%s:%s" % (GID, DID),
                                  "--custom", data_path, "--seconds", "25"],
                                 stdout=subprocess.PIPE, stderr=err, text=True)
        lines = probe_lines(probe, lambda line: line.startswith("custom %s %d" % (DID, size + 8)))
    dev.terminate()
    dev.wait(timeout=10)
    failures = []
    if "status %s %s 5" % (GID, DID) not in lines:
        failures.append("no usable report: %r" % lines)
    records = [json.loads(l) for l in open(log_path)]
    req = [r for r in records if r.get("recv") == "3114"]
    if not req:
        failures.append("the device saw no 3114: %r" % records)
    else:
        r = req[0]
        if r["cipher"] != 0x31 or not r["token_ok"]:
            failures.append("3114 not under the DID key or without the token: %r" % r)
        for m in ("UserToken", "OsType", "SDKVersion", "EncType", "EncKey", "EncLoad"):
            if m not in r["members"]:
                failures.append("3114 lacks %s" % m)
    got = open(out_path, "rb").read() if os.path.exists(out_path) else b""
    if got != open(data_path, "rb").read():
        failures.append("custom data of %d bytes arrived as %d bytes" % (size, len(got)))
    if subprocess.run(["grep", "-qF", TOKEN, err_path]).returncode != 1:
        failures.append("the SDK's log shows the user token")
    return failures


def main():
    failures = []
    with tempfile.TemporaryDirectory() as work:
        for size in (4079, 4080):
            failures += ["%d: %s" % (size, f) for f in run(size, work)]
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
