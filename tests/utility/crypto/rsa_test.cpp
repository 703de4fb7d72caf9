// RSA encryption and signature checks against keys and signatures that openssl makes at test time.
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kesta.h"
#include "tool_runner.h"

namespace {

using kesta_test::Bytes;

// All tests share one key pair, made once because generating RSA keys is slow. They only read it,
// so their order does not matter. The private key stays in the folder for openssl, and the code
// under test gets just the public PEM text.
class Rsa : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new kesta_test::TempDir();
        // A 2048-bit modulus makes ciphertexts and signatures 256 bytes long, which the tests
        // below rely on.
        kesta_test::Run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + dir_->File("priv.pem") +
                        " 2>/dev/null");
        kesta_test::Run("openssl pkey -in " + dir_->File("priv.pem") + " -pubout -out " + dir_->File("pub.pem"));
        const Bytes pem = kesta_test::ReadFile(dir_->File("pub.pem"));
        // Kept as a string, the PEM text serves both calls: c_str() ends in a NUL for encryption,
        // and size() gives verification its length without that NUL.
        pub_ = new std::string(pem.begin(), pem.end());
    }
    // Runs after the last test of the fixture. Deleting the folder object removes the private key
    // from disk.
    static void TearDownTestSuite() {
        delete pub_;
        delete dir_;
    }

    // openssl signs the message's digest, or with pkeyutl a digest given as it stands.
    static Bytes SignMessage(const char *digest, const std::string &msg) {
        return kesta_test::Run(std::string("openssl dgst -") + digest + " -sign " + dir_->File("priv.pem") + " " +
                               dir_->Write("to-sign", msg));
    }
    // pkeyutl takes the sixteen bytes as a finished MD5 value and signs them without hashing, so a
    // test can sign a digest for which it has no message.
    static Bytes SignDigest(const Bytes &md5) {
        return kesta_test::Run("openssl pkeyutl -sign -pkeyopt digest:md5 -inkey " + dir_->File("priv.pem") + " -in " +
                               dir_->Write("to-sign", md5));
    }

    static int Verify(const std::string &msg, const Bytes &sig, std::string *printed = nullptr) {
        // Verification reports on standard output. googletest allows one capture at a time, so it
        // is ended right after the call, before anything can return or start another.
        testing::internal::CaptureStdout();
        const int r = Kesta_Public_Verify(reinterpret_cast<const unsigned char *>(msg.data()),
                                          static_cast<int>(msg.size()), sig.data(), static_cast<int>(sig.size()),
                                          pub_->c_str(), static_cast<int>(pub_->size()));
        const std::string out = testing::internal::GetCapturedStdout();
        if (printed != nullptr) *printed = out;
        return r;
    }

    static kesta_test::TempDir *dir_;
    static std::string *pub_;
};

kesta_test::TempDir *Rsa::dir_ = nullptr;
std::string *Rsa::pub_ = nullptr;

TEST_F(Rsa, OpensslRecoversTheEncryptedText) {
    const std::string msg = "link key 0123456789";
    unsigned char first[512], second[512];
    testing::internal::CaptureStdout();
    // The result is the ciphertext length, one full block of the key size however short the
    // message is.
    ASSERT_EQ(Kesta_RsaPublic_Enc(msg.c_str(), first, pub_->c_str()), 256);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Import public key successfully!\n");
    ASSERT_EQ(Kesta_RsaPublic_Enc(msg.c_str(), second, pub_->c_str()), 256);
    // PKCS#1 v1.5 fills the block with random non-zero bytes, so equal texts must not give equal
    // ciphertexts.
    EXPECT_NE(Bytes(first, first + 256), Bytes(second, second + 256)) << "the padding must be random";

    // Both ciphertexts are opened, since a difference alone would not show that the second one is
    // valid too.
    for (const unsigned char *block : {first, second}) {
        const std::string in = dir_->Write("cipher", Bytes(block, block + 256));
        EXPECT_EQ(kesta_test::RunText("openssl pkeyutl -decrypt -inkey " + dir_->File("priv.pem") +
                                      " -pkeyopt rsa_padding_mode:pkcs1 -in " + in),
                  msg);
    }
}

TEST_F(Rsa, EncryptionFailsWithZero) {
    unsigned char out[512];
    testing::internal::CaptureStdout();
    // The frame lines are right and only the body is no key, so the failure comes from reading the
    // content.
    EXPECT_EQ(Kesta_RsaPublic_Enc("text", out, "-----BEGIN PUBLIC KEY-----\nnot a key\n-----END PUBLIC KEY-----\n"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't import public key!\n");
    // PKCS#1 v1.5 leaves 245 bytes of message room in a 2048-bit block.
    const std::string too_long(246, 'm');
    testing::internal::CaptureStdout();
    EXPECT_EQ(Kesta_RsaPublic_Enc(too_long.c_str(), out, pub_->c_str()), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Kesta_RsaPublic_Enc(nullptr, out, pub_->c_str()), 0);
}

TEST_F(Rsa, VerifyAcceptsOnlyASignatureOverTheMessagesMd5) {
    const std::string msg = "device firmware 1.2.3";
    const Bytes good = SignMessage("md5", msg);
    std::string printed;
    EXPECT_EQ(Verify(msg, good, &printed), 1);
    // The whole output is compared, so the wording and the order of both lines are fixed as well
    // as the result.
    EXPECT_EQ(printed, "Import public key successfully!\nverify OK!, ret:0,result:1\n");

    Bytes flipped = good;
    // Flipping one bit always changes the byte, whatever value this run's signature has there.
    flipped[100] ^= 0x01;
    // A signature of the all-zero MD5 value proves nothing about any message.
    const Bytes zero_digest = SignDigest(Bytes(16, 0));
    // The right key signed the right message here, so the digest algorithm is the only reason to
    // refuse it.
    const Bytes sha256 = SignMessage("sha256", msg);
    struct Case {
        const char *name;
        std::string msg;
        Bytes sig;
    } cases[] = {
        {"other message", "device firmware 1.2.4", good},
        {"changed signature", msg, flipped},
        {"short signature", msg, Bytes(good.begin(), good.end() - 1)},
        {"signature of a zero digest", msg, zero_digest},
        {"SHA-256 signature", msg, sha256},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Verify(c.msg, c.sig, &printed), 0) << c.name;
        // rfind with position 0 tests for a prefix. The text stops after the minus sign because
        // only the sign of the error code is fixed, not its number.
        EXPECT_EQ(printed.rfind("Import public key successfully!\nverify Error!, ret:-", 0), 0u) << printed;
    }
}

TEST_F(Rsa, VerifyReadsThePemOnlyUpToItsLength) {
    const std::string msg = "m";
    const Bytes sig = SignMessage("md5", msg);
    // Without a NUL of its own the key text must not be read past pem_len.
    std::unique_ptr<char[]> exact(new char[pub_->size()]);
    std::memcpy(exact.get(), pub_->data(), pub_->size());
    testing::internal::CaptureStdout();
    EXPECT_EQ(Kesta_Public_Verify(reinterpret_cast<const unsigned char *>(msg.data()), 1, sig.data(),
                                  static_cast<int>(sig.size()), exact.get(), static_cast<int>(pub_->size())),
              1);
    testing::internal::GetCapturedStdout();
}

}  // namespace
