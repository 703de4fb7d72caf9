// Recording hooks, callbacks and the extra seam fakes of the dispatch tests.
#include "dispatch_fixture.h"

#include <deque>
#include <mutex>

#include "account/account_seam.h"
#include "nvrcfg/nvrcfg_seam.h"
#include "transport/peer_seam.h"
#include "transport/tras_base.h"

namespace dispatch_test {

namespace {

using nqfake::Calls;

// Building a std::string from a null pointer is undefined, so null becomes "(null)". That also
// lets an expectation tell a null argument from an empty one.
std::string Text(const char *pc) { return pc == nullptr ? "(null)" : pc; }
std::string Num(long long v) { return std::to_string(v); }

// A plain function pointer can't carry a name, so the name is bound to a template index instead.
// Each Hook<N> is a separate function with its own label, which shows in the record which hook
// slot the dispatcher chose.
template <int N>
struct HookName;
template <>
struct HookName<0> {
    static constexpr const char *k = "cfg";
};
template <>
struct HookName<1> {
    static constexpr const char *k = "cmd";
};
template <>
struct HookName<2> {
    static constexpr const char *k = "evdata";
};
template <>
struct HookName<3> {
    static constexpr const char *k = "evchange";
};
template <>
struct HookName<4> {
    static constexpr const char *k = "evday";
};
template <>
struct HookName<5> {
    static constexpr const char *k = "cloud";
};
template <>
struct HookName<6> {
    static constexpr const char *k = "media";
};

// Writes the call down and then frees the message, which belongs to the hook once it is called.
// Num widens the uint8_t values, so class 0x37 and command 0x44 appear as 55 and 68 and not as
// characters: Hook<1> for DEV1 with SEQID 7 gives "hook:cmd(DEV1,55,68,7)".
template <int N>
int Hook(const char *pcSrc, uint8_t ucClass, uint8_t ucCmd, uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    Calls().Add(std::string("hook:") + HookName<N>::k + "(" + Text(pcSrc) + "," + Num(ucClass) + "," + Num(ucCmd) +
                "," + Num(uiSeqId) + ")");
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

// Stands in for a caller waiting on an answer. Like the hooks it owns the message it is given and
// has to delete it.
int Answer(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    Calls().Add("rsp(" + Num(uiSeqId) + ")");
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

// ---- peers: the shared fakes' answers, plus the relay notices ----
std::mutex g_mutex;
std::deque<std::string> g_nodes;  // stable addresses stand for peer nodes

// Only a DID listed in the shared fake state has a node; any other gives null. The search before
// the insert makes repeated lookups of one DID return the same address.
stru_TRAS_PEER_NODE *FindNode(const char *pcDid) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (nqfake::GetState().peers.count(pcDid) == 0) return nullptr;
    for (std::string &strNode : g_nodes) {
        if (strNode == pcDid) return reinterpret_cast<stru_TRAS_PEER_NODE *>(&strNode);
    }
    // Growing a deque at its end leaves references to its elements valid, so node pointers handed
    // out earlier still work. A vector could move its strings and break them.
    g_nodes.emplace_back(pcDid);
    return reinterpret_cast<stru_TRAS_PEER_NODE *>(&g_nodes.back());
}
const std::string &DidOf(stru_TRAS_PEER_NODE *pstruNode) { return *reinterpret_cast<std::string *>(pstruNode); }

// The body is copied by its length, so it needs no closing NUL. The result is the number the test
// stored for the DID: peers["DEV1"] = 1 makes a send to DEV1 return 1.
int PeerSend(stru_TRAS_PEER_NODE *pstruNode, uint8_t ucClass, uint8_t ucCmd, const char *pcBody, uint32_t uiLen) {
    Calls().Add("TrasPeer_SendMsg(" + DidOf(pstruNode) + "," + Num(ucClass) + "," + Num(ucCmd) + "," +
                std::string(pcBody, uiLen) + ")");
    std::lock_guard<std::mutex> lock(g_mutex);
    return nqfake::GetState().peers[DidOf(pstruNode)];
}
int Refresh(stru_TRAS_PEER_NODE *pstruNode) {
    Calls().Add("TrasPeer_SetPresenceRefresh(" + DidOf(pstruNode) + ")");
    return 0;
}
int LastProxy(stru_TRAS_PEER_NODE *, int64_t *pllTime) {
    std::lock_guard<std::mutex> lock(g_mutex);
    *pllTime = nqfake::GetState().llLastProxyTime;
    return 0;
}
int ProxyNtf(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    Calls().Add("TrasPeer_ParseGetProxyNtf(" + Num(uiSeqId) + ")");
    Kesta_Json_Delete(pstruMsg);
    return 0;
}
int PreProxyNtf(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    Calls().Add("TrasPeer_ParsePreGetProxyNtf(" + Num(uiSeqId) + ")");
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

// ---- recorder manager ----
int ChannelStatus(const char *pcDid, int iChannel, int iState, uint64_t ullTime) {
    Calls().Add("cfg_OnSubDeviceStatusChange(" + Text(pcDid) + "," + Num(iChannel) + "," + Num(iState) + "," +
                std::to_string(ullTime) + ")");
    return 0;
}
int LoadTask(const char *pcDid, int iChannel, uint32_t uiKind, int iTries) {
    Calls().Add("cfg_AddLoadConfigTask(" + Text(pcDid) + "," + Num(iChannel) + "," + Num(uiKind) + "," + Num(iTries) +
                ")");
    return iChannel == 99 ? -3 : 0;  // channel 99 stands for a manager that can't queue the task
}

// ---- application callbacks ----
void Status(int iStatus, int iCode) { Calls().Add("status(" + Num(iStatus) + "," + Num(iCode) + ")"); }
// Walks the list with its own iterator and adds title, brief and URL of each entry, split by bars.
// Two entries, the second without a brief, give "advert(4,t1|b1|u1,t2|(null)|u2)".
void Advert(int iType, stru_QUIL_LIST *pstruList) {
    std::string str = "advert(" + Num(iType);
    stru_QUIL_LIST_ITER struIter;
    for (auto *p = static_cast<stru_NQ_ADVERT_NODE *>(Quil_ListLoopHead(pstruList, &struIter)); p != nullptr;
         p = static_cast<stru_NQ_ADVERT_NODE *>(Quil_ListLoopNext(pstruList, &struIter))) {
        str += "," + Text(p->pcTitle) + "|" + Text(p->pcBrief) + "|" + Text(p->pcUrl);
    }
    Calls().Add(str + ")");
}
// The notice itself must not be null, as its fields are read directly. Its strings may be null and
// then show as "(null)".
void System(int iType, stru_NQ_SYSTEM_NOTICE *p) {
    Calls().Add("system(" + Num(iType) + "," + Num(p->iFlag) + "," + Num(p->iDuration) + "," + Num(p->iRemind) + "," +
                Text(p->pcVersion) + "," + Text(p->pcDid) + "," + Text(p->pcBrief) + "," + Text(p->pcUrl) + "," +
                Text(p->pcSubject) + "," + Text(p->pcStartTime) + ")");
}
void Common(int iType, const char *pcJson) { Calls().Add("common(" + Num(iType) + "," + Text(pcJson) + ")"); }
void Album(const char *pcDid) { Calls().Add("album(" + Text(pcDid) + ")"); }
void Wechat(uint32_t uiSeqId) { Calls().Add("wechat(" + Num(uiSeqId) + ")"); }
void Joined(const char *pcBindCode, const char *pcUid, const char *pcDid, int iCode) {
    Calls().Add("joined(" + Text(pcBindCode) + "," + Text(pcUid) + "," + Text(pcDid) + "," + Num(iCode) + ")");
}

// The hooks are plain fields of the one transport base, so they are assigned there directly.
// Passing false sets all seven to null, which is how a test reaches the paths where nobody takes
// the message.
void SetHooks(bool bSet) {
    stru_TRAS_BASE *pstruBase = TrasBase_GetBase();
    pstruBase->pfunCfgHook = bSet ? Hook<0> : nullptr;
    pstruBase->pfunCmdHook = bSet ? Hook<1> : nullptr;
    pstruBase->pfunEventDataHook = bSet ? Hook<2> : nullptr;
    pstruBase->pfunEventChangeHook = bSet ? Hook<3> : nullptr;
    pstruBase->pfunEventDayHook = bSet ? Hook<4> : nullptr;
    pstruBase->pfunCloudSliceHook = bSet ? Hook<5> : nullptr;
    pstruBase->pfunMediaServerHook = bSet ? Hook<6> : nullptr;
}

// Some setters take several callbacks in one call. The positions without a recorder are passed as
// null whether bSet is true or false.
void SetCallbacks(bool bSet) {
    Account_SetSeverStatusCb(bSet ? Status : nullptr);
    Account_SetSystemNtyCbs(bSet ? Advert : nullptr, bSet ? System : nullptr);
    Account_SetCommonSystemNtyCb(bSet ? Common : nullptr);
    Account_SetNewAIBumNtcCb(bSet ? Album : nullptr);
    Account_SetWechatCbs(nullptr, nullptr, bSet ? Wechat : nullptr);
    Account_SetUserOperationCbs(nullptr, nullptr, nullptr, bSet ? Joined : nullptr, nullptr, nullptr);
}

}  // namespace

// The shared seams go in first, so the peer table built here is the last one handed to
// Peer_FillSlots. Slots not named below stay null because the struct starts zeroed. Hooks and
// callbacks follow once the fakes are in place.
void InstallAll() {
    nqfake::InstallSeams();
    stru_PEER_SLOTS struPeer = {};
    struPeer.pfunFindNode = FindNode;
    struPeer.pfunSendMsg = PeerSend;
    struPeer.pfunSetPresenceRefresh = Refresh;
    struPeer.pfunGetLastProxyTime = LastProxy;
    struPeer.pfunCloseAllP2PSlot = [] { Calls().Add("TrasBase_CloseAllP2PSlot()"); };
    struPeer.pfunCloseAllOldSlot = [] { Calls().Add("TrasBase_CloseAllOldSlot()"); };
    struPeer.pfunParseGetProxyNtf = ProxyNtf;
    struPeer.pfunParsePreGetProxyNtf = PreProxyNtf;
    Peer_FillSlots(&struPeer);
    stru_NVRCFG_SLOTS struNvr = {ChannelStatus, LoadTask, nullptr};
    NvrCfg_FillSlots(&struNvr);
    SetHooks(true);
    SetCallbacks(true);
}

void ClearHooksAndCallbacks() {
    SetHooks(false);
    SetCallbacks(false);
}

// Undoes InstallAll from the outside in: hooks and callbacks first, then the recorder manager
// table, and the shared seams last.
void RemoveAll() {
    ClearHooksAndCallbacks();
    NvrCfg_FillSlots(nullptr);
    nqfake::RemoveSeams();
}

// METHOD is class and command as two upper-case hex digits each, so 0x37 and 0x6C give "376C".
// SEQID is sent as a quoted string. The body is pasted in as it stands, so the caller must pass
// valid JSON text.
std::string Envelope(uint8_t ucClass, uint8_t ucCmd, uint32_t uiSeqId, const std::string &strBodyJson) {
    char acMethod[8];
    snprintf(acMethod, sizeof(acMethod), "%02X%02X", ucClass, ucCmd);
    return std::string("{\"METHOD\":\"") + acMethod + "\",\"SEQID\":\"" + std::to_string(uiSeqId) +
           "\",\"BODY\":" + strBodyJson + "}";
}

int Feed(uint8_t ucClass, uint8_t ucCmd, uint32_t uiSeqId, const std::string &strBodyJson) {
    std::string strText = Envelope(ucClass, ucCmd, uiSeqId, strBodyJson);
    // Exactly the padded body of a frame, with nothing behind it: no NUL for the parser to lean on.
    size_t uiPad = (strText.size() + 16) & ~static_cast<size_t>(15);
    std::vector<char> vecBody(strText.begin(), strText.end());
    // Pads to the next multiple of 16 above the text length, each added byte holding the number
    // added. A text of 50 bytes becomes 64 with 14 bytes of value 14; one of 48 also becomes 64,
    // with a full 16 bytes of value 16. There is therefore at least one padding byte.
    vecBody.resize(uiPad, static_cast<char>(uiPad - strText.size()));
    return Tras_HandleNetBuf(ucClass, ucCmd, vecBody.data(), static_cast<uint32_t>(vecBody.size()));
}

// A fatal assertion needs a function returning void, and it leaves only this helper, not the test
// that called it.
void Register(uint32_t uiSeqId) { ASSERT_NE(Tras_AddRspCbNode(uiSeqId, Answer), nullptr) << uiSeqId; }

std::vector<std::string> CallsStartingWith(const std::vector<std::string> &vecPrefixes) {
    std::vector<std::string> vecOut;
    for (const std::string &strCall : Calls().Peek()) {
        for (const std::string &strPrefix : vecPrefixes) {
            // A call shorter than the prefix compares unequal, so it is dropped. The break keeps a
            // call that fits two prefixes from being listed twice.
            if (strCall.compare(0, strPrefix.size(), strPrefix) == 0) {
                vecOut.push_back(strCall);
                break;
            }
        }
    }
    return vecOut;
}

// Tras_Init runs before InstallAll, which writes hooks into the transport base. The final Clear
// drops whatever was recorded during set-up, so a test sees only its own calls. GoogleTest still
// runs TearDown if the assertion fails, and deleting the null m_pLog is then harmless.
void DispatchTest::SetUp() {
    ASSERT_EQ(Tras_Init(), 0);
    InstallAll();
    m_pLog = new nqfake::LogCapture();
    Calls().Clear();
}

// The hooks and fakes are taken out before Tras_Destroy, so shutdown no longer reaches the
// recorders installed here. The last Clear keeps leftovers out of the next test.
void DispatchTest::TearDown() {
    delete m_pLog;
    RemoveAll();
    Tras_Destroy();
    Calls().Clear();
}

}  // namespace dispatch_test
