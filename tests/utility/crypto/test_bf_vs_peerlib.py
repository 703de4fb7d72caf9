"""kesta's two-round Blowfish, through kesta-cli and the shared library, against the test peers' own Blowfish."""

import os
import random
import subprocess
import sys
import tempfile
import unittest

from peerlib.ciphers import Blowfish

KEY_LENGTHS = (1, 2, 3, 4, 16, 20, 56)


def cli_path():
    path = os.environ.get("KESTA_CLI")
    if not path:
        path = os.path.join(os.environ.get("ORV_BUILD_DIR", "build"), "bin", "kesta-cli")
    return path


def run(args, data):
    done = subprocess.run(args, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False, timeout=60)
    if done.returncode != 0:
        raise AssertionError("%s exited %d: %s" % (" ".join(args), done.returncode, done.stderr.decode(errors="replace")))
    return done.stdout


def kesta(*args, data=b""):
    return run([cli_path()] + list(args), data)


class BodyBlowfishTest(unittest.TestCase):
    def setUp(self):
        self.rng = random.Random(20240611)

    def random_bytes(self, n):
        return bytes(self.rng.randrange(256) for _ in range(n))

    def test_blocks_equal_the_peers_two_round_blowfish_and_decipher_back(self):
        for key_len in KEY_LENGTHS:
            with self.subTest(key_length=key_len):
                key = self.random_bytes(key_len)
                plain = self.random_bytes(8 * 32)
                peer = Blowfish(key, rounds=2)
                enciphered = kesta("bf", "enc", key.hex(), data=plain)
                self.assertEqual(enciphered.hex(), peer.encrypt_ecb(plain).hex())
                self.assertEqual(kesta("bf", "dec", key.hex(), data=enciphered), plain)
                self.assertEqual(peer.decrypt_ecb(enciphered), plain)

    def test_buffer_call_pads_with_spaces_and_equals_the_peer(self):
        key = b"EncKeyText12"
        for length in (8, 13, 40):
            with self.subTest(length=length):
                plain = self.random_bytes(length)
                padded = plain + b" " * (-length % 8)
                got = kesta("bfpad", "encr", key.hex(), data=plain)
                self.assertEqual(got.hex(), Blowfish(key, rounds=2).encrypt_ecb(padded).hex())
                self.assertEqual(kesta("bfpad", "decr", key.hex(), data=got), padded)

    def test_differs_from_sixteen_round_openssl_blowfish(self):
        key = self.random_bytes(16)
        plain = self.random_bytes(64)
        with tempfile.NamedTemporaryFile() as f:
            f.write(plain)
            f.flush()
            standard = run(["openssl", "enc", "-bf-ecb", "-provider", "legacy", "-provider", "default", "-nopad",
                            "-K", key.hex(), "-in", f.name], b"")
        self.assertEqual(len(standard), len(plain))
        ours = kesta("bf", "enc", key.hex(), data=plain)
        for block in range(0, len(plain), 8):
            self.assertNotEqual(ours[block:block + 8], standard[block:block + 8], "block at %d" % block)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
