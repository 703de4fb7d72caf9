// MD5 of buffers and files, judged by coreutils md5sum.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "io_test_util.h"
#include "quil.h"

namespace {

// Checks the library's MD5 of a buffer and of a file against the md5sum tool. Random bytes of
// chosen lengths go into a temporary folder, Md5sum takes the tool's answer for that file, and Hex
// turns the library's 16 bytes into the same lower-case text for comparison.
std::string Hex(const uint8_t digest[16]) {
    char text[33];
    // Two digits and a terminator that the next round overwrites; at i = 15 they fill text[30] to
    // text[32], the end of the array.
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

std::string Md5sum(const std::string &path) {
    std::string out;
    if (quil_test::RunShell("md5sum " + quil_test::Quote(path), &out) != 0) return "";
    // The digest's 32 digits come first, before the file name.
    return out.substr(0, 32);
}

TEST(QuilMd5, DigestsEqualMd5sum) {
    quil_test::TempDir dir;
    // A fixed seed gives the same bytes on every run.
    std::mt19937 rng(42);
    // Lengths around the 64-byte block and its 56-byte padding edge, and above the file call's read chunk.
    for (size_t len : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 1000u, 65536u, 200001u}) {
        std::string data;
        for (size_t i = 0; i < len; ++i) data += static_cast<char>(rng());
        std::string path = dir / ("d" + std::to_string(len));
        quil_test::WriteFile(path, data);
        std::string expected = Md5sum(path);
        ASSERT_EQ(expected.size(), 32u);
        uint8_t digest[16];
        ASSERT_EQ(Quil_MD5(data.data(), static_cast<uint32_t>(data.size()), digest), 0);
        EXPECT_EQ(Hex(digest), expected) << len << " bytes";
        ASSERT_EQ(Quil_MD5File(path.c_str(), digest), 0);
        EXPECT_EQ(Hex(digest), expected) << len << " bytes, file";
    }
}

TEST(QuilMd5, MissingInputsAreRefused) {
    uint8_t digest[16];
    ASSERT_EQ(Quil_MD5(nullptr, 0, digest), 0) << "a missing text has length 0";
    EXPECT_EQ(Hex(digest), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Quil_MD5(nullptr, 1, digest), -1);
    EXPECT_EQ(Quil_MD5("a", 1, nullptr), -1);
    quil_test::TempDir dir;
    EXPECT_EQ(Quil_MD5File((dir / "missing").c_str(), digest), -1);
    EXPECT_EQ(Quil_MD5File(dir.path().c_str(), digest), -1);
    EXPECT_EQ(Quil_MD5File(nullptr, digest), -1);
}

}  // namespace
