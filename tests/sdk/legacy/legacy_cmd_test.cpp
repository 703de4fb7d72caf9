// The old binary command protocol over the recording fakes: what the exports send to an old device byte for byte,
// the short nodes of configuration-set messages, and the answer table with its handlers.
#include <cstring>

#include "account/acc_store.h"
#include "cmd/cmd_seam.h"
#include "cmd_test_util.h"
#include "nimbal.h"
#include "transport/nq_core.h"

namespace legacytest {
namespace {

using cmdtest::Commons;

// Fixture for one old device, OLD1, which has a peer entry and a legacy slot. A test calls an
// export, reads what it sent through Wire() and compares it with Bytes(); Answer() plays the
// device's side, and results arrive in Commons() as "id:status". Tests change the slot set, the
// network type or the device's version to reach the other branches.
class LegacyCmdTest : public cmdtest::CmdTest {
protected:
    void SetUp() override {
        CmdTest::SetUp();
        // Zeroed first, so the join function is the only entry filled and the others stay null.
        stru_CMD_SLOTS slots = {};
        slots.pfunOldNtfApDeviceJoinGroup = CmdOld_NtfApDeviceJoinGroup;
        Cmd_FillSlots(&slots);
        // The last argument is the SDK version that the network information test later raises by
        // one.
        AddDevice("OLD1", 0, 1, 1, 0x01010103);
        AddPeer("OLD1");
        nqfake::GetState().withOldSlot.insert("OLD1");
    }
    void TearDown() override {
        // Emptied before the base class tears down, so the join function does not stay installed
        // after the test.
        Cmd_FillSlots(nullptr);
        CmdTest::TearDown();
    }
    // The parts of the last slot send, joined.
    static std::vector<uint8_t> Wire() {
        // The fake keeps a message as separate parts, so they are joined here in send order.
        // Clearing them afterwards matters: a later check for empty parts, or the next Wire(),
        // then sees only what was sent since.
        std::vector<uint8_t> out;
        for (const auto &p : nqfake::GetState().iovParts) {
            out.insert(out.end(), p.begin(), p.end());
        }
        nqfake::GetState().iovParts.clear();
        return out;
    }
    // The body is appended without a terminating zero, so an expected message ends at the last
    // character of its JSON.
    static std::vector<uint8_t> Bytes(std::initializer_list<int> head, const std::string &body) {
        std::vector<uint8_t> out;
        for (int b : head) {
            out.push_back(static_cast<uint8_t>(b));
        }
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
    // A type-5 answer of command uiCmd with the body.
    static int Answer(uint32_t uiCmd, const std::string &body, uint32_t uiLen = 0xFFFFFFFF) {
        // 0xFFFFFFFF stands for the body's real size. Another value goes into the header as it is,
        // while the size handed to the receiver stays the true one, so a test can make the two
        // disagree.
        uint32_t n = uiLen == 0xFFFFFFFF ? static_cast<uint32_t>(body.size()) : uiLen;
        // Eight header bytes, command then body length, both high byte first: command 72 with a
        // 23-byte body gives 0 0 0 72 0 0 0 23.
        std::vector<uint8_t> m = {static_cast<uint8_t>(uiCmd >> 24), static_cast<uint8_t>(uiCmd >> 16),
                                  static_cast<uint8_t>(uiCmd >> 8),  static_cast<uint8_t>(uiCmd),
                                  static_cast<uint8_t>(n >> 24),     static_cast<uint8_t>(n >> 16),
                                  static_cast<uint8_t>(n >> 8),      static_cast<uint8_t>(n)};
        m.insert(m.end(), body.begin(), body.end());
        return CmdOld_ProcRecvChanMsg(5, "OLD1", m.data(), static_cast<uint32_t>(m.size()));
    }
};

TEST_F(LegacyCmdTest, RebootAndDeviceNameGoOutAsOldMessagesAndAreReportedOnce) {
    EXPECT_EQ(0, NQ_SetPeerReboot(77, "OLD1"));
    // Bytes 4 and 5 hold the whole length: 16 header bytes and 11 of JSON make 27, 0x1b. The
    // command 0x47 is 71, and the device answers it with 72.
    EXPECT_EQ(Bytes({0x23, 0, 5, 0, 0, 0x1b, 0, 0, 0, 0, 0, 0x47, 0, 0, 0, 0x0b}, "{\"id\":\"77\"}"), Wire());
    EXPECT_EQ(0, Answer(72, "{\"id\":\"77\",\"status\":\"0\"}"));
    EXPECT_EQ(std::vector<std::string>{"77:0"}, Commons());
    Commons().clear();

    EXPECT_EQ(0, NQ_SetPeerDevName(77, "OLD1", "X"));
    // This header has 20 bytes; with 15 of JSON the whole length is 35, 0x23.
    EXPECT_EQ(Bytes({0x23, 0, 6, 0, 0, 0x23, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0x4d, 0, 0, 0, 0x12}, "{\"devname\":\"X\"}"),
              Wire());
    // No answer is played for the name change. The first sweep must stay silent, and only the one
    // after the clock has moved reports success.
    Cmd_SweepReqNodes();
    EXPECT_TRUE(Commons().empty());
    Quil_TestClockAdvance(3000);
    Cmd_SweepReqNodes();
    EXPECT_EQ(std::vector<std::string>{"77:0"}, Commons());
    Commons().clear();

    // Not queued (no legacy slot): -1 and no node reporting success later.
    nqfake::GetState().withOldSlot.clear();
    EXPECT_EQ(-1, NQ_SetPeerDevName(78, "OLD1", "Y"));
    EXPECT_EQ(-1, NQ_SetPeerReboot(79, "OLD1"));
    // Further than the 3000 that released the earlier node, so a node wrongly left by the failed
    // calls would report here.
    Quil_TestClockAdvance(5000);
    Cmd_SweepReqNodes();
    EXPECT_TRUE(Commons().empty());
    EXPECT_EQ(0u, Cmd_CountPendingNodes());

    // A device's own answer to a reqid with a short node releases it: one report.
    nqfake::GetState().withOldSlot.insert("OLD1");
    EXPECT_EQ(0, NQ_SetPeerDevName(80, "OLD1", "Z"));
    EXPECT_EQ(0, Answer(72, "{\"id\":\"80\",\"status\":\"3\"}"));
    // A node that survived the answer would now add "80:0" after "80:3".
    Quil_TestClockAdvance(5000);
    Cmd_SweepReqNodes();
    EXPECT_EQ(std::vector<std::string>{"80:3"}, Commons());
}

TEST_F(LegacyCmdTest, NetworkInformationFollowsTheDevicesSdkVersion) {
    EXPECT_EQ(0, NQ_GetPeerCurNetInfo(5, "OLD1"));
    std::vector<uint8_t> w = Wire();
    ASSERT_GE(w.size(), 16u);
    // Byte 11 is the low byte of the command: 31 for version 0x01010103, 33 from the same call
    // once the version is 0x01010104.
    EXPECT_EQ(31, w[11]);
    AddDevice("OLD1", 0, 1, 1, 0x01010104);
    EXPECT_EQ(0, NQ_GetPeerCurNetInfo(5, "OLD1"));
    w = Wire();
    ASSERT_GE(w.size(), 16u);
    EXPECT_EQ(33, w[11]);
    // A device of the JSON protocol is not touched by the old road.
    AddDevice("NEW1");
    AddPeer("NEW1");
    // NEW1 gets a legacy slot too, so a missing slot can't be the reason that nothing is sent.
    // Both earlier messages were already taken by Wire().
    nqfake::GetState().withOldSlot.insert("NEW1");
    NQ_SetPeerReboot(6, "NEW1");
    EXPECT_TRUE(nqfake::GetState().iovParts.empty());
}

TEST_F(LegacyCmdTest, TheAccessPointJoinGoesOnlyOverADirectSlotAndNeverCutsATextShort) {
    Cfg_GroupLock();
    ASSERT_NE(nullptr, Cfg_FindAndCreatGroupNode("G_AP", "GTOKEN_0123", 0));
    Cfg_GroupUnlock();
    // Exactly as long as the password field, which leaves no room in it for a terminating zero.
    const std::string pw32(32, 'p');
    ASSERT_EQ(0, AccCmd_OldNtfApDeviceJoinGroup(0x01020304, "OLD1", "G_AP", "home-net", pw32.c_str()));
    std::vector<uint8_t> w = Wire();
    ASSERT_EQ(224u, w.size());
    // The length 0xE0 is the 224 bytes checked above, and the request id 0x01020304 follows high
    // byte first.
    EXPECT_EQ((std::vector<uint8_t>{0x23, 0, 4, 3, 0, 0xE0, 0, 0, 1, 2, 3, 4}), std::vector<uint8_t>(w.begin(), w.begin() + 12));
    auto field = [&](size_t at, size_t width) {
        std::string t(reinterpret_cast<const char *>(w.data() + at), width);
        // strnlen stops at the width, so a field filled to its last byte comes back whole.
        return t.substr(0, strnlen(t.c_str(), width));
    };
    EXPECT_EQ("G_AP", field(12, 20));
    EXPECT_EQ("GTOKEN_0123", field(52, 36));
    EXPECT_EQ("T", field(88, 36));
    EXPECT_EQ("home-net", field(126, 64));
    EXPECT_EQ(pw32, field(190, 32));
    // The password fills bytes 190 to 221; the byte after it must still be zero.
    EXPECT_EQ(0, w[222]);

    const std::string pw33(33, 'p');
    struct Row {
        const char *name;
        const char *gid;
        std::string pw;
        int iNetType;
        bool bSlot;
    };
    // Each row spoils one condition of the call that succeeded above and keeps the rest.
    const Row rows[] = {
        {"a 33-character password", "G_AP", pw33, 1, true},
        {"a relayed slot", "G_AP", pw32, 0, true},
        {"no legacy slot", "G_AP", pw32, 1, false},
        {"an unknown group", "G_NONE", pw32, 1, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Network type and slot are set anew for each row, since the row before may have changed
        // them.
        nqfake::GetState().iNetType = r.iNetType;
        nqfake::GetState().withOldSlot.clear();
        if (r.bSlot) {
            nqfake::GetState().withOldSlot.insert("OLD1");
        }
        EXPECT_EQ(-1, AccCmd_OldNtfApDeviceJoinGroup(9, "OLD1", r.gid, "home-net", r.pw.c_str()));
        EXPECT_TRUE(nqfake::GetState().iovParts.empty());
    }
}

struct Seen {
    std::vector<std::string> lines;
};
// The callbacks are lambdas without captures, passed as plain function pointers, so they need
// static storage to record into. It outlives a test and has to be cleared before use.
Seen &Got() {
    static Seen s;
    return s;
}

TEST_F(LegacyCmdTest, AnswerHandlersDeliverWhatTheDeviceSent) {
    Got().lines.clear();
    NQ_SetGetDevWifiListCbFunc(
        [](uint32_t id, const stru_NQ_WIFI_INFO *w, int n, int code) {
            // Entry 31 is read whatever n says, so a row that reaches this callback must deliver
            // at least 32 networks.
            Got().lines.push_back("wifi|" + std::to_string(id) + "|" + std::to_string(n) + "|" + w[0].SSID + "|" +
                                  w[31].SSID + "|" + std::to_string(w[0].Security) + "|" + std::to_string(code));
        },
        nullptr);
    NQ_SetGetPeerSoundFilesRspFuncs([](uint32_t id, int code, int total, int free, stru_QUIL_LIST *l, int n) {
        // Both the list's own count and the count argument are recorded, to show that they agree.
        Got().lines.push_back("sound|" + std::to_string(id) + "|" + std::to_string(code) + "|" +
                              std::to_string(total) + "|" + std::to_string(free) + "|" +
                              std::to_string(l->uiCount) + "|" + std::to_string(n));
    });
    TrasBase_GetBase()->pfunPeerFileListHook = [](uint32_t id, stru_QUIL_LIST *l) {
        std::string s = "axis|" + std::to_string(id);
        stru_QUIL_LIST_ITER it;
        for (auto *r = static_cast<stru_CMD_RECORD_AXIS_NODE *>(Quil_ListLoopHead(l, &it)); r != nullptr;
             r = static_cast<stru_CMD_RECORD_AXIS_NODE *>(Quil_ListLoopNext(l, &it))) {
            s += std::string("|") + r->SrcTime + "=" + std::to_string(r->Duration);
        }
        Got().lines.push_back(s);
        return -1;
    };
    std::string wifi = "{\"id\":\"9\",\"status\":\"0\",\"ls\":[";
    std::string sounds = "{\"id\":\"10\",\"status\":\"0\",\"data\":{\"totalsize\":\"100\",\"freesize\":\"40\",\"soundlist\":[";
    // Forty entries, more than the 32 that are delivered, so the last network seen is net31.
    for (int i = 0; i < 40; ++i) {
        wifi += std::string(i ? "," : "") + "{\"ssid\":\"net" + std::to_string(i) + "\",\"loginauth\":\"3\"}";
        sounds += std::string(i ? "," : "") + "{\"soundname\":\"s" + std::to_string(i) + "\"}";
    }
    wifi += "]}";
    sounds += "]}}";
    struct Row {
        const char *name;
        uint32_t uiCmd;
        std::string body;
        std::string want;  // "" : nothing reported
    };
    // The reboot request is 71, so as an answer it must be ignored. In the segments row a duration
    // of 0 arrives as 1 and 5000 as 600, while 2000 passes unchanged.
    const Row rows[] = {
        {"command 0", 0, "{\"id\":\"1\",\"status\":\"0\"}", ""},
        {"command 75", 75, "{\"id\":\"1\",\"status\":\"0\"}", ""},
        {"a request number", 71, "{\"id\":\"1\",\"status\":\"0\"}", ""},
        {"not JSON", 72, "id=1", ""},
        {"common", 144, "{\"id\":\"2\",\"status\":\"5\"}", "common"},
        {"Wi-Fi of 40", 44, wifi, "wifi|9|32|net0|net31|3|0"},
        {"sound list of 40", 142, sounds, "sound|10|0|100|40|32|32"},
        {"record segments", 48,
         "{\"id\":\"11\",\"status\":\"0\",\"ls\":[{\"st\":\"20240101000000\",\"dr\":\"0\"},{\"st\":\"b\",\"dr\":\"5000\"},"
         "{\"st\":\"c\",\"dr\":\"2000\"}]}",
         "axis|11|20240101000000=1|b=600|c=2000"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Got().lines.clear();
        Commons().clear();
        Answer(r.uiCmd, r.body);
        if (r.want.empty()) {
            EXPECT_TRUE(Got().lines.empty());
            EXPECT_TRUE(Commons().empty());
        } else if (r.want == "common") {
            EXPECT_EQ(std::vector<std::string>{"2:5"}, Commons());
        } else {
            // Must hold before the first line is read, and also catches a handler that reports
            // twice.
            ASSERT_EQ(1u, Got().lines.size());
            EXPECT_EQ(r.want, Got().lines[0]);
        }
    }
    // The body is read within the header's length and what arrived, whichever is shorter.
    Got().lines.clear();
    Commons().clear();
    // The body has 23 bytes. A header claiming 4000 is held to what arrived, a header of 23 leaves
    // out the trailing "xxxx", and 22 cuts the closing brace, so that answer fails and reports
    // nothing.
    EXPECT_EQ(0, Answer(144, "{\"id\":\"2\",\"status\":\"0\"}", 4000));
    EXPECT_EQ(0, Answer(144, "{\"id\":\"2\",\"status\":\"0\"}xxxx", 23));
    EXPECT_EQ(-1, Answer(144, "{\"id\":\"2\",\"status\":\"0\"}", 22));
    EXPECT_EQ((std::vector<std::string>{"2:0", "2:0"}), Commons());
    // The callbacks and the hook are global to the library, so they are taken out before other
    // tests run.
    NQ_SetGetDevWifiListCbFunc(nullptr, nullptr);
    NQ_SetGetPeerSoundFilesRspFuncs(nullptr);
    TrasBase_GetBase()->pfunPeerFileListHook = nullptr;
}

}  // namespace
}  // namespace legacytest
