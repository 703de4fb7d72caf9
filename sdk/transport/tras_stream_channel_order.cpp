// Ordering of received stream packets and their acknowledgements: out-of-order packets wait in id order (the
// receive buffers themselves, not copies) until the gap closes; acknowledgements are batched by the kind's limits.
#include <cstring>

#include "quil.h"
#include "transport/tras_stream_channel_recv.h"

namespace {

struct AckLimits {
    uint32_t uiBytes;
    uint32_t uiAgeMs;
    uint32_t uiCount;
};

// Indexed by TRAS_RX_ACK_*.
constexpr AckLimits kAckLimits[] = {{24, 80, 4}, {20, 80, 6}, {20, 80, 6}, {30, 200, 16}, {40, 60, 6}};

constexpr uint32_t kAckHead = 8;
constexpr int kDropped = TRAS_SEQ_DROP;  // what the cap makes of a packet it can't keep: not acknowledged

uint16_t SeqOf(const stru_TRAS_PKT_NODE *pstruPkt) {
    if (pstruPkt->usLen < 12) return 0;
    const uint8_t *p = pstruPkt->aucData + pstruPkt->usOffset;
    return static_cast<uint16_t>((p[10] << 8) | p[11]);
}

const uint8_t *BytesOf(const stru_TRAS_PKT_NODE *pstruPkt) { return pstruPkt->aucData + pstruPkt->usOffset; }

void Give(stru_TRAS_PKT_NODE *pstruPkt) {
    pstruPkt->pstruNext = nullptr;
    TrasBase_PushPktB(pstruPkt);
}

void PutBe16(uint8_t *p, uint16_t us) {
    p[0] = static_cast<uint8_t>(us >> 8);
    p[1] = static_cast<uint8_t>(us);
}

// In front of the first queued packet whose id exceeds this one's by less than 1000, else at the end; false for a
// duplicate, which is given back.
bool Insert(stru_TRAS_RX_SEQ &seq, stru_TRAS_PKT_NODE *pstruPkt) {
    const uint16_t usSeq = SeqOf(pstruPkt);
    stru_TRAS_PKT_NODE **ppstruAt = &seq.pstruQueue;
    for (; *ppstruAt != nullptr; ppstruAt = &(*ppstruAt)->pstruNext) {
        uint16_t usQueued = SeqOf(*ppstruAt);
        if (usQueued == usSeq) {
            Give(pstruPkt);
            return false;
        }
        if (usQueued > usSeq && usQueued - usSeq < 1000) break;
    }
    pstruPkt->pstruNext = *ppstruAt;
    *ppstruAt = pstruPkt;
    seq.uiQueued += 1;
    return true;
}

void Drain(stru_TRAS_RX_SEQ &seq, PFUN_TRAS_RX_WRITE pfunWrite, void *pvOwner) {
    while (seq.pstruQueue != nullptr) {
        stru_TRAS_PKT_NODE *pstruHead = seq.pstruQueue;
        if (pfunWrite(pvOwner, &seq.usLast, SeqOf(pstruHead), BytesOf(pstruHead), pstruHead->usLen) == 0) return;
        seq.pstruQueue = pstruHead->pstruNext;
        seq.uiQueued -= 1;
        Give(pstruHead);
    }
}

void SendAck(stru_TRAS_RX_SEQ &seq, PFUN_TRAS_RX_SEND pfunSend, void *pvOwner) {
    uint16_t usLast = seq.ucAckKind == TRAS_RX_ACK_PUSH ? static_cast<uint16_t>(seq.usLast + 1) : seq.usLast;
    PutBe16(seq.aucAck + seq.uiAckLen, usLast);
    seq.uiAckLen += 2;
    const uint32_t uiBody = seq.uiAckLen - kAckHead;
    const uint8_t aucHead[kAckHead] = {
        0x23, 0x24, 0x50, 0x20, static_cast<uint8_t>(uiBody >> 8), static_cast<uint8_t>(uiBody), 0, 0};
    std::memcpy(seq.aucAck, aucHead, kAckHead);
    if (pfunSend != nullptr) pfunSend(pvOwner, seq.aucAck, seq.uiAckLen);
    seq.uiAckLen = 0;
    seq.uiAckStart = 0;
    seq.ucOooSet = 0;
    seq.uiFirstOoo = 0;
    if (seq.ucAckKind != TRAS_RX_ACK_PUSH) seq.uiOooCount = 0;
}

}  // namespace

void TrasStreamRx_SeqInit(stru_TRAS_RX_SEQ *pstruSeq, uint8_t ucAckKind, uint16_t usChanId) {
    if (pstruSeq == nullptr) return;
    std::memset(pstruSeq, 0, sizeof(*pstruSeq));
    pstruSeq->ucAckKind = ucAckKind <= TRAS_RX_ACK_PUSH ? ucAckKind : TRAS_RX_ACK_LIVE;
    pstruSeq->usChanId = usChanId;
    pstruSeq->uiTtlMs = 1000;
}

void TrasStreamRx_SeqRelease(stru_TRAS_RX_SEQ *pstruSeq) {
    if (pstruSeq == nullptr) return;
    while (pstruSeq->pstruQueue != nullptr) {
        stru_TRAS_PKT_NODE *pstruHead = pstruSeq->pstruQueue;
        pstruSeq->pstruQueue = pstruHead->pstruNext;
        Give(pstruHead);
    }
    pstruSeq->uiQueued = 0;
}

void TrasStreamRx_SeqDrain(stru_TRAS_RX_SEQ *pstruSeq, PFUN_TRAS_RX_WRITE pfunWrite, void *pvOwner) {
    if (pstruSeq == nullptr || pfunWrite == nullptr) return;
    Drain(*pstruSeq, pfunWrite, pvOwner);
}

int TrasStreamRx_OnPacket(stru_TRAS_RX_SEQ *pstruSeq, stru_TRAS_PKT_NODE *pstruPkt, uint32_t uiNowMs,
                          PFUN_TRAS_RX_WRITE pfunWrite, PFUN_TRAS_RX_SEND pfunSend, void *pvOwner) {
    if (pstruSeq == nullptr || pstruPkt == nullptr || pfunWrite == nullptr) {
        if (pstruPkt != nullptr) Give(pstruPkt);
        return -1;
    }
    stru_TRAS_RX_SEQ &seq = *pstruSeq;
    const bool bLive = seq.ucAckKind == TRAS_RX_ACK_LIVE;
    const uint16_t usSeq = SeqOf(pstruPkt);
    int iResult = pfunWrite(pvOwner, &seq.usLast, usSeq, BytesOf(pstruPkt), pstruPkt->usLen);
    int iAckResult = iResult;
    if (iResult != 0) {
        Give(pstruPkt);
        seq.ucOooSet = 0;
        seq.uiFirstOoo = 0;
        seq.uiOooCount = 0;
        if (!bLive || iResult >= 0) Drain(seq, pfunWrite, pvOwner);
    } else {
        if (seq.uiQueued >= TRAS_RX_QUEUE_MAX) {
            // Packets that wait for the play caches are bounded here, not by the judgement: beyond the cap they go,
            // unacknowledged, so the sender sends them again.
            Quil_LogPrintf(__func__, __LINE__, "TRAS_TASK", QUIL_LOG_ERR_REPEAT, "chanid %u waiting list full, drop %u",
                           seq.usChanId, static_cast<unsigned>(usSeq));
            Give(pstruPkt);
            iAckResult = kDropped;
        } else {
            Insert(seq, pstruPkt);
        }
        Drain(seq, pfunWrite, pvOwner);
    }

    const AckLimits &limits = kAckLimits[seq.ucAckKind];
    if (seq.uiAckLen == 0) {
        std::memset(seq.aucAck, 0, sizeof(seq.aucAck));
        seq.uiAckLen = kAckHead;
        PutBe16(seq.aucAck + seq.uiAckLen, seq.usChanId);
        seq.uiAckLen += 2;
        seq.uiAckStart = uiNowMs;
    }
    // Room is kept for the closing id; an ack that filled its buffer has long passed every byte limit.
    if (iAckResult != TRAS_SEQ_DROP && seq.uiAckLen + 4 <= sizeof(seq.aucAck)) {
        PutBe16(seq.aucAck + seq.uiAckLen, usSeq);
        seq.uiAckLen += 2;
    }
    if (iAckResult == 0 || (bLive && iAckResult == TRAS_SEQ_DROP_ACK)) {
        if (!seq.ucOooSet) {
            seq.ucOooSet = 1;
            seq.uiFirstOoo = uiNowMs;
        }
        seq.uiOooCount += 1;
    }
    bool bSend = uiNowMs - seq.uiAckStart > seq.uiTtlMs || seq.uiAckLen >= limits.uiBytes ||
                 (iAckResult == 0 && seq.ucOooSet && uiNowMs - seq.uiFirstOoo >= limits.uiAgeMs) ||
                 seq.uiOooCount >= limits.uiCount || (seq.ucAckKind == TRAS_RX_ACK_FILE && seq.ucFileDone != 0);
    if (bSend) SendAck(seq, pfunSend, pvOwner);
    return iResult;
}
