// Item sync of a new low-power device over the real server link (framing, ciphers, answer registry) against the
// loopback link server of the link tests: one "3772", two "3762" for what the answer says changed, then the end.
#include "../transport/link/link_fixture.h"
#include "cfg_test_util.h"
#include "transport/link_seam.h"

namespace {

class CfgLinkTest : public linktest::LinkTest {
protected:
    // The applier, the emptied change list and the recording callback are in place before
    // CfgStore_Init, so the list holds only what this test's store reports.
    void SetUp() override {
        LinkTest::SetUp();
        ASSERT_EQ(Quil_SysInit(m_dir.Path().c_str()), 0);
        CfgTask_SetItemApplier(cfgtest::ParsePeerCfgItems);
        cfgtest::CfgChanges().clear();
        NQ_SetDeviceCfgChangeCbFunc([](const char *d, int32_t c) { cfgtest::CfgChanges().emplace_back(d, c); });
        ASSERT_EQ(CfgStore_Init(m_dir.Path().c_str()), 0);
        nqfake::GetState().bSignedIn = true;
    }
    // Undoes SetUp backwards: the store goes while its callbacks and the Quil layer are still
    // there, and the link fixture comes last.
    void TearDown() override {
        CfgStore_Destroy();
        NQ_SetDeviceCfgChangeCbFunc(nullptr);
        CfgTask_SetItemApplier(nullptr);
        Quil_SysDestroy();
        LinkTest::TearDown();
    }
    // Every frame of that class and command the link server receives within a few passes.
    std::vector<linktest::Frame> Collect(uint8_t ucClass, uint8_t ucCmd) {
        std::vector<linktest::Frame> out;
        // All 30 passes run even after a match, so a frame sent twice shows up in the size the
        // caller checks.
        for (int i = 0; i < 30; ++i) {
            Pass();
            for (const linktest::Frame &f : m_peer.Read(&m_struSession))
                if (f.ucClass == ucClass && f.ucCmd == ucCmd) out.push_back(f);
        }
        return out;
    }
    // The configuration task's sender: queued platform requests go out on the link.
    void SendQueued() {
        for (const cfgtest::SentReq &r : cfgtest::SendPending()) {
            ASSERT_EQ(r.ucClass, 0x37);
            ASSERT_GT(TrasLink_SendMsg(0x37, 0x62, r.text.c_str(), static_cast<uint32_t>(r.text.size())), 0);
        }
    }
    sdktest::ScratchDir m_dir;
};

TEST_F(CfgLinkTest, NewLowPowerDeviceSyncsThroughThePlatform) {
    BringUpAuthorised();
    stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode("G", "Low1");
    ASSERT_NE(n, nullptr);
    n->struDevInfo.AwakeAbility = 1;
    // Sets by hand the sync state that Cfg_SetPeerDevCanUseStatus gives a low-power device with a
    // usable slot, so the next pass sends the change request.
    n->iSyncState = 1;
    Cfg_ProcPeerDeviceCfg(Quil_Time());
    std::vector<linktest::Frame> change = Collect(0x37, 0x72);
    ASSERT_EQ(change.size(), 1u);
    std::string items;
    // One item for each of the 20 bits from 0x1 to 0x80000, printed in decimal, so the last
    // ConfType is 524288. A new node's Sign is 0 except for four items that start at 1.
    for (uint32_t bit = 1; bit <= 0x80000; bit <<= 1) {
        items += std::string(items.empty() ? "" : ",") + R"({"ConfType":")" + std::to_string(bit) + R"(","Sign":")" +
                 (bit == 0x4 || bit == 0x10 || bit == 0x20 || bit == 0x40 ? "1" : "0") + "\"}";
    }
    // The SEQID is read back from the frame because the sender picks it; the answer below has to
    // repeat it to be matched to its request.
    uint32_t seq = linktest::SeqOf(change[0].body);
    EXPECT_EQ(change[0].body, R"({"METHOD":"3772","SEQID":")" + std::to_string(seq) +
                                  R"(","BODY":{"DID":"Low1","Items":[)" + items + "]}}");

    // ConfType in the answer is a mask: 3 is 1 | 2, which is why exactly two item requests follow,
    // one for 1 and one for 2.
    ASSERT_TRUE(m_peer.SendFrame(
        0x37, 0x73, R"({"METHOD":"3773","SEQID":")" + std::to_string(seq) + R"(","CODE":"0","BODY":{"ConfType":"3"}})",
        &m_struSession));
    ASSERT_TRUE(PassUntil([n] { return n->iChangeReqState == 2; })) << "the answer did not arrive";
    Cfg_ProcPeerDeviceCfg(Quil_Time());
    SendQueued();
    std::vector<linktest::Frame> items2 = Collect(0x37, 0x62);
    ASSERT_EQ(items2.size(), 2u);
    EXPECT_EQ(linktest::JsonText(items2[0].body, "BODY.ConfType"), "1");
    EXPECT_EQ(linktest::JsonText(items2[1].body, "BODY.ConfType"), "2");
    EXPECT_EQ(linktest::JsonText(items2[0].body, "METHOD"), "3762");
    EXPECT_TRUE(Collect(0x37, 0x72).empty()) << "exactly one change request";

    cfgtest::Answer(linktest::SeqOf(items2[0].body), R"({"Device":{"Sign":"4","AwakeAbility":"1"}})");
    cfgtest::Answer(linktest::SeqOf(items2[1].body), R"({"Camera":{"Sign":"2"}})");
    Cfg_ProcPeerDeviceCfg(Quil_Time());
    // Each answer reports its own item in turn, and the closing 0 comes once both are in.
    std::vector<std::pair<std::string, int>> expected = {{"Low1", 1}, {"Low1", 2}, {"Low1", 0}};
    EXPECT_EQ(cfgtest::CfgChanges(), expected);
}

}  // namespace
