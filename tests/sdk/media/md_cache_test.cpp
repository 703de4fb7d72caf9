// Play frame caches: placement and wrap, refusals, key frames and descriptions, pending counts and flushes, the
// audio ten-second mark, regions, and the guards against peer-given lengths and overwritten start marks.
#include "media/md_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "quil.h"

namespace {

constexpr uint32_t kCap = MD_VIDEO_CACHE_CAP;
constexpr uint32_t kHead = 12;

// Lines the cache logs, for the refusals whose text the field relies on.
class LogCapture {
public:
    LogCapture() { Quil_LogSetSink(&LogCapture::Sink, this); }
    ~LogCapture() { Quil_LogSetSink(nullptr, nullptr); }
    int Count(const std::string &strText) {
        std::lock_guard<std::mutex> lock(mtx_);
        int n = 0;
        for (const auto &line : lines_) n += line.find(strText) != std::string::npos ? 1 : 0;
        return n;
    }

private:
    static void Sink(void *pvUser, int /*iLevel*/, const char *pcLine) {
        auto *self = static_cast<LogCapture *>(pvUser);
        std::lock_guard<std::mutex> lock(self->mtx_);
        self->lines_.emplace_back(pcLine);
    }
    std::mutex mtx_;
    std::vector<std::string> lines_;
};

class MdCacheTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, Md_PlayCacheInit()); }
    void TearDown() override { Md_PlayCacheDestroy(); }

    stru_MD_VPLAY_WRITE_HANDLE *Writer(uint32_t uiKey = 17) {
        stru_NQ_VIDEO_PARAM param{};
        param.uiWidth = 1280;
        param.uiHeight = 720;
        return Md_VideoPlayCreatWriteHandle("DID_1", uiKey, &param);
    }
    // Writes one frame whose payload bytes all hold the low byte of its time stamp; the reservation result.
    static bool Put(stru_MD_VPLAY_WRITE_HANDLE *w, uint32_t uiLen, uint8_t ucType, uint32_t uiTs,
                    uint16_t usKind = MD_NODE_FRAME) {
        uint8_t *p = Md_VideoPlayGetFrameBuff(w, uiLen);
        if (p == nullptr) return false;
        std::memset(p, static_cast<int>(uiTs & 0xFF), uiLen);
        return Md_VideoPlaySetFrameInfo(w, uiLen, ucType, uiTs, usKind) == 0;
    }
    struct Got {
        int iRet;
        uint8_t *p;
        uint8_t ucType;
        uint32_t uiTs;
        uint32_t uiPending;
    };
    static Got Read(stru_MD_PLAY_READ_HANDLE *r) {
        Got g{0, nullptr, 0xEE, 0xEEEEEEEE, 0xEEEEEEEE};
        g.iRet = Md_VideoPlayReadFrame(r, &g.p, &g.ucType, &g.uiTs, &g.uiPending);
        return g;
    }
    // Reads until a frame (> 0) comes or nothing is left; the frame's time stamp, or -1.
    static int64_t NextTs(stru_MD_PLAY_READ_HANDLE *r) {
        for (int i = 0; i < 100000; ++i) {
            Got g = Read(r);
            if (g.iRet > 0) return g.uiTs;
            if (g.iRet == 0) {
                Got again = Read(r);
                if (again.iRet > 0) return again.uiTs;
                if (again.iRet == 0) return -1;
            }
        }
        return -1;
    }
};

TEST_F(MdCacheTest, FrameCrossingTheEndGoesToOffsetZeroAndTheReaderFollows) {
    // Tail left before the capacity: none, less than a header, more than a header (where the 0 marker lies).
    for (uint32_t uiTail : {0u, 5u, 40u}) {
        SCOPED_TRACE(uiTail);
        auto *w = Writer(100 + uiTail);
        auto *r = Md_VideoPlayCreatReadHandle("DID_1", 100 + uiTail);
        ASSERT_NE(nullptr, r);
        uint8_t *pucFirst = Md_VideoPlayGetFrameBuff(w, 100);
        ASSERT_NE(nullptr, pucFirst);
        ASSERT_EQ(0, Md_VideoPlaySetFrameInfo(w, 100, MD_FRAME_KEY, 1, 0));
        ASSERT_EQ(1, NextTs(r));
        uint32_t uiUsed = 100 + kHead;
        for (uint32_t uiTs = 2; uiTs <= 4; ++uiTs) {
            ASSERT_TRUE(Put(w, 1000000, 0, uiTs));
            ASSERT_EQ(uiTs, NextTs(r));
            uiUsed += 1000000 + kHead;
        }
        ASSERT_TRUE(Put(w, kCap - uiTail - uiUsed - kHead, 0, 5));
        ASSERT_EQ(5, NextTs(r));
        uint8_t *p = Md_VideoPlayGetFrameBuff(w, 64);
        ASSERT_EQ(pucFirst, p) << "the frame that does not fit goes to offset 0";
        std::memset(p, 0x5A, 64);
        ASSERT_EQ(0, Md_VideoPlaySetFrameInfo(w, 64, 0, 900, 0));
        Got g = Read(r);
        ASSERT_EQ(64, g.iRet);
        EXPECT_EQ(pucFirst, g.p);
        EXPECT_EQ(900u, g.uiTs);
        EXPECT_EQ(0x5A, g.p[63]);
        EXPECT_EQ(0, Read(r).iRet);
        Md_VideoPlayDestroyReadHandle(r);
        ASSERT_EQ(0, Md_VideoPlayDestroyWriteHandle(w));
    }
}

TEST_F(MdCacheTest, ReaderBoundsWhatTheWriterMayReserve) {
    auto *w = Writer();
    auto *r = Md_VideoPlayCreatReadHandle("DID_1", 17);
    ASSERT_TRUE(Put(w, 1000, MD_FRAME_KEY, 1));
    // The reader sits at offset 0: the free space is everything from the write offset round to it.
    uint32_t uiFree = kCap - (1000 + kHead);
    EXPECT_EQ(nullptr, Md_VideoPlayGetFrameBuff(w, uiFree - kHead)) << "need equal to free space must be refused";
    ASSERT_NE(nullptr, Md_VideoPlayGetFrameBuff(w, uiFree - kHead - 1));
    Md_VideoPlayCancelFrameBuff(w);
    // A stalled reader: fill up to it, then every reservation that would pass it fails, small ones too.
    ASSERT_TRUE(Put(w, uiFree - kHead - 1, 0, 2));
    for (uint32_t uiLen : {0u, 1u, 100u, 1000u, 3000000u}) {
        EXPECT_EQ(nullptr, Md_VideoPlayGetFrameBuff(w, uiLen)) << uiLen;
    }
    // Once it reads on, the bytes behind it are free again.
    EXPECT_EQ(1, NextTs(r));
    EXPECT_EQ(2, NextTs(r));
    EXPECT_NE(nullptr, Md_VideoPlayGetFrameBuff(w, 500));
}

TEST_F(MdCacheTest, RingWithoutReadersFillsOnceAndLaterReaderStartsAtLastKeyFrame) {
    LogCapture log;
    auto *w = Writer();
    uint32_t uiTs = 0;
    int iRefused = 0;
    for (int i = 0; i < 60; ++i) {
        uint8_t ucType = (i % 10 == 0) ? MD_FRAME_KEY : 0;
        if (!Put(w, 100000, ucType, ++uiTs)) ++iRefused;
    }
    // 41 frames of 100012 bytes fit in the ring; each later one would need a wrap.
    EXPECT_EQ(19, iRefused);
    EXPECT_EQ(19, log.Count("ChanId[17] write video too quck."));
    // The last key frame committed was the 41st frame (time stamp 41).
    auto *r = Md_VideoPlayCreatReadHandle("DID_1", 17);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(41, NextTs(r));
    // With a reader at that key frame the writer may wrap again.
    EXPECT_TRUE(Put(w, 100000, 0, 100));
    Md_VideoPlayDestroyReadHandle(r);
}

TEST_F(MdCacheTest, KeyFramesDescriptionsAndEndMarker) {
    auto *w = Writer();
    // The writer waits for its first key frame.
    EXPECT_FALSE(Put(w, 10, 0, 1));
    EXPECT_NE(nullptr, Md_VideoPlayGetFrameBuff(w, 10)) << "a refused commit gives the reservation back";
    Md_VideoPlayCancelFrameBuff(w);

    stru_MD_STREAM_INF inf{};
    inf.uiLensType = 3;
    inf.struCircle.uiRadius = 500;
    inf.struCircle.dAngle = 1.5;
    inf.struVideo.uiWidth = 1920;
    inf.struVideo.uiHeight = 1080;
    inf.struVideo.uiFrameRate = 25;
    inf.struDistortion.dScale = 0.25;
    const uint8_t kEnd[4] = {0, 0, 0, 1};
    uint8_t *p = nullptr;

    // The reader exists before the description, so it starts there.
    auto *w2 = Writer(18);
    auto *r = Md_VideoPlayCreatReadHandle("DID_1", 18);
    ASSERT_NE(nullptr, r);
    p = Md_VideoPlayGetFrameBuff(w2, sizeof(inf));
    std::memcpy(p, &inf, sizeof(inf));
    ASSERT_EQ(0, Md_VideoPlaySetFrameInfo(w2, sizeof(inf), MD_FRAME_KEY, 0, MD_NODE_STREAMINF));
    ASSERT_TRUE(Put(w2, 10, 0, 2));
    ASSERT_TRUE(Put(w2, 10, MD_FRAME_KEY, 3));
    ASSERT_TRUE(Put(w2, 10, 0, 4));
    p = Md_VideoPlayGetFrameBuff(w2, 4);
    std::memcpy(p, kEnd, 4);
    ASSERT_EQ(0, Md_VideoPlaySetFrameInfo(w2, 4, 0, 0, 0));

    EXPECT_EQ(MD_READ_INFO, Read(r).iRet);
    uint32_t uiLens = 0;
    stru_NQ_VIDEO_PARAM param{};
    stru_NQ_VIDEO_CIRCLE circle{};
    stru_NQ_VIDEO_DISTORTION dist{};
    ASSERT_EQ(0, Md_VideoPlayGetExtInfo(r, &uiLens, &param, &circle, &dist));
    EXPECT_EQ(3u, uiLens);
    EXPECT_EQ(1920u, param.uiWidth);
    EXPECT_EQ(500u, circle.uiRadius);
    EXPECT_EQ(1.5, circle.dAngle);
    EXPECT_EQ(0.25, dist.dScale);
    // The reader still needs a key frame: the non-key frame 2 is skipped, 3 and 4 come, then the end marker.
    EXPECT_EQ(0, Read(r).iRet);
    Got g = Read(r);
    EXPECT_EQ(10, g.iRet);
    EXPECT_EQ(3u, g.uiTs);
    EXPECT_EQ(MD_FRAME_KEY, g.ucType);
    EXPECT_EQ(4u, Read(r).uiTs);
    g = Read(r);
    EXPECT_EQ(MD_READ_INFO, g.iRet);
    ASSERT_NE(nullptr, g.p);
    EXPECT_EQ(0, std::memcmp(g.p, kEnd, 4));
    EXPECT_EQ(0, Read(r).iRet);
    Md_VideoPlayDestroyReadHandle(r);
    EXPECT_EQ(0, Md_VideoPlayDestroyWriteHandle(w2));
    EXPECT_EQ(-1, Md_VideoPlayDestroyWriteHandle(w2));
}

TEST_F(MdCacheTest, PendingCountIsExactAlsoAfterAFlush) {
    auto *w = Writer();
    auto *r = Md_VideoPlayCreatReadHandle("DID_1", 17);
    ASSERT_TRUE(Put(w, 10, MD_FRAME_KEY, 1));
    for (uint32_t i = 2; i <= 5; ++i) ASSERT_TRUE(Put(w, 10, 0, i));
    EXPECT_EQ(4u, Read(r).uiPending);
    EXPECT_EQ(3u, Read(r).uiPending);
    ASSERT_EQ(0, Md_VideoPlayFlushReadHandle(r));
    EXPECT_EQ(0, Read(r).iRet);
    // The writer waits for a key frame again; after it, the backlog counts only what came after the jump.
    EXPECT_FALSE(Put(w, 10, 0, 6));
    ASSERT_TRUE(Put(w, 10, MD_FRAME_KEY, 7));
    ASSERT_TRUE(Put(w, 10, 0, 8));
    ASSERT_EQ(0, Md_VideoPlayFlushReadHandle(r));
    ASSERT_TRUE(Put(w, 10, MD_FRAME_KEY, 9));
    ASSERT_TRUE(Put(w, 10, 0, 10));
    Got g = Read(r);
    EXPECT_EQ(9u, g.uiTs);
    EXPECT_EQ(1u, g.uiPending) << "a flush must not leave the skipped frames counted as pending";
    g = Read(r);
    EXPECT_EQ(10u, g.uiTs);
    EXPECT_EQ(0u, g.uiPending);
    EXPECT_EQ(0, Read(r).iRet);
}

TEST_F(MdCacheTest, LengthsBeyondTheRingAreRefusedWithoutWrapping) {
    auto *w = Writer();
    auto *a = Md_AudioPlayCreatWriteHandle("DID_1", 17, nullptr);
    ASSERT_NE(nullptr, a);
    struct Case {
        uint32_t uiLen;
        bool bVideoOk;
        bool bAudioOk;
    } cases[] = {
        {0xFFFFFFF8u, false, false},
        {0xFFFFFFF4u, false, false},
        {0xFFFFFFFFu, false, false},
        {MD_VIDEO_CACHE_CAP - 11, false, false},
        {MD_AUDIO_CACHE_CAP - 11, true, false},
        {MD_AUDIO_CACHE_CAP - 12, true, true},
        {MD_VIDEO_CACHE_CAP - 12, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.uiLen);
        uint8_t *pv = Md_VideoPlayGetFrameBuff(w, c.uiLen);
        EXPECT_EQ(c.bVideoOk, pv != nullptr);
        Md_VideoPlayCancelFrameBuff(w);
        uint8_t *pa = Md_AudioPlayGetFrameBuff(a, c.uiLen);
        EXPECT_EQ(c.bAudioOk, pa != nullptr);
        Md_AudioPlayCancelFrameBuff(a);
    }
}

TEST_F(MdCacheTest, OverwrittenKeyFrameIsNoStartForANewReader) {
    // A group of pictures longer than the ring: the key frame's bytes are overwritten while the first reader keeps
    // up, so a second reader must not start there but at the writer's position, waiting for the next key frame.
    auto *w = Writer();
    auto *r1 = Md_VideoPlayCreatReadHandle("DID_1", 17);
    ASSERT_TRUE(Put(w, 500000, MD_FRAME_KEY, 1));
    uint32_t uiTs = 2;
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(static_cast<int64_t>(uiTs - 1), NextTs(r1));
        ASSERT_TRUE(Put(w, 500000, 0, uiTs++));
    }
    auto *r2 = Md_VideoPlayCreatReadHandle("DID_1", 17);
    ASSERT_NE(nullptr, r2);
    EXPECT_EQ(0, Read(r2).iRet) << "nothing is there for the new reader yet";
    ASSERT_TRUE(Put(w, 500, 0, 50));
    ASSERT_TRUE(Put(w, 500, MD_FRAME_KEY, 51));
    ASSERT_TRUE(Put(w, 500, 0, 52));
    EXPECT_EQ(51, NextTs(r2)) << "the new reader skips non-key frames up to the next key frame";
    EXPECT_EQ(52, NextTs(r2));
    // The first reader saw every frame in order.
    for (uint32_t i = uiTs - 1; i < uiTs; ++i) EXPECT_EQ(static_cast<int64_t>(i), NextTs(r1));
    EXPECT_EQ(50, NextTs(r1));
}

TEST_F(MdCacheTest, NodeThatCannotBeTheWritersIsReadAsAJumpToTheWriter) {
    // Stale or broken bytes at a reader's position (a length past the ring, an unknown kind, a foreign tag at 0):
    // the reader must not deliver them but take up at the writer's position and wait for a key frame.
    struct Case {
        const char *pcWhat;
        int iField;  // 0 length, 1 kind, 2 tag of the node at offset 0
        uint32_t uiValue;
    } cases[] = {{"length past the ring", 0, MD_VIDEO_CACHE_CAP}, {"unknown kind", 1, 7}, {"foreign tag", 2, 0x55}};
    uint32_t uiKey = 40;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pcWhat);
        auto *w = Writer(++uiKey);
        auto *r = Md_VideoPlayCreatReadHandle("DID_1", uiKey);
        ASSERT_TRUE(Put(w, 100, MD_FRAME_KEY, 1));
        ASSERT_TRUE(Put(w, 100, 0, 2));
        Got g = Read(r);
        ASSERT_EQ(100, g.iRet);
        uint8_t *pucHead = g.p - kHead;  // the node at offset 0
        uint8_t *pucNext = g.p + 100;    // the next node's header
        if (c.iField == 0) {
            uint32_t uiLen = c.uiValue;
            std::memcpy(pucNext + 4, &uiLen, 4);
        } else if (c.iField == 1) {
            uint16_t usKind = static_cast<uint16_t>(c.uiValue);
            std::memcpy(pucNext + 2, &usKind, 2);
        } else {
            pucNext[0] = 0x55;  // not a node: the reader wraps to 0, where it finds another non-node
            pucHead[0] = static_cast<uint8_t>(c.uiValue);
        }
        EXPECT_EQ(0, Read(r).iRet);
        ASSERT_TRUE(Put(w, 100, 0, 3));
        ASSERT_TRUE(Put(w, 100, MD_FRAME_KEY, 4));
        EXPECT_EQ(4, NextTs(r)) << "after the jump only what the writer wrote since, from a key frame";
        Md_VideoPlayDestroyReadHandle(r);
        Md_VideoPlayDestroyWriteHandle(w);
    }
}

TEST_F(MdCacheTest, AudioReaderStartsAtTheNewestTenSecondMark) {
    stru_NQ_AUDIO_PARAM ap{1, 8000, 1, 16};
    auto *a = Md_AudioPlayCreatWriteHandle("DID_1", 5, &ap);
    ASSERT_NE(nullptr, a);
    for (uint32_t uiTs = 0; uiTs <= 25000; uiTs += 40) {
        uint8_t *p = Md_AudioPlayGetFrameBuff(a, 320);
        ASSERT_NE(nullptr, p);
        ASSERT_EQ(0, Md_AudioPlaySetFrameInfo(a, 320, uiTs, 0));
    }
    auto *r = Md_AudioPlayCreatReadHandle("DID_1", 5);
    ASSERT_NE(nullptr, r);
    uint8_t *p = nullptr;
    uint32_t uiTs = 0, uiPending = 0;
    EXPECT_EQ(-2, Md_AudioPlayReadFrame(r, &p, nullptr, &uiPending));
    ASSERT_EQ(320, Md_AudioPlayReadFrame(r, &p, &uiTs, &uiPending));
    // Marks at the first time stamp more than 10 s after the previous mark: 10040, then 20080.
    EXPECT_EQ(20080u, uiTs);
    EXPECT_EQ((25000u - 20080u) / 40u, uiPending);
    stru_NQ_AUDIO_PARAM got{};
    ASSERT_EQ(0, Md_AudioPlayGetParam(r, &got));
    EXPECT_EQ(8000u, got.uiSampleRate);

    // Short streams keep the mark at the start.
    auto *b = Md_AudioPlayCreatWriteHandle("DID_1", 6, &ap);
    for (uint32_t t = 0; t <= 10000; t += 1000) {
        ASSERT_NE(nullptr, Md_AudioPlayGetFrameBuff(b, 8));
        ASSERT_EQ(0, Md_AudioPlaySetFrameInfo(b, 8, t, 0));
    }
    auto *rb = Md_AudioPlayCreatReadHandle("DID_1", 6);
    ASSERT_EQ(8, Md_AudioPlayReadFrame(rb, &p, &uiTs, &uiPending));
    EXPECT_EQ(0u, uiTs);
    EXPECT_EQ(0, MD_AudioPlayFreeMemBuff(b));
    EXPECT_EQ(-1, Md_AudioPlayReadFrame(rb, &p, &uiTs, &uiPending)) << "writer gone";
}

TEST_F(MdCacheTest, ReadersNeedAWriterAndGoBadWithIt) {
    EXPECT_EQ(nullptr, Md_VideoPlayCreatReadHandle("DID_1", 17));
    auto *w = Writer();
    EXPECT_EQ(nullptr, Md_VideoPlayCreatReadHandle("DID_2", 17));
    EXPECT_EQ(nullptr, Md_VideoPlayCreatReadHandle("DID_1", 18));
    auto *r = Md_VideoPlayCreatReadHandle("DID_1", 17);
    ASSERT_NE(nullptr, r);
    ASSERT_EQ(0, Md_VideoPlayDestroyWriteHandle(w));
    EXPECT_EQ(-1, Read(r).iRet);
    EXPECT_EQ(-1, Md_VideoPlayGetExtInfo(r, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(-1, Md_VideoPlayReadFrame(nullptr, nullptr, nullptr, nullptr, nullptr));
    // The handle and its buffer are reused by the next stream.
    EXPECT_EQ(w, Writer(30));
    Md_VideoPlayDestroyReadHandle(r);
    Md_PlayCacheDestroy();
    EXPECT_EQ(nullptr, Md_AudioPlayCreatWriteHandle("DID_1", 1, nullptr)) << "audio caches need the module";
    ASSERT_EQ(0, Md_PlayCacheInit());
}

TEST_F(MdCacheTest, RegionReadsConsumeUpToTheTimeStamp) {
    char acName[64] = "DID_1";
    auto *w = Md_RgnPlayCreatWriteHandle(acName, 9);
    ASSERT_NE(nullptr, w);
    auto *r = Md_RgnPlayCreatReadHandle("DID_1", 9);
    ASSERT_NE(nullptr, r);
    for (uint32_t i = 0; i < 5; ++i) Md_RgnPlayWriteNode(w, 1000 + i * 100, 10 + i);
    struct Case {
        uint32_t uiTs;
        int iRet;
        uint32_t uiValue;
    } cases[] = {
        {799, -1, 0},                  // more than 200 ms before the oldest entry
        {800, 0, 10},                  // 1000 lies within 200 ms
        {1150, 0, 13},                 // 1100, 1200 and 1300 (within 200 ms of 1150) consumed, the newest given
        {1150, -1, 0},                 // 1400 is too far ahead
        {5000, 0, 14}, {5000, -1, 0},  // nothing left
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.uiTs);
        uint32_t uiValue = 0;
        EXPECT_EQ(c.iRet, Md_RgnPlayReadNode(r, c.uiTs, &uiValue));
        if (c.iRet == 0) {
            EXPECT_EQ(c.uiValue, uiValue);
        }
    }
    // A full ring drops new entries instead of overrunning the reader.
    for (uint32_t i = 0; i < MD_RGN_CACHE_CAP / 8 + 10; ++i) Md_RgnPlayWriteNode(w, 6000 + i, i);
    uint32_t uiValue = 0;
    ASSERT_EQ(0, Md_RgnPlayReadNode(r, 100000, &uiValue));
    EXPECT_EQ(MD_RGN_CACHE_CAP / 8 - 3, uiValue) << "entries beyond 16 bytes before the reader are dropped";
    Md_RgnPlayWriteDestroy(w);
    EXPECT_EQ(-1, Md_RgnPlayReadNode(r, 100000, &uiValue));
    Md_RgnPlayReadDestroy(r);
}

}  // namespace
