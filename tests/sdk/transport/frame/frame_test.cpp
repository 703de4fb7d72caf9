// "#$" frames: header, padding, cipher records and the two body ciphers; AES judged by openssl.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "transport/tras_frame.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Lowercase letters can't be mistaken for padding bytes, whose values are 1 to 16, and a period of
// 26 keeps neighbouring 16-byte cipher blocks different.
Bytes BodyOf(size_t uiLen) {
    Bytes vec(uiLen);
    for (size_t i = 0; i < uiLen; ++i) vec[i] = static_cast<uint8_t>('a' + i % 26);
    return vec;
}

// Comparing hex texts instead of raw buffers makes a failed expectation print readable bytes.
std::string Hex(const uint8_t *puc, size_t uiLen) {
    static const char ac[] = "0123456789abcdef";
    std::string str;
    for (size_t i = 0; i < uiLen; ++i) {
        str += ac[puc[i] >> 4];
        str += ac[puc[i] & 15];
    }
    return str;
}

std::string Hex(const Bytes &vec) { return Hex(vec.data(), vec.size()); }

// Runs a shell command and returns its standard output; an empty result with ok = false when it fails.
Bytes RunCommand(const std::string &strCmd, bool *pbOk) {
    Bytes vecOut;
    FILE *pstruPipe = popen(strCmd.c_str(), "r");
    if (pstruPipe == nullptr) {
        *pbOk = false;
        return vecOut;
    }
    // Cipher output may contain zero bytes, so it is collected by count and never treated as a C
    // string.
    uint8_t auc[4096];
    size_t uiGot;
    while ((uiGot = std::fread(auc, 1, sizeof(auc), pstruPipe)) > 0) vecOut.insert(vecOut.end(), auc, auc + uiGot);
    *pbOk = pclose(pstruPipe) == 0;
    // A command that fails after writing still hands back what it wrote, so callers have to test
    // *pbOk rather than look for an empty result.
    return vecOut;
}

struct Frame {
    int iLen;
    Bytes vecData;
};

Frame Build(uint32_t uiBodyLen, stru_TRAS_ENC_INFO *pstruEnc, uint8_t ucClass = 0x37, uint8_t ucCmd = 0x14) {
    Bytes vecBody = BodyOf(uiBodyLen);
    Frame struFrame;
    // A frame adds at most 8 header and 16 padding bytes to its body, so at least 40 bytes of 0xEE
    // stay behind it and reveal a write past the end.
    struFrame.vecData.assign(uiBodyLen + 64, 0xEE);
    struFrame.iLen = Tras_MsgBuildFrame(struFrame.vecData.data(), struFrame.vecData.size(), ucClass, ucCmd,
                                        vecBody.data(), uiBodyLen, pstruEnc);
    return struFrame;
}

TEST(FrameFormat, HeaderAndPaddingFollowTheLengthRule) {
    struct Case {
        uint32_t uiBody;
        uint32_t uiPadded;
    };
    // P = (L + 16) & ~15: always 1 to 16 bytes of value P - L; no body, no padding.
    const Case astruCases[] = {{0, 0}, {1, 16}, {5, 16}, {15, 16}, {16, 32}, {17, 32}, {4000, 4016}, {65519, 65520}};
    stru_TRAS_ENC_INFO struPlain = {};
    for (const Case &c : astruCases) {
        Frame f = Build(c.uiBody, &struPlain, 0x41, 0x22);
        // The padded length follows from the body alone: 15 gives 31 & ~15 = 16, while 16 already
        // gives 32, a whole extra block. An empty body stays at 8 bytes in total.
        ASSERT_EQ(f.iLen, static_cast<int>(8 + c.uiPadded)) << "body " << c.uiBody;
        const uint8_t aucHead[8] = {
            '#', '$', 0x41, 0x22, static_cast<uint8_t>(c.uiPadded >> 8), static_cast<uint8_t>(c.uiPadded & 0xFF), 0, 0};
        // The length is stored high byte first and counts the padded body without the header: a
        // body of 4000 pads to 4016, stored as 0x0F 0xB0.
        EXPECT_EQ(Hex(f.vecData.data(), 8), Hex(aucHead, 8)) << "body " << c.uiBody;
        EXPECT_EQ(Hex(f.vecData.data() + 8, c.uiBody), Hex(BodyOf(c.uiBody))) << "body " << c.uiBody;
        // A body of 5 is followed by 11 bytes of value 11, so the receiver can tell from the last
        // byte how much to drop. For an empty body the loop doesn't run.
        for (uint32_t i = c.uiBody; i < c.uiPadded; ++i) {
            ASSERT_EQ(f.vecData[8 + i], c.uiPadded - c.uiBody) << "body " << c.uiBody << " pad byte " << i;
        }
        EXPECT_EQ(f.vecData[8 + c.uiPadded], 0xEE) << "wrote past the frame, body " << c.uiBody;
    }
}

TEST(FrameFormat, BodyWhosePaddedLengthPassesTheLengthFieldIsRefused) {
    stru_TRAS_ENC_INFO struPlain = {};
    // 65520 + 16 is 65536, already a multiple of 16 and too large for the two length bytes. 65519
    // pads to 65520 and is therefore the largest body accepted.
    EXPECT_EQ(Build(65520, &struPlain).iLen, -1);
    EXPECT_EQ(Tras_MsgFrameLen(65520), -1);
    EXPECT_EQ(Tras_MsgFrameLen(65519), 8 + 65520);
}

TEST(FrameFormat, FrameWithoutBodyIsEightBytesAndNeverEnciphered) {
    stru_TRAS_ENC_INFO struAes = {};
    Tras_EncInfoSet(&struAes, TRAS_ENC_AES, "0123456789abcdef", "fedcba9876543210");
    // The record asks for AES, yet the cipher byte must stay 0, because there is no block to
    // encipher.
    Frame f = Build(0, &struAes, 0, 0);
    ASSERT_EQ(f.iLen, 8);
    const uint8_t aucHeartbeat[8] = {'#', '$', 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Hex(f.vecData.data(), 8), Hex(aucHeartbeat, 8));
    Tras_EncInfoClear(&struAes);
}

TEST(FrameFormat, HeaderParseWaitsForTheWholeFrameAndRejectsOtherBytes) {
    stru_TRAS_ENC_INFO struPlain = {};
    Frame f = Build(20, &struPlain);
    stru_TRAS_MSG_HEAD struHead;
    // Seven bytes are less than a header, and the next call has the header but lacks the last body
    // byte. Both give -1, meaning that more bytes are needed.
    EXPECT_EQ(Tras_MsgHeadParse(f.vecData.data(), 7, &struHead), -1);
    EXPECT_EQ(Tras_MsgHeadParse(f.vecData.data(), f.iLen - 1, &struHead), -1);
    // The buffer holds 84 bytes but the result is 40, the length of this frame, so a caller can
    // step on to whatever follows it.
    EXPECT_EQ(Tras_MsgHeadParse(f.vecData.data(), f.vecData.size(), &struHead), f.iLen);
    EXPECT_EQ(struHead.ucClass, 0x37);
    EXPECT_EQ(Tras_MsgHeadGetLen(&struHead), 32);
    const uint8_t aucJunk[8] = {'#', '#', '$', 0, 0, 0, 0, 0};
    // The marker stands one byte too late here. The parser doesn't search for it but answers -2,
    // so a broken stream is not mistaken for an incomplete frame.
    EXPECT_EQ(Tras_MsgHeadParse(aucJunk, sizeof(aucJunk), &struHead), -2);
}

TEST(BodyCipher, NoCipherLeavesHeaderByteZeroAndBodyPlain) {
    stru_TRAS_ENC_INFO struPlain = {};
    Tras_EncInfoSet(&struPlain, TRAS_ENC_NONE, "ignored-key", "ignored-iv");
    Frame f = Build(30, &struPlain);
    ASSERT_EQ(f.iLen, 8 + 32);
    EXPECT_EQ(f.vecData[6], 0);
    EXPECT_EQ(Hex(f.vecData.data() + 8, 30), Hex(BodyOf(30)));
    Tras_EncInfoClear(&struPlain);
}

// Key and IV are the record's first 16 bytes, zero-filled behind a shorter text.
TEST(BodyCipher, AesBodyEqualsOpensslCbcWithoutPadding) {
    struct Case {
        const char *pcKey;
        const char *pcLoad;
        uint32_t uiBody;
    };
    // The 19-character key shows that characters after the 16th have no effect, and "short" needs
    // 11 zero bytes behind it.
    const Case astruCases[] = {{"0123456789abcdefXYZ", "IV-16-bytes-long", 5},
                               {"short", "", 16},
                               {"", "", 32},
                               {"K1234567890123456789", "iv", 300}};
    char acPath[] = "/tmp/nimbal-frame-aes-XXXXXX";
    // mkstemp writes the final name into acPath, so the array must be writable, and the openssl
    // command below reads the file by that name.
    int iFd = mkstemp(acPath);
    ASSERT_GE(iFd, 0);
    for (const Case &c : astruCases) {
        stru_TRAS_ENC_INFO struAes = {};
        Tras_EncInfoSet(&struAes, TRAS_ENC_AES, c.pcKey, c.pcLoad);
        Frame f = Build(c.uiBody, &struAes);
        ASSERT_GT(f.iLen, 8);
        EXPECT_EQ(f.vecData[6], 0x31);

        // The plain padded body as the other side computes it: body, then P - L bytes of value P - L.
        Bytes vecPlain = BodyOf(c.uiBody);
        // Despite its name, uiPad is the length of the whole padded body: for a body of 5 it is
        // 16, and the fill value is 16 - 5 = 11.
        uint32_t uiPad = static_cast<uint32_t>(f.iLen - 8);
        vecPlain.resize(uiPad, static_cast<uint8_t>(uiPad - c.uiBody));
        ASSERT_EQ(pwrite(iFd, vecPlain.data(), vecPlain.size(), 0), static_cast<ssize_t>(vecPlain.size()));
        // All cases share one file. Cutting it to the current length keeps bytes of a longer
        // earlier case out of the openssl input, whatever the order of the table.
        ASSERT_EQ(ftruncate(iFd, static_cast<off_t>(vecPlain.size())), 0);
        std::string strKey(16, '\0'), strIv(16, '\0');
        // Replacing as many characters as are inserted keeps the text at 16 bytes, so openssl gets
        // the 32 hex digits of a full AES-128 key.
        strKey.replace(0, std::min<size_t>(16, strlen(c.pcKey)), c.pcKey, std::min<size_t>(16, strlen(c.pcKey)));
        strIv.replace(0, std::min<size_t>(16, strlen(c.pcLoad)), c.pcLoad, std::min<size_t>(16, strlen(c.pcLoad)));
        bool bOk = false;
        // The input is padded already; without -nopad openssl would add another block and the
        // lengths would differ.
        Bytes vecExpected = RunCommand("openssl enc -aes-128-cbc -nopad -K " +
                                           Hex(reinterpret_cast<const uint8_t *>(strKey.data()), 16) + " -iv " +
                                           Hex(reinterpret_cast<const uint8_t *>(strIv.data()), 16) + " -in " + acPath,
                                       &bOk);
        ASSERT_TRUE(bOk) << "openssl failed";
        EXPECT_EQ(Hex(f.vecData.data() + 8, uiPad), Hex(vecExpected)) << "key " << c.pcKey << " body " << c.uiBody;

        // And back: the receiver gets the padded plain body.
        ASSERT_EQ(Tras_DecMsgBody(0x31, f.vecData.data() + 8, uiPad, &struAes), TRAS_ENC_OK);
        EXPECT_EQ(Hex(f.vecData.data() + 8, uiPad), Hex(vecPlain));
        Tras_EncInfoClear(&struAes);
    }
    close(iFd);
    unlink(acPath);
}

TEST(BodyCipher, BlowfishContextIsMadeOnFirstUseInEitherDirection) {
    Bytes vecBody = BodyOf(32);

    stru_TRAS_ENC_INFO struSend = {};
    Tras_EncInfoSet(&struSend, TRAS_ENC_BLOWFISH, "peer-key", "");
    // Setting the values doesn't create the context yet; the first call that enciphers or
    // deciphers does.
    EXPECT_EQ(struSend.pstruBfCtx, nullptr);
    stru_TRAS_MSG_HEAD struHead;
    Tras_MsgHeadInit(&struHead, 0x33, 0x10, 32);
    Bytes vecWire = vecBody;
    ASSERT_EQ(Tras_EncMsgBody(&struHead, vecWire.data(), 32, &struSend), TRAS_ENC_OK);
    EXPECT_NE(struSend.pstruBfCtx, nullptr);
    EXPECT_EQ(struHead.ucEncType, 0x30);
    EXPECT_NE(Hex(vecWire), Hex(vecBody));

    // A second record with the same texts plays the receiver, so its context has to come from
    // Tras_DecMsgBody and not from the sending side.
    stru_TRAS_ENC_INFO struRecv = {};
    Tras_EncInfoSet(&struRecv, TRAS_ENC_BLOWFISH, "peer-key", "");
    ASSERT_EQ(Tras_DecMsgBody(0x30, vecWire.data(), 32, &struRecv), TRAS_ENC_OK);
    EXPECT_NE(struRecv.pstruBfCtx, nullptr);
    EXPECT_EQ(Hex(vecWire), Hex(vecBody));

    Tras_EncInfoClear(&struSend);
    Tras_EncInfoClear(&struRecv);
}

TEST(BodyCipher, ChangingAnyCipherValueDeletesTheContext) {
    struct Change {
        const char *pcWhat;
        int32_t iType;
        const char *pcKey;
        const char *pcLoad;
        bool bKept;
    };
    const Change astruChanges[] = {{"same values", TRAS_ENC_BLOWFISH, "key-1", "load-1", true},
                                   {"EncType", TRAS_ENC_AES, "key-1", "load-1", false},
                                   {"EncKey", TRAS_ENC_BLOWFISH, "key-2", "load-1", false},
                                   {"EncLoad", TRAS_ENC_BLOWFISH, "key-1", "load-2", false}};
    for (const Change &c : astruChanges) {
        stru_TRAS_ENC_INFO struEnc = {};
        Tras_EncInfoSet(&struEnc, TRAS_ENC_BLOWFISH, "key-1", "load-1");
        Bytes vecBody = BodyOf(16);
        // These letters were never enciphered, but deciphering has no way to notice and still
        // returns TRAS_ENC_OK. The call is here to make the context.
        ASSERT_EQ(Tras_DecMsgBody(0x30, vecBody.data(), 16, &struEnc), TRAS_ENC_OK);
        ASSERT_NE(struEnc.pstruBfCtx, nullptr);
        Tras_EncInfoSet(&struEnc, c.iType, c.pcKey, c.pcLoad);
        // A context is derived from the old values, so keeping it after a change would go on using
        // the former key. Setting equal values must not throw it away.
        EXPECT_EQ(struEnc.pstruBfCtx != nullptr, c.bKept) << c.pcWhat;
        Tras_EncInfoClear(&struEnc);  // LSan sees a context that a change forgot to delete
    }
}

TEST(BodyCipher, TextsFromTheNetworkAreCutToTwentyCharacters) {
    stru_TRAS_ENC_INFO struEnc = {};
    Tras_EncInfoSet(&struEnc, TRAS_ENC_AES, "abcdefghijklmnopqrstuvwxyz", "0123456789012345678901234");
    EXPECT_STREQ(struEnc.EncKey, "abcdefghijklmnopqrst");
    EXPECT_STREQ(struEnc.EncLoad, "01234567890123456789");
    Tras_EncInfoClear(&struEnc);
}

// A record whose cipher can't run must never let its frame go out, or be read, in the clear.
TEST(BodyCipher, CipherThatCannotRunRefusesTheFrame) {
    struct Case {
        const char *pcWhat;
        int32_t iType;
        const char *pcKey;
    };
    const Case astruCases[] = {{"Blowfish without key", TRAS_ENC_BLOWFISH, ""},
                               {"unknown cipher type", 50, "some-key"}};
    for (const Case &c : astruCases) {
        stru_TRAS_ENC_INFO struEnc = {};
        Tras_EncInfoSet(&struEnc, c.iType, c.pcKey, "load");
        EXPECT_EQ(Build(40, &struEnc).iLen, -1) << c.pcWhat;
        // 48 bytes are three whole blocks, and the type passed below equals the record's own, so
        // neither a bad length nor a mismatch can explain the refusal.
        Bytes vecBody = BodyOf(48);
        EXPECT_EQ(Tras_DecMsgBody(static_cast<uint8_t>(c.iType), vecBody.data(), 48, &struEnc), TRAS_ENC_REFUSED)
            << c.pcWhat;
        Tras_EncInfoClear(&struEnc);
    }
    stru_TRAS_ENC_INFO struAes = {};
    Tras_EncInfoSet(&struAes, TRAS_ENC_AES, "key", "");
    // 20 bytes are one AES block and 4 more. The body functions are called directly because Build
    // would pad the body to 32 and hide the case.
    Bytes vecOdd = BodyOf(20);
    stru_TRAS_MSG_HEAD struHead;
    Tras_MsgHeadInit(&struHead, 0x37, 0x14, 20);
    EXPECT_EQ(Tras_EncMsgBody(&struHead, vecOdd.data(), 20, &struAes), TRAS_ENC_REFUSED) << "partial block";
    EXPECT_EQ(Tras_DecMsgBody(0x31, vecOdd.data(), 20, &struAes), TRAS_ENC_REFUSED) << "partial block";
    // Type 0 in the frame means nothing to decipher, so the odd length doesn't matter even with an
    // AES record. The separate result lets a caller tell plain bodies from deciphered ones.
    EXPECT_EQ(Tras_DecMsgBody(0, vecOdd.data(), 20, &struAes), TRAS_ENC_PLAIN) << "plain frame";
    Tras_EncInfoClear(&struAes);
}

}  // namespace
