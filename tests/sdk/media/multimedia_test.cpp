// The media-server client against a media server played by the test over loopback: login, start, media into the
// play caches (sequence gaps, the partial cipher, a frame longer than the chunk), stop, idle keepalives that reset
// the node, a network change, and the address rules. Time-outs run on the test clock.
#include "media/md_multimedia.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "media/md_cache.h"
#include "media/media_seam.h"
#include "seam_fakes.h"
#include "transport/nq_core.h"
#include "transport/tras_base.h"
#include "transport/tras_frame.h"
#include "transport/tras_rsp.h"

namespace {

// Plays the media server's side of the protocol by hand and checks what the client sends, what it
// puts into the play caches and what it tells the stream hook. Running takes a node through
// address, connect, login and start, and most scenarios go on from there. The client works on its
// own thread, so results are awaited in real time with WaitFor, while its keepalive and retry
// times move only when a test advances the test clock. The hook's record and its mutex are shared
// by both threads.
const char *kDid = "DEV_MM_T";
// What the stream hook heard, from the client's thread.
std::mutex g_playMutex;
std::vector<std::string> g_playCalls;

// Keeps each call as "id event code", so a start answered with code 0 for session 7 reads "7 1 0".
int PlayHook(const char *, uint32_t uiId, int iEvent, int iCode) {
    std::lock_guard<std::mutex> lock(g_playMutex);
    g_playCalls.push_back(std::to_string(uiId) + " " + std::to_string(iEvent) + " " + std::to_string(iCode));
    return 0;
}
// Hands out a copy made under the lock, so a test can look through it while the client's thread
// adds more.
std::vector<std::string> Played() {
    std::lock_guard<std::mutex> lock(g_playMutex);
    return g_playCalls;
}

// Polls every 5 ms of real time, 1600 times by default, and checks once more at the end. With a
// condition that stays false it serves as a plain pause: 200 ms is 40 rounds.
bool WaitFor(const std::function<bool()> &cond, int iMs = 8000) {
    for (int i = 0; i < iMs / 5; ++i) {
        if (cond()) return true;
        usleep(5000);
    }
    return cond();
}

// The media server's end: one listener, one connection at a time.
class Server {
public:
    Server() {
        m_iLsn = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still 0 here, so the system picks a free one and getsockname below reads it
        // back.
        bind(m_iLsn, reinterpret_cast<sockaddr *>(&a), sizeof(a));
        listen(m_iLsn, 4);
        socklen_t n = sizeof(a);
        getsockname(m_iLsn, reinterpret_cast<sockaddr *>(&a), &n);
        m_usPort = ntohs(a.sin_port);
    }
    ~Server() {
        if (m_iConn >= 0) close(m_iConn);
        close(m_iLsn);
    }
    uint16_t Port() const { return m_usPort; }
    // The old connection is closed only once a new one is waiting, so after a time-out the server
    // still has the connection it had.
    bool Accept(int iMs = 8000) {
        pollfd p = {m_iLsn, POLLIN, 0};
        if (poll(&p, 1, iMs) != 1) return false;
        if (m_iConn >= 0) close(m_iConn);
        m_iConn = accept(m_iLsn, nullptr, nullptr);
        return m_iConn >= 0;
    }
    // The next frame: class, command, body (empty on a time-out or a closed connection; class -1 then).
    struct Frame {
        int iClass = -1, iCmd = -1;
        std::string body;
    };
    // Fills the frame only after head and body have both arrived in full; until then class and
    // command stay -1, so a time-out can't pass for the keepalive, whose class and command are
    // both 0.
    Frame Read(int iMs = 8000) {
        Frame f;
        uint8_t h[8];
        if (!ReadAll(h, 8, iMs)) return f;
        // The body length is in bytes 4 and 5, high byte first: 0x01 0x2C is 300.
        std::string body((h[4] << 8) | h[5], '\0');
        if (!body.empty() && !ReadAll(reinterpret_cast<uint8_t *>(&body[0]), body.size(), iMs)) return f;
        f.iClass = h[2];
        f.iCmd = h[3];
        f.body = body;
        return f;
    }
    // MSG_NOSIGNAL turns a write to a closed connection into a failed check instead of a signal
    // that ends the test program.
    void Send(const std::vector<uint8_t> &v) { ASSERT_EQ(send(m_iConn, v.data(), v.size(), MSG_NOSIGNAL), (ssize_t)v.size()); }
    // Builds an eight-byte head of class 0x22 before the text. The length has two bytes, so the
    // text may be at most 65535 bytes long.
    void SendJson(uint8_t ucCmd, const std::string &json) {
        std::vector<uint8_t> v = {0x23, 0x24, 0x22, ucCmd, static_cast<uint8_t>(json.size() >> 8),
                                  static_cast<uint8_t>(json.size()), 0, 0};
        v.insert(v.end(), json.begin(), json.end());
        Send(v);
    }
    // Reads away what is still unread, one byte a round, until recv returns 0 for the peer's
    // close. Those bytes are lost to a later Read, so call it when no more frames matter.
    bool Closed(int iMs = 8000) {
        pollfd p = {m_iConn, POLLIN, 0};
        for (int i = 0; i < iMs / 10; ++i) {
            if (poll(&p, 1, 10) == 1) {
                char c;
                if (recv(m_iConn, &c, 1, MSG_DONTWAIT) == 0) return true;
            }
        }
        return false;
    }

private:
    // TCP may deliver a frame in pieces, so it reads on until n bytes are there. The time limit
    // applies to each wait, not to the whole.
    bool ReadAll(uint8_t *p, size_t n, int iMs) {
        size_t got = 0;
        while (got < n) {
            pollfd pf = {m_iConn, POLLIN, 0};
            if (poll(&pf, 1, iMs) != 1) return false;
            ssize_t r = recv(m_iConn, p + got, n - got, 0);
            if (r <= 0) return false;
            got += static_cast<size_t>(r);
        }
        return true;
    }
    int m_iLsn = -1;
    int m_iConn = -1;
    uint16_t m_usPort = 0;
};

// A media packet (class 0x50, command 0x14); the first iSealed body bytes enciphered with the record.
std::vector<uint8_t> Media(uint16_t usSeq, uint8_t ucFlags, uint8_t ucType, const std::vector<uint8_t> &payload,
                           uint32_t uiFrameLen = 0, stru_TRAS_ENC_INFO *pstruEnc = nullptr, uint32_t uiSealed = 0) {
    // The body opens with two zero bytes, the sequence number high byte first, the flags and the
    // type: six bytes before the payload.
    std::vector<uint8_t> b = {0, 0, static_cast<uint8_t>(usSeq >> 8), static_cast<uint8_t>(usSeq), ucFlags, ucType};
    // Flag 0x08 adds eight bytes, the whole frame's length and four zeros, so a first piece has 14
    // bytes before its payload.
    if (ucFlags & 0x08) {
        for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(uiFrameLen >> (8 * i)));
        for (int i = 0; i < 4; ++i) b.push_back(0);
    }
    b.insert(b.end(), payload.begin(), payload.end());
    std::vector<uint8_t> v = {0x23, 0x24, 0x50, 0x14, static_cast<uint8_t>(b.size() >> 8),
                              static_cast<uint8_t>(b.size()), 0, 0};
    // Enciphers in place without changing the length already written to the head. The count starts
    // at the body's first byte, so 32 sealed bytes of a first piece are its 14 leading bytes and
    // 18 of payload. Head byte 6 tells the client which cipher was used.
    if (pstruEnc != nullptr && uiSealed > 0) {
        stru_TRAS_MSG_HEAD h = {};
        EXPECT_EQ(Tras_EncMsgBody(&h, b.data(), uiSealed, pstruEnc), TRAS_ENC_OK);
        v[6] = h.ucEncType;
    }
    v.insert(v.end(), b.begin(), b.end());
    return v;
}

// Different seeds give different contents, so a frame delivered in place of another fails the
// comparison.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 3);
    return v;
}

// Takes the sequence number out of a request so the answer can carry the same one; -1 if it can't
// be read.
std::string SeqOf(const std::string &json) {
    ST_KESTA_JSON *o = Kesta_Json_ParseWithLength(json.data(), json.size());
    int v = -1;
    Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(o, "SEQID"), &v);
    Kesta_Json_Delete(o);
    return std::to_string(v);
}

class MultiMediaTest : public ::testing::Test {
protected:
    stru_NQ_MODULE m_struModule = {};
    stru_TRAS_ENC_INFO m_struMediaEnc = {};

    void SetUp() override {
        // The clock is fixed before the client starts, so its timers count from a known time and
        // wait for the test to move it.
        Quil_TestClockSet(1700000000000LL);
        nqfake::InstallSeams();
        nqfake::GetState().userToken = "mmUserToken0123456789";
        nqfake::GetState().bLinkAuthorised = true;  // set before the client's thread reads it
        {
            std::lock_guard<std::mutex> lock(g_playMutex);
            g_playCalls.clear();
        }
        ASSERT_NE(TrasBase_GetBase(), nullptr);
        ASSERT_EQ(Tras_RspInit(), 0);
        // The hook and the play caches have to be in place before pfunStart, because the client's
        // thread uses both.
        TrasBase_GetBase()->pfunPlayStatusHook = PlayHook;
        ASSERT_EQ(Md_PlayCacheInit(), 0);
        // The client's own life steps, as the life-cycle table holds them.
        ASSERT_EQ(NqCore_RegisterModule(NQ_MOD_MEDIA_SERVER, nullptr, &m_struModule), 0);
        // The call above fills the zeroed m_struModule; the same record is then handed in as the
        // new entry, and its functions are the ones called below.
        ASSERT_EQ(NqCore_RegisterModule(NQ_MOD_MEDIA_SERVER, &m_struModule, nullptr), 0);
        ASSERT_EQ(m_struModule.pfunInit("/tmp", "/tmp"), 0);
        ASSERT_EQ(m_struModule.pfunStart(), 0);
        // Type, key and vector match the login answer in Running, where the type is written in
        // decimal: "49" is 0x31. If one side changes, the client can't decipher what Media seals.
        Tras_EncInfoSet(&m_struMediaEnc, 0x31, "mediakey12345678", "mediaiv123456789");
    }
    void TearDown() override {
        // The client goes first, so its thread no longer runs when the caches, the transport and
        // the fakes are taken away.
        m_struModule.pfunStop();
        m_struModule.pfunDestroy();
        Tras_EncInfoClear(&m_struMediaEnc);
        Md_PlayCacheDestroy();
        Tras_Destroy();
        nqfake::RemoveSeams();
        Quil_TestClockReset();
    }
    // Gives the node a loopback address as the application would. The record starts zeroed, so the
    // bytes behind the copied key stay zero.
    void SetAddr(uint16_t usPort, const char *pcKey = "") {
        stru_NQ_MULTIMEDIA_ADDR_INF a = {};
        a.MediaPort = usPort;
        std::strcpy(a.MediaIP, "127.0.0.1");
        std::strcpy(a.ResourceID, "res1");
        std::memcpy(a.EncKey, pcKey, std::strlen(pcKey));
        ASSERT_EQ(MultiMedia_SetAddrInf(kDid, &a), 0);
    }
    // Login and start answered; the node runs with the stream started.
    uint32_t Running(Server &srv) {
        SetAddr(srv.Port());
        uint32_t uiSession = MultiMedia_CreatStream(kDid, 0, 0, 1, 0);
        EXPECT_NE(uiSession, 0u);
        // The same stream asked for a second time gets no session of its own, hence 0.
        EXPECT_EQ(MultiMedia_CreatStream(kDid, 0, 0, 1, 0), 0u);
        EXPECT_TRUE(srv.Accept());
        Server::Frame f = srv.Read();
        EXPECT_EQ(f.iCmd, 0x18);
        EXPECT_NE(f.body.find("mmUserToken0123456789"), std::string::npos);
        // The login answer repeats the request's SEQID and brings the cipher for the media
        // packets.
        srv.SendJson(0x19, "{\"METHOD\":\"2219\",\"SEQID\":" + SeqOf(f.body) +
                               ",\"CODE\":0,\"BODY\":{\"EncType\":\"49\",\"EncKey\":\"mediakey12345678\","
                               "\"EncLoad\":\"mediaiv123456789\"}}");
        // The start request follows only after the login was accepted, and its SEQID is the
        // session id that CreatStream returned.
        f = srv.Read();
        EXPECT_EQ(f.iCmd, 0x24);
        EXPECT_EQ(SeqOf(f.body), std::to_string(uiSession));
        srv.SendJson(0x25, "{\"METHOD\":\"2225\",\"SEQID\":" + std::to_string(uiSession) +
                               ",\"CODE\":0,\"BODY\":{\"VideoParam\":{\"CamID\":0,\"Width\":1280,\"Height\":720},"
                               "\"AudioParam\":{\"EncType\":2,\"SampleRate\":8000}}}");
        // The hook's first call shows that the client has handled the start answer, so callers may
        // send media from here on.
        EXPECT_TRUE(WaitFor([&] { return !Played().empty(); }));
        EXPECT_EQ(MultiMedia_CheckStreamRunning(kDid), 1);
        return uiSession;
    }
};

// A result of 0 means no frame yet and keeps the wait going; any other value, a negative one too,
// ends it. The bytes are copied out, so the caller doesn't depend on the reader's pointer.
int ReadVideo(stru_MD_PLAY_READ_HANDLE *r, std::vector<uint8_t> *pOut) {
    uint8_t *p = nullptr;
    int n = 0;
    WaitFor([&] { return (n = Md_VideoPlayReadFrame(r, &p, nullptr, nullptr, nullptr)) != 0; }, 1500);
    if (n > 0 && pOut != nullptr) pOut->assign(p, p + n);
    return n;
}

TEST_F(MultiMediaTest, MediaIntoThePlayCachesWithGapsCipherAndResync) {
    Server srv;
    uint32_t uiSession = Running(srv);
    EXPECT_EQ(Played(), std::vector<std::string>({std::to_string(uiSession) + " 1 0"}));
    stru_MD_PLAY_READ_HANDLE *rv = nullptr;
    // Video caches are keyed by session times 16 plus the camera, audio caches by the session
    // alone: camera 0 of session 5 is 80. The client's thread makes the cache, so the reader may
    // not be there at the first try.
    ASSERT_TRUE(WaitFor([&] { return (rv = Md_VideoPlayCreatReadHandle(kDid, uiSession * 16)) != nullptr; }));
    stru_MD_PLAY_READ_HANDLE *ra = Md_AudioPlayCreatReadHandle(kDid, uiSession);
    ASSERT_NE(ra, nullptr);
    // A key frame in two pieces, its first 32 bytes enciphered.
    std::vector<uint8_t> key = Bytes(3000, 1);
    // Flag 0x08 marks a first piece and 0x04 a last one: 0x18 opens the key frame with 1400 of its
    // 3000 bytes, and 0x14 ends it with the other 1600.
    srv.Send(Media(1, 0x18, 1, std::vector<uint8_t>(key.begin(), key.begin() + 1400), 3000, &m_struMediaEnc, 32));
    srv.Send(Media(2, 0x14, 1, std::vector<uint8_t>(key.begin() + 1400, key.end())));
    std::vector<uint8_t> got;
    ASSERT_EQ(ReadVideo(rv, &got), 3000);
    EXPECT_EQ(got, key);
    // A gap with a frame in progress drops it; a skipped id without one skips the middle piece and takes the next
    // first piece of a kind other than 0.
    srv.Send(Media(3, 0x28, 1, Bytes(100, 2), 200));
    // Number 4 is missing, so the frame begun by 3, with 100 of its 200 bytes, is dropped. Number
    // 6 is missing as well, but no frame is open then and piece 7 is passed over.
    srv.Send(Media(5, 0x24, 1, Bytes(100, 3)));
    srv.Send(Media(7, 0x20, 1, Bytes(100, 4)));
    std::vector<uint8_t> next = Bytes(50, 5);
    // 0x1C is first and last piece in one, a complete frame of 50 bytes. As it is the next thing
    // read, nothing of the broken frames reached the cache.
    srv.Send(Media(8, 0x1C, 1, next, 50));
    ASSERT_EQ(ReadVideo(rv, &got), 50);
    EXPECT_EQ(got, next);
    // A 20-byte audio packet with its first 16 bytes enciphered.
    std::vector<uint8_t> aud = {9, 8, 7, 6, 5, 4};
    // The body is 14 leading bytes and 6 of payload, so 16 sealed bytes end inside the payload and
    // the last 4 travel in clear. Audio starts at number 1 although video has reached 8.
    srv.Send(Media(1, 0x0C, 2, aud, 6, &m_struMediaEnc, 16));
    // A frame longer than the receive chunk is given up; the reader goes on at the next frame.
    std::vector<uint8_t> big = {0x23, 0x24, 0x50, 0x14, 0x13, 0x88, 0, 0};
    // The head announces 0x1388, 5000 bytes, but only 600 follow. The client must not wait for the
    // rest, or it would swallow the good frame sent next.
    big.resize(8 + 600, 0x55);
    srv.Send(big);
    std::vector<uint8_t> after = Bytes(60, 9);
    // Number 9 follows 8, so the gap rule has no part in this frame's arrival.
    srv.Send(Media(9, 0x1C, 1, after, 60));
    ASSERT_EQ(ReadVideo(rv, &got), 60);
    EXPECT_EQ(got, after);
    uint8_t *p = nullptr;
    uint32_t uiTs = 0, uiPending = 0;
    int n = 0;
    ASSERT_TRUE(WaitFor([&] {
        n = Md_AudioPlayReadFrame(ra, &p, &uiTs, &uiPending);
        return n > 0;
    }));
    EXPECT_EQ(std::vector<uint8_t>(p, p + n), aud);
    // Close: 2226 with the session id.
    EXPECT_EQ(MultiMedia_CloseStream(uiSession), 0);
    Server::Frame f = srv.Read();
    EXPECT_EQ(f.iCmd, 0x26);
    EXPECT_EQ(SeqOf(f.body), std::to_string(uiSession));
    // The readers are given back before TearDown destroys the caches they read from.
    Md_VideoPlayDestroyReadHandle(rv);
    Md_AudioPlayDestroyReadHandle(ra);
}

TEST_F(MultiMediaTest, IdleKeepalivesResetTheNodeWhichReconnects) {
    Server srv;
    uint32_t uiSession = Running(srv);
    MultiMedia_CloseStream(uiSession);
    EXPECT_EQ(srv.Read().iCmd, 0x26);
    WaitFor([] { return false; }, 200);  // the streamer goes
    // Each step of 16 s brings one keepalive, read before the clock moves again so that the three
    // stay apart. The server answers none of them, and after the third the client closes the
    // connection, connects again and logs in anew.
    for (int i = 0; i < 3; ++i) {
        Quil_TestClockAdvance(16000);
        Server::Frame f = srv.Read();
        EXPECT_EQ(f.iClass, 0) << i;
        EXPECT_EQ(f.iCmd, 0) << i;
    }
    EXPECT_TRUE(srv.Closed());
    EXPECT_TRUE(srv.Accept());
    EXPECT_EQ(srv.Read().iCmd, 0x18);
}

TEST_F(MultiMediaTest, NetworkChangeResetsAndTheSameAddressWithANewKeyChangesNothing) {
    Server srv;
    uint32_t uiSession = Running(srv);
    // IP and port stay the same and only the key differs. The node gets 200 ms of real time to
    // react and must still be running afterwards.
    SetAddr(srv.Port(), "otherkey");
    WaitFor([] { return false; }, 200);
    EXPECT_EQ(MultiMedia_GetNodeState(kDid), MM_ST_RUNNING);
    MultiMedia_SetNetStatus(2);
    EXPECT_TRUE(srv.Closed());
    EXPECT_TRUE(WaitFor([&] { return Played().size() >= 2; }));
    // The running stream is reported as event 6 with code 0, after the "1 0" of its start.
    EXPECT_EQ(Played().back(), std::to_string(uiSession) + " 6 0");
    EXPECT_TRUE(srv.Accept());
}

TEST_F(MultiMediaTest, LoginRefusalWipesTheAddress) {
    Server srv;
    SetAddr(srv.Port());
    ASSERT_NE(MultiMedia_CreatStream(kDid, 0, 0, 0, 0), 0u);
    ASSERT_TRUE(srv.Accept());
    Server::Frame f = srv.Read();
    // An answer with CODE 403 and no body: the client closes the connection and doesn't use this
    // address again.
    srv.SendJson(0x19, "{\"METHOD\":\"2219\",\"SEQID\":" + SeqOf(f.body) + ",\"CODE\":403}");
    EXPECT_TRUE(srv.Closed());
    // Without an address the node asks the platform (the link's fake records the 2216).
    EXPECT_TRUE(WaitFor([] { return nqfake::Calls().Count("TrasLink_SendMsg(34,22") > 0; }));
}

TEST_F(MultiMediaTest, ARefusedStartOnAnApplicationAddressResetsTheNode) {
    Server srv;
    SetAddr(srv.Port());
    uint32_t uiSession = MultiMedia_CreatStream(kDid, 0, 0, 0, 0);
    ASSERT_TRUE(srv.Accept());
    Server::Frame f = srv.Read();
    // This login succeeds with cipher type "0" and without a key, so the refusal under test is
    // that of the start request.
    srv.SendJson(0x19, "{\"METHOD\":\"2219\",\"SEQID\":" + SeqOf(f.body) + ",\"CODE\":0,\"BODY\":{\"EncType\":\"0\"}}");
    EXPECT_EQ(srv.Read().iCmd, 0x24);
    srv.SendJson(0x25, "{\"METHOD\":\"2225\",\"SEQID\":" + std::to_string(uiSession) + ",\"CODE\":5}");
    EXPECT_TRUE(srv.Closed());
    EXPECT_TRUE(WaitFor([&] { return !Played().empty(); }));
    // The server's code 5 reaches the hook unchanged, as the code of event 1.
    EXPECT_EQ(Played().front(), std::to_string(uiSession) + " 1 5");
    // The address went with it: the node asks the platform.
    EXPECT_TRUE(WaitFor([] { return nqfake::Calls().Count("TrasLink_SendMsg(34,22") > 0; }));
}

TEST_F(MultiMediaTest, PlatformNoticeIsTakenOnlyFromThePlatformAndAnswered) {
    Server srv;
    ASSERT_NE(MultiMedia_CreatStream(kDid, 0, 0, 0, 0), 0u);  // the node exists, without an address yet
    nqfake::Calls().Clear();
    // Parses a fresh tree for every call, so the refused notice and the accepted one share
    // nothing.
    auto notice = [&] {
        std::string text = "{\"METHOD\":\"2238\",\"SEQID\":\"77\",\"BODY\":{\"DID\":\"" + std::string(kDid) +
                           "\",\"MediaIP\":\"127.0.0.1\",\"MediaPort\":\"" + std::to_string(srv.Port()) +
                           "\",\"ResourceID\":\"r9\",\"EncType\":\"0\"}}";
        return Kesta_Json_Parse(text.c_str());
    };
    // A device can't name a media server.
    EXPECT_EQ(MultiMedia_ParseAddrInf(kDid, 0x22, 0x38, 77, notice()), -1);
    // Nobody is expected to connect, so the wait is cut to 300 ms; the full wait would be spent
    // each time the test passes.
    EXPECT_FALSE(srv.Accept(300));
    EXPECT_EQ(MultiMedia_ParseAddrInf("link_server", 0x22, 0x38, 77, notice()), 0);
    std::vector<std::string> calls = nqfake::Calls().Take();
    bool bAnswered = false;
    for (const std::string &c : calls) {
        // Method 2239 appears in decimal: class 0x22 is 34 and command 0x39 is 57. The answer must
        // also carry the notice's own SEQID, 77.
        if (c.rfind("TrasLink_SendMsg(34,57,", 0) == 0 && c.find("\"SEQID\":\"77\"") != std::string::npos) {
            bAnswered = true;
        }
    }
    EXPECT_TRUE(bAnswered);
    // The node connects to the address the notice gave.
    EXPECT_TRUE(srv.Accept());
    EXPECT_EQ(srv.Read().iCmd, 0x18);
}

TEST_F(MultiMediaTest, TheFourthFailedConnectWipesTheAddress) {
    // A port nobody listens on: every connect fails.
    uint16_t usPort = 0;
    {
        // Leaving this block closes the listener, and its port number is then one that refuses
        // connections.
        Server gone;
        usPort = gone.Port();
    }
    SetAddr(usPort);
    ASSERT_NE(MultiMedia_CreatStream(kDid, 0, 0, 0, 0), 0u);
    // Clears what was recorded so far, so only a request to the platform made after the failed
    // connects ends the loop.
    nqfake::Calls().Clear();
    // Attempts wait below 5 s plus 2 s per attempt; 15 s of the test clock a step covers each.
    for (int i = 0; i < 8 && nqfake::Calls().Count("TrasLink_SendMsg(34,22") == 0; ++i) {
        // The client's thread needs real time to fail an attempt before the clock jumps. The
        // longest wait, for the fourth attempt, is below 5 + 2 * 4 = 13 s, so a 15 s step covers
        // it.
        WaitFor([] { return false; }, 150);
        Quil_TestClockAdvance(15000);
    }
    EXPECT_TRUE(WaitFor([] { return nqfake::Calls().Count("TrasLink_SendMsg(34,22") > 0; }));
}

}  // namespace
