// DES and three-key triple DES, judged by openssl's legacy provider.
#include <string>

#include <gtest/gtest.h>

#include "kesta.h"
#include "tool_runner.h"

namespace {

using kesta_test::Bytes;

// The block functions know no padding, so -nopad keeps openssl's output as long as the input, and
// data has to be whole 8-byte blocks. Each call overwrites the same input file.
Bytes OpensslEcb(const kesta_test::TempDir &dir, const std::string &cipher, bool decrypt, const Bytes &key,
                 const Bytes &data) {
    return kesta_test::Run("openssl enc " + std::string(decrypt ? "-d " : "") + "-provider legacy -provider default " +
                           cipher + " -nopad -K " + kesta_test::Hex(key) + " -in " + dir.Write("data", data));
}

TEST(Des, BlocksEqualOpensslBothWays) {
    kesta_test::TempDir dir;
    const Bytes key = kesta_test::RandomBytes(8, 11);
    const Bytes plain = kesta_test::RandomBytes(128, 12);
    ST_KESTA_CRYPTO *ctx = Kesta_CreateCrypto(key.data(), 8, 1);
    ASSERT_NE(ctx, nullptr);

    // Sixteen rounds take two words each, which gives 32.
    uint32_t table[32];
    ASSERT_EQ(Kesta_Des_Main_Key(table, key.data()), 0);
    Bytes enc(plain.size()), dec(plain.size());
    for (size_t off = 0; off < plain.size(); off += 8) {
        // One function serves both directions, and only the order of the round keys decides which.
        // Enciphering uses the table made here and deciphering the context's own, so the round
        // trip also shows that the two schedules belong together.
        ASSERT_EQ(Kesta_Des_Crypt(table, &plain[off], &enc[off]), 0);
        ASSERT_EQ(Kesta_Des_Crypt(ctx->u.des.DecKeys, &enc[off], &dec[off]), 0);
    }
    EXPECT_EQ(kesta_test::Hex(enc), kesta_test::Hex(OpensslEcb(dir, "-des-ecb", false, key, plain)));
    EXPECT_EQ(dec, plain);
    // The context holds the same encryption schedule, and the decryption one in reverse round order.
    for (int round = 0; round < 16; ++round) {
        EXPECT_EQ(ctx->u.des.EncKeys[2 * round], table[2 * round]);
        // Rounds are reversed but the two words of a round keep their order: round 0 takes words
        // 30 and 31, and round 15 takes words 0 and 1.
        EXPECT_EQ(ctx->u.des.DecKeys[2 * round], ctx->u.des.EncKeys[30 - 2 * round]) << "round " << round;
        EXPECT_EQ(ctx->u.des.DecKeys[2 * round + 1], ctx->u.des.EncKeys[31 - 2 * round]) << "round " << round;
    }
    Kesta_DeleteCrypto(ctx);
}

TEST(TripleDes, ThreeKeyEdeEqualsOpensslBothWays) {
    kesta_test::TempDir dir;
    const Bytes key = kesta_test::RandomBytes(24, 13);
    const Bytes plain = kesta_test::RandomBytes(128, 14);
    ST_KESTA_CRYPTO *ctx = Kesta_CreateCrypto(key.data(), 24, 2);
    ASSERT_NE(ctx, nullptr);
    Bytes enc(plain.size()), dec(plain.size());
    for (size_t off = 0; off < plain.size(); off += 8) {
        ASSERT_EQ(Kesta_TDes_Crypt(ctx->u.tdes.EncKeys, &plain[off], &enc[off]), 0);
    }
    for (size_t off = 0; off < plain.size(); off += 8) {
        ASSERT_EQ(Kesta_TDes_Crypt(ctx->u.tdes.DecKeys, &enc[off], &dec[off]), 0);
    }
    EXPECT_EQ(kesta_test::Hex(enc), kesta_test::Hex(OpensslEcb(dir, "-des-ede3", false, key, plain)));
    // Here openssl deciphers the same blocks, so the decryption schedule is judged from outside
    // and not only by its own round trip.
    EXPECT_EQ(kesta_test::Hex(dec), kesta_test::Hex(OpensslEcb(dir, "-des-ede3", true, key, enc)));
    Kesta_DeleteCrypto(ctx);
}

TEST(Des, NullArgumentsAreRefused) {
    uint32_t table[96] = {0};
    unsigned char block[8] = {0};
    // The other arguments are usable buffers, so each -1 comes from the null one alone.
    EXPECT_EQ(Kesta_Des_Main_Key(nullptr, block), -1);
    EXPECT_EQ(Kesta_Des_Main_Key(table, nullptr), -1);
    EXPECT_EQ(Kesta_Des_Crypt(table, nullptr, block), -1);
    EXPECT_EQ(Kesta_TDes_Crypt(nullptr, block, block), -1);
}

}  // namespace
