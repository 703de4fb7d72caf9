// The capture caches behind the seam the push senders read: packing, the first reader's start, held runs moving to
// second caches, key-frame starts, reader limits, the pool once warm, and one writer against three readers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "media/md_capture.h"
#include "nimbal.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Switch values in the order the callback delivers them. SetUp empties the list, so a test can
// compare the whole sequence and catch a repeated or missing call as well as a wrong value.
std::vector<int> g_switches;
void OnSwitch(int iOn) { g_switches.push_back(iOn); }

// The payload starts usHeadroom bytes into aucData and runs for usLen bytes. The result is a copy,
// so it stays good after the node is let go of and reused.
Bytes Payload(const stru_MD_CAP_NODE *n) {
    return Bytes(n->aucData + n->usHeadroom, n->aucData + n->usHeadroom + n->usLen);
}

// Byte i is ucSeed + 7 * i modulo 256: Pattern(3, 250) gives 250, 1, 8. Two different seeds differ
// in every byte, so a shifted or swapped frame doesn't compare equal.
Bytes Pattern(size_t uiLen, uint8_t ucSeed) {
    Bytes b(uiLen);
    for (size_t i = 0; i < uiLen; ++i) b[i] = static_cast<uint8_t>(ucSeed + i * 7);
    return b;
}

// Gives each test fresh caches, A-law audio and a recorded talk switch. A test that needs another
// codec repeats the same order: destroy the cache, set the codec, run Md_CaptureInit, then create
// its readers.
class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_switches.clear();
        SetCodec(2);
        Md_CaptureInit();
        NQ_SetPushAudioStreamSwitchCbFunc(OnSwitch);
    }
    void TearDown() override {
        // Unhooked before the caches are destroyed, so nothing the teardown sets off can reach
        // g_switches.
        NQ_SetPushAudioStreamSwitchCbFunc(nullptr);
        Md_AuidoDestroy();
        Md_VideoDestroy();
    }
    // A failed ASSERT leaves only this helper, not the test that called it; the same goes for
    // WriteAudio and WriteVideo. The test then runs on with the failure recorded.
    static void SetCodec(uint32_t uiEnc) {
        stru_NQ_AUDIO_PARAM p{uiEnc, 8000, 1, 16};
        ASSERT_EQ(0, NQ_SetAudioParameter(&p));
    }
    static void WriteAudio(const Bytes &b, uint32_t uiTs = 0) {
        ASSERT_EQ(0, NQ_WriteAudioFrame(reinterpret_cast<const char *>(b.data()), static_cast<int>(b.size()), uiTs));
    }
    // The default type 2 carries no key-frame hint; a test that wants the hint passes 1.
    static void WriteVideo(const Bytes &b, uint32_t uiTs = 0, int iType = 2) {
        ASSERT_EQ(0, NQ_WriteVideoFrame(reinterpret_cast<const char *>(b.data()), static_cast<int>(b.size()), uiTs,
                                        iType));
    }
    // Every node the reader has now, copied out and let go of.
    static std::vector<Bytes> DrainAudio(stru_MD_CAP_READ_HANDLE *r, std::vector<uint8_t> *pFlags = nullptr) {
        std::vector<Bytes> out;
        while (stru_MD_CAP_NODE *n = MD_AudioGetCurData(r)) {
            // Payload and flags are copied before Md_AudioSetNodeUsed, which gives up the hold on
            // n and moves the reader on. After that call n may no longer be read with confidence.
            out.push_back(Payload(n));
            if (pFlags != nullptr) pFlags->push_back(n->ucFlags);
            Md_AudioSetNodeUsed(r);
        }
        return out;
    }
};

// An H.264 frame of the given unit types, each unit behind a 4-byte start code (3-byte when bShort).
Bytes H264Frame(std::initializer_list<std::pair<uint8_t, size_t>> units, bool bShort = false) {
    Bytes f;
    uint8_t ucSeed = 1;
    for (auto &u : units) {
        if (!bShort) f.push_back(0);
        f.insert(f.end(), {0, 0, 1});
        // Each unit gets a seed of its own, so units stored in the wrong order show up in a byte
        // comparison. A unit's size must be at least 1, because its first byte is overwritten with
        // the NAL header.
        Bytes body = Pattern(u.second, ucSeed++);
        body[0] = u.first;  // NAL header: the type in the low bits
        for (auto &b : body) {
            // The pattern does run into 0 and 1: with seed 1, byte 73 is 1 + 511 = 512, which
            // wraps to 0. Replacing both values leaves nothing a start-code search could match;
            // the header byte is exempted by its address.
            if (&b != &body[0] && b < 2) b = 0x55;  // no start code inside a unit
        }
        f.insert(f.end(), body.begin(), body.end());
    }
    return f;
}

// The node pointers are borrowed from the cache. After a releasing drain they are only good to
// inspect until the next write, while bytes is a copy and stays valid.
struct VideoNodes {
    std::vector<stru_MD_CAP_NODE *> nodes;
    Bytes bytes;
};
VideoNodes DrainVideo(stru_MD_CAP_READ_HANDLE *r, bool bRelease = true) {
    VideoNodes v;
    while (stru_MD_CAP_NODE *n = Md_VideoGetOneNode(r)) {
        v.nodes.push_back(n);
        Bytes p = Payload(n);
        v.bytes.insert(v.bytes.end(), p.begin(), p.end());
        // Md_VideoSetNodeUsed lets go of the node and steps on; Md_VideoShiftNextNode steps on and
        // leaves the node held, as a sender does whose packet still points into it.
        if (bRelease) {
            Md_VideoSetNodeUsed(r);
        } else {
            Md_VideoShiftNextNode(r);
        }
    }
    return v;
}

TEST_F(CaptureTest, AudioFramesArePackedByCodec) {
    // The 800-byte frame splits into 320 + 320 + 160. Flag 0x08 marks the first node of a frame
    // and 0x04 the last, so 0x1c on every node means each is a complete frame, while 0x08, 0x00,
    // 0x04 spans one frame over three nodes.
    struct Case {
        uint32_t uiEnc;
        std::vector<size_t> lens;
        std::vector<uint8_t> flags;
    } cases[] = {
        {2, {320, 320, 160}, {0x1c, 0x1c, 0x1c}},  // A-law: every 320 bytes a frame of its own
        {4, {320, 320, 160}, {0x1c, 0x1c, 0x1c}},  // mu-law
        {1, {320, 320, 160}, {0x08, 0x00, 0x04}},  // another codec: one frame of three nodes
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uiEnc);
        Md_AuidoDestroy();
        SetCodec(c.uiEnc);
        Md_CaptureInit();
        stru_MD_CAP_READ_HANDLE *r = Md_AudioCreatReadHandle(0);
        ASSERT_NE(nullptr, r);
        // A first reader starts at the newest frame on its first poll. With A-law, where every
        // node is a frame, polling only after the 800-byte write could miss its first 640 bytes,
        // so a small frame is written and drained beforehand.
        WriteAudio(Pattern(10, 9));  // the reader's start
        ASSERT_EQ(1u, DrainAudio(r).size());
        const Bytes frame = Pattern(800, 3);
        WriteAudio(frame, 1234);
        std::vector<uint8_t> flags;
        std::vector<Bytes> got = DrainAudio(r, &flags);
        std::vector<size_t> lens;
        Bytes joined;
        for (auto &g : got) {
            lens.push_back(g.size());
            joined.insert(joined.end(), g.begin(), g.end());
        }
        EXPECT_EQ(c.lens, lens);
        EXPECT_EQ(c.flags, flags);
        EXPECT_EQ(frame, joined);
        EXPECT_EQ(0, Md_AudioDestroyReadHandle(r));
    }
}

TEST_F(CaptureTest, AudioWaitsForItsFirstReaderAndStartsAfresh) {
    WriteAudio(Pattern(320, 1));
    EXPECT_EQ(0, Md_CaptureCounts(false, 0).iChain) << "nobody reads: dropped";
    EXPECT_TRUE(g_switches.empty());

    stru_MD_CAP_READ_HANDLE *r1 = Md_AudioCreatReadHandle(0);
    ASSERT_NE(nullptr, r1);
    EXPECT_EQ(std::vector<int>{1}, g_switches);
    EXPECT_EQ(nullptr, MD_AudioGetCurData(r1)) << "nothing written since the reader came";
    WriteAudio(Pattern(320, 2));
    WriteAudio(Pattern(320, 3));
    // Both frames written since the reader came are stored, though it hasn't polled yet. Its
    // position is chosen at the first poll, which is why the drain below gives frame 3 alone.
    EXPECT_EQ(2, Md_CaptureCounts(false, 0).iChain);
    // The first reader starts with the newest frame; a second one too, holding it.
    EXPECT_EQ((std::vector<Bytes>{Pattern(320, 3)}), DrainAudio(r1));
    // Frame 3 is still in the chain although r1 has let go of it, so r2 can start there. It then
    // reads 3 and 4, while r1 gets only 4.
    stru_MD_CAP_READ_HANDLE *r2 = Md_AudioCreatReadHandle(0);
    ASSERT_NE(nullptr, r2);
    WriteAudio(Pattern(320, 4));
    EXPECT_EQ((std::vector<Bytes>{Pattern(320, 4)}), DrainAudio(r1));
    EXPECT_EQ((std::vector<Bytes>{Pattern(320, 3), Pattern(320, 4)}), DrainAudio(r2));
    EXPECT_EQ((std::vector<int>{1}), g_switches) << "only the first reader switches talk on";

    EXPECT_EQ(0, Md_AudioDestroyReadHandle(r1));
    EXPECT_EQ((std::vector<int>{1}), g_switches);
    EXPECT_EQ(0, Md_AudioDestroyReadHandle(r2));
    EXPECT_EQ((std::vector<int>{1, 0}), g_switches);
    EXPECT_EQ(-1, Md_AudioDestroyReadHandle(r2));
    EXPECT_EQ(0, Md_CaptureCounts(false, 0).iHolds);
    WriteAudio(Pattern(320, 5));
    // The chain still holds frames 2, 3 and 4: the last reader's leaving doesn't empty it, and
    // frames 1 and 5 were dropped for lack of a reader.
    EXPECT_EQ(3, Md_CaptureCounts(false, 0).iChain) << "disabled again: the write is dropped";
    // Audio reports null data as -2, whereas the video writer answers the same mistake with 0.
    EXPECT_EQ(-2, NQ_WriteAudioFrame(nullptr, 10, 0));
}

TEST_F(CaptureTest, AHeldAudioRunMovesToASecondCacheAndLosesItsStaleHolds) {
    stru_MD_CAP_READ_HANDLE *r = Md_AudioCreatReadHandle(0);
    stru_MD_CAP_READ_HANDLE *quick = Md_AudioCreatReadHandle(0);
    ASSERT_NE(nullptr, r);
    WriteAudio(Pattern(320, 0));
    // Sent in place and never let go of: node A stays held by the packet, node B by the reader standing on it.
    stru_MD_CAP_NODE *a = MD_AudioGetCurData(r);
    ASSERT_NE(nullptr, a);
    WriteAudio(Pattern(320, 1));
    Md_AudioShiftNextNode(r);
    ASSERT_NE(nullptr, MD_AudioGetCurData(r));
    // Nothing follows B yet, so the reader stays standing on it but remembers it as sent. That is
    // why its later drain begins with frame 2 and not with B.
    Md_AudioShiftNextNode(r);
    int iMaxChain = 0;
    // A stale hold goes only after 100 checks, which at one check per 50 writes takes about 5000
    // writes. The 5998 writes here make roughly 119 checks, enough for A's hold to expire.
    for (int i = 2; i < 6000; ++i) {  // a trim checks the second caches about every 50 writes
        WriteAudio(Pattern(320, static_cast<uint8_t>(i)));
        DrainAudio(quick);
        // The peak is taken after every write, since a trim shortens the chain again and the final
        // length alone could hide an overgrown one.
        iMaxChain = std::max(iMaxChain, Md_CaptureCounts(false, 0).iChain);
    }
    stru_MD_CAP_COUNTS c = Md_CaptureCounts(false, 0);
    EXPECT_LE(iMaxChain, 351) << "the held run left the chain";
    EXPECT_GT(c.iDetached, 0);
    EXPECT_EQ(2, c.iHolds) << "A's packet hold went after 100 checks; r's on B and quick's remain";
    // The stalled reader walks on through the second cache and comes back to the newest frame.
    std::vector<Bytes> got = DrainAudio(r);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(Pattern(320, 2), got.front()) << "B was sent already";
    EXPECT_EQ(Pattern(320, static_cast<uint8_t>(5999)), got.back());
    EXPECT_EQ(0, Md_AudioDestroyReadHandle(r));
    EXPECT_EQ(0, Md_AudioDestroyReadHandle(quick));
    // Destroying r gives up the hold of its position but not the one left by the in-place send of
    // B. Only a release for that node or the stale-hold check would end it.
    EXPECT_EQ(1, Md_CaptureCounts(false, 0).iHolds) << "B's packet was never done";
}

TEST_F(CaptureTest, VideoUnitsAreStoredBehindFourByteStartCodes) {
    stru_MD_CAP_READ_HANDLE *r = Md_VideoCreatReadHandle(0, 0, 0);
    ASSERT_NE(nullptr, r);
    // Both passes expect the 4-byte form, so short input grows by one byte per unit: 15 + 7 + 3003
    // = 3025 bytes go in and 16 + 8 + 3004 = 3028 come out.
    for (bool bShort : {false, true}) {
        SCOPED_TRACE(bShort);
        const Bytes key = H264Frame({{0x67, 12}, {0x68, 4}, {0x65, 3000}}, bShort);
        WriteVideo(key, 40);
        VideoNodes v = DrainVideo(r);
        EXPECT_EQ(H264Frame({{0x67, 12}, {0x68, 4}, {0x65, 3000}}, false), v.bytes);
        ASSERT_EQ(1u + 1u + 3u, v.nodes.size());  // 3004 bytes of IDR take three nodes
        // Flag 0x08 opens the frame, 0x04 ends it, 0x02 opens a unit and 0x01 ends one. The first
        // unit fits one node and so carries both unit flags; the IDR unit has 0x02 on its first
        // node and 0x01 on its last.
        EXPECT_EQ(0x10 | 0x08 | 0x02 | 0x01, v.nodes[0]->ucFlags);
        // The unit length includes the stored start code: 4 + 12 = 16.
        EXPECT_EQ(16u, v.nodes[0]->uiNalLen);
        EXPECT_EQ(0x10 | 0x02 | 0x01, v.nodes[1]->ucFlags);
        EXPECT_EQ(0x10 | 0x02, v.nodes[2]->ucFlags);
        EXPECT_EQ(0x10 | 0x05, v.nodes[4]->ucFlags);
        // usNodesLeft counts the node itself, so it runs from 5 on the first node to 1 on the
        // last, across all units of the frame. In the same way pstruFirst points to the first node
        // of the frame, not of the unit.
        EXPECT_EQ(5u, v.nodes[0]->usNodesLeft);
        EXPECT_EQ(1u, v.nodes[4]->usNodesLeft);
        for (auto *n : v.nodes) EXPECT_EQ(v.nodes[0], n->pstruFirst);
    }
    // Bad frames: refused or dropped, nothing stored.
    const int before = Md_CaptureCounts(true, 0).iChain;
    EXPECT_EQ(0, NQ_WriteVideoFrame(nullptr, 100, 0, 1));
    // These writes return 0 just like a stored frame, which WriteVideo asserts, so the unchanged
    // chain count is the only sign that they were dropped.
    WriteVideo(Bytes{0, 0, 0, 1});
    WriteVideo(Bytes(64, 0x33));  // no start code
    EXPECT_EQ(before, Md_CaptureCounts(true, 0).iChain);
    EXPECT_EQ(0, Md_VideoDestroyReadHandle(r));
}

TEST_F(CaptureTest, VideoReadersStartAtKeyFrames) {
    // This reader never polls; it is there so that the cache has a reader while the frames are
    // written.
    stru_MD_CAP_READ_HANDLE *first = Md_VideoCreatReadHandle(0, 0, 0);
    ASSERT_NE(nullptr, first);
    WriteVideo(H264Frame({{0x41, 500}}));  // a P-frame while the cache needs a key frame: dropped
    EXPECT_EQ(0, Md_CaptureCounts(true, 0).iChain);
    const Bytes key = H264Frame({{0x67, 10}, {0x68, 4}, {0x65, 2000}});
    WriteVideo(key, 0);
    const Bytes p1 = H264Frame({{0x41, 700}});
    WriteVideo(p1, 40);
    const Bytes opaque = Bytes{0, 0, 0, 1, 0x06, 5, 5, 5};  // SEI only: the hint says key frame
    WriteVideo(opaque, 80, 1);
    // The SEI-only frame is both the newest frame and, through its hint, the newest key-frame
    // start, so all three modes must land on it. The part after this loop tells mode 0 apart from
    // simply taking the newest frame.
    struct Case {
        int iMode;
        Bytes expect;
    } cases[] = {
        {0, [&] {  // the hinted key frame is the newest key-frame start
             return opaque;
         }()},
        {2, opaque},  // the newest frame
        {7, opaque},  // no position: the newest key-frame start once it polls
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.iMode);
        stru_MD_CAP_READ_HANDLE *r = Md_VideoCreatReadHandle(0, 0, c.iMode);
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(c.expect, DrainVideo(r).bytes);
        EXPECT_EQ(0, Md_VideoDestroyReadHandle(r));
    }
    // Without the hint, the real key frame is where a mode-0 reader starts.
    Md_VideoDestroy();
    Md_CaptureInit();
    first = Md_VideoCreatReadHandle(0, 0, 0);
    WriteVideo(key, 0);
    WriteVideo(p1, 40);
    stru_MD_CAP_READ_HANDLE *r = Md_VideoCreatReadHandle(0, 0, 0);
    Bytes both = key;
    both.insert(both.end(), p1.begin(), p1.end());
    // The reader starts one frame back, at the key frame, and then reads the P-frame: 2026 + 704
    // bytes. Starting at the newest frame would have given only the 704.
    EXPECT_EQ(both, DrainVideo(r).bytes);
    EXPECT_EQ(nullptr, Md_VideoCreatReadHandle(1, 0, 0));
    EXPECT_EQ(nullptr, Md_VideoCreatReadHandle(0, 2, 0));
    EXPECT_EQ(0, Md_VideoDestroyReadHandle(r));
    EXPECT_EQ(0, Md_VideoDestroyReadHandle(first));
}

TEST_F(CaptureTest, TheEightyFirstReaderIsRefused) {
    for (bool bVideo : {false, true}) {
        SCOPED_TRACE(bVideo);
        std::vector<stru_MD_CAP_READ_HANDLE *> rs;
        for (int i = 0; i < 80; ++i) {
            // The video readers alternate the second argument between 0 and 1, so the limit of 80
            // is shown to cover both values together and not each one apart.
            rs.push_back(bVideo ? Md_VideoCreatReadHandle(0, i % 2, 0) : Md_AudioCreatReadHandle(0));
            ASSERT_NE(nullptr, rs.back());
        }
        EXPECT_EQ(nullptr, bVideo ? Md_VideoCreatReadHandle(0, 0, 0) : Md_AudioCreatReadHandle(0));
        EXPECT_EQ(0, bVideo ? Md_VideoDestroyReadHandle(rs[5]) : Md_AudioDestroyReadHandle(rs[5]));
        rs[5] = bVideo ? Md_VideoCreatReadHandle(0, 0, 0) : Md_AudioCreatReadHandle(0);
        EXPECT_NE(nullptr, rs[5]) << "a freed record is used again";
        for (auto *r : rs) EXPECT_EQ(0, bVideo ? Md_VideoDestroyReadHandle(r) : Md_AudioDestroyReadHandle(r));
    }
}

TEST_F(CaptureTest, AHeldVideoFrameIsDetachedAndThePoolStopsGrowing) {
    stru_MD_CAP_READ_HANDLE *stuck = Md_VideoCreatReadHandle(0, 0, 0);
    stru_MD_CAP_READ_HANDLE *quick = Md_VideoCreatReadHandle(0, 0, 0);
    const Bytes key = H264Frame({{0x67, 10}, {0x68, 4}, {0x65, 5000}});
    const Bytes p = H264Frame({{0x41, 1300}});
    WriteVideo(key);
    ASSERT_NE(nullptr, Md_VideoGetOneNode(stuck));
    // The hold on the key frame's first node stays behind with the packet while the reader moves
    // on to the next node, so the frame is held in two places.
    Md_VideoShiftNextNode(stuck);  // sent in place, never let go of
    int iPoolAfterWarm = -1, iMaxChain = 0;
    for (int i = 1; i < 17000; ++i) {  // the trim checks the second caches about every 370 frames here
        WriteVideo(i % 25 == 0 ? key : p, static_cast<uint32_t>(i * 40));
        DrainVideo(quick);
        // The pool is measured after 3000 frames and again at the end. Equal totals mean that some
        // 14000 further frames were served from recycled nodes, even with one reader stuck.
        if (i == 3000) iPoolAfterWarm = Md_CaptureCounts(true, 0).iPoolTotal;
        iMaxChain = std::max(iMaxChain, Md_CaptureCounts(true, 0).iChain);
    }
    stru_MD_CAP_COUNTS c = Md_CaptureCounts(true, 0);
    EXPECT_EQ(iPoolAfterWarm, c.iPoolTotal) << "no allocation once the pool is warm";
    EXPECT_LE(iMaxChain, 2 * 400 + 10);
    EXPECT_GT(c.iDetached, 0);
    EXPECT_LE(c.iHolds, 3) << "stale holds in the second cache were cleared";
    // The stuck reader comes back at a key frame.
    VideoNodes v = DrainVideo(stuck);
    ASSERT_FALSE(v.nodes.empty());
    EXPECT_EQ(0, Md_VideoDestroyReadHandle(stuck));
    EXPECT_EQ(0, Md_VideoDestroyReadHandle(quick));
    // Unlike B in the audio test, the packet hold left at the start is gone too: it was cleared as
    // stale while its frame sat in the second cache.
    EXPECT_EQ(0, Md_CaptureCounts(true, 0).iHolds);
    // Idle again: the next write empties the chain.
    WriteVideo(key);
    EXPECT_EQ(0, Md_CaptureCounts(true, 0).iChain);
}

// One writer, three readers (one sending in place): every frame a reader completes is whole and in order.
TEST_F(CaptureTest, StressOneWriterThreeReaders) {
    // Codec 1 keeps a frame together over several nodes, so a torn frame can be noticed. With the
    // A-law default each 320-byte piece would count as a frame of its own.
    Md_AuidoDestroy();
    SetCodec(1);
    Md_CaptureInit();
    constexpr uint32_t kFrames = 20000;
    std::atomic<bool> bDone{false};
    std::atomic<int> iBad{0};
    std::atomic<uint64_t> uiWhole{0};
    std::vector<stru_MD_CAP_READ_HANDLE *> rs;
    // The readers exist before the first write, because audio written while nobody reads is
    // dropped.
    for (int i = 0; i < 3; ++i) rs.push_back(Md_AudioCreatReadHandle(0));
    auto reader = [&](stru_MD_CAP_READ_HANDLE *r, bool bInPlace) {
        Bytes frame;
        bool bIn = false;
        int64_t iLastNo = -1;
        uint16_t usPrevSeq = 0;
        std::vector<stru_MD_CAP_NODE *> sent;
        // After bDone the loop goes on until no node is left, so frames written just before the
        // end are still checked.
        while (!bDone.load() || MD_AudioGetCurData(r) != nullptr) {
            stru_MD_CAP_NODE *n = MD_AudioGetCurData(r);
            if (n == nullptr) {
                std::this_thread::yield();
                continue;
            }
            // The cast makes the sequence wrap: after 65535 comes 0, where a plain int sum would
            // give 65536 and never match. A gap only abandons the frame in progress, since a slow
            // reader may be moved ahead; it isn't counted as bad.
            if (bIn && n->usSeq.load() != static_cast<uint16_t>(usPrevSeq + 1)) bIn = false;  // skipped ahead
            usPrevSeq = n->usSeq.load();
            if (n->ucFlags & MD_CAP_FLAG_START) {
                frame.clear();
                bIn = true;
            }
            if (bIn) {
                Bytes p = Payload(n);
                frame.insert(frame.end(), p.begin(), p.end());
            }
            if (bIn && (n->ucFlags & MD_CAP_FLAG_END)) {
                bIn = false;
                uint32_t uiNo = 0, uiSum = 0, uiCheck = 0;
                if (frame.size() < 8) {
                    iBad += 1;
                } else {
                    // Bytes 0 to 3 hold the frame number, 4 to 7 the checksum of everything from
                    // byte 8. Numbers must rise but may jump, and iLastNo starts at -1 so that
                    // frame 0 passes.
                    std::memcpy(&uiNo, frame.data(), 4);
                    std::memcpy(&uiSum, frame.data() + 4, 4);
                    for (size_t i = 8; i < frame.size(); ++i) uiCheck = uiCheck * 31 + frame[i];
                    if (uiCheck != uiSum || static_cast<int64_t>(uiNo) <= iLastNo) iBad += 1;
                    iLastNo = uiNo;
                    uiWhole += 1;
                }
            }
            if (bInPlace) {
                sent.push_back(n);
                Md_AudioShiftNextNode(r);
                // Up to four sent nodes stay held behind the reader's position, like packets still
                // in flight. They are released by node pointer, because the reader itself has long
                // moved on.
                if (sent.size() > 4) {
                    Md_AudioSetNodeUsedEx(r, sent.front());
                    sent.erase(sent.begin());
                }
            } else {
                Md_AudioSetNodeUsed(r);
            }
        }
        // The nodes still in flight are let go of here; without this the final check for zero
        // holds would fail.
        for (auto *s : sent) Md_AudioSetNodeUsedEx(r, s);
    };
    std::vector<std::thread> ts;
    for (int i = 0; i < 3; ++i) ts.emplace_back(reader, rs[i], i == 0);
    for (uint32_t f = 0; f < kFrames; ++f) {
        // Sizes run from 9 to 908 bytes, so a frame takes one to three nodes: f = 1 gives 8 + 37 +
        // 1 = 46, and 908 splits into 320 + 320 + 268.
        Bytes b(8 + (f * 37) % 900 + 1);
        for (size_t i = 8; i < b.size(); ++i) b[i] = static_cast<uint8_t>(f + i);
        uint32_t uiSum = 0;
        for (size_t i = 8; i < b.size(); ++i) uiSum = uiSum * 31 + b[i];
        std::memcpy(b.data(), &f, 4);
        std::memcpy(b.data() + 4, &uiSum, 4);
        WriteAudio(b, f);
        if (f % 64 == 0) std::this_thread::yield();
    }
    bDone = true;
    for (auto &t : ts) t.join();
    EXPECT_EQ(0, iBad.load());
    // Readers may skip frames, so the count has only a floor: 2000 whole frames over all three
    // readers, enough to show that the checks above really ran.
    EXPECT_GT(uiWhole.load(), kFrames / 10);
    for (auto *r : rs) EXPECT_EQ(0, Md_AudioDestroyReadHandle(r));
    EXPECT_EQ(0, Md_CaptureCounts(false, 0).iHolds);
}

}  // namespace
