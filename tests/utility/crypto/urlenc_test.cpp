// Form encoding of request parameters, and how it ends when the output is too small.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kesta.h"

namespace {

struct Encoded {
    int result;
    std::string text;
    bool guard_intact;
};

Encoded Encode(const std::string &in, int size) {
    std::vector<char> out(static_cast<size_t>(size) + 1, '\x7f');
    const int n = Kesta_Https_URLEncode(in.data(), static_cast<int>(in.size()), out.data(), size);
    const bool guard = out[static_cast<size_t>(size)] == '\x7f';
    out[static_cast<size_t>(size)] = '\0';  // so an unterminated result still reads as a string below
    return {n, std::string(out.data()), guard};
}

TEST(UrlEncode, FormEncodesAndAlwaysTerminates) {
    struct Case {
        const char *name;
        std::string in;
        int size;
        int result;
        std::string text;
    } cases[] = {
        {"spaces and slash", "Zz9 a/b", 64, 9, "Zz9+a%2Fb"},
        {"kept as they are", "AZaz09*-._", 64, 10, "AZaz09*-._"},
        {"others upper-case hex", std::string("~+%&=\x01\xff", 7), 64, 21, "%7E%2B%25%26%3D%01%FF"},
        {"a NUL is a byte like any", std::string("a\0b", 3), 64, 5, "a%00b"},
        {"exact fit", "Zz9 a/b", 10, 9, "Zz9+a%2Fb"},
        // A plain character that no longer fits ends the text with its length.
        {"plain character cut", "Zz9 a/b", 9, 8, "Zz9+a%2F"},
        {"space cut", "ab c", 3, 2, "ab"},
        // A triple that does not fit gives 0, with what was written terminated.
        {"triple cut", "Zz9 a/b", 8, 0, "Zz9+a"},
        {"triple cut at once", "/", 3, 0, ""},
        {"room for the NUL only", "a", 1, 0, ""},
    };
    for (const auto &c : cases) {
        const Encoded e = Encode(c.in, c.size);
        EXPECT_EQ(e.result, c.result) << c.name;
        EXPECT_EQ(e.text, c.text) << c.name;
        EXPECT_TRUE(e.guard_intact) << c.name << ": wrote behind the output size";
    }
}

TEST(UrlEncode, RefusedArgumentsGiveZero) {
    char out[8] = "xxxxxxx";
    EXPECT_EQ(Kesta_Https_URLEncode(nullptr, 3, out, 8), 0);
    EXPECT_EQ(Kesta_Https_URLEncode("abc", 0, out, 8), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(Kesta_Https_URLEncode("abc", 3, nullptr, 8), 0);
    out[0] = 'x';
    EXPECT_EQ(Kesta_Https_URLEncode("abc", 3, out, 0), 0);
    EXPECT_EQ(out[0], 'x');
}

}  // namespace
