// Relays: the relay step of the processing round, the relay request 2012 and its answer 2013, the platform's proxy
// notice 2014 and its pre-assigned relay notice 2032.
#include <cstdio>
#include <cstring>

#include "account/account_seam.h"
#include "cfg/devcfg_seam.h"
#include "transport/link_seam.h"
#include "transport/tras_dispatch.h"
#include "transport/tras_peer.h"
#include "transport/tras_rsp.h"
#include "transport/tras_peer_util.h"

using peerutil::CopyText;
using peerutil::Int;
using peerutil::PeerListLock;
using peerutil::Text;

namespace {

// How long an unanswered request or a refusal holds the next one back; TrasPeer_ProcGetProxStatus
// combines these with ucProxyCount.
constexpr int64_t kProxyWaitS = 12;
constexpr uint8_t kProxyShortWaits = 5;
constexpr int64_t kProxyStepS = 8;

// The relay of a MediaInfo: the first non-empty of Domain, IPv4, IPv6 with Port, resolved for TCP.
bool ResolveRelay(const ST_KESTA_JSON *pstruInfo, stru_QUIL_ADDR *pstruAddr, char *pcHost, size_t uiHostSize) {
    const char *pcHostIn = Text(pstruInfo, "Domain");
    if (pcHostIn[0] == '\0') {
        pcHostIn = Text(pstruInfo, "IPv4");
    }
    if (pcHostIn[0] == '\0') {
        pcHostIn = Text(pstruInfo, "IPv6");
    }
    // Copied out before the lookup, so that the caller can log the host even when it does not
    // resolve.
    CopyText(pcHost, uiHostSize, pcHostIn, uiHostSize - 1);
    return peerutil::Resolve(pcHost, Int(pstruInfo, "Port"), QUIL_SOCK_TCP, pstruAddr);
}

// The relay cipher and token of a MediaInfo.
void RelayValues(const ST_KESTA_JSON *pstruInfo, stru_TRAS_ENC_INFO *pstruEnc, char *pcConnToken, size_t uiSize) {
    // Copies the texts bounded, as they come from a message and may be longer than the fields. A
    // missing member arrives as "" or 0, and no failure is reported for it.
    char acKey[TRAS_ENC_TEXT_SIZE] = {};
    char acLoad[TRAS_ENC_TEXT_SIZE] = {};
    CopyText(acKey, sizeof(acKey), Text(pstruInfo, "EncKey"), TRAS_ENC_TEXT_MAX);
    CopyText(acLoad, sizeof(acLoad), Text(pstruInfo, "EncLoad"), TRAS_ENC_TEXT_MAX);
    Tras_EncInfoSet(pstruEnc, Int(pstruInfo, "EncType"), acKey, acLoad);
    CopyText(pcConnToken, uiSize, Text(pstruInfo, "ConnToken"), TRAS_PEER_DID_MAX);
}

// A relay slot of the node toward the address, in state 1 (connect); 0, or -1 (the socket is closed then).
int MakeRelaySlot(stru_TRAS_PEER_NODE *n, const stru_QUIL_ADDR *pstruAddr, const stru_TRAS_ENC_INFO *pstruEnc,
                  const char *pcConnToken) {
    // The socket must be of the address's family; anything but IPv6 is opened as IPv4.
    int iSock = Quil_SocketOpen(pstruAddr->usFamily == QUIL_AF_INET6 ? QUIL_AF_INET6 : QUIL_AF_INET, QUIL_SOCK_TCP,
                                0, 1);
    if (iSock < 0) {
        PEER_LOG(QUIL_LOG_ERR, "Open Socket Err.socket type %u", pstruAddr->usFamily);
        return -1;
    }
    stru_TRAS_SLOT *s = TrasP2PSlot_NewTcp(iSock, pstruAddr);
    if (s == nullptr) {
        // Until TrasP2PSlot_NewTcp has returned a slot, the socket still has to be closed here.
        Quil_SocketClose(iSock);
        return -1;
    }
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    CopyText(p->acPeerDid, sizeof(p->acPeerDid), n->acDid, TRAS_PEER_DID_MAX);
    CopyText(p->acConnToken, sizeof(p->acConnToken), pcConnToken, TRAS_PEER_DID_MAX);
    Tras_EncInfoSet(&p->struEnc, pstruEnc->EncType, pstruEnc->EncKey, pstruEnc->EncLoad);
    p->pstruOwner = n;
    p->ucHasPeer = 1;
    p->ucType = TRAS_SLOT_RELAY;
    p->ucEntity = n->ucEntity;
    // Set last, when token, cipher and owner are in place for the connect. The node is not changed
    // here: its pstruRelaySlot is not set by this function.
    p->ucState = TRAS_SLOT_ST_CONNECT;
    return 0;
}

}  // namespace

// Asks the platform for a relay. The new sequence id is kept in the node, since the answer is
// matched to it by that id and a time-out takes the handler back by it. Returns 0 when the request
// went out, else -1.
int TrasPeer_GetProxySvr(stru_TRAS_PEER_NODE *n) {
    n->uiProxySeqId = Quil_GetSessionId();
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    ST_KESTA_JSON *pstruBody = Kesta_Json_CreateObject();
    if (o == nullptr || pstruBody == nullptr) {
        Kesta_Json_Delete(o);
        Kesta_Json_Delete(pstruBody);
        return -1;
    }
    Kesta_Json_AddItemToObject(o, "METHOD", Kesta_Json_CreateString("2012"));
    // Must be the same id the handler is registered under below, or the answer would not find it.
    Kesta_Json_AddItemToObject(o, "SEQID", Kesta_Json_CreateStrWithNum(n->uiProxySeqId));
    // A device without a token of its own is named by its group id.
    Kesta_Json_AddItemToObject(pstruBody, "GID", Kesta_Json_CreateString(n->acDToken));
    Kesta_Json_AddItemToObject(pstruBody, "DID", Kesta_Json_CreateString(n->acDid));
    Kesta_Json_AddItemToObject(pstruBody, "MediaType",
                               Kesta_Json_CreateStrWithNum(Cfg_PeerDevHasChargeInUse(n->acDid) == 1 ? 1 : 0));
    Kesta_Json_AddItemToObject(o, "BODY", pstruBody);
    char *pcText = Kesta_Json_Print(o);
    Kesta_Json_Delete(o);
    if (pcText == nullptr) {
        return -1;
    }
    int iRet = peerutil::SendAwaitingAnswer(n->uiProxySeqId, TrasPeer_ParseGetProxySvrRsp, 0x20, 0x12, pcText);
    Kesta_Json_DePrint(pcText);
    return iRet;
}

// Drives ucProxyState: 0 may ask, 1 waits for an answer or a relay slot, and other values, such as
// the 3 set on a refusal, hold off. A pre-assigned relay is taken first, whatever the state.
void TrasPeer_ProcGetProxStatus(stru_TRAS_PEER_NODE *n, int64_t llNow) {
    if (n->ucProxyPreAssigned) {
        // Cleared before the attempt, so one notice gives one slot attempt. If that fails, state 1
        // runs out as for an unanswered request and a normal 2012 can follow.
        n->ucProxyPreAssigned = 0;
        n->ucProxyState = 1;
        n->llProxyTime = llNow;
        n->ucRefresh = 0;
        if (MakeRelaySlot(n, &n->struPreRelayAddr, &n->struPreRelayEnc, n->acPreRelayConnToken) == 0) {
            PEER_LOG(QUIL_LOG_INFO, "creat tcp slot ok by preget proxy");
        }
        return;
    }
    if (n->ucProxyState == 0) {
        // A relay is asked for when the node has no usable connection, or when relay mode is on
        // and the relay slot is missing.
        if (!n->ucUsable || (n->ucRelayMode && n->pstruRelaySlot.load() == nullptr)) {
            n->ucProxyState = 1;
            // The result is not needed: a request that could not be sent is treated like one
            // without an answer and repeated after the same wait.
            TrasPeer_GetProxySvr(n);
            ++n->ucProxyCount;
            n->llProxyTime = llNow;
        }
        return;
    }
    if (n->ucProxyState == 1) {
        // Up to the fifth request the wait is 12; for the sixth it is 6 * 8 + 12 = 60, for the
        // seventh 68.
        int64_t llWait = n->ucProxyCount <= kProxyShortWaits ? kProxyWaitS : n->ucProxyCount * kProxyStepS + kProxyWaitS;
        if (llNow - n->llProxyTime > llWait) {
            // Takes the handler back before a new request gets a new id, so a late answer to the
            // old one is not handled.
            Tras_TakeRspCbNode(n->uiProxySeqId);
            n->ucProxyState = 0;
        }
        return;
    }
    // After a refusal the wait counts from the request, not from the answer: 8 after the first
    // request, 40 after the fifth.
    if (llNow - n->llProxyTime > n->ucProxyCount * kProxyStepS) {
        n->ucProxyState = 0;
    }
}

// Handles the answer 2013 under the peer list lock, and frees pstruMsg on each way out. A non-zero
// code puts the node into state 3. Code 0 leaves the state alone, so if the body is refused or no
// slot can be made, the wait in state 1 runs out and a new request follows.
int TrasPeer_ParseGetProxySvrRsp(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    PeerListLock lock;
    stru_TRAS_PEER_NODE *n = TrasPeer_FindNodeBySeqId(uiSeqId);
    if (n == nullptr) {
        Kesta_Json_Delete(pstruMsg);
        return -1;
    }
    // An answer without CODE reads as -1 and is treated as a refusal.
    int iCode = Int(pstruMsg, "CODE", -1);
    int iRet = 0;
    char acHost[TRAS_PEER_DTOKEN_SIZE] = {};
    stru_QUIL_ADDR struAddr = {};
    stru_TRAS_ENC_INFO struEnc = {};
    if (iCode == 4407 || iCode == 5017) {
        AccGroupSeam_SetGroupSyncFlag(n->acGid, 0);
        n->ucProxyState = 3;
    } else if (iCode == 4602 || iCode == 4610) {
        uint8_t ucAwake = 0;
        // 4610 by itself means asleep; 4602 does so just for a device whose awake ability is read
        // and not 0.
        bool bAsleep = iCode == 4610 || (Cfg_GetDevAwakeAbility(n->acDid, &ucAwake) == 0 && ucAwake != 0);
        if (bAsleep) {
            n->ucApDirect = 0;
            n->ucRefresh = 1;
            // Only the change to asleep restarts the ticks and asks for a report. Repeated answers
            // for a sleeping device would otherwise push the delays in TrasPeer_ProcStatusCbFlag
            // back again and again.
            if (n->ucPresence != TRAS_PRESENCE_ASLEEP) {
                uint32_t uiTick = Quil_GetTickCount();
                n->uiPresenceTick = uiTick;
                n->uiSlotLossTick = uiTick;
                if (n->ucPresence == TRAS_PRESENCE_OFFLINE) {
                    n->ucWakePending = 0;
                }
                n->ucPresence = TRAS_PRESENCE_ASLEEP;
                n->ucReportPending = 1;
            }
        }
        n->ucProxyState = 3;
    } else if (iCode != 0) {
        n->ucProxyState = 3;
    } else {
        const ST_KESTA_JSON *pstruBody = Kesta_Json_GetObjectItem(pstruMsg, "BODY");
        const ST_KESTA_JSON *pstruInfo = Kesta_Json_GetObjectItem(pstruBody, "MediaInfo");
        char acToken[TRAS_PEER_TOKEN_SIZE] = {};
        TrasPeer_UserToken(acToken, sizeof(acToken));
        char acConnToken[TRAS_PEER_DID_SIZE] = {};
        // The relay is used only if the answer carries this user's token and this node's DID.
        // Without a token of our own there is nothing to compare with, so the answer is refused.
        if (pstruBody == nullptr || pstruInfo == nullptr || acToken[0] == '\0' ||
            std::strcmp(Text(pstruBody, "UserToken"), acToken) != 0 ||
            std::strncmp(Text(pstruBody, "DID"), n->acDid, TRAS_PEER_DID_MAX) != 0) {
            iRet = -1;
        } else if (!ResolveRelay(pstruInfo, &struAddr, acHost, sizeof(acHost))) {
            iRet = -1;
        } else {
            RelayValues(pstruInfo, &struEnc, acConnToken, sizeof(acConnToken));
            iRet = MakeRelaySlot(n, &struAddr, &struEnc, acConnToken);
        }
    }
    char acSafe[TRAS_PEER_DTOKEN_SIZE];
    PEER_LOG(QUIL_LOG_INFO, "diza %u recv rsp code %u prxoy %s:%u enctype %u", 0x2013u, static_cast<unsigned>(iCode),
             Tras_LogSafeText(acHost, acSafe, sizeof(acSafe)), struAddr.usPort,
             static_cast<unsigned>(struEnc.EncType));
    // Comes after the log line, which still reads EncType. The slot was given its own values in
    // MakeRelaySlot.
    Tras_EncInfoClear(&struEnc);
    Kesta_Json_Delete(pstruMsg);
    return iRet;
}

int TrasPeer_DoParseGetProxyNtf(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    // This side is an application, never a relay for others: the platform is told so.
    Tras_RspCommonNtcMsg(uiSeqId, 0x20, 0x15, 411);
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

// Checks the notice, answers it and stores the relay in the node; the connection itself is made by
// the next TrasPeer_ProcGetProxStatus. The message is freed here in every case.
int TrasPeer_DoParsePreGetProxyNtf(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    PeerListLock lock;
    const ST_KESTA_JSON *pstruBody = Kesta_Json_GetObjectItem(pstruMsg, "BODY");
    const char *pcDid = Text(pstruBody, "DID");
    stru_TRAS_PEER_NODE *n = pstruBody != nullptr ? TrasPeer_DoFindNode(pcDid) : nullptr;
    const ST_KESTA_JSON *pstruInfo = Kesta_Json_GetObjectItem(pstruBody, "MediaInfo");
    // The first failing check gives the code: 403 without a body, 414 for an unknown DID, 412 for
    // another group, 415 without MediaInfo.
    int iCode = 0;
    if (pstruBody == nullptr) {
        iCode = 403;
    } else if (n == nullptr) {
        iCode = 414;
    } else if (std::strncmp(Text(pstruBody, "GID"), n->acDToken, TRAS_PEER_DTOKEN_SIZE - 1) != 0) {
        iCode = 412;
    } else if (pstruInfo == nullptr) {
        iCode = 415;
    }
    // Sent before the host is resolved: code 0 tells that the notice was accepted, while a failed
    // lookup shows in the return value alone.
    Tras_RspCommonNtcMsg(uiSeqId, 0x20, 0x33, iCode);
    int iRet = iCode == 0 ? 0 : -1;
    if (iCode == 0) {
        char acHost[TRAS_PEER_DTOKEN_SIZE] = {};
        stru_QUIL_ADDR struAddr = {};
        if (ResolveRelay(pstruInfo, &struAddr, acHost, sizeof(acHost))) {
            n->struPreRelayAddr = struAddr;
            RelayValues(pstruInfo, &n->struPreRelayEnc, n->acPreRelayConnToken, sizeof(n->acPreRelayConnToken));
            // Set after address, cipher and token are stored, as the relay step reads all three
            // once it sees the flag. A second notice before that step replaces the first.
            n->ucProxyPreAssigned = 1;
        } else {
            iRet = -1;
        }
        char acSafe[TRAS_PEER_DTOKEN_SIZE];
        PEER_LOG(QUIL_LOG_INFO, "diza %u recv proxy ntc peerid %s addr %s:%u code %d", 0x2032u, n->acDid,
                 Tras_LogSafeText(acHost, acSafe, sizeof(acSafe)), struAddr.usPort, iRet);
    }
    Kesta_Json_Delete(pstruMsg);
    return iRet;
}
