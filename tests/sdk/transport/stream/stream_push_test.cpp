// The push (talk) sender over the peer seam's recording fake: the request and its answer, audio frames from the
// capture cache in copied and in-place pieces, acknowledgements in the push form (the next id expected), resends
// with their own header, local pause, a refused answer, and the capture nodes let go when the channel goes.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "media/md_cache.h"
#include "media/md_capture.h"
#include "nimbal.h"
#include "seam_fakes.h"
#include "transport/peer_seam.h"
#include "transport/stream_seam.h"
#include "transport/tras_stream_channel.h"
#include "transport/tras_stream_request.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The three hooks that fill these lists are plain function pointers and cannot reach the fixture,
// so the records live at file level. SetUp empties all three; otherwise one test would see the
// packets and events of the one before.
std::vector<Bytes> g_stream;
std::vector<std::string> g_play;
std::vector<int> g_switches;

// Copies the bytes out, so later changes to the sender's buffer cannot alter a recorded packet.
// Returning n reports the whole packet as taken.
int WireSend(stru_TRAS_PEER_NODE *, const uint8_t *p, uint32_t n) {
    g_stream.emplace_back(p, p + n);
    return static_cast<int>(n);
}
const char *WireDid(stru_TRAS_PEER_NODE *) { return "dev1"; }
int WireLegacy(stru_TRAS_PEER_NODE *) { return 0; }
// Hands out no encryption info; the tests compare payload bytes on the wire directly with the
// frame that was written.
stru_TRAS_ENC_INFO *WireEnc(stru_TRAS_PEER_NODE *) { return nullptr; }
// Flattens an event to "did id event code", so an answered push on channel 5 of dev1 would read
// "dev1 5 1 0".
int PlayHook(const char *pcDid, uint32_t uiId, int iEvent, int iCode) {
    g_play.push_back(std::string(pcDid) + " " + std::to_string(uiId) + " " + std::to_string(iEvent) + " " +
                     std::to_string(iCode));
    return 0;
}
void OnSwitch(int iOn) { g_switches.push_back(iOn); }

// There is no bounds check here: the packet must hold at least i + 2 bytes, and i + 4 for Be32At.
uint32_t Be16At(const Bytes &b, size_t i) { return (b[i] << 8) | b[i + 1]; }
uint32_t Be32At(const Bytes &b, size_t i) { return (Be16At(b, i) << 16) | Be16At(b, i + 2); }
void Be16(Bytes &v, uint32_t u) {
    v.push_back(static_cast<uint8_t>(u >> 8));
    v.push_back(static_cast<uint8_t>(u));
}
// The length in bytes 4 and 5 counts the body only, not these 8 header bytes.
Bytes Frame(uint8_t ucCmd, const Bytes &body) {
    Bytes v = {0x23, 0x24, 0x50, ucCmd, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size()), 0,
               0};
    v.insert(v.end(), body.begin(), body.end());
    return v;
}
// Neighbouring bytes differ by 7, so a misplaced piece shows up. A shift by one 320-byte node
// changes a byte by 320 * 7 = 2240, which is 192 modulo 256, never 0.
Bytes Pattern(size_t n, uint8_t ucSeed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(ucSeed + i * 7);
    return b;
}

class StreamPushTest : public ::testing::Test {
protected:
    stru_TRAS_PEER_NODE *m_pstruPeer = nullptr;

    void SetUp() override {
        // Time comes from the test clock, which moves only when Steps advances it, so seconds of
        // channel time pass without waiting.
        Quil_TestClockSet(1700000000000LL);
        nqfake::InstallSeams();
        // The peer has to be in the fake's table before TrasPeer_FindNode looks it up below.
        nqfake::GetState().peers["dev1"] = 50;
        ASSERT_NE(TrasBase_GetBase(), nullptr);
        TrasStreamChannel_Install();
        m_pstruPeer = TrasPeer_FindNode("dev1");
        g_stream.clear();
        g_play.clear();
        g_switches.clear();
        stru_TRAS_CHAN_WIRE wire = {WireSend, WireDid, WireLegacy, WireEnc};
        TrasStreamChannel_SetWire(&wire);
        TrasBase_GetBase()->pfunPlayStatusHook = PlayHook;
        Md_CaptureInit();
        stru_NQ_AUDIO_PARAM p{1, 8000, 1, 16};  // not G.711: a frame stays whole across nodes
        ASSERT_EQ(0, NQ_SetAudioParameter(&p));
        NQ_SetPushAudioStreamSwitchCbFunc(OnSwitch);
        // Cleared last, so that calls recorded during the set-up do not show up in the first
        // TakeMsgs.
        nqfake::Calls().Clear();
    }
    // The channels go first, while the capture caches they may still pin nodes in and the wire
    // they send through exist. The caches, the wire, the base and the seams follow, and the clock
    // is put back at the end.
    void TearDown() override {
        TrasStreamChannel_DestroyAll();
        NQ_SetPushAudioStreamSwitchCbFunc(nullptr);
        Md_AuidoDestroy();
        Md_VideoDestroy();
        TrasStreamChannel_SetWire(nullptr);
        TrasStreamChannel_Uninstall();
        Tras_Destroy();
        nqfake::RemoveSeams();
        Quil_TestClockReset();
    }

    // The class-0x21 messages sent since the last call: "command body-json".
    std::vector<std::string> TakeMsgs() {
        // Take empties the recorder, so calls other than TrasPeer_SendMsg are thrown away here
        // too. A test that needs them must look before it calls this.
        std::vector<std::string> out;
        for (const std::string &call : nqfake::Calls().Take()) {
            // Comparing rfind from position 0 with 0 is a "starts with" test.
            if (call.rfind("TrasPeer_SendMsg(", 0) == 0) out.push_back(call);
        }
        return out;
    }
    // Plays a control message from the peer: 0x19 carries the answer to a push request and 0x1C a
    // pause. The parsed body stays owned by this helper, which deletes it after the call. A failed
    // ASSERT leaves only the helper, not the test that called it.
    void Msg(uint8_t ucCmd, const std::string &body) {
        stru_TRAS_MSG_HEAD h = {0x23, 0x24, 0x21, ucCmd, {0, 0}, 0, 0};
        ST_KESTA_JSON *o = Kesta_Json_Parse(body.c_str());
        ASSERT_NE(o, nullptr) << body;
        TrasStreamChannel_ProcMsg(m_pstruPeer, &h, o);
        Kesta_Json_Delete(o);
    }
    // Delivers a raw packet in a node from pool B, which is handed to the parser and not pushed
    // back here. The copy has no size check, so the bytes must fit aucData.
    void Pkt(const Bytes &bytes) {
        stru_TRAS_PKT_NODE *p = TrasBase_PopPktB();
        ASSERT_NE(p, nullptr);
        std::memcpy(p->aucData, bytes.data(), bytes.size());
        p->usLen = static_cast<uint16_t>(bytes.size());
        TrasStreamChannel_ParsePacket(m_pstruPeer, p, nullptr);
    }
    // The clock moves before each step, so the first step already runs iMs later. Steps(4, 1000)
    // ends exactly four seconds after the current time.
    void Steps(int n, int iMs = 10) {
        for (int i = 0; i < n; ++i) {
            Quil_TestClockAdvance(iMs);
            TrasStreamChannel_StepAll();
        }
    }
    static void WriteAudio(const Bytes &b, uint32_t uiTs) {
        ASSERT_EQ(0, NQ_WriteAudioFrame(reinterpret_cast<const char *>(b.data()), static_cast<int>(b.size()), uiTs));
    }
    // An answered audio-only push: its channel id.
    int OpenTalk() {
        // Stream -1 asks for no video. Code "0" in the answer accepts the push; until it arrives
        // the channel only has its request out.
        int id = Tras_CreatPushStream("dev1", -1, 0, -1);
        EXPECT_GT(id, 0);
        Msg(0x19, "{\"ChannelID\":\"" + std::to_string(id) + "\",\"Code\":\"0\"}");
        return id;
    }
    // The body is the channel id, the ids received, then the next id expected. Ack(id, {2, 4}, 5)
    // gives four 16-bit values, so an 8-byte body in a 16-byte packet.
    void Ack(int id, std::initializer_list<uint32_t> ids, uint32_t uiNext) {
        Bytes b;
        Be16(b, static_cast<uint32_t>(id));
        for (uint32_t u : ids) Be16(b, u);
        Be16(b, uiNext);
        Pkt(Frame(0x20, b));
    }
    // Counts the holds on the capture cache's nodes: those of sent but unacknowledged pieces and
    // the reader's own.
    static int Holds() { return Md_CaptureCounts(false, 0).iHolds; }
};

TEST_F(StreamPushTest, TalkRequestNamesTheAudioAndNoVideo) {
    int id = Tras_CreatPushStream("dev1", -1, 0, -1);
    ASSERT_GT(id, 0);
    std::vector<std::string> msgs = TakeMsgs();
    ASSERT_EQ(msgs.size(), 1u);
    const std::string &m = msgs[0];
    EXPECT_NE(m.find("\"METHOD\":\"2118\""), std::string::npos) << m;
    // All values travel as JSON strings, numbers included. The AudioParam values are the ones
    // SetUp passed to NQ_SetAudioParameter.
    for (const char *pc : {"\"ChannelNum\":\"-1\"", "\"CamID\":\"0\"", "\"StreamID\":\"-1\"", "\"AudioFlag\":\"1\"",
                           "\"AudioParam\":{\"EncType\":\"1\",\"SampleRate\":\"8000\",\"Channel\":\"1\",\"Depth\":"
                           "\"16\"}"}) {
        EXPECT_NE(m.find(pc), std::string::npos) << pc << " in " << m;
    }
    EXPECT_EQ(m.find("VideoParam"), std::string::npos) << m;
    // Nothing reads the microphone before the device said yes.
    EXPECT_TRUE(g_switches.empty());
    // A name that is not in the peer table gets 0, which is why a valid channel id has to be above
    // 0.
    EXPECT_EQ(Tras_CreatPushStream("nobody", -1, 0, -1), 0);
}

TEST_F(StreamPushTest, AudioFramesGoInPiecesThatTheAcknowledgementsLetGo) {
    int id = OpenTalk();
    ASSERT_FALSE(g_play.empty());
    EXPECT_EQ(g_play.back(), "dev1 " + std::to_string(id) + " 1 0");
    // The switch callback ran once, with 1, and only because OpenTalk delivered the answer.
    EXPECT_EQ(g_switches, std::vector<int>{1});
    Bytes frame = Pattern(700, 3);  // three nodes: 320, 320, 60
    WriteAudio(frame, 1234);
    Steps(5);
    ASSERT_EQ(g_stream.size(), 3u);
    Bytes got;
    // The first piece has 22 bytes before its payload and the others 14, as only the first carries
    // frame length and time stamp. The packets are therefore 342, 334 and 74 bytes long, with 334,
    // 326 and 66 in their length fields.
    for (size_t i = 0; i < g_stream.size(); ++i) {
        const Bytes &p = g_stream[i];
        EXPECT_EQ(p[2], 0x50);
        EXPECT_EQ(p[3], 0x13);
        EXPECT_EQ(Be16At(p, 4), p.size() - 8);
        EXPECT_EQ(Be16At(p, 8), static_cast<uint32_t>(id));
        EXPECT_EQ(Be16At(p, 10), i + 1);
        EXPECT_EQ(p[13], 0x02);
        const bool bFirst = i == 0;
        // 0x08 marks the first piece of a frame and 0x04 the last; the middle piece has neither.
        EXPECT_EQ(p[12] & 0x0C, bFirst ? 0x08 : (i == 2 ? 0x04 : 0x00)) << i;
        if (bFirst) {
            EXPECT_EQ(Be32At(p, 14), 700u);
            EXPECT_EQ(Be32At(p, 18), 1234u);
        }
        got.insert(got.end(), p.begin() + (bFirst ? 22 : 14), p.end());
    }
    EXPECT_EQ(got, frame);
    // The first piece went in a copy; the other two stay pinned in the cache until acknowledged.
    EXPECT_EQ(Holds(), 2);
    // The second frame takes ids 4 to 6. Its first piece, 4, is again a copy, so only 5 and 6 add
    // holds and the count goes from 2 to 4.
    Bytes second = Pattern(700, 9);
    WriteAudio(second, 1254);
    Steps(5);
    ASSERT_EQ(g_stream.size(), 6u);
    EXPECT_EQ(Holds(), 4);
    // The receiver has 1 to 4 in order and expects 5 next: 5 and 6 stay held.
    Ack(id, {2, 4}, 5);
    // Piece 3 is not in the list, yet it is let go because the next id expected is 5. Pieces 1 and
    // 4 were copies and held nothing, so the count falls by two, for 2 and 3.
    EXPECT_EQ(Holds(), 2);
    // A resend request for 5 sends it again with its own header.
    Bytes req;
    Be16(req, static_cast<uint32_t>(id));
    Be16(req, 5);
    Pkt(Frame(0x21, req));
    Steps(1);
    ASSERT_EQ(g_stream.size(), 7u);
    // Ids start at 1 and the list at 0, so index 4 is id 5. The resend has to match byte for byte,
    // sequence id included.
    EXPECT_EQ(g_stream[6], g_stream[4]);
    // All in: what stays is the reader's own hold on the newest node, whose link it follows.
    Ack(id, {5, 6}, 7);
    EXPECT_EQ(Holds(), 1);
}

TEST_F(StreamPushTest, PausedAudioIsDroppedAndResumedAudioFlows) {
    int id = OpenTalk();
    // The value 2 selects audio here, in the resume below and in the "Param" of the peer's
    // message.
    ASSERT_EQ(Tras_PausePlay("dev1", static_cast<uint16_t>(id), 2), 0);
    WriteAudio(Pattern(320, 1), 0);
    Steps(3);
    EXPECT_TRUE(g_stream.empty());
    ASSERT_EQ(Tras_ResumePlay("dev1", static_cast<uint16_t>(id), 2), 0);
    WriteAudio(Pattern(320, 2), 20);
    Steps(3);
    ASSERT_EQ(g_stream.size(), 1u);
    // 320 bytes fit one node, so the only packet is a first piece with its payload at 22. It holds
    // the second pattern: the frame written during the pause was dropped, not kept for later.
    EXPECT_EQ(Bytes(g_stream[0].begin() + 22, g_stream[0].end()), Pattern(320, 2));
    // The peer pauses audio the same way.
    Msg(0x1C, "{\"ChannelID\":\"" + std::to_string(id) + "\",\"Vod\":\"1\",\"Param\":\"2\"}");
    WriteAudio(Pattern(320, 3), 40);
    Steps(3);
    // The count is still the one packet sent before the peer's pause.
    EXPECT_EQ(g_stream.size(), 1u);
}

TEST_F(StreamPushTest, RefusedAnswerReportsItsCodeAndReadsNothing) {
    int id = Tras_CreatPushStream("dev1", -1, 0, -1);
    Msg(0x19, "{\"ChannelID\":\"" + std::to_string(id) + "\",\"Code\":\"-17\"}");
    ASSERT_FALSE(g_play.empty());
    // The device's -17 reaches the hook as -16, with the same event 1 that reports an accepted
    // push.
    EXPECT_EQ(g_play[0], "dev1 " + std::to_string(id) + " 1 -16");
    // Three one-second steps let the refused channel close, which adds the final event 6.
    Steps(3, 1000);
    EXPECT_EQ(g_play.back(), "dev1 " + std::to_string(id) + " 6 0");
    EXPECT_TRUE(g_switches.empty());
}

TEST_F(StreamPushTest, StoppedTalkLetsGoOfPinnedNodesAndTheMicrophone) {
    int id = OpenTalk();
    WriteAudio(Pattern(700, 5), 0);
    Steps(5);
    ASSERT_EQ(Holds(), 2);
    ASSERT_EQ(Tras_StopPlay("dev1", static_cast<uint16_t>(id)), 0);
    // Four seconds outlast the two that a closing channel waits before its release, so the pins
    // must be gone by then.
    Steps(4, 1000);
    EXPECT_EQ(Holds(), 0);
    // The microphone is switched on and off exactly once each.
    EXPECT_EQ(g_switches, (std::vector<int>{1, 0}));
}

// An Annex-B key frame: SPS, PPS and an IDR slice of n bytes.
Bytes KeyFrame(size_t n) {
    Bytes f;
    // Each size includes the unit's header byte, and a 4-byte start code goes in front.
    // KeyFrame(3000) is thus 12 + 4 + 3000 + 12 = 3028 bytes.
    for (auto &u : std::vector<std::pair<uint8_t, size_t>>{{0x67, 12}, {0x68, 4}, {0x65, n}}) {
        f.insert(f.end(), {0, 0, 0, 1});
        Bytes body = Pattern(u.second, u.first);
        body[0] = u.first;
        for (size_t i = 1; i < body.size(); ++i) {
            if (body[i] < 2) body[i] = 0x55;  // no start code inside a unit
        }
        f.insert(f.end(), body.begin(), body.end());
    }
    return f;
}

TEST_F(StreamPushTest, VideoPushStartsAtAKeyFrameAndAudioWaitsForIt) {
    // Stream 0 in place of -1 makes this a push with video.
    int id = Tras_CreatPushStream("dev1", -1, 0, 0);
    ASSERT_GT(id, 0);
    Msg(0x19, "{\"ChannelID\":\"" + std::to_string(id) + "\",\"Code\":\"0\"}");
    WriteAudio(Pattern(320, 1), 0);
    Steps(3);
    EXPECT_TRUE(g_stream.empty()) << "audio before the first key frame";
    Bytes key = KeyFrame(3000);
    ASSERT_EQ(0, NQ_WriteVideoFrame(reinterpret_cast<const char *>(key.data()), static_cast<int>(key.size()), 40, 1));
    Steps(10);
    Bytes video;
    int iAudio = 0;
    // Video and audio pieces share the list, told apart by the type in byte 13. Audio is only
    // counted; video payloads are joined in sending order and have to give back the written frame.
    for (const Bytes &p : g_stream) {
        if (p[13] == 0x02) {
            ++iAudio;
            continue;
        }
        ASSERT_EQ(p[13], 0x01);
        const bool bFirst = (p[12] & 0x08) != 0;
        // An empty buffer means this is the first video piece sent, which must open the frame and
        // carry the key-frame kind 1 in its upper four flag bits.
        if (video.empty()) {
            EXPECT_TRUE(bFirst);
            EXPECT_EQ(p[12] & 0xF0, 0x10) << "a key frame";
            EXPECT_EQ(Be32At(p, 14), key.size());
        }
        video.insert(video.end(), p.begin() + (bFirst ? 22 : 14), p.end());
    }
    EXPECT_EQ(video, key);
    // The one audio packet is the frame written before the key frame, as no other was written: it
    // waited for the video and was not lost.
    EXPECT_EQ(iAudio, 1) << "audio flows once the key frame went";
}

}  // namespace
