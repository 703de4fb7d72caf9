// Receiving stream packets: the sequence judgement over every row and column, and the media writer's reassembly
// into the play caches with the faults a peer can send (broken lengths, cameras beyond 7, short packets).
#include "transport/tras_stream_channel_recv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A media piece as a device sends it: frame header, channel id, sequence id, flags, type, [length, time], payload.
std::vector<uint8_t> Piece(uint16_t usSeq, uint8_t ucFlags, uint8_t ucType, const std::vector<uint8_t> &payload,
                           uint32_t uiFrameLen = 0, uint32_t uiTs = 0) {
    // The length bytes stay 0 until the body is complete. The channel id, 7, is the one the
    // fixture gives to TrasStreamRx_Init.
    std::vector<uint8_t> pkt = {0x23,
                                0x24,
                                0x50,
                                0x10,
                                0,
                                0,
                                0,
                                0,
                                0x00,
                                0x07,
                                static_cast<uint8_t>(usSeq >> 8),
                                static_cast<uint8_t>(usSeq),
                                ucFlags,
                                ucType};
    // Only a first piece carries frame length and time stamp, so the payload starts at 22 there
    // and at 14 in other pieces. Both go out high byte first: 5000 is 0x1388 and becomes 00 00 13
    // 88.
    if ((ucFlags & 0x08) != 0) {
        for (int i = 3; i >= 0; --i) pkt.push_back(static_cast<uint8_t>(uiFrameLen >> (8 * i)));
        for (int i = 3; i >= 0; --i) pkt.push_back(static_cast<uint8_t>(uiTs >> (8 * i)));
    }
    pkt.insert(pkt.end(), payload.begin(), payload.end());
    // The field leaves out the 8-byte frame header. A first piece with 10 payload bytes has 6 + 8
    // + 10 = 24 there.
    uint32_t uiBody = static_cast<uint32_t>(pkt.size() - 8);
    pkt[4] = static_cast<uint8_t>(uiBody >> 8);
    pkt[5] = static_cast<uint8_t>(uiBody);
    return pkt;
}

std::vector<uint8_t> Bytes(size_t n, uint8_t ucSeed) {
    // The step of 13 makes pieces distinguishable: a shift by 1400 bytes changes a byte by 18200,
    // which is 24 modulo 256.
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(ucSeed + i * 13);
    return v;
}

TEST(StreamSeqTest, JudgementOverEveryRow) {
    // The three columns also index aiVerdict in the loop below, so the constants must follow the
    // order media, time-lapse, file.
    constexpr int M = TRAS_SEQ_COL_MEDIA, T = TRAS_SEQ_COL_TLPS, F = TRAS_SEQ_COL_FILE;
    // Rows sit in pairs on either side of a limit. Ahead of the last id, 511 still gives 0 and 512
    // is dropped for files; media and time-lapse skip from 576 and drop from 640; from 1024 ahead
    // all three columns drop and acknowledge. So with last 100, id 675 is 575 ahead and gives 0
    // for media, while 676 gives a skip.
    struct Case {
        uint16_t usLast;
        uint16_t usRecv;
        int aiVerdict[3];  // media, time-lapse, file
    } cases[] = {
        {0, 1, {TRAS_SEQ_IN_ORDER, TRAS_SEQ_IN_ORDER, TRAS_SEQ_IN_ORDER}},
        {100, 101, {TRAS_SEQ_IN_ORDER, TRAS_SEQ_IN_ORDER, TRAS_SEQ_IN_ORDER}},
        {100, 102, {0, 0, 0}},
        {100, 611, {0, 0, 0}},
        {100, 612, {0, 0, TRAS_SEQ_DROP}},
        {100, 675, {0, 0, TRAS_SEQ_DROP}},
        {100, 676, {TRAS_SEQ_SKIP, TRAS_SEQ_SKIP, TRAS_SEQ_DROP}},
        {100, 739, {TRAS_SEQ_SKIP, TRAS_SEQ_SKIP, TRAS_SEQ_DROP}},
        {100, 740, {TRAS_SEQ_DROP, TRAS_SEQ_DROP, TRAS_SEQ_DROP}},
        {100, 1123, {TRAS_SEQ_DROP, TRAS_SEQ_DROP, TRAS_SEQ_DROP}},
        {100, 1124, {TRAS_SEQ_DROP_ACK, TRAS_SEQ_DROP_ACK, TRAS_SEQ_DROP_ACK}},
        {100, 100, {TRAS_SEQ_DROP_ACK, TRAS_SEQ_DROP_ACK, TRAS_SEQ_DROP_ACK}},
        {1000, 488, {TRAS_SEQ_DROP_ACK, TRAS_SEQ_DROP_ACK, TRAS_SEQ_DROP_ACK}},
        {1000, 487, {TRAS_SEQ_DROP, TRAS_SEQ_DROP, TRAS_SEQ_DROP}},
        {2000, 976, {TRAS_SEQ_DROP, TRAS_SEQ_DROP, TRAS_SEQ_DROP}},
        {2000, 975, {TRAS_SEQ_DROP, 0, 0}},
        {60100, 100, {TRAS_SEQ_DROP, 0, 0}},
        {60100, 99, {TRAS_SEQ_SKIP, 0, 0}},
        {65100, 100, {TRAS_SEQ_SKIP, 0, 0}},
        {65100, 99, {0, 0, 0}},
        // Wraps are judged as plain numbers, as the devices do: 0 after 65535 is far behind, not next.
        {65535, 0, {0, 0, 0}},
        {65535, 535, {TRAS_SEQ_SKIP, 0, 0}},
        {65535, 534, {0, 0, 0}},
        {65535, 65535, {TRAS_SEQ_DROP_ACK, TRAS_SEQ_DROP_ACK, TRAS_SEQ_DROP_ACK}},
        {0, 65535, {TRAS_SEQ_DROP_ACK, TRAS_SEQ_DROP_ACK, TRAS_SEQ_DROP_ACK}},
    };
    // Behind the last id, up to 512 is dropped with an acknowledgement and 513 without one. Past
    // 1024 the columns part: time-lapse and file give 0, while media goes on dropping up to 60000,
    // skips up to 65000 and gives 0 beyond. From 65535 to 535 is exactly 65000, so media skips
    // there.
    for (const auto &c : cases) {
        for (int iCol : {M, T, F}) {
            EXPECT_EQ(c.aiVerdict[iCol], TrasStreamChannel_JudgeSeq(iCol, c.usLast, c.usRecv))
                << "last " << c.usLast << " recv " << c.usRecv << " column " << iCol;
        }
    }
}

class StreamRxTest : public ::testing::Test {
protected:
    // The receiver starts without caches. MakeCaches is a separate step so that a test can also
    // send packets before they exist.
    void SetUp() override {
        ASSERT_EQ(0, Md_PlayCacheInit());
        TrasStreamRx_Init(&rx_, TRAS_RX_LIVE, 7);
    }
    // The receiver lets go of its handles first, then the readers go, and the cache module is
    // destroyed last.
    void TearDown() override {
        TrasStreamRx_Release(&rx_);
        for (auto *r : readers_) Md_VideoPlayDestroyReadHandle(r);
        Md_PlayCacheDestroy();
    }
    // Video caches for cameras 0 and 1 (key channel id x 16 + camera), with a reader each.
    void MakeCaches(uint8_t ucMode = TRAS_RX_LIVE) {
        rx_.ucMode = ucMode;
        for (uint32_t i = 0; i < 2; ++i) {
            // With channel id 7 the keys are 112 and 113. The readers join before any media is
            // written.
            rx_.astruCam[i].pstruVideo = Md_VideoPlayCreatWriteHandle("DEV", 7 * 16 + i, nullptr);
            readers_.push_back(Md_VideoPlayCreatReadHandle("DEV", 7 * 16 + i));
        }
    }
    // The id to be judged is read back from bytes 10 and 11, so it always agrees with the packet.
    // usLast_ belongs to the receiver, which moves it on; a packet must have at least 12 bytes
    // here.
    int Put(const std::vector<uint8_t> &pkt) {
        return TrasStreamRx_Receive(&rx_, &usLast_, static_cast<uint16_t>((pkt[10] << 8) | pkt[11]), pkt.data(),
                                    static_cast<uint32_t>(pkt.size()));
    }
    // Sends a frame of camera ucCam cut into pieces of at most 1400 bytes.
    void SendFrame(uint8_t ucCam, uint8_t ucKind, const std::vector<uint8_t> &frame, uint32_t uiTs) {
        // A 5000-byte key frame becomes 1400, 1400, 1400 and 800 bytes with the flags 0x18, 0x10,
        // 0x10 and 0x14. A frame that fits one piece gets both marks, 0x1C. An empty frame sends
        // nothing.
        for (size_t uiOff = 0; uiOff < frame.size(); uiOff += 1400) {
            size_t n = std::min<size_t>(1400, frame.size() - uiOff);
            uint8_t ucFlags = static_cast<uint8_t>(ucKind << 4);
            if (uiOff == 0) ucFlags |= 0x08;
            if (uiOff + n == frame.size()) ucFlags |= 0x04;
            std::vector<uint8_t> part(frame.begin() + uiOff, frame.begin() + uiOff + n);
            // The id is raised before use, so the first packet is 1 and follows the receiver's
            // starting value 0. The type byte has the camera in its upper four bits, 0x11 for
            // video of camera 1.
            EXPECT_GT(Put(Piece(++usSeq_, ucFlags, static_cast<uint8_t>(ucCam << 4 | 1), part,
                                static_cast<uint32_t>(frame.size()), uiTs)),
                      0);
        }
    }
    // The next frame a camera's reader delivers (empty when none), skipping nothing but "nothing yet".
    std::vector<uint8_t> ReadFrame(size_t uiCam, int *piRet = nullptr, uint32_t *puiTs = nullptr) {
        uint8_t *p = nullptr;
        uint8_t ucType = 0;
        uint32_t uiTs = 0, uiPending = 0;
        int iRet = Md_VideoPlayReadFrame(readers_[uiCam], &p, &ucType, &uiTs, &uiPending);
        if (piRet != nullptr) *piRet = iRet;
        if (puiTs != nullptr) *puiTs = uiTs;
        // An info read is handled by itself, ahead of the length test: its return value is a code,
        // not a byte count, and the data is four bytes long.
        if (iRet == MD_READ_INFO && p != nullptr) return std::vector<uint8_t>(p, p + 4);
        return iRet > 0 ? std::vector<uint8_t>(p, p + iRet) : std::vector<uint8_t>();
    }

    stru_TRAS_STREAM_RX rx_{};
    // The receiver's last id in order, apart from usSeq_, which is the sender's counter. They
    // differ once packets are queued or refused.
    uint16_t usLast_ = 0;
    uint16_t usSeq_ = 0;
    std::vector<stru_MD_PLAY_READ_HANDLE *> readers_;
};

TEST_F(StreamRxTest, FramesReachTheirCamerasCacheWhole) {
    MakeCaches();
    // The frames take 4, 3 and 1 pieces, ids 1 to 8. Both cameras share the channel's one
    // sequence.
    auto key0 = Bytes(5000, 1), key1 = Bytes(3000, 2), p0 = Bytes(1400, 3);
    SendFrame(0, 1, key0, 40);
    SendFrame(1, 1, key1, 40);
    SendFrame(0, 2, p0, 80);
    uint32_t uiTs = 0;
    EXPECT_EQ(key0, ReadFrame(0, nullptr, &uiTs));
    EXPECT_EQ(40u, uiTs);
    EXPECT_EQ(p0, ReadFrame(0));
    EXPECT_EQ(key1, ReadFrame(1)) << "camera 1's media reaches only the second cache";
    EXPECT_TRUE(ReadFrame(1).empty());
}

TEST_F(StreamRxTest, BrokenFrameIsDroppedUntilTheNextKeyFrame) {
    MakeCaches();
    // 5000 announced, 1400 + 1400 + 1400 + 801 sent: the last piece overflows.
    auto frame = Bytes(5001, 4);
    int aiRet[4];
    for (int i = 0; i < 4; ++i) {
        size_t uiOff = i * 1400u, n = std::min<size_t>(1400, frame.size() - uiOff);
        uint8_t ucFlags = 0x10 | (i == 0 ? 0x08 : 0) | (i == 3 ? 0x04 : 0);
        aiRet[i] = Put(Piece(++usSeq_, ucFlags, 0x01,
                             std::vector<uint8_t>(frame.begin() + uiOff, frame.begin() + uiOff + n), 5000, 1));
    }
    // The first three pieces stay within the announced length, so the fault shows only with the
    // fourth.
    EXPECT_GT(aiRet[2], 0);
    EXPECT_EQ(-1, aiRet[3]);
    // A non-key frame after it is ignored; the next key frame comes through.
    auto p = Bytes(900, 5), key = Bytes(1200, 6);
    // Flags 0x2C are kind 2, not a key frame, with both the first and the last mark. It is well
    // formed and refused only because the broken frame left the camera waiting for a key frame.
    EXPECT_EQ(-1, Put(Piece(++usSeq_, 0x2C, 0x01, p, 900, 2)));
    SendFrame(0, 1, key, 3);
    EXPECT_EQ(key, ReadFrame(0));
    EXPECT_TRUE(ReadFrame(0).empty());
}

TEST_F(StreamRxTest, BadPacketsAreRefusedAndWriteNothing) {
    MakeCaches();
    auto ok = Piece(1, 0x1C, 0x01, Bytes(10, 0), 10, 0);
    auto lying = ok;
    // Turns the length field from 24 into 0x4018, or 16408, while the packet still has 32 bytes.
    // The writer goes by the bytes it was given and returns the 10 written.
    lying[4] = 0x40;  // the length field claims more than there is
    // Cameras are the upper four bits of the type byte: 0x91 is camera 9, 0xF6 is camera 15. The
    // 13-byte packet is one short of the 14-byte head, and the 20-byte one two short of the 22 a
    // first piece needs. Adding only 8 to 0xFFFFFFF8 wraps to 0 in 32 bits, so a sum with it could
    // pass for a small size.
    struct Case {
        const char *pcWhat;
        std::vector<uint8_t> pkt;
        int iRet;
    } cases[] = {
        {"frame length near 2^32", Piece(1, 0x1C, 0x01, Bytes(10, 0), 0xFFFFFFF8u, 0), -1},
        {"camera 9", Piece(1, 0x1C, 0x91, Bytes(10, 0), 10, 0), -1},
        {"camera 15 description", Piece(1, 0x0C, 0xF6, {'{', '}'}, 2, 0), -1},
        {"short packet", std::vector<uint8_t>(ok.begin(), ok.begin() + 13), -1},
        {"first piece without its length", std::vector<uint8_t>(ok.begin(), ok.begin() + 20), -1},
        {"length field beyond the bytes", lying, 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pcWhat);
        // Goes straight to the writer, past the sequence judgement, since these packets all carry
        // id 1 and would be taken for repeats.
        EXPECT_EQ(c.iRet, TrasStreamRx_WriteMedia(&rx_, c.pkt.data(), static_cast<uint32_t>(c.pkt.size())));
    }
    EXPECT_EQ(Bytes(10, 0), ReadFrame(0)) << "only the well-formed frame arrived";
    EXPECT_TRUE(ReadFrame(0).empty());
}

TEST_F(StreamRxTest, MarkerDescriptionRegionAndAudio) {
    MakeCaches();
    char acName[64] = "DEV";
    // The region cache uses the video key of camera 0, while the audio cache below is keyed by the
    // channel id alone: audio belongs to the channel and not to a camera.
    rx_.astruCam[0].pstruRgn = Md_RgnPlayCreatWriteHandle(acName, 7 * 16);
    auto *rgnReader = Md_RgnPlayCreatReadHandle("DEV", 7 * 16);
    stru_NQ_AUDIO_PARAM ap{};
    rx_.pstruAudio = Md_AudioPlayCreatWriteHandle("DEV", 7, &ap);
    auto *audioReader = Md_AudioPlayCreatReadHandle("DEV", 7);

    SendFrame(0, 1, Bytes(100, 1), 1);
    // Stream marker: the end-of-recording frame, and the camera waits for a key frame.
    EXPECT_GT(Put(Piece(++usSeq_, 0x0C, 0x05, {})), 0);
    // The same flags that pass after a key frame are refused here, because the marker set the
    // camera back to waiting.
    EXPECT_EQ(-1, Put(Piece(++usSeq_, 0x2C, 0x01, Bytes(10, 1), 10, 2)));
    EXPECT_EQ(Bytes(100, 1), ReadFrame(0));
    int iRet = 0;
    // The marker is read in its place in the stream, after the frame sent before it, as an info
    // read with these four bytes.
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 1}), ReadFrame(0, &iRet));
    EXPECT_EQ(MD_READ_INFO, iRet);

    // Camera 9 is listed on purpose: an entry out of range must not keep the ones for cameras 0
    // and 1 from being applied.
    std::string strDes =
        R"({"VideoArray":[{"CamId":0,"Width":1280,"Height":720},{"CamId":1,"Width":640},{"CamId":9,"Width":1}],)"
        R"("AudioParam":{"EncType":1,"SampleRate":8000,"Channel":1,"Depth":16}})";
    // The packet names camera 0 in its type byte, yet its description reaches both caches, each
    // with its own entry.
    EXPECT_GT(Put(Piece(++usSeq_, 0x0C, 0x06, std::vector<uint8_t>(strDes.begin(), strDes.end()),
                        static_cast<uint32_t>(strDes.size()))),
              0);
    ReadFrame(0, &iRet);
    EXPECT_EQ(MD_READ_INFO, iRet);
    stru_NQ_VIDEO_PARAM vp{};
    ASSERT_EQ(0, Md_VideoPlayGetExtInfo(readers_[0], nullptr, &vp, nullptr, nullptr));
    EXPECT_EQ(720u, vp.uiHeight);
    ReadFrame(1, &iRet);
    EXPECT_EQ(MD_READ_INFO, iRet);
    ASSERT_EQ(0, Md_VideoPlayGetExtInfo(readers_[1], nullptr, &vp, nullptr, nullptr));
    EXPECT_EQ(640u, vp.uiWidth);

    // Region record: big-endian time stamp, then the value as it stands.
    std::vector<uint8_t> rgn = {0, 0, 0x03, 0xE8, 0, 0, 0, 0};
    uint32_t uiValue = 0x01020304;
    // The value is copied in the host's byte order and read back the same way, so the comparison
    // holds on either kind of host.
    std::memcpy(rgn.data() + 4, &uiValue, 4);
    EXPECT_GT(Put(Piece(++usSeq_, 0x0C, 0x04, rgn)), 0);
    uint32_t uiGot = 0;
    EXPECT_EQ(0, Md_RgnPlayReadNode(rgnReader, 1000, &uiGot));
    EXPECT_EQ(uiValue, uiGot);

    // Audio in two pieces; the description came first.
    auto audio = Bytes(300, 9);
    // The first piece announces 300 bytes and brings 200; the second has the last mark and brings
    // the remaining 100. Audio has no frame kind in the upper flag bits.
    EXPECT_GT(Put(Piece(++usSeq_, 0x08, 0x02, std::vector<uint8_t>(audio.begin(), audio.begin() + 200), 300, 77)), 0);
    EXPECT_GT(Put(Piece(++usSeq_, 0x04, 0x02, std::vector<uint8_t>(audio.begin() + 200, audio.end()))), 0);
    uint8_t *p = nullptr;
    uint32_t uiTs = 0, uiPending = 0;
    // The parameters from the description arrive as an info read ahead of the first frame, so two
    // reads are needed to get the audio.
    EXPECT_EQ(MD_READ_INFO, Md_AudioPlayReadFrame(audioReader, &p, &uiTs, &uiPending));
    ASSERT_EQ(0, Md_AudioPlayGetParam(audioReader, &ap));
    EXPECT_EQ(8000u, ap.uiSampleRate);
    ASSERT_EQ(300, Md_AudioPlayReadFrame(audioReader, &p, &uiTs, &uiPending));
    EXPECT_EQ(0, std::memcmp(p, audio.data(), 300));
    EXPECT_EQ(77u, uiTs);
    // These two readers were made in the test itself; TearDown knows only those in readers_.
    Md_AudioPlayDestroyReadHandle(audioReader);
    Md_RgnPlayReadDestroy(rgnReader);
}

TEST_F(StreamRxTest, TimeLapseCommitsKeyFramesOnly) {
    MakeCaches(TRAS_RX_TLPS);
    auto key = Bytes(2000, 1), p = Bytes(2000, 2), key2 = Bytes(500, 3);
    SendFrame(0, 1, key, 1);
    // SendFrame expects each piece to be accepted, so the second frame is taken without an error
    // and still never reaches the reader.
    SendFrame(0, 2, p, 2);
    SendFrame(0, 1, key2, 3);
    EXPECT_EQ(key, ReadFrame(0));
    EXPECT_EQ(key2, ReadFrame(0));
    EXPECT_TRUE(ReadFrame(0).empty());
}

TEST_F(StreamRxTest, LiveWaitsForCachesAndSkipsAFarStart) {
    auto pkt = Piece(1, 0x1C, 0x01, Bytes(10, 0), 10, 0);
    EXPECT_EQ(TRAS_SEQ_QUEUE, Put(pkt)) << "before the answer made the caches the packet waits";
    // The waiting packet has not moved the last id, so it can be judged again once the caches are
    // there.
    EXPECT_EQ(0, usLast_);
    MakeCaches();
    // A first packet 600 ids ahead (sent again and again): one id given up per packet until the gap is below 576.
    int iSkips = 0;
    // The gap starts at 600 - 0. Each packet in the skip range moves the last id on by one; after
    // 25 the gap is 575, below the limit of 576, and the remaining 75 rounds change nothing.
    for (int i = 0; i < 100; ++i) {
        uint16_t usBefore = usLast_;
        EXPECT_EQ(TRAS_SEQ_QUEUE, Put(Piece(600, 0x1C, 0x01, Bytes(10, 0), 10, 0)));
        if (usLast_ == usBefore + 1) ++iSkips;
    }
    EXPECT_EQ(25, iSkips);
    EXPECT_EQ(25, usLast_);
}

}  // namespace
