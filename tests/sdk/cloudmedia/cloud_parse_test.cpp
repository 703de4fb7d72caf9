// The private packet parser of slice objects, the slice descriptor and the answer-header helpers.
#include <cstring>

#include "cloud_test_util.h"

namespace {

using cltest::CloudTest;

// Builds one packet: '$', type, a 16-bit big-endian length, flags, camera and two zero bytes. The
// length counts what follows the first four bytes, so it covers four more header bytes plus the
// payload. A flen of 0 or more marks the first packet of a frame and adds eight bytes, the frame
// length and the time stamp. Pkt(1, 0x1C, 8, "abcd", 4) has L = 4 + 12 = 16 and is 20 bytes long.
std::string Pkt(uint8_t type, uint8_t flags, uint8_t cam, const std::string &payload, int64_t flen = -1,
                uint32_t ts = 0) {
    const bool first = flen >= 0;
    const uint32_t L = static_cast<uint32_t>(payload.size() + (first ? 12 : 4));
    std::string p = {'$', static_cast<char>(type), static_cast<char>(L >> 8), static_cast<char>(L & 0xFF),
                     static_cast<char>(flags), static_cast<char>(cam), 0, 0};
    if (first) {
        for (int i = 3; i >= 0; --i) p += static_cast<char>(static_cast<uint32_t>(flen) >> (8 * i));
        for (int i = 3; i >= 0; --i) p += static_cast<char>(ts >> (8 * i));
    }
    return p + payload;
}

class ParseTest : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        m_s = Md_Cloud_TakeTask();
        ASSERT_NE(m_s, nullptr);
        std::snprintf(m_s->acDid, sizeof(m_s->acDid), "DIDP");
        // Only camera 0 gets a video cache, so a packet for another camera has nowhere to go. The
        // read handle below must use the same device and the same id, uiSessionId * 16, to see
        // these frames.
        m_s->apstruVideo[0] = Md_VideoPlayCreatWriteHandle("DIDP", m_s->uiSessionId * 16, nullptr);
        m_s->pstruAudio = Md_AudioPlayCreatWriteHandle("DIDP", m_s->uiSessionId, nullptr);
        m_r = Md_VideoPlayCreatReadHandle("DIDP", m_s->uiSessionId * 16);
        ASSERT_NE(m_r, nullptr);
    }
    void TearDown() override {
        Md_VideoPlayDestroyReadHandle(m_r);
        Md_Cloud_CloseStream(m_s->uiSessionId);
        Passes();
        CloudTest::TearDown();
    }
    // Returns the number of bytes the parser consumed. Nothing left over is kept here, so a test
    // that wants a packet taken must pass it whole.
    uint32_t Feed(const std::string &b) {
        return Md_Cloud_ParseData(m_s, reinterpret_cast<const uint8_t *>(b.data()), static_cast<uint32_t>(b.size()));
    }
    // Lengths of the frames the camera-0 cache gives now (-100 for a stream-information node).
    std::vector<int> Read() {
        std::vector<int> v;
        for (;;) {
            uint8_t *p = nullptr, t = 0;
            int n = Md_VideoPlayReadFrame(m_r, &p, &t, nullptr, nullptr);
            // Other negative values, such as -100, are results and stay in the list. Reading
            // drains the cache, so a later call gives only what was fed in between.
            if (n == 0 || n == -1) return v;
            v.push_back(n);
        }
    }
    stru_MD_CLOUD_STREAM_TASK *m_s = nullptr;
    stru_MD_PLAY_READ_HANDLE *m_r = nullptr;
};

TEST_F(ParseTest, ConsumedCountsOfMalformedPackets) {
    // The explicit length 4 keeps the zero byte that would otherwise end the literal. 0x05dd is
    // 1501, one above the limit. A want of 0 means the bytes stay until more arrive.
    struct Case {
        std::string bytes;
        uint32_t want;
        const char *why;
    } cases[] = {
        {"$\x01", 0, "fewer than 4 bytes wait"},
        {std::string("x$\x01\x00", 4), 1, "a stray byte is skipped"},
        {std::string("$\x01\x05\xdd", 4) + std::string(1600, 'a'), 4, "a length above 1500 skips four bytes"},
        {Pkt(9, 0, 0, "ab"), 2, "an unknown type skips two bytes"},
        {Pkt(1, 0x1C, 0, "abcd", 4).substr(0, 10), 0, "an incomplete packet waits"},
        {Pkt(1, 0x1C, 8, "abcd", 4), 20, "a camera of eight or more is dropped whole"},
        {Pkt(1, 0x1C, 3, "abcd", 4), 20, "a camera without a cache is dropped whole"},
    };
    for (const auto &c : cases) EXPECT_EQ(Feed(c.bytes), c.want) << c.why;
    EXPECT_TRUE(Read().empty());
}

TEST_F(ParseTest, FramesThatDoNotAddUpAreDroppedAndTheCameraWaitsForAKeyFrame) {
    const std::string key(3000, 'k');
    // A whole key frame in two packets, then one whose pieces are short, one that overruns its length, a non-key
    // frame that must wait, and a key frame that is taken again.
    Feed(Pkt(1, 0x18, 0, key.substr(0, 1400), 3000, 40));
    // Across these packets 0x08 goes with the first piece, 0x04 with the last and 0x10 with a key
    // frame, so a middle piece has none. The pieces add up to 1400 + 1400 + 200 = 3000.
    Feed(Pkt(1, 0x00, 0, key.substr(1400, 1400)));
    Feed(Pkt(1, 0x04, 0, key.substr(2800)));
    EXPECT_EQ(Read(), std::vector<int>{3000});
    // Only 100 + 100 of the 3000 announced bytes arrive before the last-piece flag.
    Feed(Pkt(1, 0x18, 0, key.substr(0, 100), 3000, 80));
    Feed(Pkt(1, 0x04, 0, key.substr(0, 100)));
    Feed(Pkt(1, 0x1C, 0, std::string(50, 'x'), 10, 120));
    // This frame is well formed, 10 bytes of 10, and is dropped only because the camera still
    // waits for a key frame.
    Feed(Pkt(1, 0x0C, 0, std::string(10, 'p'), 10, 160));
    EXPECT_TRUE(Read().empty());
    Feed(Pkt(1, 0x1C, 0, std::string(20, 'k'), 20, 200));
    EXPECT_EQ(Read(), std::vector<int>{20});
}

TEST_F(ParseTest, StreamInformationReachesTheReaderOnceAsMinusHundred) {
    const std::string info =
        "{\"VideoParam\":{\"CamId\":0,\"EncType\":2,\"Width\":320,\"Height\":240},\"AudioParam\":{\"EncType\":1}}";
    Feed(Pkt(1, 0x1C, 0, "key!", 4, 0));
    // Empties the cache so that the check below sees only the information node and the frame after
    // it.
    Read();
    const std::string p = Pkt(6, 0, 0, info);
    EXPECT_EQ(Feed(p), p.size());
    Feed(Pkt(1, 0x1C, 0, "key2", 4, 40));
    EXPECT_EQ(Read(), (std::vector<int>{-100, 4}));
    stru_NQ_VIDEO_PARAM v{};
    Md_VideoPlayGetExtInfo(m_r, nullptr, &v, nullptr, nullptr);
    EXPECT_EQ(v.uiWidth, 320u);
    // A description of a camera beyond eight is left out.
    Feed(Pkt(6, 0, 0, "{\"VideoParam\":{\"CamId\":12,\"Width\":1}}"));
    EXPECT_TRUE(Read().empty());
}

TEST(CloudDes, CamerasBeyondEightAndDefaultsAndTheIndex) {
    stru_MD_CLOUD_SLICE_DES d{};
    const std::string t =
        "{\"ms\":900,\"sp\":1500.7,\"at\":3,\"CamDes\":[{\"camid\":1,\"w\":1280,\"f\":0},{\"camid\":8,\"w\":1}],"
        "\"index\":[{\"p\":0,\"t\":0},{\"p\":400,\"t\":5000.9}]}";
    ASSERT_EQ(Md_Cloud_ParseDes(t.data(), static_cast<uint32_t>(t.size()), 1, &d), 0);
    EXPECT_EQ(d.uiMs, 900u);
    EXPECT_EQ(d.iSp, 1500);
    EXPECT_EQ(d.struAudio.uiEncType, 2u) << "3 becomes 2 for a device on the old protocol";
    EXPECT_EQ(d.struAudio.uiSampleRate, 8000u);
    // Bit n stands for camera n, so camera 1 alone gives 1 << 1 = 2.
    EXPECT_EQ(d.uiCamMask, 2u) << "camid 8 indexes nothing";
    EXPECT_EQ(d.astruCam[1].struVideo.uiWidth, 1280u);
    EXPECT_EQ(d.astruCam[1].struVideo.uiHeight, 480u);
    // An "f" of 0 gets the default just as the missing height does.
    EXPECT_EQ(d.astruCam[1].struVideo.uiFrameRate, 16u);
    ASSERT_EQ(d.uiIndexCount, 2u);
    // Fractions are cut off, not rounded: 5000.9 becomes 5000.
    EXPECT_EQ(d.piIndexT[1], 5000);
    Md_Cloud_FreeDes(&d);
    EXPECT_EQ(Md_Cloud_ParseDes("[1]", 3, 0, &d), -1);
}

TEST(CloudHttp, HeaderNamesMatchWithoutCaseAndLongValuesCountAsMissing) {
    const std::string h =
        "HTTP/1.1 206 Partial Content\r\ncontent-length: 4104\r\nLOCATION: https://h/p?x=1\r\nX-Long: " +
        std::string(100, 'v') + "\r\n\r\nbody";
    const auto *p = reinterpret_cast<const uint8_t *>(h.data());
    const uint32_t n = Md_Cloud_HttpHeadLen(p, static_cast<uint32_t>(h.size()));
    // The head length includes the blank line, so only the four bytes of "body" are left out.
    EXPECT_EQ(n, h.size() - 4);
    EXPECT_EQ(Md_Cloud_HttpStatus(p, n), 206);
    char v[64];
    ASSERT_EQ(Md_Cloud_HttpHeader(p, n, "Content-Length", v, sizeof(v)), 1);
    EXPECT_STREQ(v, "4104");
    ASSERT_EQ(Md_Cloud_HttpHeader(p, n, "Location", v, sizeof(v)), 1);
    EXPECT_STREQ(v, "https://h/p?x=1");
    // The value has 100 characters and the buffer 64; it is reported as missing rather than cut
    // short.
    EXPECT_EQ(Md_Cloud_HttpHeader(p, n, "X-Long", v, sizeof(v)), 0);
    EXPECT_EQ(Md_Cloud_SafeText("host:443"), 1);
    EXPECT_EQ(Md_Cloud_SafeText("host\r\nX: 1"), 0);
    char *b = Md_Cloud_SignBlock("abc", "20240510T000000Z", "AWS4-HMAC-SHA256 Credential=x");
    ASSERT_NE(b, nullptr);
    free(b);
    // A line break in an input would start a header line of its own, so no block is built.
    EXPECT_EQ(Md_Cloud_SignBlock("abc\r\nX: 1", "d", "a"), nullptr);
}

}  // namespace
