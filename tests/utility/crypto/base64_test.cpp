// Base64 both ways, judged by RFC 4648's vectors and coreutils; and the lenient decoder's own rules.
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kesta.h"
#include "tool_runner.h"

namespace {

using kesta_test::Bytes;

std::string Encode(const Bytes &in) {
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\x7f');
    Kesta_Base64_Enc(in.data(), static_cast<int>(in.size()), out.data());
    EXPECT_EQ(out.back(), '\0') << "the text must fill exactly 4 characters per started group and the NUL";
    return std::string(out.c_str());
}

// The text is copied into a heap block of exactly its size, so a read behind the NUL shows under ASan.
Bytes Decode(const std::string &text) {
    std::unique_ptr<char[]> exact(new char[text.size() + 1]);
    std::memcpy(exact.get(), text.c_str(), text.size() + 1);
    Bytes out(3 * (text.size() / 4 + 1));
    const int n = Kesta_Base64_Dec(exact.get(), out.data());
    out.resize(static_cast<size_t>(n));
    return out;
}

Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }

TEST(Base64, Rfc4648VectorsBothWays) {
    const char *cases[][2] = {{"", ""},
                              {"f", "Zg=="},
                              {"fo", "Zm8="},
                              {"foo", "Zm9v"},
                              {"foob", "Zm9vYg=="},
                              {"fooba", "Zm9vYmE="},
                              {"foobar", "Zm9vYmFy"},
                              {"a", "YQ=="},
                              {"ab", "YWI="},
                              {"abc", "YWJj"}};
    for (const auto &c : cases) {
        EXPECT_EQ(Encode(Text(c[0])), c[1]);
        EXPECT_EQ(Decode(c[1]), Text(c[0])) << c[1];
    }
}

TEST(Base64, EqualsCoreutilsOnRandomData) {
    kesta_test::TempDir dir;
    for (size_t len : {1, 2, 3, 47, 48, 1000, 4099}) {
        const Bytes data = kesta_test::RandomBytes(len, static_cast<unsigned>(len));
        std::string expected = kesta_test::RunText("base64 -w0 " + dir.Write("data", data));
        EXPECT_EQ(Encode(data), expected) << len;
        const Bytes decoded = kesta_test::Run("base64 -d " + dir.Write("text", Encode(data)));
        EXPECT_EQ(decoded, data) << len;
        EXPECT_EQ(Decode(expected), data) << len;
    }
}

TEST(Base64Dec, IsLenientAndStopsAtPaddingOrTheNul) {
    struct Case {
        const char *name;
        std::string text;
        Bytes bytes;
    } cases[] = {
        // Outside the alphabet counts as "/" (63), "=" included in the first two places.
        {"space as 63", "YW J", {0x61, 0x6f, 0xc9}},
        {"'=' first as 63", "=A==", {0xfc}},
        {"text behind padding is not read", "YQ==YWJj", {'a'}},
        {"third '=' ends", "YW=j", {'a'}},
        // A NUL inside a group ends it after the bytes its characters complete.
        {"NUL after two", "YWJjYQ", Text("abca")},
        {"NUL after three", "YWJjYWI", Text("abcab")},
        {"NUL after one", "YWJjY", Text("abc")},
        {"empty", "", {}},
    };
    for (const auto &c : cases) EXPECT_EQ(Decode(c.text), c.bytes) << c.name;
    unsigned char out[4];
    EXPECT_EQ(Kesta_Base64_Dec(nullptr, out), 0);
}

}  // namespace
