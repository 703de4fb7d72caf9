// Ordering and acknowledgement of received stream packets: out-of-order packets wait and drain in id order, the
// acknowledgement lists the arrivals and ends with the last in-order id, the per-kind limits, and the bound on
// packets that wait for caches.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "transport/tras_stream_channel_recv.h"

namespace {

// The media column's judgement, recording what is written; optionally keeps everything waiting (no caches yet).
struct FakeWriter {
    std::vector<uint16_t> written;
    bool bNoCaches = false;
    static int Write(void *pv, uint16_t *pusLast, uint16_t usSeq, const uint8_t *, uint32_t) {
        auto *self = static_cast<FakeWriter *>(pv);
        if (self->bNoCaches) return TRAS_SEQ_QUEUE;
        int iVerdict = TrasStreamChannel_JudgeSeq(TRAS_SEQ_COL_MEDIA, *pusLast, usSeq);
        if (iVerdict != TRAS_SEQ_IN_ORDER) return iVerdict;
        *pusLast = usSeq;
        self->written.push_back(usSeq);
        return 1;
    }
    std::vector<std::vector<uint16_t>> acks;  // each: channel id, the listed ids, the closing id
    static int Send(void *pv, const uint8_t *p, uint32_t uiLen) {
        auto *self = static_cast<FakeWriter *>(pv);
        EXPECT_EQ(0x23, p[0]);
        EXPECT_EQ(0x50, p[2]);
        EXPECT_EQ(0x20, p[3]);
        EXPECT_EQ(uiLen - 8, static_cast<uint32_t>((p[4] << 8) | p[5]));
        std::vector<uint16_t> ids;
        for (uint32_t i = 8; i + 1 < uiLen; i += 2) ids.push_back(static_cast<uint16_t>((p[i] << 8) | p[i + 1]));
        self->acks.push_back(ids);
        return static_cast<int>(uiLen);
    }
};

class StreamOrderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(nullptr, TrasBase_GetBase()); }
    void TearDown() override {
        TrasStreamRx_SeqRelease(&seq_);
        Tras_Destroy();
    }
    int Put(uint16_t usSeq, uint32_t uiNow) {
        stru_TRAS_PKT_NODE *p = TrasBase_PopPktB();
        EXPECT_NE(nullptr, p);
        uint8_t aucPkt[16] = {
            0x23, 0x24, 0x50, 0x10, 0, 8, 0, 0, 0, 5, static_cast<uint8_t>(usSeq >> 8), static_cast<uint8_t>(usSeq),
            0x1C, 0x01, 0,    0};
        std::memcpy(p->aucData, aucPkt, sizeof(aucPkt));
        p->usLen = sizeof(aucPkt);
        return TrasStreamRx_OnPacket(&seq_, p, uiNow, &FakeWriter::Write, &FakeWriter::Send, &w_);
    }
    stru_TRAS_RX_SEQ seq_{};
    FakeWriter w_;
};

TEST_F(StreamOrderTest, OutOfOrderPacketsDrainAndTheAckListsArrivals) {
    TrasStreamRx_SeqInit(&seq_, TRAS_RX_ACK_LIVE, 5);
    EXPECT_EQ(1, Put(1, 0));
    EXPECT_EQ(TRAS_SEQ_QUEUE, Put(3, 0));
    EXPECT_EQ(1u, seq_.uiQueued);
    EXPECT_EQ(1, Put(2, 0));
    EXPECT_EQ((std::vector<uint16_t>{1, 2, 3}), w_.written) << "3 is written by the drain after 2";
    EXPECT_EQ(0u, seq_.uiQueued);
    EXPECT_TRUE(w_.acks.empty());
    // A duplicate is dropped but still listed; past the TTL the next packet sends the acknowledgement.
    EXPECT_EQ(TRAS_SEQ_DROP_ACK, Put(2, 10));
    EXPECT_EQ(1, Put(4, 1001));
    ASSERT_EQ(1u, w_.acks.size());
    EXPECT_EQ((std::vector<uint16_t>{5, 1, 3, 2, 2, 4, 4}), w_.acks[0]);

    // A push receiver ends its acknowledgement with the last in-order id + 1.
    TrasStreamRx_SeqRelease(&seq_);
    TrasStreamRx_SeqInit(&seq_, TRAS_RX_ACK_PUSH, 6);
    w_.acks.clear();
    Put(1, 0);
    Put(2, 1001);
    ASSERT_EQ(1u, w_.acks.size());
    EXPECT_EQ((std::vector<uint16_t>{6, 1, 2, 3}), w_.acks[0]);
}

TEST_F(StreamOrderTest, AckLimitsPerKind) {
    struct Case {
        uint8_t ucKind;
        int iInOrderUntilSent;  // by the byte limit
        int iQueuedUntilSent;   // by the out-of-order count limit
        uint32_t uiAgeMs;
    } cases[] = {
        {TRAS_RX_ACK_LIVE, 7, 4, 80},    {TRAS_RX_ACK_RECORD, 5, 5, 80}, {TRAS_RX_ACK_TLPS, 5, 5, 80},
        {TRAS_RX_ACK_FILE, 10, 10, 200}, {TRAS_RX_ACK_PUSH, 15, 6, 60},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ucKind));
        // Bytes: in-order packets at one instant until the buffer reaches the limit.
        TrasStreamRx_SeqRelease(&seq_);
        TrasStreamRx_SeqInit(&seq_, c.ucKind, 1);
        w_ = FakeWriter();
        int n = 0;
        while (w_.acks.empty() && n < 100) Put(static_cast<uint16_t>(++n), 0);
        EXPECT_EQ(c.iInOrderUntilSent, n);
        // Count: packets beyond a gap, at one instant (the byte limit may come first on the small kinds).
        TrasStreamRx_SeqRelease(&seq_);
        TrasStreamRx_SeqInit(&seq_, c.ucKind, 1);
        w_ = FakeWriter();
        n = 0;
        while (w_.acks.empty() && n < 100) Put(static_cast<uint16_t>(10 + ++n), 0);
        EXPECT_EQ(c.iQueuedUntilSent, n);
        // Age: a second packet beyond the gap once the first has waited the kind's age.
        TrasStreamRx_SeqRelease(&seq_);
        TrasStreamRx_SeqInit(&seq_, c.ucKind, 1);
        w_ = FakeWriter();
        Put(10, 0);
        Put(11, c.uiAgeMs - 1);
        EXPECT_TRUE(w_.acks.empty());
        Put(12, c.uiAgeMs);
        EXPECT_EQ(1u, w_.acks.size());
    }
}

TEST_F(StreamOrderTest, PacketsWaitingForCachesAreBounded) {
    TrasStreamRx_SeqInit(&seq_, TRAS_RX_ACK_RECORD, 2);
    w_.bNoCaches = true;
    seq_.uiTtlMs = 0xFFFFFFFF;  // look only at what is kept, not at acknowledgements
    for (uint32_t i = 1; i <= TRAS_RX_QUEUE_MAX + 50; ++i) Put(static_cast<uint16_t>(i), 0);
    EXPECT_EQ(static_cast<uint32_t>(TRAS_RX_QUEUE_MAX), seq_.uiQueued);
    // Once the caches exist the waiting packets drain in order with the next one.
    w_.bNoCaches = false;
    w_.acks.clear();
    Put(TRAS_RX_QUEUE_MAX + 60, 0);
    EXPECT_EQ(static_cast<size_t>(TRAS_RX_QUEUE_MAX), w_.written.size());
    EXPECT_EQ(static_cast<uint16_t>(TRAS_RX_QUEUE_MAX), seq_.usLast);
}

}  // namespace
