// AES-CBC at three key sizes and AES-128-ECB of a text, judged by openssl.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "kesta.h"
#include "tool_runner.h"

namespace {

using kesta_test::Bytes;

struct CbcCase {
    int bits;
    bool plain_call;  // the 128-bit calls without a key size
    bool decrypt;
};

int CallCbc(const CbcCase &c, const Bytes &key, const Bytes &iv, const unsigned char *in, unsigned char *out, int len) {
    if (c.plain_call) {
        return c.decrypt ? Kesta_Aec_Decrypt(key.data(), iv.data(), in, out, len)
                         : Kesta_Aec_Encrypt(key.data(), iv.data(), in, out, len);
    }
    return c.decrypt ? Kesta_Aec_Decrypt_Ex(key.data(), c.bits, iv.data(), in, out, len)
                     : Kesta_Aec_Encrypt_Ex(key.data(), c.bits, iv.data(), in, out, len);
}

TEST(AesCbc, EqualsOpensslAlsoInPlaceAndKeepsTheCallersIv) {
    kesta_test::TempDir dir;
    const CbcCase cases[] = {{128, true, false}, {128, true, true},   {128, false, false}, {192, false, false},
                             {192, false, true}, {256, false, false}, {256, false, true}};
    for (const auto &c : cases) {
        const std::string what =
            std::to_string(c.bits) + (c.plain_call ? " plain" : " ex") + (c.decrypt ? " decrypt" : " encrypt");
        const Bytes key = kesta_test::RandomBytes(static_cast<size_t>(c.bits / 8), static_cast<unsigned>(c.bits));
        const Bytes iv = kesta_test::RandomBytes(16, 21);
        const Bytes in = kesta_test::RandomBytes(80, 22);
        const Bytes expected = kesta_test::Run("openssl enc " + std::string(c.decrypt ? "-d " : "") + "-aes-" +
                                               std::to_string(c.bits) + "-cbc -nopad -K " + kesta_test::Hex(key) +
                                               " -iv " + kesta_test::Hex(iv) + " -in " + dir.Write("in", in));
        const Bytes iv_before = iv;

        Bytes out(in.size());
        ASSERT_EQ(CallCbc(c, key, iv, in.data(), out.data(), static_cast<int>(in.size())), 0) << what;
        EXPECT_EQ(kesta_test::Hex(out), kesta_test::Hex(expected)) << what;

        Bytes buf = in;
        ASSERT_EQ(CallCbc(c, key, iv, buf.data(), buf.data(), static_cast<int>(buf.size())), 0) << what;
        EXPECT_EQ(kesta_test::Hex(buf), kesta_test::Hex(expected)) << what << " in place";
        EXPECT_EQ(iv, iv_before) << what;
    }
}

TEST(AesCbc, RefusesLengthsOfPartialBlocksWithoutWriting) {
    const Bytes key(32, 1), iv(16, 2), in(40, 3);
    for (int len : {15, 17, 33, -16}) {
        Bytes out(48, 0xee);
        EXPECT_EQ(Kesta_Aec_Encrypt(key.data(), iv.data(), in.data(), out.data(), len), -1) << len;
        EXPECT_EQ(Kesta_Aec_Decrypt(key.data(), iv.data(), in.data(), out.data(), len), -1) << len;
        EXPECT_EQ(Kesta_Aec_Encrypt_Ex(key.data(), 256, iv.data(), in.data(), out.data(), len), -1) << len;
        EXPECT_EQ(out, Bytes(48, 0xee)) << len;
    }
    Bytes out(16);
    EXPECT_EQ(Kesta_Aec_Encrypt_Ex(key.data(), 160, iv.data(), in.data(), out.data(), 16), -1);
    EXPECT_EQ(Kesta_Aec_Encrypt(nullptr, iv.data(), in.data(), out.data(), 16), -1);
    EXPECT_EQ(Kesta_Aec_Decrypt(key.data(), nullptr, in.data(), out.data(), 16), -1);
}

// Blocks run while their offset is below the text's length; the bytes behind the NUL in the last block go in as
// they stand.
TEST(AesEcb, EnciphersTheTextsBlocksWithWhatFollowsItsEnd) {
    kesta_test::TempDir dir;
    const Bytes key = kesta_test::RandomBytes(16, 31);
    for (size_t text_len : {1, 15, 16, 17, 40}) {
        const size_t rounded = (text_len + 15) / 16 * 16;
        Bytes buf(rounded + 16, 0xa5);  // bytes behind the text, NUL included, up to the rounded length
        for (size_t i = 0; i < text_len; ++i) buf[i] = static_cast<unsigned char>('a' + i % 26);
        buf[text_len] = 0;
        const Bytes judged(buf.begin(), buf.begin() + static_cast<long>(rounded));
        const Bytes expected = kesta_test::Run("openssl enc -aes-128-ecb -nopad -K " + kesta_test::Hex(key) + " -in " +
                                               dir.Write("in", judged));
        Bytes out(rounded + 16, 0xee);
        ASSERT_EQ(Kesta_Aec_Ecb_Encrypt(key.data(), reinterpret_cast<const char *>(buf.data()), out.data()), 0);
        EXPECT_EQ(kesta_test::Hex(Bytes(out.begin(), out.begin() + static_cast<long>(rounded))),
                  kesta_test::Hex(expected))
            << text_len;
        EXPECT_EQ(out[rounded], 0xee) << "wrote behind the rounded length, " << text_len;
    }
}

}  // namespace
