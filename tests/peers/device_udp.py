"""The fake device's UDP side, written from the message formats alone: the net-info exchange and the UDP hole test.

Over the device's TCP connection, the SDK's net-info request 201E (class 0x20, under the device's own cipher) is
logged with the members it carried and answered with 201F: the device's LocalIP (its host), LocalTCPPort (its
listener), LocalUDPPort (a UDP socket of its own), UPNPFlag 0 and, with --udp-nat-type N, NatType N with NatIP and
NatPort naming that same socket. On that socket, under the device's own cipher:
  - a hole request 2022 from the user to this device is answered with 2023 CODE 0 to its sender;
  - a hole-test answer 2023 from the user is confirmed with 2024;
  - a confirm 2024 is logged ("udp_confirmed");
  - a heartbeat (class 0) is answered with class 0xFF;
every datagram is logged with its METHOD, whether FROM carried the user token and TO this device, and how many zero
bytes followed the frame. --udp-silent answers nothing on the socket.

fake_device.py loads this module, so its switches are the device's: --udp-nat-type, --udp-silent.
"""

import socket
import threading
import time

from peerlib.envelope import parse_message
from peerlib.frames import build_frame, build_message_frame, parse_header

USER = 2
DEVICE = 1


def add_udp_arguments(ap):
    ap.add_argument("--udp-nat-type", type=int, default=0)
    ap.add_argument("--udp-silent", action="store_true")


class UdpSide:
    """One UDP socket of the device beside its TCP listener, served on a thread until the device's deadline."""

    def __init__(self, device):
        self.device = device
        self.a = device.a
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((self.a.host, 0))
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def parties(self):
        return {"FROM": {"Entity": DEVICE, "ID": self.a.did}, "TO": {"Entity": USER, "ID": self.a.token}}

    def answer_netinfo(self, conn, msg, tcp_port):
        body = msg.body or {}
        self.device.log.write({"recv": "201E", "members": sorted(body.keys()),
                               "LocalUDPPort": body.get("LocalUDPPort"), "NatType": body.get("NatType")})
        info = {"UPNPFlag": 0, "UPNPIP": "", "UPNPPort": 0, "LocalIP": self.a.host, "LocalTCPPort": tcp_port,
                "LocalUDPPort": self.port}
        if self.a.udp_nat_type:
            info.update({"NatType": self.a.udp_nat_type, "NatIP": self.a.host, "NatPort": self.port})
        conn.sendall(build_message_frame(0x20, 0x1F, msg.seqid or 0, info, 0, record=self.device.own))
        self.device.log.write({"sent": "201F", "udp_port": self.port})

    def on_datagram(self, data, src):
        log = self.device.log
        try:
            head = parse_header(data)
        except ValueError as e:
            log.write({"udp_refused": str(e)})
            return
        frame_end = 8 + head.length
        if frame_end > len(data):
            log.write({"udp_refused": "a body past the datagram"})
            return
        trailing = data[frame_end:]
        entry = {"recv_udp": "%02X%02X" % (head.cls, head.cmd), "zeros": len(trailing),
                 "all_zero": trailing == bytes(len(trailing)), "cipher": head.cipher}
        if head.cls == 0x00:
            log.write(entry)
            if not self.a.udp_silent:
                self.sock.sendto(build_frame(0xFF, 0xFF), src)
            return
        if head.cls != 0x20 or head.length == 0:
            log.write(entry)
            return
        try:
            msg = parse_message(self.device.own.decrypt_body(head.cipher, data[8:frame_end]))
        except ValueError as e:
            entry["bad"] = str(e)
            log.write(entry)
            return
        sender, receiver = msg.get("FROM") or {}, msg.get("TO") or {}
        entry.update({"from_token_ok": sender.get("ID") == self.a.token,
                      "to_did_ok": receiver.get("ID") == self.a.did, "code": msg.code})
        log.write(entry)
        if self.a.udp_silent:
            return
        if head.cmd == 0x22:
            self.sock.sendto(build_message_frame(0x20, 0x23, msg.seqid or 0, None, 0, head=self.parties(),
                                                 record=self.device.own), src)
            log.write({"sent_udp": "2023"})
        elif head.cmd == 0x23 and msg.code == 0:
            self.sock.sendto(build_message_frame(0x20, 0x24, msg.seqid or 0, head=self.parties(),
                                                 record=self.device.own), src)
            log.write({"sent_udp": "2024"})
        elif head.cmd == 0x24:
            log.write({"udp_confirmed": True})

    def serve(self):
        deadline = time.time() + self.a.deadline
        while time.time() < deadline:
            try:
                data, src = self.sock.recvfrom(2048)
            except socket.timeout:
                continue
            except OSError:
                break
            self.on_datagram(data, src)
        self.sock.close()


def on_netinfo(device, conn, frame):
    """Class 0x20 command 0x1E on the device's TCP connection; True when it was one."""
    if frame.cls != 0x20 or frame.cmd != 0x1E:
        return False
    msg = device.read_message(frame, device.own)
    if msg is None:
        return True
    side = device.__dict__.get("udp_side")
    if side is None:
        side = device.__dict__["udp_side"] = UdpSide(device)
    name = conn.getsockname()  # the accepted connection's own port is the listener's
    side.answer_netinfo(conn, msg, name[1] if isinstance(name, tuple) else 0)
    return True
