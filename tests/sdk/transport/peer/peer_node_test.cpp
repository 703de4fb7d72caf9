// Peer nodes: making and reusing them, group data, the status and wake reports, the send table and clearing.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "peer_fixture.h"
#include "transport/peer_seam.h"
#include "transport/tras_peer_util.h"
#include "transport/tras_frame.h"

using nqfake::Calls;

namespace peertest {
namespace {

// A node is identified by its DID alone: a second request with another entity type returns the
// same pointer with its fields untouched. Two nodes are then freed, so the last request has more
// than one free node to choose from.
TEST_F(PeerTest, FindOrCreateKeepsAUsedNodeAndReusesTheLastFreeOne) {
    EXPECT_EQ(nullptr, TrasPeer_FindOrCreatNode(TRAS_ENTITY_DEVICE, ""));
    EXPECT_EQ(nullptr, TrasPeer_FindOrCreatNode(TRAS_ENTITY_DEVICE, nullptr));
    stru_TRAS_PEER_NODE *a = TrasPeer_FindOrCreatNode(TRAS_ENTITY_DEVICE, "DEV_A");
    stru_TRAS_PEER_NODE *b = TrasPeer_FindOrCreatNode(TRAS_ENTITY_DEVICE, "DEV_B");
    stru_TRAS_PEER_NODE *c = TrasPeer_FindOrCreatNode(TRAS_ENTITY_DEVICE, "DEV_C");
    // These values differ from those of a fresh node (ucNetInfoWanted starts at 1, as the reused
    // node shows further down), so a lookup that initialised the node again would be noticed.
    a->ucPresence = 3;
    a->ucNetInfoWanted = 0;
    EXPECT_EQ(a, TrasPeer_FindOrCreatNode(TRAS_ENTITY_USER, "DEV_A"));
    EXPECT_EQ(3, a->ucPresence);
    EXPECT_EQ(0, a->ucNetInfoWanted);  // returned unchanged
    EXPECT_EQ(TRAS_ENTITY_DEVICE, a->ucEntity);

    TrasPeer_SetNodeNeedDelFlag("DEV_A");
    TrasPeer_SetNodeNeedDelFlag("DEV_B");
    // Marking already hides the node from lookups; its fields are cleared later, by the processing
    // round that follows.
    EXPECT_EQ(nullptr, TrasPeer_FindNode("DEV_A"));
    TrasPeer_ProcStatus(100);  // both deleted nodes are cleared and become free
    stru_TRAS_PEER_NODE *d = TrasPeer_FindOrCreatNode(TRAS_ENTITY_USER, "DEV_D");
    EXPECT_EQ(b, d);  // the later free node in list order
    EXPECT_STREQ("DEV_D", d->acDid);
    EXPECT_EQ(TRAS_ENTITY_USER, d->ucEntity);
    // Reuse sets the node up anew: the entity comes from this call and ucNetInfoWanted is 1 again,
    // with nothing left over from DEV_B.
    EXPECT_EQ(1, d->ucNetInfoWanted);
    // DEV_C was never marked, so clearing and reusing its neighbours must leave it at the same
    // address.
    EXPECT_EQ(c, TrasPeer_FindNode("DEV_C"));
}

// The group store posts removals while it holds its own lock, and the peer part takes that lock under the peer
// list's: posting must not wait for the peer list, and the removal lands at the next processing round.
TEST_F(PeerTest, PostedRemovalDoesNotWaitForThePeerListAndLandsAtTheNextRound) {
    ASSERT_NE(nullptr, TrasPeer_FindOrCreatNode(TRAS_ENTITY_DEVICE, "DEV_P"));
    // bHeld tells the test that the lock is taken; bPosted lets the holder leave early once the
    // post has returned.
    std::atomic<bool> bHeld{false}, bPosted{false};
    std::thread holder([&] {
        peerutil::PeerListLock lock;
        bHeld = true;
        // The wait is bounded at 200 steps of 5 ms, about one second, so a post that did block on
        // the lock would get it in the end instead of hanging the test.
        for (int i = 0; i < 200 && !bPosted; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // Without this wait the post could run before the lock is taken, and the case under test would
    // not arise.
    while (!bHeld) {
        std::this_thread::yield();
    }
    // Just the removal entry is set and the rest stay null, so the seam call below goes through
    // the posting variant of the removal.
    stru_PEER_SLOTS slots = {};
    slots.pfunSetNodeNeedDelFlag = TrasPeer_PostNodeNeedDelFlag;
    Peer_FillSlots(&slots);
    PeerSeam_SetNodeNeedDelFlag("DEV_P");
    bPosted = true;  // reached while the other thread still holds the peer list
    holder.join();
    // The post has only noted the request: the node can still be found until TrasPeer_ProcStatus
    // carries it out.
    EXPECT_NE(nullptr, TrasPeer_FindNode("DEV_P"));
    TrasPeer_ProcStatus(100);
    EXPECT_EQ(nullptr, TrasPeer_FindNode("DEV_P"));
}

TEST_F(PeerTest, LoadDeviceListSkipsDeletedEntriesAndBadIdsAndNeverLogsSecrets) {
    nqfake::LogCapture log;
    // The other entries are copies of this one with a new DID and at most one more change, so each
    // outcome has a single cause.
    GroupDev ok;
    ok.gid = "G1";
    ok.did = "DEV_OK";
    ok.secret = "SeCrEt-Of-The-Device";
    ok.ctei = "CTEI1";
    GroupDev noSecret = ok;
    noSecret.did = "DEV_NOSECRET";
    noSecret.secret = "";
    GroupDev gone = ok;
    gone.did = "DEV_GONE";
    gone.deviceUsed = 0;
    GroupDev groupGone = ok;
    groupGone.did = "DEV_GROUPGONE";
    groupGone.groupUsed = 0;
    GroupDev bad = ok;
    bad.did = "../x";
    Groups() = {ok, noSecret, gone, groupGone, bad};
    TrasPeer_LoadDeviceList();
    stru_TRAS_PEER_NODE *n = TrasPeer_FindNode("DEV_OK");
    ASSERT_NE(nullptr, n);
    EXPECT_STREQ("SeCrEt-Of-The-Device", n->acDToken);
    EXPECT_STREQ("CTEI1", n->acCtei);
    // Loading leaves a status report pending on the new node, for the next processing round to
    // deal with.
    EXPECT_EQ(1, n->ucReportPending);
    EXPECT_STREQ("G1", TrasPeer_FindNode("DEV_NOSECRET")->acDToken);  // the GID stands in
    EXPECT_EQ(nullptr, TrasPeer_FindNode("DEV_GONE"));
    EXPECT_EQ(nullptr, TrasPeer_FindNode("DEV_GROUPGONE"));
    EXPECT_EQ(nullptr, TrasPeer_FindNode("../x"));
    // Five entries go in, but only DEV_OK and DEV_NOSECRET become nodes, hence the number 2.
    EXPECT_TRUE(log.Contains("load group list number 2"));
    EXPECT_TRUE(log.Contains("device already delete"));
    EXPECT_TRUE(log.Contains("group already delete"));
    // The secret was stored in the node's acDToken above, so its absence here shows that loading
    // it does not write it to the log.
    EXPECT_EQ(0u, log.CountOf("SeCrEt-Of-The-Device"));
}

TEST_F(PeerTest, OfflineWhileUsableReportsFiveAndTheOfflineReportWaitsTenSeconds) {
    stru_TRAS_PEER_NODE *n = Device("DEV_1");
    int far = -1;
    stru_TRAS_SLOT *s = AliveSlot(n, TRAS_SLOT_LOCAL, &far);
    TrasPeer_ProcStatus(100);
    // A status line reads group, device, status. The live slot makes the node usable, which is
    // reported as 5.
    EXPECT_EQ(std::vector<std::string>{"G1|DEV_1|5"}, StatusLines());
    // The user word given with the callback is kept beside it and never reaches the callback.
    EXPECT_EQ(7, TrasPeer_GetStatusUserWord());
    // The configuration side hears of the same change: the last argument is 1 while the device is
    // usable and becomes 0 in the final check of this test.
    EXPECT_EQ(1u, Calls().Count("Cfg_SetPeerDevCanUseStatus(DEV_1,G1,0,0,1)"));
    EXPECT_EQ(1u, Calls().Count("cfg_OnPeerDeviceStatusChange(DEV_1,5)"));
    StatusLines().clear();

    // Presence alone turns offline here while the slot stays up, so the report must still say 5: a
    // working slot outranks the presence value.
    TrasPeer_UpdateNodeInf("G1", "DEV_1", "", TRAS_PRESENCE_OFFLINE, 0, 0);
    TrasPeer_ProcStatus(100);
    EXPECT_EQ(std::vector<std::string>{"G1|DEV_1|5"}, StatusLines());  // the slot still carries messages
    StatusLines().clear();

    // Setting the event by hand plays the part of a closed connection. TrasP2PSlot_ProcTcpState
    // acts on it and takes the slot away from the node.
    TrasSlot_Part(s)->ucEvent = TRAS_EV_CLOSE;
    TrasP2PSlot_ProcTcpState(s, 101);  // close: the node loses its slot now
    EXPECT_EQ(0, n->ucUsable);
    TrasPeer_ProcStatus(101);
    // Both times move together: the argument goes 101, 110, 111 while the test clock gains 9999 ms
    // and then 1 ms, so the ten-second mark is first reached in the last round, counted from the
    // round at 101.
    Quil_TestClockAdvance(9999);
    TrasPeer_ProcStatus(110);
    EXPECT_TRUE(StatusLines().empty());
    Quil_TestClockAdvance(1);
    TrasPeer_ProcStatus(111);
    EXPECT_EQ(std::vector<std::string>{"G1|DEV_1|2"}, StatusLines());
    EXPECT_EQ(1u, Calls().Count("Cfg_SetPeerDevCanUseStatus(DEV_1,G1,0,0,0)"));
}

// The event code depends on the change of presence: 1 to 2 gives 109300, while 2 to 1 and 2 to 3
// both give 109301. All cases share one device, so each must end with nothing left waiting.
TEST_F(PeerTest, WakeReportGivesTheNewEventCallbackAfterFifteenHundredMilliseconds) {
    struct Case {
        uint8_t ucFrom, ucTo;
        const char *pcEvent;
    } cases[] = {{1, 2, "Event_NotifyNewIotEvent(DEV_W,1093,109300)"},
                 {2, 1, "Event_NotifyNewIotEvent(DEV_W,1093,109301)"},
                 {2, 3, "Event_NotifyNewIotEvent(DEV_W,1093,109301)"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.ucFrom) + "->" + std::to_string(c.ucTo));
        TrasPeer_UpdateNodeInf("G1", "DEV_W", "", c.ucFrom, 0, 0);
        TrasPeer_ProcStatus(100);
        // Twenty seconds let whatever the starting presence set off run out, so that it cannot be
        // counted after Calls().Clear().
        Quil_TestClockAdvance(20000);
        TrasPeer_ProcStatus(100);
        Calls().Clear();
        TrasPeer_UpdateNodeInf("G1", "DEV_W", "", c.ucTo, 0, 1);  // PushFlag 1
        TrasPeer_ProcStatus(100);
        // The argument of TrasPeer_ProcStatus stays at 100 throughout, so this delay passes on the
        // test clock: nothing at 1499 ms, the event at 1500 ms.
        Quil_TestClockAdvance(1499);
        TrasPeer_ProcStatus(100);
        EXPECT_EQ(0u, Calls().Count("Event_NotifyNewIotEvent"));
        Quil_TestClockAdvance(1);
        TrasPeer_ProcStatus(100);
        EXPECT_EQ(1u, Calls().Count(c.pcEvent));
        // Runs out any remaining wait of DEV_W before the next case sets a new starting presence
        // on the same node.
        Quil_TestClockAdvance(20000);
        TrasPeer_ProcStatus(100);
    }
    // Presence 1 to 3 is no wake report.
    Calls().Clear();
    // A new device keeps leftovers of DEV_W out of the count, and the 5000 ms below lie well past
    // the 1500 ms at which a wake event would have come.
    TrasPeer_UpdateNodeInf("G1", "DEV_X", "", 1, 0, 1);
    TrasPeer_ProcStatus(100);
    TrasPeer_UpdateNodeInf("G1", "DEV_X", "", 3, 0, 1);
    Quil_TestClockAdvance(5000);
    TrasPeer_ProcStatus(100);
    EXPECT_EQ(0u, Calls().Count("Event_NotifyNewIotEvent(DEV_X"));
}

TEST_F(PeerTest, SendTableFollowsRelayModeAndPadsEveryBody) {
    stru_TRAS_PEER_NODE *n = Device("DEV_S");
    const std::string body16 = "0123456789abcdef";
    EXPECT_EQ(-1, TrasPeer_SendMsg(n, 0x34, 0x01, body16.c_str(), 16));  // no slot
    int farUse = -1;
    int farRelay = -1;
    stru_TRAS_SLOT *use = AliveSlot(n, TRAS_SLOT_LOCAL, &farUse);
    stru_TRAS_SLOT *relay = AliveSlot(n, TRAS_SLOT_RELAY, &farRelay);
    // The local slot wins as the slot in use, while the relay slot is kept in a pointer of its
    // own. The sends below tell the two apart.
    ASSERT_EQ(use, n->pstruInUseSlot.load());
    ASSERT_EQ(relay, n->pstruRelaySlot.load());

    // The 40 bytes are an 8-byte header and a 32-byte body: 16 bytes of text already fill a block,
    // so a whole further block of 16 bytes, each of value 16, is added as padding.
    EXPECT_EQ(40, TrasPeer_SendMsg(n, 0x34, 0x01, body16.c_str(), 16));
    std::vector<Frame> f = Drain(use, farUse);
    ASSERT_EQ(1u, f.size());
    EXPECT_EQ(0x34, f[0].ucClass);
    ASSERT_EQ(32u, f[0].body.size());
    EXPECT_EQ(body16, std::string(f[0].body.begin(), f[0].body.begin() + 16));
    EXPECT_EQ(std::vector<uint8_t>(16, 16), std::vector<uint8_t>(f[0].body.begin() + 16, f[0].body.end()));

    // Relay mode splits the traffic: messages and custom data now leave by the relay slot, while
    // stream data stays on the slot in use.
    Tras_SetPeerRelayMode("DEV_S", 1);
    const uint8_t aucData[3] = {1, 2, 3};
    EXPECT_GT(TrasPeer_SendMsg(n, 0x34, 0x02, "{}", 2), 0);
    // 8 bytes of header and 3 of data make 11, with no padding added.
    EXPECT_EQ(11, TrasPeer_SendCustomData(n, aucData, 3));
    // A complete packet with its own header: the magic 0x23 0x24, class 0x50, and the length 0, 4
    // for the four bytes at the end. It goes out as it is, so the result is its size, 12.
    const uint8_t aucPkt[12] = {0x23, 0x24, 0x50, 0, 0, 4, 0, 0, 9, 9, 9, 9};
    EXPECT_EQ(12, TrasPeer_SendStreamData(n, aucPkt, sizeof(aucPkt)));
    f = Drain(relay, farRelay);
    ASSERT_EQ(2u, f.size());
    EXPECT_EQ(0x02, f[0].ucCmd);
    EXPECT_EQ(TRAS_CLASS_CUSTOM, f[1].ucClass);
    EXPECT_EQ(0, f[1].ucEnc);
    EXPECT_EQ(3u, f[1].body.size());  // custom data is not padded
    f = Drain(use, farUse);
    ASSERT_EQ(1u, f.size());
    EXPECT_EQ(0x50, f[0].ucClass);

    // Relay mode without a relay slot: everything takes the in-use slot.
    TrasSlot_Part(relay)->ucEvent = TRAS_EV_CLOSE;
    TrasP2PSlot_ProcTcpState(relay, 101);
    // Losing the relay slot also ends relay mode, which is why the next message finds its way to
    // the slot in use.
    EXPECT_EQ(0, n->ucRelayMode.load());
    EXPECT_EQ(nullptr, n->pstruRelaySlot.load());
    EXPECT_GT(TrasPeer_SendMsg(n, 0x34, 0x03, "{}", 2), 0);
    EXPECT_EQ(1u, Drain(use, farUse).size());
}

TEST_F(PeerTest, CustomDataOfEitherSizeArrivesWhole) {
    stru_TRAS_PEER_NODE *n = Device("DEV_C");
    int far = -1;
    stru_TRAS_SLOT *s = AliveSlot(n, TRAS_SLOT_LOCAL, &far);
    // With the 8-byte header these make frames of 4087 and 4088 bytes; each must be accepted whole
    // and come out as a single frame.
    for (uint32_t uiLen : {4079u, 4080u}) {
        SCOPED_TRACE(uiLen);
        std::vector<uint8_t> data(uiLen);
        for (uint32_t i = 0; i < uiLen; ++i) {
            // The pattern runs 1, 8, 15 and so on, and repeats only after 256 bytes because 7 is
            // odd, so a lost, doubled or shifted byte shows in the comparison.
            data[i] = static_cast<uint8_t>(i * 7 + 1);
        }
        EXPECT_EQ(static_cast<int>(uiLen + 8), TrasPeer_SendCustomData(n, data.data(), static_cast<uint16_t>(uiLen)));
        std::vector<Frame> f = Drain(s, far);
        ASSERT_EQ(1u, f.size());
        EXPECT_EQ(data, f[0].body);
    }
}

TEST_F(PeerTest, DeletedNodeIsClearedInTheNextRoundWithItsSlotsClosed) {
    stru_TRAS_PEER_NODE *n = Device("DEV_D");
    int far = -1;
    stru_TRAS_SLOT *s = AliveSlot(n, TRAS_SLOT_LOCAL, &far);
    std::snprintf(n->acCtei, sizeof(n->acCtei), "%s", "CTEI9");
    TrasPeer_SetNodeNeedDelFlag("DEV_D");
    // Deletion comes in two steps: the mark and the CTEI change at once, while the DID, group and
    // token are gone after the next processing round.
    EXPECT_EQ(TRAS_NODE_DELETED, n->ucUsed);
    EXPECT_STREQ("", n->acCtei);
    TrasPeer_ProcStatus(100);
    EXPECT_EQ(TRAS_EV_CLOSE, TrasSlot_Part(s)->ucEvent.load());
    // The slot outlives the clearing for a few steps, so its owner pointer must be cut or it would
    // lead to a node that may already serve another device.
    EXPECT_EQ(nullptr, TrasSlot_Part(s)->pstruOwner.load());
    // Every field is back to zero.
    stru_TRAS_PEER_NODE zero{};
    // The comparison covers the bytes in front of struOldStreams; that member and those behind it
    // are not part of it.
    EXPECT_EQ(0, std::memcmp(&zero, n, offsetof(stru_TRAS_PEER_NODE, struOldStreams)));
    EXPECT_STREQ("", n->acDid);
    EXPECT_STREQ("", n->acGid);
    EXPECT_STREQ("", n->acDToken);
    // The close event is carried out by the slot's own steps, so two rounds must pass before the
    // select set is empty.
    SlotSteps(101, 2);
    EXPECT_EQ(0u, TrasSelect_Count(nullptr));
}

TEST_F(PeerTest, PeerStatusReportNamesTheSlotKinds) {
    stru_TRAS_PEER_NODE *n = Device("DEV_P");
    int far = -1;
    AliveSlot(n, TRAS_SLOT_NAT, &far);
    // Sets the pending mark by hand so that this round sends the peer status report.
    n->ucP2PReportPending = 1;
    nqfake::GetState().bLinkAuthorised = true;
    nqfake::GetState().linkBodies.clear();
    TrasPeer_ProcStatus(100);
    ASSERT_FALSE(P2pLines().empty());
    EXPECT_EQ("DEV_P|1|0|0", P2pLines().back());
    bool bFound = false;
    // The same round may send other messages over the link, so the report is searched for by its
    // METHOD instead of being expected at a fixed place.
    for (const std::string &body : nqfake::GetState().linkBodies) {
        std::vector<uint8_t> b(body.begin(), body.end());
        if (JsonText(b, "METHOD") == "3388") {
            bFound = true;
            EXPECT_EQ("4", JsonText(b, "BODY.P2PType"));
            EXPECT_EQ("1", JsonText(b, "BODY.P2PStatus"));
            EXPECT_EQ("DEV_P", JsonText(b, "BODY.DID"));
        }
    }
    EXPECT_TRUE(bFound);
}

TEST_F(PeerTest, FillingThePeerSlotsLeavesTheLegacyEntriesInPlace) {
    static int s_iOld = 0;
    // A table with one entry set, like the one an older part would bring. Installing the peer part
    // afterwards must add its own entries without wiping this one.
    stru_PEER_SLOTS legacy = {};
    legacy.pfunProcOldStatus = [](stru_TRAS_PEER_NODE *, int64_t) { ++s_iOld; };
    Peer_FillSlots(&legacy);
    TrasPeer_Install();  // the peer part fills its own entries again
    stru_TRAS_PEER_NODE *n = Device("DEV_OLD");
    // This flag makes the round call the old status entry for the node; the count of 1 shows that
    // the entry survived the second filling.
    n->ucOVFlag = 1;
    TrasPeer_ProcStatus(100);
    EXPECT_EQ(1, s_iOld);
    EXPECT_EQ(n, TrasPeer_FindNode("DEV_OLD"));
    // Takes the entry out again, so the lambda is not called in later tests.
    Peer_ClearSlots(&legacy);
}

TEST_F(PeerTest, StatusCallbackMayLookNodesUpWhileSendersAndTheFlusherRun) {
    // Static because the callback is a plain function pointer, and a lambda that captures cannot
    // be turned into one.
    static stru_TRAS_PEER_NODE *s_pFound = nullptr;
    NQ_SetDeviceStatusCbFunc([](const char *, const char *pcName, uint32_t) { s_pFound = TrasPeer_FindNode(pcName); },
                             0);
    // The callback looks the node up from inside TrasPeer_ProcStatus. If reports were made under a
    // lock that the lookup cannot take again, this test would hang.
    stru_TRAS_PEER_NODE *n = Device("DEV_R");
    int far = -1;
    AliveSlot(n, TRAS_SLOT_LOCAL, &far);
    std::atomic<bool> bStop{false};
    std::thread sender([n] {
        for (int i = 0; i < 300; ++i) {
            TrasPeer_SendMsg(n, 0x34, 0x01, "{\"METHOD\":\"3401\"}", 16);
            TrasPeer_FindNode("DEV_R");
        }
    });
    std::thread flusher([&] {
        while (!bStop) {
            TrasBase_SendP2PSlots();
            // Emptying the far end keeps the socket buffer from filling up, so the queue keeps
            // moving while the sender runs.
            ReadAll(far);
        }
    });
    for (int i = 0; i < 100; ++i) {
        // Renews the pending mark so that each of the hundred rounds has a report to make while
        // the other threads run.
        n->ucReportPending = 1;
        TrasPeer_ProcStatus(100);
        TrasBase_ProcP2PSlots(100);
    }
    // The sender is joined first, so the flusher goes on draining the queue for as long as
    // messages are being added.
    sender.join();
    bStop = true;
    flusher.join();
    EXPECT_EQ(n, s_pFound);
}

}  // namespace
}  // namespace peertest

namespace peertest {
namespace {

TEST_F(PeerTest, NetworkChangeClosesEverySlotAndNodesForgetTheirAddresses) {
    stru_TRAS_PEER_NODE *n = Device("DEV_NC");
    int far = -1;
    stru_TRAS_SLOT *s = AliveSlot(n, TRAS_SLOT_LOCAL, &far);
    // Each field gets the opposite of its expected value after the change: the known and made
    // marks are set, and ucNetInfoWanted is 0 because the change must raise it to 1.
    n->aucLocalTcpKnown[0] = 1;
    n->aucLocalTcpMade[0] = 1;
    n->ucUpnpKnown = 1;
    n->ucNatKnown = 1;
    n->ucNetInfoStep = 3;
    n->ucNetInfoWanted = 0;
    Tras_SetPeerRelayMode("DEV_NC", 1);
    TrasPeer_ProcStatus(100);
    StatusLines().clear();
    // The processing pass's network change, as far as peers take part in it.
    TrasBase_CloseAllP2PSlot();
    TrasPeer_NetChange();
    EXPECT_EQ(TRAS_EV_CLOSE, TrasSlot_Part(s)->ucEvent.load());
    EXPECT_EQ(nullptr, n->pstruInUseSlot.load());
    EXPECT_EQ(0, n->ucRelayMode.load());
    EXPECT_EQ(0, n->ucUsable);
    EXPECT_EQ(0, n->aucLocalTcpKnown[0]);
    EXPECT_EQ(0, n->aucLocalTcpMade[0]);
    EXPECT_EQ(0, n->ucUpnpKnown);
    EXPECT_EQ(0, n->ucNatKnown);
    EXPECT_EQ(0, n->ucNetInfoStep);
    EXPECT_EQ(1, n->ucNetInfoWanted);
    EXPECT_EQ(std::vector<std::string>{"G1|DEV_NC|1"}, StatusLines());  // reported at once, without its slot
    // The change only marks the slot for closing. Three further steps let it close, leave the list
    // and be released.
    SlotSteps(101, 3);
    EXPECT_EQ(nullptr, TrasBase_PeekBase()->struP2PSlots.pstruHead);  // released
}

}  // namespace
}  // namespace peertest
