"""The stream channels of the fake device, written from the message formats alone.

Requests of class 0x21 (JSON under the device's cipher) are answered: 2110 live with 2111 {ChannelID, VideoParam,
AudioParam}, 2112 record with 2113 {ChannelID, JustTime, ...}, 2114 picture with 2115 {FileSize}, 2116 log file
with 2117 {FileSize, FileName}, 211A sound file with 211B, 211C play control with nothing (211D for a scale
change, whose "Speed" paces the stream from then on), 211E is logged with its Code. A live or record answer is
followed by the stream: the H.264 file
(--stream-video, Annex B) cut into access units and the AAC file (--stream-audio, ADTS) into frames, each frame in
pieces of at most 1400 payload bytes with flags, camera index, sequence ids and time stamps (25 frames a second),
and the first piece of a frame enciphered in its 32 bytes behind the header. Pictures (--picture) and log files
(--log-file) are sent as file pieces after Vod 5; a sound file that arrives is written to --sound-out and answered
with Vod 6 at its announced size. With --record-seconds N a record stream is the source looped for N seconds of
stamps and then ends with 211C Vod 6; --video-enc sets the EncType its descriptions carry. A push (talk) request 2118
is answered with 2119 {ChannelID, Code 0}; its audio pieces (0x50 0x13) are acknowledged one by one with the id the
sink expects next and their payloads appended to --talk-out, each id once. Acknowledgements (class 0x50 0x20) are logged with their ids; heartbeats
(0x50 0x00) answered with 0x50 0xFF.
"""

import datetime
import os
import struct
import threading
import time

from peerlib.ciphers import aes_cbc_decrypt, aes_cbc_encrypt
from peerlib.frames import build_frame, build_message_frame

PIECE = 1400


def access_units(data):
    """The H.264 Annex B stream cut into access units (each with its parameter sets), and whether each is a key
    frame. Concatenated, the units are the stream again."""
    starts = []
    i = 0
    while True:
        j = data.find(b"\x00\x00\x01", i)
        if j < 0:
            break
        starts.append(j - 1 if j > 0 and data[j - 1] == 0 else j)
        i = j + 3
    units, current, has_slice, key = [], None, False, False
    for n, s in enumerate(starts):
        end = starts[n + 1] if n + 1 < len(starts) else len(data)
        head = data.find(b"\x00\x00\x01", s) + 3
        nal_type = data[head] & 0x1F
        if current is not None and has_slice and nal_type in (1, 5, 6, 7, 8, 9):
            units.append((bytes(data[current:s]), key))
            current, has_slice, key = None, False, False
        if current is None:
            current = s
        if nal_type in (1, 5):
            has_slice = True
            key = key or nal_type == 5
    if current is not None:
        units.append((bytes(data[current:]), key))
    return units


def adts_frames(data):
    """The AAC ADTS stream cut into frames (header included)."""
    frames, i = [], 0
    while i + 7 <= len(data) and data[i] == 0xFF and (data[i + 1] & 0xF0) == 0xF0:
        length = ((data[i + 3] & 0x03) << 11) | (data[i + 4] << 3) | (data[i + 5] >> 5)
        if length < 7:
            break
        frames.append(bytes(data[i:i + length]))
        i += length
    return frames


class StreamServer:
    def __init__(self, device, conn, own):
        self.d, self.conn, self.own = device, conn, own
        self.lock = threading.Lock()
        self.stopped = set()
        self.sound = {}
        self.acked = {}  # channel -> last in-order id of its latest acknowledgement
        self.talk = {}  # push channel -> what its sink holds so far

    def send(self, data):
        with self.lock:
            self.conn.sendall(data)

    def answer(self, cmd, seqid, body):
        self.send(build_message_frame(0x21, cmd, seqid, body, record=self.own))

    def packet(self, cmd, body):
        """A raw class-0x50 packet; the 32 bytes behind the header enciphered when the caller asks."""
        return b"#$" + bytes([0x50, cmd]) + struct.pack(">H", len(body)) + b"\x00\x00" + body

    def seal(self, pkt):
        key, iv = self.own.aes_key_iv()
        return pkt[:6] + bytes([0x31]) + pkt[7:8] + aes_cbc_encrypt(key, iv, pkt[8:40]) + pkt[40:]

    def on_message(self, frame):
        msg = self.d.read_message(frame, self.own)
        if msg is None:
            return
        body = msg.body or {}
        chan = int(body.get("ChannelID", 0))
        method = frame.method
        self.d.log.write({"recv": method, "body": body})
        if method in ("2110", "2112"):
            path, (width, height) = self.source(int(body.get("StreamID", 0)))
            video = {"EncType": self.d.a.video_enc, "FrameRate": 25, "Width": width, "Height": height, "LensType": 0}
            audio = {"EncType": self.d.a.audio_enc, "SampleRate": 8000, "Channel": 1, "Depth": 16}
            answer = {"ChannelID": chan, "VideoParam": video, "AudioParam": audio}
            if self.d.a.stream_video_1:
                # Two cameras: one description each, camera 1's frames tagged in the type byte's high nibble.
                answer.pop("VideoParam")
                answer["VideoArray"] = [dict(video, CamId=0), dict(video, CamId=1)]
            if method == "2112":
                answer["JustTime"] = 1700000000
                self.__dict__.setdefault("play_times", {})[chan] = body.get("PlayTime", "")
            self.answer(0x11 if method == "2110" else 0x13, msg.seqid or 0, answer)
            cmd = 0x10 if method == "2110" else 0x11
            threading.Thread(target=self.stream, args=(chan, cmd, path), daemon=True).start()
        elif method == "2114":
            size = os.path.getsize(self.d.a.picture) if self.d.a.picture else 0
            self.answer(0x15, msg.seqid or 0, {"ChannelID": chan, "FileSize": size})
            self.sound[chan] = ("picture", self.d.a.picture)
        elif method == "2116":
            path = self.d.a.log_file
            self.answer(0x17, chan, {"ChannelID": chan, "FileSize": os.path.getsize(path),
                                     "FileName": os.path.basename(path)})
            self.sound[chan] = ("log", path)
        elif method == "211A":
            self.sound[chan] = ("sound", int(body.get("FileSize", 0)), {})
            self.answer(0x1B, chan, {"ChannelID": chan})
        elif method == "211C":
            vod = int(body.get("Vod", 0))
            if vod == 5 and chan in self.sound and self.sound[chan][0] in ("picture", "log"):
                threading.Thread(target=self.send_file, args=(chan, self.sound[chan][1]), daemon=True).start()
            elif vod == 8:
                self.set_speed(chan, body.get("Speed"))
                self.answer(0x1D, msg.seqid or 0, {"ChannelID": chan, "Vod": 8, "Param": body.get("SeekTime", 0)})
        elif method == "2118":
            # A push (talk) towards the device: its audio frames are collected by the talk sink below.
            self.talk[chan] = {"bytes": 0, "seen": set(), "next": 1}
            self.answer(0x19, msg.seqid or 0, {"ChannelID": chan, "Code": 0})
        elif method == "211E":
            self.stopped.add(chan)
            if chan in self.talk:
                self.d.log.write({"talk_closed": chan, "bytes": self.talk.pop(chan)["bytes"]})

    # ---- --record-start TIME: the source's frame 0 was recorded then; a record play from PlayTime starts on the key
    # frame at or before (PlayTime - TIME) x 25, the source taken round and round ----
    def from_play_time(self, chan, units):
        start = getattr(self.d.a, "record_start", None)
        asked = self.__dict__.get("play_times", {}).get(chan, "")
        if not start or not asked or not units:
            return units
        try:
            offset = (datetime.datetime.strptime(asked, "%Y-%m-%d %H:%M:%S") -
                      datetime.datetime.strptime(start, "%Y-%m-%d %H:%M:%S")).total_seconds()
        except ValueError:
            return units
        at = int(offset * 25) % len(units)
        while at > 0 and not units[at][1]:
            at -= 1
        self.d.log.write({"record_from": chan, "frame": at})
        return units[at:] + units[:at]

    # ---- play speed of a record stream (Vod 8 carries "Speed"): its frames go out that much faster or slower ----
    def set_speed(self, chan, speed):
        try:
            value = float(speed)
        except (TypeError, ValueError):
            return
        if 0.0625 <= value <= 64:
            self.__dict__.setdefault("speeds", {})[chan] = value
            self.d.log.write({"speed": chan, "value": value})

    def speed_of(self, chan):
        return self.__dict__.get("speeds", {}).get(chan, 1.0)

    def send_file(self, chan, path):
        data = open(path, "rb").read() if path else b""
        seq = 0
        for off in range(0, len(data), PIECE):
            seq += 1
            pkt = self.packet(0x12, struct.pack(">HH", chan, seq) + data[off:off + PIECE])
            self.send(self.seal(pkt) if len(pkt) >= 40 else pkt)

    def source(self, stream_id):
        """The file a stream plays and the picture size it announces: --stream-video-99 for the small stream when
        given (the program's stream 99, which the library asks for as its stream 1), else --stream-video at
        1280x720."""
        if stream_id in (1, 99) and self.d.a.stream_video_99:
            return self.d.a.stream_video_99, (640, 360)
        return self.d.a.stream_video, (1280, 720)

    def looped(self, units):
        """The access units once, or with --stream-loop over and over (each pass starts on its key frame) until the
        device's deadline."""
        if not getattr(self.d.a, "stream_loop", False) or not units:
            yield from units
            return
        end = time.time() + self.d.a.deadline
        while time.time() < end:
            yield from units

    def stream(self, chan, cmd, path=None):
        """The source files as live: video and audio frames interleaved at 25 video frames a second."""
        time.sleep(self.d.a.stream_delay)
        path = path or self.d.a.stream_video
        units = access_units(open(path, "rb").read()) if path else []
        second = access_units(open(self.d.a.stream_video_1, "rb").read()) if self.d.a.stream_video_1 else []
        audio = self.audio_frames()
        seq, pkt = 0, None
        due = time.monotonic()
        per_video = (len(audio) + len(units) - 1) // len(units) if units else 0
        ai = 0
        record_frames = int(self.d.a.record_seconds * 25) if cmd == 0x11 and units else 0
        if record_frames:
            units = self.from_play_time(chan, units)
        if record_frames:
            # --record-seconds: the source over and over (its GOPs whole) for that long, then the end of the file
            loops = (record_frames + len(units) - 1) // len(units)
            units = (units * loops)[:record_frames]
            audio = (audio * loops)[:per_video * record_frames]
        looping = getattr(self.d.a, "stream_loop", False) and not record_frames
        for n, (unit, key) in enumerate(self.looped(units) if looping else units):
            if chan in self.stopped:
                return
            ts = n * 40
            frames = [(unit, 0x01, 0x10 if key else 0x20, ts)]
            if n < len(second):
                frames.append((second[n][0], 0x11, 0x10 if second[n][1] else 0x20, ts))
            for _ in range(per_video):
                if ai < len(audio) or looping and audio:
                    frames.append((audio[ai % len(audio)], 0x02, 0x00, ts))
                    ai += 1
            for data, content, kind, stamp in frames:
                for off in range(0, len(data), PIECE):
                    seq = (seq + 1) & 0xFFFF
                    flags = kind | (0x08 if off == 0 else 0) | (0x04 if off + PIECE >= len(data) else 0)
                    head = struct.pack(">HHBB", chan, seq, flags, content)
                    if off == 0:
                        head += struct.pack(">II", len(data), stamp)
                    pkt = self.packet(cmd, head + data[off:off + PIECE])
                    self.send(self.seal(pkt) if off == 0 and len(data) > 32 else pkt)
            # Paced against the start, so the rate holds however long sending took; at the play speed asked.
            due += self.d.a.frame_gap / self.speed_of(chan)
            time.sleep(max(0.0, due - time.monotonic()))
        self.d.log.write({"streamed": chan, "frames": len(units), "audio": ai, "last": seq})
        if record_frames and chan not in self.stopped:
            self.answer(0x1C, 1, {"ChannelID": chan, "Vod": 6, "Param": 0})
        # What is not acknowledged goes again, as a device resends after its round-trip time.
        for _ in range(20):
            if pkt is None or self.acked.get(chan) == seq or chan in self.stopped:
                break
            time.sleep(0.6)
            self.send(self.seal(pkt) if pkt[12] & 0x08 and len(pkt) > 54 else pkt)
            self.d.log.write({"resent": chan, "seq": seq})

    def audio_frames(self):
        """ADTS frames of the audio file, or with --audio-block its raw bytes (G.711) cut into blocks of that size."""
        if not self.d.a.stream_audio:
            return []
        data = open(self.d.a.stream_audio, "rb").read()
        block = self.d.a.audio_block
        if block > 0:
            return [data[i:i + block] for i in range(0, len(data), block)]
        return adts_frames(data)

    def on_packet(self, frame):
        raw = frame.body
        if frame.cmd == 0x20:
            ids = [struct.unpack(">H", raw[i:i + 2])[0] for i in range(0, len(raw) - 1, 2)]
            if len(ids) >= 2:
                self.acked[ids[0]] = ids[-1]
                self.d.log.write({"ack": ids[0], "ids": ids[1:-1], "last": ids[-1]})
        elif frame.cmd == 0x00:
            body = frame.plain_body(self.own)
            self.send(build_frame(0x50, 0xFF, body[:2], self.own))
        elif frame.cmd == 0x13:
            self.on_talk(frame)
        elif frame.cmd == 0x12:
            plain = raw
            if frame.cipher and len(raw) >= 32:
                key, iv = self.own.aes_key_iv()
                plain = aes_cbc_decrypt(key, iv, raw[:32]) + raw[32:]
            chan = struct.unpack(">H", plain[:2])[0]
            entry = self.sound.get(chan)
            if entry and entry[0] == "sound":
                piece = struct.unpack(">H", plain[2:4])[0]
                self.send(self.packet(0x20, struct.pack(">HHH", chan, piece, piece)))
                pieces = entry[2]
                if piece in pieces or sum(len(v) for v in pieces.values()) >= entry[1]:
                    self.d.log.write({"sound_again": chan, "seq": piece})
                    return
                pieces[piece] = bytes(plain[4:])
                if sum(len(v) for v in pieces.values()) >= entry[1]:
                    data = b"".join(pieces[k] for k in sorted(pieces))
                    if self.d.a.sound_out:
                        with open(self.d.a.sound_out, "wb") as out:
                            out.write(data)
                    self.d.log.write({"sound": chan, "size": len(data), "pieces": len(pieces)})
                    self.answer(0x1C, 1, {"ChannelID": chan, "Vod": 6, "Param": 0})


    def on_talk(self, frame):
        """A talk packet: the pieces of audio frames (content 2) appended to --talk-out as they come, in the layout of
        the stream packets this device sends (channel, sequence id, flags, content; length and time stamp in a
        frame's first piece, whose 32 bytes behind the header may be enciphered)."""
        raw = frame.body
        if frame.cipher and len(raw) >= 32:
            key, iv = self.own.aes_key_iv()
            raw = aes_cbc_decrypt(key, iv, raw[:32]) + raw[32:]
        if len(raw) < 6:
            return
        chan, seq, flags, content = struct.unpack(">HHBB", raw[:6])
        entry = self.talk.get(chan)
        if entry is None:
            self.d.log.write({"talk_unknown": chan, "seq": seq})
            return
        payload = raw[14:] if flags & 0x08 else raw[6:]
        # Every packet is acknowledged, as a push receiver does: its id, then the id it expects next (one past the
        # last in order); without acknowledgements the sender's window fills and the talk stalls.
        fresh = seq not in entry["seen"]
        if fresh:
            entry["seen"].add(seq)
            while entry["next"] in entry["seen"]:
                entry["next"] = (entry["next"] + 1) & 0xFFFF
        self.send(self.packet(0x20, struct.pack(">HHH", chan, seq, entry["next"])))
        if content != 0x02 or not fresh:
            return
        entry["bytes"] += len(payload)
        if self.d.a.talk_out:
            with open(self.d.a.talk_out, "ab") as out:
                out.write(payload)


def add_stream_arguments(ap):
    ap.add_argument("--stream-video")
    ap.add_argument("--stream-audio")
    ap.add_argument("--stream-delay", type=float, default=1.0)
    ap.add_argument("--record-seconds", type=float, default=0.0)
    ap.add_argument("--record-start", help="when the record source's frame 0 was recorded (yyyy-MM-dd HH:mm:ss)")
    ap.add_argument("--frame-gap", type=float, default=0.005)
    ap.add_argument("--picture")
    ap.add_argument("--log-file")
    ap.add_argument("--sound-out")
    # Codec numbers the live answer names (1 as before; a player that decodes by them takes 2 for H.264), and raw
    # audio blocks of this many bytes in place of ADTS frames.
    ap.add_argument("--video-enc", type=int, default=1)
    ap.add_argument("--audio-enc", type=int, default=2)
    ap.add_argument("--audio-block", type=int, default=0)
    ap.add_argument("--stream-video-1", help="camera 1's H.264 file: the device then has two cameras")
    ap.add_argument("--stream-video-99", help="the H.264 file of the small stream 99 (640x360)")
    ap.add_argument("--stream-loop", action="store_true", help="live streams repeat their files until the deadline")
    ap.add_argument("--talk-out", help="where the talk sink appends the audio it receives")
