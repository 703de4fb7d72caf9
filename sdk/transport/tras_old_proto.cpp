// The legacy channel protocol on a legacy slot: the reader that cuts the byte stream into channel messages, the
// dispatch by channel type, the slot control messages (test, check, proxy connect), the binary command answers read
// here, and the channel-data hooks of the other modules.
#include <cstdio>
#include <cstring>

#include "account/account_seam.h"
#include "transport/tras_old.h"
#include "transport/tras_peer_util.h"
#include "update/update.h"

using peerutil::CopyText;
using peerutil::PeerListLock;

namespace {

// Lengths of whole messages, head included. The proxy request is the test layout plus 36 bytes:
// its connection token starts at offset 184 and the message ends at 220.
constexpr uint32_t kCtrlTestLen = 184;
constexpr uint32_t kCtrlProxyLen = 220;
constexpr uint32_t kCtrlCheckLen = 12;
constexpr uint32_t kCmdStreamLen = 524;
constexpr uint32_t kCmdJoinLen = 32;
constexpr uint32_t kCmdWifiLen = 14;
// A check is a three-message exchange. This side sends counter 1, the peer returns 2, ProcCheck
// answers with 3, and a counter equal to the pass count gets no further reply.
constexpr uint8_t kCheckPasses = 3;
constexpr size_t kField = 20;
// One byte less than the field width, so the token field at offset 72 keeps a zero in its last
// byte.
constexpr size_t kTokenField = 19;

// Values of byte 3 when byte 2 is the control channel. The numbers overlap with the command
// subtypes below, so byte 3 has a meaning only together with byte 2.
enum : uint8_t {
    kSubTestReq = 1,
    kSubTestRsp = 2,
    kSubClose = 3,
    kSubCheck = 4,
    kSubProxyReq = 5,
    kSubProxyRsp = 6,
};

enum : uint8_t {
    kCmdJoinGroupRsp = 4,
    kCmdStreamReq = 5,
    kCmdStreamRsp = 6,
    kCmdSetWifiRsp = 22,
};

uint16_t Be16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
// Each byte is widened before the shift; a first byte of 0x80 or more shifted by 24 as a plain int
// would run into the sign bit.
uint32_t Be32(const uint8_t *p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Writes the 8-byte head. Bytes 0 and 1 are the mark the reader resynchronises on, and the total
// counts the head too, high byte first: 184 becomes 0x00 0xB8. Totals above 65535 would lose their
// upper bits.
void PutHead(uint8_t *pucMsg, uint8_t ucType, uint8_t ucSub, uint32_t uiTotal, uint16_t usStream) {
    pucMsg[0] = 0x23;
    pucMsg[1] = 0x00;
    pucMsg[2] = ucType;
    pucMsg[3] = ucSub;
    pucMsg[4] = static_cast<uint8_t>(uiTotal >> 8);
    pucMsg[5] = static_cast<uint8_t>(uiTotal & 0xFF);
    pucMsg[6] = static_cast<uint8_t>(usStream >> 8);
    pucMsg[7] = static_cast<uint8_t>(usStream & 0xFF);
}

// A text into a fixed field: at most uiMax bytes, the rest stays 0 (a full field has no terminator).
void PutField(uint8_t *pucAt, const char *pcText, size_t uiMax) {
    size_t n = pcText == nullptr ? 0 : strnlen(pcText, uiMax);
    std::memcpy(pucAt, pcText, n);
}

// A fixed field read within its width, always terminated.
void GetField(const uint8_t *pucAt, size_t uiWidth, char *pcOut, size_t uiSize) {
    // With a 16-byte field and a 17-byte buffer up to 16 bytes are taken. When the buffer is no
    // wider than the field, one byte is held back for the terminator.
    size_t n = strnlen(reinterpret_cast<const char *>(pucAt), uiWidth < uiSize ? uiWidth : uiSize - 1);
    std::memcpy(pcOut, pucAt, n);
    pcOut[n] = '\0';
}

void UserIdAndToken(char *pcUid, size_t uiUidSize, char *pcToken, size_t uiTokenSize) {
    pcUid[0] = '\0';
    if (Cfg_GetOwnerUserId(pcUid, static_cast<uint32_t>(uiUidSize)) != 0) {
        pcUid[0] = '\0';
    }
    TrasPeer_UserToken(pcToken, uiTokenSize);
}

// Bytes 8-127 shared by the test messages and the proxy connect request.
void FillTestBody(uint8_t *m, stru_TRAS_PEER_NODE *n, size_t uiMax) {
    // The caller holds the peer list lock, because the node's secret and DID are read here.
    // Layout: secret at 12, user id at 52, token at 72, DID at 108; without a node, the fields at
    // 12 and 108 stay zero.
    char acUid[64] = {};
    char acToken[TRAS_PEER_TOKEN_SIZE] = {};
    UserIdAndToken(acUid, sizeof(acUid), acToken, sizeof(acToken));
    m[8] = 2;
    m[9] = 1;
    if (n != nullptr) {
        PutField(m + 12, n->acDToken, uiMax);
        PutField(m + 108, n->acDid, uiMax);
    }
    PutField(m + 52, acUid, uiMax);
    PutField(m + 72, acToken, kTokenField);
    std::memset(acToken, 0, sizeof(acToken));
}

// Queues a control message and pushes it out at once: an error answer goes out before the slot closes.
int QueueNow(stru_TRAS_OLD_SLOT *s, const uint8_t *pucMsg, uint32_t uiLen) {
    // The result reports the queueing alone; a failed flush shows up as a close event on the slot.
    int iRet = TrasOld_QueueSend(s, pucMsg, uiLen);
    if (iRet > 0) {
        TrasOld_Flush(s);
    }
    return iRet;
}

int SendErrorAnswer(stru_TRAS_OLD_SLOT *s, const uint8_t *pucReq) {
    uint8_t m[kCtrlTestLen] = {};
    PutHead(m, TRAS_OLD_CH_CTRL, kSubTestRsp, kCtrlTestLen, 0);
    char acUid[64] = {};
    char acToken[TRAS_PEER_TOKEN_SIZE] = {};
    UserIdAndToken(acUid, sizeof(acUid), acToken, sizeof(acToken));
    m[8] = 2;
    // Byte 9 echoes byte 8 of the request, and the non-zero byte 11 is what ProcTestRsp reads as
    // an error.
    m[9] = pucReq[8];
    m[11] = 1;
    PutField(m + 52, acUid, kField);
    PutField(m + 72, acToken, kTokenField);
    std::memset(acToken, 0, sizeof(acToken));
    return QueueNow(s, m, sizeof(m));
}

// Test request from a device that connected to this side. Only a device of the user's groups that knows its group
// secret becomes the slot's owner: any host on the network can reach the listener.
void ProcTestReq(stru_TRAS_OLD_SLOT *s, stru_TRAS_LEGACY_SLOT *p, const uint8_t *m) {
    // The value 4 is the same mark that TrasOld_SendTestReq puts in byte 10 for a relay slot. The
    // type set here later decides in SetToUser whether this slot replaces the one in use.
    p->ucType = m[10] == 4 ? TRAS_OLD_TYPE_ACC_RELAY : TRAS_OLD_TYPE_ACCEPTED;
    char acDid[kField + 1];
    char acSecret[kField + 1];
    GetField(m + 32, kField, acDid, sizeof(acDid));
    GetField(m + 12, kField, acSecret, sizeof(acSecret));
    int iStatus = 0;
    // An empty DID gets an error answer but no close event: the slot stays in its testing state
    // until another test request arrives or the test timeout expires.
    if (acDid[0] == '\0') {
        iStatus = SendErrorAnswer(s, m);
        TRAS_LOG(QUIL_LOG_WARN, "Slot %p socket %d SendTest Response status %d.", static_cast<void *>(s), s->iSock,
                 iStatus);
        return;
    }
    bool bOk = false;
    if (Quil_IdCheck(QUIL_ID_DEVICE, acDid) == 0 && TrasPeer_IsGroupDevice(acDid)) {
        PeerListLock lock;
        stru_TRAS_PEER_NODE *n = TrasPeer_DoFindNode(acDid);
        // An empty secret is refused first, since it would equal an empty secret of the node. The
        // length test covers node secrets longer than 20 bytes: one of 25 bytes would otherwise
        // match on its first 20 alone.
        if (n != nullptr && acSecret[0] != '\0' && std::strncmp(acSecret, n->acDToken, kField) == 0 &&
            strnlen(n->acDToken, kField + 1) <= kField) {
            n->ucPresence = TRAS_PRESENCE_ONLINE;
            // The owner is set before the event, because the state machine reacts to the event by
            // giving the slot to that owner. The answer is left to the state machine too, so it
            // goes out after the node has the slot.
            p->pstruOwner = n;
            p->ucHasPeer = 1;
            p->ucTestAnswerDue = 1;
            p->ucEvent = TRAS_OLD_EV_TESTED;
            bOk = true;
        }
    }
    if (!bOk) {
        TRAS_LOG(QUIL_LOG_WARN, "Slot %p test request refused: unknown device or wrong group secret",
                 static_cast<void *>(s));
        // The answer is queued and flushed before the close event is set, because the state
        // machine closes the socket on its next pass.
        iStatus = SendErrorAnswer(s, m);
        p->ucEvent = TRAS_OLD_EV_CLOSE;
    }
    TRAS_LOG(QUIL_LOG_INFO, "Slot %p socket %d SendTest Response status %d.", static_cast<void *>(s), s->iSock,
             bOk ? 0 : iStatus);
}

void ProcTestRsp(stru_TRAS_OLD_SLOT *s, stru_TRAS_LEGACY_SLOT *p, const uint8_t *m) {
    (void)s;
    if (m[11] != 0) {
        TRAS_LOG(QUIL_LOG_WARN, "Recv the TestResponse Error. The ReturnNo is %u", static_cast<unsigned>(m[11]));
        p->ucEvent = TRAS_OLD_EV_CLOSE;
        return;
    }
    char acDid[kField + 1];
    GetField(m + 32, kField, acDid, sizeof(acDid));
    PeerListLock lock;
    stru_TRAS_PEER_NODE *n = p->pstruOwner;
    // Byte 9 must echo the 2 that FillTestBody wrote into byte 8 of the request. An empty DID is
    // accepted because this side opened the connection and already knows the owner.
    if (m[9] == 2 && p->ucHasPeer && n != nullptr &&
        (acDid[0] == '\0' || std::strncmp(acDid, n->acDid, TRAS_PEER_DID_MAX) == 0)) {
        p->ucEvent = TRAS_OLD_EV_TESTED;
    } else {
        p->ucEvent = TRAS_OLD_EV_CLOSE;
    }
}

// Handles both roles of the check exchange: it closes a round-trip measurement if one is running,
// then replies while the counter is below the pass count.
void ProcCheck(stru_TRAS_OLD_SLOT *s, stru_TRAS_LEGACY_SLOT *p, const uint8_t *m) {
    uint32_t uiNow = Quil_GetTickCount();
    uint32_t uiSent = p->uiCheckSentTick;
    if (uiSent != 0) {
        // Unsigned subtraction stays correct when the tick counter wraps between sending and
        // receiving.
        uint32_t uiRtt = uiNow - uiSent;
        uint32_t uiAvg = p->uiAvgRtt;
        // An average of 0 means no sample yet, so the first one is taken whole. After that the
        // newest sample weighs half: 100 followed by 50 gives 75.
        p->uiAvgRtt = uiAvg == 0 ? uiRtt : (uiAvg + uiRtt) / 2;
        p->uiCheckSentTick = 0;
    }
    uint8_t ucPasses = m[8];
    uint8_t ucCounter = m[9];
    if (ucCounter < ucPasses) {
        ++ucCounter;
        if (ucCounter < ucPasses) {
            // The clock starts again only if the peer will answer this reply. With 3 passes, a
            // reply carrying counter 2 starts it and one carrying 3 does not.
            p->uiCheckSentTick = uiNow;
        }
        uint8_t out[kCtrlCheckLen] = {};
        PutHead(out, TRAS_OLD_CH_CTRL, kSubCheck, kCtrlCheckLen, 0);
        out[8] = ucPasses;
        out[9] = ucCounter;
        if (TrasOld_QueueSend(s, out, sizeof(out)) < 0) {
            TRAS_LOG(QUIL_LOG_WARN, "Slot Check, Slot is %p, Slot Socket is %d", static_cast<void *>(s), s->iSock);
        }
    }
}

void ProcSlotCtrl(stru_TRAS_OLD_SLOT *s, stru_TRAS_LEGACY_SLOT *p, const uint8_t *m) {
    switch (m[3]) {
        case kSubTestReq:
            ProcTestReq(s, p, m);
            break;
        case kSubTestRsp:
            ProcTestRsp(s, p, m);
            break;
        case kSubClose:
            p->ucEvent = TRAS_OLD_EV_CLOSE;
            break;
        case kSubCheck:
            ProcCheck(s, p, m);
            break;
        case kSubProxyRsp:
            TRAS_LOG(QUIL_LOG_INFO, "slot %p recv proxy connect rsp status %u ", static_cast<void *>(s),
                     static_cast<unsigned>(m[8]));
            // Zero in byte 8 means the relay accepted the connection; the matching state waits for
            // this event before the test request is sent.
            p->ucEvent = m[8] == 0 ? TRAS_OLD_EV_MATCHED : TRAS_OLD_EV_CLOSE;
            break;
        default:
            break;
    }
}

// The owner's DID copied under the peer list lock ("" without an owner).
void OwnerDid(stru_TRAS_LEGACY_SLOT *p, char *pcOut, size_t uiSize) {
    // Working on a copy lets the callers run hooks and queue messages without holding the peer
    // list lock.
    PeerListLock lock;
    stru_TRAS_PEER_NODE *n = p->pstruOwner;
    CopyText(pcOut, uiSize, n != nullptr ? n->acDid : "", TRAS_PEER_DID_MAX);
}

void PlayStatus(const char *pcDid, uint32_t uiId, int iEvent, int iCode) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    PFUN_TRAS_PLAY_STATUS pfun = b == nullptr ? nullptr : b->pfunPlayStatusHook;
    if (pfun != nullptr) {
        pfun(pcDid, uiId, iEvent, iCode);
    }
}

// Stream create request of a device: this side does not play the device role, so every request is refused.
void RefuseStreamReq(stru_TRAS_OLD_SLOT *s, const uint8_t *m) {
    uint8_t out[kCmdStreamLen] = {};
    PutHead(out, TRAS_OLD_CH_CMD, kCmdStreamRsp, kCmdStreamLen, Be16(m + 6));
    // Byte 8 carries the result; ProcCmdData passes the same byte to PlayStatus when it reads such
    // a response.
    out[8] = 1;
    TrasOld_QueueSend(s, out, sizeof(out));
    TRAS_LOG(QUIL_LOG_WARN, "slot %p stream create request %u refused", static_cast<void *>(s),
             static_cast<unsigned>(Be16(m + 6)));
}

// The handlers index into the message without length tests of their own. They rely on
// TrasOld_MinLength having been enforced by the reader for the same type and subtype.
void ProcCmdData(stru_TRAS_OLD_SLOT *s, stru_TRAS_LEGACY_SLOT *p, const uint8_t *m) {
    char acDid[TRAS_PEER_DID_SIZE];
    OwnerDid(p, acDid, sizeof(acDid));
    switch (m[3]) {
        case kCmdJoinGroupRsp: {
            uint32_t uiCookie = Be32(m + 8);
            char acDev[17];
            GetField(m + 16, 16, acDev, sizeof(acDev));
            TRAS_LOG(QUIL_LOG_INFO, "diza %u recv nty join group response %d", uiCookie, static_cast<int>(m[13]));
            // The device id comes from the wire, so it must pass the format check before it
            // reaches the account callback.
            if (Quil_IdCheck(QUIL_ID_DEVICE, acDev) != 0) {
                TRAS_LOG(QUIL_LOG_WARN, "join group response with a bad device id dropped");
                break;
            }
            stru_ACCOUNT_CALLBACKS cbs = {};
            Account_GetCallbacks(&cbs);
            if (cbs.pfunDevJoinedGroup != nullptr) {
                char acUid[64] = {};
                if (Cfg_GetOwnerUserId(acUid, sizeof(acUid)) != 0) {
                    acUid[0] = '\0';
                }
                cbs.pfunDevJoinedGroup("", acUid, acDev, m[13] == 1 ? -110 : 2012);
            }
            break;
        }
        case kCmdSetWifiRsp: {
            uint32_t uiCookie = Be32(m + 8);
            TRAS_LOG(QUIL_LOG_INFO, "diza %u recv set wifi response %d", uiCookie, static_cast<int>(m[13]));
            PFUN_NQ_DeviceCommonRsp pfun = Account_GetDeviceCommonRspCb();
            if (pfun != nullptr) {
                pfun(uiCookie, m[13] != 0 ? -1 : 0);
            }
            break;
        }
        case kCmdStreamReq:
            if (acDid[0] == '\0' || !p->ucHasPeer) {
                TRAS_LOG(QUIL_LOG_WARN, "rcv creat reqst but device can't find");
                break;
            }
            RefuseStreamReq(s, m);
            break;
        case kCmdStreamRsp: {
            if (acDid[0] == '\0') {
                break;
            }
            uint16_t usPeer = Be16(m + 6);
            uint16_t usLocal = Be16(m + 10);
            TRAS_LOG(QUIL_LOG_INFO, "rcv creat rsp local channel %u peer channel %u ", static_cast<unsigned>(usLocal),
                     static_cast<unsigned>(usPeer));
            // No legacy stream of this side waits for the answer: the device is told to drop its stream.
            TrasStream_SendTeardown(s, usPeer);
            PlayStatus(acDid, usLocal, 1, m[8]);
            break;
        }
        case TRAS_UPDATE_CMD_REQ_RSP:
        case TRAS_UPDATE_CMD_START_RSP:
        case TRAS_UPDATE_CMD_STATUS:
            // Firmware update answers: the reader made sure the subtype's layout is present.
            if (acDid[0] != '\0') {
                // The length passed on is the fixed layout size of the subtype, not the received
                // total, so extra trailing bytes are not handed over.
                TrasUpdate_ProcLegacyCmd(acDid, m, TrasUpdate_LegacyMinLength(m[3]));
            }
            break;
        default:
            break;
    }
}

void Dispatch(stru_TRAS_OLD_SLOT *s, stru_TRAS_LEGACY_SLOT *p, const uint8_t *m, uint32_t uiTotal) {
    uint8_t ucType = m[2];
    switch (ucType) {
        case TRAS_OLD_CH_CTRL:
            ProcSlotCtrl(s, p, m);
            return;
        case TRAS_OLD_CH_DATA: {
            // Data of a stream this side does not hold: the device gets a teardown under its id.
            char acDid[TRAS_PEER_DID_SIZE];
            OwnerDid(p, acDid, sizeof(acDid));
            // The teardown goes only to a slot with an owner, so a connection that has not passed
            // its test gets no reply to stray data.
            if (acDid[0] != '\0') {
                TrasStream_SendTeardown(s, Be16(m + 6));
            }
            return;
        }
        case TRAS_OLD_CH_TEXT:
            // Text control names a stream of this side; none is open, so it is ignored.
            return;
        case TRAS_OLD_CH_CMD:
            ProcCmdData(s, p, m);
            return;
        default:
            break;
    }
    // These types belong to other modules. The hook gets the payload without the head, which may
    // be 0 bytes long, and the pointer leads into the receive buffer that is compacted after
    // parsing.
    if (ucType >= 5 && ucType <= 8) {
        PFUN_TRAS_CHANNEL_DATA pfun = Tras_GetChannelDataCb(ucType);
        char acDid[TRAS_PEER_DID_SIZE];
        OwnerDid(p, acDid, sizeof(acDid));
        if (pfun != nullptr && acDid[0] != '\0') {
            pfun(ucType, acDid, m + TRAS_OLD_HEAD_LEN, uiTotal - TRAS_OLD_HEAD_LEN);
        }
    }
}

}  // namespace

// Gives the smallest total the handlers may rely on. A handler that starts reading further into a
// message needs its length raised here first: the Wi-Fi answer needs 14 because byte 13 is its
// last byte read.
uint32_t TrasOld_MinLength(uint8_t ucType, uint8_t ucSubType) {
    if (ucType == TRAS_OLD_CH_CTRL) {
        switch (ucSubType) {
            case kSubTestReq:
            case kSubTestRsp:
                return kCtrlTestLen;
            case kSubCheck:
            case kSubProxyRsp:
                return kCtrlCheckLen;
            case kSubProxyReq:
                return kCtrlProxyLen;
            default:
                return TRAS_OLD_HEAD_LEN;
        }
    }
    if (ucType == TRAS_OLD_CH_CMD) {
        switch (ucSubType) {
            case kCmdJoinGroupRsp:
                return kCmdJoinLen;
            case kCmdSetWifiRsp:
                return kCmdWifiLen;
            case kCmdStreamReq:
            case kCmdStreamRsp:
                return kCmdStreamLen;
            default:
                return TrasUpdate_LegacyMinLength(ucSubType);
        }
    }
    return TRAS_OLD_HEAD_LEN;
}

// Returns how many bytes are used up; the caller keeps the rest for the next read. With a 12-byte
// message followed by 100 bytes of a 184-byte one, the first is dispatched and 12 is returned.
uint32_t TrasOld_ParseChannelBytes(stru_TRAS_OLD_SLOT *s, const uint8_t *d, uint32_t uiLen) {
    stru_TRAS_LEGACY_SLOT *p = TrasOld_Part(s);
    if (p == nullptr || d == nullptr) {
        return uiLen;
    }
    uint32_t at = 0;
    while (uiLen - at >= TRAS_OLD_HEAD_LEN) {
        if (d[at] != 0x23 || d[at + 1] != 0x00) {
            // Out of step: skip to the next 0x23 0x00, keeping a last 0x23 that may start one.
            uint32_t j = at + 1;
            while (j + 1 < uiLen && !(d[j] == 0x23 && d[j + 1] == 0x00)) {
                ++j;
            }
            if (j + 1 >= uiLen) {
                // No mark was found, so the bytes are dropped, except a final 0x23 whose 0x00 may
                // come with the next read.
                return d[uiLen - 1] == 0x23 ? uiLen - 1 : uiLen;
            }
            at = j;
            continue;
        }
        uint32_t uiTotal = Be16(d + at + 4);
        // The length is checked before waiting for the body, so a bad head closes the slot at
        // once. A total below the head length would also keep the loop from moving past the
        // message.
        if (uiTotal < TRAS_OLD_HEAD_LEN || uiTotal > TRAS_OLD_MSG_MAX ||
            uiTotal < TrasOld_MinLength(d[at + 2], d[at + 3])) {
            TRAS_LOG(QUIL_LOG_WARN, "Slot %p bad message length %u type %u sub %u: closing", static_cast<void *>(s),
                     uiTotal, static_cast<unsigned>(d[at + 2]), static_cast<unsigned>(d[at + 3]));
            p->ucEvent = TRAS_OLD_EV_CLOSE;
            return uiLen;
        }
        if (uiLen - at < uiTotal) {
            break;
        }
        Dispatch(s, p, d + at, uiTotal);
        at += uiTotal;
        // A handler may have asked for the close; the messages behind it are then dropped and not
        // dispatched.
        if (p->ucEvent == TRAS_OLD_EV_CLOSE) {
            return uiLen;
        }
    }
    return at;
}

// The receive hook that NewSlot sets on a slot. It parses what the buffer holds and moves an
// unfinished message to the front, so that the next read has the rest of the buffer as room.
int TrasOld_ProcChannelData(stru_TRAS_OLD_SLOT *s) {
    stru_TRAS_LEGACY_SLOT *p = TrasOld_Part(s);
    stru_TRAS_SOCK_BUF *c = s == nullptr ? nullptr : s->pstruRecvBuf;
    if (p == nullptr || c == nullptr || p->ucReleased || !p->ucConnected) {
        return 0;
    }
    uint32_t uiUsed = TrasOld_ParseChannelBytes(s, c->aucData + c->usOffset, c->usLen);
    c->usOffset = static_cast<uint16_t>(c->usOffset + uiUsed);
    c->usLen = static_cast<uint16_t>(c->usLen - uiUsed);
    if (c->usLen == 0) {
        c->usOffset = 0;
    } else if (c->usOffset > 0) {
        std::memmove(c->aucData, c->aucData + c->usOffset, c->usLen);
        c->usOffset = 0;
    }
    return 0;
}

namespace {

// A test-family control message of this side: bytes 8-127 from the owner and the user, then fFinish's changes.
template <typename F>
int SendTestFamily(stru_TRAS_OLD_SLOT *s, uint8_t ucSub, uint32_t uiLen, F fFinish) {
    stru_TRAS_LEGACY_SLOT *p = TrasOld_Part(s);
    if (p == nullptr) {
        return -1;
    }
    // Sized for the longest message of the family; uiLen decides how much of it is sent.
    uint8_t m[kCtrlProxyLen] = {};
    PutHead(m, TRAS_OLD_CH_CTRL, ucSub, uiLen, 0);
    {
        PeerListLock lock;
        FillTestBody(m, p->pstruOwner, kField);
    }
    // Runs after the common body is filled, because it overwrites parts of it: the proxy request
    // replaces the 1 in byte 9 with ucHasPeer.
    fFinish(p, m);
    // Queued after the peer list lock is released; the slot lock is therefore not taken inside it.
    int iRet = TrasOld_QueueSend(s, m, uiLen);
    std::memset(m, 0, sizeof(m));
    return iRet;
}

}  // namespace

int TrasOld_SendTestReq(stru_TRAS_OLD_SLOT *s) {
    return SendTestFamily(s, kSubTestReq, kCtrlTestLen, [](stru_TRAS_LEGACY_SLOT *p, uint8_t *m) {
        m[10] = p->ucType == TRAS_OLD_TYPE_RELAY ? 4 : 1;
    });
}

int TrasOld_SendProxyConnectReq(stru_TRAS_OLD_SLOT *s) {
    return SendTestFamily(s, kSubProxyReq, kCtrlProxyLen, [](stru_TRAS_LEGACY_SLOT *p, uint8_t *m) {
        m[9] = p->ucHasPeer;
        m[10] = 0;
        // The token starts where the 184-byte test layout ends.
        PutField(m + 184, p->acConnToken, TRAS_OLD_CONNTOKEN_LEN);
    });
}

int TrasOld_SendTestRsp(stru_TRAS_OLD_SLOT *s) {
    return SendTestFamily(s, kSubTestRsp, kCtrlTestLen, [](stru_TRAS_LEGACY_SLOT *, uint8_t *m) {
        // Byte 11 must be 0 here, the value ProcTestRsp expects for success.
        m[10] = 0;
        m[11] = 0;
    });
}

// Starts the exchange at counter 1 of 3. UsedStep sets uiCheckSentTick just before this call, so
// the peer's first reply can be timed by ProcCheck.
int TrasOld_SendCheck(stru_TRAS_OLD_SLOT *s) {
    uint8_t m[kCtrlCheckLen] = {};
    PutHead(m, TRAS_OLD_CH_CTRL, kSubCheck, kCtrlCheckLen, 0);
    m[8] = kCheckPasses;
    m[9] = 1;
    return TrasOld_QueueSend(s, m, sizeof(m));
}

int TrasStream_SendTeardown(stru_TRAS_OLD_SLOT *s, uint16_t usPeerStreamId) {
    static const char kText[] = "RV_TEARDOWN VERSION=1.0\r\nparam:code=1\r\n\r\n";
    // The terminator is left out of the length and is not sent, although the buffer has room for
    // it.
    const uint32_t uiText = sizeof(kText) - 1;
    uint8_t m[TRAS_OLD_HEAD_LEN + sizeof(kText)] = {};
    PutHead(m, TRAS_OLD_CH_TEXT, 5, TRAS_OLD_HEAD_LEN + uiText, usPeerStreamId);
    std::memcpy(m + TRAS_OLD_HEAD_LEN, kText, uiText);
    return TrasOld_QueueSend(s, m, TRAS_OLD_HEAD_LEN + uiText) > 0 ? 0 : -1;
}
