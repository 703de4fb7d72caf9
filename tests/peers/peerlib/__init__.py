"""Common module of the test peers: "#$" frames, body ciphers, the JSON envelope and loopback peer servers.

Written from the message formats alone; it never loads the project's own code, so a fault shared by both sides
cannot pass unseen.
"""

from .ciphers import (BODY_BLOWFISH_ROUNDS, ENC_AES, ENC_BLOWFISH, ENC_NONE, Blowfish, CipherRecord,
                      aes_cbc_decrypt, aes_cbc_encrypt, blowfish_initial_tables)
from .envelope import (Message, as_float, as_int, build_message, decode_json, encode_json, encode_message,
                       method_text, number_text, parse_message, parse_method, wire_value)
from .frames import (CHUNK_SIZE, HEADER_SIZE, MAGIC, MAX_BODY_LENGTH, Frame, FrameHeader, FrameReader,
                     build_frame, build_header, build_message_frame, pad_body, padded_length, parse_header,
                     seal_frame, strip_padding)
from .legacy import (LEGACY_HEAD_SIZE, LEGACY_MSG_MAX, LegacyReader, build_legacy, get_field, parse_legacy_head,
                     put_field)
from .peer import (FramedConnection, JsonLineLog, PeerBase, TcpPeer, UdpPeer, check_bind_host, loopback_host,
                   peer_argument_parser, read_json_lines, run_peer, shutdown_quietly, write_report)

__all__ = [
    "BODY_BLOWFISH_ROUNDS", "ENC_AES", "ENC_BLOWFISH", "ENC_NONE", "Blowfish", "CipherRecord", "aes_cbc_decrypt",
    "aes_cbc_encrypt", "blowfish_initial_tables",
    "Message", "as_float", "as_int", "build_message", "decode_json", "encode_json", "encode_message", "method_text",
    "number_text", "parse_message", "parse_method", "wire_value",
    "CHUNK_SIZE", "HEADER_SIZE", "MAGIC", "MAX_BODY_LENGTH", "Frame", "FrameHeader", "FrameReader", "build_frame",
    "build_header", "build_message_frame", "pad_body", "padded_length", "parse_header", "seal_frame",
    "strip_padding",
    "FramedConnection", "JsonLineLog", "PeerBase", "TcpPeer", "UdpPeer", "check_bind_host", "loopback_host",
    "peer_argument_parser", "read_json_lines", "run_peer", "shutdown_quietly", "write_report",
    "LEGACY_HEAD_SIZE", "LEGACY_MSG_MAX", "LegacyReader", "build_legacy", "get_field", "parse_legacy_head",
    "put_field",
]
