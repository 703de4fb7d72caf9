/*
 * Pins down which texts Quil_IdCheck accepts for each kind of identifier, with 0 for accepted and
 * -1 for refused. One table holds texts with their expected verdicts and a single loop runs it,
 * while an embedded NUL, a null pointer and unknown kinds have tests of their own.
 */
#include <gtest/gtest.h>

#include <string>

#include "quil.h"

namespace {

struct IdCase {
    int kind;
    std::string text;
    bool ok;
};

TEST(QuilIdCheck, TableOfGoodAndBadValuesPerKind) {
    // A device id of 31 characters passes and one of 32 fails, so the two strings sit on either
    // side of the length limit.
    const std::string id31(31, 'a');
    const std::string id32(32, 'a');
    // Many rows sit right at a limit. Channel 2147483647 is the largest 32-bit signed value and
    // the next number must fail, as must 99999999999, which a careless conversion could wrap into
    // range. For days, 2000 is a leap year because 400 divides it, while 1900 is not. A file name
    // of one or two dots means a folder, but three dots are an ordinary name.
    const IdCase cases[] = {
        // device, group and user ids
        {QUIL_ID_DEVICE, "ABCD1234efgh", true},
        {QUIL_ID_DEVICE, "DID_3", true},
        {QUIL_ID_DEVICE, "dev-01_x", true},
        {QUIL_ID_DEVICE, id31, true},
        {QUIL_ID_DEVICE, id32, false},
        {QUIL_ID_DEVICE, "", false},
        {QUIL_ID_DEVICE, "../etc", false},
        {QUIL_ID_DEVICE, "a/b", false},
        {QUIL_ID_DEVICE, "a b", false},
        {QUIL_ID_DEVICE, "a.b", false},
        {QUIL_ID_DEVICE, "a;rm", false},
        {QUIL_ID_DEVICE, "caf\xc3\xa9", false},
        {QUIL_ID_GROUP, "G_123-x", true},
        {QUIL_ID_GROUP, "G\n1", false},
        {QUIL_ID_USER, "u1000042", true},
        {QUIL_ID_USER, "u%41", false},
        // channel numbers
        {QUIL_ID_CHANNEL, "0", true},
        {QUIL_ID_CHANNEL, "15", true},
        {QUIL_ID_CHANNEL, "2147483647", true},
        {QUIL_ID_CHANNEL, "2147483648", false},
        {QUIL_ID_CHANNEL, "99999999999", false},
        {QUIL_ID_CHANNEL, "-1", false},
        {QUIL_ID_CHANNEL, "+1", false},
        {QUIL_ID_CHANNEL, "1a", false},
        {QUIL_ID_CHANNEL, "", false},
        {QUIL_ID_CHANNEL, " 1", false},
        // days
        {QUIL_ID_DAY, "2024-02-29", true},
        {QUIL_ID_DAY, "2000-02-29", true},
        {QUIL_ID_DAY, "1970-01-01", true},
        {QUIL_ID_DAY, "2023-12-31", true},
        {QUIL_ID_DAY, "2023-02-29", false},
        {QUIL_ID_DAY, "1900-02-29", false},
        {QUIL_ID_DAY, "2024-04-31", false},
        {QUIL_ID_DAY, "2024-13-01", false},
        {QUIL_ID_DAY, "2024-00-10", false},
        {QUIL_ID_DAY, "2024-01-00", false},
        {QUIL_ID_DAY, "2024-1-01", false},
        {QUIL_ID_DAY, "2024/01/01", false},
        {QUIL_ID_DAY, "2024-01-01 ", false},
        {QUIL_ID_DAY, "2024-01-01/../x", false},
        {QUIL_ID_DAY, "", false},
        // file names
        {QUIL_ID_FILENAME, "ownercfg.db", true},
        {QUIL_ID_FILENAME, "2024-01-01 10.20.30.mp4", true},
        {QUIL_ID_FILENAME, ".hidden", true},
        {QUIL_ID_FILENAME, "...", true},
        {QUIL_ID_FILENAME, "", false},
        {QUIL_ID_FILENAME, ".", false},
        {QUIL_ID_FILENAME, "..", false},
        {QUIL_ID_FILENAME, "a/b", false},
        {QUIL_ID_FILENAME, "/etc", false},
        {QUIL_ID_FILENAME, "..\\x", false},
        {QUIL_ID_FILENAME, "a\tb", false},
        {QUIL_ID_FILENAME, std::string(256, 'f'), false},
        // URL paths
        {QUIL_ID_URLPATH, "/v1/device/list", true},
        {QUIL_ID_URLPATH, "/a%20b?x=1&y=2", true},
        {QUIL_ID_URLPATH, "/a b", false},
        {QUIL_ID_URLPATH, "/a\r\nHost: evil", false},
        {QUIL_ID_URLPATH, "/a\nb", false},
        {QUIL_ID_URLPATH, "/a\x7f", false},
        {QUIL_ID_URLPATH, "/a\x01", false},
        {QUIL_ID_URLPATH, "", false},
    };
    for (const auto &c : cases) {
        // All rows share this line, so the message has to carry the kind and the text to tell
        // which one failed.
        EXPECT_EQ(Quil_IdCheck(c.kind, c.text.c_str()), c.ok ? 0 : -1) << "kind " << c.kind << " \"" << c.text << "\"";
    }
}

TEST(QuilIdCheck, FileNameWithAnEmbeddedNulIsCutThereAndJudgedOnWhatAFileCallWouldSee) {
    // A C text ends at its NUL, so "a\0/b" reaches every file call as "a": the check sees the same text.
    const char text[] = "a\0/etc";
    // The slash after the NUL would get the name refused if it were looked at, so 0 shows that the
    // check stopped at the NUL.
    EXPECT_EQ(Quil_IdCheck(QUIL_ID_FILENAME, text), 0);
}

TEST(QuilIdCheck, NullTextAndUnknownKindAreRefused) {
    EXPECT_EQ(Quil_IdCheck(QUIL_ID_DEVICE, nullptr), -1);
    // The text is plain letters in both calls, which leaves the kind as the reason to refuse.
    EXPECT_EQ(Quil_IdCheck(0, "abc"), -1);
    EXPECT_EQ(Quil_IdCheck(99, "abc"), -1);
}

}  // namespace
