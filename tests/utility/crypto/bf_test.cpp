// Blowfish tables and the two-round body cipher of the cipher context, and the context's padding calls.
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "crypto_internal.h"
#include "kesta.h"
#include "tool_runner.h"

namespace {

using kesta_test::Bytes;

// Releasing through Kesta_DeleteCrypto lets a test leave early on a failed ASSERT and still free
// its context. unique_ptr skips the deleter for a null pointer, so a refused creation needs no
// special care.
struct CryptoDeleter {
    void operator()(ST_KESTA_CRYPTO *ctx) const { Kesta_DeleteCrypto(ctx); }
};
using CryptoPtr = std::unique_ptr<ST_KESTA_CRYPTO, CryptoDeleter>;

// The length is taken from the vector, so zero bytes inside a key count. A refused key gives an
// empty pointer, which a test has to check before it uses the context.
CryptoPtr Create(const Bytes &key, int mode) {
    return CryptoPtr(Kesta_CreateCrypto(key.data(), static_cast<int>(key.size()), mode));
}

// Copies the characters without a terminating NUL: "abc" becomes a key of exactly three bytes.
Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }

TEST(BlowfishTables, StartWithThePublishedDigitsOfPi) {
    const auto &t = kesta::crypto::BfInitialTables();
    EXPECT_EQ(t.p[0], 0x243f6a88u);
    EXPECT_EQ(t.p[1], 0x85a308d3u);
    EXPECT_EQ(t.p[2], 0x13198a2eu);
    EXPECT_EQ(t.p[3], 0x03707344u);
    // In Blowfish the S-boxes continue the digit sequence where the eighteen P words end, so this
    // word also checks the hand-over from one table to the other.
    EXPECT_EQ(t.s[0][0], 0xd1310ba6u);
}

// At sixteen rounds the same tables and round function must be standard Blowfish, which openssl knows.
TEST(BlowfishTables, SixteenRoundsEqualOpensslBlowfish) {
    kesta_test::TempDir dir;
    const Bytes key = kesta_test::RandomBytes(16, 1);
    const Bytes plain = kesta_test::RandomBytes(256, 2);
    // The 256 bytes are already 32 whole blocks. Without -nopad openssl would append a padding
    // block and give 264 bytes, which the bare block function never produces.
    const Bytes expected = kesta_test::Run("openssl enc -bf-ecb -provider legacy -provider default -nopad -K " +
                                           kesta_test::Hex(key) + " -in " + dir.Write("plain", plain));

    // The context is made directly and not by Kesta_CreateCrypto, because this test has to choose
    // the round count itself. It is therefore released by plain delete.
    auto ctx = std::make_unique<ST_KESTA_CRYPTO>();
    // Blowfish runs its own cipher to fill the subkeys, so the round count shapes the key setup
    // too. It must be the same here and in the block calls below.
    kesta::crypto::BfSetKey(ctx.get(), key.data(), key.size(), kesta::crypto::kStandardRounds);
    Bytes got = plain;
    for (size_t off = 0; off < got.size(); off += 8) {
        unsigned char *b = &got[off];
        // Blocks are read as two big-endian words: bytes 01 02 03 04 give 0x01020304. Widening to
        // uint32_t before the shift keeps a byte of 0x80 or more out of the sign bit of an int.
        uint32_t l = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
        uint32_t r = (uint32_t{b[4]} << 24) | (uint32_t{b[5]} << 16) | (uint32_t{b[6]} << 8) | b[7];
        kesta::crypto::BfEncryptBlock(ctx.get(), kesta::crypto::kStandardRounds, &l, &r);
        // The shifts run 24, 16, 8, 0, so the highest byte goes back first and undoes the packing
        // above.
        for (int i = 0; i < 4; ++i) {
            b[i] = static_cast<unsigned char>(l >> (24 - 8 * i));
            b[4 + i] = static_cast<unsigned char>(r >> (24 - 8 * i));
        }
    }
    EXPECT_EQ(kesta_test::Hex(got), kesta_test::Hex(expected));
}

// Only four key words are used, cycling through the key: shorter keys repeat, and bytes past 16 are never read.
TEST(BodyBlowfish, KeyBytesCycleIntoFourWords) {
    // Each pair names a key and its spelled-out equivalent. "abc" fills sixteen bytes as five full
    // repeats and one more "a", while the twenty-byte key loses its tail "GHIJ".
    struct Case {
        const char *name;
        std::string key, same_as;
    } cases[] = {
        {"two bytes", "\xab\xcd", "\xab\xcd\xab\xcd"},
        {"one byte", "k", "kkkkkkkkkkkkkkkk"},
        {"three bytes", "abc", "abcabcabcabcabca"},
        {"twenty bytes", "0123456789abcdefGHIJ", "0123456789abcdef"},
    };
    for (const auto &c : cases) {
        auto a = Create(Text(c.key), 0);
        auto b = Create(Text(c.same_as), 0);
        ASSERT_TRUE(a && b) << c.name;
        // The comparison covers the whole context and not only the subkeys, so every byte of it
        // has to depend on nothing but the key and the mode.
        EXPECT_EQ(std::memcmp(a.get(), b.get(), sizeof(ST_KESTA_CRYPTO)), 0) << c.name;
    }
    // A different last byte must matter.
    auto a = Create(Text("abc"), 0);
    auto b = Create(Text("abd"), 0);
    // Without this check the equalities above would also hold for a context that ignored its key.
    EXPECT_NE(std::memcmp(a.get(), b.get(), sizeof(ST_KESTA_CRYPTO)), 0);
}

TEST(BodyBlowfish, DecipheringGivesEveryBlockBack) {
    // The lengths lie below, at and above one key word, and also past the sixteen bytes in use.
    // The length doubles as the seed.
    for (size_t key_len : {1, 2, 3, 4, 16, 20, 56}) {
        auto ctx = Create(kesta_test::RandomBytes(key_len, static_cast<unsigned>(key_len)), 0);
        ASSERT_TRUE(ctx);
        const Bytes plain = kesta_test::RandomBytes(64, 99);
        Bytes buf = plain;
        // Both calls work in place but report differently: enciphering returns the resulting
        // length, deciphering returns 0 for success.
        ASSERT_EQ(Kesta_CryptoBF_Encr(ctx.get(), buf.data(), static_cast<int>(buf.size())), 64);
        // A cipher that did nothing would pass the round trip, so the text has to change in
        // between.
        EXPECT_NE(buf, plain);
        ASSERT_EQ(Kesta_CryptoBF_Decr(ctx.get(), buf.data(), static_cast<int>(buf.size())), 0);
        EXPECT_EQ(buf, plain) << "key length " << key_len;
    }
}

TEST(CreateCrypto, RefusesMissingOrShortKeys) {
    const Bytes key = kesta_test::RandomBytes(24, 3);
    // For modes 0, 1 and 2 the cases stand on both sides of the shortest accepted key: 1, 8 and 24
    // bytes.
    struct Case {
        int mode;
        int key_len;
        bool made;
    } cases[] = {
        {0, 0, false},  {0, 1, true},  {1, 7, false}, {1, 8, true},
        {2, 23, false}, {2, 24, true}, {7, 0, true},  // another mode: a context with no key
    };
    for (const auto &c : cases) {
        CryptoPtr ctx(Kesta_CreateCrypto(key.data(), c.key_len, c.mode));
        EXPECT_EQ(ctx != nullptr, c.made) << "mode " << c.mode << ", " << c.key_len << " key bytes";
    }
    EXPECT_EQ(Kesta_CreateCrypto(nullptr, 16, 0), nullptr);
    // A null key is refused in mode 0 even with a length of 16, but mode 7 needs no key and gives
    // a context of zero bytes.
    CryptoPtr plain(Kesta_CreateCrypto(nullptr, 0, 7));
    ASSERT_TRUE(plain);
    const ST_KESTA_CRYPTO zero{};
    EXPECT_EQ(std::memcmp(plain.get(), &zero, sizeof(zero)), 0);
}

TEST(CryptoBFEncr, PadsWithSpacesToWholeBlocks) {
    auto ctx = Create(Text("body key"), 0);
    ASSERT_TRUE(ctx);
    struct Case {
        // The result is the length rounded up to a multiple of 8: 13 gives 16 and 1 gives 8, while
        // 16 and 0 are whole already and gain nothing.
        int len, result;
    } cases[] = {{13, 16}, {16, 16}, {1, 8}, {0, 0}};
    for (const auto &c : cases) {
        const Bytes plain = kesta_test::RandomBytes(static_cast<size_t>(c.len), 5);
        Bytes buf = plain;
        // Padding adds at most seven bytes here, so eight spare ones leave at least one 0xee
        // behind the padded length as a guard.
        buf.resize(plain.size() + 8, 0xee);
        EXPECT_EQ(Kesta_CryptoBF_Encr(ctx.get(), buf.data(), c.len), c.result) << c.len;
        EXPECT_EQ(buf[static_cast<size_t>(c.result)], 0xee) << "wrote behind the padded length, " << c.len;
        ASSERT_EQ(Kesta_CryptoBF_Decr(ctx.get(), buf.data(), c.result), 0);
        Bytes expected = plain;
        // Deciphering does not strip the spaces. The caller has to know the original length, since
        // a text may end in spaces of its own.
        expected.resize(static_cast<size_t>(c.result), ' ');
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + c.result), expected) << c.len;
    }
    unsigned char b[8] = {0};
    EXPECT_EQ(Kesta_CryptoBF_Encr(nullptr, b, 8), 0);
}

TEST(CryptoBFDecr, RefusesPartialBlocksAndLeavesTheBuffer) {
    auto ctx = Create(Text("body key"), 0);
    const Bytes plain = kesta_test::RandomBytes(12, 6);
    Bytes buf = plain;
    EXPECT_EQ(Kesta_CryptoBF_Decr(ctx.get(), buf.data(), 12), -1);
    // The first eight of the twelve bytes would make a whole block, so this also shows that the
    // length is checked before anything is deciphered.
    EXPECT_EQ(buf, plain);
    EXPECT_EQ(Kesta_CryptoBF_Decr(nullptr, buf.data(), 8), -1);
    EXPECT_EQ(Kesta_CryptoBF_Decr(ctx.get(), nullptr, 8), -1);
    EXPECT_EQ(buf, plain);
}

TEST(CryptoBFEncrEx, BlowfishPadsPkcs5Style) {
    auto ctx = Create(Text("body key"), 0);
    struct Case {
        int len, result;
        // Each padding byte holds the number of bytes added: 13 grows by three bytes of 0x03. A
        // length of 16 gains a full block of 0x08, so there is always padding to find.
        unsigned char pad;
    } cases[] = {{16, 24, 0x08}, {13, 16, 0x03}, {7, 8, 0x01}};
    for (const auto &c : cases) {
        const Bytes plain = kesta_test::RandomBytes(static_cast<size_t>(c.len), 7);
        Bytes buf = plain;
        // The call pads in place and may add a whole block, so the buffer needs eight bytes beyond
        // the text.
        buf.resize(plain.size() + 8);
        ASSERT_EQ(Kesta_CryptoBF_EncrEx(ctx.get(), buf.data(), c.len, 0), c.result) << c.len;
        ASSERT_EQ(Kesta_CryptoBF_Decr(ctx.get(), buf.data(), c.result), 0);
        Bytes expected = plain;
        expected.resize(static_cast<size_t>(c.result), c.pad);
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + c.result), expected) << c.len;
    }
    unsigned char b[16] = {0};
    // Empty input gives 0 and no block at all, although the padding rule alone would turn it into
    // eight bytes of 0x08.
    EXPECT_EQ(Kesta_CryptoBF_EncrEx(ctx.get(), b, 0, 0), 0);
    EXPECT_EQ(Kesta_CryptoBF_EncrEx(nullptr, b, 8, 0), 0);
}

// openssl's own PKCS #5 padding judges both the padding and the DES ciphers of the padded call.
TEST(CryptoBFEncrEx, DesModesEqualOpensslWithItsPadding) {
    kesta_test::TempDir dir;
    const Bytes key = kesta_test::RandomBytes(24, 8);
    struct Case {
        int mode;
        const char *cipher;
        size_t key_len;
    } cases[] = {{1, "-des-ecb", 8}, {2, "-des-ede3", 24}};
    for (const auto &c : cases) {
        const Bytes k(key.begin(), key.begin() + static_cast<long>(c.key_len));
        auto ctx = Create(k, c.mode);
        ASSERT_TRUE(ctx);
        for (int len : {13, 16, 1}) {
            const Bytes plain = kesta_test::RandomBytes(static_cast<size_t>(len), 9);
            // There is no -nopad here, so openssl adds its own padding: 13, 16 and 1 bytes become
            // 16, 24 and 8.
            const Bytes expected =
                kesta_test::Run(std::string("openssl enc -provider legacy -provider default ") + c.cipher + " -K " +
                                kesta_test::Hex(k) + " -in " + dir.Write("plain", plain));
            Bytes buf = plain;
            buf.resize(plain.size() + 8);
            // The mode is passed again and matches the one the context was created with, since it
            // selects the cipher and the key schedules lie in that context.
            const int n = Kesta_CryptoBF_EncrEx(ctx.get(), buf.data(), len, c.mode);
            // The size has to be asserted first: a wrong n would make the range in the next check
            // run outside the buffer.
            ASSERT_EQ(static_cast<size_t>(n), expected.size()) << c.cipher << " " << len;
            EXPECT_EQ(kesta_test::Hex(Bytes(buf.begin(), buf.begin() + n)), kesta_test::Hex(expected))
                << c.cipher << " " << len;
        }
    }
}

}  // namespace
