"""Body ciphers of the "#$" frames: Blowfish with a chosen round count, and AES-128-CBC.

The project's body cipher is Blowfish cut down to two rounds, which no library offers, so Blowfish is written out
here with the round count as a parameter: at sixteen rounds it is the published cipher and can be held against
openssl and python3-cryptography, and the same code at two rounds is the one the peers speak.

Neither cipher gives integrity: ECB with a fixed key and CBC with a fixed IV are what the other side speaks, not a
protection.
"""

import struct
import threading

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

from .envelope import as_int
from .pidigits import pi_words

ENC_NONE = 0
ENC_BLOWFISH = 0x30  # "0"
ENC_AES = 0x31  # "1"

# Round count of the body cipher this system speaks.
BODY_BLOWFISH_ROUNDS = 2

# Key and IV texts that arrive in JSON are kept to this many characters by the receiving side.
STORED_TEXT_LIMIT = 20

_MASK = 0xFFFFFFFF
_P_COUNT = 18
_S_COUNT = 4 * 256

_tables_lock = threading.Lock()
_tables = None


def blowfish_initial_tables():
    """The published initial P-array (18 words) and S-boxes (4 x 256 words), from the digits of pi."""
    global _tables
    with _tables_lock:
        if _tables is None:
            words = pi_words(_P_COUNT + _S_COUNT)
            p = tuple(words[:_P_COUNT])
            s = tuple(tuple(words[_P_COUNT + 256 * box:_P_COUNT + 256 * (box + 1)]) for box in range(4))
            _tables = (p, s)
        return _tables


class Blowfish:
    """Blowfish over 8-byte blocks whose halves are big-endian words.

    `rounds` must be even, 2 to 16. The key schedule keys P[0] .. P[rounds + 1] with the key bytes, cycling
    through the key, then fills those words and the four S-boxes with the successive encryptions of an all-zero
    block. At 16 rounds this is standard Blowfish; words of the P-array beyond rounds + 1 are never used.
    """

    def __init__(self, key, rounds=16):
        key = bytes(key)
        if not key:
            raise ValueError("Blowfish needs at least one key byte")
        if rounds < 2 or rounds > 16 or rounds % 2:
            raise ValueError("Blowfish round count must be even and between 2 and 16")
        self.rounds = rounds
        p_init, s_init = blowfish_initial_tables()
        count = rounds + 2
        p = list(p_init[:count])
        position = 0
        for i in range(count):
            word = 0
            for _ in range(4):
                word = (word << 8) | key[position]
                position = (position + 1) % len(key)
            p[i] ^= word
        self._p = p
        self._s = [list(box) for box in s_init]

        left = right = 0
        for i in range(0, count, 2):
            left, right = self._encrypt_halves(left, right)
            p[i], p[i + 1] = left, right
        for box in self._s:
            for i in range(0, 256, 2):
                left, right = self._encrypt_halves(left, right)
                box[i], box[i + 1] = left, right

    def _encrypt_halves(self, left, right):
        p = self._p
        s0, s1, s2, s3 = self._s
        rounds = self.rounds
        for i in range(rounds):
            left ^= p[i]
            right ^= ((((s0[left >> 24] + s1[(left >> 16) & 0xFF]) & _MASK) ^ s2[(left >> 8) & 0xFF])
                      + s3[left & 0xFF]) & _MASK
            left, right = right, left
        left, right = right, left
        right ^= p[rounds]
        left ^= p[rounds + 1]
        return left, right

    def _decrypt_halves(self, left, right):
        p = self._p
        s0, s1, s2, s3 = self._s
        for i in range(self.rounds + 1, 1, -1):
            left ^= p[i]
            right ^= ((((s0[left >> 24] + s1[(left >> 16) & 0xFF]) & _MASK) ^ s2[(left >> 8) & 0xFF])
                      + s3[left & 0xFF]) & _MASK
            left, right = right, left
        left, right = right, left
        right ^= p[1]
        left ^= p[0]
        return left, right

    def encrypt_block(self, block):
        """Enciphers one 8-byte block."""
        if len(block) != 8:
            raise ValueError("a Blowfish block is 8 bytes")
        return struct.pack(">II", *self._encrypt_halves(*struct.unpack(">II", block)))

    def decrypt_block(self, block):
        """Deciphers one 8-byte block."""
        if len(block) != 8:
            raise ValueError("a Blowfish block is 8 bytes")
        return struct.pack(">II", *self._decrypt_halves(*struct.unpack(">II", block)))

    def _ecb(self, data, step):
        data = bytes(data)
        if len(data) % 8:
            raise ValueError("Blowfish ECB data must be a multiple of 8 bytes")
        out = bytearray()
        for left, right in struct.iter_unpack(">II", data):
            out += struct.pack(">II", *step(left, right))
        return bytes(out)

    def encrypt_ecb(self, data):
        """Enciphers a multiple of 8 bytes block by block; adds no padding."""
        return self._ecb(data, self._encrypt_halves)

    def decrypt_ecb(self, data):
        """Deciphers a multiple of 8 bytes block by block; removes nothing."""
        return self._ecb(data, self._decrypt_halves)


def _aes_cbc(key, iv, data, encrypt):
    data = bytes(data)
    if len(data) % 16:
        raise ValueError("AES-CBC data must be a multiple of 16 bytes")
    if len(iv) != 16:
        raise ValueError("the AES IV is 16 bytes")
    cipher = Cipher(algorithms.AES(bytes(key)), modes.CBC(bytes(iv)))
    worker = cipher.encryptor() if encrypt else cipher.decryptor()
    return worker.update(data) + worker.finalize()


def aes_cbc_encrypt(key, iv, data):
    """AES-CBC (128, 192 or 256-bit key) over a multiple of 16 bytes, without padding."""
    return _aes_cbc(key, iv, data, True)


def aes_cbc_decrypt(key, iv, data):
    """Inverse of aes_cbc_encrypt; removes nothing."""
    return _aes_cbc(key, iv, data, False)


def _text_bytes(value):
    if value is None:
        return b""
    if isinstance(value, str):
        return value.encode("utf-8")
    return bytes(value)


def _up_to_nul(value):
    return value.split(b"\0", 1)[0]


class CipherRecord:
    """A link's, slot's or peer's cipher values: EncType, EncKey and EncLoad.

    EncType 0x30 is two-round Blowfish keyed by the key text up to its NUL; 0x31 is AES-128-CBC whose key and IV are
    the first 16 bytes of the key and load texts, zero-filled when shorter; 0 sends bodies plain. Any other type is
    written into the header while the body stays plain, as the other side does.
    """

    def __init__(self, enc_type=ENC_NONE, enc_key=b"", enc_load=b"", blowfish_rounds=BODY_BLOWFISH_ROUNDS):
        self.enc_type = int(enc_type)
        self.enc_key = _text_bytes(enc_key)
        self.enc_load = _text_bytes(enc_load)
        self.blowfish_rounds = blowfish_rounds
        self._blowfish = None
        self._lock = threading.Lock()

    @classmethod
    def from_json(cls, obj, text_limit=STORED_TEXT_LIMIT):
        """A record from the EncType, EncKey and EncLoad members of a parsed JSON object (numbers or decimal
        strings for EncType), with the texts cut to `text_limit` characters as the receiving side stores them."""
        enc_type = obj.get("EncType", 0)
        key = _text_bytes(obj.get("EncKey", ""))
        load = _text_bytes(obj.get("EncLoad", ""))
        if text_limit is not None:
            key, load = key[:text_limit], load[:text_limit]
        return cls(as_int(enc_type) if enc_type not in (None, "") else 0, key, load)

    def copy(self):
        """A record with the same values and a context of its own."""
        return CipherRecord(self.enc_type, self.enc_key, self.enc_load, self.blowfish_rounds)

    def json_members(self):
        """The record as the JSON members EncType, EncKey and EncLoad (texts decoded as UTF-8)."""
        return {"EncType": self.enc_type, "EncKey": self.enc_key.decode("utf-8", "replace"),
                "EncLoad": self.enc_load.decode("utf-8", "replace")}

    def blowfish(self):
        """The record's Blowfish context, made from the key text on first use."""
        with self._lock:
            if self._blowfish is None:
                self._blowfish = Blowfish(_up_to_nul(self.enc_key), self.blowfish_rounds)
            return self._blowfish

    def aes_key_iv(self):
        """The 16-byte AES key and IV of the record."""
        key = _up_to_nul(self.enc_key)[:16].ljust(16, b"\0")
        iv = _up_to_nul(self.enc_load)[:16].ljust(16, b"\0")
        return key, iv

    def encrypt_body(self, padded):
        """(header cipher byte, body on the wire) for a padded body.

        An empty body, a length that is not a multiple of 16 or EncType 0 goes out plain with cipher byte 0.
        """
        padded = bytes(padded)
        if not padded or len(padded) % 16 or self.enc_type == ENC_NONE:
            return ENC_NONE, padded
        cipher_byte = self.enc_type & 0xFF
        if cipher_byte == ENC_BLOWFISH:
            return cipher_byte, self.blowfish().encrypt_ecb(padded)
        if cipher_byte == ENC_AES:
            key, iv = self.aes_key_iv()
            return cipher_byte, aes_cbc_encrypt(key, iv, padded)
        return cipher_byte, padded

    def decrypt_body(self, cipher_byte, body):
        """The body deciphered as the header's cipher byte says, with the record's key; padding stays.

        Cipher byte 0, an unknown cipher byte, or a length that is not a multiple of 16 hands the body on as it is.
        """
        body = bytes(body)
        if not body or len(body) % 16:
            return body
        if cipher_byte == ENC_BLOWFISH:
            return self.blowfish().decrypt_ecb(body)
        if cipher_byte == ENC_AES:
            key, iv = self.aes_key_iv()
            return aes_cbc_decrypt(key, iv, body)
        return body

    def __repr__(self):
        # Key and IV stay out of reprs, which end up in logs and test failure messages.
        return "CipherRecord(enc_type=0x%02X)" % self.enc_type
