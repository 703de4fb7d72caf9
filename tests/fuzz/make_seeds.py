#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets under corpus/<target>/ (run by hand; the seeds are kept in git).

Frames are built with tests/peers/peerlib; HTTP and lookup answers are recorded from the fake cloud's address
service over TLS in its answer modes. Each seed starts with the control bytes its target reads first (split
points, modes, sizes), as the target's file describes. Seeds kept by hand (regressions) are never overwritten.
"""

import os
import socket
import ssl
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "peers"))
sys.path.insert(0, os.path.join(ROOT, "tests", "peers", "fake_cloud"))

from peerlib import frames  # noqa: E402
from peerlib.ciphers import CipherRecord  # noqa: E402
from peerlib.envelope import encode_message  # noqa: E402
from address_service import AddressService  # noqa: E402

SPLIT_MID = bytes([85, 170])  # two split points at a third and two thirds


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def record_answers(modes):
    """{mode: the raw bytes the address service sent for a lookup POST with SEQID 7}."""
    certs = tempfile.mkdtemp(prefix="orv-seed-certs.")
    subprocess.run([os.path.join(ROOT, "tests", "tools", "make-test-certs.sh"), certs], check=True,
                   stdout=subprocess.DEVNULL)
    body = encode_message(0x41, 0x10, 7, {"CompanyID": "c", "AppID": "a", "CountryID": "", "SDKVersion": "1",
                                          "Proto": "DIZA"})
    request = (b"POST /districlient HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
               b"Content-Length: %d\r\n\r\n" % len(body)) + body
    context = ssl.create_default_context(cafile=os.path.join(certs, "ca.pem"))
    service = AddressService(os.path.join(certs, "server.pem"), os.path.join(certs, "server.key"), control=False,
                             deadline_s=30)
    service.start()
    answers = {}
    try:
        for mode in modes:
            service.set_mode(mode)
            with socket.create_connection(("127.0.0.1", service.port), timeout=2) as raw:
                with context.wrap_socket(raw, server_hostname="localhost") as conn:
                    conn.sendall(request)
                    data = b""
                    try:
                        while True:
                            piece = conn.recv(65536)
                            if not piece:
                                break
                            data += piece
                            if mode in ("ok", "404", "chunked", "wrong_seqid", "code", "no_body", "big2k") and \
                                    (data.endswith(b"}") or data.endswith(b"0\r\n\r\n") or data.endswith(b"here")):
                                break
                    except (socket.timeout, ssl.SSLError, OSError):
                        pass
                    answers[mode] = data
    finally:
        service.stop()
    return answers


def main():
    answers = record_answers(["ok", "wrong_seqid", "code", "no_body", "big2k", "404", "close_mid_body",
                              "no_length", "chunked", "garbage"])
    for mode, data in answers.items():
        closed = 1 if mode in ("close_mid_body", "no_length", "garbage") else 0
        write("http_answer", mode, bytes([closed]) + SPLIT_MID + data)
        head, _, body = data.partition(b"\r\n\r\n")
        if mode in ("ok", "wrong_seqid", "code", "no_body", "big2k"):
            write("lookup_answer", mode, bytes([0, 0]) + SPLIT_MID + body)
            write("json_roundtrip", "lookup_" + mode, body)
            write("log_mask", "lookup_" + mode, bytes([255]) + body)
    ok_body = answers["ok"].partition(b"\r\n\r\n")[2]
    write("lookup_answer", "ok_after_cancel", bytes([1, 0]) + SPLIT_MID + ok_body)
    write("lookup_answer", "ok_repeated_past_16k", bytes([0, 15]) + bytes([0, 200]) + ok_body)

    session = CipherRecord(0x31, b"sessionkey012345", b"sessioniv0123456")
    blowfish = CipherRecord(0x30, b"bfkey")
    heartbeat = frames.build_message_frame(0xFF, 0xFF, 3)
    redirect = frames.build_message_frame(0x41, 0x20, 9, {"Domain": "localhost", "Port": "9"})
    answer = frames.build_message_frame(0x41, 0x17, 5, code=0)
    sealed = frames.build_message_frame(0x41, 0x17, 5, code=0, record=session)
    large = frames.build_message_frame(0x33, 0x16, 11, {"List": "x" * 6000})
    undecipherable = frames.build_frame(0x11, 0x10, b"{}")
    once = bytes([0])  # the last piece comes once
    write("link_frames", "three_frames", once + SPLIT_MID + heartbeat + answer + redirect)
    write("link_frames", "junk_then_frame", once + SPLIT_MID + b"GET / HTTP/1.1\r\n#x#" + answer)
    write("link_frames", "aes_frame", once + bytes([20, 240]) + sealed + heartbeat)
    write("link_frames", "large_frame_split", once + bytes([10, 128]) + large + heartbeat)
    write("link_frames", "cannot_decipher_then_frame", once + SPLIT_MID + undecipherable + answer)
    write("link_frames", "cut_header", once + bytes([3, 4]) + answer[:5])
    # A header of the largest length, then its body from 16 copies of one piece.
    write("link_frames", "longest_frame_repeated", bytes([15, 0, 0]) + frames.build_header(0x33, 0x16, 0xFFFF) +
          b"{" + b"x" * 4500)

    write("frame_head", "whole_frame", answer)
    write("frame_head", "frame_and_more", heartbeat + answer)
    write("frame_head", "cut_body", sealed[:20])
    write("frame_head", "longest_length_cut", frames.build_header(0x33, 0x16, 0xFFFF) + b"{}")
    write("frame_head", "no_magic", b"HTTP/1.1 200 OK\r\n")

    for name, (cls, cmd, seq, body) in {
        "answer": (0x41, 0x17, 1, {"CODE": "0"}),
        "cfg_notice": (0x33, 0x16, 3, {"DID": "dev1", "Value": "1"}),
        "command_class": (0x34, 0x21, 4, {"Cmd": "x"}),
        "redirect": (0x41, 0x20, 9, {"Domain": "localhost", "IPv4": "127.0.0.1", "Port": "9"}),
        "token_invalid": (0x41, 0x22, 10, {}),
        "system_notice": (0x41, 0x24, 11, {"Type": "1", "Content": "hi"}),
        "custom_notice": (0x37, 0x44, 12, {"DID": "dev1", "Type": "2"}),
        "wechat": (0x37, 0x6C, 13, {"Status": "1"}),
        "heartbeat": (0xFF, 0xFF, 14, None),
    }.items():
        write("dispatch", name, bytes([cls, cmd]) + encode_message(cls, cmd, seq, body))

    padded = frames.pad_body(b'{"METHOD":"4117","SEQID":"5","CODE":"0"}')
    write("body_cipher", "aes", bytes([2, 2, 16]) + b"sessionkey012345" + b"sessioniv0123456" +
          session.encrypt_body(padded)[1])
    write("body_cipher", "blowfish", bytes([1, 1, 5]) + b"bfkey" + b"0" * 16 + blowfish.encrypt_body(padded)[1])
    write("body_cipher", "plain_odd_length", bytes([0, 2, 16]) + b"k" * 16 + b"v" * 16 + padded[:-3])
    write("body_cipher", "unknown_type", bytes([250, 200, 4]) + b"keyk" + b"i" * 16 + padded)

    for name, text in {"object": b'{"a":[1,2.5,-3e-7,"x\\u00e9"],"b":{"c":null,"d":true}}',
                       "numbers": b'[0,-0,2147483648,1e300,1.5e-9,123456.789]',
                       "lossy_number": b"2222222222.24", "string": b'"\\"\\\\\\/\\b"'}.items():
        write("json_roundtrip", name, text)
    for name, text in {"padded": b"aGVsbG8gd29ybGQ=", "unpadded": b"YWJjZA", "junk": b"a*b?c\xff==",
                       "long": b"QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo" * 8}.items():
        write("base64", name, text)
    for name, text in {"form": bytes([64]) + b"a b&c=d/\xe9", "tight": bytes([5]) + b"ab%%cd",
                       "empty_room": bytes([1]) + b"x"}.items():
        write("url_encode", name, text)
    for name, text in {"nested": b'{"BODY":{"UserToken":"t","List":[{"DevSecret":"s"}]},"URL":"https://h/p?q=1"}',
                       "escaped": b'{"Msg":"{\\"Password\\":\\"p\\"}"}', "broken": b'{"EncKey":"abc'}.items():
        write("log_mask", name, bytes([200]) + text)
    for name, text in {"device": b"DID_N-12ab", "day": b"2024-02-29", "file": b"rec_0001.mp4",
                       "path": b"/v1/device/list", "dots": b"..", "channel": b"2147483647"}.items():
        write("id_check", name, text)
    for name, text in {"clear": b"\x00usertoken-abc", "prefix_only": b"\x01qp1:", "pairs": b"\x02\x05A\x20=",
                       "bad_base64": b"qp1:!!!!"}.items():
        write("secret_unprotect", name, text)

    # Stream channels: items of (kind, 2-byte length, bytes); odd kinds are class-0x50 packets, even kinds class-0x21
    # messages (command byte, then the BODY text) over channels 1 live, 2 record, 3 picture, 4 log file, 5
    # time-lapse and 6 sound file.
    def item(kind, data):
        return bytes([kind]) + len(data).to_bytes(2, "big") + data

    def packet(cmd, body):
        return frames.build_header(0x50, cmd, len(body)) + body

    def piece(chan, seq, flags, ctype, payload, total=None):
        head = chan.to_bytes(2, "big") + seq.to_bytes(2, "big") + bytes([flags, ctype])
        if flags & 0x08:
            head += (len(payload) if total is None else total).to_bytes(4, "big") + (40).to_bytes(4, "big")
        return packet(0x10, head + payload)

    video = b'{"ChannelID":"1","VideoParam":{"Width":"1280","Height":"720","EncType":"1"},"AudioParam":{"EncType":"2"}}'
    write("stream_channel", "live_answer_and_frames",
          item(1, piece(1, 1, 0x1C, 0x01, b"\x00\x00\x00\x01\x65" + b"k" * 60)) + item(0, b"\x11" + video) +
          item(1, piece(1, 2, 0x28, 0x01, b"a" * 40, 80)) + item(1, piece(1, 3, 0x24, 0x01, b"b" * 40)) +
          item(1, piece(1, 4, 0x0C, 0x02, b"audio")) + item(1, piece(1, 5, 0x0C, 0x16, b'{"VideoArray":[{"CamId":1}]}')))
    write("stream_channel", "picture_and_log",
          item(0, b'\x15{"ChannelID":"3","FileSize":"3"}') + item(1, packet(0x12, b"\x00\x03\x00\x01abc")) +
          item(0, b'\x17{"ChannelID":"4","FileSize":"2","FileName":"../x"}') +
          item(0, b'\x17{"ChannelID":"4","FileSize":"2","FileName":"log.txt"}') +
          item(1, packet(0x12, b"\x00\x04\x00\x01ok")))
    write("stream_channel", "sender_acks_and_closes",
          item(0, b'\x1b{"ChannelID":"6"}') + item(1, packet(0x20, b"\x00\x06\x00\x01\x00\x01")) +
          item(1, packet(0x21, b"\x00\x06\x00\x09")) + item(1, packet(0x00, b"\x00\x02")) +
          item(0, b'\x1e{"ChannelID":"2","Code":"504"}') + item(0, b'\x10{"ChannelID":"1"}') +
          item(1, piece(1, 600, 0x18, 0x01, b"x", 0xFFFFFFF8)))

    legacy_channel_seeds()
    udp_datagram_seeds()


def udp_datagram_seeds():
    """Datagrams of a UDP slot: the hole test both ways, heartbeats, an AES-enciphered confirm, junk."""
    from peerlib.ciphers import CipherRecord as Record
    parties = {"FROM": {"Entity": 1, "ID": "FUZZ_DEV"}, "TO": {"Entity": 2, "ID": "fuzz-user-token"}}
    aes = Record(0x31, b"slotkey012345678", b"slotiv0123456789")
    write("udp_datagram", "hole_request", b"\x00" + frames.build_message_frame(0x20, 0x22, 7, {"OsType": 1},
                                                                                 head=parties))
    write("udp_datagram", "hole_answer", b"\x00" + frames.build_message_frame(0x20, 0x23, 7, code=0, head=parties))
    write("udp_datagram", "confirm_aes", b"\x01" + frames.build_message_frame(0x20, 0x24, 7, head=parties,
                                                                                record=aes))
    write("udp_datagram", "heartbeats", b"\x02" + frames.build_frame(0x00, 0x00) + frames.build_frame(0xFF, 0xFF))
    write("udp_datagram", "short_and_junk", b"\x00#$\x20\x22\x00\x40\x00")


def legacy_channel_seeds():
    """Legacy slot messages: control, command answers, hooked channel data, junk and bad lengths."""
    from peerlib import legacy
    hooked = legacy.build_legacy(5, 0, b'{"id":"77","status":"0"}')
    write("legacy_channel", "control", SPLIT_MID + legacy.test_request("G1", "FUZZ_DEV") + legacy.check(3, 1) +
          legacy.test_answer("FUZZ_DEV") + legacy.proxy_answer(0) + legacy.build_legacy(0, 3))
    write("legacy_channel", "commands", SPLIT_MID + legacy.build_legacy(4, 4, bytes(5) + b"\x01" + bytes(2) +
          b"DEV_JOINED".ljust(16, b"\0")) + legacy.build_legacy(4, 22, b"\x00\x00\x01\x02\x00\x00") +
          legacy.build_legacy(4, 6, bytes(516), 9) + legacy.build_legacy(1, 1, b"data", 0x1234))
    write("legacy_channel", "junk_and_hooks", bytes([10, 250]) + b"x#y#" + hooked + legacy.build_legacy(8, 0, b"a") +
          legacy.build_legacy(6, 0, b"b" * 4088))
    write("legacy_channel", "bad_lengths", SPLIT_MID + hooked + b"\x23\x00\x05\x00\x00\x03\x00\x00" + hooked +
          b"\x23\x00\x00\x01\x00\x64\x00\x00" + bytes(92))


if __name__ == "__main__":
    main()
