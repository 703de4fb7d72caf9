"""The SDK (nimbal-peer-probe, local network only) against fake old-protocol devices on loopback: a device of the
user's groups connects to the legacy listener with its group secret, is answered, kept alive with checks and
reported usable (the device's connection ends only with the SDK); a device with a wrong secret gets the error answer and is disconnected; the SDK's log never shows
the user token or the group secret, which the device's capture holds."""

import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "transport", "peer"))
from e2e_peer_test import probe_lines, report  # noqa: E402

PROBE = os.environ["PROBE"]
FAKE = os.environ["FAKE_LEGACY_DEVICE"]
TOKEN = "E2eLegacyToken0123456789abcdef"
DID = "OLD_E2E_0001"
GID = "G_OLD_E2E"
SECRET = "SECRET_OLD_E2E01"


def records(path):
    return [json.loads(l) for l in open(path)] if os.path.exists(path) else []


def main():
    failures = []
    with tempfile.TemporaryDirectory() as work:
        good_log = os.path.join(work, "good.jsonl")
        bad_log = os.path.join(work, "bad.jsonl")
        err_path = os.path.join(work, "sdk.log")
        with open(err_path, "wb") as err:
            probe = subprocess.Popen([PROBE, "--work", work, "--token", TOKEN, "--device",
                                      "%s:%s:%s" % (GID, DID, SECRET), "--seconds", "40"],
                                     stdout=subprocess.PIPE, stderr=err, text=True)
            bad = subprocess.Popen([sys.executable, FAKE, "--did", DID, "--secret", "WRONG_SECRET_000",
                                    "--log", bad_log, "--deadline", "15"])
            bad.wait(timeout=30)
            good = subprocess.Popen([sys.executable, FAKE, "--did", DID, "--secret", SECRET, "--log", good_log,
                                     "--deadline", "25"])
            lines = probe_lines(probe, lambda l: l.strip() == "status %s %s 5" % (GID, DID), seconds=35)
            good.terminate()
            good.wait(timeout=10)
        if "status %s %s 5" % (GID, DID) not in lines:
            failures.append("no usable report: %r" % lines)
        b = records(bad_log)
        answers = [r for r in b if r.get("sub") == 2 and r.get("type") == 0]
        if not answers or answers[0].get("ret") != 1:
            failures.append("the wrong secret got no error answer: %r" % b)
        if not any(r.get("closed") for r in b):
            failures.append("the wrong secret was not disconnected: %r" % b)
        g = records(good_log)
        answers = [r for r in g if r.get("sub") == 2 and r.get("type") == 0]
        if not answers or answers[0].get("ret") != 0 or answers[0].get("did") != DID:
            failures.append("the device got no accepting answer: %r" % g)
        elif bytes.fromhex(answers[0]["hex"])[12:28] != SECRET.encode():
            failures.append("the answer does not carry the group secret at 12: %r" % answers[0])
        for secret in (TOKEN, SECRET, TOKEN[:19]):
            if subprocess.run(["grep", "-qF", secret, err_path]).returncode != 1:
                failures.append("the SDK's log shows %s" % secret)
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
