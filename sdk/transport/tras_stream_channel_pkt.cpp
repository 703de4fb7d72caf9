// Class-0x50 packets of the stream channels: heartbeats, media and file pieces into the receivers, acknowledgements
// and resend requests into the file sender, and the file sender's pieces. Packets are the whole frame from its
// header; the 32 bytes at offset 8 of media, file and acknowledgement packets are enciphered when byte 6 says so.
#include <cstring>

#include "quil.h"
#include "transport/peer_seam.h"
#include "transport/tras_peer.h"
#include "transport/tras_stream_channel_internal.h"

// Sorts received stream packets by their command byte and runs the sending side of a file. Media
// and file pieces go to the ordering, which calls back WriteOne to store them and SendAck to
// acknowledge them. On the sending side each step first resends, then reads one new piece and
// keeps it in astruSent until an acknowledgement drops it; a resend request only marks a record,
// and the next step acts on it. Parsing holds the channel-list lock from the channel lookup to its
// return.
#define CHAN_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "TRAS_TASK", (level), __VA_ARGS__)

namespace {

constexpr uint32_t kHead = 8;
constexpr uint32_t kCipherSpan = 32;
// The header, then the channel id at 8 and the piece id at 10, both big-endian; file data starts
// behind them.
constexpr uint32_t kFileHead = 12;

uint16_t Be16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
void PutBe16(uint8_t *p, uint16_t us) {
    p[0] = static_cast<uint8_t>(us >> 8);
    p[1] = static_cast<uint8_t>(us);
}

bool IsFileKind(uint8_t ucKind) {
    return ucKind == TRAS_CHAN_PICTURE || ucKind == TRAS_CHAN_LOGFILE || ucKind == TRAS_CHAN_SOUNDFILE;
}

void Give(stru_TRAS_PKT_NODE *pstruPkt) {
    pstruPkt->pstruNext = nullptr;
    TrasBase_PushPktB(pstruPkt);
}

// The body is just the channel id. The command 0xFF is itself never answered on a known channel,
// so two peers don't echo each other endlessly.
int SendHeartbeatAnswer(stru_TRAS_PEER_NODE *n, uint16_t usChanId) {
    uint8_t aucBody[2];
    PutBe16(aucBody, usChanId);
    return TrasPeer_SendMsg(n, TRAS_CLASS_STREAM_PKT, 0xFF, reinterpret_cast<const char *>(aucBody), 2);
}

void CloseUnknown(stru_TRAS_PEER_NODE *n, uint16_t usChanId, bool bQuiet) {
    Quil_LogPrintf(__func__, __LINE__, "TRAS_TASK", bQuiet ? QUIL_LOG_ERR_REPEAT : QUIL_LOG_ERR,
                   "chanid %u can not find so close it", usChanId);
    TrasStreamChannel_SendClose(n, usChanId, TRAS_CLOSE_NO_CHANNEL);
}

void CloseWrongDirection(stru_TRAS_STREAM_CHANNEL *c) {
    CHAN_LOG(QUIL_LOG_ERR, "chanid %u type err so close it", c->struSt.usChanId);
    c->struSt.ucState = TRAS_CHAN_ST_CLOSING;
    TrasStreamChannel_SendClose(c->pstruPeer, c->struSt.usChanId, TRAS_CLOSE_WRONG_DIR);
}

// ---- the receivers' writer and acknowledgement sender ----

int WriteOne(void *pv, uint16_t *pusLast, uint16_t usSeq, const uint8_t *pucPkt, uint32_t uiLen) {
    // The ordering calls this for a new packet and again for queued ones: 0 asks it to keep the
    // packet, any other result lets it give the buffer back.
    auto *c = static_cast<stru_TRAS_STREAM_CHANNEL *>(pv);
    if (!IsFileKind(c->struSt.ucKind)) return TrasStreamRx_Receive(&c->struRx, pusLast, usSeq, pucPkt, uiLen);
    // A file waits until the answer opened it.
    if (c->struFile.pucPicture == nullptr && c->struFile.hFile == nullptr && c->struFile.ucDone == 0) {
        // The last id stays untouched, so TrasChan_DrainWaiting can offer the packet again later.
        // ucDone is tested too because a finished log has no handle either, and its late
        // duplicates would otherwise wait in the queue.
        return TRAS_SEQ_QUEUE;
    }
    int iVerdict = TrasStreamChannel_JudgeSeq(TRAS_SEQ_COL_FILE, *pusLast, usSeq);
    // WriteFile appends without looking at the id, so only the piece that is next in order may
    // pass.
    if (iVerdict != TRAS_SEQ_IN_ORDER) return iVerdict;
    *pusLast = usSeq;
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    int iRet = TrasStreamRx_WriteFile(&c->struFile, pucPkt, uiLen, b != nullptr ? b->pfunFileStatusHook : nullptr);
    // Makes the ordering send its acknowledgement with this packet instead of waiting for the
    // batch limits.
    if (c->struFile.ucDone != 0) c->struSeq.ucFileDone = 1;
    return iRet;
}

int SendAck(void *pv, const uint8_t *pucPkt, uint32_t uiLen) {
    return TrasChan_SendStream(static_cast<stru_TRAS_STREAM_CHANNEL *>(pv)->pstruPeer, pucPkt, uiLen);
}

}  // namespace

// Writes from the head of the queue until WriteOne returns 0, and sends no acknowledgement. It
// doesn't take the channel-list lock, which DoParsePacket holds when it works on the same queue.
void TrasChan_DrainWaiting(stru_TRAS_STREAM_CHANNEL *c) {
    if (c == nullptr) return;
    TrasStreamRx_SeqDrain(&c->struSeq, WriteOne, c);
}

// Takes over the buffer whatever the result: it is given back here or handed to the ordering. The
// result is -1 for a refused packet, the ordering's result for data, else 0.
int TrasStreamChannel_DoParsePacket(stru_TRAS_PEER_NODE *n, stru_TRAS_PKT_NODE *pstruPkt,
                                    stru_TRAS_ENC_INFO *pstruEnc) {
    if (pstruPkt == nullptr) return -1;
    uint8_t *p = pstruPkt->aucData + pstruPkt->usOffset;
    const uint32_t uiLen = pstruPkt->usLen;
    if (n == nullptr || uiLen < kHead + 2 || pstruPkt->usOffset + uiLen > TRAS_PKT_DATA_SIZE) {
        Give(pstruPkt);
        return -1;
    }
    const uint8_t ucCmd = p[3];
    const bool bData = ucCmd == 0x10 || ucCmd == 0x11 || ucCmd == 0x12 || ucCmd == 0x13 || ucCmd == 0x15 ||
                       ucCmd == 0x20;
    if (bData && p[6] != TRAS_ENC_NONE) {
        // Only the 32 bytes behind the header are enciphered, and only in packets long enough to hold them.
        if (uiLen >= kHead + kCipherSpan &&
            Tras_DecMsgBody(p[6], p + kHead, kCipherSpan, pstruEnc) == TRAS_ENC_REFUSED) {
            CHAN_LOG(QUIL_LOG_ERR_REPEAT, "stream packet %02X can't be deciphered", ucCmd);
            Give(pstruPkt);
            return -1;
        }
        // Packets under 40 bytes also get here, undeciphered: the sending side leaves them plain
        // too. The mark is cleared so that later readers take the bytes as they are.
        p[6] = TRAS_ENC_NONE;
    }
    // Can only be read now, since the id lies in the first two enciphered bytes.
    const uint16_t usChanId = Be16(p + kHead);
    // Held until return, so the writer, the acknowledgement send and the file status hook all run
    // under it when a packet brings them about.
    ChanListLock lock;
    stru_TRAS_STREAM_CHANNEL *c = TrasStreamChannel_Find(n, usChanId);
    const bool bOpen = c != nullptr && c->struSt.ucState != TRAS_CHAN_ST_CLOSING;
    int iRet = 0;
    switch (ucCmd) {
        case 0x00:
            if (!bOpen) {
                CloseUnknown(n, usChanId, false);
                iRet = -1;
            } else {
                c->struSt.ucHeard = 1;
                SendHeartbeatAnswer(n, usChanId);
            }
            break;
        case 0xFF:
            // Unlike the heartbeat above, its answer is still accepted while the channel closes.
            if (c == nullptr) {
                CloseUnknown(n, usChanId, false);
                iRet = -1;
            } else {
                c->struSt.ucHeard = 1;
            }
            break;
        case 0x10:
        case 0x11:
        case 0x12:
        case 0x13:
        case 0x15: {
            // File pieces are still written while their channel closes.
            const bool bTakes = c != nullptr && (bOpen || IsFileKind(c->struSt.ucKind));
            if (!bTakes) {
                CloseUnknown(n, usChanId, ucCmd == 0x10);
                // These early returns skip the Give at the end, so each gives the buffer back
                // itself.
                Give(pstruPkt);
                return -1;
            }
            if (c->ucRole != TRAS_CHAN_ROLE_RECEIVER) {
                // On a sending channel only 0x13 closes it; the other data commands are just
                // dropped.
                if (ucCmd == 0x13) CloseWrongDirection(c);
                Give(pstruPkt);
                return -1;
            }
            // Without this the ordering would take a packet too short for a piece id as id 0.
            if (uiLen < kFileHead) {
                Give(pstruPkt);
                return -1;
            }
            c->struSt.ucHeard = 1;
            // The ordering keeps or gives back the buffer.
            return TrasStreamRx_OnPacket(&c->struSeq, pstruPkt, Quil_GetTickCount(), WriteOne, SendAck, c);
        }
        case 0x20:
        case 0x21:
            if (!bOpen) {
                CloseUnknown(n, usChanId, false);
                iRet = -1;
            } else if (c->ucRole != TRAS_CHAN_ROLE_SENDER) {
                CloseWrongDirection(c);
                iRet = -1;
            } else if (ucCmd == 0x20) {
                c->struSt.ucHeard = 1;
                TrasChanTx_OnAck(c, p, uiLen);
            } else if (TrasChanTx_OnResendReq(c, p, uiLen) != 0) {
                CHAN_LOG(QUIL_LOG_ERR, "chanid %u can not find so close it", usChanId);
                c->struSt.ucState = TRAS_CHAN_ST_CLOSING;
                TrasStreamChannel_SendClose(n, usChanId, TRAS_CLOSE_NOT_HELD);
                iRet = -1;
            }
            break;
        case 0x30:
            if (c == nullptr) {
                CloseUnknown(n, usChanId, false);
                iRet = -1;
            } else if (c->ucRole != TRAS_CHAN_ROLE_RECEIVER) {
                CloseWrongDirection(c);
                iRet = -1;
            }
            break;
        default:
            break;
    }
    Give(pstruPkt);
    return iRet;
}

// ---- the file sender ----

namespace {

// Tells whether the last in-order id also acknowledges this one, across the 16-bit wrap. With
// usLast 100, id 90 is covered and 101 is not, while 65500 is covered as sent before the wrap.
// With usLast 65530, id 3 is not covered: it came after the wrap.
bool Covered(uint16_t usSeq, uint16_t usLast) {
    return (usSeq <= usLast && usLast - usSeq < 1000) || (usSeq > usLast && usSeq - usLast > 1000);
}

// Frees before the memmove overwrites the record, and zeroes the vacated last slot so that no two
// records name the same packet. The index must be below uiSentCount, or the length would wrap.
void DropAt(stru_TRAS_STREAM_CHANNEL *c, uint32_t i) {
    stru_TRAS_CHAN_TX &tx = c->struTx;
    TrasChanTx_FreeSent(c, &tx.astruSent[i]);
    std::memmove(&tx.astruSent[i], &tx.astruSent[i + 1], (tx.uiSentCount - i - 1) * sizeof(tx.astruSent[0]));
    tx.uiSentCount -= 1;
    std::memset(&tx.astruSent[tx.uiSentCount], 0, sizeof(tx.astruSent[0]));
}

int Resend(stru_TRAS_STREAM_CHANNEL *c, stru_TRAS_CHAN_SENT &sent, uint32_t uiNowMs) {
    uint32_t uiLen = 0;
    const uint8_t *pucData = TrasChanTx_SentBytes(c, &sent, &uiLen);
    // A record with nothing to send counts as success, so the resend pass goes on to the next one.
    if (pucData == nullptr) return 1;
    int iRet = TrasChan_SendStream(c->pstruPeer, pucData, uiLen);
    // A failed send leaves time and state alone, so the record is still due in the next pass.
    if (iRet > 0) {
        sent.uiSendMs = uiNowMs;
        sent.ucState = 4;
        CHAN_LOG(QUIL_LOG_INFO_REPEAT, "chanid %u send seqid %u again OK wait %u quckflag %u", c->struSt.usChanId,
                 sent.usSeq, c->struTx.uiPenaltyMs + 4 * c->struTx.uiTtlMs, 0u);
    }
    return iRet;
}

}  // namespace

// Resends what the peer asked for and what waited longer than penalty + 4 x TTL; -1 when a resend took nothing.
int TrasChanTx_Retransmit(stru_TRAS_STREAM_CHANNEL *c, uint32_t uiNowMs) {
    stru_TRAS_CHAN_TX &tx = c->struTx;
    for (uint32_t i = 0; i < tx.uiSentCount; ++i) {
        stru_TRAS_CHAN_SENT &sent = tx.astruSent[i];
        const bool bAsked = sent.ucState == 5;
        // The unsigned difference stays right when the tick counter wraps. With a penalty of 100
        // and a TTL of 50, a record is late from 301 ms on.
        const bool bLate = uiNowMs - sent.uiSendMs > tx.uiPenaltyMs + 4 * tx.uiTtlMs;
        if (!bAsked && !bLate) continue;
        // Raised before the next record is judged, so one late piece gives the following ones 100
        // ms more; a piece the peer asked for doesn't count.
        if (!bAsked) tx.uiPenaltyMs += 100;
        if (Resend(c, sent, uiNowMs) <= 0) return -1;
    }
    return 1;
}

// Changes bytes 8 to 39 in place, so the channel and piece ids must be written before the call.
// Short packets and other cipher types are left as they are.
void TrasChanTx_Encipher(stru_TRAS_STREAM_CHANNEL *c, uint8_t *pucPkt, uint32_t uiLen) {
    stru_TRAS_ENC_INFO *pstruEnc = TrasChan_PeerEnc(c->pstruPeer);
    if (pstruEnc == nullptr || uiLen < kHead + kCipherSpan ||
        (pstruEnc->EncType != TRAS_ENC_BLOWFISH && pstruEnc->EncType != TRAS_ENC_AES)) {
        return;
    }
    auto *pstruHead = reinterpret_cast<stru_TRAS_MSG_HEAD *>(pucPkt);
    Tras_EncMsgBody(pstruHead, pucPkt + kHead, kCipherSpan, pstruEnc);
}

void TrasChanTx_Release(stru_TRAS_STREAM_CHANNEL *c) {
    if (c == nullptr) return;
    stru_TRAS_CHAN_TX *pstruTx = &c->struTx;
    for (uint32_t i = 0; i < pstruTx->uiSentCount; ++i) TrasChanTx_FreeSent(c, &pstruTx->astruSent[i]);
    pstruTx->uiSentCount = 0;
    if (pstruTx->hFile != nullptr) Quil_FileClose(pstruTx->hFile);
    pstruTx->hFile = nullptr;
}

void TrasChanTx_OnAck(stru_TRAS_STREAM_CHANNEL *c, const uint8_t *pucPkt, uint32_t uiLen) {
    uint32_t uiTotal = kHead + Be16(pucPkt + 4);
    if (uiTotal > uiLen) uiTotal = uiLen;
    if (uiTotal < kHead + 4) return;
    // A body of 8 bytes holds the channel id and three ids: two listed ones and the last in-order
    // id.
    const uint32_t uiIds = (uiTotal - kHead - 2) / 2;  // the listed ids and the last in-order id
    const uint8_t *pucIds = pucPkt + kHead + 2;
    uint16_t usLast = Be16(pucIds + 2 * (uiIds - 1));
    // A push receiver names the id it expects next, one past its last in-order id: that one has not arrived.
    if (c->struSt.ucKind == TRAS_CHAN_PUSH) usLast = static_cast<uint16_t>(usLast - 1);
    stru_TRAS_CHAN_TX &tx = c->struTx;
    // The index moves on only when nothing was dropped, because DropAt shifts the next record into
    // this place.
    for (uint32_t i = 0; i < tx.uiSentCount;) {
        const uint16_t usSeq = tx.astruSent[i].usSeq;
        bool bAcked = Covered(usSeq, usLast);
        for (uint32_t k = 0; !bAcked && k + 1 < uiIds; ++k) bAcked = Be16(pucIds + 2 * k) == usSeq;
        if (bAcked) {
            DropAt(c, i);
        } else {
            ++i;
        }
    }
}

// Only marks the records; TrasChanTx_Retransmit sends them. Ids found before a missing one stay
// marked even though the result is -1.
int TrasChanTx_OnResendReq(stru_TRAS_STREAM_CHANNEL *c, const uint8_t *pucPkt, uint32_t uiLen) {
    uint32_t uiTotal = kHead + Be16(pucPkt + 4);
    if (uiTotal > uiLen) uiTotal = uiLen;
    stru_TRAS_CHAN_TX &tx = c->struTx;
    for (uint32_t uiAt = kHead + 2; uiAt + 2 <= uiTotal; uiAt += 2) {
        const uint16_t usSeq = Be16(pucPkt + uiAt);
        bool bHeld = false;
        for (uint32_t i = 0; i < tx.uiSentCount; ++i) {
            if (tx.astruSent[i].usSeq == usSeq) {
                tx.astruSent[i].ucState = 5;
                bHeld = true;
                break;
            }
        }
        if (!bHeld) return -1;
    }
    return 0;
}

int TrasChanTx_SendStep(stru_TRAS_STREAM_CHANNEL *c, uint32_t uiNowMs) {
    if (c != nullptr && c->struSt.ucKind == TRAS_CHAN_PUSH && c->pstruPeer != nullptr) {
        return TrasChanPush_SendStep(c, uiNowMs);
    }
    if (c == nullptr || c->struSt.ucKind != TRAS_CHAN_SOUNDFILE || c->pstruPeer == nullptr) return -1;
    stru_TRAS_CHAN_TX &tx = c->struTx;
    // Runs before the state is looked at, so pieces are still resent after the whole file has been
    // read. When a resend doesn't get through, no new piece is added.
    if (TrasChanTx_Retransmit(c, uiNowMs) < 0) return 0;
    if (tx.ucSendState == 3) {
        CHAN_LOG(QUIL_LOG_ERR, "chanid %u can not find so close it", c->struSt.usChanId);
        TrasStreamChannel_SendClose(c->pstruPeer, c->struSt.usChanId, TRAS_CLOSE_FAILED);
        tx.ucSendState = 2;
        return 0;
    }
    // State 1 reads and sends, 2 has nothing more to read, and 3 is a failed read that the next
    // step turns into a close. Unacknowledged pieces are bounded by both the window and the array.
    if (tx.ucSendState != 1 || tx.uiSentCount >= tx.usWindow || tx.uiSentCount >= TRAS_CHAN_TX_MAX) return 0;
    stru_TRAS_PKT_NODE *pstruPkt = TrasBase_PopPktA();
    if (pstruPkt == nullptr) return -1;
    uint8_t *p = pstruPkt->aucData;
    uint32_t uiWant = tx.uiSize - tx.uiSent;
    if (uiWant > TRAS_CHAN_FILE_PIECE) uiWant = TRAS_CHAN_FILE_PIECE;
    int iRead = uiWant > 0 ? Quil_FileRead(tx.hFile, p + kFileHead, uiWant) : 0;
    if (iRead <= 0) {
        TrasBase_PushPktA(pstruPkt);
        // An empty file ends normally here; a file that runs out before uiSize bytes counts as
        // failed.
        tx.ucSendState = tx.uiSent >= tx.uiSize ? 2 : 3;
        return 0;
    }
    // Counted up only after a successful read, so the ids have no gaps the receiver would wait
    // for.
    tx.usLastSent = static_cast<uint16_t>(tx.usLastSent + 1);
    // The 4 are the channel and piece ids: 1000 bytes read give a body of 1004, length bytes 03 EC
    // and a packet of 1012.
    const uint32_t uiBody = static_cast<uint32_t>(iRead) + 4;
    const uint8_t aucHead[kHead] = {0x23, 0x24, TRAS_CLASS_STREAM_PKT, c->ucPktCmd,
                                    static_cast<uint8_t>(uiBody >> 8), static_cast<uint8_t>(uiBody), 0, 0};
    std::memcpy(p, aucHead, kHead);
    PutBe16(p + 8, c->struSt.usChanId);
    PutBe16(p + 10, tx.usLastSent);
    pstruPkt->usLen = static_cast<uint16_t>(kHead + uiBody);
    TrasChanTx_Encipher(c, p, pstruPkt->usLen);
    tx.uiSent += static_cast<uint32_t>(iRead);
    if (tx.uiSent >= tx.uiSize) {
        tx.ucSendState = 2;
        CHAN_LOG(QUIL_LOG_INFO, "chanid %u send file jpg over", c->struSt.usChanId);
    }
    // Recorded before the send: uiSent has already moved on, so a piece whose send fails is not
    // read again but goes out from this record once it is late.
    stru_TRAS_CHAN_SENT &sent = tx.astruSent[tx.uiSentCount++];
    sent.pstruPkt = pstruPkt;
    sent.usSeq = tx.usLastSent;
    sent.uiSendMs = uiNowMs;
    sent.ucState = 1;
    sent.ucPayload = TRAS_SENT_FILE;
    int iRet = TrasChan_SendStream(c->pstruPeer, p, pstruPkt->usLen);
    return iRet;
}
