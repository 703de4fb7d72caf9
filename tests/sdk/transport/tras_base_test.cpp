// Transport base: pools, the passes of the three loops with recording parts, socket registration, channel data and
// the sends by name.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "seam_fakes.h"
#include "nimbal.h"
#include "transport/tras_base.h"

using nqfake::Calls;

namespace {

class TrasBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The context is a single one for the process, so whatever an earlier test left in it is
        // dropped before the seams are put in.
        Tras_Destroy();  // a fresh context for each test
        nqfake::InstallSeams();
        Calls().Clear();
    }
    // Runs for every test, whether or not it put in waits or steps, so that no fake outlives its
    // test.
    void TearDown() override {
        nqfake::RemoveWaits();
        nqfake::RemoveSteps();
        nqfake::RemoveSeams();
        Tras_Destroy();
    }
};

stru_TRAS_POOL_SIZES Sizes() {
    // Returns a snapshot: pool counts taken before later pops do not change with them.
    stru_TRAS_POOL_SIZES s = {};
    TrasBase_GetPoolSizes(&s);
    return s;
}

// ---- pools ----

TEST_F(TrasBaseTest, SendChunkPoolRefillsTenAtATimeAndLogsTheCount) {
    nqfake::LogCapture log;
    // The first GetBase makes the context and fills the pools, so the log capture has to exist
    // before it to see the line.
    ASSERT_NE(nullptr, TrasBase_GetBase());
    EXPECT_TRUE(log.Contains("malloc socket buff cnt 10 "));
    EXPECT_EQ(10u, Sizes().uiSockBufs);

    std::vector<stru_TRAS_SOCK_BUF *> taken;
    for (int i = 0; i < 9; ++i) {
        taken.push_back(TrasBase_PopSockBuf());
    }
    EXPECT_EQ(1u, Sizes().uiSockBufs);
    EXPECT_FALSE(log.Contains("malloc socket buff cnt 20 "));
    // One chunk was left. The refill makes 11 and the pop takes one, which leaves 10. This pool
    // grows before its last chunk is given out, not when it is already empty.
    taken.push_back(TrasBase_PopSockBuf());  // the head has no successor: refill first
    EXPECT_TRUE(log.Contains("malloc socket buff cnt 20 "));
    EXPECT_EQ(10u, Sizes().uiSockBufs);
    for (stru_TRAS_SOCK_BUF *p : taken) {
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(0, p->usOffset);
        EXPECT_EQ(0, p->usLen);
        EXPECT_EQ(nullptr, p->pstruNext);
        // Ten chunks are in the pool and ten come back, hence the 20 below.
        TrasBase_PushSockBuf(p);
    }
    EXPECT_EQ(20u, Sizes().uiSockBufs) << "returned chunks stay pooled";
}

TEST_F(TrasBaseTest, ReturnedChunkChainComesBackZeroed) {
    ASSERT_NE(nullptr, TrasBase_GetBase());
    stru_TRAS_SOCK_BUF *a = TrasBase_PopSockBuf();
    stru_TRAS_SOCK_BUF *b = TrasBase_PopSockBuf();
    ASSERT_TRUE(a && b);
    memset(a->aucData, 0xAB, sizeof(a->aucData));
    memset(b->aucData, 0xCD, sizeof(b->aucData));
    a->usOffset = 100;
    a->usLen = 200;
    // Linking b behind a means the single push below returns both chunks.
    a->pstruNext = b;
    TrasBase_PushSockBuf(a);
    const stru_TRAS_SOCK_BUF zero = {};
    for (int i = 0; i < 2; ++i) {
        stru_TRAS_SOCK_BUF *p = TrasBase_PopSockBuf();
        ASSERT_TRUE(p == a || p == b);
        // The whole record is compared, so the data, the offset, the length and the link to the
        // next chunk must all be zero again.
        EXPECT_EQ(0, memcmp(&zero, p, sizeof(zero)));
        TrasBase_PushSockBuf(p);
    }
}

TEST_F(TrasBaseTest, OtherPoolsRefillByTheirSizesAndMarkTheirRecords) {
    ASSERT_NE(nullptr, TrasBase_GetBase());
    stru_TRAS_POOL_SIZES s = Sizes();
    EXPECT_EQ(10u, s.uiPktA);
    EXPECT_EQ(4u, s.uiPktB);
    std::vector<stru_TRAS_PKT_NODE *> pkts;
    // Four pops empty the pool and the fifth brings 10 new nodes and takes one of them, so 9 are
    // left. Unlike the send chunks, this pool gives out its last node before it refills.
    for (int i = 0; i < 5; ++i) {
        pkts.push_back(TrasBase_PopPktB());
    }
    EXPECT_EQ(9u, Sizes().uiPktB) << "an empty pool B gets 10 new nodes";
    for (stru_TRAS_PKT_NODE *p : pkts) {
        ASSERT_NE(nullptr, p);
        TrasBase_PushPktB(p);
    }

    stru_TRAS_POOL_NODE *na = TrasBase_PopNodeA();
    stru_TRAS_POOL_NODE *nb = TrasBase_PopNodeB();
    ASSERT_TRUE(na && nb);
    EXPECT_EQ(1, na->ucInUse);
    EXPECT_EQ(1, nb->ucInUse);
    // One of a batch of five is out. The same holds for the slots further down.
    EXPECT_EQ(4u, Sizes().uiNodeA);
    EXPECT_EQ(4u, Sizes().uiNodeB);
    TrasBase_PushNodeA(na);
    TrasBase_PushNodeB(nb);
    // A returned node goes back to the pool and is not freed, so its mark can still be read here.
    EXPECT_EQ(0, na->ucInUse);

    stru_TRAS_SLOT *slot = TrasBase_PopP2PSlot();
    stru_TRAS_OLD_SLOT *old = TrasBase_PopOldSlot();
    ASSERT_TRUE(slot && old);
    EXPECT_EQ(4u, Sizes().uiP2PSlots);
    EXPECT_EQ(4u, Sizes().uiOldSlots);
    // A slot comes with its mutex made and its socket at -1, which marks it as having none; 0
    // would be a valid descriptor.
    EXPECT_NE(nullptr, slot->hMutex);
    EXPECT_NE(nullptr, old->hMutex);
    EXPECT_EQ(-1, slot->iSock);
    EXPECT_EQ(-1, old->iSock);
    // Taking the lock shows that the mutex works and is not merely a non-null handle.
    EXPECT_EQ(0, Quil_MutexLock(old->hMutex));
    Quil_MutexUnLock(old->hMutex);
    TrasBase_PushP2PSlot(slot);
    TrasBase_PushOldSlot(old);
    EXPECT_EQ(5u, Sizes().uiP2PSlots);
}

TEST_F(TrasBaseTest, PeerAndStreamChannelListMutexesLetTheirOwnerTakeThemAgain) {
    stru_TRAS_BASE *b = TrasBase_GetBase();
    ASSERT_NE(nullptr, b);
    for (QUIL_MUTEX m : {b->hPeerListMutex, b->hChannelListMutex}) {
        // The two locks run on another thread, so that a mutex that blocks its own owner can be
        // caught by a time-out and does not hang the test run.
        auto f = std::async(std::launch::async, [m] {
            Quil_MutexLock(m);
            Quil_MutexLock(m);
            Quil_MutexUnLock(m);
            Quil_MutexUnLock(m);
        });
        if (f.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "a second lock by the owner blocked";
            // The future of std::async waits for its thread in its destructor, so returning from
            // here would hang. _exit ends the process without running destructors.
            _exit(1);  // the thread can't be joined
        }
    }
}

// ---- the loops ----

struct ProcCase {
    // Names the row in a failure message through SCOPED_TRACE.
    const char *pcName;
    uint8_t ucNetType;
    int iSuspended;
    uint8_t ucLanSearch;
    std::vector<std::string> expected;
};

TEST_F(TrasBaseTest, ProcessingPassRunsThePartsPresentInOrder) {
    const std::vector<std::string> full = {"step:LinkProcessStatus",    "step:LinkSendBuffer",
                                           "step:NatGetLocalIP",        "step:OldLanProc",
                                           "step:LocalLanSearchDevice", "step:PeerProcStatus",
                                           "step:P2PSlotProc",          "step:OldSlotProc",
                                           "step:UpdateProc",           "sleep:10"};
    // Leaves out the first three entries: link status, link send buffer and local IP. The other
    // steps and the 10 ms sleep stay.
    const std::vector<std::string> noLink(full.begin() + 3, full.end());
    const std::vector<ProcCase> cases = {
        {"full network", 2, 0, 0, full},
        {"local network only: no link steps", 4, 0, 0, noLink},
        {"suspended link: no link steps", 1, 1, 0, noLink},
        {"LAN search active: no legacy LAN step",
         2,
         0,
         1,
         {"step:LinkProcessStatus", "step:LinkSendBuffer", "step:NatGetLocalIP", "step:LocalLanSearchDevice",
          "step:PeerProcStatus", "step:P2PSlotProc", "step:OldSlotProc", "step:UpdateProc", "sleep:10"}},
        {"no network: only the slot steps, then 20 ms", 0, 0, 0, {"step:P2PSlotProc", "step:OldSlotProc", "sleep:20"}},
    };
    stru_TRAS_BASE *b = TrasBase_GetBase();
    ASSERT_NE(nullptr, b);
    nqfake::InstallSteps();
    nqfake::InstallWaits();
    for (const ProcCase &c : cases) {
        SCOPED_TRACE(c.pcName);
        // The cases share one context, so the network type, the LAN search flag and the link
        // answer are set afresh for each and nothing carries over from the row before.
        TRAS_FLAG_SET(b->ucNetType, c.ucNetType);
        TRAS_FLAG_SET(b->ucLanSearch, c.ucLanSearch);
        nqfake::GetStepAnswers().iLinkSuspended = c.iSuspended;
        // Cleared just before the pass, so that the expected list holds this pass and nothing
        // else.
        Calls().Clear();
        TrasBase_ProcPass(b, 1000);
        EXPECT_EQ(c.expected, Calls().Take());
    }
}

TEST_F(TrasBaseTest, NetworkChangeRunsOnceInOrderAndClearsTheFlag) {
    stru_TRAS_BASE *b = TrasBase_GetBase();
    ASSERT_NE(nullptr, b);
    nqfake::InstallSteps();
    nqfake::InstallWaits();
    nqfake::LogCapture log;
    // Raises the change flag and also leaves the network type at 0, which is why the pass ends
    // like the no-network case, with the two slot steps and a 20 ms sleep.
    ASSERT_EQ(0, NQ_SetNetStatus(0));
    Calls().Clear();
    TrasBase_ProcPass(b, 1000);
    // The order is part of the contract: the link hears of the change before the P2P slots are
    // closed, the legacy LAN part before the old slots are closed, and the peers come after both.
    const std::vector<std::string> expected = {"step:LocalLanNetChange", "step:NatNetChange",
                                               "step:LinkNetChange",     "TrasBase_CloseAllP2PSlot()",
                                               "step:OldLanNetChange",   "TrasBase_CloseAllOldSlot()",
                                               "step:PeerNetChange",     "step:P2PSlotProc",
                                               "step:OldSlotProc",       "sleep:20"};
    EXPECT_EQ(expected, Calls().Take());
    EXPECT_EQ(0, TRAS_FLAG_GET(b->ucNetChange));
    EXPECT_EQ(1u, log.CountOf("net work change proc ok"));
    TrasBase_ProcPass(b, 1001);
    // The text is a common prefix, so one count covers the closing of both kinds of slot.
    EXPECT_EQ(0u, Calls().Count("TrasBase_CloseAll")) << "the change runs once";
}

TEST_F(TrasBaseTest, SocketsDecideBetweenTheTwentyMsSelectAndTheTenMsSleep) {
    stru_TRAS_BASE *b = TrasBase_GetBase();
    ASSERT_NE(nullptr, b);
    // Without a network the pass would sleep 20 ms, and the 10 ms case below could not be seen.
    TRAS_FLAG_SET(b->ucNetType, 2);
    nqfake::InstallWaits();
    int fds[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    // A registration function that adds its owner's socket to the select set when a pass calls it.
    // The connecting flag is 0, so no connect callback is needed.
    auto reg = [](stru_TRAS_SELECT *sel, void *owner) {
        TrasSelect_AddSock(
            sel, *static_cast<int *>(owner), 0, nullptr, [](void *, int) {}, owner);
    };
    TrasBase_ProcPass(b, 1);
    EXPECT_EQ(std::vector<std::string>{"sleep:10"}, Calls().Take());
    ASSERT_EQ(0, TrasBase_AddSelectPart(TRAS_SELECT_BASE, reg, &fds[0]));
    TrasBase_ProcPass(b, 2);
    EXPECT_EQ(std::vector<std::string>{"select:20"}, Calls().Take());
    // Removal names the same set, function and owner as the adding did. It comes before the close,
    // so no pass can be left with a closed descriptor.
    EXPECT_EQ(0, TrasBase_RemoveSelectPart(TRAS_SELECT_BASE, reg, &fds[0]));
    close(fds[0]);
    close(fds[1]);
}

TEST_F(TrasBaseTest, SendPassSleepsTenMsOnlyAfterTwentyIdleRounds) {
    stru_TRAS_BASE *b = TrasBase_GetBase();
    ASSERT_NE(nullptr, b);
    nqfake::InstallWaits();
    // The idle count belongs to the caller and lives across passes, as the loop that owns it would
    // keep it.
    uint32_t uiCounter = 0;
    TrasBase_SendPass(b, &uiCounter);
    EXPECT_EQ(std::vector<std::string>{"sleep:10"}, Calls().Take()) << "nothing to send: sleep every pass";

    nqfake::InstallSteps();
    stru_TRAS_STEPS only = {};
    // Null empties the step table that InstallSteps has just filled, so that afterwards only the
    // stream channel's send step is there.
    TrasBase_FillSteps(nullptr);
    only.pfunStreamChannelSend = [] { return 1; };  // the channels keep sending, nothing else is present
    TrasBase_FillSteps(&only);
    // Channels that report a send do not reset the count by themselves: the pass still sleeps at
    // 20 and 40, and the counter starts again after each sleep.
    for (int pass = 1; pass <= 40; ++pass) {
        TrasBase_SendPass(b, &uiCounter);
        size_t sleeps = Calls().Take().size();
        EXPECT_EQ(pass % 20 == 0 ? 1u : 0u, sleeps) << "pass " << pass;
    }

    nqfake::InstallSteps();
    nqfake::GetStepAnswers().iStreamSent = 1;
    nqfake::GetStepAnswers().iOldSlotSent = 1;
    // Thirty passes go beyond the limit of twenty, so a count that was not reset would have shown
    // one sleep.
    for (int pass = 0; pass < 30; ++pass) {
        TrasBase_SendPass(b, &uiCounter);
    }
    EXPECT_EQ(0u, Calls().Count("sleep:")) << "a sending legacy slot resets the count";
}

TEST_F(TrasBaseTest, TunnelPassSelectsFiftyMsAndSleepsAHundredAfterAnError) {
    stru_TRAS_BASE *b = TrasBase_GetBase();
    ASSERT_NE(nullptr, b);
    int fds[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    auto reg = [](stru_TRAS_SELECT *sel, void *owner) {
        TrasSelect_AddSock(
            sel, *static_cast<int *>(owner), 0, nullptr, [](void *, int) {}, owner);
    };
    // The argument is what the faked select returns: 0 for nothing ready here, and -1 for an error
    // further down.
    nqfake::InstallWaits(0);
    TrasBase_TunnelPass(b);
    EXPECT_EQ(std::vector<std::string>{"sleep:10"}, Calls().Take());
    // The tunnel loop watches a set of its own, TRAS_SELECT_SLOT, and not the one the processing
    // pass uses.
    ASSERT_EQ(0, TrasBase_AddSelectPart(TRAS_SELECT_SLOT, reg, &fds[0]));
    TrasBase_TunnelPass(b);
    EXPECT_EQ(std::vector<std::string>{"select:50"}, Calls().Take());
    nqfake::InstallWaits(-1);
    TrasBase_TunnelPass(b);
    // The 100 ms pause comes on top of the select, which keeps a select that fails at once from
    // turning the loop into a busy one.
    EXPECT_EQ((std::vector<std::string>{"select:50", "sleep:100"}), Calls().Take());
    TrasBase_RemoveSelectPart(TRAS_SELECT_SLOT, reg, &fds[0]);
    close(fds[0]);
    close(fds[1]);
}

// ---- socket registration with a real select ----

struct SockEvents {
    int iSock = -1;
    // 99 cannot be mistaken for a result, as the callback hands over 0 for success and -1 for a
    // refused connect.
    int iConnected = 99;  // result handed over, 99 = not yet
    int iReadable = 0;
    // Starts at 1 and is cleared by the connect callback, which turns the next registration into
    // one for reading.
    uint8_t ucConnecting = 1;
};

void RegisterSock(stru_TRAS_SELECT *sel, void *owner) {
    auto *e = static_cast<SockEvents *>(owner);
    // The flag is read anew on each registration, so the same function serves both phases of the
    // socket. The lambdas capture nothing and reach the record through the owner pointer.
    TrasSelect_AddSock(
        sel, e->iSock, e->ucConnecting,
        [](void *o, int, int r) {
            auto *ev = static_cast<SockEvents *>(o);
            ev->iConnected = r;
            ev->ucConnecting = 0;
        },
        [](void *o, int) { static_cast<SockEvents *>(o)->iReadable++; }, owner);
}

int Listener(uint16_t *pusPort) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    // The port was left at 0, so the system picks a free one at bind, and getsockname reads back
    // which. That avoids clashes with other programs.
    if (s < 0 || bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 || listen(s, 4) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        return -1;
    }
    *pusPort = ntohs(a.sin_port);
    return s;
}

int ConnectingSocket(uint16_t usPort) {
    int s = Quil_SocketOpen(QUIL_AF_INET, 1, 0, 1);
    stru_QUIL_ADDR a = {};
    int iDone = 0;
    // The connect may still be under way on return. iDone is not looked at, since the test wants
    // the result to come through the select pass.
    if (s < 0 || Quil_InetAddr("127.0.0.1", usPort, &a) != 0 || Quil_SocketConnect(s, &a, &iDone) != 0) {
        return -1;
    }
    return s;
}

TEST_F(TrasBaseTest, ConnectResultComesFromSoErrorThenTheSocketIsWatchedForReading) {
    stru_TRAS_BASE *b = TrasBase_GetBase();
    ASSERT_NE(nullptr, b);
    // No waits are faked in this test, so the passes run a real select. A network type has to be
    // set for them to get that far.
    TRAS_FLAG_SET(b->ucNetType, 2);
    uint16_t usOpen = 0, usClosed = 0;
    int lOpen = Listener(&usOpen);
    int lClosed = Listener(&usClosed);
    ASSERT_TRUE(lOpen >= 0 && lClosed >= 0);
    close(lClosed);  // nobody listens there any more: the connect is refused

    SockEvents good, refused;
    good.iSock = ConnectingSocket(usOpen);
    refused.iSock = ConnectingSocket(usClosed);
    ASSERT_TRUE(good.iSock >= 0 && refused.iSock >= 0);
    TrasBase_AddSelectPart(TRAS_SELECT_BASE, RegisterSock, &good);
    TrasBase_AddSelectPart(TRAS_SELECT_BASE, RegisterSock, &refused);
    // Both results may take several passes. The limit of 100, with a select of at most 20 ms each,
    // ends the test after about two seconds if one never arrives.
    for (int i = 0; i < 100 && (good.iConnected == 99 || refused.iConnected == 99); ++i) {
        TrasBase_ProcPass(b, i);
    }
    EXPECT_EQ(0, good.iConnected);
    EXPECT_EQ(-1, refused.iConnected);
    // From here on only the connected socket is watched.
    TrasBase_RemoveSelectPart(TRAS_SELECT_BASE, RegisterSock, &refused);

    int peer = accept(lOpen, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    TrasBase_ProcPass(b, 200);
    // A connected, quiet socket must not be reported, which shows that it is no longer watched as
    // a connecting one.
    EXPECT_EQ(0, good.iReadable) << "nothing to read yet";
    ASSERT_EQ(3, write(peer, "abc", 3));
    for (int i = 0; i < 100 && good.iReadable == 0; ++i) {
        TrasBase_ProcPass(b, 300 + i);
    }
    // The callback only counts and reads nothing, so the bytes stay in the socket and further
    // passes could report it again; hence at least one, not exactly one.
    EXPECT_GE(good.iReadable, 1);
    TrasBase_RemoveSelectPart(TRAS_SELECT_BASE, RegisterSock, &good);
    close(peer);
    close(lOpen);
    Quil_SocketClose(good.iSock);
    Quil_SocketClose(refused.iSock);
}

// ---- channel data and sends ----

int HandlerA(uint8_t, const char *, const uint8_t *, uint32_t) { return 1; }
// Returns another value than HandlerA, so the two functions stay different in code as well as in
// name and can be told apart by address.
int HandlerB(uint8_t, const char *, const uint8_t *, uint32_t) { return 2; }

TEST_F(TrasBaseTest, SetChannelDataCbReplacesWithoutAddingAndNullClears) {
    stru_TRAS_BASE *b = TrasBase_GetBase();
    ASSERT_NE(nullptr, b);
    ASSERT_EQ(0, Tras_SetChannelDataCb(6, HandlerA));
    ASSERT_EQ(0, Tras_SetChannelDataCb(7, HandlerA));
    EXPECT_EQ(2u, b->struChannelCbs.uiCount);
    // Setting a type again replaces its handler: the count stays at 2 and the entry of type 7 is
    // untouched.
    ASSERT_EQ(0, Tras_SetChannelDataCb(6, HandlerB));
    EXPECT_EQ(2u, b->struChannelCbs.uiCount);
    EXPECT_EQ(&HandlerB, Tras_GetChannelDataCb(6));
    EXPECT_EQ(&HandlerA, Tras_GetChannelDataCb(7));
    ASSERT_EQ(0, Tras_SetChannelDataCb(6, nullptr));
    EXPECT_EQ(nullptr, Tras_GetChannelDataCb(6));
    // A type that was never set reads as null, just like one that was cleared.
    EXPECT_EQ(nullptr, Tras_GetChannelDataCb(5));
}

TEST_F(TrasBaseTest, SendChannelDataHandsHeaderAndPartsToTheLegacySlot) {
    nqfake::GetState().peers["DID_OLD"] = 1;
    // Only this peer gets a legacy slot; DID_NEW is known but has none.
    nqfake::GetState().withOldSlot.insert("DID_OLD");
    nqfake::GetState().peers["DID_NEW"] = 1;
    const std::vector<uint8_t> p1(10, 0x11), p2(20, 0x22);
    const void *parts[] = {p1.data(), p2.data()};
    const uint32_t lens[] = {10, 20};
    // 38 is the 8-byte header plus 10 and 20 bytes. The header holds it as 0x0026, so unlike in
    // the stream frames the length here includes the header. The type, 5, is its third byte.
    EXPECT_EQ(38, Tras_SendChannelData(5, "DID_OLD", parts, lens, 2));
    const std::vector<std::vector<uint8_t>> expected = {{0x23, 0x00, 0x05, 0x00, 0x00, 0x26, 0x00, 0x00}, p1, p2};
    EXPECT_EQ(expected, nqfake::GetState().iovParts);

    nqfake::LogCapture log;
    EXPECT_EQ(-1, Tras_SendChannelData(5, "DID_NONE", parts, lens, 2));
    EXPECT_TRUE(log.Contains("peerid DID_NONE can not find "));
    EXPECT_EQ(-1, Tras_SendChannelData(5, "DID_NEW", parts, lens, 2)) << "no legacy slot";
    // The two lengths add up to 65536, which would be 0 in 16 bits. The call has to refuse before
    // it reads the parts, whose real sizes are only 10 and 20 bytes.
    const uint32_t huge[] = {0x8000, 0x8000};
    EXPECT_EQ(-1, Tras_SendChannelData(5, "DID_OLD", parts, huge, 2)) << "a length that does not fit 16 bits";
    EXPECT_EQ(-1, Tras_SendChannelData(5, "DID_OLD", parts, lens, 0));
    EXPECT_EQ(-1, Tras_SendChannelData(5, nullptr, parts, lens, 2));
}

TEST_F(TrasBaseTest, SendMsgByNameGivesAPositiveCountOnlyWhenQueued) {
    nqfake::State &st = nqfake::GetState();
    st.peers["DID_OK"] = 56;
    st.peers["DID_BUSY"] = 0;  // the slot's queue is full: not queued
    st.peers["DID_GONE"] = -1;
    // The name link_server goes by the link's authorisation and needs no entry in the peer table;
    // for DID_OK that flag makes no difference. A send result of 0 means not queued and becomes
    // -1, so callers need only test for a positive value.
    struct Case {
        const char *pcName;
        bool bAuthorised;
        int iExpected;
    } cases[] = {
        {"DID_UNKNOWN", true, -1}, {"link_server", false, -1}, {"link_server", true, 8},
        {"DID_OK", false, 56},     {"DID_BUSY", true, -1},     {"DID_GONE", true, -1},
    };
    const char acBody[] = "{\"METHOD\":\"3310\"}";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pcName);
        st.bLinkAuthorised = c.bAuthorised;
        // The length leaves out the string's terminating zero.
        EXPECT_EQ(c.iExpected, Tras_SendMsgByName(c.pcName, 0x33, 0x10, acBody, sizeof(acBody) - 1));
    }
    EXPECT_EQ(-1, Tras_SendMsgByName(nullptr, 0x33, 0x10, acBody, 1));
    // A null body with a length above 0 is refused even for a peer that can be reached.
    EXPECT_EQ(-1, Tras_SendMsgByName("DID_OK", 0x33, 0x10, nullptr, 5));
}

TEST_F(TrasBaseTest, CheckLocalNetTypeIsMinusOneWithoutAPeer) {
    EXPECT_EQ(-1, Tras_CheckLocalNetType("DID_X"));
    EXPECT_EQ(-1, Tras_CheckLocalNetType(nullptr));
    nqfake::GetState().peers["DID_X"] = 1;
    nqfake::GetState().iNetType = 2;
    EXPECT_EQ(2, Tras_CheckLocalNetType("DID_X"));
    // Takes the peer module away in the middle of the test, with the name still entered. TearDown
    // removes the seams once more afterwards.
    nqfake::RemoveSeams();
    EXPECT_EQ(-1, Tras_CheckLocalNetType("DID_X")) << "no peer module: no peer";
}

}  // namespace
