"""A UDP path beside a TCP slot, end to end, with nimbal-peer-probe signed in at the fake cloud, whose scripted 2011
names the fake detect server. Two roads:
  - local: the fake device on loopback announces itself, the SDK's local TCP slot comes into use, the SDK sends its
    net info 201E over it, the device answers 201F with its UDP socket, and the SDK's UDP slot runs the hole test
    with it (2022 -> 2023 -> 2024) under the device's cipher; the cloud gets a 3388 with P2PType 3 (local TCP and
    local UDP);
  - through the NAT: no device on the local network, the relay slot comes into use, the probe's NAT check is
    answered by the detect server before 201E goes (so it carries NatType, NatIP, NatPort), the device behind the
    relay answers 201F with a NAT address, and the UDP slot aimed at it comes into use: P2PType 8.
The SDK's log shows neither the user token nor the device's key.

Environment: PROBE, FAKE_DEVICE, FAKE_RELAY, FAKE_DETECT, FAKE_CLOUD, MAKE_CERTS, CERTS, WORK."""

import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "link"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "peers"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_link_test import Cloud  # noqa: E402
from e2e_peer_test import probe_lines, report  # noqa: E402
from e2e_relay_test import wait_for  # noqa: E402
from peerlib import read_json_lines  # noqa: E402

PYTHON = "/usr/bin/python3"
TOKEN = "UdpE2eUserToken0123456789abcdefg"
DID = "DEV_UDP_000000001"
GID = "G_UDP"
DEVICE_KEY = "devkey1234567890"  # the fake device's own cipher key
CONN_TOKEN = "UdpConnToken-0123456789"
RELAY_KEY = "UdpRelayKey45678"


def p2p_reports(cloud):
    """Bodies of the 3388 reports the cloud took, in order."""
    out = []
    for record in cloud.records():
        text = json.dumps(record)
        if "3388" not in text:
            continue
        for value in record.values():
            if isinstance(value, dict) and value.get("METHOD") == "3388":
                out.append(value.get("BODY") or {})
    return out


def run(tmp, road):
    """The failures of one road ("local" or "nat")."""
    failures = []
    dev_log = os.path.join(tmp, "device.jsonl")
    detect = subprocess.Popen([PYTHON, os.environ["FAKE_DETECT"], "--host", "127.0.0.1"], stdout=subprocess.PIPE,
                              text=True)
    ports = json.loads(detect.stdout.readline())
    if road == "local":
        dev = subprocess.Popen([PYTHON, os.environ["FAKE_DEVICE"], "--host", "127.0.0.2", "--did", DID, "--gid", GID,
                                "--token", TOKEN, "--log", dev_log, "--deadline", "45"])
    else:
        dev = subprocess.Popen([PYTHON, os.environ["FAKE_RELAY"], "--host", "127.0.0.3", "--did", DID,
                                "--token", TOKEN, "--conn-token", CONN_TOKEN, "--enc-key", RELAY_KEY,
                                "--enc-load", RELAY_KEY, "--udp-nat-type", "1", "--log", dev_log,
                                "--deadline", "45"])
    cloud = Cloud(tmp)
    probe = None
    try:
        cloud.command(script={"method": "2010", "code": 0, "count": 0,
                              "body": {"Domain": "", "IPv4": "127.0.0.1", "Port1": ports["port1"],
                                       "Port2": ports["port2"], "SvrToken": "svrtoken", "EncType": 0x31,
                                       "EncKey": "detectkey0123456", "EncLoad": "detectiv01234567"}})
        if road == "local":
            cloud.command(script={"method": "2012", "silent": True, "count": 0})
        else:
            listening = wait_for(dev_log, lambda r: "listening" in r)
            if listening is None:
                raise RuntimeError("the fake relay did not come up")
            media = {"Domain": "", "IPv4": "127.0.0.3", "IPv6": "", "Port": listening["listening"],
                     "ConnToken": CONN_TOKEN, "EncType": 0x31, "EncKey": RELAY_KEY, "EncLoad": RELAY_KEY}
            cloud.command(script={"method": "2012", "code": 0, "count": 0,
                                  "body": {"UserToken": TOKEN, "DID": DID, "MediaInfo": media}})
        err_path = os.path.join(tmp, "sdk.log")
        folder = os.path.join(tmp, "probe")
        os.makedirs(folder)
        with open(err_path, "wb") as err:
            probe = subprocess.Popen(
                [os.environ["PROBE"], "--work", folder, "--sign", "localhost:%d" % cloud.info["https_port"],
                 "--ca", os.path.join(os.environ["CERTS"], "ca.pem"), "--token", TOKEN,
                 "--device", "%s:%s" % (GID, DID), "--seconds", "40"],
                stdout=subprocess.PIPE, stderr=err, text=True)
            confirmed = wait_for(dev_log, lambda r: r.get("recv_udp") == "2024", 40)
            lines = probe_lines(probe, lambda line: line.startswith("p2p %s 1 " % DID), 10)
        if "status %s %s 5" % (GID, DID) not in lines:
            failures.append("no usable report: %r" % lines)
        records = read_json_lines(dev_log)
        netinfo = [r for r in records if r.get("recv") == "201E"]
        wanted = ["UPNPFlag", "UPNPIP", "UPNPPort", "LocalIP", "LocalTCPPort", "LocalUDPPort"]
        if road == "nat":
            wanted += ["NatType", "NatIP", "NatPort"]
        if not netinfo:
            failures.append("the device saw no 201E: %r" % records)
        else:
            for member in wanted:
                if member not in netinfo[0]["members"]:
                    failures.append("201E lacks %s" % member)
        requests = [r for r in records if r.get("recv_udp") == "2022"]
        if not requests or not requests[0]["from_token_ok"] or not requests[0]["to_did_ok"]:
            failures.append("no good hole request on UDP: %r" % records)
        elif requests[0]["cipher"] != 0x31:
            failures.append("the hole request is not under the device's cipher: %r" % requests[0])
        if confirmed is None or not confirmed["from_token_ok"] or not confirmed["to_did_ok"]:
            failures.append("no good confirm 2024 on UDP: %r" % records)
        types = [str(b.get("P2PType")) for b in p2p_reports(cloud)]
        if ("3" if road == "local" else "8") not in types:
            failures.append("no 3388 with the P2PType of this road: %r" % types)
        for secret in (TOKEN, DEVICE_KEY, CONN_TOKEN):
            if subprocess.run(["grep", "-qF", secret, err_path]).returncode != 1:
                failures.append("the SDK's log shows a secret (%d characters)" % len(secret))
    finally:
        if probe is not None and probe.poll() is None:
            probe.kill()
            probe.wait()
        cloud.close()
        dev.terminate()
        dev.wait(timeout=10)
        detect.terminate()
        detect.wait(timeout=10)
    return failures


def main():
    work = os.environ["WORK"]
    os.makedirs(work, exist_ok=True)
    subprocess.run(["bash", os.environ["MAKE_CERTS"], os.environ["CERTS"]], check=True, stdout=subprocess.DEVNULL)
    failures = []
    for road in ("local", "nat"):
        # The run's files stay in WORK for a look after a failure; each run starts afresh.
        tmp = os.path.join(work, road)
        shutil.rmtree(tmp, ignore_errors=True)
        os.makedirs(tmp)
        failures += ["%s: %s" % (road, f) for f in run(tmp, road)]
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
