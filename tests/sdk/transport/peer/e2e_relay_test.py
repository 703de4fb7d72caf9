"""The SDK's relay road end to end (nimbal-peer-probe signed in at the fake cloud, no device on the local network):
the SDK asks for a relay (2012), the cloud's scripted 2013 names the fake relay, the SDK sends 2018 under the
relay's cipher with ConnToken, UserToken and DID, takes 2019, tests the slot (2022 → 2023) under the device's own
cipher and reports the device usable; custom data then reaches the device through the relay unchanged, and the
SDK's log shows neither the user token nor the ConnToken nor the relay's key.

Environment: PROBE, FAKE_RELAY, FAKE_CLOUD, MAKE_CERTS, CERTS, WORK (as the link's end-to-end test)."""

import os
import subprocess
import sys
import shutil
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "link"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "peers"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_link_test import Cloud  # noqa: E402
from e2e_peer_test import probe_lines, report  # noqa: E402
from peerlib import read_json_lines  # noqa: E402

PYTHON = "/usr/bin/python3"
TOKEN = "RelayE2eUserToken0123456789abcde"  # 32 characters, a user token's length
DID = "DEV_RELAY_0000001"
GID = "G_RELAY"
CONN_TOKEN = "RelayConnToken-0123456789"
RELAY_KEY = "RelayKeyE2e45678"
RELAY_LOAD = "RelayLoadE2e5678"


def wait_for(path, match, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        for record in read_json_lines(path):
            if match(record):
                return record
        time.sleep(0.05)
    return None


def main():
    work = os.environ["WORK"]
    os.makedirs(work, exist_ok=True)
    subprocess.run(["bash", os.environ["MAKE_CERTS"], os.environ["CERTS"]], check=True, stdout=subprocess.DEVNULL)
    failures = []
    # The run's files stay in WORK for a look after a failure; each run starts afresh.
    tmp = os.path.join(work, "run")
    shutil.rmtree(tmp, ignore_errors=True)
    os.makedirs(tmp)
    relay_log = os.path.join(tmp, "relay.jsonl")
    out_path = os.path.join(tmp, "received.bin")
    data_path = os.path.join(tmp, "custom.bin")
    data = bytes((i * 13 + 5) & 0xFF for i in range(3000))
    with open(data_path, "wb") as f:
        f.write(data)
    relay = subprocess.Popen([PYTHON, os.environ["FAKE_RELAY"], "--host", "127.0.0.3", "--did", DID,
                              "--token", TOKEN, "--conn-token", CONN_TOKEN, "--enc-key", RELAY_KEY,
                              "--enc-load", RELAY_LOAD, "--log", relay_log, "--custom-out", out_path,
                              "--deadline", "40"])
    cloud = Cloud(tmp)
    probe = None
    try:
        listening = wait_for(relay_log, lambda r: "listening" in r)
        if listening is None:
            raise RuntimeError("the fake relay did not come up")
        media = {"Domain": "", "IPv4": "127.0.0.3", "IPv6": "", "Port": listening["listening"],
                 "ConnToken": CONN_TOKEN, "EncType": 0x31, "EncKey": RELAY_KEY, "EncLoad": RELAY_LOAD}
        cloud.command(script={"method": "2012", "code": 0, "count": 0,
                              "body": {"UserToken": TOKEN, "DID": DID, "MediaInfo": media}})
        err_path = os.path.join(tmp, "sdk.log")
        folder = os.path.join(tmp, "probe")
        os.makedirs(folder)
        with open(err_path, "wb") as err:
            probe = subprocess.Popen(
                [os.environ["PROBE"], "--work", folder, "--sign", "localhost:%d" % cloud.info["https_port"],
                 "--ca", os.path.join(os.environ["CERTS"], "ca.pem"), "--token", TOKEN,
                 "--device", "%s:%s" % (GID, DID), "--custom", data_path, "--seconds", "30"],
                stdout=subprocess.PIPE, stderr=err, text=True)
            lines = probe_lines(probe, lambda line: line.startswith("custom %s " % DID) and
                                not line.startswith("custom %s -" % DID), 30)
        if "status %s %s 5" % (GID, DID) not in lines:
            failures.append("no usable report: %r" % lines)
        records = read_json_lines(relay_log)
        match = [r for r in records if r.get("recv") == "2018"]
        if not match or not (match[0]["conn_token_ok"] and match[0]["token_ok"] and match[0]["did_ok"]):
            failures.append("no good 2018 at the relay: %r" % records)
        elif match[0]["cipher"] != 0x31:
            failures.append("2018 not under the relay's cipher: %r" % match[0])
        tests = [r for r in records if r.get("recv") == "2022"]
        if not tests or not tests[0]["from_token_ok"] or not tests[0]["to_did_ok"]:
            failures.append("no good hole test through the relay: %r" % records)
        got = open(out_path, "rb").read() if os.path.exists(out_path) else b""
        if got != data:
            failures.append("custom data of %d bytes arrived as %d bytes" % (len(data), len(got)))
        for secret in (TOKEN, CONN_TOKEN, RELAY_KEY):
            if subprocess.run(["grep", "-qF", secret, err_path]).returncode != 1:
                failures.append("the SDK's log shows a secret (%d characters)" % len(secret))
    finally:
        if probe is not None and probe.poll() is None:
            probe.kill()
            probe.wait()
        cloud.close()
        relay.terminate()
        relay.wait(timeout=10)
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
