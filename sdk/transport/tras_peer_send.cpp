// Sending to a peer (messages, custom data, stream packets), the status report step and the P2P status report.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cfg/devcfg_seam.h"
#include "event/event_seam.h"
#include "nvrcfg/nvrcfg_seam.h"
#include "transport/nq_core.h"
#include "transport/tras_nat.h"
#include "transport/tras_peer.h"

namespace {

// The application sets these callbacks while the transport may be running, so they are atomics and
// are loaded into a local before use.
std::atomic<PFUN_NQ_DeviceStatus> g_pfunStatus{nullptr};
std::atomic<int32_t> g_iStatusUserWord{0};
std::atomic<PFUN_NQ_DeviceP2pResult> g_pfunP2pResult{nullptr};
std::atomic<PFUN_NQ_LanSearch> g_pfunLanSearch{nullptr};

// The slot messages and custom data take: the relay slot in relay mode, else the in-use slot; NULL when the node is
// not usable.
stru_TRAS_SLOT *MsgSlot(stru_TRAS_PEER_NODE *n) {
    stru_TRAS_SLOT *pstruRelay = n->pstruRelaySlot;
    // The relay slot is taken without a look at ucUsable. A node in relay mode that has no relay
    // slot yet falls back to the in-use slot, which does need ucUsable.
    if (n->ucRelayMode && pstruRelay != nullptr) {
        return pstruRelay;
    }
    return n->ucUsable ? n->pstruInUseSlot.load() : nullptr;
}

// Frames one message into a pooled chunk (or a heap buffer above what a chunk holds) and queues it on the slot.
int FrameAndQueue(stru_TRAS_SLOT *s, uint8_t ucClass, uint8_t ucCmd, const uint8_t *pucBody, uint32_t uiLen,
                  bool bCipher) {
    // Returns -1 when the frame cannot be built, else the result of TrasP2PSlot_QueueSend. With
    // bCipher the body goes through the slot's struEnc; without it the frame is the plain head
    // followed by the body.
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    if (p == nullptr) {
        return -1;
    }
    int iFrame = bCipher ? Tras_MsgFrameLen(uiLen) : static_cast<int>(uiLen + TRAS_MSG_HEAD_LEN);
    // The plain head takes a 16-bit length: a body of 0x10000 would be announced as 0, so 0xFFFF
    // is the longest one taken.
    if (iFrame < 0 || (!bCipher && uiLen > 0xFFFF)) {
        return -1;
    }
    stru_TRAS_SOCK_BUF *pstruChunk = nullptr;
    uint8_t *pucOut = nullptr;
    // A frame of exactly TRAS_SOCK_BUF_SIZE still uses a chunk. When the pool yields none, the
    // message fails; there is no change over to the heap.
    if (iFrame <= TRAS_SOCK_BUF_SIZE) {
        pstruChunk = TrasBase_PopSockBuf();
        pucOut = pstruChunk != nullptr ? pstruChunk->aucData : nullptr;
    } else {
        pucOut = static_cast<uint8_t *>(malloc(static_cast<size_t>(iFrame)));
    }
    if (pucOut == nullptr) {
        return -1;
    }
    int iBuilt = -1;
    if (bCipher) {
        iBuilt = Tras_MsgBuildFrame(pucOut, static_cast<size_t>(iFrame), ucClass, ucCmd, pucBody, uiLen, &p->struEnc);
    } else {
        stru_TRAS_MSG_HEAD struHead;
        Tras_MsgHeadInit(&struHead, ucClass, ucCmd, static_cast<uint16_t>(uiLen));
        std::memcpy(pucOut, &struHead, sizeof(struHead));
        // pucBody may be null for an empty message, and memcpy must not be given it then.
        if (uiLen > 0) {
            std::memcpy(pucOut + TRAS_MSG_HEAD_LEN, pucBody, uiLen);
        }
        iBuilt = iFrame;
    }
    // The length queued is the one Tras_MsgBuildFrame returned, not the estimate the buffer was
    // sized by.
    int iResult = iBuilt < 0 ? -1 : TrasP2PSlot_QueueSend(s, pucOut, static_cast<uint32_t>(iBuilt), 0);
    // The buffer is given back here whether queuing worked or not, to where it came from:
    // pstruChunk is set just for pooled ones, and a chunk must not reach free().
    if (pstruChunk != nullptr) {
        TrasBase_PushSockBuf(pstruChunk);
    } else {
        free(pucOut);
    }
    return iResult;
}

}  // namespace

PFUN_NQ_DeviceStatus TrasPeer_GetStatusCb(void) { return g_pfunStatus.load(); }
int32_t TrasPeer_GetStatusUserWord(void) { return g_iStatusUserWord.load(); }
PFUN_NQ_LanSearch TrasPeer_GetLanSearchCb(void) { return g_pfunLanSearch.load(); }

int NQ_SetDeviceStatusCbFunc(PFUN_NQ_DeviceStatus pfunCb, int32_t iUserWord) {
    g_pfunStatus = pfunCb;
    g_iStatusUserWord = iUserWord;
    return 0;
}

// A null pointer switches the callback off; the 3388 report to the server goes out regardless.
int NQ_SetDeviceP2pResultCbFunc(PFUN_NQ_DeviceP2pResult pfunCb) {
    g_pfunP2pResult = pfunCb;
    return 0;
}

int NQ_SetLanSearchCallback(PFUN_NQ_LanSearch pfunCb) {
    g_pfunLanSearch = pfunCb;
    return 0;
}

// This side's result of the last NAT test (0 until one has ended).
uint8_t TrasPeer_LocalNatType(void) { return TrasNat_LocalNatType(); }
uint8_t TrasPeer_LocalConeType(void) { return TrasNat_LocalConeType(); }

// Messages are built with the slot's cipher. An empty body is allowed, and pcBody may be null just
// for that. Callers such as TrasPeer_GetNetInfo count a result of 1 or more as sent.
int TrasPeer_DoSendMsg(stru_TRAS_PEER_NODE *n, uint8_t ucClass, uint8_t ucCmd, const char *pcBody, uint32_t uiLen) {
    if (pcBody == nullptr && uiLen > 0) {
        return -1;
    }
    stru_TRAS_SLOT *s = MsgSlot(n);
    if (s == nullptr) {
        return -1;
    }
    return FrameAndQueue(s, ucClass, ucCmd, reinterpret_cast<const uint8_t *>(pcBody), uiLen, true);
}

// Same slot choice as for messages, but framed without the cipher, which limits the data to 0xFFFF
// bytes.
int TrasPeer_DoSendCustomData(stru_TRAS_PEER_NODE *n, const uint8_t *pucData, uint32_t uiLen) {
    if (n == nullptr || (pucData == nullptr && uiLen > 0)) {
        return -1;
    }
    stru_TRAS_SLOT *s = MsgSlot(n);
    if (s == nullptr) {
        return -1;
    }
    return FrameAndQueue(s, TRAS_CLASS_CUSTOM, TRAS_CMD_CUSTOM, pucData, uiLen, false);
}

// Stream packets are passed on as they come, with no frame added here. The first fitting case
// decides: relay mode with a relay slot, then a usable UDP slot, then the usable in-use slot.
int TrasPeer_SendStreamData(stru_TRAS_PEER_NODE *n, const uint8_t *pucData, uint32_t uiLen) {
    if (n == nullptr || pucData == nullptr || uiLen == 0) {
        return -1;
    }
    stru_TRAS_SLOT *pstruInUse = n->pstruInUseSlot;
    // In relay mode messages take the relay slot, whereas stream packets stay on the in-use slot,
    // here without a test of ucUsable.
    if (n->ucRelayMode && n->pstruRelaySlot.load() != nullptr) {
        return pstruInUse != nullptr ? TrasP2PSlot_QueueSend(pstruInUse, pucData, uiLen, 0) : -1;
    }
    stru_TRAS_SLOT *pstruUdp = n->pstruUdpSlot;
    if (n->ucUdpUsable && pstruUdp != nullptr) {
        // UDP bypasses the send queue that the other two cases use.
        return TrasP2PSlot_SendDirect(pstruUdp, pucData, uiLen);
    }
    if (n->ucUsable && pstruInUse != nullptr) {
        return TrasP2PSlot_QueueSend(pstruInUse, pucData, uiLen, 0);
    }
    return -1;
}

void TrasPeer_SendP2PStatus(stru_TRAS_PEER_NODE *n) {
    if (!n->ucP2PReportPending) {
        return;
    }
    // Cleared before anything is sent, so each request for a report gives one attempt; a failed
    // send is not repeated.
    n->ucP2PReportPending = 0;
    uint32_t uiStatus = 0;
    uint32_t uiType = 0;
    stru_TRAS_SLOT *s = n->pstruInUseSlot;
    if (n->ucUsable && s != nullptr) {
        // P2PType is a sum: 1 or 4 for a local or NAT in-use slot, plus 2 or 8 for a local or
        // other UDP slot. Local on both gives 3, NAT on both 12, and a relay in use with a NAT UDP
        // slot 8. A relay alone leaves status and type at 0.
        uint8_t ucType = TrasSlot_Part(s)->ucType;
        if (ucType == TRAS_SLOT_LOCAL) {
            uiStatus = 1;
            uiType = 1;
        } else if (ucType == TRAS_SLOT_NAT) {
            uiStatus = 1;
            uiType = 4;
        }
    }
    stru_TRAS_SLOT *pstruUdp = n->pstruUdpSlot;
    if (n->ucUdpUsable && pstruUdp != nullptr) {
        uiStatus = 1;
        uiType += TrasSlot_Part(pstruUdp)->ucType == TRAS_SLOT_LOCAL ? 2 : 8;
    }
    uint8_t ucLocalNat = TrasPeer_LocalNatType();
    ST_KESTA_JSON *pstruMsg = Kesta_Json_CreateObject();
    ST_KESTA_JSON *pstruBody = Kesta_Json_CreateObject();
    if (pstruMsg != nullptr && pstruBody != nullptr) {
        Kesta_Json_AddItemToObject(pstruMsg, "METHOD", Kesta_Json_CreateString("3388"));
        Kesta_Json_AddItemToObject(pstruMsg, "SEQID", Kesta_Json_CreateStrWithNum(Quil_GetSessionId()));
        Kesta_Json_AddItemToObject(pstruBody, "P2PStatus", Kesta_Json_CreateStrWithNum(uiStatus));
        Kesta_Json_AddItemToObject(pstruBody, "P2PType", Kesta_Json_CreateStrWithNum(uiType));
        Kesta_Json_AddItemToObject(pstruBody, "PeerNatType", Kesta_Json_CreateStrWithNum(n->ucPeerNatType));
        Kesta_Json_AddItemToObject(pstruBody, "LocalNatType", Kesta_Json_CreateStrWithNum(ucLocalNat));
        Kesta_Json_AddItemToObject(pstruBody, "DID", Kesta_Json_CreateString(n->acDid));
        Kesta_Json_AddItemToObject(pstruMsg, "BODY", pstruBody);
        // The body now belongs to the message. Without this the two deletes at the end would free
        // it twice.
        pstruBody = nullptr;
        char *pcText = Kesta_Json_Print(pstruMsg);
        if (pcText != nullptr) {
            int iRet = Tras_SendMsgByName(TRAS_LINK_SERVER_NAME, 0x33, 0x88, pcText,
                                          static_cast<uint32_t>(std::strlen(pcText)));
            PEER_LOG(QUIL_LOG_INFO, "diza %u send msg %s to server %d", 0x3388u, pcText, iRet);
            Kesta_Json_DePrint(pcText);
        }
    }
    Kesta_Json_Delete(pstruBody);
    Kesta_Json_Delete(pstruMsg);
    // Reached even when the JSON could not be built, so the application hears the result
    // independently of the server.
    PFUN_NQ_DeviceP2pResult pfun = g_pfunP2pResult.load();
    if (pfun != nullptr) {
        pfun(n->acDid, uiStatus, ucLocalNat, n->ucPeerNatType);
    }
}

// Works off the node's pending flags: the P2P report, then the status, the wake event and the log
// line. The P2P report comes before the callback test and so needs no status callback. The other
// flags stay set while there is none and are handled once one is installed.
void TrasPeer_ProcStatusCbFlag(stru_TRAS_PEER_NODE *n) {
    TrasPeer_SendP2PStatus(n);
    PFUN_NQ_DeviceStatus pfunStatus = g_pfunStatus.load();
    if (pfunStatus == nullptr || (!n->ucReportPending && !n->ucP2PLogPending && !n->ucWakePending)) {
        return;
    }
    char acName[TRAS_PEER_DID_SIZE + QUIL_ADDR_TEXT_LEN] = {};
    TrasPeer_Name(n, acName, sizeof(acName));
    // Ticks are unsigned 32-bit values, so the differences below stay right across a wrap of the
    // counter.
    uint32_t uiNow = Quil_GetTickCount();
    bool bReported = false;
    if (n->ucReportPending) {
        // A sleeping device is reported by its presence even when its slot is usable.
        if (n->ucUsable && n->ucPresence != TRAS_PRESENCE_ASLEEP) {
            DevCfgSeam_SetPeerDevCanUseStatus(acName, n->acGid, n->ucOVFlag, n->ucApDirect, 1);
            pfunStatus(n->acGid, acName, TRAS_STATUS_USABLE);
            cfg_OnPeerDeviceStatusChange(acName, TRAS_STATUS_USABLE);
            PEER_LOG(QUIL_LOG_INFO, "device %s slot can use", acName);
            bReported = true;
        } else if (!n->ucWakePending && n->ucPresence == TRAS_PRESENCE_OFFLINE &&
                   uiNow - n->uiSlotLossTick < TRAS_OFFLINE_DELAY_MS) {
            // The slot may come back: wait before telling the application the device is gone.
        } else {
            DevCfgSeam_SetPeerDevCanUseStatus(acName, n->acGid, n->ucOVFlag, n->ucApDirect, 0);
            cfg_OnPeerDeviceStatusChange(acName, n->ucPresence);
            pfunStatus(n->acGid, acName, n->ucPresence);
            PEER_LOG(QUIL_LOG_INFO, "device %s online status %u", acName, n->ucPresence);
            bReported = true;
        }
        if (bReported) {
            n->ucReportPending = 0;
            stru_TRAS_SLOT *s = n->pstruInUseSlot;
            if (s != nullptr && TrasSlot_Part(s)->ucType != TRAS_SLOT_RELAY) {
                // Picked up further down in this same call, so a status report over a slot that is
                // no relay also gives the P2P log line.
                n->ucP2PLogPending = 1;
            }
        }
    }
    if (n->ucWakePending && uiNow - n->uiPresenceTick >= TRAS_WAKE_DELAY_MS) {
        n->ucWakePending = 0;
        bool bOn = n->ucPresence == TRAS_PRESENCE_ONLINE || n->ucPresence == TRAS_PRESENCE_ASLEEP;
        // An offline device whose slot is still usable gives no event, and its wake flag is used
        // up all the same.
        if (bOn || (n->ucPresence == TRAS_PRESENCE_OFFLINE && !n->ucUsable)) {
            uint32_t uiEvent = bOn ? TRAS_WAKE_EVENT_ON : TRAS_WAKE_EVENT_OFF;
            Event_NotifyNewIotEvent(n->acDid, TRAS_WAKE_IOT_TYPE, uiEvent);
            PEER_LOG(QUIL_LOG_INFO, "device %s ntc new iot %u event %u", acName, TRAS_WAKE_IOT_TYPE, uiEvent);
        }
    }
    if (n->ucP2PLogPending) {
        stru_TRAS_SLOT *pstruUdp = n->pstruUdpSlot;
        unsigned uiP2P = (n->ucUdpUsable || bReported) ? 1u : 0u;
        stru_TRAS_BASE *b = TrasBase_PeekBase();
        PEER_LOG(QUIL_LOG_INFO, "device %s udpslot %p p2p status %u, local NatType:%u, ConeType:%u, NetType:%d",
                 acName, static_cast<void *>(pstruUdp), uiP2P, TrasPeer_LocalNatType(), TrasPeer_LocalConeType(),
                 b != nullptr ? TRAS_FLAG_GET(b->ucNetType) : 0);
        n->ucP2PLogPending = 0;
    }
}
