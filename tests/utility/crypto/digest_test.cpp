// SHA-1 and the two HMAC texts, judged by the FIPS 180 vectors and openssl.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kesta.h"
#include "tool_runner.h"

namespace {

TEST(Sha1, GivesTheFips180VectorsInLowerCaseHex) {
    struct Case {
        std::string text;
        const char *digest;
    } cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    };
    for (const auto &c : cases) {
        // Twenty digest bytes make forty hex digits, and the last place is for the NUL.
        char out[41];
        ASSERT_EQ(Kesta_Sha1_Encrypt(c.text.c_str(), out), 0);
        // The label is cut to ten characters so that a failure does not print the text of a
        // million letters.
        EXPECT_STREQ(out, c.digest) << c.text.substr(0, 10);
    }
    char out[41];
    // An empty text is valid input with a digest of its own, and only a null one is refused.
    EXPECT_EQ(Kesta_Sha1_Encrypt(nullptr, out), -1);
}

// openssl prints "HMAC-SHA2-256(stdin)= <hex>"; the value is the last word.
std::string OpensslHmacHex(const kesta_test::TempDir &dir, const char *digest, const std::string &key,
                           const std::string &msg) {
    // The message goes through a file, so it may hold any bytes. The key stands in single quotes
    // on the command line and must not contain one.
    std::string line =
        kesta_test::RunText(std::string("openssl dgst -") + digest + " -hmac '" + key + "' " + dir.Write("msg", msg));
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    // The trailing newline has to be gone before this search. Without any space rfind gives npos,
    // and npos + 1 is 0, so the whole line comes back.
    return line.substr(line.rfind(' ') + 1);
}

TEST(HmacSha256, EqualsOpensslInUpperCaseCutToWholePairs) {
    kesta_test::TempDir dir;
    const std::string key = "k3y-for-hmac", msg = "METHOD=1234&SEQID=7";
    std::string full = OpensslHmacHex(dir, "sha256", key, msg);
    std::transform(full.begin(), full.end(), full.begin(), [](unsigned char c) { return std::toupper(c); });
    ASSERT_EQ(full.size(), 64u);
    struct Case {
        int size;
        // One byte of size is kept for the NUL and the rest holds whole pairs: 64 leaves 63 bytes,
        // so 31 pairs or 62 characters. Size 2 has no room for a pair.
        size_t chars;
    } cases[] = {{65, 64}, {200, 64}, {64, 62}, {10, 8}, {2, 0}, {1, 0}};
    for (const auto &c : cases) {
        std::vector<char> out(static_cast<size_t>(c.size) + 1, '\x7f');
        // The result is the size passed in and not the number of characters written: 200 comes
        // back for 64 digits.
        EXPECT_EQ(Kesta_HmacSha256_Encrypt(msg.c_str(), out.data(), c.size, key.c_str()), c.size);
        EXPECT_EQ(std::string(out.data()), full.substr(0, c.chars)) << "size " << c.size;
        EXPECT_EQ(out[static_cast<size_t>(c.size)], '\x7f') << "wrote behind size " << c.size;
    }
}

TEST(HmacSha1ToBase64, EqualsOpensslThroughBase64) {
    kesta_test::TempDir dir;
    const std::string key = "secret", msg = "GET\n/path\n1700000000";
    std::string expected =
        kesta_test::RunText("openssl dgst -sha1 -hmac '" + key + "' -binary " + dir.Write("msg", msg) + " | base64");
    while (!expected.empty() && expected.back() == '\n') expected.pop_back();
    char out[64];
    // Twenty digest bytes become 28 base64 characters, and with the NUL that makes 29, the
    // smallest accepted size.
    EXPECT_EQ(Kesta_HmacSha1_ToBase64(msg.c_str(), out, 29, key.c_str()), 29);
    EXPECT_EQ(std::string(out), expected);
}

TEST(HmacSha1ToBase64, SizeBelow29WritesNothing) {
    char out[29];
    std::fill(std::begin(out), std::end(out), '\x7f');
    // Unlike the hex text, this one is not shortened to fit: one byte too few gives 0 and leaves
    // the buffer alone.
    EXPECT_EQ(Kesta_HmacSha1_ToBase64("msg", out, 28, "key"), 0);
    EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](char c) { return c == '\x7f'; }));
    EXPECT_EQ(Kesta_HmacSha1_ToBase64("msg", nullptr, 29, "key"), 0);
}

}  // namespace
