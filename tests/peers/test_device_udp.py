import socket
import types
import unittest

from device_udp import UdpSide, on_netinfo
from peerlib.ciphers import CipherRecord
from peerlib.envelope import parse_message
from peerlib.frames import FrameReader, build_frame, build_message_frame, parse_header

DID = "DEV_UDP_1"
TOKEN = "UserToken0123456789"


class Log:
    def __init__(self):
        self.records = []

    def write(self, record):
        self.records.append(record)


def device(**switches):
    a = types.SimpleNamespace(host="127.0.0.1", did=DID, token=TOKEN, deadline=10.0, udp_nat_type=0,
                              udp_silent=False)
    a.__dict__.update(switches)
    d = types.SimpleNamespace(a=a, log=Log(), own=CipherRecord(0x31, b"devkey1234567890", b"deviv12345678901"))
    d.read_message = lambda frame, record: frame.message(record)
    return d


class NetInfoAndHoleTest(unittest.TestCase):
    def setUp(self):
        self.sdk = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sdk.bind(("127.0.0.1", 0))
        self.sdk.settimeout(2.0)

    def tearDown(self):
        self.sdk.close()

    def exchange(self, d, cmd, head, code=None):
        side = d.__dict__.setdefault("udp_side", UdpSide(d))
        self.sdk.sendto(build_message_frame(0x20, cmd, 7, None, code, head=head, record=d.own),
                        ("127.0.0.1", side.port))
        data = self.sdk.recv(2048)
        head = parse_header(data)
        return head, parse_message(d.own.decrypt_body(head.cipher, data[8:8 + head.length]))

    def test_net_info_is_answered_with_the_devices_udp_socket(self):
        d = device(udp_nat_type=2)
        tcp, far = socket.socketpair()
        reader = FrameReader()
        frame = next(iter(reader.feed(build_message_frame(0x20, 0x1E, 5, {"LocalUDPPort": 8000}, record=d.own))))
        self.assertTrue(on_netinfo(d, tcp, frame))
        (answer,) = list(FrameReader().feed(far.recv(4096)))
        body = answer.message(d.own).body
        self.assertEqual(answer.method, "201F")
        self.assertEqual(body["LocalUDPPort"], str(d.udp_side.port))
        self.assertEqual((body["NatType"], body["NatIP"]), ("2", "127.0.0.1"))
        self.assertEqual(d.log.records[0]["LocalUDPPort"], "8000")
        tcp.close()
        far.close()

    def test_the_hole_test_both_ways(self):
        d = device()
        user = {"FROM": {"Entity": 2, "ID": TOKEN}, "TO": {"Entity": 1, "ID": DID}}
        head, msg = self.exchange(d, 0x22, user)
        self.assertEqual((head.cmd, msg.code, msg.get("FROM")["ID"], msg.get("TO")["ID"]), (0x23, 0, DID, TOKEN))
        head, msg = self.exchange(d, 0x23, user, code=0)
        self.assertEqual((head.cmd, msg.get("FROM")["ID"]), (0x24, DID))
        got = [r for r in d.log.records if "recv_udp" in r]
        self.assertTrue(all(r["from_token_ok"] and r["to_did_ok"] for r in got))

    def test_heartbeats_are_answered_and_junk_is_refused(self):
        d = device()
        side = d.__dict__.setdefault("udp_side", UdpSide(d))
        self.sdk.sendto(build_frame(0x00, 0x00), ("127.0.0.1", side.port))
        self.assertEqual(parse_header(self.sdk.recv(64)).cls, 0xFF)
        self.sdk.sendto(b"junk", ("127.0.0.1", side.port))
        self.sdk.sendto(build_frame(0x00, 0x00), ("127.0.0.1", side.port))
        self.sdk.recv(64)
        self.assertIn({"udp_refused": "a frame header is 8 bytes"}, d.log.records)


if __name__ == "__main__":
    unittest.main()
