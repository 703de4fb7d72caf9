"""Fake relay of the current protocol, written from the message formats alone.

It listens on TCP at its own loopback address (--port, 0 picks one; the first log line gives it as "listening").
On a connection it:
  - deciphers the SDK's match request 2018 {ConnToken, UserToken, DID} with the relay's cipher (--enc-type,
    --enc-key, --enc-load, the MediaInfo cipher the platform handed out) and checks the three members (logging
    whether they matched, never the tokens themselves);
  - answers 2019 CODE 0 {DID, SDKVersion, EncType, EncKey, EncLoad} under the relay's cipher, the Enc* members
    being the device's own cipher; CODE 400 when a member did not match or with --refuse; nothing with --silent;
  - from then on speaks as the device behind it (the fake device's handling: heartbeats, custom data), and answers
    the hole-test request 2022 with 2023 CODE 0, FROM the device, TO the request's FROM.
Stops by itself at its deadline.

    python3 fake_relay.py --host 127.0.0.3 --port 0 --did DID --token TOKEN --conn-token CT --enc-key K --log r.jsonl
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_device import Device, add_device_arguments  # noqa: E402
from peerlib.ciphers import CipherRecord  # noqa: E402
from peerlib.envelope import as_int  # noqa: E402
from peerlib.frames import build_message_frame  # noqa: E402
from peerlib.peer import check_bind_host  # noqa: E402

NAT_CLASS = 0x20
ENTITY_DEVICE = 1


def entity_of(block):
    """The entity kind of a FROM or TO block; None when it is missing or no number."""
    try:
        return as_int(block.get("Entity"))
    except (TypeError, ValueError):
        return None


class Relay(Device):
    def __init__(self, a):
        super().__init__(a)
        self.relay = CipherRecord(a.enc_type, a.enc_key, a.enc_load)

    def on_match(self, conn, frame):
        msg = self.read_message(frame, self.relay)
        if msg is None:
            return
        body = msg.body or {}
        checks = {"conn_token_ok": body.get("ConnToken") == self.a.conn_token,
                  "token_ok": body.get("UserToken") == self.a.token,
                  "did_ok": body.get("DID") == self.a.did}
        self.log.write(dict({"recv": "2018", "cipher": frame.cipher, "members": sorted(body.keys())}, **checks))
        if self.a.silent:
            return
        if self.a.refuse or not all(checks.values()):
            conn.sendall(build_message_frame(NAT_CLASS, 0x19, msg.seqid or 0, None, 400, record=self.relay))
            self.log.write({"sent": "2019", "code": 400})
            return
        answer = {"DID": self.a.did, "SDKVersion": 1}
        answer.update(self.own.json_members())
        conn.sendall(build_message_frame(NAT_CLASS, 0x19, msg.seqid or 0, answer, 0, record=self.relay))
        self.log.write({"sent": "2019", "code": 0})

    def on_hole_test(self, conn, frame):
        msg = self.read_message(frame, self.own)
        if msg is None:
            return
        sender = msg.get("FROM") or {}
        target = msg.get("TO") or {}
        self.log.write({"recv": "2022", "cipher": frame.cipher,
                        "from_entity": entity_of(sender), "from_token_ok": sender.get("ID") == self.a.token,
                        "to_entity": entity_of(target), "to_did_ok": target.get("ID") == self.a.did})
        head = {"FROM": {"Entity": ENTITY_DEVICE, "ID": self.a.did}, "TO": sender}
        conn.sendall(build_message_frame(NAT_CLASS, 0x23, msg.seqid or 0, None, 0, head=head, record=self.own))
        self.log.write({"sent": "2023"})

    def on_other(self, conn, frame):
        if frame.cls == NAT_CLASS and frame.cmd == 0x18:
            self.on_match(conn, frame)
        elif frame.cls == NAT_CLASS and frame.cmd == 0x22:
            self.on_hole_test(conn, frame)
        else:
            super().on_other(conn, frame)

    def run(self):
        lsn = self.listen(self.a.port)
        self.log.write({"listening": lsn.getsockname()[1]})
        self.accept_all(lsn)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", default="127.0.0.3")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--did", required=True)
    ap.add_argument("--token", required=True)
    ap.add_argument("--conn-token", required=True)
    ap.add_argument("--enc-type", type=lambda v: int(v, 0), default=0x31)
    ap.add_argument("--enc-key", default="")
    ap.add_argument("--enc-load", default="")
    add_device_arguments(ap)
    a = ap.parse_args()
    check_bind_host(a.host)
    Relay(a).run()


if __name__ == "__main__":
    main()
