// Stream channels as a slot reaches them: requests and their BODYs, answers that make the play caches, packets
// through the stream seam into the caches and files, closes by either side, play control and the sound-file
// sender, with the peer seam's recording fake as the device's slot.
#include "transport/tras_stream_channel.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "media/md_cache.h"
#include "seam_fakes.h"
#include "transport/peer_seam.h"
#include "transport/stream_seam.h"
#include "transport/tras_stream_request.h"

namespace {

// Plays the device against the stream channels. Tests call the Tras_ functions, whose messages the
// peer fake records as text and TakeSent turns back into JSON. Msg and Pkt feed in what the device
// would answer, and the step helpers move the test clock and run the channel step, which drives
// time-outs and file sending. Outgoing stream packets and the play and file hooks land in the
// globals here, which SetUp empties before each test. Most tests therefore follow one path: create
// a channel, answer it, feed packets or steps, then compare the recorded results.
std::map<stru_TRAS_PEER_NODE *, std::string> g_dids;
std::set<std::string> g_legacy;
std::vector<std::vector<uint8_t>> g_stream;  // what went out through the stream send (acks, file pieces)
int g_iStreamResult = 1;
std::vector<std::string> g_play;  // "did id event code"
std::vector<std::string> g_file;  // "id size code" (+ data for pictures)
std::vector<uint8_t> g_picture;

// Copies the bytes, so the tests can look at a packet after the sender's buffer is gone. A
// positive g_iStreamResult reports the full length as sent, while zero or a negative value is
// passed back as it is.
int WireSend(stru_TRAS_PEER_NODE *, const uint8_t *p, uint32_t n) {
    g_stream.emplace_back(p, p + n);
    return g_iStreamResult > 0 ? static_cast<int>(n) : g_iStreamResult;
}
// The pointer leads into the map's own string and holds until that entry changes or the map is
// cleared. An unknown node gets an empty name.
const char *WireDid(stru_TRAS_PEER_NODE *n) { return g_dids[n].c_str(); }
int WireLegacy(stru_TRAS_PEER_NODE *n) { return g_legacy.count(g_dids[n]) != 0 ? 1 : 0; }
stru_TRAS_ENC_INFO *WireEnc(stru_TRAS_PEER_NODE *) { return nullptr; }  // a slot without cipher

int PlayHook(const char *pcDid, uint32_t uiId, int iEvent, int iCode) {
    g_play.push_back(std::string(pcDid) + " " + std::to_string(uiId) + " " + std::to_string(iEvent) + " " +
                     std::to_string(iCode));
    return 0;
}
int FileHook(uint32_t uiId, const uint8_t *p, uint32_t n, int iCode) {
    g_file.push_back(std::to_string(uiId) + " " + std::to_string(n) + " " + std::to_string(iCode));
    // A call without data leaves the last picture in place, so a later close does not wipe it.
    if (p != nullptr && n > 0) g_picture.assign(p, p + n);
    return 0;
}

std::string Member(const ST_KESTA_JSON *o, const char *pcName) {
    const ST_KESTA_JSON *i = Kesta_Json_GetObjectItem(o, pcName);
    if (i == nullptr) return "<none>";
    const char *pc = nullptr;
    if (Kesta_Json_GetString(i, &pc) == 0) return std::string("\"") + pc + "\"";
    char *pcText = Kesta_Json_Print(i);
    std::string s = pcText != nullptr ? pcText : "";
    Kesta_Json_DePrint(pcText);
    return s;
}

// One class-0x21 message the fake slot took: command and parsed message.
struct Sent {
    // Class in the upper byte and command in the lower one, so class 0x21 with command 0x10 is
    // 0x2110.
    int iCmd = -1;
    // Owned by the fixture's m_owned and valid until TearDown. NULL if the body could not be
    // parsed.
    ST_KESTA_JSON *pstruMsg = nullptr;
};

class StreamChannelTest : public ::testing::Test {
protected:
    stru_TRAS_PEER_NODE *m_pstruPeer = nullptr;
    std::vector<ST_KESTA_JSON *> m_owned;

    void SetUp() override {
        // A fixed clock makes the time-outs depend on the test's own steps and not on how fast the
        // machine runs.
        Quil_TestClockSet(1700000000000LL);
        nqfake::InstallSeams();
        // The fake finds nodes by these entries, so they must exist before TrasPeer_FindNode
        // below. The play control test later stores -1 for dev1 to make its sends fail.
        nqfake::GetState().peers["dev1"] = 50;
        nqfake::GetState().peers["old1"] = 50;
        ASSERT_NE(TrasBase_GetBase(), nullptr);
        ASSERT_EQ(Md_PlayCacheInit(), 0);
        TrasStreamChannel_Install();
        m_pstruPeer = TrasPeer_FindNode("dev1");
        g_dids.clear();
        g_dids[m_pstruPeer] = "dev1";
        g_dids[TrasPeer_FindNode("old1")] = "old1";
        g_legacy = {"old1"};
        g_stream.clear();
        g_iStreamResult = 1;
        g_play.clear();
        g_file.clear();
        g_picture.clear();
        stru_TRAS_CHAN_WIRE wire = {WireSend, WireDid, WireLegacy, WireEnc};
        TrasStreamChannel_SetWire(&wire);
        TrasBase_GetBase()->pfunPlayStatusHook = PlayHook;
        TrasBase_GetBase()->pfunFileStatusHook = FileHook;
        // Comes last, so calls recorded during the set-up do not show up in the first TakeSent.
        nqfake::Calls().Clear();
    }
    // Channels are destroyed while the play caches and the base they work on still exist. The real
    // clock comes back at the very end.
    void TearDown() override {
        for (auto *o : m_owned) Kesta_Json_Delete(o);
        TrasStreamChannel_DestroyAll();
        TrasStreamChannel_SetWire(nullptr);
        TrasStreamChannel_Uninstall();
        Md_PlayCacheDestroy();
        Tras_Destroy();
        nqfake::RemoveSeams();
        Quil_TestClockReset();
    }

    // The messages sent to the peer since the last call, class 0x21 and 0x50 alike.
    std::vector<Sent> TakeSent() {
        // Take empties the record, so calls of other kinds made since the last time are dropped
        // here as well.
        std::vector<Sent> out;
        for (const std::string &call : nqfake::Calls().Take()) {
            const std::string prefix = "TrasPeer_SendMsg(";
            if (call.compare(0, prefix.size(), prefix) != 0) continue;
            // A recorded call reads like TrasPeer_SendMsg(dev1,33,16,{...}) with decimal numbers,
            // giving 33 << 8 | 16 = 0x2110. Only the first three commas separate fields, as the
            // JSON body has commas of its own.
            size_t a = call.find(',');
            size_t b = call.find(',', a + 1);
            size_t c = call.find(',', b + 1);
            Sent s;
            s.iCmd = std::stoi(call.substr(b + 1, c - b - 1)) | (std::stoi(call.substr(a + 1, b - a - 1)) << 8);
            // The 2 taken off covers the third comma and the closing bracket.
            std::string body = call.substr(c + 1, call.size() - c - 2);
            s.pstruMsg = Kesta_Json_ParseWithLength(body.data(), body.size());
            if (s.pstruMsg != nullptr) m_owned.push_back(s.pstruMsg);
            out.push_back(s);
        }
        return out;
    }
    static const ST_KESTA_JSON *Body(const Sent &s) { return Kesta_Json_GetObjectItem(s.pstruMsg, "BODY"); }

    // A class-0x21 message of the peer.
    int Msg(uint8_t ucCmd, const std::string &body) {
        // The body goes in as a parsed object, so the remaining head fields can stay zero.
        stru_TRAS_MSG_HEAD h = {0x23, 0x24, 0x21, ucCmd, {0, 0}, 0, 0};
        ST_KESTA_JSON *o = Kesta_Json_Parse(body.c_str());
        EXPECT_NE(o, nullptr) << body;
        int iRet = TrasStreamChannel_ProcMsg(m_pstruPeer, &h, o);
        // The message is freed right after the call, so the channel code must not keep pointers
        // into it.
        Kesta_Json_Delete(o);
        return iRet;
    }
    // A class-0x50 packet of the peer (whole frame).
    int Pkt(const std::vector<uint8_t> &bytes) {
        stru_TRAS_PKT_NODE *p = TrasBase_PopPktB();
        EXPECT_NE(p, nullptr);
        // The caller has to keep the frame within aucData. The node is left alone after
        // ParsePacket, which may hold a packet back until its channel is answered.
        std::memcpy(p->aucData, bytes.data(), bytes.size());
        p->usLen = static_cast<uint16_t>(bytes.size());
        return TrasStreamChannel_ParsePacket(m_pstruPeer, p, nullptr);
    }
    // The clock moves before each step, so the step already sees the new time: StepsMs(3, 10) runs
    // steps at 10, 20 and 30 ms.
    void StepsMs(int n, int iMs) {
        for (int i = 0; i < n; ++i) {
            Quil_TestClockAdvance(iMs);
            TrasStreamChannel_StepAll();
        }
    }
    // Runs the send thread's step once a second for n seconds of the test clock.
    void Steps(int n) {
        for (int i = 0; i < n; ++i) {
            Quil_TestClockAdvance(1000);
            TrasStreamChannel_StepAll();
        }
    }
};

// Builds the 8-byte head and appends the body. The body length is stored high byte first, so 18
// bytes give 0, 18 and 1404 bytes give 5, 124.
std::vector<uint8_t> Frame(uint8_t ucCmd, const std::vector<uint8_t> &body) {
    std::vector<uint8_t> v = {0x23, 0x24, 0x50, ucCmd, static_cast<uint8_t>(body.size() >> 8),
                              static_cast<uint8_t>(body.size()), 0, 0};
    v.insert(v.end(), body.begin(), body.end());
    return v;
}

void Be16(std::vector<uint8_t> &v, uint16_t us) {
    v.push_back(static_cast<uint8_t>(us >> 8));
    v.push_back(static_cast<uint8_t>(us));
}
// Highest byte first: i = 3 shifts by 24, i = 0 by nothing.
void Be32(std::vector<uint8_t> &v, uint32_t ui) {
    for (int i = 3; i >= 0; --i) v.push_back(static_cast<uint8_t>(ui >> (8 * i)));
}

// A media piece of one whole frame (first and last piece).
std::vector<uint8_t> Media(uint16_t usChan, uint16_t usSeq, uint8_t ucFlags, uint8_t ucType,
                           const std::vector<uint8_t> &payload, uint32_t uiFrameLen, uint32_t uiTs = 40) {
    std::vector<uint8_t> b;
    Be16(b, usChan);
    Be16(b, usSeq);
    b.push_back(ucFlags);
    b.push_back(ucType);
    // Bit 0x08 says that frame length and time stamp follow. With it the payload starts at byte 14
    // of the body, without it at byte 6.
    if (ucFlags & 0x08) {
        Be32(b, uiFrameLen);
        Be32(b, uiTs);
    }
    b.insert(b.end(), payload.begin(), payload.end());
    return Frame(0x10, b);
}

// File pieces carry only channel and sequence id before the data, so the payload starts at byte 12
// of the frame: 8 for the head and 4 here.
std::vector<uint8_t> FilePiece(uint16_t usChan, uint16_t usSeq, const std::vector<uint8_t> &payload) {
    std::vector<uint8_t> b;
    Be16(b, usChan);
    Be16(b, usSeq);
    b.insert(b.end(), payload.begin(), payload.end());
    return Frame(0x12, b);
}

// The pattern repeats after 256 bytes. As 1400 is no multiple of 256, two pieces of 1400 bytes
// start at different points of it and a swapped order shows.
std::vector<uint8_t> Bytes(size_t n, uint8_t ucSeed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(ucSeed + i * 7);
    return v;
}

std::string Chan(int id) { return "\"ChannelID\":\"" + std::to_string(id) + "\""; }

// The closing brace is left out on purpose, so a test can add a CamId before it closes the object.
const char *kVideo = "{\"EncType\":\"1\",\"FrameRate\":\"25\",\"Width\":\"1280\",\"Height\":\"720\",\"LensType\":\"0\"";

TEST_F(StreamChannelTest, RequestBodiesByKindWithIdsFromOneCounter) {
    char acSound[] = "/tmp/nq_stream_sound_XXXXXX";
    int fd = mkstemp(acSound);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, std::string(2800, 'a').data(), 2800), 2800);
    close(fd);
    std::string soundWin = std::string(acSound);

    int a = Tras_CreateLiveStream("dev1", 2, 1, 0, 1, 0);
    int b = Tras_CreateRecordStream("dev1", -1, 0, "2024-01-02 03:04:05", 1);
    int c = Tras_CreateTlpsStream("dev1", "2024-01-02", 60);
    int d = Tras_CollectLogFiles("dev1", "/tmp");
    int e = Tras_ReqAliveJpeg("dev1", -1, 3, 0, 2);
    int f = Tras_ReqOneJpegFile("dev1", 4, "pic.jpg");
    int g = Tras_PushSoundFile("dev1", soundWin.c_str());
    // The refused calls below must send nothing, which the count of seven messages further down
    // confirms. The create calls and the sound push report failure as 0, the picture request as
    // -1.
    EXPECT_EQ(Tras_PushSoundFile("dev1", "/nonexistent/x.wav"), 0);
    EXPECT_EQ(Tras_CreateLiveStream("nobody", 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(Tras_ReqAliveJpeg("nobody", 0, 0, 0, 0), -1);
    EXPECT_EQ(Tras_CreateLiveStream("old1", 0, 0, 0, 0, 0), 0);  // a legacy peer has no legacy slot here
    EXPECT_EQ(std::vector<int>({b, c, d, e, f, g}), std::vector<int>({a + 1, a + 2, a + 3, a + 4, a + 5, a + 6}));

    struct Case {
        int iCmd;
        std::vector<std::pair<const char *, std::string>> members;
    } cases[] = {
        {0x2110,
         {{"ChannelNum", "\"2\""}, {"CamID", "\"1\""}, {"StreamID", "\"0\""}, {"AudioFlag", "\"1\""},
          {"AudioID", "\"0\""}}},
        {0x2112,
         {{"ChannelNum", "\"-1\""}, {"CamID", "\"0\""}, {"DownFlag", "\"1\""}, {"PlayTime", "\"2024-01-02 03:04:05\""}}},
        {0x2120, {{"CamID", "\"0\""}, {"Interval", "\"60\""}, {"PlayTime", "\"2024-01-02\""}}},
        {0x2116, {{"ChannelNum", "<none>"}}},
        {0x2114,
         {{"BussType", "\"1\""}, {"ChannelNum", "<none>"}, {"CamID", "\"3\""}, {"JpgType", "\"2\""},
          {"LenID", "\"0\""}}},
        {0x2114, {{"BussType", "\"2\""}, {"ChannelNum", "\"4\""}, {"JpgName", "\"pic.jpg\""}}},
        {0x211A, {{"SoundName", "\"" + soundWin.substr(5) + "\""}, {"FileSize", "\"2800\""}}},
    };
    std::vector<Sent> sent = TakeSent();
    // Has to stop the test on a different count, since the loop indexes cases by message number.
    ASSERT_EQ(sent.size(), 7u);
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].iCmd, cases[i].iCmd);
        EXPECT_EQ(Member(sent[i].pstruMsg, "METHOD"), "\"" + [&] {
            char ac[8];
            std::snprintf(ac, sizeof(ac), "%04X", cases[i].iCmd);
            return std::string(ac);
        }() + "\"");
        // Messages come in the order of creation and the ids are consecutive, so message i belongs
        // to id a + i.
        EXPECT_EQ(Member(Body(sent[i]), "ChannelID"), "\"" + std::to_string(a + static_cast<int>(i)) + "\"");
        for (auto &m : cases[i].members) EXPECT_EQ(Member(Body(sent[i]), m.first), m.second) << m.first;
    }
    // The sound-file request carries the channel id as its SEQID.
    EXPECT_EQ(Member(sent[6].pstruMsg, "SEQID"), "\"" + std::to_string(g) + "\"");
    std::remove(acSound);
}

TEST_F(StreamChannelTest, SoundNameIsBehindEitherSeparator) {
    std::string dir = "/tmp/nq_stream_dir_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    // The file really is named a\b.wav inside the folder, so the path holds both separators and
    // the name has to start behind the later one.
    std::string path = dir + "/a\\b.wav";
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("xyz", f);
    std::fclose(f);
    ASSERT_GT(Tras_PushSoundFile("dev1", path.c_str()), 0);
    std::vector<Sent> sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Member(Body(sent[0]), "SoundName"), "\"b.wav\"");
    std::remove(path.c_str());
    rmdir(dir.c_str());
}

TEST_F(StreamChannelTest, LiveAnswerWithTwoCamerasMakesCachesAndWaitingPacketsFollow) {
    int id = Tras_CreateLiveStream("dev1", 0, 0, 0, 1, 0);
    ASSERT_GT(id, 0);
    TakeSent();
    // Packet 1 (camera 1) arrives before the answer: it waits.
    std::vector<uint8_t> key1 = Bytes(300, 1);
    // 0 tells that the packet was only put aside. The same kind of packet gives a positive result
    // once the channel is answered.
    EXPECT_EQ(Pkt(Media(id, 1, 0x1C, 0x11, key1, 300)), 0);
    std::string body = "{" + Chan(id) + ",\"VideoArray\":[" + kVideo + ",\"CamId\":\"0\"}," + kVideo +
                       ",\"CamId\":\"1\"}],\"AudioParam\":{\"EncType\":\"2\",\"SampleRate\":\"8000\","
                       "\"Channel\":\"1\",\"Depth\":\"16\"}}";
    EXPECT_EQ(Msg(0x11, body), 0);
    EXPECT_EQ(g_play, std::vector<std::string>({"dev1 " + std::to_string(id) + " 1 0"}));
    // Video caches are keyed by id * 16 + camera: for id 5 camera 0 is 80 and camera 1 is 81.
    // Audio uses the plain id, as there is one audio cache for the channel.
    stru_MD_PLAY_READ_HANDLE *r0 = Md_VideoPlayCreatReadHandle("dev1", id * 16 + 0);
    stru_MD_PLAY_READ_HANDLE *r1 = Md_VideoPlayCreatReadHandle("dev1", id * 16 + 1);
    stru_MD_PLAY_READ_HANDLE *ra = Md_AudioPlayCreatReadHandle("dev1", id);
    ASSERT_NE(r0, nullptr);
    ASSERT_NE(r1, nullptr);
    ASSERT_NE(ra, nullptr);
    // The readers were made after the waiting frame went in: camera 1's reader starts at it, camera 0's has none.
    uint8_t *p = nullptr;
    uint8_t ucType = 0;
    uint32_t uiTs = 0;
    // 0 means no frame is ready. The type byte 0x11 carries the camera in its upper four bits,
    // here 1, so camera 0 must stay empty.
    EXPECT_EQ(Md_VideoPlayReadFrame(r0, &p, &ucType, &uiTs, nullptr), 0);
    int iLen = Md_VideoPlayReadFrame(r1, &p, &ucType, &uiTs, nullptr);
    ASSERT_EQ(iLen, 300);
    EXPECT_EQ(std::vector<uint8_t>(p, p + iLen), key1);
    // A later frame of camera 1 reaches only the second cache; audio goes to the channel's audio cache.
    std::vector<uint8_t> key2 = Bytes(500, 9);
    EXPECT_GT(Pkt(Media(id, 2, 0x1C, 0x11, key2, 500)), 0);
    std::vector<uint8_t> aud = Bytes(64, 3);
    EXPECT_GT(Pkt(Media(id, 3, 0x0C, 0x02, aud, 64)), 0);
    EXPECT_EQ(Md_VideoPlayReadFrame(r0, &p, &ucType, &uiTs, nullptr), 0);
    iLen = Md_VideoPlayReadFrame(r1, &p, &ucType, &uiTs, nullptr);
    ASSERT_EQ(iLen, 500);
    EXPECT_EQ(std::vector<uint8_t>(p, p + iLen), key2);
    uint32_t uiPending = 0;
    int iAudio = 0;
    // The audio reader may hand out MD_READ_INFO before the first frame. The loop skips it but
    // gives up after three reads, so it cannot hang.
    for (int i = 0; i < 3 && (iAudio = Md_AudioPlayReadFrame(ra, &p, &uiTs, &uiPending)) == MD_READ_INFO; ++i) {
    }
    ASSERT_EQ(iAudio, 64);
    EXPECT_EQ(std::vector<uint8_t>(p, p + iAudio), aud);
    // The read handles are released before TearDown destroys the play caches.
    Md_VideoPlayDestroyReadHandle(r0);
    Md_VideoPlayDestroyReadHandle(r1);
    Md_AudioPlayDestroyReadHandle(ra);
}

TEST_F(StreamChannelTest, OutOfOrderPacketsAreAcknowledgedWithTheLastInOrderId) {
    int id = Tras_CreateLiveStream("dev1", 0, 0, 0, 0, 0);
    ASSERT_EQ(Msg(0x11, "{" + Chan(id) + ",\"VideoParam\":" + kVideo + "}}"), 0);
    Pkt(Media(id, 1, 0x1C, 0x01, Bytes(100, 1), 100));
    Pkt(Media(id, 3, 0x2C, 0x01, Bytes(100, 3), 100));
    Pkt(Media(id, 2, 0x2C, 0x01, Bytes(100, 2), 100));
    for (uint16_t s = 4; s <= 6; ++s) Pkt(Media(id, s, 0x2C, 0x01, Bytes(100, 4), 100));
    // Six listed packets make 8 + 2 + 6 * 2 = 22 bytes, still below the limit. The seventh brings
    // it to 24.
    EXPECT_TRUE(g_stream.empty());
    Pkt(Media(id, 7, 0x2C, 0x01, Bytes(100, 4), 100));  // the byte limit (24) is reached
    ASSERT_EQ(g_stream.size(), 1u);
    // The body is 18 bytes: 2 for the channel, 14 for seven ids and 2 for the closing id.
    std::vector<uint8_t> want = {0x23, 0x24, 0x50, 0x20, 0, 18, 0, 0};
    Be16(want, static_cast<uint16_t>(id));
    // The ids are listed as they arrived, so 3 stands before 2. The closing id is 7, because the
    // late 2 filled the gap.
    for (uint16_t s : {1, 3, 2, 4, 5, 6, 7}) Be16(want, s);
    Be16(want, 7);
    EXPECT_EQ(g_stream[0], want);
    // A duplicate is dropped and still listed.
    Pkt(Media(id, 2, 0x2C, 0x01, Bytes(100, 2), 100));
    TrasStreamChannel_Lock();
    // 12 bytes are head, channel and one id (8 + 2 + 2): the list started afresh after the sent
    // acknowledgement and holds just the duplicate. The lock is held while the found channel is
    // read.
    EXPECT_EQ(TrasStreamChannel_Find(m_pstruPeer, static_cast<uint16_t>(id))->struSeq.uiAckLen, 12u);
    TrasStreamChannel_UnLock();
}

TEST_F(StreamChannelTest, UnansweredRequestClosesOnceAndIsReused) {
    int id = Tras_CreateLiveStream("dev1", 0, 0, 0, 0, 0);
    ASSERT_GT(id, 0);
    // After ten seconds the request is still waiting, two more take it past its time-out. The test
    // fixes only this range, not the exact second.
    Steps(10);
    EXPECT_TRUE(g_play.empty());
    Steps(2);
    EXPECT_EQ(g_play, std::vector<std::string>({"dev1 " + std::to_string(id) + " 6 0"}));
    TrasStreamChannel_Lock();
    EXPECT_EQ(TrasStreamChannel_Find(m_pstruPeer, static_cast<uint16_t>(id)), nullptr);
    TrasStreamChannel_UnLock();
    // Further steps must not report the close a second time.
    Steps(3);
    EXPECT_EQ(g_play.size(), 1u);
    // The released record is the next create's.
    unsigned uiBefore = TrasBase_GetBase()->struStreamChannels.uiCount;
    EXPECT_GT(Tras_CreateLiveStream("dev1", 0, 0, 0, 0, 0), 0);
    // An unchanged record count shows that the new channel took over the freed record instead of
    // adding one.
    EXPECT_EQ(TrasBase_GetBase()->struStreamChannels.uiCount, uiBefore);
}

TEST_F(StreamChannelTest, PeerCloseReachesTheRightHookOnce) {
    int live = Tras_CreateLiveStream("dev1", 0, 0, 0, 0, 0);
    int pic = Tras_ReqAliveJpeg("dev1", 0, 0, 0, 1);
    Msg(0x11, "{" + Chan(live) + ",\"VideoParam\":" + kVideo + "}}");
    // Drops the event that the answer caused, so only the close is compared.
    g_play.clear();
    Msg(0x1E, "{" + Chan(live) + ",\"Code\":\"504\"}");
    Msg(0x1E, "{" + Chan(pic) + ",\"Code\":\"502\"}");
    // Several steps give a repeated close the chance to show. The live channel reports event 6
    // with the peer's code to the play hook, the picture reports size 0 with its code to the file
    // hook.
    Steps(4);
    EXPECT_EQ(g_play, std::vector<std::string>({"dev1 " + std::to_string(live) + " 6 504"}));
    EXPECT_EQ(g_file, std::vector<std::string>({std::to_string(pic) + " 0 502"}));
}

TEST_F(StreamChannelTest, PictureInThreePiecesReachesTheFileHook) {
    int id = Tras_ReqAliveJpeg("dev1", 0, 0, 0, 1);
    TakeSent();
    std::vector<uint8_t> pic = Bytes(3000, 5);
    // The first piece comes before the answer and waits for the buffer.
    Pkt(FilePiece(id, 1, std::vector<uint8_t>(pic.begin(), pic.begin() + 1400)));
    Msg(0x15, "{" + Chan(id) + ",\"FileSize\":\"3000\"}");
    std::vector<Sent> sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    // Accepting the size is followed by one message to the peer with Vod 5, sent while only the
    // first piece is there.
    EXPECT_EQ(Member(Body(sent[0]), "Vod"), "\"5\"");
    Pkt(FilePiece(id, 2, std::vector<uint8_t>(pic.begin() + 1400, pic.begin() + 2800)));
    EXPECT_TRUE(g_file.empty());
    // 1400 + 1400 + 200 = 3000 bytes, so the hook fires with this piece and not before.
    Pkt(FilePiece(id, 3, std::vector<uint8_t>(pic.begin() + 2800, pic.end())));
    EXPECT_EQ(g_file, std::vector<std::string>({std::to_string(id) + " 3000 0"}));
    EXPECT_EQ(g_picture, pic);
    // The transfer's end sends the acknowledgement at once.
    ASSERT_FALSE(g_stream.empty());
    // The last byte is the low byte of the closing id, so the acknowledgement covers piece 3.
    EXPECT_EQ(g_stream.back()[g_stream.back().size() - 1], 3);
}

TEST_F(StreamChannelTest, BadAnswersAndPacketsAreRefused) {
    int pic = Tras_ReqAliveJpeg("dev1", 0, 0, 0, 1);
    int log1 = Tras_CollectLogFiles("dev1", "/tmp");
    int log2 = Tras_CollectLogFiles("dev1", "/tmp");
    TakeSent();
    // 4294967295 is the largest 32-bit value, so adding even one to it in 32 bits gives 0. The two
    // names after it contain a path, which a log file name may not.
    Msg(0x15, "{" + Chan(pic) + ",\"FileSize\":\"4294967295\"}");
    Msg(0x17, "{" + Chan(log1) + ",\"FileSize\":\"10\",\"FileName\":\"../../x\"}");
    Msg(0x17, "{" + Chan(log2) + ",\"FileSize\":\"10\",\"FileName\":\"a/b\"}");
    std::vector<Sent> sent = TakeSent();
    ASSERT_EQ(sent.size(), 3u);
    for (const Sent &s : sent) {
        EXPECT_EQ(s.iCmd, 0x211E);
        EXPECT_EQ(Member(Body(s), "Code"), "\"-1\"");
    }
    // A packet for a channel that does not exist, and a heartbeat for one: 501; a push piece to a sender: 502.
    EXPECT_EQ(Pkt(Media(999, 1, 0x1C, 0x01, Bytes(10, 0), 10)), -1);
    // A heartbeat body is just the channel id. The peer has to be told about the unknown channel
    // in this case too.
    std::vector<uint8_t> hb;
    Be16(hb, 998);
    EXPECT_EQ(Pkt(Frame(0x00, hb)), -1);
    sent = TakeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Member(Body(sent[0]), "Code"), "\"501\"");
    EXPECT_EQ(Member(Body(sent[1]), "ChannelID"), "\"998\"");
    // A first piece whose frame length is near 2^32 and a camera beyond 7 write nothing.
    int live = Tras_CreateLiveStream("dev1", 0, 0, 0, 0, 0);
    Msg(0x11, "{" + Chan(live) + ",\"VideoParam\":" + kVideo + "}}");
    stru_MD_PLAY_READ_HANDLE *r = Md_VideoPlayCreatReadHandle("dev1", live * 16);
    ASSERT_NE(r, nullptr);
    // 0xFFFFFFF8 is 8 below 2^32, so a 32-bit sum with a head of 8 bytes or more would wrap to a
    // small number and pass a size check.
    Pkt(Media(live, 1, 0x18, 0x01, Bytes(100, 0), 0xFFFFFFF8u));
    // The upper four bits of 0x91 give camera 9.
    Pkt(Media(live, 2, 0x1C, 0x91, Bytes(100, 0), 100));
    uint8_t *p = nullptr;
    EXPECT_EQ(Md_VideoPlayReadFrame(r, &p, nullptr, nullptr, nullptr), 0);
    Md_VideoPlayDestroyReadHandle(r);
}

TEST_F(StreamChannelTest, PlayControlMessagesAndTheirFailures) {
    int rec = Tras_CreateRecordStream("dev1", 0, 0, "t", 0);
    Msg(0x13, "{" + Chan(rec) + ",\"JustTime\":\"1234\",\"VideoParam\":" + kVideo + "}}");
    TakeSent();
    EXPECT_EQ(Tras_GetRecordJustTime("dev1", rec), 1234);
    // An unknown peer gives -1, a known peer without such a channel gives 0.
    EXPECT_EQ(Tras_GetRecordJustTime("nobody", rec), -1);
    EXPECT_EQ(Tras_GetRecordJustTime("dev1", 60000), 0);
    EXPECT_EQ(Tras_PausePlay("dev1", rec, 2), 0);
    EXPECT_EQ(Tras_ResumePlay("dev1", rec, 1), 0);
    EXPECT_EQ(Tras_SetStreamPlayScale("dev1", rec, 4, 99, 2.5), 0);
    // The call for old1 gives 0 yet adds no message: the four counted below are pause, resume,
    // scale and stop for dev1.
    EXPECT_EQ(Tras_SetStreamPlayScale("old1", 1, 4, 99, 2.5), 0);
    Msg(0x1D, "{" + Chan(rec) + ",\"Vod\":\"8\",\"Param\":\"777\"}");
    // The value comes from Param of the peer's Vod 8 message just handed in.
    EXPECT_EQ(Tras_GetRecordlastRecvTime("dev1", rec), 777);
    EXPECT_EQ(Tras_StopPlay("dev1", rec), 0);
    EXPECT_EQ(Tras_StopPlay("nobody", rec), -1);
    std::vector<Sent> sent = TakeSent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(Member(Body(sent[0]), "Vod"), "\"1\"");
    EXPECT_EQ(Member(Body(sent[0]), "Param"), "\"2\"");
    EXPECT_EQ(Member(Body(sent[1]), "Vod"), "\"2\"");
    EXPECT_EQ(Member(Body(sent[2]), "Vod"), "\"8\"");
    EXPECT_EQ(Member(Body(sent[2]), "Scale"), "\"4\"");
    EXPECT_EQ(Member(Body(sent[2]), "Speed"), "2.500000");  // a number, not a string
    EXPECT_EQ(Member(Body(sent[2]), "SeekTime"), "\"99\"");
    EXPECT_EQ(sent[3].iCmd, 0x211E);
    EXPECT_EQ(Member(Body(sent[3]), "Code"), "\"0\"");
    // Stopping from this side reports event 10, unlike the event 6 of a time-out or a close by the
    // peer.
    EXPECT_EQ(g_play.back(), "dev1 " + std::to_string(rec) + " 10 0");
    // A failed send gives -1 and closes the channel.
    int live = Tras_CreateLiveStream("dev1", 0, 0, 0, 0, 0);
    Msg(0x11, "{" + Chan(live) + ",\"VideoParam\":" + kVideo + "}}");
    nqfake::GetState().peers["dev1"] = -1;
    EXPECT_EQ(Tras_PausePlay("dev1", live, 1), -1);
    // The failed send only marks the channel for closing as far as the caller sees. The test runs
    // one step before it expects the record to be gone.
    Steps(1);
    TrasStreamChannel_Lock();
    EXPECT_EQ(TrasStreamChannel_Find(m_pstruPeer, static_cast<uint16_t>(live)), nullptr);
    TrasStreamChannel_UnLock();
}

TEST_F(StreamChannelTest, SoundFileGoesInPiecesAndAResendRequestForAnUnheldIdCloses) {
    char acSound[] = "/tmp/nq_stream_sound_XXXXXX";
    int fd = mkstemp(acSound);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> data = Bytes(2800, 11);
    ASSERT_EQ(write(fd, data.data(), data.size()), 2800);
    close(fd);
    int id = Tras_PushSoundFile("dev1", acSound);
    ASSERT_GT(id, 0);
    Msg(0x1B, "{" + Chan(id) + "}");
    // The first steps send the two pieces of 1400 bytes and no third packet may follow, since 2800
    // bytes are then used up.
    StepsMs(3, 10);
    ASSERT_EQ(g_stream.size(), 2u);
    std::vector<uint8_t> got;
    for (auto &pkt : g_stream) {
        ASSERT_EQ(pkt.size(), 12u + 1400u);
        EXPECT_EQ(pkt[3], 0x12);
        got.insert(got.end(), pkt.begin() + 12, pkt.end());
    }
    EXPECT_EQ(got, data);
    // Byte 11 is the low byte of the sequence id, which counts from 1.
    EXPECT_EQ(g_stream[1][11], 2);
    // A held id the peer asks for goes again at the next step.
    std::vector<uint8_t> req;
    Be16(req, static_cast<uint16_t>(id));
    Be16(req, 2);
    Pkt(Frame(0x21, req));
    StepsMs(1, 10);
    ASSERT_EQ(g_stream.size(), 3u);
    EXPECT_EQ(g_stream[2][11], 2);
    // Acknowledged, nothing more goes out, however long the peer takes to say the end.
    std::vector<uint8_t> ack;
    Be16(ack, static_cast<uint16_t>(id));
    Be16(ack, 1);
    // The list names 1 and 2 as received, and the 2 after it is the last id in order, the same
    // layout the receiving side sends.
    Be16(ack, 2);
    Be16(ack, 2);
    Pkt(Frame(0x20, ack));
    // Two seconds of the test clock, during which no acknowledged piece may be sent again.
    StepsMs(20, 100);
    EXPECT_EQ(g_stream.size(), 3u);
    // An id that is not held: close 504.
    TakeSent();
    // Appended to the earlier request, so the packet now asks for 2 and 9. One close comes back
    // for the whole packet.
    Be16(req, 9);
    Pkt(Frame(0x21, req));
    std::vector<Sent> sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Member(Body(sent[0]), "Code"), "\"504\"");
    std::remove(acSound);
}

TEST_F(StreamChannelTest, RequestsAddressedToThisSideAreRefusedOrHeld) {
    // An open channel of the same id closes when the peer asks again with it.
    int live = Tras_CreateLiveStream("dev1", 0, 0, 0, 0, 0);
    TakeSent();
    struct Case {
        uint8_t ucCmd;
        int iAnswer;       // the method that goes back
        const char *code;  // its Code, for a close
    } cases[] = {
        {0x10, 0x211E, "\"-1\""},  // live capture of this computer: not served
        {0x18, 0x211E, "\"-1\""},  // media pushed into new caches: not served
        {0x12, 0x211E, "\"-5\""},  // record
        {0x1A, 0x211E, "\"-1\""},  // sound file
        {0x14, 0x2115, nullptr},     // picture: there is no source, size 0
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ucCmd);
        // A refusal still returns 0, so the outcome can only be seen in the message that goes
        // back.
        EXPECT_EQ(Msg(c.ucCmd, "{" + Chan(live) + "}"), 0);
        std::vector<Sent> sent = TakeSent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].iCmd, c.iAnswer);
        if (c.code != nullptr) {
            EXPECT_EQ(Member(Body(sent[0]), "Code"), c.code);
        } else {
            EXPECT_EQ(Member(Body(sent[0]), "FileSize"), "\"0\"");
        }
    }
    TrasStreamChannel_Lock();
    // No step has run since the requests, so the channel is still found and only its event tells
    // that it failed.
    EXPECT_EQ(TrasStreamChannel_Find(m_pstruPeer, static_cast<uint16_t>(live))->struSt.ucEvent, TRAS_CHAN_EV_FAIL);
    TrasStreamChannel_UnLock();
    // A log-file request waits for the application, which names nothing: closed at the answer time-out (35 s).
    EXPECT_EQ(Msg(0x16, "{\"ChannelID\":\"900\"}"), 0);
    Steps(35);
    // Checks that 35 steps bring no message for channel 900 and empties the record, so the loop
    // below sees only what the next two steps send.
    for (const Sent &s : TakeSent()) EXPECT_NE(Member(Body(s), "ChannelID"), "\"900\"");
    Steps(2);
    bool bClosed = false;
    for (const Sent &s : TakeSent()) {
        if (s.iCmd == 0x211E && Member(Body(s), "ChannelID") == "\"900\"") bClosed = true;
    }
    EXPECT_TRUE(bClosed);
}

}  // namespace
