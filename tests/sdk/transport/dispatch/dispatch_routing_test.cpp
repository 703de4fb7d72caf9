// Routing of platform messages by class and command, the reader's checks, and the sender checks of classes 0x33 and
// 0x37. Run under ASan and LSan, every message must be freed exactly once, whoever takes it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dispatch_fixture.h"
#include "transport/tras_base.h"

namespace dispatch_test {
namespace {

using nqfake::Calls;

struct Row {
    uint8_t ucClass;
    uint8_t ucCmd;
    std::string strTaker;  // who takes it: rsp, hook:<name>, proxy, preproxy, redirect, token, sysntc, custom,
                           // wechat, heartbeat, or free
};

void Add(std::vector<Row> *pvec, uint8_t ucClass, std::initializer_list<int> cmds, const std::string &strTaker) {
    for (int iCmd : cmds) pvec->push_back({ucClass, static_cast<uint8_t>(iCmd), strTaker});
}
void AddOdd(std::vector<Row> *pvec, uint8_t ucClass, int iLo, int iHi, const std::string &strTaker) {
    for (int iCmd = iLo; iCmd <= iHi; iCmd += 2) pvec->push_back({ucClass, static_cast<uint8_t>(iCmd), strTaker});
}

// Every row of the platform routing, with neighbours that no row names.
std::vector<Row> RoutingTable() {
    std::vector<Row> v;
    Add(&v, 0x20, {0x11, 0x13, 0x31}, "rsp");
    Add(&v, 0x20, {0x14}, "proxy");
    Add(&v, 0x20, {0x32}, "preproxy");
    Add(&v, 0x20, {0x12, 0x15, 0x33}, "free");
    Add(&v, 0x22, {0x17}, "rsp");
    Add(&v, 0x22, {0x38}, "hook:media");
    Add(&v, 0x22, {0x39}, "free");
    Add(&v, 0x32, {0x11, 0x13, 0x15, 0x45}, "rsp");
    Add(&v, 0x32, {0x16}, "redirect");
    Add(&v, 0x32, {0x17, 0x47}, "free");
    Add(&v, 0x33,
        {0x11, 0x13, 0x15, 0x19, 0x21, 0x23, 0x25, 0x27, 0x37, 0x39, 0x3B, 0x3D, 0x45, 0x87, 0x89, 0x93, 0xC3}, "rsp");
    Add(&v, 0x33, {0x16, 0x1A, 0x1C, 0x1D, 0x28}, "hook:cfg");
    Add(&v, 0x33, {0x4F, 0x95, 0x61}, "hook:cmd");  // 0x61 answers the photo-frame list request
    Add(&v, 0x33, {0x17, 0x1B, 0x29, 0x60, 0x91}, "free");
    Add(&v, 0x34, {0x00, 0x10, 0xFF}, "hook:cmd");
    Add(&v, 0x44, {0x21}, "hook:cmd");
    Add(&v, 0x52, {0x11}, "hook:cmd");
    Add(&v, 0xA0, {0x13}, "hook:cmd");
    Add(&v, 0x35, {0x11, 0x13, 0x15, 0x17, 0x19, 0x1B, 0x23, 0x27, 0x35}, "rsp");
    Add(&v, 0x35, {0x42}, "hook:evchange");
    Add(&v, 0x35, {0x1D, 0x21, 0x25, 0x43}, "free");
    AddOdd(&v, 0x36, 0x11, 0x1D, "rsp");
    Add(&v, 0x36, {0x12, 0x1F}, "free");
    AddOdd(&v, 0x37, 0x15, 0x35, "rsp");
    Add(&v, 0x37, {0x4B, 0x4D, 0x55, 0x57, 0x5B, 0x69, 0x73, 0x9D}, "rsp");  // 0x9D: add by share code
    Add(&v, 0x37, {0x10, 0x12, 0x36, 0x38, 0x3A, 0x3C, 0x3E, 0x42, 0x48, 0x52, 0x58, 0x63}, "hook:cfg");
    Add(&v, 0x37, {0x40, 0x46}, "hook:evdata");
    Add(&v, 0x37, {0x44}, "custom");
    Add(&v, 0x37, {0x64}, "hook:evchange");
    Add(&v, 0x37, {0x66}, "hook:evday");
    Add(&v, 0x37, {0x6A}, "hook:cloud");
    Add(&v, 0x37, {0x6C}, "wechat");
    Add(&v, 0x37, {0x13, 0x14, 0x37, 0x4F, 0x6B, 0x9B}, "free");
    Add(&v, 0x38, {0x8B}, "rsp");
    Add(&v, 0x38, {0x88}, "hook:cfg");
    Add(&v, 0x38, {0x8D}, "hook:cmd");
    Add(&v, 0x38, {0x90, 0x15}, "free");
    AddOdd(&v, 0x39, 0x11, 0x19, "rsp");
    AddOdd(&v, 0x39, 0x21, 0x33, "rsp");
    Add(&v, 0x39, {0x1B, 0x1F, 0x35}, "free");
    AddOdd(&v, 0x41, 0x13, 0x1F, "rsp");
    Add(&v, 0x41,
        {0x27, 0x29, 0x2B, 0x2D, 0x2F, 0x33, 0x41, 0x43, 0x45, 0x49, 0x4F, 0x55, 0x57, 0x63, 0x65, 0x67, 0x69, 0x6B,
         0x75},
        "rsp");
    Add(&v, 0x41, {0x20}, "redirect");
    Add(&v, 0x41, {0x22}, "token");
    Add(&v, 0x41, {0x24}, "sysntc");
    Add(&v, 0x41, {0x6C, 0x72}, "hook:cfg");
    Add(&v, 0x41, {0x11, 0x21, 0x25, 0x31, 0x47, 0x6D}, "free");
    AddOdd(&v, 0x43, 0x11, 0x31, "rsp");
    Add(&v, 0x43, {0x83, 0x85}, "rsp");
    Add(&v, 0x43, {0x33, 0x87}, "free");
    Add(&v, 0x21, {0x10, 0x11}, "free");
    Add(&v, 0xFF, {0xFF}, "heartbeat");
    Add(&v, 0xFF, {0x00}, "free");
    Add(&v, 0x00, {0x00}, "free");
    return v;
}

// Who took the message, read from what the fakes recorded.
std::string Taker(const std::vector<std::string> &vecCalls) {
    if (vecCalls.empty()) return "free";
    const std::string &strFirst = vecCalls.front();
    auto starts = [&](const char *pc) { return strFirst.rfind(pc, 0) == 0; };
    if (starts("rsp(")) return "rsp";
    if (starts("hook:")) return strFirst.substr(0, strFirst.find('('));
    if (starts("TrasPeer_ParseGetProxyNtf")) return "proxy";
    if (starts("TrasPeer_ParsePreGetProxyNtf")) return "preproxy";
    if (starts("Cfg_SetLinkSvrAddr")) return "redirect";
    if (starts("TrasLink_SendMsg(65,35,")) return "token";
    if (starts("TrasLink_SendMsg(65,37,")) return "sysntc";
    if (starts("TrasLink_SendMsg(55,69,")) return "custom";
    if (starts("wechat(")) return "wechat";
    if (starts("TrasLink_ClearHeartbeatCount")) return "heartbeat";
    return "unexpected: " + strFirst;
}

// A body every notice can read: an address, a device, a notice type without callback work.
const char kBody[] = R"({"IPv4":"10.1.2.3","Port":"9000","DID":"DEV1","NoticeType":"9","Param":{"EventType":"0"}})";

using Routing = DispatchTest;

TEST_F(Routing, EveryClassAndCommandReachesItsTaker) {
    nqfake::GetState().bLinkAuthorised = true;
    uint32_t uiSeqId = 5000;
    for (const Row &r : RoutingTable()) {
        ++uiSeqId;
        Register(uiSeqId);
        Calls().Clear();
        ASSERT_EQ(Feed(r.ucClass, r.ucCmd, uiSeqId, kBody), 0);
        std::vector<std::string> vecCalls = Calls().Take();
        char acWhat[16];
        snprintf(acWhat, sizeof(acWhat), "%02X%02X", r.ucClass, r.ucCmd);
        EXPECT_EQ(Taker(vecCalls), r.strTaker) << acWhat;
        if (r.strTaker.rfind("hook:", 0) == 0) {
            EXPECT_EQ(vecCalls.front(), r.strTaker + "(link_server," + std::to_string(r.ucClass) + "," +
                                            std::to_string(r.ucCmd) + "," + std::to_string(uiSeqId) + ")")
                << acWhat;
        }
        // Only an answer takes its registry node; anything else leaves the request waiting.
        EXPECT_EQ(Tras_FindRspCbNode(uiSeqId) == nullptr, r.strTaker == "rsp") << acWhat;
        Tras_TakeRspCbNode(uiSeqId);
    }
}

TEST_F(Routing, MessagesWhoseHookIsNotSetAreFreed) {
    ClearHooksAndCallbacks();
    uint32_t uiSeqId = 100;
    for (const Row &r : RoutingTable()) {
        if (r.strTaker.rfind("hook:", 0) != 0) continue;
        EXPECT_EQ(Feed(r.ucClass, r.ucCmd, ++uiSeqId, kBody), 0);
    }
    EXPECT_EQ(Calls().Count("hook:"), 0u);  // LSan reports any message that nobody freed
}

TEST_F(Routing, MethodMustAgreeWithTheHeader) {
    Register(71);
    const std::string strText = Envelope(0x37, 0x15, 71);
    EXPECT_EQ(Tras_HandleNetBuf(0x38, 0x15, strText.data(), static_cast<uint32_t>(strText.size())), -1);
    EXPECT_TRUE(m_pLog->Contains("Method is Err 3715 headmethod 3815"));
    EXPECT_EQ(Calls().Count("rsp("), 0u);
    EXPECT_EQ(Tras_HandleNetBuf(0x37, 0x15, strText.data(), static_cast<uint32_t>(strText.size())), 0);
    EXPECT_EQ(Calls().Take(), std::vector<std::string>{"rsp(71)"});
}

TEST_F(Routing, BodyIsReadOnlyWithinItsLength) {
    Register(72);
    // An unclosed text whose closing brace lies behind the length (in the next frame) must not parse.
    const std::string strText = Envelope(0x37, 0x15, 72) + "}";
    EXPECT_EQ(Tras_HandleNetBuf(0x37, 0x15, strText.data(), static_cast<uint32_t>(strText.size() - 2)), -1);
    EXPECT_TRUE(m_pLog->Contains("MsgBuf is Null!"));
    EXPECT_EQ(Tras_HandleNetBuf(0x37, 0x15, "not json at all ", 16), -1);
    // An empty body is never parsed or dispatched.
    EXPECT_EQ(Tras_HandleNetBuf(0x37, 0x15, strText.data(), 0), 0);
    stru_TRAS_MSG_HEAD struHead;
    Tras_MsgHeadInit(&struHead, 0x37, 0x15, 0);
    EXPECT_EQ(Tras_RecvPlatFrame(&struHead, nullptr, 0, nullptr), 0);
    EXPECT_EQ(Calls().Count("rsp("), 0u);
    EXPECT_NE(Tras_FindRspCbNode(72), nullptr);
}

TEST_F(Routing, AnAnswerReachesItsCallbackOnceAndNeverAfterItWasTaken) {
    Register(81);
    Register(82);
    EXPECT_EQ(Feed(0x37, 0x15, 81), 0);
    EXPECT_EQ(Feed(0x37, 0x15, 81), 0);          // a duplicate SEQID
    EXPECT_NE(Tras_TakeRspCbNode(82), nullptr);  // cancelled before its answer came
    EXPECT_EQ(Feed(0x37, 0x15, 82), 0);
    EXPECT_EQ(Calls().Take(), std::vector<std::string>{"rsp(81)"});
}

TEST_F(Routing, HeartbeatAnswerZeroesTheUnansweredCount) {
    EXPECT_EQ(Feed(0xFF, 0xFF, 0), 0);
    EXPECT_EQ(Calls().Take(), std::vector<std::string>{"TrasLink_ClearHeartbeatCount()"});
}

TEST_F(Routing, ReceivedFrameIsDecipheredBeforeDispatchOrDropped) {
    Register(91);
    stru_TRAS_ENC_INFO struSession = {};
    Tras_EncInfoSet(&struSession, TRAS_ENC_AES, "session-key-0001", "session-iv-00001");
    const std::string strText = Envelope(0x37, 0x15, 91);
    std::vector<uint8_t> vecFrame(strText.size() + 32);
    int iLen = Tras_MsgBuildFrame(vecFrame.data(), vecFrame.size(), 0x37, 0x15, strText.data(),
                                  static_cast<uint32_t>(strText.size()), &struSession);
    ASSERT_GT(iLen, 8);
    stru_TRAS_MSG_HEAD struHead;
    ASSERT_EQ(Tras_MsgHeadParse(vecFrame.data(), static_cast<size_t>(iLen), &struHead), iLen);
    std::vector<uint8_t> vecCopy = vecFrame;

    // A record that can't decipher drops the frame; it is never read as plain text.
    stru_TRAS_ENC_INFO struNoKey = {};
    Tras_EncInfoSet(&struNoKey, TRAS_ENC_BLOWFISH, "", "");
    stru_TRAS_MSG_HEAD struBlowfishHead = struHead;
    struBlowfishHead.ucEncType = TRAS_ENC_BLOWFISH;
    EXPECT_EQ(Tras_RecvPlatFrame(&struBlowfishHead, vecCopy.data() + 8, Tras_MsgHeadGetLen(&struHead), &struNoKey),
              -1);
    EXPECT_TRUE(m_pLog->Contains("can't be deciphered"));
    EXPECT_EQ(Calls().Count("rsp("), 0u);

    EXPECT_EQ(Tras_RecvPlatFrame(&struHead, vecFrame.data() + 8, Tras_MsgHeadGetLen(&struHead), &struSession), 0);
    EXPECT_EQ(Calls().Take(), std::vector<std::string>{"rsp(91)"});
    Tras_EncInfoClear(&struSession);
    Tras_EncInfoClear(&struNoKey);
}

// Classes 0x33 and 0x37 also come over peer slots: a device must not answer the platform's requests or send the
// platform's notices, and hooks learn who sent what.
TEST_F(Routing, DeviceSenderTakesNoPlatformRoutesAndHooksSeeTheSender) {
    struct Case {
        uint8_t ucClass;
        uint8_t ucCmd;
        std::vector<std::string> vecExpected;
    };
    const Case astruCases[] = {
        {0x33, 0x11, {}},                            // an answer to a platform request
        {0x37, 0x15, {}},                            // the same
        {0x37, 0x6C, {}},                            // WeChat follow status
        {0x33, 0x1D, {"hook:cfg(DEV1,51,29,301)"}},  // the device's configuration answer
        {0x37, 0x40, {"hook:evdata(DEV1,55,64,301)"}},
        {0x33, 0x4F, {"hook:cmd(DEV1,51,79,301)"}},
    };
    for (const Case &c : astruCases) {
        Register(301);
        Calls().Clear();
        std::string strText = Envelope(c.ucClass, c.ucCmd, 301);
        ST_KESTA_JSON *pstruMsg = Kesta_Json_ParseWithLength(strText.data(), strText.size());
        ASSERT_NE(pstruMsg, nullptr);
        if (c.ucClass == 0x33) {
            TrasLink_ProcClass3Msg("DEV1", c.ucCmd, 301, pstruMsg);
        } else {
            TrasLink_ProcClass7Msg("DEV1", c.ucCmd, 301, pstruMsg);
        }
        EXPECT_EQ(Calls().Take(), c.vecExpected) << int(c.ucClass) << "/" << int(c.ucCmd);
        EXPECT_NE(Tras_TakeRspCbNode(301), nullptr) << "the platform's answer must still find its request";
    }
    EXPECT_TRUE(m_pLog->Contains("from peer DEV1"));
}

}  // namespace
}  // namespace dispatch_test
