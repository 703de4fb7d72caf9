#!/usr/bin/env python3
"""A NAT detect server for the SDK's NAT test, on two UDP ports of one address, from the message formats alone.

NAT test 201A on either port is answered with 201B {"NatIP", "Port"}: the address and port the datagram came from
(mode "cone"), or, on the second port, the port plus one (mode "symmetric": a NAT that maps each destination apart);
mode "silent" answers nothing. The cone check 201C on the first port is answered by a 2020 {"Type": TYPE} from a third
socket, as another address of the server would send it. Datagrams whose SvrToken is not the token are ignored.
Bodies are padded and enciphered with the record given (AES-128-CBC by default).

It prints one JSON line {"port1", "port2", "pid"} when ready, then one JSON line per datagram it takes or refuses.
"""
import argparse
import json
import os
import select
import socket
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__))))

from peerlib.ciphers import CipherRecord  # noqa: E402
from peerlib.frames import build_message_frame, parse_header  # noqa: E402
from peerlib.envelope import parse_message  # noqa: E402


def log(**entry):
    print(json.dumps(entry), flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--mode", choices=("cone", "symmetric", "silent"), default="cone")
    ap.add_argument("--token", default="svrtoken")
    ap.add_argument("--enc-type", type=int, default=0x31)
    ap.add_argument("--key", default="detectkey0123456")
    ap.add_argument("--iv", default="detectiv01234567")
    ap.add_argument("--cone-type", default="1")
    args = ap.parse_args()
    record = CipherRecord(args.enc_type, args.key.encode(), args.iv.encode())
    socks = []
    for _ in range(3):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((args.host, 0))
        socks.append(s)
    port1, port2 = socks[0].getsockname()[1], socks[1].getsockname()[1]
    log(port1=port1, port2=port2, pid=os.getpid())
    while True:
        readable, _, _ = select.select(socks[:2], [], [], 60)
        if not readable:
            return
        for s in readable:
            data, src = s.recvfrom(2048)
            which = 1 if s is socks[0] else 2
            try:
                head = parse_header(data)
                body = record.decrypt_body(head.cipher, data[8:8 + head.length])
                msg = parse_message(body)
            except ValueError as e:
                log(port=which, refused=str(e))
                continue
            token = (msg.body or {}).get("SvrToken")
            log(port=which, method=msg.method, seqid=msg.seqid, cipher=head.cipher, token_ok=token == args.token)
            if token != args.token or args.mode == "silent":
                continue
            if msg.method == "201A":
                mapped = src[1] + 1 if args.mode == "symmetric" and which == 2 else src[1]
                s.sendto(build_message_frame(0x20, 0x1B, msg.seqid, {"NatIP": src[0], "Port": mapped}, code=0,
                                             record=record), src)
            elif msg.method == "201C" and which == 1:
                socks[2].sendto(build_message_frame(0x20, 0x20, msg.seqid, {"Type": args.cone_type},
                                                    record=record), src)


if __name__ == "__main__":
    main()
