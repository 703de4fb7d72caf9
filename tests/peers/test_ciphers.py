import os
import random
import shutil
import subprocess
import unittest
import warnings

from peerlib.ciphers import (ENC_AES, ENC_BLOWFISH, Blowfish, CipherRecord, aes_cbc_decrypt, aes_cbc_encrypt,
                             blowfish_initial_tables)
from peerlib.frames import FrameReader, build_frame, pad_body

OPENSSL = shutil.which("openssl")


def openssl_enc(args, data, optional=False):
    """openssl enc's output for data. openssl is a dependency of the tests; an optional cipher (one of the legacy
    provider) that this openssl lacks gives None."""
    if not OPENSSL:
        raise AssertionError("openssl is not installed")
    result = subprocess.run([OPENSSL, "enc"] + args + ["-nopad"], input=data, capture_output=True, timeout=30)
    if result.returncode != 0:
        if optional:
            return None
        raise AssertionError("openssl enc %s failed: %s" % (" ".join(args), result.stderr.decode(errors="replace")))
    return result.stdout


def cryptography_blowfish(key, data):
    from cryptography.hazmat.primitives.ciphers import Cipher, modes
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # deprecated in cryptography 38, still offered
        from cryptography.hazmat.primitives.ciphers import algorithms
        algorithm = algorithms.Blowfish(key)
    encryptor = Cipher(algorithm, modes.ECB()).encryptor()
    return encryptor.update(data) + encryptor.finalize()


class BlowfishTables(unittest.TestCase):
    def test_tables_computed_from_pi_start_with_the_published_words(self):
        p, s = blowfish_initial_tables()
        self.assertEqual(len(p), 18)
        self.assertEqual([len(box) for box in s], [256] * 4)
        self.assertEqual(p[:4], (0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344))
        self.assertEqual(s[0][0], 0xD1310BA6)


class StandardBlowfish(unittest.TestCase):
    def test_sixteen_rounds_equal_openssl_for_sixteen_byte_keys(self):
        rng = random.Random(1)
        for _ in range(3):
            key = bytes(rng.randrange(256) for _ in range(16))
            data = bytes(rng.randrange(256) for _ in range(64))
            expected = openssl_enc(["-bf-ecb", "-provider", "legacy", "-provider", "default", "-K", key.hex()], data,
                                   optional=True)
            if expected is None:
                self.skipTest("openssl with the legacy provider (Blowfish) is not available")
            with self.subTest(key=key.hex()):
                cipher = Blowfish(key)
                self.assertEqual(cipher.encrypt_ecb(data), expected)
                self.assertEqual(cipher.decrypt_ecb(expected), data)

    def test_sixteen_rounds_equal_cryptography_for_keys_of_4_to_56_bytes(self):
        rng = random.Random(2)
        for length in range(4, 57):
            key = bytes(rng.randrange(256) for _ in range(length))
            data = bytes(rng.randrange(256) for _ in range(24))
            with self.subTest(length=length):
                self.assertEqual(Blowfish(key, 16).encrypt_ecb(data), cryptography_blowfish(key, data))


class BodyBlowfish(unittest.TestCase):
    def test_two_rounds_give_every_block_back_and_differ_from_sixteen(self):
        rng = random.Random(3)
        for length in (1, 2, 3, 4, 16, 20, 56):
            key = bytes(rng.randrange(256) for _ in range(length))
            two, sixteen = Blowfish(key, rounds=2), Blowfish(key, rounds=16)
            for _ in range(8):
                block = bytes(rng.randrange(256) for _ in range(8))
                with self.subTest(length=length, block=block.hex()):
                    enciphered = two.encrypt_block(block)
                    self.assertEqual(two.decrypt_block(enciphered), block)
                    self.assertNotEqual(enciphered, block)
                    self.assertNotEqual(enciphered, sixteen.encrypt_block(block))

    def test_key_bytes_cycle_over_the_four_keyed_words(self):
        block = bytes(range(8))
        # A two-byte key keys each word with bytes 0, 1, 0, 1; only the first 16 key bytes reach the four words.
        self.assertEqual(Blowfish(b"\x12\x34", 2).encrypt_block(block),
                         Blowfish(b"\x12\x34\x12\x34", 2).encrypt_block(block))
        self.assertEqual(Blowfish(b"0123456789abcdef", 2).encrypt_block(block),
                         Blowfish(b"0123456789abcdefWXYZ", 2).encrypt_block(block))
        self.assertNotEqual(Blowfish(b"\x12\x34", 2).encrypt_block(block),
                            Blowfish(b"\x34\x12", 2).encrypt_block(block))

    def test_bad_keys_rounds_and_lengths_are_refused(self):
        for key, rounds in [(b"", 2), (b"k", 0), (b"k", 3), (b"k", 18)]:
            with self.subTest(key=key, rounds=rounds), self.assertRaises(ValueError):
                Blowfish(key, rounds)
        with self.assertRaises(ValueError):
            Blowfish(b"k", 2).encrypt_ecb(b"x" * 12)


class Aes(unittest.TestCase):
    def test_aes_128_cbc_equals_openssl(self):
        rng = random.Random(4)
        key, iv = os.urandom(16), os.urandom(16)
        data = bytes(rng.randrange(256) for _ in range(80))
        expected = openssl_enc(["-aes-128-cbc", "-K", key.hex(), "-iv", iv.hex()], data)
        self.assertEqual(aes_cbc_encrypt(key, iv, data), expected)
        self.assertEqual(aes_cbc_decrypt(key, iv, expected), data)
        with self.assertRaises(ValueError):
            aes_cbc_encrypt(key, iv, data[:20])


class Records(unittest.TestCase):
    def test_aes_record_takes_sixteen_bytes_of_key_and_load_zero_filled(self):
        body = pad_body(b'{"METHOD":"4112"}')
        for key, load in [(b"0123456789abcdefXYZ", b"fedcba9876543210ABC"), (b"short", b"iv"), (b"", b"")]:
            with self.subTest(key=key, load=load):
                expected = openssl_enc(["-aes-128-cbc", "-K", key[:16].ljust(16, b"\0").hex(),
                                        "-iv", load[:16].ljust(16, b"\0").hex()], body)
                cipher, wire = CipherRecord(49, key, load).encrypt_body(body)
                self.assertEqual((cipher, wire), (0x31, expected))

    def test_blowfish_record_is_keyed_by_the_key_text_up_to_its_nul(self):
        body = pad_body(b"0123456789")
        cipher, wire = CipherRecord(48, b"secret\0ignored", b"unused").encrypt_body(body)
        self.assertEqual((cipher, wire), (0x30, Blowfish(b"secret", 2).encrypt_ecb(body)))

    def test_record_from_json_accepts_numbers_and_strings_and_keeps_twenty_characters(self):
        record = CipherRecord.from_json({"EncType": "49", "EncKey": "K" * 24, "EncLoad": "L" * 24})
        self.assertEqual((record.enc_type, record.enc_key, record.enc_load), (49, b"K" * 20, b"L" * 20))
        self.assertEqual(CipherRecord.from_json({"EncType": 48, "EncKey": "k"}).enc_type, 48)
        self.assertEqual(CipherRecord.from_json({}).enc_type, 0)

    def test_frames_round_trip_through_each_cipher_and_plain_types_stay_plain(self):
        text = b'{"METHOD":"3715","SEQID":"7","BODY":{}}'
        cases = [(CipherRecord(0), 0, True), (CipherRecord(ENC_BLOWFISH, "linkkey"), 0x30, False),
                 (CipherRecord(ENC_AES, "k" * 16, "v" * 16), 0x31, False),
                 (CipherRecord(0x32, "k"), 0x32, True)]  # an unknown type travels in the header, the body plain
        for record, cipher_byte, plain in cases:
            with self.subTest(enc_type=record.enc_type):
                frame, = FrameReader().feed(build_frame(0x37, 0x15, text, record))
                self.assertEqual(frame.cipher, cipher_byte)
                self.assertEqual(frame.body == pad_body(text), plain)
                self.assertEqual(frame.plain_body(record.copy()), pad_body(text))
                self.assertEqual(frame.message(record).seqid, 7)

    def test_record_never_shows_its_key_in_its_repr(self):
        self.assertNotIn("topsecret", repr(CipherRecord(49, "topsecret", "topsecret")))


if __name__ == "__main__":
    unittest.main()
