// Messages of the P2P slots: the TCP frame reader, the dispatcher by class, the local TCP exchange, the hole test,
// the relay match and the builders of what this side sends.
//
// Everything that comes from a peer is untrusted: bodies are parsed with their length, identifiers are checked before
// they reach a node, a device that is not in the user's groups is never given a node through a slot, and frames
// above the handshake classes are taken only from a slot that knows its peer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "account/account_seam.h"
#include "cmd/cmd_seam.h"
#include "transport/nq_core.h"
#include "transport/stream_seam.h"
#include "transport/tras_dispatch.h"
#include "transport/tras_peer.h"
#include "transport/tras_peer_util.h"

using peerutil::AddNum;
using peerutil::AddText;
using peerutil::CopyText;
using peerutil::Int;
using peerutil::NewMsg;
using peerutil::PeerListLock;
using peerutil::PrintAndFree;
using peerutil::Text;

namespace {

// Turns the bytes a peer slot receives into state changes, replies and calls into the stream,
// command and link code, and builds the handshake frames going out. TCP input passes
// Tras_TcpSlotParseData, which cuts the stream into frames for TrasSlot_ProcMsg; a UDP datagram is
// one frame and passes Tras_UdpSlotParseData, which admits fewer classes. Between them the
// handshake handlers fill the slot's owner, peer id, cipher and ucHasPeer, and leave their verdict
// in the slot's event. Traffic proper is let through only once owner and ucHasPeer are both set,
// so a handshake has to come first.
constexpr uint32_t kKeyChars = 16;

// An optional identifier: empty passes, anything else must be a valid id.
bool IdOk(int iKind, const char *pc) { return pc[0] == '\0' || Quil_IdCheck(iKind, pc) == 0; }

// A cipher record whose key and IV are both the first 16 characters of a text.
void KeyFromText(stru_TRAS_ENC_INFO *pstruEnc, int iType, const char *pcText) {
    // One byte longer than the 16 characters copied, so the text stays terminated. Of a
    // 20-character text the last four play no part.
    char acKey[kKeyChars + 1] = {};
    CopyText(acKey, sizeof(acKey), pcText, kKeyChars);
    Tras_EncInfoSet(pstruEnc, iType, acKey, acKey);
}

// The peer's cipher values of a BODY into a record.
void EncFromBody(stru_TRAS_ENC_INFO *pstruEnc, const ST_KESTA_JSON *pstruBody) {
    // The local buffers limit the peer's texts to TRAS_ENC_TEXT_MAX characters before they reach
    // the record. Whatever cipher the record held is replaced.
    char acKey[TRAS_ENC_TEXT_SIZE] = {};
    char acLoad[TRAS_ENC_TEXT_SIZE] = {};
    CopyText(acKey, sizeof(acKey), Text(pstruBody, "EncKey"), TRAS_ENC_TEXT_MAX);
    CopyText(acLoad, sizeof(acLoad), Text(pstruBody, "EncLoad"), TRAS_ENC_TEXT_MAX);
    Tras_EncInfoSet(pstruEnc, Int(pstruBody, "EncType"), acKey, acLoad);
}

// Frames a printed body with the usual padding and the record's cipher (NULL: plain) and queues it.
int QueueJson(stru_TRAS_SLOT *s, uint8_t ucClass, uint8_t ucCmd, char *pcText, stru_TRAS_ENC_INFO *pstruEnc) {
    // Takes over pcText and releases it with Kesta_Json_DePrint whether or not the frame could be
    // queued. A null text, which the builders return when a token, a peer or memory is lacking,
    // becomes -1, so a builder's result can be passed straight in.
    if (pcText == nullptr) {
        return -1;
    }
    uint32_t uiLen = static_cast<uint32_t>(std::strlen(pcText));
    int iFrame = Tras_MsgFrameLen(uiLen);
    int iResult = -1;
    uint8_t *pucOut = iFrame > 0 ? static_cast<uint8_t *>(malloc(static_cast<size_t>(iFrame))) : nullptr;
    // Queued only when the builder wrote exactly the length computed for the buffer; with any
    // other result, or without a buffer, iResult stays -1.
    if (pucOut != nullptr &&
        Tras_MsgBuildFrame(pucOut, static_cast<size_t>(iFrame), ucClass, ucCmd, pcText, uiLen, pstruEnc) == iFrame) {
        iResult = TrasP2PSlot_QueueSend(s, pucOut, static_cast<uint32_t>(iFrame), 0);
    }
    free(pucOut);
    Kesta_Json_DePrint(pcText);
    return iResult;
}

// Makes the FROM or TO object of a hole test message: the kind of party and its id. The caller
// adds it to the message, which is then responsible for it.
ST_KESTA_JSON *Entity(int iEntity, const char *pcId) {
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    if (o != nullptr) {
        AddNum(o, "Entity", iEntity);
        AddText(o, "ID", pcId);
    }
    return o;
}

// The parsed body of a frame, or NULL (logged); METHOD must name the frame's class and command.
ST_KESTA_JSON *ParseBody(stru_TRAS_SLOT *s, const stru_TRAS_MSG_HEAD *h, const uint8_t *pucBody, uint32_t uiLen) {
    // The parser gets the length because the body lies in a receive buffer and needn't end with a
    // zero byte.
    ST_KESTA_JSON *o = uiLen > 0 ? Kesta_Json_ParseWithLength(reinterpret_cast<const char *>(pucBody), uiLen) : nullptr;
    if (o == nullptr) {
        PEER_LOG(QUIL_LOG_WARN, "tcp slot %p parse msg %u %u err", static_cast<void *>(s), h->ucClass, h->ucCmd);
        return nullptr;
    }
    // Two bytes in hex make four characters: class 0x20 with command 0x22 needs METHOD "2022". The
    // comparison ties the body to its head, so a body isn't handled as another command than the
    // one it names.
    char acMethod[8];
    std::snprintf(acMethod, sizeof(acMethod), "%02X%02X", h->ucClass, h->ucCmd);
    if (std::strcmp(Text(o, "METHOD"), acMethod) != 0) {
        char acSafe[16];
        PEER_LOG(QUIL_LOG_WARN, "Method is Err %s headmethod %s", Tras_LogSafeText(Text(o, "METHOD"), acSafe, 16),
                 acMethod);
        Kesta_Json_Delete(o);
        return nullptr;
    }
    return o;
}

// Deciphers in place as the header says; false (logged) when it can't be deciphered.
bool Decipher(stru_TRAS_SLOT *s, const stru_TRAS_MSG_HEAD *h, uint8_t *pucBody, uint32_t uiLen,
              stru_TRAS_ENC_INFO *pstruEnc) {
    // An empty or unenciphered body passes untouched, so the callers can run each frame through
    // here without looking at its cipher type first.
    if (uiLen == 0 || h->ucEncType == TRAS_ENC_NONE) {
        return true;
    }
    if (Tras_DecMsgBody(h->ucEncType, pucBody, uiLen, pstruEnc) == TRAS_ENC_REFUSED) {
        PEER_LOG(QUIL_LOG_WARN, "slot %p frame %02X%02X can't be deciphered", static_cast<void *>(s), h->ucClass,
                 h->ucCmd);
        return false;
    }
    return true;
}

// Both halves are needed: on a slot this side opened, the owner can be set while ucHasPeer still
// waits for the peer's answer, see TrasSlot_ParseLocalTCPRsp.
bool SlotKnowsPeer(stru_TRAS_P2P_SLOT *p) { return p->ucHasPeer && p->pstruOwner.load() != nullptr; }

// Incoming frames of the local exchange are deciphered with the start of the user's own token,
// while the frames this side sends are keyed with the peer's id, so the two directions use
// different keys. The temporary record is cleared as soon as the body is deciphered. Returns -1
// for an unreadable body and for commands other than the four below.
int LocalLanMsg(stru_TRAS_SLOT *s, const stru_TRAS_MSG_HEAD *h, uint8_t *pucBody, uint32_t uiLen) {
    char acToken[TRAS_PEER_TOKEN_SIZE] = {};
    TrasPeer_UserToken(acToken, sizeof(acToken));
    stru_TRAS_ENC_INFO struEnc = {};
    KeyFromText(&struEnc, h->ucEncType, acToken);
    bool bOk = Decipher(s, h, pucBody, uiLen, &struEnc);
    Tras_EncInfoClear(&struEnc);
    ST_KESTA_JSON *o = bOk ? ParseBody(s, h, pucBody, uiLen) : nullptr;
    if (o == nullptr) {
        return -1;
    }
    int iRet = -1;
    if (h->ucCmd == 0x14 || h->ucCmd == 0x16) {
        iRet = TrasSlot_ParseLocalTCPReq(s, o);
    } else if (h->ucCmd == 0x15 || h->ucCmd == 0x17) {
        iRet = TrasSlot_ParseLocalTCPRsp(s, o);
    }
    Kesta_Json_Delete(o);
    return iRet;
}

// Deciphers with the slot's own cipher. A command without a case is parsed and then ignored with
// result 0; 0x24 is one of these, as the confirm is handled on UDP slots only.
int NatP2pMsg(stru_TRAS_SLOT *s, stru_TRAS_P2P_SLOT *p, const stru_TRAS_MSG_HEAD *h, uint8_t *pucBody, uint32_t uiLen) {
    ST_KESTA_JSON *o = Decipher(s, h, pucBody, uiLen, &p->struEnc) ? ParseBody(s, h, pucBody, uiLen) : nullptr;
    if (o == nullptr) {
        return -1;
    }
    int iRet = 0;
    switch (h->ucCmd) {
        case 0x17:
        case 0x19:
            iRet = Tras_ParseP2PSlot_ProxyMatchRsp(s, o);
            break;
        case 0x22:
            iRet = TrasSlot_ParseHoleTestReq(s, o);
            break;
        case 0x23:
            iRet = TrasSlot_ParseHoleTestRsp(s, o);
            break;
        case 0x1E:
        case 0x1F: {
            // Only about the slot's own peer.
            stru_TRAS_PEER_NODE *n = p->pstruOwner;
            if (n != nullptr && p->acPeerDid[0] != '\0' &&
                std::strncmp(p->acPeerDid, n->acDid, TRAS_PEER_DID_MAX) == 0) {
                iRet = h->ucCmd == 0x1F ? TrasPeer_ParseGetNetInfoRsp(n, o) : TrasPeer_ParseGetNetInfoReq(n, o);
            }
            break;
        }
        default:
            break;
    }
    Kesta_Json_Delete(o);
    return iRet;
}

}  // namespace

// Leaves an empty string when no token can be read, so callers can test the first character
// instead of a result. uiSize must be at least 1, because the first byte is written in any case.
void TrasPeer_UserToken(char *pcOut, size_t uiSize) {
    pcOut[0] = '\0';
    if (Cfg_GetOwnerUserToken(pcOut, static_cast<uint32_t>(uiSize)) != 0) {
        pcOut[0] = '\0';
    }
}

// Takes at most one frame, or one piece of a large body, from the front of the data and returns
// the number of bytes used; what follows stays with the caller. 0 means there was nothing to work
// on, -1 that more bytes are needed and none were used, -2 that the head is bad or memory for a
// large body is lacking.
int Tras_TcpSlotParseData(stru_TRAS_SLOT *s, uint8_t *pucData, uint32_t uiLen) {
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    if (p == nullptr || pucData == nullptr || uiLen == 0) {
        return 0;
    }
    // While a large body is gathered, incoming bytes belong to it and aren't read as a head. With
    // a body of 5000 bytes, 1200 gathered and 4096 arriving, the smaller of 3800 and 4096 is
    // taken; the other 296 bytes belong to the next frame and stay with the caller.
    if (p->ucGathering) {
        uint32_t uiWant = Tras_MsgHeadGetLen(&p->struLargeHead);
        uint32_t n = uiWant - p->uiGathered < uiLen ? uiWant - p->uiGathered : uiLen;
        std::memcpy(p->pucLarge + p->uiGathered, pucData, n);
        p->uiGathered += n;
        if (p->uiGathered == uiWant) {
            // The handler works in the gathered buffer, so it has to return before the buffer is
            // freed. Its result is dropped: a refused message doesn't stop the byte stream. With
            // the flag cleared, the next call looks for a head again.
            TrasSlot_ProcMsg(s, &p->struLargeHead, p->pucLarge, uiWant);
            free(p->pucLarge);
            p->pucLarge = nullptr;
            p->ucGathering = 0;
            p->uiGathered = 0;
        }
        return static_cast<int>(n);
    }
    if (uiLen < TRAS_MSG_HEAD_LEN) {
        return -1;
    }
    stru_TRAS_MSG_HEAD struHead;
    if (Tras_MsgHeadParse(pucData, uiLen, &struHead) == -2) {
        PEER_LOG(QUIL_LOG_WARN, "recv msg err ");
        return -2;
    }
    uint32_t uiBody = Tras_MsgHeadGetLen(&struHead);
    // The body is handled, and where needed deciphered, in the caller's buffer. The whole frame
    // counts as used even if its handler fails, which keeps the stream aligned on the next head.
    if (uiLen >= TRAS_MSG_HEAD_LEN + uiBody) {
        TrasSlot_ProcMsg(s, &struHead, pucData + TRAS_MSG_HEAD_LEN, uiBody);
        return static_cast<int>(TRAS_MSG_HEAD_LEN + uiBody);
    }
    // A smaller frame waits in the caller's buffer until it is complete; only bodies above this
    // size get a buffer of their own.
    if (uiBody <= TRAS_SLOT_GATHER_MIN) {
        return -1;
    }
    // Adding 11 and rounding down to a multiple of 8 gives at least 4 bytes more than the body:
    // for 5000, 5011 / 8 is 626, and 626 * 8 is 5008.
    p->pucLarge = static_cast<uint8_t *>(malloc(((uiBody + 11) / 8) * 8));
    if (p->pucLarge == nullptr) {
        PEER_LOG(QUIL_LOG_ERR, "MALLOC BIG BUFFER ERR.");
        return -2;
    }
    p->struLargeHead = struHead;
    // The frame is incomplete at this point, so the bytes that have arrived are fewer than the
    // body and fit the buffer. All input is used up, and the flag set below sends the next call
    // into the gathering branch.
    p->uiGathered = uiLen - TRAS_MSG_HEAD_LEN;
    std::memcpy(p->pucLarge, pucData + TRAS_MSG_HEAD_LEN, p->uiGathered);
    p->ucGathering = 1;
    return static_cast<int>(uiLen);
}

// Routes one complete frame by its class. pucBody is written to, because deciphering works in
// place. Heartbeats, NAT and local LAN frames come first since they must work before the peer is
// known; what follows them needs a finished handshake.
int TrasSlot_ProcMsg(stru_TRAS_SLOT *s, const stru_TRAS_MSG_HEAD *h, uint8_t *pucBody, uint32_t uiLen) {
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (p == nullptr || h == nullptr || b == nullptr || (pucBody == nullptr && uiLen > 0)) {
        return -1;
    }
    uint8_t ucClass = h->ucClass;
    switch (ucClass) {
        case TRAS_CLASS_HEARTBEAT:
            return TrasP2PSlot_SendHeartbeat(s, TRAS_CLASS_HEARTBEAT_RSP) > 0 ? 0 : -1;
        case TRAS_CLASS_HEARTBEAT_RSP:
            // The counter is only raised here, so an answer doesn't shorten a longer time the slot
            // already has.
            if (p->usHeartbeatS < TRAS_SLOT_HEARTBEAT_S) {
                p->usHeartbeatS = TRAS_SLOT_HEARTBEAT_S;
            }
            return 0;
        case TRAS_CLASS_NAT:
            return NatP2pMsg(s, p, h, pucBody, uiLen);
        case TRAS_CLASS_LOCAL_LAN:
            return LocalLanMsg(s, h, pucBody, uiLen);
        default:
            break;
    }
    // Everything else is the peer's traffic proper: only from a slot that has passed its handshake.
    if (!SlotKnowsPeer(p)) {
        PEER_LOG(QUIL_LOG_WARN, "slot %p frame class %02X before its peer is known dropped", static_cast<void *>(s),
                 ucClass);
        return -1;
    }
    char acDid[TRAS_PEER_DID_SIZE];
    // The handlers below get a copy of the id instead of the slot's own field, so a change of the
    // slot while they run doesn't reach the text they hold.
    CopyText(acDid, sizeof(acDid), p->acPeerDid, TRAS_PEER_DID_MAX);
    if (ucClass == TRAS_CLASS_STREAM_PKT) {
        // The stream channels take the whole frame. Heartbeats are enciphered whole like any message; media, file
        // and acknowledgement packets only in their first 32 bytes, which the channel deciphers itself.
        bool bWhole = h->ucCmd == 0x00 || h->ucCmd == 0xFF;
        // Checked before a packet node is taken, because a gathered TCP body can be larger than
        // the node's fixed data area.
        if (uiLen + TRAS_MSG_HEAD_LEN > TRAS_PKT_DATA_SIZE ||
            (bWhole && !Decipher(s, h, pucBody, uiLen, &p->struEnc))) {
            return -1;
        }
        stru_TRAS_PKT_NODE *pkt = TrasBase_PopPktB();
        if (pkt == nullptr) {
            return -1;
        }
        std::memcpy(pkt->aucData, h, TRAS_MSG_HEAD_LEN);
        if (bWhole) {
            // The copied head still names the cipher the body arrived with. Resetting its cipher
            // byte keeps the channel from deciphering an already plain heartbeat a second time.
            pkt->aucData[6] = TRAS_ENC_NONE;
        }
        if (uiLen > 0) {
            std::memcpy(pkt->aucData + TRAS_MSG_HEAD_LEN, pucBody, uiLen);
        }
        pkt->usLen = static_cast<uint16_t>(uiLen + TRAS_MSG_HEAD_LEN);
        // The node is handed over with this call and is neither used nor released here afterwards.
        // The slot's cipher goes along because data packets are still enciphered at this point.
        return TrasStreamChannel_ParsePacket(p->pstruOwner, pkt, &p->struEnc);
    }
    if (ucClass == TRAS_CLASS_CUSTOM) {
        if (!Decipher(s, h, pucBody, uiLen, &p->struEnc)) {
            return -1;
        }
        // Custom data is passed on as plain bytes, with neither JSON parsing nor a METHOD check.
        return Cmd_RecvCustomData(acDid, pucBody, uiLen);
    }
    bool bCmd = ucClass == 0x34 || ucClass == 0x39 || ucClass == 0x52 || ucClass == 0x44 || ucClass == 0xA0;
    bool bPlat = ucClass == TRAS_CLASS_PLAT3 || ucClass == TRAS_CLASS_PLAT7;
    // Other classes are dropped before any deciphering or parsing. The result is 0, so an unknown
    // class doesn't count as an error.
    if (!bCmd && !bPlat && ucClass != TRAS_CLASS_STREAM_CTRL) {
        return 0;
    }
    ST_KESTA_JSON *o = Decipher(s, h, pucBody, uiLen, &p->struEnc) ? ParseBody(s, h, pucBody, uiLen) : nullptr;
    if (o == nullptr) {
        return -1;
    }
    uint32_t uiSeq = static_cast<uint32_t>(Int(o, "SEQID"));
    // The stream channel only gets to read BODY, so the message is deleted here. The class 3,
    // class 7 and hook calls further down receive the whole message, and it isn't deleted after
    // them; without a hook it is deleted on the spot.
    if (ucClass == TRAS_CLASS_STREAM_CTRL) {
        const ST_KESTA_JSON *pstruBody = Kesta_Json_GetObjectItem(o, "BODY");
        int iRet = pstruBody != nullptr ? TrasStreamChannel_ProcMsg(p->pstruOwner, h, pstruBody) : -1;
        Kesta_Json_Delete(o);
        return iRet;
    }
    if (ucClass == TRAS_CLASS_PLAT3) {
        return TrasLink_ProcClass3Msg(acDid, h->ucCmd, uiSeq, o);
    }
    if (ucClass == TRAS_CLASS_PLAT7) {
        return TrasLink_ProcClass7Msg(acDid, h->ucCmd, uiSeq, o);
    }
    PFUN_TRAS_MSG_HOOK pfunHook = b->pfunCmdHook;
    if (pfunHook == nullptr) {
        Kesta_Json_Delete(o);
        return 0;
    }
    return pfunHook(acDid, ucClass, h->ucCmd, uiSeq, o);
}

// Listening side of the local exchange: finds or makes the node of the device that connected, ties
// the slot to it, answers and raises TRAS_EV_TESTED. The slot's owner and peer id are written only
// once a node is at hand, so a refused request leaves both as they were.
int TrasSlot_ParseLocalTCPReq(stru_TRAS_SLOT *s, const ST_KESTA_JSON *o) {
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    const ST_KESTA_JSON *pstruBody = Kesta_Json_GetObjectItem(o, "BODY");
    // Answers 400 and returns -1. With bClose the slot is also marked for closing; without it,
    // which is the case for a request lacking BODY or both ids, the slot stays open.
    auto refuse = [&](bool bClose) {
        TrasP2PSlot_TCPSendLocalTCPRsp(s, 400);
        if (bClose) {
            p->ucEvent = TRAS_EV_CLOSE;
        }
        return -1;
    };
    if (pstruBody == nullptr) {
        return refuse(false);
    }
    const char *pcDid = Text(pstruBody, "DID");
    const char *pcCtei = Text(pstruBody, "CTEI");
    const char *pcGid = Text(pstruBody, "GID");
    // Runs before the ids are looked up or printed in the log lines below. A malformed id ends the
    // call without an answer.
    if (!IdOk(QUIL_ID_DEVICE, pcDid) || !IdOk(QUIL_ID_DEVICE, pcCtei) || !IdOk(QUIL_ID_GROUP, pcGid)) {
        PEER_LOG(QUIL_LOG_WARN, "slot %p local tcp req with a bad id dropped", static_cast<void *>(s));
        return -1;
    }
    // Held until the method returns, so the node found or made below stays on the list while its
    // fields are filled.
    PeerListLock lock;
    stru_TRAS_PEER_NODE *n = nullptr;
    if (pcDid[0] != '\0') {
        stru_TRAS_PEER_NODE *pstruKnown = TrasPeer_DoFindNode(pcDid);
        // A request that names a group must come from a device that already has a node. One
        // without a GID goes on to the group check below even if its DID is new.
        if (pcGid[0] != '\0' && pstruKnown == nullptr) {
            PEER_LOG(QUIL_LOG_WARN, "did %s ctei %s gid %s is not local user", pcDid, pcCtei, pcGid);
            return refuse(true);
        }
        // The GID field is compared with the group token stored in the node, if there is one. On a
        // difference the local group data may be out of date, so its sync flag is reset and the
        // device is turned away for now.
        if (pstruKnown != nullptr && pstruKnown->acDToken[0] != '\0' &&
            std::strncmp(pcGid, pstruKnown->acDToken, TRAS_PEER_DTOKEN_SIZE - 1) != 0) {
            AccGroupSeam_SetGroupSyncFlag(pstruKnown->acGid, 0);
            PEER_LOG(QUIL_LOG_WARN, "did %s local tcp req: group token differs, group %s downloaded again", pcDid,
                     pstruKnown->acGid);
            return refuse(true);
        }
        // Only devices of the user's own groups get a node through the listener.
        if (!TrasPeer_IsGroupDevice(pcDid)) {
            PEER_LOG(QUIL_LOG_WARN, "did %s is not a device of the user's groups: refused", pcDid);
            return refuse(true);
        }
        n = TrasPeer_FindOrCreatNode(TRAS_ENTITY_DEVICE, pcDid);
        if (n == nullptr) {
            return refuse(true);
        }
        // Has to be set before the answer goes out: TrasP2PSlot_TCPSendLocalTCPRsp takes its key
        // from acPeerDid and sends in clear while that is empty.
        CopyText(p->acPeerDid, sizeof(p->acPeerDid), pcDid, TRAS_PEER_DID_MAX);
        CopyText(n->acCtei, sizeof(n->acCtei), pcCtei, TRAS_PEER_CTEI_MAX);
    } else if (pcCtei[0] != '\0') {
        n = TrasPeer_FindOrCreatNode(TRAS_ENTITY_DEVICE, pcCtei);
        if (n == nullptr) {
            return refuse(true);
        }
        CopyText(p->acPeerDid, sizeof(p->acPeerDid), pcCtei, TRAS_PEER_DID_MAX);
    } else {
        return refuse(false);
    }
    n->astruLocalTcp[0] = p->struPeerAddr;
    CopyText(n->acDToken, sizeof(n->acDToken), pcGid, TRAS_PEER_DTOKEN_SIZE - 1);
    n->uiSdkVersion = static_cast<uint32_t>(Int(pstruBody, "SDKVersion"));
    n->ucOsType = static_cast<uint8_t>(Int(pstruBody, "OsType"));
    n->uiDevType = static_cast<uint32_t>(Int(pstruBody, "DevType"));
    EncFromBody(&n->struPeerEnc, pstruBody);
    // Node and slot each get the cipher the peer sent. The slot's copy is the one used for later
    // frames on this connection, while the answer below is still keyed with the peer's id.
    EncFromBody(&p->struEnc, pstruBody);
    p->pstruOwner = n;
    p->ucType = TRAS_SLOT_LOCAL;
    p->ucEntity = n->ucEntity;
    // Together with the owner set above, this opens the slot for the peer's traffic, see
    // SlotKnowsPeer.
    p->ucHasPeer = 1;
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    n->ucLanReportPending = b != nullptr ? TRAS_FLAG_GET(b->ucLanSearch) : 0;
    TrasP2PSlot_TCPSendLocalTCPRsp(s, 0);
    p->ucEvent = TRAS_EV_TESTED;
    return 0;
}

// Connecting side of the local exchange: the slot already belongs to a node, and the answer has to
// fit that node. Unlike in the request, each failure closes the slot, and no answer is sent back.
int TrasSlot_ParseLocalTCPRsp(stru_TRAS_SLOT *s, const ST_KESTA_JSON *o) {
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    PeerListLock lock;
    stru_TRAS_PEER_NODE *n = p->pstruOwner;
    // A missing CODE reads as -1 and so counts as a refusal.
    int iCode = Int(o, "CODE", -1);
    auto fail = [&]() {
        p->ucEvent = TRAS_EV_CLOSE;
        return -1;
    };
    if (iCode != 0 || n == nullptr) {
        PEER_LOG(QUIL_LOG_WARN, "slot %p recv code %d peer %p", static_cast<void *>(s), iCode, static_cast<void *>(n));
        return fail();
    }
    const ST_KESTA_JSON *pstruBody = Kesta_Json_GetObjectItem(o, "BODY");
    if (pstruBody == nullptr) {
        PEER_LOG(QUIL_LOG_WARN, "slot %p have node body", static_cast<void *>(s));
        return fail();
    }
    const char *pcDid = Text(pstruBody, "DID");
    const char *pcCtei = Text(pstruBody, "CTEI");
    const char *pcGid = Text(pstruBody, "GID");
    if (!IdOk(QUIL_ID_DEVICE, pcDid) || !IdOk(QUIL_ID_DEVICE, pcCtei) || !IdOk(QUIL_ID_GROUP, pcGid)) {
        PEER_LOG(QUIL_LOG_WARN, "slot %p local tcp rsp with a bad id dropped", static_cast<void *>(s));
        return fail();
    }
    // Compared even when the node has no stored token, which the request handler doesn't do: in
    // that case only an answer without a GID passes.
    if (std::strncmp(pcGid, n->acDToken, TRAS_PEER_DTOKEN_SIZE - 1) != 0) {
        AccGroupSeam_SetGroupSyncFlag(n->acGid, 0);
        PEER_LOG(QUIL_LOG_WARN, "slot %p local tcp rsp: group token differs, group %s downloaded again",
                 static_cast<void *>(s), n->acGid);
        return fail();
    }
    CopyText(n->acDToken, sizeof(n->acDToken), pcGid, TRAS_PEER_GID_SIZE);
    CopyText(n->acCtei, sizeof(n->acCtei), pcCtei, TRAS_PEER_CTEI_MAX);
    // The DID is preferred and the CTEI stands in when it is empty. With both empty, node and slot
    // keep the names they have.
    const char *pcName = pcDid[0] != '\0' ? pcDid : pcCtei;
    if (pcName[0] != '\0') {
        if (n->acDid[0] == '\0' || std::strncmp(n->acDid, pcName, TRAS_PEER_DID_MAX) != 0) {
            // This call by name has to come before the copy below, since afterwards this node
            // would carry pcName itself. A node that already had a different name is just renamed.
            if (n->acDid[0] == '\0') {
                TrasPeer_SetNodeNeedDelFlag(pcName);
            }
            CopyText(n->acDid, sizeof(n->acDid), pcName, TRAS_PEER_DID_MAX);
        }
        CopyText(p->acPeerDid, sizeof(p->acPeerDid), pcName, TRAS_PEER_DID_MAX);
    }
    n->ucOsType = static_cast<uint8_t>(Int(pstruBody, "OsType"));
    n->uiDevType = static_cast<uint32_t>(Int(pstruBody, "DevType"));
    n->uiSdkVersion = static_cast<uint32_t>(Int(pstruBody, "SDKVersion"));
    EncFromBody(&n->struPeerEnc, pstruBody);
    // Replaces the cipher that TrasP2PSlot_TCPSendLocalTCPReq had offered for this slot with the
    // values of the answer.
    EncFromBody(&p->struEnc, pstruBody);
    p->ucHasPeer = 1;
    p->ucType = TRAS_SLOT_LOCAL;
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    n->ucLanReportPending = b != nullptr ? TRAS_FLAG_GET(b->ucLanSearch) : 0;
    p->ucEvent = TRAS_EV_TESTED;
    return 0;
}

// Checks a hole test request and answers it on TCP. The first check that fails sets the code: 501
// without FROM or TO, 403 when the addressee isn't a user, 404 when it is another user or no token
// is known, 406 when the sender isn't the slot's peer. The last check needs an owner; a TCP slot
// without one may gain it below.
int TrasSlot_ParseHoleTestReq(stru_TRAS_SLOT *s, const ST_KESTA_JSON *o) {
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    const ST_KESTA_JSON *pstruFrom = Kesta_Json_GetObjectItem(o, "FROM");
    const ST_KESTA_JSON *pstruTo = Kesta_Json_GetObjectItem(o, "TO");
    char acToken[TRAS_PEER_TOKEN_SIZE] = {};
    TrasPeer_UserToken(acToken, sizeof(acToken));
    PeerListLock lock;
    stru_TRAS_PEER_NODE *n = p->pstruOwner;
    const char *pcFromId = Text(pstruFrom, "ID");
    int iCode = 0;
    if (pstruFrom == nullptr || pstruTo == nullptr) {
        iCode = 501;
    } else if (Int(pstruTo, "Entity") != TRAS_ENTITY_USER) {
        iCode = 403;
    } else if (acToken[0] == '\0' || std::strcmp(Text(pstruTo, "ID"), acToken) != 0) {
        iCode = 404;
    } else if (n != nullptr && std::strncmp(pcFromId, p->acPeerDid, TRAS_PEER_DID_MAX) != 0) {
        iCode = 406;
    }
    if (p->ucProtocol == TRAS_SLOT_UDP) {
        // No answer here: the UDP state machine sends it. Only a request it will answer counts as accepted.
        if (iCode == 0 && n != nullptr) {
            // On UDP an accepted request only raises MATCHED, whereas TCP goes straight to TESTED:
            // the UDP exchange still has the answer and the confirm ahead of it.
            TrasSlot_SetEvent(p, TRAS_EV_MATCHED);
            return 0;
        }
        return -1;
    }
    if (iCode == 0 && n == nullptr) {
        // The listener makes or claims a node only for a device of the user's groups.
        if (Quil_IdCheck(QUIL_ID_DEVICE, pcFromId) != 0 || !TrasPeer_IsGroupDevice(pcFromId)) {
            char acSafe[40];
            PEER_LOG(QUIL_LOG_WARN, "slot %p hole test from %s outside the user's groups refused",
                     static_cast<void *>(s), Tras_LogSafeText(pcFromId, acSafe, sizeof(acSafe)));
            iCode = 406;
        } else {
            n = TrasPeer_FindOrCreatNode(static_cast<uint8_t>(Int(pstruFrom, "Entity")), pcFromId);
            if (n == nullptr) {
                iCode = 406;
            } else {
                // These fields are filled before the answer is built, because
                // Tras_BuildSlotHoleTestRsp returns no text for code 0 while ucHasPeer is unset.
                CopyText(p->acPeerDid, sizeof(p->acPeerDid), pcFromId, TRAS_PEER_DID_MAX);
                p->ucEntity = n->ucEntity;
                p->pstruOwner = n;
                p->ucType = TRAS_SLOT_NAT;
                p->ucHasPeer = 1;
            }
        }
    }
    // A refusal is answered too, with its code but without FROM and TO, and only then is the slot
    // marked for closing.
    QueueJson(s, TRAS_CLASS_NAT, 0x23, Tras_BuildSlotHoleTestRsp(s, iCode), &p->struEnc);
    p->ucEvent = iCode == 0 ? TRAS_EV_TESTED : TRAS_EV_CLOSE;
    return iCode == 0 ? 0 : -1;
}

// Accepts an answer only if its CODE is 0, it is addressed to this user's token, and its sender
// has both the entity and the id of the slot's peer. The extra test for an empty acPeerDid is
// needed because an empty FROM id would otherwise match it.
int TrasSlot_ParseHoleTestRsp(stru_TRAS_SLOT *s, const ST_KESTA_JSON *o) {
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    const ST_KESTA_JSON *pstruFrom = Kesta_Json_GetObjectItem(o, "FROM");
    const ST_KESTA_JSON *pstruTo = Kesta_Json_GetObjectItem(o, "TO");
    char acToken[TRAS_PEER_TOKEN_SIZE] = {};
    TrasPeer_UserToken(acToken, sizeof(acToken));
    bool bOk = Int(o, "CODE", -1) == 0 && pstruFrom != nullptr && pstruTo != nullptr &&
               Int(pstruTo, "Entity") == TRAS_ENTITY_USER && acToken[0] != '\0' &&
               std::strcmp(Text(pstruTo, "ID"), acToken) == 0 && Int(pstruFrom, "Entity") == p->ucEntity &&
               std::strncmp(Text(pstruFrom, "ID"), p->acPeerDid, TRAS_PEER_DID_MAX) == 0 && p->acPeerDid[0] != '\0';
    if (bOk) {
        TrasSlot_SetEvent(p, TRAS_EV_TESTED);
        return 0;
    }
    // A wrong answer ends a TCP slot, since nothing else can arrive on that connection but the
    // same peer's data. A UDP slot may receive datagrams from other senders, so it ignores the
    // answer and goes on.
    if (p->ucProtocol == TRAS_SLOT_TCP) {
        p->ucEvent = TRAS_EV_CLOSE;
    }
    return -1;
}

namespace {

// A confirm from the slot's peer to this user.
bool ConfirmOk(stru_TRAS_P2P_SLOT *p, const ST_KESTA_JSON *o) {
    // Unlike an answer, a confirm is judged without a CODE and without comparing entities:
    // Tras_BuildSlotConfirm adds just FROM and TO.
    const ST_KESTA_JSON *pstruFrom = Kesta_Json_GetObjectItem(o, "FROM");
    const ST_KESTA_JSON *pstruTo = Kesta_Json_GetObjectItem(o, "TO");
    char acToken[TRAS_PEER_TOKEN_SIZE] = {};
    TrasPeer_UserToken(acToken, sizeof(acToken));
    return pstruFrom != nullptr && pstruTo != nullptr && acToken[0] != '\0' && p->acPeerDid[0] != '\0' &&
           std::strcmp(Text(pstruTo, "ID"), acToken) == 0 &&
           std::strncmp(Text(pstruFrom, "ID"), p->acPeerDid, TRAS_PEER_DID_MAX) == 0;
}

// Class 0x20 on a UDP slot: the hole test. Only a request, answer or confirm that is accepted makes the datagram's
// sender the slot's peer address, so a stranger's datagram can't turn the slot toward itself.
void UdpNatMsg(stru_TRAS_SLOT *s, stru_TRAS_P2P_SLOT *p, const stru_TRAS_MSG_HEAD *h, uint8_t *pucBody, uint32_t uiLen,
               const stru_QUIL_ADDR *pstruFrom) {
    // Only the three steps of the hole test are taken here: request 0x22, answer 0x23 and confirm
    // 0x24. When accepted they raise MATCHED, TESTED and CONFIRMED in that order, so the event
    // shows how far the exchange has come.
    if (h->ucCmd != 0x22 && h->ucCmd != 0x23 && h->ucCmd != 0x24) {
        PEER_LOG(QUIL_LOG_ERR_REPEAT, "udpslot %p msg %02X%02X ignored", static_cast<void *>(s), h->ucClass, h->ucCmd);
        return;
    }
    ST_KESTA_JSON *o = Decipher(s, h, pucBody, uiLen, &p->struEnc) ? ParseBody(s, h, pucBody, uiLen) : nullptr;
    if (o == nullptr) {
        return;
    }
    int iRet = -1;
    if (h->ucCmd == 0x22) {
        iRet = TrasSlot_ParseHoleTestReq(s, o);
    } else if (h->ucCmd == 0x23) {
        iRet = TrasSlot_ParseHoleTestRsp(s, o);
    } else if (ConfirmOk(p, o)) {
        TrasSlot_SetEvent(p, TRAS_EV_CONFIRMED);
        iRet = 0;
    }
    Kesta_Json_Delete(o);
    if (iRet != 0) {
        PEER_LOG(QUIL_LOG_ERR_REPEAT, "udpslot %p hole test %02X%02X not accepted", static_cast<void *>(s), h->ucClass,
                 h->ucCmd);
        return;
    }
    // The address is moved before the confirm is sent, so the confirm goes out with the accepted
    // sender already in place. Only an answer is confirmed; a confirm itself gets no reply, which
    // ends the exchange.
    TrasUdpSlot_MovePeerAddr(s, pstruFrom);
    if (h->ucCmd == 0x23) {
        Tras_BuildSlotConfirm(s);
    }
}

}  // namespace

// Handles a datagram as one frame and tells the caller what became of the packet: 0 when it was
// handed to the stream channel, 1 when it wasn't, which covers handled messages as well as errors.
int Tras_UdpSlotParseData(stru_TRAS_SLOT *s, stru_TRAS_PKT_NODE *pkt, const stru_QUIL_ADDR *pstruFrom) {
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    if (p == nullptr || pkt == nullptr || pstruFrom == nullptr) {
        return 1;
    }
    uint32_t uiLen = pkt->usLen < TRAS_PKT_DATA_SIZE ? pkt->usLen : TRAS_PKT_DATA_SIZE;
    if (uiLen < TRAS_MSG_HEAD_LEN) {
        PEER_LOG(QUIL_LOG_ERR_REPEAT, "recv msg len err ");
        return 1;
    }
    stru_TRAS_MSG_HEAD struHead;
    int iFrame = Tras_MsgHeadParse(pkt->aucData, uiLen, &struHead);
    if (iFrame == -2) {
        PEER_LOG(QUIL_LOG_ERR_REPEAT, "recv msg err ");
        return 1;
    }
    uint32_t uiBody = Tras_MsgHeadGetLen(&struHead);
    // A later datagram can't complete this one, so a body that is cut short is dropped, where the
    // TCP reader would wait for more bytes.
    if (iFrame < 0) {
        PEER_LOG(QUIL_LOG_ERR_REPEAT, "recv package len %u body len %u", uiLen, uiBody);
        return 1;
    }
    uint8_t *pucBody = pkt->aucData + TRAS_MSG_HEAD_LEN;
    switch (struHead.ucClass) {
        case TRAS_CLASS_HEARTBEAT:
            TrasP2PSlot_SendHeartbeat(s, TRAS_CLASS_HEARTBEAT_RSP);
            return 1;
        case TRAS_CLASS_HEARTBEAT_RSP:
            if (p->usHeartbeatS < TRAS_SLOT_HEARTBEAT_S) {
                p->usHeartbeatS = TRAS_SLOT_HEARTBEAT_S;
            }
            return 1;
        case TRAS_CLASS_NAT:
            UdpNatMsg(s, p, &struHead, pucBody, uiBody, pstruFrom);
            return 1;
        case TRAS_CLASS_STREAM_CTRL:
            // Takes the same way as on TCP, including the check that the peer is known, so that
            // check isn't repeated here.
            TrasSlot_ProcMsg(s, &struHead, pucBody, uiBody);
            return 1;
        case TRAS_CLASS_STREAM_PKT: {
            if (!SlotKnowsPeer(p)) {
                return 1;
            }
            // As on TCP: heartbeats are enciphered whole, data packets only in their first 32 bytes.
            if (struHead.ucCmd == 0x00 || struHead.ucCmd == 0xFF) {
                if (!Decipher(s, &struHead, pucBody, uiBody, &p->struEnc)) {
                    return 1;
                }
                pkt->aucData[6] = TRAS_ENC_NONE;
            }
            // Cuts off whatever follows the frame in the datagram. The packet node itself is
            // passed on, without the copy into a new node that the TCP path makes.
            pkt->usLen = static_cast<uint16_t>(TRAS_MSG_HEAD_LEN + uiBody);
            TrasStreamChannel_ParsePacket(p->pstruOwner, pkt, &p->struEnc);
            return 0;
        }
        // Custom, command and platform classes end here as well: a UDP slot takes only heartbeats,
        // the hole test and stream frames.
        default:
            PEER_LOG(QUIL_LOG_ERR_REPEAT, "unkwon msg type %u", struHead.ucClass);
            return 1;
    }
}

// Sends the last step of the UDP hole test. Returns -1 only when the slot has no P2P part; a
// missing token or peer is logged and still gives 0.
int Tras_BuildSlotConfirm(stru_TRAS_SLOT *s) {
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    if (p == nullptr) {
        return -1;
    }
    char acToken[TRAS_PEER_TOKEN_SIZE] = {};
    TrasPeer_UserToken(acToken, sizeof(acToken));
    char *pcText = nullptr;
    if (acToken[0] == '\0') {
        PEER_LOG(QUIL_LOG_WARN, "Slot %p The User Not Auth have no usertoken", static_cast<void *>(s));
    } else if (!p->ucHasPeer) {
        PEER_LOG(QUIL_LOG_WARN, "The Slot Peer is Nil");
    } else {
        ST_KESTA_JSON *o = NewMsg("2024");
        if (o != nullptr) {
            Kesta_Json_AddItemToObject(o, "FROM", Entity(TRAS_ENTITY_USER, acToken));
            Kesta_Json_AddItemToObject(o, "TO", Entity(p->ucEntity, p->acPeerDid));
        }
        pcText = PrintAndFree(o);
    }
    // Without a body the frame still goes: the peer ignores it.
    TrasUdpSlot_SendJson(s, 0x24, pcText, 0);
    return 0;
}

// Takes the answer to TrasP2PSlot_SendMatchReq. A missing owner, a CODE other than 0 or a missing
// BODY closes the slot. An answer about another DID changes nothing in the slot, raises no event
// and still returns 0.
int Tras_ParseP2PSlot_ProxyMatchRsp(stru_TRAS_SLOT *s, const ST_KESTA_JSON *o) {
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    PeerListLock lock;
    stru_TRAS_PEER_NODE *n = p->pstruOwner;
    const ST_KESTA_JSON *pstruBody = Kesta_Json_GetObjectItem(o, "BODY");
    if (n == nullptr || Int(o, "CODE", -1) != 0 || pstruBody == nullptr) {
        p->ucEvent = TRAS_EV_CLOSE;
        return -1;
    }
    if (n->acDid[0] != '\0' && std::strncmp(Text(pstruBody, "DID"), n->acDid, TRAS_PEER_DID_MAX) == 0) {
        EncFromBody(&n->struPeerEnc, pstruBody);
        EncFromBody(&p->struEnc, pstruBody);
        // Lets the hole test follow: TrasSlot_BuildHoleTestReq returns null until ucHasPeer is
        // set. The cipher is stored first, as the test's frames are enciphered with it.
        p->ucHasPeer = 1;
        p->ucEvent = TRAS_EV_MATCHED;
    }
    PEER_LOG(QUIL_LOG_INFO, "peer %s Slot %p recv proxy match rsp", n->acDid, static_cast<void *>(s));
    return 0;
}

// Returns a printed text that must be released with Kesta_Json_DePrint, as QueueJson does, or null
// while the peer or the user token is unknown.
char *TrasSlot_BuildHoleTestReq(stru_TRAS_SLOT *s) {
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    char acToken[TRAS_PEER_TOKEN_SIZE] = {};
    TrasPeer_UserToken(acToken, sizeof(acToken));
    if (p == nullptr || !p->ucHasPeer || acToken[0] == '\0') {
        return nullptr;
    }
    ST_KESTA_JSON *o = NewMsg("2022");
    ST_KESTA_JSON *pstruBody = Kesta_Json_CreateObject();
    // Until it is added to the message the body is an object of its own, so both are released when
    // either couldn't be made.
    if (o == nullptr || pstruBody == nullptr) {
        Kesta_Json_Delete(o);
        Kesta_Json_Delete(pstruBody);
        return nullptr;
    }
    Kesta_Json_AddItemToObject(o, "FROM", Entity(TRAS_ENTITY_USER, acToken));
    Kesta_Json_AddItemToObject(o, "TO", Entity(p->ucEntity, p->acPeerDid));
    AddNum(pstruBody, "OsType", NqCore_GetOsType());
    Kesta_Json_AddItemToObject(o, "BODY", pstruBody);
    return PrintAndFree(o);
}

// With code 0 the answer names both parties and therefore needs a user token and a known peer. Any
// other code needs neither, so a sender that was never accepted can still be told why.
char *Tras_BuildSlotHoleTestRsp(stru_TRAS_SLOT *s, int iCode) {
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    if (p == nullptr) {
        return nullptr;
    }
    char acToken[TRAS_PEER_TOKEN_SIZE] = {};
    if (iCode == 0) {
        TrasPeer_UserToken(acToken, sizeof(acToken));
        if (acToken[0] == '\0') {
            PEER_LOG(QUIL_LOG_WARN, "The User Not Auth Not have CTEI.");
            return nullptr;
        }
        if (!p->ucHasPeer) {
            PEER_LOG(QUIL_LOG_WARN, "The Slot Peer is Nil");
            return nullptr;
        }
    }
    ST_KESTA_JSON *o = NewMsg("2023");
    if (o == nullptr) {
        return nullptr;
    }
    AddNum(o, "CODE", iCode);
    if (iCode == 0) {
        Kesta_Json_AddItemToObject(o, "FROM", Entity(TRAS_ENTITY_USER, acToken));
        Kesta_Json_AddItemToObject(o, "TO", Entity(p->ucEntity, p->acPeerDid));
    }
    return PrintAndFree(o);
}

// Asks for the relay match with the connection token, the user token and the peer's DID; without
// either token nothing is sent and the result is -1. The answer, command 0x17 or 0x19, reaches
// Tras_ParseP2PSlot_ProxyMatchRsp.
int TrasP2PSlot_SendMatchReq(stru_TRAS_SLOT *s) {
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    char acToken[TRAS_PEER_TOKEN_SIZE] = {};
    TrasPeer_UserToken(acToken, sizeof(acToken));
    if (p == nullptr || p->acConnToken[0] == '\0' || acToken[0] == '\0') {
        return -1;
    }
    ST_KESTA_JSON *o = NewMsg("2018");
    ST_KESTA_JSON *pstruBody = Kesta_Json_CreateObject();
    if (o == nullptr || pstruBody == nullptr) {
        Kesta_Json_Delete(o);
        Kesta_Json_Delete(pstruBody);
        return -1;
    }
    AddText(pstruBody, "ConnToken", p->acConnToken);
    AddText(pstruBody, "UserToken", acToken);
    AddText(pstruBody, "DID", p->acPeerDid);
    Kesta_Json_AddItemToObject(o, "BODY", pstruBody);
    return QueueJson(s, TRAS_CLASS_NAT, 0x18, PrintAndFree(o), &p->struEnc);
}

int TrasP2PSlot_SendHoleTestReq(stru_TRAS_SLOT *s) {
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    if (p == nullptr) {
        return -1;
    }
    // While the peer or the user token is unknown the builder gives null, which QueueJson turns
    // into -1.
    return QueueJson(s, TRAS_CLASS_NAT, 0x22, TrasSlot_BuildHoleTestReq(s), &p->struEnc);
}

// Starts the local exchange from the connecting side. Two ciphers are involved: the frame itself
// is keyed with the start of the peer's id, and the body inside carries the slot's own cipher for
// the peer to use.
int TrasP2PSlot_TCPSendLocalTCPReq(stru_TRAS_SLOT *s) {
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    if (p == nullptr) {
        return -1;
    }
    stru_TRAS_PEER_NODE *n = p->pstruOwner;
    bool bKeyed = n != nullptr && (n->acDid[0] != '\0' || n->acCtei[0] != '\0');
    ST_KESTA_JSON *o = NewMsg("3114");
    ST_KESTA_JSON *pstruBody = Kesta_Json_CreateObject();
    if (o == nullptr || pstruBody == nullptr) {
        Kesta_Json_Delete(o);
        Kesta_Json_Delete(pstruBody);
        return -1;
    }
    // The user token goes only under the device-keyed cipher, never in a plain frame.
    char acToken[TRAS_PEER_TOKEN_SIZE] = {};
    TrasPeer_UserToken(acToken, sizeof(acToken));
    if (bKeyed && acToken[0] != '\0') {
        AddText(pstruBody, "UserToken", acToken);
    }
    AddNum(pstruBody, "OsType", NqCore_GetOsType());
    AddNum(pstruBody, "SDKVersion", NQ_SDK_VERSION);
    // The slot's own random cipher: the server link's session key never leaves the link.
    if (p->struEnc.EncType == TRAS_ENC_NONE) {
        char acKey[kKeyChars + 1] = {};
        char acLoad[kKeyChars + 1] = {};
        if (Quil_GetRandomString(kKeyChars, acKey) == 0 && Quil_GetRandomString(kKeyChars, acLoad) == 0) {
            Tras_EncInfoSet(&p->struEnc, TRAS_ENC_AES, acKey, acLoad);
        }
    }
    AddNum(pstruBody, "EncType", p->struEnc.EncType);
    AddText(pstruBody, "EncKey", p->struEnc.EncKey);
    AddText(pstruBody, "EncLoad", p->struEnc.EncLoad);
    Kesta_Json_AddItemToObject(o, "BODY", pstruBody);
    stru_TRAS_ENC_INFO struEnc = {};
    KeyFromText(&struEnc, bKeyed ? TRAS_ENC_AES : TRAS_ENC_NONE, p->acPeerDid);
    int iRet = QueueJson(s, TRAS_CLASS_LOCAL_LAN, 0x14, PrintAndFree(o), &struEnc);
    // Only the temporary frame key is cleared; the slot's own cipher has to stay for the frames
    // that follow.
    Tras_EncInfoClear(&struEnc);
    return iRet;
}

// Builds its frame by hand, because QueueJson would apply the usual padding. The code stands
// beside BODY, where TrasSlot_ParseLocalTCPRsp looks for it too. Returns -1 when memory is lacking
// or the body can't be enciphered.
int TrasP2PSlot_TCPSendLocalTCPRsp(stru_TRAS_SLOT *s, int iCode) {
    ST_KESTA_JSON *o = NewMsg("3115");
    ST_KESTA_JSON *pstruBody = Kesta_Json_CreateObject();
    if (o == nullptr || pstruBody == nullptr) {
        Kesta_Json_Delete(o);
        Kesta_Json_Delete(pstruBody);
        return -1;
    }
    AddNum(o, "CODE", iCode);
    AddNum(pstruBody, "OsType", NqCore_GetOsType());
    Kesta_Json_AddItemToObject(o, "BODY", pstruBody);
    char *pcText = PrintAndFree(o);
    if (pcText == nullptr) {
        return -1;
    }
    // This answer is padded with zero bytes, and goes in clear while only the local network is up.
    uint32_t uiLen = static_cast<uint32_t>(std::strlen(pcText));
    uint32_t uiPad = Tras_MsgPadLen(uiLen);
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    const char *pcKey = TrasSlot_Part(s)->acPeerDid;
    // A refusal before the peer named itself has no key: it carries nothing but the code.
    bool bPlain = (b != nullptr && TRAS_FLAG_GET(b->ucNetType) == TRAS_NET_LOCAL_ONLY) || pcKey[0] == '\0';
    // The vector starts out as zeros, so the bytes after the copied text already are the padding.
    // uiPad must not be smaller than uiLen, or the copy would run past the end.
    std::vector<uint8_t> frame(TRAS_MSG_HEAD_LEN + uiPad, 0);
    std::memcpy(frame.data() + TRAS_MSG_HEAD_LEN, pcText, uiLen);
    Kesta_Json_DePrint(pcText);
    stru_TRAS_MSG_HEAD struHead;
    // The head states the padded length, not that of the text, because the padding is enciphered
    // and sent as part of the body.
    Tras_MsgHeadInit(&struHead, TRAS_CLASS_LOCAL_LAN, 0x15, static_cast<uint16_t>(uiPad));
    int iRet = -1;
    stru_TRAS_ENC_INFO struEnc = {};
    KeyFromText(&struEnc, bPlain ? TRAS_ENC_NONE : TRAS_ENC_AES, pcKey);
    if (Tras_EncMsgBody(&struHead, frame.data() + TRAS_MSG_HEAD_LEN, uiPad, &struEnc) != TRAS_ENC_REFUSED) {
        // Copied in only after enciphering: Tras_EncMsgBody gets the head by pointer, so what it
        // sets there goes out with the frame.
        std::memcpy(frame.data(), &struHead, sizeof(struHead));
        iRet = TrasP2PSlot_QueueSend(s, frame.data(), static_cast<uint32_t>(frame.size()), 0);
    }
    Tras_EncInfoClear(&struEnc);
    return iRet;
}
