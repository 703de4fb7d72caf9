// Stream channel records, the channel list, the requester operations and the class-0x21 signalling. Packets are in
// tras_stream_channel_pkt.cpp.
#include "transport/tras_stream_channel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "media/md_stream_des.h"
#include "quil.h"
#include "transport/peer_seam.h"
#include "transport/stream_seam.h"
#include "transport/tras_peer.h"
#include "transport/tras_peer_util.h"
#include "transport/tras_stream_channel_internal.h"

// A macro rather than a function, so that __func__ and __LINE__ name the place that logs.
#define CHAN_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "TRAS_TASK", (level), __VA_ARGS__)

namespace {

int DefaultSendStream(stru_TRAS_PEER_NODE *n, const uint8_t *pucData, uint32_t uiLen) {
    return TrasPeer_SendStreamData(n, pucData, uiLen);
}
const char *DefaultPeerDid(stru_TRAS_PEER_NODE *n) { return n != nullptr ? n->acDid : ""; }
int DefaultIsLegacy(stru_TRAS_PEER_NODE *n) { return n != nullptr && n->ucOVFlag == 1 ? 1 : 0; }
// The encryption data belongs to the node's in-use slot, so there is none without such a slot. The
// result points into that slot's state record and is good only as long as the record is.
stru_TRAS_ENC_INFO *DefaultPeerEnc(stru_TRAS_PEER_NODE *n) {
    if (n == nullptr) return nullptr;
    stru_TRAS_SLOT *s = n->pstruInUseSlot;
    stru_TRAS_P2P_SLOT *p = s != nullptr ? TrasSlot_Part(s) : nullptr;
    return p != nullptr ? &p->struEnc : nullptr;
}

// Filled by position, so the order must match the fields of stru_TRAS_CHAN_WIRE.
constexpr stru_TRAS_CHAN_WIRE kDefaultWire = {DefaultSendStream, DefaultPeerDid, DefaultIsLegacy, DefaultPeerEnc};
// TrasStreamChannel_SetWire rewrites this without taking the channel lock, so the wire has to be
// set before channels are at work.
stru_TRAS_CHAN_WIRE g_struWire = kDefaultWire;

// Command byte for the channel's stream packets, not for its requests: a recording is requested
// with 0x12 but its packets carry 0x11. Log file, picture and sound file channels share the
// default 0x12.
uint8_t PacketCmdOf(uint8_t ucKind) {
    switch (ucKind) {
        case TRAS_CHAN_LIVE:
            return 0x10;
        case TRAS_CHAN_RECORD:
            return 0x11;
        case TRAS_CHAN_PUSH:
            return 0x13;
        case TRAS_CHAN_TLPS:
            return 0x15;
        default:
            return 0x12;
    }
}

uint8_t AckKindOf(uint8_t ucKind) {
    switch (ucKind) {
        case TRAS_CHAN_LIVE:
            return TRAS_RX_ACK_LIVE;
        case TRAS_CHAN_RECORD:
            return TRAS_RX_ACK_RECORD;
        case TRAS_CHAN_TLPS:
            return TRAS_RX_ACK_TLPS;
        case TRAS_CHAN_PUSH:
            return TRAS_RX_ACK_PUSH;
        default:
            return TRAS_RX_ACK_FILE;
    }
}

// Push and file channels fall through to the live mode as well.
uint8_t RxModeOf(uint8_t ucKind) {
    if (ucKind == TRAS_CHAN_RECORD) return TRAS_RX_RECORD;
    if (ucKind == TRAS_CHAN_TLPS) return TRAS_RX_TLPS;
    return TRAS_RX_LIVE;
}

// Clears the record and sets it up for its kind. The memset drops pointers without freeing them,
// so the record must be fresh from calloc or have gone through TrasStreamChannel_Release.
void Defaults(stru_TRAS_STREAM_CHANNEL *c, uint8_t ucKind, uint8_t ucRole, uint16_t usChanId) {
    // The record is already linked into the channel list; its node is carried across the memset,
    // or the list would break at this point.
    stru_QUIL_LIST_NODE struNode = c->struNode;
    std::memset(static_cast<void *>(c), 0, sizeof(*c));
    c->struNode = struNode;
    TrasStreamChannel_StateInit(&c->struSt, ucKind, usChanId);
    c->ucRole = ucRole;
    c->ucPktCmd = PacketCmdOf(ucKind);
    TrasStreamRx_SeqInit(&c->struSeq, AckKindOf(ucKind), usChanId);
    TrasStreamRx_Init(&c->struRx, RxModeOf(ucKind), usChanId);
    c->struFile.usChanId = usChanId;
    // The send window is 108 for push, 16 for a sound file and 72 for the rest. The time below can
    // be replaced later by the peer through Vod 7 in VodControl.
    c->struTx.usWindow = ucKind == TRAS_CHAN_PUSH ? 108 : (ucKind == TRAS_CHAN_SOUNDFILE ? 16 : 72);
    c->struTx.uiTtlMs = ucKind == TRAS_CHAN_SOUNDFILE ? 100 : 1000;
}

// ---- JSON helpers: numbers go out as strings ----

bool AddText(ST_KESTA_JSON *o, const char *pcName, const char *pcText) {
    // A null text goes out as an empty string, so the field is present in the message either way.
    ST_KESTA_JSON *i = Kesta_Json_CreateString(pcText != nullptr ? pcText : "");
    if (i == nullptr) return false;
    // The object owns the item only once it has been added; after a failed add it must be deleted
    // here.
    if (Kesta_Json_AddItemToObject(o, pcName, i) != 0) {
        Kesta_Json_Delete(i);
        return false;
    }
    return true;
}

// The number passes through a double, which holds each 32-bit value exactly, so ids, sizes and
// times lose nothing on the way.
bool AddNum(ST_KESTA_JSON *o, const char *pcName, double d) {
    ST_KESTA_JSON *i = Kesta_Json_CreateStrWithNum(d);
    if (i == nullptr) return false;
    if (Kesta_Json_AddItemToObject(o, pcName, i) != 0) {
        Kesta_Json_Delete(i);
        return false;
    }
    return true;
}

using peerutil::Int;
using peerutil::Text;

using peerutil::CopyText;

}  // namespace

// ---- wire and lock ----

void TrasStreamChannel_SetWire(const stru_TRAS_CHAN_WIRE *pstruWire) {
    // Each call starts from the defaults, so a null field falls back to the built-in function and
    // nothing from an earlier wire remains. A null pstruWire restores the defaults as a whole.
    g_struWire = kDefaultWire;
    if (pstruWire == nullptr) return;
    if (pstruWire->pfunSendStream != nullptr) g_struWire.pfunSendStream = pstruWire->pfunSendStream;
    if (pstruWire->pfunPeerDid != nullptr) g_struWire.pfunPeerDid = pstruWire->pfunPeerDid;
    if (pstruWire->pfunIsLegacy != nullptr) g_struWire.pfunIsLegacy = pstruWire->pfunIsLegacy;
    if (pstruWire->pfunPeerEnc != nullptr) g_struWire.pfunPeerEnc = pstruWire->pfunPeerEnc;
}

stru_TRAS_ENC_INFO *TrasChan_PeerEnc(stru_TRAS_PEER_NODE *n) { return g_struWire.pfunPeerEnc(n); }

int TrasChan_SendStream(stru_TRAS_PEER_NODE *n, const uint8_t *pucData, uint32_t uiLen) {
    return g_struWire.pfunSendStream(n, pucData, uiLen);
}

// Turns a null name into an empty one, so callers can copy the result without a test.
const char *TrasChan_PeerDid(stru_TRAS_PEER_NODE *n) {
    const char *pc = g_struWire.pfunPeerDid(n);
    return pc != nullptr ? pc : "";
}

int TrasChan_IsLegacy(stru_TRAS_PEER_NODE *n) { return g_struWire.pfunIsLegacy(n); }

// Does nothing while there is no base. Lock and unlock each look the base up again, so it must not
// appear or go away between the two.
void TrasStreamChannel_Lock(void) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b != nullptr) Quil_MutexLock(b->hChannelListMutex);
}

void TrasStreamChannel_UnLock(void) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b != nullptr) Quil_MutexUnLock(b->hChannelListMutex);
}

// ---- records ----

stru_TRAS_STREAM_CHANNEL *TrasStreamChannel_Create(uint8_t ucKind, uint8_t ucRole, uint16_t usChanId) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr) return nullptr;
    // Callers such as NewRequest already hold this lock, and TrasStreamChannel_Release takes it
    // again from inside a step, so the mutex has to let the same thread enter more than once.
    ChanListLock lock;
    stru_QUIL_LIST_ITER it = {};
    stru_TRAS_STREAM_CHANNEL *c = nullptr;
    for (auto *p = static_cast<stru_TRAS_STREAM_CHANNEL *>(Quil_ListLoopHead(&b->struStreamChannels, &it));
         p != nullptr; p = static_cast<stru_TRAS_STREAM_CHANNEL *>(Quil_ListLoopNext(&b->struStreamChannels, &it))) {
        // Released records stay in the list with ucUsed at 0 and are reused first, so the list
        // grows only when each record in it is taken.
        if (p->struSt.ucUsed == 0) {
            c = p;
            break;
        }
    }
    if (c == nullptr) {
        c = static_cast<stru_TRAS_STREAM_CHANNEL *>(std::calloc(1, sizeof(stru_TRAS_STREAM_CHANNEL)));
        if (c == nullptr) {
            CHAN_LOG(QUIL_LOG_ERR, "chanid %u malloc channel err", usChanId);
            return nullptr;
        }
        // Set before the node is linked, so the list never holds a node without its channel.
        // Defaults and TrasStreamChannel_Release save the node as a whole and so keep this
        // pointer.
        c->struNode.pvOwner = c;
        Quil_List_NodeAddTail(&b->struStreamChannels, &c->struNode);
    }
    Defaults(c, ucKind, ucRole, usChanId);
    CHAN_LOG(QUIL_LOG_INFO, "Create channel[%u] [%p] stream[%p] media %u stream type %u", usChanId,
             static_cast<void *>(c), static_cast<void *>(&c->struRx), ucKind, ucRole);
    return c;
}

// Looks up a channel by peer and id together, since ids are counted per side and two peers may use
// the same one. The lock ends on return, so a caller that goes on using the record should hold it
// itself, as TrasStreamChannel_DoProcMsg does.
stru_TRAS_STREAM_CHANNEL *TrasStreamChannel_Find(stru_TRAS_PEER_NODE *pstruPeer, uint16_t usChanId) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr || pstruPeer == nullptr) return nullptr;
    ChanListLock lock;
    stru_QUIL_LIST_ITER it = {};
    for (auto *p = static_cast<stru_TRAS_STREAM_CHANNEL *>(Quil_ListLoopHead(&b->struStreamChannels, &it));
         p != nullptr; p = static_cast<stru_TRAS_STREAM_CHANNEL *>(Quil_ListLoopNext(&b->struStreamChannels, &it))) {
        if (p->struSt.ucUsed == 1 && p->pstruPeer == pstruPeer && p->struSt.usChanId == usChanId) return p;
    }
    return nullptr;
}

// Lets each part of the record free what it holds, then clears the rest. The record itself stays
// in the list for reuse, and the memset is what marks it free by setting ucUsed to 0. Pointers to
// the channel stay readable but find an empty record.
void TrasStreamChannel_Release(stru_TRAS_STREAM_CHANNEL *c) {
    if (c == nullptr) return;
    ChanListLock lock;
    TrasStreamRx_SeqRelease(&c->struSeq);
    TrasStreamRx_Release(&c->struRx);
    TrasStreamRx_FileRelease(&c->struFile);
    TrasChanTx_Release(c);
    TrasChanPush_Release(c);
    // Kept for the same reason as in Defaults: the record is still linked.
    stru_QUIL_LIST_NODE struNode = c->struNode;
    std::memset(static_cast<void *>(c), 0, sizeof(*c));
    c->struNode = struNode;
}

void TrasStreamChannel_CloseByPeer(stru_TRAS_PEER_NODE *pstruPeer) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr || pstruPeer == nullptr) return;
    ChanListLock lock;
    stru_QUIL_LIST_ITER it = {};
    for (auto *p = static_cast<stru_TRAS_STREAM_CHANNEL *>(Quil_ListLoopHead(&b->struStreamChannels, &it));
         p != nullptr; p = static_cast<stru_TRAS_STREAM_CHANNEL *>(Quil_ListLoopNext(&b->struStreamChannels, &it))) {
        // Only marks the channels; the closing is left to the next TrasStreamChannel_StepAll,
        // which runs the state step for each of them.
        if (p->struSt.ucUsed == 1 && p->pstruPeer == pstruPeer) p->struSt.ucEvent = TRAS_CHAN_EV_FAIL;
    }
}

void TrasStreamChannel_ReleaseAll(void) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr) return;
    ChanListLock lock;
    stru_QUIL_LIST_ITER it = {};
    for (auto *p = static_cast<stru_TRAS_STREAM_CHANNEL *>(Quil_ListLoopHead(&b->struStreamChannels, &it));
         p != nullptr; p = static_cast<stru_TRAS_STREAM_CHANNEL *>(Quil_ListLoopNext(&b->struStreamChannels, &it))) {
        // Releasing keeps the list node intact, so the loop can go on from this record.
        if (p->struSt.ucUsed != 0) TrasStreamChannel_Release(p);
    }
}

void TrasStreamChannel_DestroyAll(void) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr) return;
    ChanListLock lock;
    // Each record is unlinked before it is released and freed, so the list holds no node whose
    // memory is gone. Unlike TrasStreamChannel_ReleaseAll, this leaves the list empty.
    while (auto *c = static_cast<stru_TRAS_STREAM_CHANNEL *>(Quil_list_NodeRmvHead(&b->struStreamChannels))) {
        TrasStreamChannel_Release(c);
        std::free(c);
    }
}

// ---- signalling out ----

int TrasChan_SendJson(stru_TRAS_PEER_NODE *n, uint8_t ucCmd, uint32_t uiSeqId, ST_KESTA_JSON *pstruBody) {
    // The body is taken over from here on: each path below either hands it to the message or
    // deletes it, so callers must not touch it after the call. The result is -1 without a body, -2
    // if the message can't be built, and otherwise what TrasPeer_SendMsg returns.
    if (pstruBody == nullptr) return -1;
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    char acMethod[8];
    // The class and command become four hex digits, so command 0x1E of class 0x21 gives "211E".
    std::snprintf(acMethod, sizeof(acMethod), "%02X%02X", TRAS_CLASS_STREAM_CTRL, ucCmd);
    if (o == nullptr || !AddText(o, "METHOD", acMethod) || !AddNum(o, "SEQID", uiSeqId) ||
        Kesta_Json_AddItemToObject(o, "BODY", pstruBody) != 0) {
        Kesta_Json_Delete(o);
        // The body goes separately because it was not attached: adding it is the last condition of
        // the chain, so a failure means it was not reached or was refused.
        Kesta_Json_Delete(pstruBody);
        return -2;
    }
    char *pcText = Kesta_Json_Print(o);
    Kesta_Json_Delete(o);
    if (pcText == nullptr) return -2;
    int iRet = TrasPeer_SendMsg(n, TRAS_CLASS_STREAM_CTRL, ucCmd, pcText, static_cast<uint32_t>(std::strlen(pcText)));
    Kesta_Json_DePrint(pcText);
    return iRet;
}

int TrasStreamChannel_SendClose(stru_TRAS_PEER_NODE *pstruPeer, uint16_t usChanId, int iCode) {
    ST_KESTA_JSON *pstruBody = Kesta_Json_CreateObject();
    if (pstruBody == nullptr || !AddNum(pstruBody, "ChannelID", usChanId) || !AddNum(pstruBody, "Code", iCode)) {
        Kesta_Json_Delete(pstruBody);
        return -1;
    }
    // Only a message that could not be built counts as an error. A failed send also returns 0, so
    // the result does not tell whether the peer got the close.
    return TrasChan_SendJson(pstruPeer, 0x1E, Quil_GetSessionId(), pstruBody) == -2 ? -1 : 0;
}

// Returns the result of TrasChan_SendJson, where FileAnswer treats 0 or less as a failure; -1 also
// stands for a body that could not be built.
int TrasChan_SendVod(stru_TRAS_STREAM_CHANNEL *c, int iVod, int iParam) {
    ST_KESTA_JSON *pstruBody = Kesta_Json_CreateObject();
    if (pstruBody == nullptr || !AddNum(pstruBody, "ChannelID", c->struSt.usChanId) ||
        !AddNum(pstruBody, "Vod", iVod) || !AddNum(pstruBody, "Param", iParam)) {
        Kesta_Json_Delete(pstruBody);
        return -1;
    }
    return TrasChan_SendJson(c->pstruPeer, 0x1C, Quil_GetSessionId(), pstruBody);
}

int TrasChan_SendScale(stru_TRAS_STREAM_CHANNEL *c, int iScale, uint32_t uiSeekTime, double dSpeed) {
    ST_KESTA_JSON *pstruBody = Kesta_Json_CreateObject();
    ST_KESTA_JSON *pstruSpeed = Kesta_Json_CreateNumber(dSpeed);
    // Speed is added last in this chain. If a step fails, the number is therefore not yet part of
    // the body, and both have to be deleted. Unlike the other fields it goes out as a real JSON
    // number.
    bool bOk = pstruBody != nullptr && pstruSpeed != nullptr && AddNum(pstruBody, "ChannelID", c->struSt.usChanId) &&
               AddNum(pstruBody, "Vod", 8) && AddNum(pstruBody, "Scale", iScale) &&
               Kesta_Json_AddItemToObject(pstruBody, "Speed", pstruSpeed) == 0;
    if (!bOk) {
        Kesta_Json_Delete(pstruSpeed);
        Kesta_Json_Delete(pstruBody);
        return -1;
    }
    // Added on its own because the body owns the Speed item by now; deleting both on a failure
    // here would free that item twice.
    if (!AddNum(pstruBody, "SeekTime", uiSeekTime)) {
        Kesta_Json_Delete(pstruBody);
        return -1;
    }
    return TrasChan_SendJson(c->pstruPeer, 0x1C, Quil_GetSessionId(), pstruBody);
}

// ---- requester operations ----

namespace {

// Counter increment, record and the first request fields, all under the lock the caller holds.
stru_TRAS_STREAM_CHANNEL *NewRequest(stru_TRAS_PEER_NODE *n, uint8_t ucKind, uint8_t ucRole) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr || n == nullptr) return nullptr;
    // Ids run from 1 to 65535 and then start at 1 again: 65535 + 1 is cut to 0, which becomes 1.
    // Zero is kept out because the request functions return it for failure.
    b->usStreamId = static_cast<uint16_t>(b->usStreamId + 1);
    if (b->usStreamId == 0) b->usStreamId = 1;
    stru_TRAS_STREAM_CHANNEL *c = TrasStreamChannel_Create(ucKind, ucRole, b->usStreamId);
    if (c == nullptr) return nullptr;
    c->pstruPeer = n;
    // The peer's name is copied into the record, so the status hooks can be given it without going
    // through the node.
    CopyText(c->acDid, sizeof(c->acDid), TrasChan_PeerDid(n), TRAS_CHAN_DID_SIZE - 1);
    return c;
}

// Returns either a body that holds the channel id or null with nothing left to free, so callers
// have a single case to test.
ST_KESTA_JSON *BodyWithId(const stru_TRAS_STREAM_CHANNEL *c) {
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    if (o != nullptr && !AddNum(o, "ChannelID", c->struSt.usChanId)) {
        Kesta_Json_Delete(o);
        return nullptr;
    }
    return o;
}

// Sends the request; a send that went nowhere closes the channel at the next step.
uint16_t SendRequest(stru_TRAS_STREAM_CHANNEL *c, uint8_t ucCmd, ST_KESTA_JSON *pstruBody, uint32_t uiSeqId) {
    // An answer is accepted only while this event stands, see bWaiting in
    // TrasStreamChannel_DoProcMsg. The caller holds the channel lock, so the answer can't be
    // handled before this function is done.
    c->struSt.ucEvent = TRAS_CHAN_EV_REQ_SENT;
    int iRet = TrasChan_SendJson(c->pstruPeer, ucCmd, uiSeqId, pstruBody);
    // A result of 0 counts as a failure too. The record is not released here; the FAIL event
    // leaves that to the next step.
    if (iRet <= 0) {
        CHAN_LOG(QUIL_LOG_ERR, "chanid %u send requst %02X err %d", c->struSt.usChanId, ucCmd, iRet);
        c->struSt.ucEvent = TRAS_CHAN_EV_FAIL;
        return 0;
    }
    return c->struSt.usChanId;
}

}  // namespace

// The lock is held from taking the record to the end of the send. Returns the channel id, or 0 on
// failure. If something fails once the record exists, the FAIL event is set and
// TrasStreamChannel_StepAll clears it away; the other request functions work the same way.
uint16_t TrasStreamChannel_CreatLiveStream(stru_TRAS_PEER_NODE *pstruPeer, int32_t iChannelNum, int32_t iCamId,
                                           int32_t iStreamId, int32_t iAudioFlag, int32_t iAudioId) {
    ChanListLock lock;
    stru_TRAS_STREAM_CHANNEL *c = NewRequest(pstruPeer, TRAS_CHAN_LIVE, TRAS_CHAN_ROLE_RECEIVER);
    if (c == nullptr) return 0;
    c->iChannelNum = iChannelNum;
    c->iCamId = iCamId;
    c->iStreamId = iStreamId;
    c->ucAudioFlag = static_cast<uint8_t>(iAudioFlag);
    c->iAudioId = iAudioId;
    ST_KESTA_JSON *o = BodyWithId(c);
    if (o == nullptr || !AddNum(o, "ChannelNum", iChannelNum) || !AddNum(o, "CamID", iCamId) ||
        !AddNum(o, "StreamID", iStreamId) || !AddNum(o, "AudioFlag", iAudioFlag) || !AddNum(o, "AudioID", iAudioId)) {
        Kesta_Json_Delete(o);
        c->struSt.ucEvent = TRAS_CHAN_EV_FAIL;
        return 0;
    }
    return SendRequest(c, 0x10, o, Quil_GetSessionId());
}

uint16_t TrasStreamChannel_CreatRecordStream(stru_TRAS_PEER_NODE *pstruPeer, int32_t iChannelNum, int32_t iCamId,
                                             const char *pcPlayTime, int32_t iDownFlag) {
    ChanListLock lock;
    stru_TRAS_STREAM_CHANNEL *c = NewRequest(pstruPeer, TRAS_CHAN_RECORD, TRAS_CHAN_ROLE_RECEIVER);
    if (c == nullptr) return 0;
    c->iChannelNum = iChannelNum;
    c->iCamId = iCamId;
    c->ucDownFlag = static_cast<uint8_t>(iDownFlag);
    // The request below sends this stored copy rather than the argument, so a text that is too
    // long is cut alike in the record and in the message.
    CopyText(c->acPlayTime, sizeof(c->acPlayTime), pcPlayTime, TRAS_CHAN_PLAYTIME_MAX);
    ST_KESTA_JSON *o = BodyWithId(c);
    if (o == nullptr || !AddNum(o, "ChannelNum", iChannelNum) || !AddNum(o, "CamID", iCamId) ||
        !AddNum(o, "DownFlag", iDownFlag) || !AddText(o, "PlayTime", c->acPlayTime)) {
        Kesta_Json_Delete(o);
        c->struSt.ucEvent = TRAS_CHAN_EV_FAIL;
        return 0;
    }
    return SendRequest(c, 0x12, o, Quil_GetSessionId());
}

uint16_t TrasStreamChannel_CreatTlpsStream(stru_TRAS_PEER_NODE *pstruPeer, const char *pcPlayTime,
                                           uint32_t uiInterval) {
    ChanListLock lock;
    stru_TRAS_STREAM_CHANNEL *c = NewRequest(pstruPeer, TRAS_CHAN_TLPS, TRAS_CHAN_ROLE_RECEIVER);
    if (c == nullptr) return 0;
    c->uiInterval = uiInterval;
    CopyText(c->acPlayTime, sizeof(c->acPlayTime), pcPlayTime, TRAS_CHAN_PLAYTIME_MAX);
    ST_KESTA_JSON *o = BodyWithId(c);
    // There is no camera argument: iCamId is still 0 from Defaults, and that is what goes out.
    if (o == nullptr || !AddNum(o, "CamID", c->iCamId) || !AddNum(o, "Interval", uiInterval) ||
        !AddText(o, "PlayTime", c->acPlayTime)) {
        Kesta_Json_Delete(o);
        c->struSt.ucEvent = TRAS_CHAN_EV_FAIL;
        return 0;
    }
    return SendRequest(c, 0x20, o, Quil_GetSessionId());
}

uint16_t TrasStreamChannel_CreatLogFileStream(stru_TRAS_PEER_NODE *pstruPeer, const char *pcFolder) {
    ChanListLock lock;
    stru_TRAS_STREAM_CHANNEL *c = NewRequest(pstruPeer, TRAS_CHAN_LOGFILE, TRAS_CHAN_ROLE_RECEIVER);
    if (c == nullptr) return 0;
    // The folder is not part of the request. FileAnswer uses it later to place the file when the
    // peer names it.
    CopyText(c->acFolder, sizeof(c->acFolder), pcFolder, TRAS_RX_PATH_LEN - 1);
    ST_KESTA_JSON *o = BodyWithId(c);
    if (o == nullptr) {
        c->struSt.ucEvent = TRAS_CHAN_EV_FAIL;
        return 0;
    }
    return SendRequest(c, 0x16, o, Quil_GetSessionId());
}

uint16_t TrasStreamChannel_CreatPictureStream(stru_TRAS_PEER_NODE *pstruPeer, uint8_t ucBussType,
                                              int32_t iChannelNum, int32_t iCamId, int32_t iLenId, uint8_t ucJpgType,
                                              const char *pcJpgName) {
    ChanListLock lock;
    stru_TRAS_STREAM_CHANNEL *c = NewRequest(pstruPeer, TRAS_CHAN_PICTURE, TRAS_CHAN_ROLE_RECEIVER);
    if (c == nullptr) return 0;
    c->ucBussType = ucBussType;
    c->iChannelNum = iChannelNum;
    c->iCamId = iCamId;
    c->iLenId = iLenId;
    c->ucJpgType = ucJpgType;
    CopyText(c->acJpgName, sizeof(c->acJpgName), pcJpgName, TRAS_CHAN_JPGNAME_MAX);
    ST_KESTA_JSON *o = BodyWithId(c);
    // A channel number of -1 means none, and the field is then left out of the request.
    bool bOk = o != nullptr && AddNum(o, "BussType", ucBussType) && AddNum(o, "LenID", iLenId) &&
               (iChannelNum == -1 || AddNum(o, "ChannelNum", iChannelNum));
    // Business type 1 names the picture by camera and picture type; the other types name it by its
    // file name. The request carries one set of fields or the other.
    if (bOk && ucBussType == 1) {
        bOk = AddNum(o, "CamID", iCamId) && AddNum(o, "JpgType", ucJpgType);
    } else if (bOk) {
        bOk = AddText(o, "JpgName", c->acJpgName);
    }
    if (!bOk) {
        Kesta_Json_Delete(o);
        c->struSt.ucEvent = TRAS_CHAN_EV_FAIL;
        return 0;
    }
    return SendRequest(c, 0x14, o, Quil_GetSessionId());
}

uint16_t TrasStreamChannel_CreatSoundFileStream(stru_TRAS_PEER_NODE *pstruPeer, const char *pcPath) {
    // The file is checked before the lock and a channel id are taken, so a bad path costs neither.
    // A file of 4 GiB or more is turned away because the size is kept and sent in 32 bits.
    stru_QUIL_FILE_STAT struStat = {};
    if (pcPath == nullptr || Quil_FileStat(pcPath, &struStat) != 0 || struStat.uiType != QUIL_FILE_TYPE_REGULAR ||
        struStat.ullSize > UINT32_MAX) {
        CHAN_LOG(QUIL_LOG_ERR, "sound file can't be read");
        return 0;
    }
    ChanListLock lock;
    stru_TRAS_STREAM_CHANNEL *c = NewRequest(pstruPeer, TRAS_CHAN_SOUNDFILE, TRAS_CHAN_ROLE_SENDER);
    if (c == nullptr) return 0;
    c->struTx.uiSize = static_cast<uint32_t>(struStat.ullSize);
    // From here the handle belongs to the record. The failure paths below don't close it
    // themselves but set FAIL and leave the record to the release.
    c->struTx.hFile = Quil_FileOpen(pcPath, QUIL_FILE_READ);
    if (c->struTx.hFile == nullptr) {
        c->struSt.ucEvent = TRAS_CHAN_EV_FAIL;
        return 0;
    }
    // The peer gets the bare file name: "/tmp/a/ring.wav" is sent as "ring.wav". Both kinds of
    // slash count as separators.
    const char *pcName = pcPath;
    for (const char *p = pcPath; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') pcName = p + 1;
    }
    ST_KESTA_JSON *o = BodyWithId(c);
    if (o == nullptr || !AddText(o, "SoundName", pcName) || !AddNum(o, "FileSize", c->struTx.uiSize)) {
        Kesta_Json_Delete(o);
        c->struSt.ucEvent = TRAS_CHAN_EV_FAIL;
        return 0;
    }
    // The channel id also serves as the sequence id here, where the other requests take a new
    // session id.
    return SendRequest(c, 0x1A, o, c->struSt.usChanId);
}

// ---- signalling in ----

namespace {

// Calls made while a message is handled or a step runs reach the application's hook with the
// channel lock held, so a slow hook holds up the other channels.
void PlayStatus(const stru_TRAS_STREAM_CHANNEL *c, int iEvent, int iCode) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    PFUN_TRAS_PLAY_STATUS pfun = b != nullptr ? b->pfunPlayStatusHook : nullptr;
    if (pfun != nullptr) pfun(c->acDid, c->struSt.usChanId, iEvent, iCode);
}

}  // namespace

// Gives the packet code in the other source file access to PlayStatus, which is local to this one.
void TrasChan_PlayStatus(const stru_TRAS_STREAM_CHANNEL *c, int iEvent, int iCode) { PlayStatus(c, iEvent, iCode); }

namespace {

PFUN_TRAS_FILE_STATUS FileHook() {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    return b != nullptr ? b->pfunFileStatusHook : nullptr;
}

// The play caches of a media answer: one video cache per description (key channel id x 16 + camera; time-lapse:
// the channel id), regions for live, and an audio cache keyed by the channel id.
void MakeCaches(stru_TRAS_STREAM_CHANNEL *c, const ST_KESTA_JSON *pstruBody) {
    const ST_KESTA_JSON *pstruArray = Kesta_Json_GetObjectItem(pstruBody, "VideoArray");
    // With a VideoArray each entry is one camera; without it the loop runs once and reads the
    // single VideoParam.
    int iCount = pstruArray != nullptr ? Kesta_Json_GetArraySize(pstruArray) : 1;
    for (int i = 0; i < iCount; ++i) {
        const ST_KESTA_JSON *pstruDes = pstruArray != nullptr ? Kesta_Json_GetArrayItem(pstruArray, i)
                                                              : Kesta_Json_GetObjectItem(pstruBody, "VideoParam");
        int32_t iCam = 0;
        stru_MD_STREAM_INF struInf;
        // An entry that can't be parsed is passed over, and the remaining cameras still get their
        // caches.
        if (Md_ParseVideoDesJson(pstruDes, &iCam, &struInf) != 0) continue;
        // The camera number comes from the peer and is used as an index into astruCam below, so it
        // has to be checked first.
        if (iCam < 0 || iCam >= TRAS_RX_CAMS) {
            CHAN_LOG(QUIL_LOG_WARN, "chanid %u cam %d out of range", c->struSt.usChanId, iCam);
            continue;
        }
        stru_TRAS_RX_CAM &cam = c->struRx.astruCam[iCam];
        // A camera that already has a cache keeps it, so if two entries name the same camera the
        // first one counts.
        if (cam.pstruVideo != nullptr) continue;
        // Channel 5 with camera 2 gives 5 * 16 + 2 = 82. The factor keeps the keys of two channels
        // apart as long as camera numbers stay below 16. For a time-lapse the key would be plain
        // 5.
        uint32_t uiKey = c->struSt.ucKind == TRAS_CHAN_TLPS ? c->struSt.usChanId
                                                             : static_cast<uint32_t>(c->struSt.usChanId) * 16u + iCam;
        cam.pstruVideo = Md_VideoPlayCreatWriteHandle(c->acDid, uiKey, &struInf.struVideo);
        if (cam.pstruVideo != nullptr) {
            Md_VideoPlaySetExtInfo(cam.pstruVideo, struInf.uiLensType, &struInf.struCircle, &struInf.struDistortion);
        }
        if (c->struSt.ucKind == TRAS_CHAN_LIVE && cam.pstruRgn == nullptr) {
            cam.pstruRgn = Md_RgnPlayCreatWriteHandle(c->acDid, uiKey);
        }
    }
    stru_NQ_AUDIO_PARAM struAudio;
    if (c->struSt.ucKind != TRAS_CHAN_TLPS && c->struRx.pstruAudio == nullptr &&
        Md_ParseAudioDesJson(Kesta_Json_GetObjectItem(pstruBody, "AudioParam"), &struAudio) == 0) {
        c->struRx.pstruAudio = Md_AudioPlayCreatWriteHandle(c->acDid, c->struSt.usChanId, &struAudio);
    }
}

// A channel that is already closing counts as not found, so late messages can't start it again.
bool Takes(const stru_TRAS_STREAM_CHANNEL *c) {
    return c != nullptr && c->struSt.ucState != TRAS_CHAN_ST_CLOSING;
}

void MediaAnswer(stru_TRAS_STREAM_CHANNEL *c, const ST_KESTA_JSON *pstruBody) {
    if (c->struSt.ucKind == TRAS_CHAN_RECORD) c->uiJustTime = static_cast<uint32_t>(Int(pstruBody, "JustTime"));
    // The caches are made before the waiting packets are drained and before the application hears
    // of the start, so both find the write handles in place.
    MakeCaches(c, pstruBody);
    c->struSt.ucEvent = TRAS_CHAN_EV_GO;
    TrasChan_DrainWaiting(c);
    PlayStatus(c, TRAS_PLAY_EV_STARTED, 0);
}

void FileAnswer(stru_TRAS_STREAM_CHANNEL *c, const ST_KESTA_JSON *pstruBody) {
    const uint32_t uiSize = static_cast<uint32_t>(Int(pstruBody, "FileSize"));
    int iRet = 0;
    if (c->struSt.ucKind == TRAS_CHAN_PICTURE) {
        iRet = TrasStreamRx_FileOpenPicture(&c->struFile, c->struSt.usChanId, uiSize);
    } else {
        iRet = TrasStreamRx_FileOpenLog(&c->struFile, c->struSt.usChanId, c->acFolder, Text(pstruBody, "FileName"),
                                        uiSize);
    }
    // With no file to write to, the peer is told to close and the channel fails on this side too;
    // it does not wait for the peer's reply.
    if (iRet != 0) {
        CHAN_LOG(QUIL_LOG_ERR, "chanid %u can not find so close it", c->struSt.usChanId);
        TrasStreamChannel_SendClose(c->pstruPeer, c->struSt.usChanId, TRAS_CLOSE_FAILED);
        c->struSt.ucEvent = TRAS_CHAN_EV_FAIL;
        return;
    }
    c->struSt.ucEvent = TRAS_CHAN_EV_GO;
    TrasChan_DrainWaiting(c);
    // Sent only after the file is open and the waiting packets are drained. A failed send replaces
    // the GO event set above with FAIL.
    if (TrasChan_SendVod(c, 5, 0) <= 0) c->struSt.ucEvent = TRAS_CHAN_EV_FAIL;
}

void VodControl(stru_TRAS_STREAM_CHANNEL *c, const ST_KESTA_JSON *pstruBody) {
    // A body without Vod gives -1, which matches none of the branches.
    const int iVod = Int(pstruBody, "Vod", -1);
    const uint8_t ucKind = c->struSt.ucKind;
    if (iVod == 6) {
        // The same message has two meanings. For the receiver of a recording or time-lapse the
        // peer has come to the end of the file; for the sender of a sound file the peer has it
        // complete.
        if (c->ucRole == TRAS_CHAN_ROLE_RECEIVER && (ucKind == TRAS_CHAN_RECORD || ucKind == TRAS_CHAN_TLPS)) {
            CHAN_LOG(QUIL_LOG_INFO, "chanid %u recv file end msg", c->struSt.usChanId);
            PlayStatus(c, TRAS_PLAY_EV_FILE_END, 0);
        } else if (c->ucRole == TRAS_CHAN_ROLE_SENDER && ucKind == TRAS_CHAN_SOUNDFILE) {
            CHAN_LOG(QUIL_LOG_INFO, "chanid %u recv send sound file end msg", c->struSt.usChanId);
            c->struTx.ucSendState = 2;
            PFUN_TRAS_FILE_STATUS pfun = FileHook();
            if (pfun != nullptr) pfun(c->struSt.usChanId, nullptr, 0, 0);
        }
    } else if (iVod == 7) {
        const int iTtl = Int(pstruBody, "Param");
        // Values of 0 or less are ignored and the old times stay. A valid one applies both to the
        // receive side in struSeq and to the send side in struTx.
        if (iTtl > 0) {
            c->struSeq.uiTtlMs = static_cast<uint32_t>(iTtl);
            c->struTx.uiTtlMs = static_cast<uint32_t>(iTtl);
            CHAN_LOG(QUIL_LOG_INFO_REPEAT, "chanid %u recv ttltime %u", c->struSt.usChanId,
                     static_cast<unsigned>(iTtl));
        }
    } else if (c->ucRole == TRAS_CHAN_ROLE_SENDER && ucKind == TRAS_CHAN_PUSH) {
        // Vod 1 and 2 go through the same function; the last argument is true for 1 and false for
        // 2.
        if (iVod == 1 || iVod == 2) TrasChanPush_Pause(c, Int(pstruBody, "Param"), iVod == 1);
        if (iVod == 4) c->struPush.ucKeyState = 1;
    }
}

// Declared early because TrasStreamChannel_DoProcMsg needs it, while its definition has to follow
// the callbacks it refers to.
stru_TRAS_CHAN_OPS OpsOf(stru_TRAS_STREAM_CHANNEL *c);

// A request addressed to this side: whatever channel of that id is open closes first.
void PeerRequest(stru_TRAS_PEER_NODE *n, uint8_t ucCmd, uint16_t usChanId) {
    stru_TRAS_STREAM_CHANNEL *pstruOld = TrasStreamChannel_Find(n, usChanId);
    // The old channel is only marked here and goes at the next step. The lookup includes the peer,
    // so a channel of another peer with the same id is left alone.
    if (pstruOld != nullptr) pstruOld->struSt.ucEvent = TRAS_CHAN_EV_FAIL;
    switch (ucCmd) {
        case 0x12:
            CHAN_LOG(QUIL_LOG_INFO, "chanid %u open record time %s err close stream", usChanId, "");
            TrasStreamChannel_SendClose(n, usChanId, TRAS_CLOSE_NO_RECORD);
            break;
        case 0x10:
        case 0x18:
            // Live capture and pushed media towards this computer are served only when the application allows it;
            // nothing in this SDK does yet.
            CHAN_LOG(QUIL_LOG_WARN, "chanid %u request %02X of the device role refused", usChanId, ucCmd);
            TrasStreamChannel_SendClose(n, usChanId, TRAS_CLOSE_FAILED);
            break;
        case 0x14: {
            // There is no picture source on this side: the answer carries size 0.
            ST_KESTA_JSON *o = Kesta_Json_CreateObject();
            // TrasChan_SendJson takes over the object, so it is deleted here only when it was not
            // handed on.
            if (o != nullptr && AddNum(o, "ChannelID", usChanId) && AddNum(o, "FileSize", 0)) {
                TrasChan_SendJson(n, 0x15, Quil_GetSessionId(), o);
            } else {
                Kesta_Json_Delete(o);
            }
            break;
        }
        case 0x16: {
            // Held for the application, which names no file: the answer time-out closes it.
            stru_TRAS_STREAM_CHANNEL *c = TrasStreamChannel_Create(TRAS_CHAN_LOGFILE, TRAS_CHAN_ROLE_SENDER, usChanId);
            if (c != nullptr) {
                c->pstruPeer = n;
                CopyText(c->acDid, sizeof(c->acDid), TrasChan_PeerDid(n), TRAS_CHAN_DID_SIZE - 1);
                // This event differs from REQ_SENT, so an answer message arriving for this channel
                // is not accepted.
                c->struSt.ucEvent = TRAS_CHAN_EV_REQ_RECEIVED;
            }
            break;
        }
        case 0x1A:
            CHAN_LOG(QUIL_LOG_INFO, "chanid %u can not find so close it", usChanId);
            TrasStreamChannel_SendClose(n, usChanId, TRAS_CLOSE_FAILED);
            break;
        default:
            break;
    }
}

}  // namespace

// Entry point for control messages. Requests go to PeerRequest; the rest must name an open channel
// of this peer and are then matched against its kind, role and state. Returns -1 for a bad message
// or an unknown channel, and 0 otherwise, even if the message did not fit the channel and was
// ignored.
int TrasStreamChannel_DoProcMsg(stru_TRAS_PEER_NODE *n, const stru_TRAS_MSG_HEAD *h, const ST_KESTA_JSON *pstruBody) {
    if (n == nullptr || h == nullptr || pstruBody == nullptr) return -1;
    // A missing id gives -1 and fails the range test. Without that test the cast would turn 65541
    // into channel 5.
    const int iId = Int(pstruBody, "ChannelID", -1);
    if (iId < 0 || iId > 0xFFFF) return -1;
    const uint16_t usChanId = static_cast<uint16_t>(iId);
    const uint8_t ucCmd = h->ucCmd;
    // Held until the message is dealt with, so the record found below can't be released by a step
    // on another thread in the meantime.
    ChanListLock lock;
    // Requests are sorted out before the lookup, because the channel they name does not have to
    // exist on this side.
    if (ucCmd == 0x10 || ucCmd == 0x12 || ucCmd == 0x14 || ucCmd == 0x16 || ucCmd == 0x18 || ucCmd == 0x1A) {
        PeerRequest(n, ucCmd, usChanId);
        return 0;
    }
    stru_TRAS_STREAM_CHANNEL *c = TrasStreamChannel_Find(n, usChanId);
    if (!Takes(c)) {
        CHAN_LOG(QUIL_LOG_ERR, "chanid %u can't find", usChanId);
        return -1;
    }
    c->struSt.ucHeard = 1;
    const uint8_t ucKind = c->struSt.ucKind;
    // True only until the first accepted answer: MediaAnswer and FileAnswer replace REQ_SENT with
    // GO or FAIL, so a repeated answer does not open caches or files a second time.
    const bool bWaiting = c->struSt.ucState <= TRAS_CHAN_ST_REQUESTED && c->struSt.ucEvent == TRAS_CHAN_EV_REQ_SENT;
    switch (ucCmd) {
        case 0x11:
        case 0x13:
        case 0x21:
            // Each answer command must fit the kind of channel that asked: 0x11 live, 0x13
            // recording, 0x21 time-lapse. An answer of the wrong kind is dropped without an error.
            if (bWaiting && c->ucRole == TRAS_CHAN_ROLE_RECEIVER &&
                ((ucCmd == 0x11 && ucKind == TRAS_CHAN_LIVE) || (ucCmd == 0x13 && ucKind == TRAS_CHAN_RECORD) ||
                 (ucCmd == 0x21 && ucKind == TRAS_CHAN_TLPS))) {
                MediaAnswer(c, pstruBody);
            }
            return 0;
        case 0x15:
        case 0x17:
            // The log file case also checks the role, as PeerRequest can create a log file channel
            // on the sending side.
            if (bWaiting && ((ucCmd == 0x15 && ucKind == TRAS_CHAN_PICTURE) ||
                             (ucCmd == 0x17 && ucKind == TRAS_CHAN_LOGFILE && c->ucRole == TRAS_CHAN_ROLE_RECEIVER))) {
                FileAnswer(c, pstruBody);
            }
            return 0;
        case 0x19:
            if (bWaiting && ucKind == TRAS_CHAN_PUSH && c->ucRole == TRAS_CHAN_ROLE_SENDER) {
                TrasChanPush_OnAnswer(c, pstruBody);
            }
            return 0;
        case 0x1B:
            if (bWaiting && ucKind == TRAS_CHAN_SOUNDFILE) {
                c->struTx.ucSendState = 1;
                c->struSt.ucEvent = TRAS_CHAN_EV_GO;
            }
            return 0;
        case 0x1C:
            VodControl(c, pstruBody);
            return 0;
        case 0x1D:
            // Vod 8 is the value TrasChan_SendScale puts in its request, so this is the peer's
            // reply to it.
            if (ucKind == TRAS_CHAN_RECORD && Int(pstruBody, "Vod") == 8) {
                c->uiLastScale = static_cast<uint32_t>(Int(pstruBody, "Param"));
                CHAN_LOG(QUIL_LOG_INFO, "chanid %u recv scale end msg", usChanId);
                PlayStatus(c, TRAS_PLAY_EV_SCALE_END, 0);
            }
            return 0;
        case 0x1E: {
            stru_TRAS_CHAN_OPS ops = OpsOf(c);
            // The channel may be released through the operations during this call, so c is not
            // used after it.
            TrasStreamChannel_PeerClosed(&c->struSt, Int(pstruBody, "Code"), &ops);
            return 0;
        }
        default:
            return 0;
    }
}

// ---- steps ----

namespace {

int OpsHeartbeat(void *pv, uint16_t usChanId) {
    auto *c = static_cast<stru_TRAS_STREAM_CHANNEL *>(pv);
    // The body is the id as two raw bytes, high byte first: 0x1234 becomes 0x12, 0x34. The length
    // is passed on its own because either byte may be zero.
    const uint8_t aucBody[2] = {static_cast<uint8_t>(usChanId >> 8), static_cast<uint8_t>(usChanId)};
    return TrasPeer_SendMsg(c->pstruPeer, TRAS_CLASS_STREAM_PKT, 0x00, reinterpret_cast<const char *>(aucBody), 2);
}
int OpsClose(void *pv, uint16_t usChanId, int iCode) {
    return TrasStreamChannel_SendClose(static_cast<stru_TRAS_STREAM_CHANNEL *>(pv)->pstruPeer, usChanId, iCode);
}
void OpsPlay(void *pv, uint16_t, int iEvent, int iCode) {
    PlayStatus(static_cast<stru_TRAS_STREAM_CHANNEL *>(pv), iEvent, iCode);
}
void OpsFile(void *pv, uint16_t usChanId, int iCode) {
    (void)pv;
    PFUN_TRAS_FILE_STATUS pfun = FileHook();
    // Gives the hook a valid pointer along with the length 0.
    static const uint8_t kEmpty[1] = {0};
    if (pfun != nullptr) pfun(usChanId, kEmpty, 0, iCode);
}
void OpsRelease(void *pv, uint16_t) {
    // The state step clears its own fields after this; the record's buffers and handles go now.
    TrasStreamChannel_Release(static_cast<stru_TRAS_STREAM_CHANNEL *>(pv));
}

stru_TRAS_CHAN_OPS OpsOf(stru_TRAS_STREAM_CHANNEL *c) {
    // Zeroed first, so an operation that is not set below stays null.
    stru_TRAS_CHAN_OPS ops = {};
    ops.pvOwner = c;
    ops.pfunSendHeartbeat = OpsHeartbeat;
    ops.pfunSendClose = OpsClose;
    ops.pfunSendAnswer = nullptr;
    ops.pfunPlayStatus = OpsPlay;
    // Offered only if the application has set a file hook. OpsFile reads the hook again when it
    // runs, so one removed in between is not called.
    ops.pfunFileStatus = FileHook() != nullptr ? OpsFile : nullptr;
    ops.pfunRelease = OpsRelease;
    return ops;
}

}  // namespace

// Runs one pass over the channels: first the state step, then for running senders one send step.
// Returns the sum of the positive send results. The lock is held throughout, so messages and new
// requests wait for the end of the pass.
int TrasStreamChannel_StepAll(void) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr) return 0;
    // Both clocks are read once before the loop, so each channel in a pass is judged by the same
    // time.
    const int64_t llNow = Quil_Time();
    const uint32_t uiNowMs = Quil_GetTickCount();
    int iSent = 0;
    ChanListLock lock;
    stru_QUIL_LIST_ITER it = {};
    for (auto *c = static_cast<stru_TRAS_STREAM_CHANNEL *>(Quil_ListLoopHead(&b->struStreamChannels, &it));
         c != nullptr; c = static_cast<stru_TRAS_STREAM_CHANNEL *>(Quil_ListLoopNext(&b->struStreamChannels, &it))) {
        if (c->struSt.ucUsed == 0) continue;
        stru_TRAS_CHAN_OPS ops = OpsOf(c);
        TrasStreamChannel_ProcessStatus(&c->struSt, llNow, &ops);
        // Tested again because the state step may have released the channel through OpsRelease;
        // the record is then cleared and has nothing to send.
        if (c->struSt.ucUsed == 0) continue;
        if (c->ucRole == TRAS_CHAN_ROLE_SENDER && c->struSt.ucState == TRAS_CHAN_ST_RUNNING) {
            int iRet = TrasChanTx_SendStep(c, uiNowMs);
            // Negative results are left out of the sum, so an error on one channel does not hide
            // what the others sent.
            if (iRet > 0) iSent += iRet;
        }
    }
    return iSent;
}

// ---- installation ----

namespace {
void DestroyStep() { TrasStreamChannel_DestroyAll(); }
}  // namespace

// Hooks the channels into the SDK: incoming messages and packets through the stream slots, and the
// regular send and final destroy through the base steps. Fields not named here are passed as null.
void TrasStreamChannel_Install(void) {
    stru_STREAM_SLOTS struSlots = {};
    struSlots.pfunProcMsg = TrasStreamChannel_DoProcMsg;
    struSlots.pfunParsePacket = TrasStreamChannel_DoParsePacket;
    Stream_FillSlots(&struSlots);
    stru_TRAS_STEPS struSteps = {};
    struSteps.pfunStreamChannelSend = TrasStreamChannel_StepAll;
    struSteps.pfunStreamChannelDestroy = DestroyStep;
    TrasBase_FillSteps(&struSteps);
}

// Clears the stream slots, so messages and packets no longer come here. The base steps and the
// channel records are not touched.
void TrasStreamChannel_Uninstall(void) { Stream_FillSlots(nullptr); }
