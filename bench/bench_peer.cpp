// Peers and slots: a processing pass over 100 nodes and 200 slots; 256-byte messages enciphered (0x31), queued on a
// loopback TCP slot and read back by the frame reader; 4 KiB custom data over a loopback TCP slot beside a plain
// socket pair. Run: build/bench/bench_peer (and `openssl speed -evp aes-128-cbc -bytes 256` beside it).
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "seam_fakes.h"
#include "transport/peer_seam.h"
#include "transport/tras_frame.h"
#include "transport/tras_peer.h"

namespace {

struct Pair {
    stru_TRAS_SLOT *pstruSlot = nullptr;
    int iFar = -1;
};

// A connected TCP slot over a loopback socket pair, owned by the node.
Pair MakeSlot(stru_TRAS_PEER_NODE *n, uint8_t ucType) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    fcntl(sv[0], F_SETFL, O_NONBLOCK);
    fcntl(sv[1], F_SETFL, O_NONBLOCK);
    int big = 1 << 20;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof(big));
    setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
    stru_QUIL_ADDR a = {};
    Quil_InetAddr("127.0.0.2", 1, &a);
    stru_TRAS_SLOT *s = TrasP2PSlot_NewTcp(sv[0], &a);
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    p->ucConn = TRAS_CONN_CONNECTED;
    p->ucType = ucType;
    std::snprintf(p->acPeerDid, sizeof(p->acPeerDid), "%s", n->acDid);
    p->pstruOwner = n;
    p->ucHasPeer = 1;
    p->ucState = TRAS_SLOT_ST_TESTED;
    TrasP2PSlot_ProcTcpState(s, 100);
    return {s, sv[1]};
}

struct Setup {
    Setup() {
        nqfake::InstallSeams();
        TrasPeer_Install();
        Tras_Init();
        Tras_SetNetType(1);
    }
};

void BM_ProcessingPass100Nodes200Slots(benchmark::State &state) {
    static Setup s_setup;
    Tras_Destroy();
    Tras_Init();
    std::vector<int> fds;
    for (int i = 0; i < 100; ++i) {
        std::string did = "DEV_B" + std::to_string(i);
        TrasPeer_UpdateNodeInf("G1", did.c_str(), "", 1, 0, 0);
        stru_TRAS_PEER_NODE *n = TrasPeer_FindNode(did.c_str());
        fds.push_back(MakeSlot(n, TRAS_SLOT_LOCAL).iFar);
        fds.push_back(MakeSlot(n, TRAS_SLOT_NAT).iFar);
    }
    int64_t t = 100;
    for (auto _ : state) {
        TrasPeer_ProcStatus(t);
        TrasBase_ProcP2PSlots(t);
    }
    Tras_Destroy();
    for (int fd : fds) {
        close(fd);
    }
}
BENCHMARK(BM_ProcessingPass100Nodes200Slots)->Unit(benchmark::kMicrosecond);

// Each iteration: one 256-byte message enciphered and queued, flushed, and parsed by the frame reader at the far end.
void BM_Message256Aes(benchmark::State &state) {
    static Setup s_setup;
    Tras_Destroy();
    Tras_Init();
    TrasPeer_UpdateNodeInf("G1", "DEV_MSG", "", 1, 0, 0);
    stru_TRAS_PEER_NODE *n = TrasPeer_FindNode("DEV_MSG");
    Pair a = MakeSlot(n, TRAS_SLOT_LOCAL);
    Tras_EncInfoSet(&TrasSlot_Part(a.pstruSlot)->struEnc, TRAS_ENC_AES, "benchkey12345678", "benchiv123456789");
    // The reading side: a second slot whose socket is the far end, parsing with the same cipher.
    TrasPeer_UpdateNodeInf("G1", "DEV_RD", "", 1, 0, 0);
    stru_QUIL_ADDR addr = {};
    stru_TRAS_SLOT *rd = TrasP2PSlot_NewTcp(a.iFar, &addr);
    stru_TRAS_P2P_SLOT *prd = TrasSlot_Part(rd);
    prd->ucConn = TRAS_CONN_CONNECTED;
    Tras_EncInfoSet(&prd->struEnc, TRAS_ENC_AES, "benchkey12345678", "benchiv123456789");
    std::string body = "{\"METHOD\":\"3401\",\"SEQID\":\"1\",\"BODY\":{\"X\":\"" + std::string(256 - 40, 'x') + "\"}}";
    body.resize(256);
    for (auto _ : state) {
        TrasPeer_SendMsg(n, 0x34, 0x01, body.data(), static_cast<uint32_t>(body.size()));
        int iMore = 0;
        TrasP2PSlot_Flush(a.pstruSlot, &iMore);
        TrasP2PSlot_TcpRecv(rd);
    }
    state.SetItemsProcessed(state.iterations());
    Tras_Destroy();
}
BENCHMARK(BM_Message256Aes);

void BM_CustomData4KiB(benchmark::State &state) {
    static Setup s_setup;
    Tras_Destroy();
    Tras_Init();
    TrasPeer_UpdateNodeInf("G1", "DEV_CD", "", 1, 0, 0);
    stru_TRAS_PEER_NODE *n = TrasPeer_FindNode("DEV_CD");
    Pair a = MakeSlot(n, TRAS_SLOT_LOCAL);
    std::vector<uint8_t> data(4096, 0x5a);
    std::vector<uint8_t> sink(1 << 16);
    for (auto _ : state) {
        TrasPeer_SendCustomData(n, data.data(), static_cast<uint16_t>(data.size()));
        int iMore = 1;
        while (iMore) {
            TrasP2PSlot_Flush(a.pstruSlot, &iMore);
            while (read(a.iFar, sink.data(), sink.size()) > 0) {
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
    Tras_Destroy();
    close(a.iFar);
}
BENCHMARK(BM_CustomData4KiB);

void BM_PlainSocketPair4KiB(benchmark::State &state) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    std::vector<uint8_t> data(4096, 0x5a);
    std::vector<uint8_t> sink(1 << 16);
    for (auto _ : state) {
        ssize_t n = write(sv[0], data.data(), data.size());
        benchmark::DoNotOptimize(n);
        ssize_t got = 0;
        while (got < n) {
            got += read(sv[1], sink.data(), sink.size());
        }
    }
    state.SetBytesProcessed(state.iterations() * 4096);
    close(sv[0]);
    close(sv[1]);
}
BENCHMARK(BM_PlainSocketPair4KiB);

}  // namespace

BENCHMARK_MAIN();
