// The media-server client: node state machine, one select over the media sockets, frames in and out, the media
// reassembly into the play caches, and its life-cycle entry (NQ_MOD_MEDIA_SERVER).
#include "media/md_multimedia.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "account/account_seam.h"
#include "cfg/cfg_store.h"
#include "media/md_cache.h"
#include "media/md_stream_des.h"
#include "media/media_seam.h"
#include "quil.h"
#include "transport/link_seam.h"
#include "transport/nq_core.h"
#include "transport/tras_base.h"
#include "transport/tras_frame.h"
#include "transport/tras_peer_util.h"
#include "transport/tras_rsp.h"

// Plays live streams that a media server relays for a peer device. MultiMedia_CreatStream and
// MultiMedia_CloseStream merely record a wish under the lock; Thread carries it out, since each
// pass moves every node one step through StatusStep, sends what is queued, then waits in select
// and reads. Received bytes go through ParseChunk and ParseFrame to a JSON answer handler or to
// ParseMedia, which fills buffers borrowed from the play caches. All of this shares g_client and
// its mutex, so helpers that take a Node expect the caller to hold the lock.
#define MM_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "MUL_MEDIA", (level), __VA_ARGS__)

namespace {

// Size of both the receive and the send buffer of a node, so a frame, header included, can't be
// longer than this.
constexpr uint32_t kChunk = TRAS_SOCK_BUF_SIZE;
// Header bytes as ParseFrame and ParseChunk read them: "#$" at 0, class at 2, command at 3,
// big-endian body length at 4 and 5, cipher at 6.
constexpr uint32_t kHead = 8;
constexpr int kCams = 8;

// Reassembly state of one camera. pucFrame is borrowed from the play cache and is set just while a
// frame is under way, so it must end in either a commit or a cancel. While bNeedKey is true,
// frames of kind 0 are skipped.
struct Cam {
    stru_MD_VPLAY_WRITE_HANDLE *pstruVideo = nullptr;
    uint8_t *pucFrame = nullptr;
    uint32_t uiLen = 0, uiRecv = 0, uiTs = 0;
    uint8_t ucKind = 0;
    bool bNeedKey = true;
};

// One play session. A slot with bUsed false is free for the next session. The last sequence
// numbers use 0 for "nothing received yet", and usLastVideo is shared by all cameras of the
// session.
struct Streamer {
    bool bUsed = false;
    uint8_t ucState = 0;  // 0 start not sent, 1 start sent, 2 started, 3 to close
    bool bCloseReq = false;
    int32_t iCam = 0, iStream = 0, iAudioId = 0, iAudioFlag = 0;
    uint32_t uiSession = 0;
    uint16_t usLastVideo = 0, usLastAudio = 0;
    Cam astruCam[kCams];
    stru_MD_APLAY_WRITE_HANDLE *pstruAudio = nullptr;
    uint8_t *pucAudio = nullptr;
    uint32_t uiALen = 0, uiARecv = 0, uiATs = 0;
};

// The connection to the media server of one peer. llStateTime is restarted by several states and
// means the start of whatever is being waited for: the address request, the connect, the login or
// the idle period. Bytes up to uiRx and uiTx are valid in the two buffers.
struct Node {
    uint8_t ucState = MM_ST_IDLE;
    uint8_t ucIdleKeepalives = 0;
    uint8_t ucAddrReq = 0;  // 0 none, 1 sent, 2 answered
    bool bFromPlatform = false;
    uint8_t ucConn = 0;  // 0 not started, 1 connecting, 2 connected, 3 failed
    uint8_t ucAttempts = 0;
    uint8_t ucLogin = 0;  // 0 not sent, 1 sent, 2 accepted, 3 refused
    uint32_t uiWait = 0;
    bool bAddrChanged = false;
    std::string did, resourceId, accessToken, mediaIp, domain;
    uint16_t usPort = 0;
    uint32_t uiReqSeq = 0;
    uint8_t aucRx[kChunk];
    uint32_t uiRx = 0;
    uint8_t aucTx[kChunk];
    uint32_t uiTx = 0;
    int iSock = -1;
    int64_t llStateTime = 0;
    stru_TRAS_ENC_INFO struSig = {};
    stru_TRAS_ENC_INFO struMedia = {};
    std::vector<std::unique_ptr<Streamer>> streamers;
};

// Module-wide state. Nodes are held by unique_ptr, so a Node pointer survives growth of the
// vector; they are removed in MmDestroy and nowhere else. ucNet starts nonzero so that idle nodes
// may connect before the first network report.
struct Client {
    QUIL_MUTEX hMutex = nullptr;
    QUIL_THREAD hThread = nullptr;
    bool bInit = false;
    uint8_t ucRunning = 0;
    uint8_t ucNet = 2;
    std::vector<std::unique_ptr<Node>> nodes;
};

Client g_client;

// Scoped hold of the module mutex. Before MmInit and after MmDestroy there is no mutex and the
// guard does nothing.
class Lock {
public:
    Lock() {
        if (g_client.hMutex != nullptr) Quil_MutexLock(g_client.hMutex);
    }
    ~Lock() {
        if (g_client.hMutex != nullptr) Quil_MutexUnLock(g_client.hMutex);
    }
};

// Gives 0 to uiBelow - 1, and 0 for a bound of 0, which would otherwise divide by zero. The
// generator is shared and has no lock of its own; its callers run under the module lock.
uint32_t Random(uint32_t uiBelow) {
    static std::mt19937 s_gen{std::random_device{}()};
    return uiBelow == 0 ? 0 : static_cast<uint32_t>(s_gen() % uiBelow);
}

// strnlen keeps the read inside uiMax bytes, so a fixed field that is full and has no terminator
// can be passed.
std::string Bounded(const char *pc, size_t uiMax) { return pc == nullptr ? std::string() : std::string(pc, strnlen(pc, uiMax)); }

Node *FindNode(const char *pcDid) {
    for (auto &n : g_client.nodes) {
        if (n->did == pcDid) return n.get();
    }
    return nullptr;
}

// A new node starts in MM_ST_IDLE, so the next pass of Thread begins to find its address or to
// connect without further calls.
Node *FindOrMakeNode(const char *pcDid) {
    Node *n = FindNode(pcDid);
    if (n != nullptr) return n;
    g_client.nodes.push_back(std::make_unique<Node>());
    n = g_client.nodes.back().get();
    n->did = Bounded(pcDid, 32);
    return n;
}

// The hook runs while the module lock is held. Event 1 carries the result of a start request from
// ParseStart, event 6 tells that Reset ended the session.
void PlayStatus(const Node &n, uint32_t uiSession, int iEvent, int iCode) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    PFUN_TRAS_PLAY_STATUS pfun = b != nullptr ? b->pfunPlayStatusHook : nullptr;
    if (pfun != nullptr) pfun(n.did.c_str(), uiSession, iEvent, iCode);
}

// Cancels a half-filled frame before its write handle goes away, as the cancel needs the handle.
// The final assignment clears bUsed and thereby frees the slot, so s.uiSession has to be read
// before it.
void CloseStreamer(Streamer &s) {
    for (Cam &c : s.astruCam) {
        if (c.pucFrame != nullptr) Md_VideoPlayCancelFrameBuff(c.pstruVideo);
        if (c.pstruVideo != nullptr) Md_VideoPlayDestroyWriteHandle(c.pstruVideo);
        c = Cam();
    }
    if (s.pucAudio != nullptr) Md_AudioPlayCancelFrameBuff(s.pstruAudio);
    if (s.pstruAudio != nullptr) MD_AudioPlayFreeMemBuff(s.pstruAudio);
    MM_LOG(QUIL_LOG_INFO, "session %u close ok", s.uiSession);
    s = Streamer();
}

// Clearing mediaIp matters most: MM_ST_IDLE tests it, and without it the node doesn't dial the
// same server again from there. The domain is left as it is.
void WipeAddress(Node &n) {
    n.usPort = 0;
    n.mediaIp.clear();
    n.resourceId.clear();
    n.accessToken.clear();
    Tras_EncInfoClear(&n.struSig);
}

// Setting ucConn to 0 is what makes MM_ST_CONNECT dial again.
void CloseSocket(Node &n) {
    if (n.iSock >= 0) Quil_SocketClose(n.iSock);
    n.iSock = -1;
    n.ucConn = 0;
}

// Ends the connection and every session on it, then returns the node to MM_ST_IDLE. Sessions
// aren't resumed afterwards; each one is reported with event 6. The address stays, so a node that
// still has a mediaIp connects again on its own.
void Reset(Node &n) {
    CloseSocket(n);
    n.ucIdleKeepalives = 0;
    n.uiRx = 0;
    n.uiTx = 0;
    for (auto &s : n.streamers) {
        if (!s->bUsed) continue;
        // Copied first because CloseStreamer wipes the slot, and the report still needs the id.
        uint32_t uiSession = s->uiSession;
        CloseStreamer(*s);
        PlayStatus(n, uiSession, 6, 0);
    }
    n.ucLogin = 0;
    n.ucState = MM_ST_IDLE;
}

// On success the object owns the new item; on failure the item is deleted here, so the caller has
// nothing to release in either case.
bool AddText(ST_KESTA_JSON *o, const char *pcName, const std::string &text) {
    ST_KESTA_JSON *i = Kesta_Json_CreateString(text.c_str());
    if (i == nullptr || Kesta_Json_AddItemToObject(o, pcName, i) != 0) {
        Kesta_Json_Delete(i);
        return false;
    }
    return true;
}
bool AddNum(ST_KESTA_JSON *o, const char *pcName, double d, bool bAsNumber = false) {
    ST_KESTA_JSON *i = bAsNumber ? Kesta_Json_CreateNumber(d) : Kesta_Json_CreateStrWithNum(d);
    if (i == nullptr || Kesta_Json_AddItemToObject(o, pcName, i) != 0) {
        Kesta_Json_Delete(i);
        return false;
    }
    return true;
}
using peerutil::Int;
std::string Text(const ST_KESTA_JSON *o, const char *pcName) { return peerutil::Text(o, pcName); }

// Queues one frame into the node's send chunk (the whole message is taken); false when it does not fit this cycle.
bool Queue(Node &n, uint8_t ucClass, uint8_t ucCmd, ST_KESTA_JSON *pstruMsg) {
    char *pcText = pstruMsg != nullptr ? Kesta_Json_Print(pstruMsg) : nullptr;
    Kesta_Json_Delete(pstruMsg);
    uint32_t uiLen = pcText != nullptr ? static_cast<uint32_t>(std::strlen(pcText)) : 0;
    // The frame is written behind the bytes still waiting, with the rest of the chunk as its room.
    // Frames therefore leave in the order they were queued. A frame without text is built without
    // a cipher.
    int iRet = Tras_MsgBuildFrame(n.aucTx + n.uiTx, kChunk - n.uiTx, ucClass, ucCmd, pcText, uiLen,
                                  pcText != nullptr ? &n.struSig : nullptr);
    Kesta_Json_DePrint(pcText);
    // uiTx hasn't moved yet, so a failed build leaves the queue intact and the caller can try
    // again in a later pass.
    if (iRet <= 0) return false;
    n.uiTx += static_cast<uint32_t>(iRet);
    return true;
}

// Builds the common shell of a request; command 0x18 gives METHOD "2218". The body handed out
// belongs to the returned object and must not be deleted separately. BODY is attached last, so on
// failure both objects are still separate and both are deleted.
ST_KESTA_JSON *Envelope(uint8_t ucCmd, uint32_t uiSeq, bool bSeqAsNumber, ST_KESTA_JSON **ppstruBody) {
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    ST_KESTA_JSON *b = Kesta_Json_CreateObject();
    char acMethod[8];
    std::snprintf(acMethod, sizeof(acMethod), "22%02X", ucCmd);
    if (o == nullptr || b == nullptr || !AddText(o, "METHOD", acMethod) || !AddNum(o, "SEQID", uiSeq, bSeqAsNumber) ||
        Kesta_Json_AddItemToObject(o, "BODY", b) != 0) {
        Kesta_Json_Delete(o);
        Kesta_Json_Delete(b);
        return nullptr;
    }
    *ppstruBody = b;
    return o;
}

std::string UserToken() {
    char acToken[64] = {};
    Cfg_GetOwnerUserToken(acToken, sizeof(acToken));
    return acToken;
}

// ---- the address request of the platform ----

int OnAddrAnswer(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    // This handler owns pstruMsg and deletes it at the end whether or not a node matches.
    const ST_KESTA_JSON *b = Kesta_Json_GetObjectItem(pstruMsg, "BODY");
    Lock lock;
    for (auto &pn : g_client.nodes) {
        Node &n = *pn;
        // A node that has given up waiting has ucAddrReq back at 0, so a late answer can't change
        // it.
        if (n.uiReqSeq != uiSeqId || n.ucAddrReq != 1) continue;
        if (b != nullptr && Int(pstruMsg, "CODE", 0) == 0) {
            n.domain = Bounded(Text(b, "Domain").c_str(), 259);
            n.mediaIp = Bounded(Text(b, "MediaIP").c_str(), 63);
            n.usPort = static_cast<uint16_t>(Int(b, "MediaPort"));
            n.resourceId = Bounded(Text(b, "ResourceID").c_str(), 32);
            Tras_EncInfoSet(&n.struSig, Int(b, "EncType"), Text(b, "EncKey").c_str(), Text(b, "EncLoad").c_str());
            Cfg_SetPeerMediaSvrInf(n.did.c_str(), n.mediaIp.c_str(), n.resourceId.c_str(), n.usPort, n.domain.c_str());
            Cfg_SetPeerMediaEncInf(n.did.c_str(), Int(b, "EncType"), Text(b, "EncKey").c_str(),
                                   Text(b, "EncLoad").c_str());
        }
        // A refusal counts as answered too. MM_ST_GET_ADDR then moves on to MM_ST_CONNECT, which
        // resets a node that has neither mediaIp nor domain.
        n.ucAddrReq = 2;
        break;
    }
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

// Asks the platform where the peer's media server is; OnAddrAnswer receives the reply. A failure
// to build or send isn't reported, because the wait set here expires and StatusStep repeats the
// request.
void SendAddrRequest(Node &n, int64_t llNow) {
    n.uiReqSeq = Quil_GetSessionId();
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    ST_KESTA_JSON *from = Kesta_Json_CreateObject();
    ST_KESTA_JSON *to = Kesta_Json_CreateObject();
    bool bOk = o != nullptr && from != nullptr && to != nullptr && AddText(o, "METHOD", "2216") &&
               AddNum(o, "SEQID", n.uiReqSeq) && AddText(from, "UserToken", UserToken()) &&
               AddText(to, "DID", n.did) && Kesta_Json_AddItemToObject(o, "FROM", from) == 0;
    // Once attached, the part belongs to o. Nulling the pointer keeps the deletes below from
    // freeing it a second time.
    if (bOk) from = nullptr;
    bOk = bOk && Kesta_Json_AddItemToObject(o, "TO", to) == 0;
    if (bOk) to = nullptr;
    Kesta_Json_Delete(from);
    Kesta_Json_Delete(to);
    char *pcText = bOk ? Kesta_Json_Print(o) : nullptr;
    Kesta_Json_Delete(o);
    n.llStateTime = llNow;
    n.ucAddrReq = 1;
    // The wait is 5 to 14 units of Quil_Time. With a random part of 3 it is 8, and the request is
    // given up once 9 have passed, since the test is "greater than".
    n.uiWait = 5 + Random(10);
    if (pcText == nullptr) return;
    // The callback is registered before the message leaves, so that even an immediate answer finds
    // it. If the send fails, it is taken out again.
    if (Tras_AddRspCbNode(n.uiReqSeq, OnAddrAnswer) != nullptr &&
        TrasLink_SendMsg(0x22, 0x16, pcText, static_cast<uint32_t>(std::strlen(pcText))) <= 0) {
        Tras_TakeRspCbNode(n.uiReqSeq);
    }
    Kesta_Json_DePrint(pcText);
}

// ---- steps ----

void Connect(Node &n, int64_t llNow) {
    // Also releases the socket of a previous attempt, which stays open after a failed or timed-out
    // connect until this point.
    CloseSocket(n);
    n.ucAttempts += 1;
    // Three dials are allowed and the fourth call gives the address up. The counter is shared with
    // timed-out address requests and is zeroed in MM_ST_IDLE, so two such timeouts leave a single
    // dial.
    if (n.ucAttempts >= 4) {
        WipeAddress(n);
        n.ucState = MM_ST_RESET;
        return;
    }
    // Set before the name lookup, so that a failure in any step below also waits before the next
    // dial.
    n.uiWait = Random(5);
    n.ucConn = 1;
    n.llStateTime = llNow;
    // The domain goes first when there is one; mediaIp is the fallback. Of the addresses found,
    // the first is used.
    const std::string &host = !n.domain.empty() ? n.domain : n.mediaIp;
    stru_QUIL_HOST_LIST struList = {};
    if (Quil_InetGetAddrInfo(host.c_str(), n.usPort, QUIL_SOCK_TCP, QUIL_AI_ANY, &struList) != 0 ||
        struList.uiCount == 0) {
        n.ucConn = 3;
        return;
    }
    n.iSock = Quil_SocketOpen(struList.astruAddr[0].usFamily, QUIL_SOCK_TCP, 0, 1);
    if (n.iSock < 0) {
        MM_LOG(QUIL_LOG_ERR, "peerid %s Open Socket Error.", n.did.c_str());
        n.ucConn = 3;
        return;
    }
    Quil_SocketSetRecvBufSize(n.iSock, 128 * 1024);
    int iDone = 0;
    if (Quil_SocketConnect(n.iSock, &struList.astruAddr[0], &iDone) != 0) {
        MM_LOG(QUIL_LOG_ERR, "peerid %s Connect Error.Conn Count:%d", n.did.c_str(), n.ucAttempts);
        n.ucConn = 3;
        return;
    }
    // If the connect is still under way, ucConn stays 1 and Thread settles it when the socket
    // becomes writable.
    if (iDone) n.ucConn = 2;
}

// Queues the login, which must be accepted before any session can start. A failed build or a full
// send chunk leaves ucLogin at 0, and StatusStep calls again in the next pass.
void SendLogin(Node &n) {
    ST_KESTA_JSON *b = nullptr;
    ST_KESTA_JSON *o = Envelope(0x18, Quil_GetSessionId(), true, &b);
    if (o == nullptr) return;
    ST_KESTA_JSON *from = Kesta_Json_CreateObject();
    ST_KESTA_JSON *to = Kesta_Json_CreateObject();
    if (from != nullptr && AddText(from, "UserToken", UserToken()) && Kesta_Json_AddItemToObject(o, "FROM", from) == 0) {
        from = nullptr;
    }
    if (to != nullptr && AddText(to, "DID", n.did) && Kesta_Json_AddItemToObject(o, "TO", to) == 0) to = nullptr;
    Kesta_Json_Delete(from);
    Kesta_Json_Delete(to);
    // MultiMedia_SetAddrInf is the one place that sets the token, so a login after a platform
    // answer may go without it.
    if (!n.accessToken.empty()) AddText(b, "AccessToken", n.accessToken);
    AddText(b, "DID", n.did);
    AddText(b, "ResourceID", n.resourceId);
    if (Queue(n, 0x22, 0x18, o)) n.ucLogin = 1;
}

// Work of a logged-in node: sends the start and close requests its sessions are waiting for, and
// keeps an idle connection alive.
void RunStep(Node &n, int64_t llNow) {
    bool bAny = false;
    for (auto &ps : n.streamers) {
        Streamer &s = *ps;
        if (!s.bUsed) continue;
        bAny = true;
        // A close request wins over a start that hasn't been sent yet. Closing takes two passes:
        // this one queues the message and sets state 3, the next releases the slot. The server's
        // answer isn't waited for.
        if (s.bCloseReq && s.ucState != 3) {
            ST_KESTA_JSON *b = nullptr;
            ST_KESTA_JSON *o = Envelope(0x26, s.uiSession, true, &b);
            if (o != nullptr) {
                AddNum(b, "CamID", s.iCam);
                AddNum(b, "StreamID", s.iStream);
                AddNum(b, "Code", 0);
                if (Queue(n, 0x22, 0x26, o)) MM_LOG(QUIL_LOG_INFO, "peerid %s session %u send close msg", n.did.c_str(), s.uiSession);
            }
            s.ucState = 3;
        } else if (s.ucState == 0) {
            ST_KESTA_JSON *b = nullptr;
            ST_KESTA_JSON *o = Envelope(0x24, s.uiSession, true, &b);
            if (o == nullptr) continue;
            AddNum(b, "CamID", s.iCam);
            AddNum(b, "StreamID", s.iStream);
            // -1 asks for no audio; the caller's audio id counts when the flag is exactly 1.
            AddNum(b, "AudioID", s.iAudioFlag == 1 ? s.iAudioId : -1);
            if (Queue(n, 0x22, 0x24, o)) {
                // The state moves on just when the message was queued; otherwise the start is
                // tried again in the next pass.
                s.ucState = 1;
                s.usLastVideo = 0;
                s.usLastAudio = 0;
                MM_LOG(QUIL_LOG_INFO, "peerid %s session %u send start msg", n.did.c_str(), s.uiSession);
            }
        } else if (s.ucState == 3) {
            CloseStreamer(s);
        }
    }
    // With no session in use, an empty frame goes out after more than 15 units, and the third
    // without received bytes resets the node. If login completes at 100, the earliest keepalives
    // are at 116, 132 and 148, and the last one ends the connection. OnReadable zeroes the count
    // whenever data arrives.
    if (!bAny && llNow - n.llStateTime > 15) {
        int iFrame = Tras_MsgBuildFrame(n.aucTx + n.uiTx, kChunk - n.uiTx, 0, 0, nullptr, 0, nullptr);
        if (iFrame > 0) n.uiTx += static_cast<uint32_t>(iFrame);
        n.ucIdleKeepalives += 1;
        n.llStateTime = llNow;
        if (n.ucIdleKeepalives >= 3) n.ucState = MM_ST_RESET;
    }
}

// One step of the node's state machine. It doesn't wait for answers: the handlers leave their
// results in ucAddrReq, ucConn and ucLogin, and a later pass acts on them.
void StatusStep(Node &n, int64_t llNow) {
    // A new address ends whatever the node was doing. An idle node needs no reset, as it reads the
    // address when it leaves MM_ST_IDLE.
    if (n.bAddrChanged) {
        n.bAddrChanged = false;
        if (n.ucState != MM_ST_IDLE) n.ucState = MM_ST_RESET;
    }
    switch (n.ucState) {
        case MM_ST_IDLE:
            if (g_client.ucNet == 0) return;
            n.ucAddrReq = 0;
            n.ucConn = 0;
            n.ucLogin = 0;
            n.ucAttempts = 0;
            // Without an address the platform is asked, but not again once bFromPlatform is set;
            // such a node stays idle until MultiMedia_SetAddrInf gives it an address.
            if (n.mediaIp.empty()) {
                if (!n.bFromPlatform) {
                    MM_LOG(QUIL_LOG_INFO, "peerid %s trun to Get Addr", n.did.c_str());
                    n.ucState = MM_ST_GET_ADDR;
                }
            } else {
                MM_LOG(QUIL_LOG_INFO, "peerid %s trun to connect", n.did.c_str());
                n.ucState = MM_ST_CONNECT;
            }
            return;
        case MM_ST_GET_ADDR:
            if (n.ucAddrReq == 2) {
                n.bFromPlatform = true;
                n.ucState = MM_ST_CONNECT;
            } else if (n.ucAddrReq == 1 && llNow - n.llStateTime > n.uiWait) {
                // Removes the callback of the abandoned request; the next one gets a new sequence
                // id. After the fourth timeout the node goes through a reset, which starts the
                // count afresh.
                Tras_TakeRspCbNode(n.uiReqSeq);
                n.ucAttempts += 1;
                n.ucAddrReq = 0;
                if (n.ucAttempts >= 4) n.ucState = MM_ST_RESET;
            } else if (n.ucAddrReq == 0) {
                SendAddrRequest(n, llNow);
            }
            return;
        case MM_ST_ADDR_TAKEN:
            if (!n.mediaIp.empty()) n.ucState = MM_ST_CONNECT;
            return;
        case MM_ST_CONNECT:
            if (n.mediaIp.empty() && n.domain.empty()) {
                n.ucState = MM_ST_RESET;
            } else if (n.ucConn == 0) {
                Connect(n, llNow);
            } else if (n.ucConn == 2) {
                n.ucState = MM_ST_LOGIN;
                // A node that came back to MM_ST_CONNECT after a send error still holds the old
                // login result. Without this line it would enter MM_ST_RUNNING on the new
                // connection without logging in.
                n.ucLogin = 0;
            } else if (llNow - n.llStateTime > static_cast<int64_t>(n.uiWait) + 2 * n.ucAttempts) {
                n.ucConn = 0;
            }
            return;
        case MM_ST_LOGIN:
            if (n.ucLogin == 0) {
                n.llStateTime = llNow;
                SendLogin(n);
            } else if (n.ucLogin == 2) {
                n.ucState = MM_ST_RUNNING;
                // Restarts the clock that RunStep uses for its idle keepalives.
                n.llStateTime = llNow;
            } else if (n.ucLogin == 3 || llNow - n.llStateTime > 20) {
                n.ucState = MM_ST_RESET;
            }
            return;
        case MM_ST_RUNNING:
            RunStep(n, llNow);
            return;
        default:
            Reset(n);
            return;
    }
}

// Sends what the socket takes and moves the rest to the front: of 100 queued bytes with 60 sent,
// the last 40 stay for the next pass. A result of 0 leaves the queue alone.
void SendStep(Node &n) {
    if (n.ucConn != 2 || n.iSock < 0 || n.uiTx == 0) return;
    int iFlag = 0;
    int iSent = Quil_SocketSend(n.iSock, n.aucTx, n.uiTx, &iFlag);
    if (iSent > 0) {
        std::memmove(n.aucTx, n.aucTx + iSent, n.uiTx - static_cast<uint32_t>(iSent));
        n.uiTx -= static_cast<uint32_t>(iSent);
    } else if (iSent < 0) {
        MM_LOG(QUIL_LOG_ERR, "peer %s send data err %d", n.did.c_str(), Quil_SocketGetLastError());
        CloseSocket(n);
        // The rest of a partly sent frame would make no sense to the server on a new connection.
        n.uiTx = 0;
        n.ucState = MM_ST_CONNECT;
    }
}

// ---- receiving ----

uint16_t Be16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Be32(const uint8_t *p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

Streamer *BySession(Node &n, uint32_t uiSession) {
    for (auto &s : n.streamers) {
        if (s->bUsed && s->uiSession == uiSession) return s.get();
    }
    return nullptr;
}

// Handles the login answer. A missing CODE reads as -1 and counts as a refusal. A refusal wipes
// the address, so the node doesn't keep returning to a server that turns it down.
void ParseLogin(Node &n, const ST_KESTA_JSON *o) {
    int iCode = Int(o, "CODE", -1);
    const ST_KESTA_JSON *b = Kesta_Json_GetObjectItem(o, "BODY");
    MM_LOG(QUIL_LOG_INFO, "peerid %s recv login rsp code %d", n.did.c_str(), iCode);
    if (iCode != 0) {
        WipeAddress(n);
        n.ucLogin = 3;
        return;
    }
    if (b == nullptr) {
        n.ucLogin = 3;
        return;
    }
    // Media packets are deciphered with these values, JSON messages with struSig; the two sets
    // must not be mixed.
    Tras_EncInfoSet(&n.struMedia, Int(b, "EncType"), Text(b, "EncKey").c_str(), Text(b, "EncLoad").c_str());
    n.ucLogin = 2;
}

// Handles the answer to a start request. RunStep sends the session id as SEQID, so the same number
// in the answer finds the session.
void ParseStart(Node &n, const ST_KESTA_JSON *o) {
    uint32_t uiSession = static_cast<uint32_t>(Int(o, "SEQID"));
    Streamer *s = BySession(n, uiSession);
    if (s == nullptr) {
        MM_LOG(QUIL_LOG_ERR, "peerid %s can't find sessionid %u ", n.did.c_str(), uiSession);
        return;
    }
    int iCode = Int(o, "CODE", -1);
    const ST_KESTA_JSON *b = Kesta_Json_GetObjectItem(o, "BODY");
    if (iCode != 0) {
        PlayStatus(n, uiSession, 1, iCode);
        // With an address that came from the platform, a refusal ends this one session. Otherwise
        // the address itself is given up: the reset ends all sessions of the node, and the
        // platform is asked for a new address.
        if (n.bFromPlatform) {
            CloseStreamer(*s);
        } else {
            WipeAddress(n);
            n.ucState = MM_ST_RESET;
        }
        return;
    }
    if (b == nullptr) {
        // No description of the streams means nothing can be played; RunStep releases the session
        // in its next pass.
        s->ucState = 3;
        return;
    }
    const ST_KESTA_JSON *arr = Kesta_Json_GetObjectItem(b, "VideoArray");
    // Without a VideoArray the loop runs once, on the single VideoParam object.
    int iCount = arr != nullptr ? Kesta_Json_GetArraySize(arr) : 1;
    for (int i = 0; i < iCount; ++i) {
        const ST_KESTA_JSON *d = arr != nullptr ? Kesta_Json_GetArrayItem(arr, i) : Kesta_Json_GetObjectItem(b, "VideoParam");
        int32_t iCam = 0;
        stru_MD_STREAM_INF struInf;
        if (Md_ParseVideoDesJson(d, &iCam, &struInf) != 0 || iCam < 0 || iCam >= kCams) continue;
        Cam &c = s->astruCam[iCam];
        // An existing handle is kept, so a repeated answer or a camera listed twice doesn't leak
        // one.
        if (c.pstruVideo != nullptr) continue;
        // Each camera gets an id of its own: session 5 with camera 3 gives 83. The factor 16 is
        // larger than kCams, so cameras of one session can't run into the next session's range.
        c.pstruVideo = Md_VideoPlayCreatWriteHandle(n.did.c_str(), uiSession * 16 + static_cast<uint32_t>(iCam),
                                                    &struInf.struVideo);
        Md_VideoPlaySetExtInfo(c.pstruVideo, struInf.uiLensType, &struInf.struCircle, &struInf.struDistortion);
    }
    stru_NQ_AUDIO_PARAM struAudio;
    if (s->pstruAudio == nullptr && Md_ParseAudioDesJson(Kesta_Json_GetObjectItem(b, "AudioParam"), &struAudio) == 0) {
        s->pstruAudio = Md_AudioPlayCreatWriteHandle(n.did.c_str(), uiSession, &struAudio);
    }
    s->ucState = 2;
    MM_LOG(QUIL_LOG_INFO, "peerid %s session %u recv start play rsp code %d auduo %p ", n.did.c_str(), uiSession, iCode,
           static_cast<void *>(s->pstruAudio));
    PlayStatus(n, uiSession, 1, 0);
}

// Gives the unfinished frame back to the cache. Video then waits for a frame of nonzero kind.
void DropVideo(Cam &c) {
    if (c.pucFrame != nullptr) Md_VideoPlayCancelFrameBuff(c.pstruVideo);
    c.pucFrame = nullptr;
    c.uiRecv = 0;
    c.bNeedKey = true;
}
// Audio has no such wait; the next packet that starts a frame is accepted again.
void DropAudio(Streamer &s) {
    if (s.pucAudio != nullptr) Md_AudioPlayCancelFrameBuff(s.pstruAudio);
    s.pucAudio = nullptr;
    s.uiARecv = 0;
}

// Puts one media packet into the frame being built. The packet holds camera, stream, a 2-byte
// sequence number, flags and type; flag 0x08 marks the first packet of a frame, 0x04 the last, and
// the upper four bits give the kind. Flags 0x1C thus mean a whole frame of kind 1 in one packet.
void ParseMedia(Node &n, uint8_t *pucBody, uint32_t uiLen, uint8_t ucCipher) {
    if (ucCipher != 0 && uiLen >= 16) {
        // Only the first 32 bytes are enciphered (16 in a packet shorter than 32).
        if (Tras_DecMsgBody(ucCipher, pucBody, uiLen >= 32 ? 32 : 16, &n.struMedia) == TRAS_ENC_REFUSED) return;
    }
    if (uiLen < 6) return;
    const uint8_t ucCam = pucBody[0];
    const uint8_t ucStream = pucBody[1];
    const uint16_t usSeq = Be16(pucBody + 2);
    const uint8_t ucFlags = pucBody[4];
    const uint8_t ucType = pucBody[5];
    Streamer *s = nullptr;
    for (auto &ps : n.streamers) {
        // Sessions that haven't received their start answer, or are closing, take no media.
        if (ps->bUsed && ps->ucState == 2 && ps->iStream == ucStream) s = ps.get();
    }
    if (s == nullptr || ucCam >= kCams) {
        MM_LOG(QUIL_LOG_ERR_REPEAT, "peerid %s can't find streamid %u camid %u", n.did.c_str(), ucStream, ucCam);
        return;
    }
    uint32_t uiAt = 6;
    uint32_t uiFrameLen = 0, uiTs = 0;
    // A first packet carries 8 bytes more, the frame length and the timestamp, so its data begins
    // at 14 instead of 6.
    if (ucFlags & 0x08) {
        if (uiLen < 14) return;
        uiFrameLen = Be32(pucBody + 6);
        uiTs = Be32(pucBody + 10);
        uiAt = 14;
    }
    const uint8_t *pucData = pucBody + uiAt;
    const uint32_t uiData = uiLen - uiAt;
    if (ucType == 1) {
        Cam &c = s->astruCam[ucCam];
        // The cast makes the step from 65535 to 0 count as continuous. After a sequence number of
        // 0 the next packet isn't checked, as 0 also stands for "none yet".
        bool bGap = s->usLastVideo != 0 && usSeq != static_cast<uint16_t>(s->usLastVideo + 1);
        s->usLastVideo = usSeq;
        if (bGap) {
            MM_LOG(QUIL_LOG_WARN, "peerid %s seesion %u recv seq err", n.did.c_str(), s->uiSession);
            // If a frame was being built, the packet that revealed the gap is thrown away with it.
            // Otherwise it may still open a new frame, provided its kind is nonzero.
            bool bInProgress = c.pucFrame != nullptr;
            DropVideo(c);
            if (bInProgress) return;
        }
        if (ucFlags & 0x08) {
            // The previous frame never got its last packet. DropVideo also sets bNeedKey, so the
            // new frame is taken just if its kind is nonzero.
            if (c.pucFrame != nullptr) DropVideo(c);
            c.uiLen = uiFrameLen;
            c.uiTs = uiTs;
            c.ucKind = ucFlags >> 4;
            c.uiRecv = 0;
            if (c.ucKind != 0) c.bNeedKey = false;
            if (c.bNeedKey) return;
            c.pucFrame = Md_VideoPlayGetFrameBuff(c.pstruVideo, uiFrameLen);
        }
        // Reached by the later packets of a skipped frame, or when the cache had no buffer to
        // give.
        if (c.pucFrame == nullptr) return;
        // The buffer was requested for uiLen bytes, so the check has to come before the copy. The
        // sum is made in 64 bits so it can't wrap: 1000 received plus 1400 against a length of
        // 2000 drops the frame.
        if (static_cast<uint64_t>(c.uiRecv) + uiData > c.uiLen) {
            MM_LOG(QUIL_LOG_WARN, "peerid %s seesion %u recv frame len err", n.did.c_str(), s->uiSession);
            DropVideo(c);
            return;
        }
        std::memcpy(c.pucFrame + c.uiRecv, pucData, uiData);
        c.uiRecv += uiData;
        if ((ucFlags & 0x04) == 0) return;
        // The last packet came but bytes are missing, so the frame isn't passed on.
        if (c.uiRecv != c.uiLen) {
            DropVideo(c);
            return;
        }
        // Cleared before the commit, so that a later DropVideo or CloseStreamer can't cancel a
        // frame that has already been handed over.
        c.pucFrame = nullptr;
        if (Md_VideoPlaySetFrameInfo(c.pstruVideo, c.uiLen, c.ucKind, c.uiTs, MD_NODE_FRAME) != 0) c.bNeedKey = true;
        c.uiRecv = 0;
    } else if (ucType == 2 && s->pstruAudio != nullptr) {
        // Unlike video, a gap in audio discards the current packet in every case, even one that
        // starts a frame.
        bool bGap = s->usLastAudio != 0 && usSeq != static_cast<uint16_t>(s->usLastAudio + 1);
        s->usLastAudio = usSeq;
        if (bGap) {
            DropAudio(*s);
            return;
        }
        if (ucFlags & 0x08) {
            DropAudio(*s);
            s->uiALen = uiFrameLen;
            s->uiATs = uiTs;
            s->pucAudio = Md_AudioPlayGetFrameBuff(s->pstruAudio, uiFrameLen);
        }
        if (s->pucAudio == nullptr || static_cast<uint64_t>(s->uiARecv) + uiData > s->uiALen) {
            DropAudio(*s);
            return;
        }
        std::memcpy(s->pucAudio + s->uiARecv, pucData, uiData);
        s->uiARecv += uiData;
        if ((ucFlags & 0x04) == 0) return;
        if (s->uiARecv == s->uiALen) {
            s->pucAudio = nullptr;
            Md_AudioPlaySetFrameInfo(s->pstruAudio, s->uiALen, s->uiATs, MD_NODE_FRAME);
            s->uiARecv = 0;
        } else {
            DropAudio(*s);
        }
    }
}

// Sorts one whole frame: class 0x50 with command 0x14 is media, class 0x22 is JSON, and other
// classes are ignored. Deciphering is done in place in the receive chunk.
void ParseFrame(Node &n, uint8_t *p, uint32_t uiBody) {
    const uint8_t ucClass = p[2], ucCmd = p[3], ucCipher = p[6];
    uint8_t *pucBody = p + kHead;
    if (ucClass == 0x50 && ucCmd == 0x14) {
        ParseMedia(n, pucBody, uiBody, ucCipher);
        return;
    }
    if (ucClass != 0x22) return;
    if (ucCipher != 0 && Tras_DecMsgBody(ucCipher, pucBody, uiBody, &n.struSig) == TRAS_ENC_REFUSED) return;
    ST_KESTA_JSON *o = Kesta_Json_ParseWithLength(reinterpret_cast<const char *>(pucBody), uiBody);
    if (o == nullptr) return;
    char acMethod[8];
    std::snprintf(acMethod, sizeof(acMethod), "22%02X", ucCmd);
    // The METHOD text has to agree with the command byte of the header, "2219" for 0x19. Answers
    // carry the number of their request plus one: 0x18 is answered by 0x19, 0x24 by 0x25, 0x26 by
    // 0x27.
    if (Text(o, "METHOD") == acMethod) {
        if (ucCmd == 0x19) {
            ParseLogin(n, o);
        } else if (ucCmd == 0x25) {
            ParseStart(n, o);
        } else if (ucCmd == 0x27) {
            MM_LOG(QUIL_LOG_INFO, "peerid %s recv stop play rsp code %d", n.did.c_str(), Int(o, "CODE", -1));
        }
    }
    Kesta_Json_Delete(o);
}

// Parses every whole frame of the receive chunk. A frame that can never fit the chunk is given up: the reader
// goes on at the next "#$" instead of waiting for bytes that can't come.
void ParseChunk(Node &n) {
    uint32_t uiAt = 0;
    while (uiAt < n.uiRx) {
        uint8_t *p = n.aucRx + uiAt;
        const uint32_t uiLeft = n.uiRx - uiAt;
        if (uiLeft >= 2 && !(p[0] == '#' && p[1] == '$')) {
            uint8_t *q = static_cast<uint8_t *>(memmem(p + 1, uiLeft - 1, "#$", 2));
            // With no marker left, a final '#' is kept, because its '$' may be the first byte of
            // the next read.
            uiAt = q != nullptr ? static_cast<uint32_t>(q - n.aucRx) : (p[uiLeft - 1] == '#' ? n.uiRx - 1 : n.uiRx);
            continue;
        }
        if (uiLeft < kHead) break;
        const uint32_t uiBody = Be16(p + 4);
        if (kHead + uiBody > kChunk) {
            MM_LOG(QUIL_LOG_ERR_REPEAT, "peerid %s frame of %u bytes beyond the chunk dropped", n.did.c_str(), uiBody);
            // Stepping over the two marker bytes makes the search above look for the next frame.
            uiAt += 2;
            continue;
        }
        if (uiLeft < kHead + uiBody) break;
        // The handlers must leave aucRx and uiRx alone while this loop runs. That is why they set
        // ucState to MM_ST_RESET instead of calling Reset themselves.
        ParseFrame(n, p, uiBody);
        uiAt += kHead + uiBody;
    }
    // The incomplete frame moves to the front. As a frame that stays fits the chunk, a full chunk
    // always gives up some bytes here, and the next read has room.
    std::memmove(n.aucRx, n.aucRx + uiAt, n.uiRx - uiAt);
    n.uiRx -= uiAt;
}

// Reads once and parses at once. A read that brings nothing is ignored unless iFlag is 1, which
// closes the socket and resets the node.
void OnReadable(Node &n) {
    int iFlag = 0;
    int iGot = Quil_SocketRecv(n.iSock, n.aucRx + n.uiRx, kChunk - n.uiRx, &iFlag);
    if (iGot > 0) {
        n.uiRx += static_cast<uint32_t>(iGot);
        n.ucIdleKeepalives = 0;
        ParseChunk(n);
    } else if (iFlag == 1) {
        MM_LOG(QUIL_LOG_ERR, "peerid %s rcv data err %u  buff len %d", n.did.c_str(), Quil_SocketGetLastError(),
               static_cast<int>(n.uiRx));
        CloseSocket(n);
        n.ucState = MM_ST_RESET;
    }
}

// The worker loop. The lock is held while nodes are stepped and again while sockets are read, but
// not during select, so API calls can get in between.
int Thread(void *) {
    QUIL_FDSET hRead = Quil_InetFDCreate();
    QUIL_FDSET hWrite = Quil_InetFDCreate();
    while (TRAS_FLAG_GET(g_client.ucRunning)) {
        int iMax = -1;
        {
            Lock lock;
            const int64_t llNow = Quil_Time();
            Quil_InetFDZero(hRead);
            Quil_InetFDZero(hWrite);
            for (auto &n : g_client.nodes) {
                StatusStep(*n, llNow);
                SendStep(*n);
                if (n->iSock < 0) continue;
                // A connecting socket shows its result by becoming writable. Queued data doesn't
                // use the write set; SendStep simply tries in each pass.
                Quil_InetFDSet(n->iSock, n->ucConn == 1 ? hWrite : hRead);
                if (n->iSock > iMax) iMax = n->iSock;
            }
        }
        // With no socket to wait on, or when select fails, the sleep keeps the loop from spinning.
        if (iMax < 0 || Quil_SocketSelect(iMax + 1, hRead, hWrite, nullptr, 20) < 0) {
            Quil_Sleep(10);
            continue;
        }
        Lock lock;
        for (auto &pn : g_client.nodes) {
            Node &n = *pn;
            // The node may have been reset while the lock was free during select, so the socket is
            // checked again.
            if (n.iSock < 0) continue;
            if (n.ucConn == 1 && Quil_InetFDIsSet(n.iSock, hWrite)) {
                int iErr = 0;
                // Writable alone doesn't mean connected; the pending error tells success from
                // failure.
                n.ucConn = Quil_SocketGetPendingError(n.iSock, &iErr) == 0 && iErr == 0 ? 2 : 3;
            } else if (n.ucConn == 2 && Quil_InetFDIsSet(n.iSock, hRead)) {
                OnReadable(n);
            }
        }
    }
    Quil_InetFDDelete(hRead);
    Quil_InetFDDelete(hWrite);
    return 0;
}

// ---- life ----

void SetNetStatus(uint8_t ucNetType) {
    // Every node that is active is marked for a reset, whatever the new network type is, because
    // its connection belongs to the old network. Thread does the actual reset. A type of 0 then
    // holds the nodes in MM_ST_IDLE.
    Lock lock;
    for (auto &n : g_client.nodes) {
        if (n->ucState != MM_ST_IDLE && n->ucState != MM_ST_RESET) n->ucState = MM_ST_RESET;
    }
    g_client.ucNet = ucNetType;
}

// A second call returns at once, which keeps the existing mutex.
int MmInit(const char *, const char *) {
    if (g_client.bInit) return 0;
    if (Quil_MutexCreate(&g_client.hMutex) != 0) return -1;
    g_client.bInit = true;
    stru_MEDIA_SLOTS struSlots = {};
    struSlots.pfunSetNetStatus = SetNetStatus;
    Media_FillSlots(&struSlots);
    return 0;
}

int MmStart() {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b != nullptr) b->pfunMediaServerHook = MultiMedia_ParseAddrInf;
    // Raised before the thread exists, because Thread tests the flag at once and would otherwise
    // end immediately.
    TRAS_FLAG_SET(g_client.ucRunning, 1);
    if (Quil_ThreadCreate("MULTI_MEDIA", 0, 0, Thread, nullptr, 0, &g_client.hThread) != 0) {
        TRAS_FLAG_SET(g_client.ucRunning, 0);
        return -1;
    }
    return 0;
}

// The lock is taken after Quil_ThreadDelete, since Thread needs that lock to finish its pass and
// see the cleared flag. Nodes and their addresses remain for a later MmStart, but their sessions
// are closed.
int MmStop() {
    TRAS_FLAG_SET(g_client.ucRunning, 0);
    if (g_client.hThread != nullptr) Quil_ThreadDelete(g_client.hThread);
    g_client.hThread = nullptr;
    Lock lock;
    for (auto &n : g_client.nodes) Reset(*n);
    return 0;
}

int MmDestroy() {
    {
        // The inner block lets the guard unlock before the mutex is deleted below. The cipher
        // values are cleared separately, as Reset leaves them in place.
        Lock lock;
        for (auto &n : g_client.nodes) {
            Reset(*n);
            Tras_EncInfoClear(&n->struSig);
            Tras_EncInfoClear(&n->struMedia);
        }
        g_client.nodes.clear();
    }
    if (g_client.hMutex != nullptr) Quil_MutexDelete(g_client.hMutex);
    g_client.hMutex = nullptr;
    g_client.bInit = false;
    return 0;
}

const stru_NQ_MODULE kModule = {"media server", MmInit, MmStart, MmStop, MmDestroy};
[[maybe_unused]] const bool g_bRegistered = NqCore_RegisterModule(NQ_MOD_MEDIA_SERVER, &kModule, nullptr) == 0;

}  // namespace

// Stores a server address for the peer and creates the node if needed. Nothing is connected here;
// bAddrChanged makes Thread restart the node with the new values.
int MultiMedia_SetAddrInf(const char *pcDid, const stru_NQ_MULTIMEDIA_ADDR_INF *a) {
    if (pcDid == nullptr || pcDid[0] == '\0' || a == nullptr || !g_client.bInit) return -1;
    Lock lock;
    Node *n = FindOrMakeNode(pcDid);
    std::string ip = Bounded(a->MediaIP, sizeof(a->MediaIP) - 1);
    std::string res = Bounded(a->ResourceID, 32);
    std::string dom = Bounded(a->Domain, sizeof(a->Domain) - 1);
    // Setting the same ip, resource id, domain and port again returns before bAddrChanged is
    // raised, so running sessions aren't torn down.
    if (ip == n->mediaIp && res == n->resourceId && dom == n->domain && a->MediaPort == n->usPort) return 0;
    n->usPort = a->MediaPort;
    n->accessToken = Bounded(a->AccessToken, 32);
    n->resourceId = res;
    n->mediaIp = ip;
    n->domain = dom;
    // The key fields may be full with no terminator; one extra zeroed byte turns the copies into
    // proper strings.
    char acKey[21] = {}, acLoad[21] = {};
    std::memcpy(acKey, a->EncKey, sizeof(a->EncKey));
    std::memcpy(acLoad, a->EncLoad, sizeof(a->EncLoad));
    Tras_EncInfoSet(&n->struSig, a->EncType, acKey, acLoad);
    n->bAddrChanged = true;
    MM_LOG(QUIL_LOG_INFO, "peerid %s set mulmedia addr %s:%u,domain %s", n->did.c_str(), ip.c_str(), a->MediaPort,
           dom.c_str());
    return 0;
}

// Returns the session id, or 0 on failure. The session waits in state 0 until the node reaches
// MM_ST_RUNNING and RunStep sends its start.
uint32_t MultiMedia_CreatStream(const char *pcDid, int32_t iCamId, int32_t iStreamId, int32_t iAudioFlag,
                                int32_t iAudioId) {
    if (pcDid == nullptr || pcDid[0] == '\0' || !g_client.bInit) return 0;
    Lock lock;
    Node *n = FindOrMakeNode(pcDid);
    Streamer *pstruFree = nullptr;
    for (auto &s : n->streamers) {
        // A camera and stream pair can be open once per peer, and one that is still closing counts
        // as open until its slot is released.
        if (s->bUsed && s->iCam == iCamId && s->iStream == iStreamId) {
            MM_LOG(QUIL_LOG_ERR, "peerid %s creat alive err stream %d %d", pcDid, iCamId, iStreamId);
            return 0;
        }
        if (!s->bUsed && pstruFree == nullptr) pstruFree = s.get();
    }
    if (pstruFree == nullptr) {
        n->streamers.push_back(std::make_unique<Streamer>());
        pstruFree = n->streamers.back().get();
    }
    Streamer &s = *pstruFree;
    s = Streamer();
    s.bUsed = true;
    s.iCam = iCamId;
    s.iStream = iStreamId;
    s.iAudioFlag = iAudioFlag;
    s.iAudioId = iAudioId;
    s.uiSession = Quil_GetSessionId();
    MM_LOG(QUIL_LOG_INFO, "peerid %s session %u creat media streamer cam %d %d multiaddr %s:%u", pcDid, s.uiSession,
           iCamId, iStreamId, n->mediaIp.c_str(), n->usPort);
    return s.uiSession;
}

// Marks the session and returns; RunStep sends the close and frees the slot. -1 means that no
// session in use has this id.
int MultiMedia_CloseStream(uint32_t uiSessionId) {
    Lock lock;
    for (auto &n : g_client.nodes) {
        Streamer *s = BySession(*n, uiSessionId);
        if (s != nullptr) {
            s->bCloseReq = true;
            MM_LOG(QUIL_LOG_INFO, "peerid %s session %u will close", n->did.c_str(), uiSessionId);
            return 0;
        }
    }
    return -1;
}

int MultiMedia_CheckStreamRunning(const char *pcDid) {
    if (pcDid == nullptr) return 0;
    Lock lock;
    Node *n = FindNode(pcDid);
    return n != nullptr && n->ucState == MM_ST_RUNNING ? 1 : 0;
}

// Takes bytes as if they had come from the socket. They are cut to the free room of the chunk and
// parsed after each piece, so the input may be longer than the chunk or stop in the middle of a
// frame.
int MultiMedia_FeedBytes(const char *pcDid, const uint8_t *pucData, uint32_t uiLen) {
    if (pcDid == nullptr || (pucData == nullptr && uiLen > 0)) return -1;
    Lock lock;
    Node *n = FindNode(pcDid);
    if (n == nullptr) return -1;
    while (uiLen > 0) {
        uint32_t uiTake = std::min(uiLen, kChunk - n->uiRx);
        if (uiTake == 0) break;
        std::memcpy(n->aucRx + n->uiRx, pucData, uiTake);
        n->uiRx += uiTake;
        pucData += uiTake;
        uiLen -= uiTake;
        ParseChunk(*n);
    }
    return 0;
}

// Resets in the caller's thread, so the hook calls for closed sessions happen before this returns.
// The address stays in place.
int MultiMedia_ResetNode(const char *pcDid) {
    if (pcDid == nullptr) return -1;
    Lock lock;
    Node *n = FindNode(pcDid);
    if (n == nullptr) return -1;
    Reset(*n);
    return 0;
}

int MultiMedia_GetNodeState(const char *pcDid) {
    if (pcDid == nullptr) return -1;
    Lock lock;
    Node *n = FindNode(pcDid);
    return n != nullptr ? n->ucState : -1;
}

// Takes an address pushed by the platform and confirms it with "2239". The message is owned here
// and deleted on every path. A peer without a node is neither stored nor confirmed.
int MultiMedia_ParseAddrInf(const char *pcSrc, uint8_t, uint8_t ucCmd, uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    const ST_KESTA_JSON *b = Kesta_Json_GetObjectItem(pstruMsg, "BODY");
    // Only the platform names media servers.
    if (ucCmd != 0x38 || b == nullptr || pcSrc == nullptr || std::strcmp(pcSrc, TRAS_LINK_SERVER_NAME) != 0) {
        Kesta_Json_Delete(pstruMsg);
        return -1;
    }
    std::string did = Text(b, "DID");
    bool bKnown = false;
    {
        // The lock is released again before MultiMedia_SetAddrInf, which takes it itself.
        Lock lock;
        bKnown = FindNode(did.c_str()) != nullptr;
    }
    if (bKnown) {
        // The zeroed record leaves AccessToken empty, so a changed address also clears the node's
        // old token.
        stru_NQ_MULTIMEDIA_ADDR_INF a = {};
        a.MediaPort = static_cast<uint16_t>(Int(b, "MediaPort"));
        a.EncType = Int(b, "EncType");
        std::snprintf(a.ResourceID, sizeof(a.ResourceID), "%s", Text(b, "ResourceID").c_str());
        std::snprintf(a.MediaIP, sizeof(a.MediaIP), "%s", Text(b, "MediaIP").c_str());
        std::snprintf(a.Domain, sizeof(a.Domain), "%s", Text(b, "Domain").c_str());
        // The record's fields hold 20 characters without a terminator when full.
        std::string key = Text(b, "EncKey"), load = Text(b, "EncLoad");
        // Copies at most the field size; a shorter key is followed by the zeros already there.
        std::memcpy(a.EncKey, key.data(), std::min(key.size(), sizeof(a.EncKey)));
        std::memcpy(a.EncLoad, load.data(), std::min(load.size(), sizeof(a.EncLoad)));
        Cfg_SetPeerMediaSvrInf(did.c_str(), a.MediaIP, a.ResourceID, a.MediaPort, a.Domain);
        Cfg_SetPeerMediaEncInf(did.c_str(), a.EncType, Text(b, "EncKey").c_str(), Text(b, "EncLoad").c_str());
        MultiMedia_SetAddrInf(did.c_str(), &a);
        ST_KESTA_JSON *o = Kesta_Json_CreateObject();
        if (o != nullptr && AddText(o, "METHOD", "2239") && AddNum(o, "SEQID", uiSeqId) && AddNum(o, "CODE", 0)) {
            char *pcText = Kesta_Json_Print(o);
            if (pcText != nullptr) {
                Tras_SendMsgByName(pcSrc, 0x22, 0x39, pcText, static_cast<uint32_t>(std::strlen(pcText)));
                Kesta_Json_DePrint(pcText);
            }
        }
        Kesta_Json_Delete(o);
    }
    Kesta_Json_Delete(pstruMsg);
    return bKnown ? 0 : -1;
}
