// The legacy step of a peer node of an old-protocol device: choosing its legacy slot, the refresh, the old relay
// request 2030 and its answer 2031, the status report and the slot toward its local TCP address.
#include <cstring>

#include "cfg/devcfg_seam.h"
#include "transport/link_seam.h"
#include "transport/tras_dispatch.h"
#include "transport/tras_old.h"
#include "transport/tras_peer_util.h"
#include "transport/tras_rsp.h"

using peerutil::CopyText;
using peerutil::Int;
using peerutil::PeerListLock;
using peerutil::Text;

namespace {

// The count is tested with <= before it is raised, so from 0 a node sends six requests, at counts
// 0 to 5, then stops until a refresh or one relay slot replacing another resets the count.
constexpr uint8_t kOldProxyMaxCount = 5;
constexpr int64_t kOldProxyWaitS = 10;
// Back-off after a failed answer, multiplied by the number of requests sent: after the second
// request the node waits until more than 16 s have passed since that request.
constexpr int64_t kOldProxyStepS = 8;
constexpr size_t kSrcIdMax = 19;

struct BestCtx {
    stru_TRAS_OLD_SLOT *pstruBest = nullptr;
    uint8_t ucType = 0xFF;
};

void PickBest(stru_TRAS_OLD_SLOT *s, void *pv) {
    auto *ctx = static_cast<BestCtx *>(pv);
    stru_TRAS_LEGACY_SLOT *p = TrasOld_Part(s);
    if (p->ucState != TRAS_OLD_ST_USED) {
        return;
    }
    if (ctx->pstruBest == nullptr || p->ucType < ctx->ucType) {
        ctx->pstruBest = s;
        ctx->ucType = p->ucType;
        // A candidate gets a 1 s interval so that UsedStep probes it soon; UsedStep restores the
        // normal interval when it sends that check.
        p->usCheckInterval = 1;
    }
}

struct RefreshCtx {
    int64_t llNow;
};

void RefreshSlot(stru_TRAS_OLD_SLOT *s, void *pv) {
    auto *ctx = static_cast<RefreshCtx *>(pv);
    stru_TRAS_LEGACY_SLOT *p = TrasOld_Part(s);
    if (p->ucState == TRAS_OLD_ST_USED) {
        // No check is sent here, the mark alone starts the timeout: UsedStep clears it when bytes
        // arrive, otherwise it times the slot out after TRAS_OLD_CHECK_TIMEOUT_S.
        p->ucCheckOutstanding = 1;
        p->llCheckTime = ctx->llNow;
    } else if (p->ucState != TRAS_OLD_ST_CLOSE) {
        TRAS_LOG(QUIL_LOG_INFO, "Oldslot %p set close for nat change ", static_cast<void *>(s));
        p->ucEvent = TRAS_OLD_EV_CLOSE;
    }
}

}  // namespace

void TrasOld_ProcNodeStatus(stru_TRAS_PEER_NODE *n, int64_t llNow) {
    if (n == nullptr) {
        return;
    }
    // Held to the end of the function. The slot list mutex is taken inside this lock, so code
    // holding the slot list mutex must not wait for the peer list lock.
    PeerListLock lock;
    // Raised by CloseStep. The slot being closed is no longer in state USED, so PickBest passes
    // over it; if no used slot is left, the relay request below can start in this same pass.
    if (n->ucSlotLost) {
        n->ucSlotLost = 0;
        BestCtx ctx;
        TrasOld_ForNodeSlots(n, PickBest, &ctx);
        if (ctx.pstruBest != nullptr) {
            TrasOld_Part(ctx.pstruBest)->ucInUse = 1;
            n->pvOldInUseSlot = ctx.pstruBest;
            n->ucUsable = 1;
        }
    }
    if (n->ucRefresh) {
        RefreshCtx ctx{llNow};
        TrasOld_ForNodeSlots(n, RefreshSlot, &ctx);
        // A time of 0 makes a running wait in state 1 or 3 look expired, so the node can ask for a
        // relay again without sitting out the old back-off.
        n->llProxyTime = 0;
        n->ucProxyCount = 0;
        n->ucRefresh = 0;
    }
    if (n->ucPresence == TRAS_PRESENCE_ONLINE && TrasLink_IsAuthorised() && !n->ucUsable) {
        if (n->ucProxyState == 0) {
            if (n->ucProxyCount <= kOldProxyMaxCount) {
                // State and count advance even if the request cannot be sent, so that failure is
                // waited out for 10 s like a lost answer.
                n->ucProxyState = 1;
                TrasPeer_GetODProxySvr(n);
                ++n->ucProxyCount;
                n->llProxyTime = llNow;
            }
        } else if (n->ucProxyState == 1) {
            if (llNow - n->llProxyTime > kOldProxyWaitS) {
                Tras_TakeRspCbNode(n->uiProxySeqId);
                n->ucProxyState = 0;
            }
        } else if (llNow - n->llProxyTime > n->ucProxyCount * kOldProxyStepS) {
            n->ucProxyState = 0;
        }
    }
    TrasPeer_ProcStatusCbFlag(n);
    if (n->aucLocalTcpKnown[0]) {
        // Cleared whether or not a slot results, which gives one connection attempt per time the
        // address is reported.
        n->aucLocalTcpKnown[0] = 0;
        TrasOld_CreateSlot(n, TRAS_OLD_TYPE_LOCAL, &n->astruLocalTcp[0], nullptr);
    }
}

int TrasPeer_GetODProxySvr(stru_TRAS_PEER_NODE *n) {
    if (n == nullptr) {
        return -1;
    }
    // Stored before sending, because the answer handler finds the node again by this sequence id.
    n->uiProxySeqId = Quil_GetSessionId();
    char acToken[TRAS_PEER_TOKEN_SIZE] = {};
    TrasPeer_UserToken(acToken, sizeof(acToken));
    char acSrc[kSrcIdMax + 1] = {};
    CopyText(acSrc, sizeof(acSrc), acToken, kSrcIdMax);
    std::memset(acToken, 0, sizeof(acToken));
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    ST_KESTA_JSON *pstruBody = Kesta_Json_CreateObject();
    // Either object may exist alone here. Once the body has been added to the request, deleting
    // the request covers both.
    if (o == nullptr || pstruBody == nullptr) {
        Kesta_Json_Delete(o);
        Kesta_Json_Delete(pstruBody);
        return -1;
    }
    Kesta_Json_AddItemToObject(o, "METHOD", Kesta_Json_CreateString("2030"));
    Kesta_Json_AddItemToObject(o, "SEQID", Kesta_Json_CreateStrWithNum(n->uiProxySeqId));
    Kesta_Json_AddItemToObject(pstruBody, "GID", Kesta_Json_CreateString(n->acDToken));
    Kesta_Json_AddItemToObject(pstruBody, "DID", Kesta_Json_CreateString(n->acDid));
    Kesta_Json_AddItemToObject(pstruBody, "MediaType",
                               Kesta_Json_CreateStrWithNum(Cfg_PeerDevHasChargeInUse(n->acDid) == 1 ? 1 : 0));
    Kesta_Json_AddItemToObject(pstruBody, "SrcId", Kesta_Json_CreateString(acSrc));
    std::memset(acSrc, 0, sizeof(acSrc));
    Kesta_Json_AddItemToObject(o, "BODY", pstruBody);
    char *pcText = Kesta_Json_Print(o);
    Kesta_Json_Delete(o);
    if (pcText == nullptr) {
        return -1;
    }
    int iRet = peerutil::SendAwaitingAnswer(n->uiProxySeqId, TrasPeer_ParseGetODProxySvrRsp, 0x20, 0x30, pcText);
    TRAS_LOG(QUIL_LOG_INFO, "peer %s old proxy request seq %u status %d", n->acDid, n->uiProxySeqId, iRet);
    std::memset(pcText, 0, std::strlen(pcText));
    Kesta_Json_DePrint(pcText);
    return iRet;
}

// Takes ownership of the message and deletes it on both return paths.
int TrasPeer_ParseGetODProxySvrRsp(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    PeerListLock lock;
    stru_TRAS_PEER_NODE *n = TrasPeer_FindNodeBySeqId(uiSeqId);
    if (n == nullptr) {
        Kesta_Json_Delete(pstruMsg);
        return -1;
    }
    // A missing CODE reads as -1 and so counts as a failure.
    int iCode = Int(pstruMsg, "CODE", -1);
    const ST_KESTA_JSON *pstruBody = Kesta_Json_GetObjectItem(pstruMsg, "BODY");
    int iRet = -1;
    char acHost[TRAS_PEER_DTOKEN_SIZE] = {};
    stru_QUIL_ADDR struAddr = {};
    if (iCode != 0 || pstruBody == nullptr) {
        n->ucProxyState = 3;
    } else {
        const ST_KESTA_JSON *pstruInfo = Kesta_Json_GetObjectItem(pstruBody, "MediaInfo");
        char acToken[TRAS_PEER_TOKEN_SIZE] = {};
        TrasPeer_UserToken(acToken, sizeof(acToken));
        bool bOwn = acToken[0] != '\0' && std::strcmp(Text(pstruBody, "UserToken"), acToken) == 0 &&
                    std::strncmp(Text(pstruBody, "DID"), n->acDid, TRAS_PEER_DID_MAX) == 0;
        std::memset(acToken, 0, sizeof(acToken));
        const char *pcConn = Text(pstruInfo, "ConnToken");
        CopyText(acHost, sizeof(acHost), Text(pstruInfo, "MediaIP"), sizeof(acHost) - 1);
        // When one of these tests fails, ucProxyState stays 1, so the retry comes from the 10 s
        // wait and not from the back-off of state 3.
        if (bOwn && pstruInfo != nullptr && pcConn[0] != '\0' &&
            peerutil::Resolve(acHost, Int(pstruInfo, "Port"), QUIL_SOCK_TCP, &struAddr) &&
            TrasOld_CreateSlot(n, TRAS_OLD_TYPE_RELAY, &struAddr, pcConn) != nullptr) {
            iRet = 0;
        }
    }
    char acSafe[TRAS_PEER_DTOKEN_SIZE];
    TRAS_LOG(QUIL_LOG_INFO, "diza %u recv rsp code %u prxoy %s:%u", 0x2031u, static_cast<unsigned>(iCode),
             Tras_LogSafeText(acHost, acSafe, sizeof(acSafe)), struAddr.usPort);
    // Deleted last, since the texts taken from the message are used up to the slot creation, which
    // copies the token.
    Kesta_Json_Delete(pstruMsg);
    return iRet;
}
