import io
import json
import os
import socket
import subprocess
import tempfile
import threading
import time
import unittest

from peerlib.ciphers import CipherRecord
from peerlib.frames import build_frame, build_message_frame
from peerlib.peer import FramedConnection, TcpPeer, UdpPeer, check_bind_host, read_json_lines

HERE = os.path.dirname(os.path.abspath(__file__))


class AnsweringPeer(TcpPeer):
    """Answers every request with command + 1, CODE 0 and the request's SEQID."""

    def on_frame(self, conn, frame, message):
        if message is not None:
            conn.send_message(frame.cls, frame.cmd + 1, message.seqid, {"Echo": message.body}, 0)


def wait_for(predicate, timeout=5.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.01)
    return False


class TcpPeers(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.log_path = os.path.join(self.folder.name, "peer.jsonl")

    def tearDown(self):
        self.folder.cleanup()

    def test_peer_answers_enciphered_requests_and_logs_each_message(self):
        record = CipherRecord(0x31, "0123456789abcdef", "fedcba9876543210")
        with AnsweringPeer("127.0.0.2", record=record, log_path=self.log_path, deadline_s=10) as peer:
            self.assertEqual(peer.address[0], "127.0.0.2")
            self.assertGreater(peer.port, 0)
            with FramedConnection.connect(*peer.address, record=record.copy()) as client:
                request = build_message_frame(0x41, 0x16, 77, {"UserToken": "abc", "Count": 3}, record=record)
                # A heartbeat, then a request that arrives in two reads.
                client.send_raw(build_frame(0, 0) + request[:11])
                time.sleep(0.02)
                client.send_raw(request[11:])
                answer = client.read_frame(timeout=5)
                self.assertIsNotNone(answer, "no answer from the peer")
                self.assertEqual(answer.cipher, 0x31)
                message = answer.message(client.record)
                self.assertEqual((message.method, message.seqid, message.code), ("4117", 77, 0))
                self.assertEqual(message.body, {"Echo": {"UserToken": "abc", "Count": "3"}})
            self.assertTrue(wait_for(lambda: any(r.get("event") == "disconnect" for r in read_json_lines(
                self.log_path))))
        records = read_json_lines(self.log_path)
        frames = [r for r in records if "class" in r]
        self.assertEqual([(r["class"], r["command"], r["length"]) for r in frames], [(0, 0, 0), (0x41, 0x16, 80)])
        self.assertEqual(frames[1]["message"], {"METHOD": "4116", "SEQID": "77",
                                                "BODY": {"UserToken": "abc", "Count": "3"}})

    def test_peer_logs_a_body_that_is_no_message_and_goes_on(self):
        with AnsweringPeer(log_path=self.log_path, deadline_s=10) as peer:
            with FramedConnection.connect(*peer.address) as client:
                client.send_raw(b"junk" + build_frame(0x33, 0x11, b"not json") + build_message_frame(0x33, 0x11, 1))
                answer = client.read_frame(timeout=5)
                self.assertEqual(answer.message().seqid, 1)
        entries = [r for r in read_json_lines(self.log_path) if "class" in r]
        self.assertIn("error", entries[0])
        self.assertEqual(bytes.fromhex(entries[0]["body_hex"])[:8], b"not json")

    def test_peer_stops_by_itself_at_its_deadline(self):
        peer = TcpPeer(log_path=self.log_path, deadline_s=0.2).start()
        address = peer.address
        self.assertTrue(peer.wait(5), "peer still running after its deadline")
        with self.assertRaises(OSError):
            socket.create_connection(address, timeout=1).close()
        self.assertTrue(any(r.get("event") == "deadline" for r in read_json_lines(self.log_path)))

    def test_peer_program_reports_its_address_and_exits_at_its_deadline(self):
        ready = os.path.join(self.folder.name, "ready.json")
        program = ("from peerlib.peer import TcpPeer, run_peer, loopback_host\n"
                   "run_peer(TcpPeer(loopback_host(3), deadline_s=0.3), ready_file=%r)\n" % ready)
        started = time.monotonic()
        result = subprocess.run(["/usr/bin/python3", "-c", program], cwd=HERE, capture_output=True, timeout=20)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        self.assertLess(time.monotonic() - started, 10)
        reported = json.loads(result.stdout.decode().splitlines()[0])
        self.assertEqual(reported["host"], "127.0.0.3")
        self.assertGreater(reported["port"], 0)
        with open(ready, encoding="utf-8") as handle:
            self.assertEqual(json.load(handle), reported)

    def test_report_writes_one_json_line(self):
        with TcpPeer(deadline_s=10, name="cloud") as peer:
            out = io.StringIO()
            peer.report(out)
            self.assertEqual(json.loads(out.getvalue()), {"peer": "cloud", "host": "127.0.0.1", "port": peer.port})

    def test_only_loopback_addresses_are_bound(self):
        for host in ["10.0.0.1", "192.168.1.1", "0.0.0.0", "8.8.8.8"]:
            with self.subTest(host=host), self.assertRaises(ValueError):
                check_bind_host(host)
        self.assertEqual(check_bind_host("127.0.0.9"), "127.0.0.9")
        self.assertEqual(check_bind_host("::1"), "::1")


class UdpPeers(unittest.TestCase):
    def test_datagram_frames_are_logged_and_handed_on(self):
        received = []
        done = threading.Event()

        class Probe(UdpPeer):
            def on_frame(self, address, frame, message):
                received.append(message)
                done.set()

        with tempfile.TemporaryDirectory() as folder:
            log_path = os.path.join(folder, "udp.jsonl")
            with Probe(log_path=log_path, deadline_s=10) as peer:
                with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
                    sender.sendto(b"\x01\x02", peer.address)
                    sender.sendto(build_message_frame(0x20, 0x1B, 5, {"NatIP": "127.0.0.1", "Port": 5000}, 0),
                                  peer.address)
                self.assertTrue(done.wait(5))
            self.assertEqual(received[0].body, {"NatIP": "127.0.0.1", "Port": "5000"})
            records = read_json_lines(log_path)
            self.assertEqual(records[0]["datagram_hex"], "0102")
            self.assertEqual(records[1]["method"], "201B")


if __name__ == "__main__":
    unittest.main()
