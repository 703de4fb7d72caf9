"""Fake media server, written from the message formats alone.

It listens on TCP at its own loopback address (the port goes to --port-file) and speaks to one client at a time:
  - 2218 (login, under the signalling cipher --key/--iv, AES-128-CBC) -> 2219 CODE 0 {EncType, EncKey, EncLoad} (the
    media cipher --media-key/--media-iv), or CODE 403 with --refuse-login;
  - 2224 (start) -> 2225 SEQID = the session id, CODE 0 {VideoParam, AudioParam}, or CODE --refuse-start; then the
    files (--video Annex B H.264, --audio ADTS AAC) as media 0x50 0x14 packets (camera, stream, sequence id, flags,
    type, length and time stamp on first pieces; pieces of at most 1400 bytes), the first 32 bytes of each packet
    enciphered with the media cipher; --gap N leaves out the sequence id of the N-th video packet;
  - 2226 (stop) -> 2227 CODE 0; keepalives (class 0 command 0) are logged.
Every message is logged as a JSON line (--log). Stops by itself at its deadline.

    python3 fake_media_server.py --host 127.0.0.3 --port-file port --key K --iv IV --video v.h264 --audio a.aac
"""

import argparse
import os
import socket
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from device_streams import PIECE, access_units, adts_frames  # noqa: E402
from peerlib.ciphers import CipherRecord, aes_cbc_encrypt  # noqa: E402
from peerlib.frames import FrameReader, build_message_frame  # noqa: E402
from peerlib.peer import JsonLineLog, check_bind_host  # noqa: E402


class Server:
    def __init__(self, a):
        self.a = a
        self.log = JsonLineLog(a.log)
        self.sig = CipherRecord(0x31, a.key, a.iv)
        self.media = CipherRecord(0x31, a.media_key, a.media_iv)
        self.lock = threading.Lock()
        self.stopped = set()

    def send(self, conn, data):
        with self.lock:
            conn.sendall(data)

    def answer(self, conn, cmd, seqid, body=None, code=0):
        self.send(conn, build_message_frame(0x22, cmd, seqid, body, code, numbers_as_strings=False,
                                            record=self.sig))

    def media_packet(self, body):
        n = 32 if len(body) >= 32 else (16 if len(body) >= 16 else 0)
        key, iv = self.media.aes_key_iv()
        sealed = (aes_cbc_encrypt(key, iv, body[:n]) + body[n:]) if n else body
        return b"#$" + bytes([0x50, 0x14]) + struct.pack(">H", len(body)) + bytes([0x31 if n else 0, 0]) + sealed

    def stream(self, conn, session, cam, stream_id):
        units = access_units(open(self.a.video, "rb").read()) if self.a.video else []
        audio = adts_frames(open(self.a.audio, "rb").read()) if self.a.audio else []
        per_video = (len(audio) + len(units) - 1) // len(units) if units else 0
        vseq = aseq = vcount = 0
        ai = 0
        time.sleep(self.a.stream_delay)
        for n, (unit, key) in enumerate(units):
            if session in self.stopped:
                return
            frames = [(unit, 1, 0x10 if key else 0x20)]
            for _ in range(per_video):
                if ai < len(audio):
                    frames.append((audio[ai], 2, 0x00))
                    ai += 1
            for data, ctype, kind in frames:
                for off in range(0, len(data), PIECE):
                    if ctype == 1:
                        vcount += 1
                        vseq = (vseq + 1) & 0xFFFF
                        if vcount == self.a.gap:
                            vseq = (vseq + 1) & 0xFFFF
                        seq = vseq
                    else:
                        aseq = (aseq + 1) & 0xFFFF
                        seq = aseq
                    flags = kind | (0x08 if off == 0 else 0) | (0x04 if off + PIECE >= len(data) else 0)
                    body = struct.pack(">BBHBB", cam, stream_id, seq, flags, ctype)
                    if off == 0:
                        body += struct.pack(">II", len(data), n * 40)
                    self.send(conn, self.media_packet(body + data[off:off + PIECE]))
            time.sleep(self.a.frame_gap)
        self.log.write({"streamed": session, "frames": len(units), "audio": ai})

    def serve(self, conn):
        reader = FrameReader()
        conn.settimeout(0.2)
        deadline = time.time() + self.a.deadline
        while time.time() < deadline:
            try:
                data = conn.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                break
            if not data:
                break
            for f in reader.feed(data):
                if f.cls == 0x00 and f.cmd == 0x00:
                    self.log.write({"recv": "keepalive"})
                    continue
                if f.cls != 0x22:
                    self.log.write({"recv": f.method})
                    continue
                try:
                    msg = f.message(self.sig)
                except ValueError as e:
                    self.log.write({"bad_" + f.method: str(e)})
                    continue
                body = msg.body or {}
                self.log.write({"recv": f.method, "seqid": msg.seqid, "body": body,
                                "token": bool((msg.raw.get("FROM") or {}).get("UserToken"))})
                if f.cmd == 0x18:
                    if self.a.refuse_login:
                        self.answer(conn, 0x19, msg.seqid or 0, None, 403)
                    else:
                        self.answer(conn, 0x19, msg.seqid or 0, self.media.json_members())
                elif f.cmd == 0x24:
                    session = int(msg.seqid or 0)
                    if self.a.refuse_start:
                        self.answer(conn, 0x25, session, None, self.a.refuse_start)
                        continue
                    video = {"CamID": 0, "EncType": 1, "FrameRate": 25, "Width": 1280, "Height": 720,
                             "LensType": 0}
                    audio = {"EncType": 2, "SampleRate": 8000, "Channel": 1, "Depth": 16}
                    self.answer(conn, 0x25, session, {"VideoParam": video, "AudioParam": audio})
                    threading.Thread(target=self.stream, args=(conn, session, int(body.get("CamID", 0)),
                                                               int(body.get("StreamID", 0))), daemon=True).start()
                elif f.cmd == 0x26:
                    self.stopped.add(int(msg.seqid or 0))
                    self.answer(conn, 0x27, msg.seqid or 0)
        conn.close()

    def run(self):
        lsn = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        lsn.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        lsn.bind((self.a.host, self.a.port))
        lsn.listen(4)
        lsn.settimeout(0.2)
        if self.a.port_file:
            with open(self.a.port_file + ".tmp", "w") as f:
                f.write(str(lsn.getsockname()[1]))
            os.rename(self.a.port_file + ".tmp", self.a.port_file)
        deadline = time.time() + self.a.deadline
        while time.time() < deadline:
            try:
                conn, peer = lsn.accept()
            except socket.timeout:
                continue
            self.log.write({"accepted": peer[0]})
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()
        lsn.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", default="127.0.0.3")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--port-file")
    ap.add_argument("--key", required=True)
    ap.add_argument("--iv", required=True)
    ap.add_argument("--media-key", default="mediakey12345678")
    ap.add_argument("--media-iv", default="mediaiv123456789")
    ap.add_argument("--video")
    ap.add_argument("--audio")
    ap.add_argument("--gap", type=int, default=0)
    ap.add_argument("--refuse-login", action="store_true")
    ap.add_argument("--refuse-start", type=int, default=0)
    ap.add_argument("--stream-delay", type=float, default=1.0)
    ap.add_argument("--frame-gap", type=float, default=0.005)
    ap.add_argument("--log")
    ap.add_argument("--deadline", type=float, default=30.0)
    a = ap.parse_args()
    check_bind_host(a.host)
    Server(a).run()


if __name__ == "__main__":
    main()
