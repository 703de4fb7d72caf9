// Placing frames into a chain of 4096-byte send chunks, as the server link queues them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "transport/tras_base.h"
#include "transport/tras_frame.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Multiplying by 7 runs through 256 distinct values before the pattern repeats, so a lost, doubled
// or swapped byte shows up in the comparison.
Bytes BodyOf(size_t uiLen) {
    Bytes vec(uiLen);
    for (size_t i = 0; i < uiLen; ++i) vec[i] = static_cast<uint8_t>(i * 7 + 3);
    return vec;
}

class FrameChain : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(TrasBase_GetBase(), nullptr);
        m_pstruChain = TrasBase_PopSockBuf();
        ASSERT_NE(m_pstruChain, nullptr);
        Tras_EncInfoSet(&m_struAes, TRAS_ENC_AES, "link-session-key", "link-session-iv");
    }
    // The chunks go back before Tras_Destroy runs, so m_pstruChain must still head a valid chain
    // when a test ends.
    void TearDown() override {
        TrasBase_PushSockBuf(m_pstruChain);
        Tras_EncInfoClear(&m_struAes);
        Tras_Destroy();
    }

    // Leaves exactly uiFree bytes free at the end of the chain's only chunk, as earlier frames would.
    void LeaveFree(size_t uiFree, uint16_t usOffset = 0) {
        // Just the counters move and no frame bytes are written, which is why tests pass the old
        // usLen to Queued as the part to skip. With offset 40 and 120 free bytes, usLen becomes
        // 4096 - 40 - 120 = 3936.
        m_pstruChain->usOffset = usOffset;
        m_pstruChain->usLen = static_cast<uint16_t>(TRAS_SOCK_BUF_SIZE - usOffset - uiFree);
    }

    // The frame as one flat buffer, with a record of the same values (AES has no state between frames).
    Bytes Flat(const Bytes &vecBody) {
        stru_TRAS_ENC_INFO struCopy = {};
        Tras_EncInfoSet(&struCopy, m_struAes.EncType, m_struAes.EncKey, m_struAes.EncLoad);
        Bytes vecFrame(vecBody.size() + 32);
        int iLen = Tras_MsgBuildFrame(vecFrame.data(), vecFrame.size(), 0x37, 0x20, vecBody.data(),
                                      static_cast<uint32_t>(vecBody.size()), &struCopy);
        Tras_EncInfoClear(&struCopy);
        // A refused frame has a negative length; it becomes an empty vector here instead of a huge
        // size_t.
        vecFrame.resize(iLen > 0 ? static_cast<size_t>(iLen) : 0);
        return vecFrame;
    }

    // The bytes queued behind the first uiSkip bytes of the chain's first chunk, and the number of chunks.
    Bytes Queued(size_t uiSkip, size_t *puiChunks) {
        Bytes vec;
        *puiChunks = 0;
        for (stru_TRAS_SOCK_BUF *pstru = m_pstruChain; pstru != nullptr; pstru = pstru->pstruNext) {
            const uint8_t *puc = pstru->aucData + pstru->usOffset;
            size_t uiLen = pstru->usLen;
            // The counter doubles as the test for the first chunk, so it may go up only after the
            // bytes are copied.
            if (*puiChunks == 0) {
                puc += uiSkip;
                uiLen -= uiSkip;
            }
            vec.insert(vec.end(), puc, puc + uiLen);
            ++*puiChunks;
        }
        return vec;
    }

    stru_TRAS_SOCK_BUF *m_pstruChain = nullptr;
    stru_TRAS_ENC_INFO m_struAes = {};
};

TEST_F(FrameChain, FrameThatFitsIsWrittenInPlace) {
    Bytes vecBody = BodyOf(100);
    Bytes vecFrame = Flat(vecBody);
    // A body of 100 is padded to 112, so with its header the frame takes 120 bytes, exactly the
    // space left here.
    LeaveFree(vecFrame.size(), 40);
    size_t uiBefore = m_pstruChain->usLen;
    ASSERT_EQ(Tras_MsgPutToChain(m_pstruChain, 0x37, 0x20, vecBody.data(), 100, &m_struAes, 0),
              static_cast<int>(vecFrame.size()));
    size_t uiChunks = 0;
    EXPECT_EQ(Queued(uiBefore, &uiChunks), vecFrame);
    EXPECT_EQ(uiChunks, 1u);
    EXPECT_EQ(m_pstruChain->usOffset + m_pstruChain->usLen, TRAS_SOCK_BUF_SIZE);
}

TEST_F(FrameChain, AuthorisedPathSpansAFrameOneByteTooLargeAndAnyNumberOfChunks) {
    struct Case {
        size_t uiBody;
        size_t uiFreeShort;  // free space = frame size minus this
        uint16_t usOffset;
        size_t uiChunks;
    };
    // 24 000 bytes at 100 free bytes: 100 + 5 x 4096 + the rest, seven chunks in all.
    const Case astruCases[] = {{100, 1, 0, 2}, {4000, 1, 300, 2}, {24000, 24016 + 8 - 100, 7, 7}};
    for (const Case &c : astruCases) {
        Bytes vecBody = BodyOf(c.uiBody);
        Bytes vecFrame = Flat(vecBody);
        // The free space is given as a shortfall from the frame size. For the 100-byte body a
        // shortfall of 1 leaves 119 bytes for a 120-byte frame, so a single byte lands in a second
        // chunk.
        LeaveFree(vecFrame.size() - c.uiFreeShort, c.usOffset);
        size_t uiBefore = m_pstruChain->usLen;
        ASSERT_EQ(Tras_MsgPutToChain(m_pstruChain, 0x37, 0x20, vecBody.data(), static_cast<uint32_t>(c.uiBody),
                                     &m_struAes, 1),
                  static_cast<int>(vecFrame.size()))
            << "body " << c.uiBody;
        size_t uiChunks = 0;
        EXPECT_EQ(Queued(uiBefore, &uiChunks), vecFrame) << "body " << c.uiBody;
        EXPECT_EQ(uiChunks, c.uiChunks) << "body " << c.uiBody;
        // Returns the added chunks and cuts the link, so the next case starts from one chunk and
        // TearDown doesn't push the same chunks again.
        TrasBase_PushSockBuf(m_pstruChain->pstruNext);
        m_pstruChain->pstruNext = nullptr;
    }
}

TEST_F(FrameChain, UnauthenticatedPathRefusesAFrameThatDoesNotFitAndQueuesNothing) {
    Bytes vecBody = BodyOf(100);
    size_t uiFrame = Flat(vecBody).size();
    // One byte short with spanning off gives 0, which keeps "no room" apart from the -1 of a
    // refused frame.
    LeaveFree(uiFrame - 1);
    uint16_t usLen = m_pstruChain->usLen;
    EXPECT_EQ(Tras_MsgPutToChain(m_pstruChain, 0x41, 0x12, vecBody.data(), 100, &m_struAes, 0), 0);
    EXPECT_EQ(m_pstruChain->usLen, usLen);
    EXPECT_EQ(m_pstruChain->pstruNext, nullptr);
}

TEST_F(FrameChain, RefusedFramesLeaveTheChainAsItWas) {
    stru_TRAS_ENC_INFO struNoKey = {};
    Tras_EncInfoSet(&struNoKey, TRAS_ENC_BLOWFISH, "", "");
    Bytes vecBody = BodyOf(70000);
    for (int iMaySpan : {0, 1}) {
        LeaveFree(2000);
        uint16_t usLen = m_pstruChain->usLen;
        // A 100-byte body fits into 2000 free bytes, so this -1 comes from the cipher record and
        // not from lack of space.
        EXPECT_EQ(Tras_MsgPutToChain(m_pstruChain, 0x37, 0x20, vecBody.data(), 100, &struNoKey, iMaySpan), -1);
        // This frame needs 3016 bytes. Without spanning the missing room is reported first, as 0;
        // with spanning the call gets as far as the cipher and returns -1.
        EXPECT_EQ(Tras_MsgPutToChain(m_pstruChain, 0x37, 0x20, vecBody.data(), 3000, &struNoKey, iMaySpan),
                  iMaySpan ? -1 : 0);
        // 65520 would be padded to 65536, one more than a 16-bit length can hold, so both modes
        // give -1 although the frame doesn't fit either.
        EXPECT_EQ(Tras_MsgPutToChain(m_pstruChain, 0x37, 0x20, vecBody.data(), 65520, &m_struAes, iMaySpan), -1);
        EXPECT_EQ(m_pstruChain->usLen, usLen) << "span " << iMaySpan;
        EXPECT_EQ(m_pstruChain->pstruNext, nullptr) << "span " << iMaySpan;
        // No plain copy of a refused body stays in the free space either.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(m_pstruChain->aucData) + usLen, 64), std::string(64, '\0'));
    }
    Tras_EncInfoClear(&struNoKey);
}

}  // namespace
