// Stream receive paths. The play caches: one producer writes 32 KiB frames into a video ring (reserve, copy,
// commit) while two reader threads take every frame in place; beside it a plain copy of the same bytes, so the
// difference is the cache's own cost per frame. The producer waits for room rather than dropping, so each frame
// counted has reached both readers. Allocation happens only for the ring when the writer is made.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "media/md_cache.h"
#include "transport/tras_peer.h"
#include "transport/tras_stream_channel.h"

namespace {

constexpr uint32_t kFrameLen = 32 * 1024;

void BM_PlayCacheTwoReaders(benchmark::State &state) {
    Md_PlayCacheInit();
    auto *w = Md_VideoPlayCreatWriteHandle("BENCH", 1, nullptr);
    stru_MD_PLAY_READ_HANDLE *readers[2] = {Md_VideoPlayCreatReadHandle("BENCH", 1),
                                            Md_VideoPlayCreatReadHandle("BENCH", 1)};
    std::vector<uint8_t> frame(kFrameLen, 0x5A);
    std::atomic<bool> bStop{false};
    std::atomic<uint64_t> aullRead[2] = {{0}, {0}};
    auto read = [&](int i) {
        uint64_t ullSum = 0;
        while (!bStop.load(std::memory_order_relaxed)) {
            uint8_t *p = nullptr;
            uint8_t ucType = 0;
            uint32_t uiTs = 0, uiPending = 0;
            int iLen = Md_VideoPlayReadFrame(readers[i], &p, &ucType, &uiTs, &uiPending);
            if (iLen > 0) {
                ullSum += p[0] + p[iLen - 1];
                aullRead[i].fetch_add(1, std::memory_order_relaxed);
            } else {
                std::this_thread::yield();
            }
        }
        benchmark::DoNotOptimize(ullSum);
    };
    std::thread t0(read, 0), t1(read, 1);
    uint32_t uiTs = 0;
    for (auto _ : state) {
        uint8_t *p = nullptr;
        while ((p = Md_VideoPlayGetFrameBuff(w, kFrameLen)) == nullptr) std::this_thread::yield();
        std::memcpy(p, frame.data(), kFrameLen);
        Md_VideoPlaySetFrameInfo(w, kFrameLen, MD_FRAME_KEY, ++uiTs, MD_NODE_FRAME);
    }
    bStop.store(true);
    t0.join();
    t1.join();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFrameLen));
    state.counters["read_by_slowest"] = static_cast<double>(std::min(aullRead[0].load(), aullRead[1].load()));
    Md_VideoPlayDestroyReadHandle(readers[0]);
    Md_VideoPlayDestroyReadHandle(readers[1]);
    Md_VideoPlayDestroyWriteHandle(w);
    Md_PlayCacheDestroy();
}
BENCHMARK(BM_PlayCacheTwoReaders)->Iterations(200000)->UseRealTime();

// The copy alone, into a ring-sized buffer at the same advancing offsets.
void BM_PlainCopy(benchmark::State &state) {
    std::vector<uint8_t> ring(MD_VIDEO_CACHE_CAP), frame(kFrameLen, 0x5A);
    uint32_t uiOff = 0;
    for (auto _ : state) {
        if (uiOff + kFrameLen + 12 > ring.size()) uiOff = 0;
        std::memcpy(ring.data() + uiOff + 12, frame.data(), kFrameLen);
        benchmark::ClobberMemory();
        uiOff += kFrameLen + 12;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFrameLen));
}
BENCHMARK(BM_PlainCopy)->Iterations(200000)->UseRealTime();

// The channel receive path behind the slot reader: 25 live channels of one peer, each with its play cache, take
// media pieces of 1400 bytes in turn (28 KB frames in 20 pieces) through the stream seam's packet entry, with their
// ordering, reassembly, acknowledgement batching and the copy into the cache; the socket read is not part of it.
// A reader per channel drains its cache so no reservation is refused.
int NoSend(stru_TRAS_PEER_NODE *, const uint8_t *, uint32_t uiLen) { return static_cast<int>(uiLen); }
const char *BenchDid(stru_TRAS_PEER_NODE *) { return "BENCH"; }
int NotLegacy(stru_TRAS_PEER_NODE *) { return 0; }
stru_TRAS_ENC_INFO *NoEnc(stru_TRAS_PEER_NODE *) { return nullptr; }

void BM_ChannelReceive25(benchmark::State &state) {
    constexpr int kChans = 25;
    constexpr uint32_t kPiece = 1400, kPieces = 20;
    TrasBase_GetBase();
    Md_PlayCacheInit();
    stru_TRAS_CHAN_WIRE wire = {NoSend, BenchDid, NotLegacy, NoEnc};
    TrasStreamChannel_SetWire(&wire);
    static stru_TRAS_PEER_NODE s_struPeer;
    std::vector<stru_MD_PLAY_READ_HANDLE *> readers;
    for (uint16_t i = 1; i <= kChans; ++i) {
        stru_TRAS_STREAM_CHANNEL *c = TrasStreamChannel_Create(TRAS_CHAN_LIVE, TRAS_CHAN_ROLE_RECEIVER, i);
        c->pstruPeer = &s_struPeer;
        c->struSt.ucState = TRAS_CHAN_ST_RUNNING;
        c->struRx.astruCam[0].pstruVideo = Md_VideoPlayCreatWriteHandle("BENCH", i * 16u, nullptr);
        readers.push_back(Md_VideoPlayCreatReadHandle("BENCH", i * 16u));
    }
    std::vector<uint16_t> seq(kChans + 1, 0);
    std::vector<uint32_t> piece(kChans + 1, 0);
    uint8_t aucPkt[22 + kPiece];
    std::memset(aucPkt, 0x5A, sizeof(aucPkt));
    int64_t llPackets = 0;
    for (auto _ : state) {
        for (uint16_t i = 1; i <= kChans; ++i) {
            const uint32_t uiN = piece[i]++ % kPieces;
            const bool bFirst = uiN == 0, bLast = uiN == kPieces - 1;
            uint32_t uiHead = bFirst ? 22 : 14;
            uint32_t uiBody = uiHead - 8 + kPiece;
            seq[i] = static_cast<uint16_t>(seq[i] + 1);
            aucPkt[0] = 0x23, aucPkt[1] = 0x24, aucPkt[2] = 0x50, aucPkt[3] = 0x10;
            aucPkt[4] = static_cast<uint8_t>(uiBody >> 8), aucPkt[5] = static_cast<uint8_t>(uiBody), aucPkt[6] = 0;
            aucPkt[8] = static_cast<uint8_t>(i >> 8), aucPkt[9] = static_cast<uint8_t>(i);
            aucPkt[10] = static_cast<uint8_t>(seq[i] >> 8), aucPkt[11] = static_cast<uint8_t>(seq[i]);
            aucPkt[12] = static_cast<uint8_t>(0x10 | (bFirst ? 0x08 : 0) | (bLast ? 0x04 : 0));
            aucPkt[13] = 0x01;
            if (bFirst) {
                const uint32_t uiLen = kPiece * kPieces;
                for (int b = 0; b < 4; ++b) aucPkt[14 + b] = static_cast<uint8_t>(uiLen >> (24 - 8 * b));
                for (int b = 0; b < 4; ++b) aucPkt[18 + b] = 0;
            }
            stru_TRAS_PKT_NODE *p = TrasBase_PopPktB();
            std::memcpy(p->aucData, aucPkt, 8 + uiBody);
            p->usLen = static_cast<uint16_t>(8 + uiBody);
            TrasStreamChannel_DoParsePacket(&s_struPeer, p, nullptr);
            ++llPackets;
            if (bLast) {
                uint8_t *pucFrame = nullptr;
                while (Md_VideoPlayReadFrame(readers[i - 1], &pucFrame, nullptr, nullptr, nullptr) > 0) {
                }
            }
        }
    }
    state.SetItemsProcessed(llPackets);
    state.SetBytesProcessed(llPackets * kPiece);
    for (auto *r : readers) Md_VideoPlayDestroyReadHandle(r);
    TrasStreamChannel_DestroyAll();
    TrasStreamChannel_SetWire(nullptr);
    Md_PlayCacheDestroy();
    Tras_Destroy();
}
BENCHMARK(BM_ChannelReceive25)->Iterations(20000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
