// The link tests' fixture: fake HTTP client, loopback link server, test clock.
#include "link_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "transport/link_seam.h"
#include "transport/tras_base.h"
#include "transport/tras_rsp.h"

namespace linktest {

// FakePost, FakeCancel and OnStatus are plain callbacks without a fixture object, so they record
// in statics. These outlive a test, which is why SetUp empties them.
std::vector<Post> LinkTest::s_posts;
int LinkTest::s_iPostResult = 0;
std::vector<uint32_t> LinkTest::s_cancels;
std::vector<std::pair<int, int>> LinkTest::s_statuses;
std::vector<std::string> LinkTest::s_events;

namespace {

constexpr int64_t kT0Ms = 1700000000000LL;
// Each key and IV is 16 characters, the AES-128 key and block size. The two pairs differ, so a
// frame decoded with the wrong one doesn't turn into the expected text.
const char kUnAuthKey[] = "unauthkey0123456";
const char kUnAuthIv[] = "unauthiv01234567";
const char kSessionKey[] = "sessionkey012345";
const char kSessionIv[] = "sessioniv0123456";

uint32_t g_uiNextHandle = 100;

// Records the request and sends nothing. The three callbacks are unused: a test plays the server
// by calling TrasLink_LookupData, TrasLink_LookupDone or TrasLink_LookupFail with the recorded
// user pointer. A non-zero s_iPostResult refuses the post, which then leaves no record and no
// handle.
int FakePost(const stru_QUIL_ADDR *pstruAddr, const char *pcHost, const char *pcPath, const char *pcBody,
             uint32_t uiLen, PFUN_TRAS_LINK_HTTP_DATA, PFUN_TRAS_LINK_HTTP_DONE, PFUN_TRAS_LINK_HTTP_FAIL, void *pvUser,
             uint32_t *puiHandle) {
    if (LinkTest::s_iPostResult != 0) {
        return LinkTest::s_iPostResult;
    }
    Post p{pcHost, pstruAddr->usPort, pcPath, std::string(pcBody, uiLen), pvUser, ++g_uiNextHandle, Quil_Time()};
    *puiHandle = p.uiHandle;
    LinkTest::s_posts.push_back(p);
    LinkTest::s_events.emplace_back("post");
    return 0;
}

void FakeCancel(uint32_t uiHandle) { LinkTest::s_cancels.push_back(uiHandle); }

void OnStatus(int iStatus, int iCode) {
    LinkTest::s_statuses.emplace_back(iStatus, iCode);
    LinkTest::s_events.push_back("status:" + std::to_string(iStatus) + "," + std::to_string(iCode));
}

}  // namespace

// ---- LinkPeer ----

LinkPeer::LinkPeer() {
    // Non-blocking, because the tests run the link and the peer in turn. The zeroed port in the
    // address lets the kernel choose a free one, read back by getsockname. On a failure m_usPort
    // isn't set here; SetUp requires a non-zero port.
    m_iListen = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (m_iListen < 0 || bind(m_iListen, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 ||
        listen(m_iListen, 4) != 0 || getsockname(m_iListen, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        return;
    }
    m_usPort = ntohs(a.sin_port);
}

LinkPeer::~LinkPeer() {
    CloseConn();
    CloseListen();
}

// The old connection is closed only once a new one has been accepted, so this can be called on
// every pass without ending a live link.
bool LinkPeer::Accept() {
    if (m_iListen < 0) {
        return false;
    }
    int iConn = accept4(m_iListen, nullptr, nullptr, SOCK_NONBLOCK);
    if (iConn < 0) {
        return false;
    }
    CloseConn();
    m_iConn = iConn;
    return true;
}

void LinkPeer::CloseConn() {
    if (m_iConn >= 0) {
        close(m_iConn);
        m_iConn = -1;
    }
    // Half a frame from the old connection would shift the frame borders of the next one.
    m_pending.clear();
}

void LinkPeer::CloseListen() {
    if (m_iListen >= 0) {
        close(m_iListen);
        m_iListen = -1;
    }
}

// MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that ends
// the test program. A partly sent frame counts as failed.
bool LinkPeer::SendRaw(const std::string &bytes) {
    return m_iConn >= 0 &&
           send(m_iConn, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::string LinkPeer::BuildFrame(uint8_t ucClass, uint8_t ucCmd, const std::string &body,
                                 stru_TRAS_ENC_INFO *pstruEnc) {
    std::vector<uint8_t> out(body.size() + 64);
    int iLen = Tras_MsgBuildFrame(out.data(), out.size(), ucClass, ucCmd, body.data(),
                                  static_cast<uint32_t>(body.size()), pstruEnc);
    return iLen > 0 ? std::string(reinterpret_cast<char *>(out.data()), static_cast<size_t>(iLen)) : std::string();
}

bool LinkPeer::SendFrame(uint8_t ucClass, uint8_t ucCmd, const std::string &body, stru_TRAS_ENC_INFO *pstruEnc) {
    std::string frame = BuildFrame(ucClass, ucCmd, body, pstruEnc);
    return !frame.empty() && SendRaw(frame);
}

// Returns the complete frames that have arrived, without waiting. A frame that has come in only
// partly stays in m_pending for the next call.
std::vector<Frame> LinkPeer::Read(stru_TRAS_ENC_INFO *pstruEnc) {
    std::vector<Frame> frames;
    if (m_iConn < 0) {
        return frames;
    }
    char acBuf[8192];
    for (;;) {
        ssize_t n = recv(m_iConn, acBuf, sizeof(acBuf), 0);
        if (n <= 0) {
            break;
        }
        m_pending.append(acBuf, static_cast<size_t>(n));
    }
    while (m_pending.size() >= 8) {
        auto *puc = reinterpret_cast<uint8_t *>(&m_pending[0]);
        // The body length is big-endian and leaves out the 8 byte header: 0x01 0x20 gives 288, so
        // the frame takes 296 bytes.
        size_t uiBody = (static_cast<size_t>(puc[4]) << 8) | puc[5];
        if (m_pending.size() < 8 + uiBody) {
            break;
        }
        Frame f;
        f.ucClass = puc[2];
        f.ucCmd = puc[3];
        f.ucEncType = puc[6];
        std::vector<uint8_t> body(puc + 8, puc + 8 + uiBody);
        if (uiBody > 0 && f.ucEncType != 0) {
            Tras_DecMsgBody(f.ucEncType, body.data(), static_cast<uint32_t>(body.size()), pstruEnc);
        }
        // Cut the padding (1 to 16 bytes, each holding the count).
        size_t uiKeep = body.size();
        // A 17 byte text padded to 32 ends in a byte of 15 and is cut back to 17. A plain JSON
        // body ends in a brace, value 125, and is kept whole.
        if (uiKeep > 0 && body.back() >= 1 && body.back() <= 16 && body.back() <= uiKeep) {
            uiKeep -= body.back();
        }
        f.body.assign(reinterpret_cast<char *>(body.data()), uiKeep);
        frames.push_back(f);
        m_pending.erase(0, 8 + uiBody);
    }
    return frames;
}

// ---- LinkTest ----

void LinkTest::SetUp() {
    nqfake::InstallSeams();
    nqfake::Calls().Clear();
    s_posts.clear();
    s_cancels.clear();
    s_statuses.clear();
    s_events.clear();
    s_iPostResult = 0;
    nqfake::GetState().signAddr = "localhost:8443";
    nqfake::GetState().userToken = "usertoken-0123456789abcdefghijkl";
    // The test clock is set before Tras_Init, so no time taken during the start comes from the
    // real one.
    Quil_TestClockSet(kT0Ms);
    ASSERT_EQ(0, Tras_Init());
    stru_TRAS_LINK_HTTP_OPS struOps = {FakePost, FakeCancel};
    TrasLink_SetHttpOps(&struOps);
    TrasLink_Install();
    Account_SetSeverStatusCb(OnStatus);
    Tras_SetNetType(2);
    ASSERT_NE(0, m_peer.Port());
    Tras_EncInfoSet(&m_struUnAuth, TRAS_ENC_AES, kUnAuthKey, kUnAuthIv);
    Tras_EncInfoSet(&m_struSession, TRAS_ENC_AES, kSessionKey, kSessionIv);
}

void LinkTest::TearDown() {
    // Taken off first, so nothing that Tras_Destroy reports lands in the lists. The fake HTTP
    // calls stay in place until Tras_Destroy and TrasLink_Uninstall are done, in case an open
    // lookup is cancelled through them.
    Account_SetSeverStatusCb(nullptr);
    Tras_Destroy();
    TrasLink_Uninstall();
    TrasLink_SetHttpOps(nullptr);
    nqfake::RemoveSeams();
    Tras_EncInfoClear(&m_struUnAuth);
    Tras_EncInfoClear(&m_struSession);
    Quil_TestClockReset();
}

void LinkTest::Pass() { TrasBase_ProcPass(TrasBase_PeekBase(), Quil_Time()); }

// Moves one second at a time, so timers due at different seconds each act in their own. Advance(2)
// makes 2 * 3 + 1 = 7 passes.
void LinkTest::Advance(uint32_t uiSeconds) {
    for (uint32_t i = 0; i < uiSeconds; ++i) {
        Quil_TestClockAdvance(1000);
        // A few passes per second, so a step's consequences (a failed connect, a reset) land in the same second.
        for (int p = 0; p < 3; ++p) {
            Pass();
            m_peer.Accept();
        }
    }
    Pass();
}

// Doesn't advance the test clock. Frames that don't match are dropped, and so are those read
// together with the match but behind it, so wait for frames in the order they are expected.
bool LinkTest::WaitFrame(uint8_t ucClass, uint8_t ucCmd, stru_TRAS_ENC_INFO *pstruEnc, Frame *pOut, int iMaxPasses) {
    for (int i = 0; i < iMaxPasses; ++i) {
        m_peer.Accept();
        for (const Frame &f : m_peer.Read(pstruEnc)) {
            if (f.ucClass == ucClass && f.ucCmd == ucCmd) {
                if (pOut != nullptr) {
                    *pOut = f;
                }
                return true;
            }
        }
        Pass();
    }
    return false;
}

std::string LinkTest::LookupAnswer(uint32_t uiSeq, int iCode) const {
    return "{\"CODE\":" + std::to_string(iCode) + ",\"SEQID\":\"" + std::to_string(uiSeq) +
           "\",\"BODY\":{\"Domain\":\"\",\"IPv4\":\"127.0.0.1\",\"IPv6\":\"\",\"Port\":" +
           std::to_string(m_peer.Port()) + ",\"SvrID\":\"svr-7\",\"Region\":\"eu-test\",\"EncType\":49," +
           "\"EncKey\":\"" + kUnAuthKey + "\",\"EncLoad\":\"" + kUnAuthIv + "\"}}";
}

uint32_t LinkTest::LastLookupSeq() const { return s_posts.empty() ? 0 : SeqOf(s_posts.back().body); }

// Hands both pieces over before TrasLink_LookupDone. With an odd length the second piece takes the
// extra byte.
void LinkTest::AnswerLookup(const std::string &answer) {
    ASSERT_FALSE(s_posts.empty());
    void *pvUser = s_posts.back().pvUser;
    // Two pieces, as a server may write them.
    size_t uiHalf = answer.size() / 2;
    TrasLink_LookupData(answer.data(), static_cast<uint32_t>(uiHalf), pvUser);
    TrasLink_LookupData(answer.data() + uiHalf, static_cast<uint32_t>(answer.size() - uiHalf), pvUser);
    TrasLink_LookupDone(pvUser);
}

void LinkTest::FailLookup(int iCode) {
    ASSERT_FALSE(s_posts.empty());
    TrasLink_LookupFail(s_posts.back().pvUser, iCode);
}

// Stops when the connection is up and leaves the sign-in unanswered, so a test can look at the
// 4116 itself. A failed ASSERT in here leaves this helper, not the calling test.
void LinkTest::BringUp() {
    ASSERT_TRUE(PassUntil([] { return !s_posts.empty(); })) << "no lookup was sent";
    AnswerLookup(LookupAnswer(LastLookupSeq()));
    ASSERT_TRUE(PassUntil([this] { return Link()->ucStatus == TRAS_LINK_ST_RUNNING && m_peer.Connected(); }))
        << "the link did not come up, status " << static_cast<int>(Link()->ucStatus);
}

std::string LinkTest::AuthAnswer(uint32_t uiSeq, int iCode, int iTimeOut) const {
    return "{\"METHOD\":\"4117\",\"SEQID\":\"" + std::to_string(uiSeq) + "\",\"CODE\":" + std::to_string(iCode) +
           ",\"BODY\":{\"TimeOut\":" + std::to_string(iTimeOut) + ",\"EncType\":49,\"EncKey\":\"" + kSessionKey +
           "\",\"EncLoad\":\"" + kSessionIv + "\"}}";
}

void LinkTest::BringUpAuthorised(int iTimeOut) {
    BringUp();
    Frame f;
    ASSERT_TRUE(WaitFrame(0x41, 0x16, &m_struUnAuth, &f)) << "no 4116";
    // The answer brings the session keys, so it must still go under the cipher of the lookup.
    ASSERT_TRUE(m_peer.SendFrame(0x41, 0x17, AuthAnswer(SeqOf(f.body), 0, iTimeOut), &m_struUnAuth));
    ASSERT_TRUE(PassUntil([this] { return Link()->ucAuthState == TRAS_AUTH_DONE; })) << "not authorised";
}

std::vector<std::pair<int, int>> LinkTest::Statuses() { return s_statuses; }

uint32_t SeqOf(const std::string &json) {
    std::string seq = JsonText(json, "SEQID");
    // Text such as "<absent>" converts to 0, so 0 means that no id was found.
    return static_cast<uint32_t>(strtoul(seq.c_str(), nullptr, 10));
}

// Follows a dotted path: "BODY.AppID" looks up BODY, then AppID in it. A step that isn't there
// ends in "<absent>". Quotes around a text are cut, so 5 and "5" look the same; an array keeps its
// JSON form.
std::string JsonText(const std::string &json, const std::string &path) {
    ST_KESTA_JSON *pstruRoot = Kesta_Json_ParseWithLength(json.data(), json.size());
    if (pstruRoot == nullptr) {
        return "<not json>";
    }
    const ST_KESTA_JSON *pstruItem = pstruRoot;
    size_t uiStart = 0;
    while (pstruItem != nullptr && uiStart <= path.size()) {
        size_t uiDot = path.find('.', uiStart);
        std::string name = path.substr(uiStart, uiDot == std::string::npos ? std::string::npos : uiDot - uiStart);
        pstruItem = Kesta_Json_GetObjectItem(pstruItem, name.c_str());
        if (uiDot == std::string::npos) {
            break;
        }
        uiStart = uiDot + 1;
    }
    std::string out = "<absent>";
    if (pstruItem != nullptr) {
        char *pcText = Kesta_Json_Print(pstruItem);
        out = pcText != nullptr ? pcText : "";
        Kesta_Json_DePrint(pcText);
        if (out.size() >= 2 && out.front() == '"') {
            out = out.substr(1, out.size() - 2);
        }
    }
    Kesta_Json_Delete(pstruRoot);
    return out;
}

}  // namespace linktest
