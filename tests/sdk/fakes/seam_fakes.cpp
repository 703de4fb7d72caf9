// Recording fakes of the seams, steps, waits and life-cycle modules.
#include "seam_fakes.h"

#include <cstring>
#include <deque>

#include "cfg/cfg_seam.h"
#include "nimbal.h"
#include "cfg/devcfg_seam.h"
#include "event/event_seam.h"
#include "nvrcfg/nvrcfg_seam.h"
#include "media/media_seam.h"
#include "nvrcfg/nvrcfg_seam.h"
#include <cinttypes>
#include "cfg/cfg_module.h"
#include "transport/link_seam.h"
#include "transport/nq_core.h"
#include "transport/peer_seam.h"
#include "transport/tras_link.h"

namespace nqfake {

namespace {

// Makes a null pointer printable. A null argument shows up as "(null)" and so stays distinct from
// an empty one in the recorded text.
std::string Text(const char *pc) { return pc == nullptr ? "(null)" : pc; }

// Builds the text form of a call from a name and ready-made strings: Join("A", "1", "x") gives
// "A(1,x)", and a name alone gives "A()". Commas inside an argument are not escaped, so a body
// containing commas cannot be split back into arguments reliably.
template <typename... A>
std::string Join(const std::string &name, const A &...args) {
    std::string out = name + "(";
    bool first = true;
    ((out += (first ? "" : ","), out += args, first = false), ...);
    return out + ")";
}

// Takes a signed 64-bit value, which holds every uint32_t. Full-range uint64_t ids go through U64
// instead, since the largest of them would print here as -1.
std::string Num(long long v) { return std::to_string(v); }

// Copies at most uiSize - 1 characters and terminates the result: "abcdef" into 4 bytes becomes
// "abc". The cut is not reported, so a getter built on this still returns 0 for a truncated value.
void CopyText(char *pcOut, uint32_t uiSize, const std::string &text) { snprintf(pcOut, uiSize, "%s", text.c_str()); }

// Guards the shared state, the node and slot containers and g_failStart. It is not recursive, so a
// function holding it must not call another fake that takes it. Recording a call while holding it
// is fine, because Recorder uses its own mutex and never takes this one.
std::mutex g_stateMutex;  // the fakes run on SDK threads and the test thread

// Peer nodes are opaque to the transport: the fakes hand out pointers to these.
struct FakeNode {
    // The did is the node's whole identity; results and flags are looked up by it in the shared
    // state.
    std::string did;
};
// A deque keeps existing elements in place when it grows at the end, so pointers handed out by
// PeerFind stay valid as more peers are found. A vector could move the nodes and leave those
// pointers dangling.
std::deque<FakeNode> g_nodes;
std::map<std::string, stru_TRAS_OLD_SLOT> g_oldSlots;

// Reverses the cast made in PeerFind. It is valid only for pointers that came from there, since
// nothing checks what the pointer really refers to.
FakeNode *NodeOf(stru_TRAS_PEER_NODE *p) { return reinterpret_cast<FakeNode *>(p); }

// ---- link ----
int LinkSend(const char *name, uint8_t c, uint8_t m, const char *body, uint32_t len) {
    // The length bounds the copy, so the body needs no terminator and embedded zero bytes are
    // kept. A null body is stored as an empty string whatever the length says.
    std::string text = body == nullptr ? std::string() : std::string(body, len);
    Calls().Add(Join(name, Num(c), Num(m), text));
    std::lock_guard<std::mutex> lock(g_stateMutex);
    // The body is kept even if the configured result is a failure, so linkBodies shows what was
    // attempted, not what succeeded.
    GetState().linkBodies.push_back(text);
    return GetState().iLinkSendResult;
}
int LinkSendMsg(uint8_t c, uint8_t m, const char *body, uint32_t len) {
    {
        // The check has its own scope because LinkSend locks the same mutex; still holding it at
        // that call would deadlock.
        std::lock_guard<std::mutex> lock(g_stateMutex);
        if (!GetState().bLinkAuthorised) {
            // A refused message is recorded with the word "refused" in place of its body, and it
            // is not added to linkBodies.
            Calls().Add(Join("TrasLink_SendMsg", Num(c), Num(m), std::string("refused")));
            return -1;
        }
    }
    return LinkSend("TrasLink_SendMsg", c, m, body, len);
}
int LinkSendUnAuth(uint8_t c, uint8_t m, const char *body, uint32_t len) {
    // Goes straight to LinkSend without looking at bLinkAuthorised, so it also works before the
    // link is authorised.
    return LinkSend("TrasLink_SendUnAuthMsg", c, m, body, len);
}
int LinkStatus() {
    std::lock_guard<std::mutex> lock(g_stateMutex);
    return GetState().iLinkStatus;
}
int LinkAuthorised() {
    std::lock_guard<std::mutex> lock(g_stateMutex);
    return GetState().bLinkAuthorised ? 1 : 0;
}

// ---- peers ----
stru_TRAS_PEER_NODE *PeerFind(const char *did) {
    std::lock_guard<std::mutex> lock(g_stateMutex);
    // A did counts as known if it is a key of peers, whatever value is stored for it. The value
    // matters only later, as the result of PeerSend.
    if (GetState().peers.count(did) == 0) {
        return nullptr;
    }
    // An existing node is reused, so repeated lookups of one did return the same pointer and
    // callers can compare nodes by address.
    for (FakeNode &n : g_nodes) {
        if (n.did == did) {
            return reinterpret_cast<stru_TRAS_PEER_NODE *>(&n);
        }
    }
    g_nodes.push_back({did});
    return reinterpret_cast<stru_TRAS_PEER_NODE *>(&g_nodes.back());
}
int PeerSend(stru_TRAS_PEER_NODE *p, uint8_t c, uint8_t m, const char *body, uint32_t len) {
    Calls().Add(Join("TrasPeer_SendMsg", NodeOf(p)->did, Num(c), Num(m), std::string(body, len)));
    std::lock_guard<std::mutex> lock(g_stateMutex);
    // The value a test stores under the did in peers is the send's result, so each peer can be
    // made to succeed or fail on its own.
    return GetState().peers[NodeOf(p)->did];
}
stru_TRAS_OLD_SLOT *PeerOldSlot(stru_TRAS_PEER_NODE *p) {
    std::lock_guard<std::mutex> lock(g_stateMutex);
    // A peer has an old slot only if its did is listed in withOldSlot. The slot is created on
    // first request and the same address is returned from then on, until InstallSeams clears the
    // slots.
    if (GetState().withOldSlot.count(NodeOf(p)->did) == 0) {
        return nullptr;
    }
    return &g_oldSlots[NodeOf(p)->did];
}
int SlotSendIov(stru_TRAS_OLD_SLOT *, const void *const *parts, const uint32_t *lens, uint32_t count) {
    int total = 0;
    // The parts are copied because the pointers belong to the caller and may be reused after the
    // call. Lengths of 4 and 10 give two separate vectors and a return value of 14, as if every
    // byte had been sent.
    std::vector<std::vector<uint8_t>> copy;
    for (uint32_t i = 0; i < count; ++i) {
        const auto *b = static_cast<const uint8_t *>(parts[i]);
        copy.emplace_back(b, b + lens[i]);
        total += static_cast<int>(lens[i]);
    }
    Calls().Add(Join("Tras_SlotSendIov", Num(count)));
    std::lock_guard<std::mutex> lock(g_stateMutex);
    // Each call replaces the parts of the one before, so iovParts describes the latest send only.
    // The recorded text carries just the number of parts.
    GetState().iovParts = copy;
    return total;
}
int PeerNetType(stru_TRAS_PEER_NODE *) {
    std::lock_guard<std::mutex> lock(g_stateMutex);
    return GetState().iNetType;
}
void PeerAllRefresh() { Calls().Add("TrasPeer_SetAllPresenceRefresh()"); }
int PeerRefresh(stru_TRAS_PEER_NODE *p) {
    Calls().Add(Join("TrasPeer_SetPresenceRefresh", NodeOf(p)->did));
    return 0;
}
int PeerProxyTime(stru_TRAS_PEER_NODE *, int64_t *t) {
    std::lock_guard<std::mutex> lock(g_stateMutex);
    *t = GetState().llLastProxyTime;
    return 0;
}

// ---- account ----
int SetSignAddr(const char *a) {
    Calls().Add(Join("Cfg_SetLocalSignAddr", Text(a)));
    std::lock_guard<std::mutex> lock(g_stateMutex);
    GetState().signAddr = a;
    return 0;
}
int GetSignAddr(char *out, uint32_t size) {
    std::lock_guard<std::mutex> lock(g_stateMutex);
    // An empty address means "not set": the caller gets -1 and its buffer is left untouched.
    if (GetState().signAddr.empty()) {
        return -1;
    }
    CopyText(out, size, GetState().signAddr);
    return 0;
}
int SetCache(const char *p) {
    Calls().Add(Join("Cfg_SetCachePath", Text(p)));
    // An empty path is recorded but not stored, so the path set earlier stays in force after the
    // -2.
    if (p[0] == '\0') {
        return -2;
    }
    std::lock_guard<std::mutex> lock(g_stateMutex);
    GetState().cachePath = p;
    return 0;
}
int GetCache(char *out, uint32_t size) {
    std::lock_guard<std::mutex> lock(g_stateMutex);
    // Unlike the address and owner getters, this one succeeds without a stored path and then
    // writes an empty string.
    CopyText(out, size, GetState().cachePath);
    return 0;
}
int GetLinkAddr(stru_CFG_LINK_ADDR *out) {
    std::lock_guard<std::mutex> lock(g_stateMutex);
    // Fails until an address is known, either because the test set the flag or because
    // SetLinkSvrAddr ran. The caller's structure is not written on failure.
    if (!GetState().bLinkAddrKnown) {
        return -1;
    }
    *out = GetState().struLinkAddr;
    return 0;
}
int SetLinkEnc(const stru_CFG_LINK_ENC *e) {
    // Key and load are recorded up to their terminators, so both arrays have to be terminated. The
    // structure is stored whole and GetLinkEnc returns it unchanged.
    Calls().Add(Join("Cfg_SetLinkEncInfo", Num(e->iEncType), std::string(e->acEncKey), std::string(e->acEncLoad)));
    std::lock_guard<std::mutex> lock(g_stateMutex);
    GetState().struLinkEnc = *e;
    return 0;
}
int GetLinkEnc(stru_CFG_LINK_ENC *out) {
    std::lock_guard<std::mutex> lock(g_stateMutex);
    *out = GetState().struLinkEnc;
    return 0;
}
int SetOwner(const char *uid, const char *token) {
    Calls().Add(Join("Cfg_SetOwnerTokenInf", Text(uid), Text(token)));
    std::lock_guard<std::mutex> lock(g_stateMutex);
    // Null clears the value, after which GetUid or GetToken answers -1. Assigning a null pointer
    // to a std::string is undefined, hence the test; the recorded text still tells null from
    // empty.
    GetState().userId = uid == nullptr ? "" : uid;
    GetState().userToken = token == nullptr ? "" : token;
    return 0;
}
int GetUid(char *out, uint32_t size) {
    std::lock_guard<std::mutex> lock(g_stateMutex);
    if (GetState().userId.empty()) {
        return -1;
    }
    CopyText(out, size, GetState().userId);
    return 0;
}
int GetToken(char *out, uint32_t size) {
    std::lock_guard<std::mutex> lock(g_stateMutex);
    if (GetState().userToken.empty()) {
        return -1;
    }
    CopyText(out, size, GetState().userToken);
    return 0;
}
int GetAccountType() {
    std::lock_guard<std::mutex> lock(g_stateMutex);
    return GetState().iAccountType;
}
void SetSignedIn(uint8_t f) {
    Calls().Add(Join("Cfg_SetSignedIn", Num(f)));
    std::lock_guard<std::mutex> lock(g_stateMutex);
    GetState().bSignedIn = f != 0;
}
int IsSignedIn() {
    std::lock_guard<std::mutex> lock(g_stateMutex);
    return GetState().bSignedIn ? 1 : 0;
}
int SetNewVersion(int flag, const char *v, const char *s, const char *b, const char *u) {
    Calls().Add(Join("Cfg_SetNewVersionInf", Num(flag), Text(v), Text(s), Text(b), Text(u)));
    return 0;
}
uint32_t NextReqId() {
    std::lock_guard<std::mutex> lock(g_stateMutex);
    // Returns the number and then advances it under the lock, so two threads cannot receive the
    // same id. With 7 stored, the calls yield 7, 8, 9.
    return GetState().uiNextReqId++;
}
int CancelReq(uint32_t id) {
    Calls().Add(Join("NQ_CancelReq", Num(id)));
    return 0;
}

// ---- cfg task and device configuration ----
int SetLinkSvrAddr(const char *v4, const char *v6, uint16_t port, const char *dom) {
    Calls().Add(Join("Cfg_SetLinkSvrAddr", Text(v4), Text(v6), Num(port), Text(dom)));
    std::lock_guard<std::mutex> lock(g_stateMutex);
    stru_CFG_LINK_ADDR &a = GetState().struLinkAddr;
    // Null is turned into an empty string before Text sees it; otherwise the stored address would
    // read "(null)".
    CopyText(a.acIpv4, sizeof(a.acIpv4), Text(v4 == nullptr ? "" : v4));
    CopyText(a.acIpv6, sizeof(a.acIpv6), Text(v6 == nullptr ? "" : v6));
    CopyText(a.acDomain, sizeof(a.acDomain), Text(dom == nullptr ? "" : dom));
    a.usPort = port;
    // From here on GetLinkAddr succeeds and returns the address just stored.
    GetState().bLinkAddrKnown = true;
    return 0;
}
// Shared body of the three getters below, which differ only in the State member they pass. An
// empty member counts as unset and gives -1 without touching the buffer.
int GetTextOf(std::string State::*field, char *out, uint32_t size) {
    std::lock_guard<std::mutex> lock(g_stateMutex);
    if ((GetState().*field).empty()) {
        return -1;
    }
    CopyText(out, size, GetState().*field);
    return 0;
}
int GetCountry(char *out, uint32_t size) { return GetTextOf(&State::country, out, size); }
int GetOpenId(char *out, uint32_t size) { return GetTextOf(&State::openId, out, size); }
int GetAccessToken(char *out, uint32_t size) { return GetTextOf(&State::accessToken, out, size); }
void ExpireGroupSync(int force) { Calls().Add(Join("Cfg_ExpireGroupSync", Num(force))); }
void SetRedirect(uint8_t f) { Calls().Add(Join("Cfg_SetRedirectFlag", Num(f))); }
int SetAddDev(int s) {
    Calls().Add(Join("Cfg_SetAddDevState", Num(s)));
    return 0;
}
int GetAwake(const char *did, uint8_t *out) {
    std::lock_guard<std::mutex> lock(g_stateMutex);
    // Each entry of devices is a pair: first is the awake ability returned here, second is the
    // flag returned by GetOldFlag. An unknown did fails here, whereas GetOldFlag answers 0 for it.
    auto it = GetState().devices.find(did);
    if (it == GetState().devices.end()) {
        return -1;
    }
    *out = it->second.first;
    return 0;
}
int GetOldFlag(const char *did) {
    std::lock_guard<std::mutex> lock(g_stateMutex);
    auto it = GetState().devices.find(did);
    return it == GetState().devices.end() ? 0 : it->second.second;
}

// ---- media, event ----
void MediaNet(uint8_t t) { Calls().Add(Join("MultiMedia_SetNetStatus", Num(t))); }
int CloudClean(const char *did, int v) {
    Calls().Add(Join("Md_Cloud_PushCleanReq", Text(did), Num(v)));
    return 0;
}
int DiskClean(uint32_t id, const char *did, int v, int mask) {
    Calls().Add(Join("DiskSpace_PushCleanMsg", Num(id), Text(did), Num(v), Num(mask)));
    std::lock_guard<std::mutex> lock(g_stateMutex);
    // iDiskResult is shared with DiskSize, so a test that sets it changes the outcome of both disk
    // requests.
    return GetState().iDiskResult;
}
int DiskSize(uint32_t v) {
    Calls().Add(Join("DiskSpace_PushGetSizeMsg", Num(v)));
    std::lock_guard<std::mutex> lock(g_stateMutex);
    return GetState().iDiskResult;
}
int PushEventMsg(int type, int route, const char *did) {
    Calls().Add(Join("Event_PushMsg", Num(type), Num(route), Text(did)));
    std::lock_guard<std::mutex> lock(g_stateMutex);
    return GetState().iEventResult;
}
// Device nodes the group store makes: every device gets one unless listed in noNode.
int FindAndCreatDevNode(const char *gid, const char *did, stru_DEVCFG_NODE_VIEW *out) {
    Calls().Add(Join("Cfg_FindAndCreatPeerDevNode", Text(gid), Text(did)));
    std::lock_guard<std::mutex> lock(g_stateMutex);
    State &s = GetState();
    // Tested before the subscript below, which would create the node. A refused did therefore
    // stays absent, and a later SetDevSyncState for it fails too.
    if (s.noNode.count(did) != 0) {
        return -1;
    }
    // Finds the node or creates a zero-initialised one, so a sync state set on an earlier call
    // survives. Only the awake ability is refreshed, and only if the test listed the device.
    stru_DEVCFG_NODE_VIEW &v = s.devNodes[did];
    auto it = s.devices.find(did);
    if (it != s.devices.end()) {
        v.ucAwakeAbility = it->second.first;
    }
    // The caller may pass null if it wants the node to exist but does not need its view.
    if (out != nullptr) {
        *out = v;
    }
    return 0;
}
int SetDevSyncState(const char *did, int state) {
    Calls().Add(Join("Cfg_SetPeerDevSyncState", Text(did), Num(state)));
    std::lock_guard<std::mutex> lock(g_stateMutex);
    // Uses find so that no node is created by accident: the state can be set only after
    // FindAndCreatDevNode has made the node. The call is recorded even if it then fails.
    auto it = GetState().devNodes.find(did);
    if (it == GetState().devNodes.end()) {
        return -1;
    }
    it->second.iSyncState = state;
    return 0;
}
int UnloadPeerConfig(const char *did) {
    Calls().Add(Join("cfg_UnloadPeerConfig", Text(did)));
    std::lock_guard<std::mutex> lock(g_stateMutex);
    // Forgets the node together with its sync state; the next FindAndCreatDevNode for this did
    // starts from a fresh one. Unloading an unknown did also returns 0.
    GetState().devNodes.erase(did);
    return 0;
}
int ReqAllDevIotStatus() {
    Calls().Add("Cfg_ReqAllDevIotStatus()");
    return 0;
}
int EventsChanged(const char *did) {
    Calls().Add(Join("Event_PushDevEventsChanged", Text(did)));
    return 0;
}

// ---- steps ----
StepAnswers g_stepAnswers;
// Defines a step that only records itself. The name must be a string literal, because it is joined
// to "step:" by the compiler: FAKE_STEP(StNatNet, "NatNetChange") records "step:NatNetChange".
#define FAKE_STEP(fn, name) \
    void fn() { Calls().Add("step:" name); }
// The same for steps whose slot takes an int64_t. The value is ignored and not recorded, so the
// texts stay equal from run to run.
#define FAKE_STEP_T(fn, name) \
    void fn(int64_t) { Calls().Add("step:" name); }
// The function names are used only by InstallSteps; the quoted names are what appears in Calls().
// A step added here does nothing until InstallSteps assigns it to a slot.
FAKE_STEP(StLanNet, "LocalLanNetChange")
FAKE_STEP(StNatNet, "NatNetChange")
FAKE_STEP(StLinkNet, "LinkNetChange")
FAKE_STEP(StOldLanNet, "OldLanNetChange")
FAKE_STEP(StPeerNet, "PeerNetChange")
FAKE_STEP_T(StLinkStatus, "LinkProcessStatus")
FAKE_STEP(StLinkSend, "LinkSendBuffer")
FAKE_STEP_T(StNatIp, "NatGetLocalIP")
FAKE_STEP_T(StOldLan, "OldLanProc")
FAKE_STEP_T(StLanSearch, "LocalLanSearchDevice")
FAKE_STEP_T(StPeerStatus, "PeerProcStatus")
FAKE_STEP_T(StP2P, "P2PSlotProc")
FAKE_STEP_T(StOldSlot, "OldSlotProc")
FAKE_STEP_T(StUpdate, "UpdateProc")
FAKE_STEP(StPeerDestroy, "PeerDestroy")
FAKE_STEP(StP2PDestroy, "P2PSlotDestroy")
FAKE_STEP(StStreamDestroy, "StreamChannelDestroy")
FAKE_STEP(StOldSlotDestroy, "OldSlotDestroy")
FAKE_STEP(StLanDestroy, "LocalLanDestroy")
FAKE_STEP(StNatDestroy, "NatDestroy")
FAKE_STEP(StLinkDestroy, "LinkDestroy")
int StSuspended() { return g_stepAnswers.iLinkSuspended; }
// Reports uiP2PSent on every call until the test changes it, so a nonzero value makes each pass
// look as if data had been sent.
uint32_t StP2PSend() {
    Calls().Add("step:P2PSlotSend");
    return g_stepAnswers.uiP2PSent;
}
int StStreamSend() {
    Calls().Add("step:StreamChannelSend");
    return g_stepAnswers.iStreamSent;
}
// The counter belongs to the caller and counts passes without a send in a row: three idle passes
// take it from 0 to 3, and one pass with iOldSlotSent set puts it back to 0.
void StOldSend(uint32_t *counter) {
    Calls().Add("step:OldSlotSend");
    if (g_stepAnswers.iOldSlotSent) {
        *counter = 0;
    } else {
        *counter += 1;
    }
}

// ---- waits ----
int g_iSelectResult = 0;
// Returns at once, so a loop under test runs without real delays and the requested time can be
// read from the recorded text: a wait of 10 gives "sleep:10".
void WaitSleep(uint32_t ms) { Calls().Add("sleep:" + Num(ms)); }
// Never looks at the sockets; the answer is the number given to InstallWaits. The requested
// timeout is recorded as with WaitSleep, and no time passes.
int WaitSelect(stru_TRAS_SELECT *, uint32_t ms) {
    Calls().Add("select:" + Num(ms));
    return g_iSelectResult;
}

// ---- modules ----
const char *const kModuleNames[NQ_MOD_COUNT] = {"cfg",       "ssl",          "cmd",       "cmd_old", "media",
                                                "transport", "media_server", "http",      "lists",   "disk",
                                                "event",     "cloud",        "behaviour", "nvr",     "link"};
// Names of modules whose next start has to fail. Start removes a name when it uses it, so the
// entry works once.
std::set<std::string> g_failStart;

// The module table takes plain function pointers, which carry no data of their own. Making the
// module number a template parameter gives each module its own set of functions, and each set
// knows its name in kModuleNames. That array is indexed by module number, so its order has to
// follow the numbering used for registration.
template <int I>
struct FakeModule {
    static int Init(const char *, const char *) {
        Calls().Add(std::string("init:") + kModuleNames[I]);
        return 0;
    }
    static int Start() {
        // Recorded before the outcome is decided, so a failed start also appears in the order of
        // calls.
        Calls().Add(std::string("start:") + kModuleNames[I]);
        std::lock_guard<std::mutex> lock(g_stateMutex);
        // erase returns how many entries it removed: 1 for a listed name, which makes this start
        // fail, and 0 on a retry, which then succeeds.
        if (g_failStart.erase(kModuleNames[I]) > 0) {
            return -1;
        }
        return 0;
    }
    static int Stop() {
        Calls().Add(std::string("stop:") + kModuleNames[I]);
        return 0;
    }
    static int Destroy() {
        Calls().Add(std::string("destroy:") + kModuleNames[I]);
        return 0;
    }
    static void Register() {
        // The four functions are listed by position. They share only two signatures, so swapping
        // Start, Stop and Destroy would compile and run the life cycle in the wrong order.
        stru_NQ_MODULE m = {kModuleNames[I], Init, Start, Stop, Destroy};
        NqCore_RegisterModule(I, &m, nullptr);
    }
};

// Expands to one Register call per number in the sequence, from left to right. The module numbers
// have to be compile-time constants here, which is why InstallModules passes an integer sequence
// rather than looping.
template <int... I>
void RegisterAll(std::integer_sequence<int, I...>) {
    (FakeModule<I>::Register(), ...);
}

// ---- the store, event and recorder slots of the command client ----
bool HasView(const char *did) {
    // Held only for this lookup. A null did is never found, so the setters built on StoreResult
    // answer -1 for it.
    std::lock_guard<std::mutex> lock(g_stateMutex);
    return did != nullptr && GetState().devViews.count(did) != 0;
}
// Common ending of the store setters: the call is recorded, then the result is 0 if the test gave
// the did an entry in devViews and -1 otherwise. Nothing is written to the view, so GetView keeps
// returning what the test put there, even after a successful set.
int StoreResult(const std::string &call, const char *did) {
    Calls().Add(call);
    return HasView(did) ? 0 : -1;
}
// Keeps the full unsigned range, which the 64-bit ids need.
std::string U64(uint64_t v) { return std::to_string(v); }
// Prints six significant digits without trailing zeros: 2.0 becomes "2", 1.5 stays "1.5" and
// 0.1234567 becomes "0.123457". Expected texts have to be written in this form.
std::string Dbl(double v) {
    char ac[32];
    snprintf(ac, sizeof(ac), "%g", v);
    return ac;
}
int GetView(const char *did, stru_CFG_DEV_VIEW *out) {
    std::lock_guard<std::mutex> lock(g_stateMutex);
    auto it = GetState().devViews.find(did == nullptr ? "" : did);
    if (it == GetState().devViews.end()) {
        return -1;
    }
    *out = it->second;
    return 0;
}
// Calls f for each record in list order. The walk functions take a non-const list, hence the cast.
// T is not checked against the list, so it has to be the type the records were stored with, or f
// reads the wrong fields.
template <typename T, typename F>
void ForEachRecord(const stru_QUIL_LIST *l, F f) {
    stru_QUIL_LIST_ITER it;
    auto *list = const_cast<stru_QUIL_LIST *>(l);
    for (auto *r = static_cast<T *>(Quil_ListLoopHead(list, &it)); r != nullptr;
         r = static_cast<T *>(Quil_ListLoopNext(list, &it))) {
        f(r);
    }
}
// "type:id:output;..." of an action list
std::string Actions(const stru_QUIL_LIST *l) {
    std::string out;
    ForEachRecord<stru_CFG_ACTION_NODE>(l, [&](const stru_CFG_ACTION_NODE *a) {
        // The separator is added only if something was written before, so none trails. Two actions
        // give "[1:5:on;2:7:]", where the second has a null or empty output; an empty list gives
        // "[]".
        out += (out.empty() ? "" : ";") + std::to_string(a->AIIoTType) + ":" + std::to_string(a->AIIoTID) + ":" +
               (a->OutPut == nullptr ? "" : a->OutPut);
    });
    return "[" + out + "]";
}
// "event/open/actions/scenes|..." of a policy's event list
std::string Events(const stru_QUIL_LIST *l) {
    std::string out;
    ForEachRecord<stru_CFG_POLICY_EVENT_NODE>(l, [&](const stru_CFG_POLICY_EVENT_NODE *e) {
        std::string scenes;
        // Scene ids are joined with "+", since "/" and "|" already separate the fields and the
        // events.
        ForEachRecord<stru_CFG_SCENE_NODE>(&e->struSceneList, [&](const stru_CFG_SCENE_NODE *s) {
            scenes += (scenes.empty() ? "" : "+") + std::to_string(s->SceneID);
        });
        // Two events could read "3/1/[1:5:on]/2+4|4/0/[]/". The last field of the second is empty
        // because it has no scenes, but its slash remains, so the number of fields stays the same.
        out += (out.empty() ? "" : "|") + std::to_string(e->EventID) + "/" + std::to_string(e->OpenFlag) + "/" +
               Actions(&e->struActionList) + "/" + scenes;
    });
    return out;
}
// Setter for one camera: did, camera number and a 32-bit value. The generated signature has to
// equal the slot's, because FillCmdStore assigns the functions without a cast and a mismatch stops
// the build.
#define FAKE_CAM(fn, name) \
    int fn(const char *d, int c, uint32_t v) { return StoreResult(Join(name, Text(d), Num(c), Num(v)), d); }
#define FAKE_DEV(fn, name) \
    int fn(const char *d, uint32_t v) { return StoreResult(Join(name, Text(d), Num(v)), d); }
// Here the value is text, and null is recorded as "(null)".
#define FAKE_DEVT(fn, name) \
    int fn(const char *d, const char *t) { return StoreResult(Join(name, Text(d), Text(t)), d); }
// Setter for a single device behind the did, addressed by type and 64-bit id. The id is printed
// with U64 so that large ones do not come out negative.
#define FAKE_IOT(fn, name)                                                  \
    int fn(const char *d, uint32_t t, uint64_t i, uint32_t v) {             \
        return StoreResult(Join(name, Text(d), Num(t), U64(i), Num(v)), d); \
    }
#define FAKE_IOTT(fn, name)                                                  \
    int fn(const char *d, uint32_t t, uint64_t i, const char *x) {           \
        return StoreResult(Join(name, Text(d), Num(t), U64(i), Text(x)), d); \
    }
// Each line defines one setter. The quoted name is recorded and has to match what tests expect;
// the identifier before it is used only in FillCmdStore.
FAKE_CAM(SCamStatus, "Cfg_SetCamStatus")
FAKE_CAM(SMicStatus, "Cfg_SetMicStatus")
FAKE_CAM(SIrMode, "Cfg_SetIrMode")
FAKE_CAM(SInversion, "Cfg_SetInversionType")
FAKE_CAM(SMirror, "Cfg_SetCamerMirrorType")
FAKE_CAM(SWorkLen, "Cfg_SetCamWorkLenId")
FAKE_CAM(SMicVolume, "Cfg_SetMicVolume")
FAKE_CAM(SWdr, "Cfg_SetCamWdrStatus")
FAKE_CAM(SStorage, "Cfg_SetCamStorageStatus")
FAKE_DEVT(SDevName, "Cfg_SetDevName")
FAKE_DEV(SAwake, "Cfg_SetDevAwakeInterval")
FAKE_DEV(SMaxSession, "Cfg_SetMaxSession")
FAKE_DEV(SLed, "Cfg_SetStatusLedMode")
FAKE_DEV(SPassWd, "Cfg_SetPassWdFlag")
FAKE_DEV(SPrompt, "Cfg_SetPromptSetFlag")
FAKE_DEV(SCurrScene, "Cfg_SetCurrSceneMode")
FAKE_DEVT(SSceneParam, "Cfg_SetSceneModeParam")
FAKE_DEV(SAutoInput, "Cfg_SetDevAutoInPutFlag")
FAKE_DEV(SBuzzer, "Cfg_SetBuzzerTimerOpenFlag")
FAKE_DEV(SStay, "Cfg_SetStayTime")
FAKE_IOT(SInIotOpen, "Cfg_SetInIotOpenFlag")
FAKE_IOTT(SInIotProp, "Cfg_SetInIotProp")
FAKE_IOTT(SInIotBuss, "Cfg_SetInIotBuss")
FAKE_IOT(SHubAdd, "Cfg_AddIotToHub")
FAKE_IOT(SHubOpen, "Cfg_SetIotHubOpenFlag")
FAKE_IOTT(SHubName, "Cfg_SetIotHubName")
FAKE_IOTT(SHubProp, "Cfg_SetIotHubProp")
FAKE_IOT(SHubDel, "Cfg_DeleteIotFromHub")

void FillCmdStore() {
    // Starts zeroed, so a slot not assigned below stays null. The lambdas capture nothing, as only
    // such lambdas convert to plain function pointers; they reach the shared data through Calls()
    // and GetState().
    stru_DEVCFG_CMD_SLOTS c = {};
    c.pfunGetPeerDevView = GetView;
    c.pfunSetPeerItemDirty = [](const char *d, uint32_t b) {
        return StoreResult(Join("Cfg_SetPeerItemDirty", Text(d), Num(b)), d);
    };
    c.pfunSetCamStatus = SCamStatus;
    c.pfunSetMicStatus = SMicStatus;
    c.pfunSetIrMode = SIrMode;
    c.pfunSetInversionType = SInversion;
    c.pfunSetCamerMirrorType = SMirror;
    c.pfunSetCamWorkLenId = SWorkLen;
    c.pfunSetMicVolume = SMicVolume;
    c.pfunSetCamWdrStatus = SWdr;
    c.pfunSetCamStorageStatus = SStorage;
    c.pfunSetCamOsdInf = [](const char *d, int cam, uint32_t p, const char *n) {
        return StoreResult(Join("Cfg_SetCamOsdInf", Text(d), Num(cam), Num(p), Text(n)), d);
    };
    c.pfunSetCamOsdShowFlag = [](const char *d, int cam, uint32_t k, uint32_t f) {
        return StoreResult(Join("Cfg_SetCamOsdShowFlag", Text(d), Num(cam), Num(k), Num(f)), d);
    };
    c.pfunSetDefaultLenId = [](const char *d, int cam, uint32_t a, uint32_t l) {
        return StoreResult(Join("Cfg_SetDefaultLenId", Text(d), Num(cam), Num(a), Num(l)), d);
    };
    c.pfunSetCameraLenZoomValue = [](const char *d, int cam, double z) {
        return StoreResult(Join("Cfg_SetCameraLenZoomValue", Text(d), Num(cam), Dbl(z)), d);
    };
    c.pfunSetPlayMode = [](const char *d, int cam, int m) {
        return StoreResult(Join("Cfg_SetPlayMode", Text(d), Num(cam), Num(m)), d);
    };
    c.pfunSetDevName = SDevName;
    c.pfunSetDevAwakeInterval = SAwake;
    c.pfunSetMaxSession = SMaxSession;
    c.pfunSetStatusLedMode = SLed;
    c.pfunSetPassWdFlag = SPassWd;
    c.pfunSetPromptSetFlag = SPrompt;
    c.pfunSetDstAreaAndTimeMode = [](const char *d, const char *a, uint32_t m) {
        return StoreResult(Join("Cfg_SetDstAreaAndTimeMode", Text(d), Text(a), Num(m)), d);
    };
    c.pfunSetAutoUpdate = [](const char *d, uint32_t f, uint32_t t, uint32_t w) {
        return StoreResult(Join("Cfg_SetAutoUpdate", Text(d), Num(f), Num(t), Num(w)), d);
    };
    c.pfunSetCurrSceneMode = SCurrScene;
    c.pfunSetSceneModeParam = SSceneParam;
    c.pfunSetDevAutoInPutFlag = SAutoInput;
    c.pfunSetBuzzerTimerOpenFlag = SBuzzer;
    c.pfunSetStayTime = SStay;
    c.pfunSetEnergyWorkType = [](const char *d, uint32_t m, uint32_t w) {
        return StoreResult(Join("Cfg_SetEnergyWorkType", Text(d), Num(m), Num(w)), d);
    };
    c.pfunSetInIotOpenFlag = SInIotOpen;
    c.pfunSetInIotProp = SInIotProp;
    c.pfunSetInIotBuss = SInIotBuss;
    c.pfunAddIotToHub = SHubAdd;
    c.pfunSetIotHubOpenFlag = SHubOpen;
    c.pfunSetIotHubName = SHubName;
    c.pfunSetIotHubProp = SHubProp;
    c.pfunDeleteIotFromHub = SHubDel;
    c.pfunDeleteAllIotFromHub = [](const char *d) { return StoreResult(Join("Cfg_DeleteAllIotFromHub", Text(d)), d); };
    c.pfunAddPresetPoint = [](const char *d, uint32_t id, const char *n, const char *p, int x, int y, double z,
                              double f) {
        return StoreResult(
            Join("Cfg_AddPresetPoint", Text(d), Num(id), Text(n), Text(p), Num(x), Num(y), Dbl(z), Dbl(f)), d);
    };
    c.pfunSetPresetPointName = [](const char *d, uint32_t id, const char *n, const char *p) {
        return StoreResult(Join("Cfg_SetPresetPointName", Text(d), Num(id), Text(n), Text(p)), d);
    };
    c.pfunDelPresetPoint = [](const char *d, uint32_t id) {
        return StoreResult(Join("Cfg_DelPresetPoint", Text(d), Num(id)), d);
    };
    c.pfunSetWatchpoint = [](const char *d, uint32_t id, uint32_t t) {
        return StoreResult(Join("Cfg_SetWatchpoint", Text(d), Num(id), Num(t)), d);
    };
    c.pfunSetPeerChannelName = [](const char *d, int ch, const char *n) {
        return StoreResult(Join("Cfg_SetPeerChannelName", Text(d), Num(ch), Text(n)), d);
    };
    c.pfunSetPeerChannelSubDid = [](const char *d, int ch, const char *n) {
        return StoreResult(Join("Cfg_SetPeerChannelSubDid", Text(d), Num(ch), Text(n)), d);
    };
    // The fields are printed one by one during the call, so p has to be non-null and is not kept
    // afterwards.
    c.pfunSetVideoParam = [](const char *d, int cam, uint32_t st, const stru_NQ_STREAM_NODE *p) {
        return StoreResult(Join("Cfg_SetVideoParam", Text(d), Num(cam), Num(st), Num(p->Resolution), Num(p->EncType),
                                Num(p->BiteRate), Num(p->FrameInterval)),
                           d);
    };
    c.pfunSetAudioParam = [](const char *d, int cam, const ST_NQ_AUDIO_NODE *p) {
        return StoreResult(
            Join("Cfg_SetAudioParam", Text(d), Num(cam), Num(p->EncType), Num(p->SampleRate), Num(p->Channel),
                 Num(p->Depth)),
            d);
    };
    // Preset ids are joined with "/", so points 3 and 5 read "3/5". The recorded name is spelled
    // Cfg_AddCurise, and a prefix given to Count() needs the same spelling.
    c.pfunAddCruise = [](const char *d, const stru_CFG_CRUISE_NODE *p) {
        std::string points;
        ForEachRecord<stru_CFG_CRUISE_POINT_NODE>(&p->struPointList, [&](const stru_CFG_CRUISE_POINT_NODE *r) {
            points += (points.empty() ? "" : "/") + std::to_string(r->PresetID);
        });
        return StoreResult(Join("Cfg_AddCurise", Text(d), Num(p->CruiseID), Text(p->Name), points,
                                Actions(&p->struActionList)),
                           d);
    };
    c.pfunDelCruise = [](const char *d, uint32_t id) { return StoreResult(Join("Cfg_DelCurise", Text(d), Num(id)), d); };
    c.pfunSetTimePolicy = [](const char *d, const str_nq_timepolicy_node *p) {
        return StoreResult(Join("Cfg_SetTimePolicy", Text(d), Num(p->PolicyID), Text(p->PolicyName), Num(p->OpenFlag),
                                Actions(&p->struActionList)),
                           d);
    };
    c.pfunDelTimePolicy = [](const char *d, uint32_t id) {
        return StoreResult(Join("Cfg_DelTimePolicy", Text(d), Num(id)), d);
    };
    // The policy is only read and printed, with its events in the form made by Events. It is
    // neither changed nor freed here, although the slot's type would allow a change.
    c.pfunStoreAlarmPolicy = [](const char *d, stru_NQ_AlarmPolicy_Node *p) {
        return StoreResult(Join("Cfg_StoreAlarmPolicy", Text(d), Num(p->AIIoTType), U64(p->AIIoTID),
                                Num(p->PolicyID), Text(p->Prop), Events(&p->struEventList)),
                           d);
    };
    c.pfunDeleteAlarmPolicy = [](const char *d, uint32_t t, uint64_t id, uint32_t pid) {
        return StoreResult(Join("Cfg_DeleteAlarmPolicy", Text(d), Num(t), U64(id), Num(pid)), d);
    };
    c.pfunSetDstGBCfgInfo = [](const char *d, const stru_ST_NQ_GB_CONFIG *g) {
        // This slot reports success differently from its neighbours: the 0 of StoreResult becomes
        // 1, and a failure stays -1. A caller testing for 0 would never see success.
        return StoreResult(Join("Cfg_SetDstGBCfgInfo", Text(d), Num(g->EnableFlag), std::string(g->RemoteInf.GBID)),
                           d) == 0
                   ? 1
                   : -1;
    };
    // The points are written as x:y pairs joined with "/": (0.1, 0.2) and (0.5, 0.5) become
    // "0.1:0.2/0.5:0.5". Dbl rounds each coordinate to six digits.
    c.pfunSetFenceRegion = [](const char *d, uint32_t id, uint32_t dir, const stru_QUIL_LIST *pts, int create) {
        std::string points;
        ForEachRecord<stru_CFG_FENCE_POINT_NODE>(pts, [&](const stru_CFG_FENCE_POINT_NODE *r) {
            points += (points.empty() ? "" : "/") + Dbl(r->X) + ":" + Dbl(r->Y);
        });
        return StoreResult(Join("Cfg_SetFenceRegion", Text(d), Num(id), Num(dir), points, Num(create)), d);
    };
    c.pfunDelFenceRegion = [](const char *d, uint32_t id) {
        return StoreResult(Join("Cfg_DelFenceRegion", Text(d), Num(id)), d);
    };
    c.pfunSetEnergyModel = [](const char *d, const stru_CFG_ENERGY_MODE_NODE *m) {
        return StoreResult(Join("Cfg_SetEnergyModel", Text(d), Num(m->ModeId), Num(m->Uplevel), Num(m->DownLevel),
                                Actions(&m->struActionList)),
                           d);
    };
    DevCfg_FillCmdSlots(&c);

    stru_EVENT_CMD_SLOTS e = {};
    e.pfunRecvGetEventListRspFromPeer = [](uint32_t id, stru_QUIL_LIST *l) {
        // The count is taken from the list before the walk, so the recorded text shows the size
        // the caller announced.
        Calls().Add(Join("Event_RecvGetEventListRspFromPeer", Num(id), Num(l->uiCount)));
        std::lock_guard<std::mutex> lock(g_stateMutex);
        stru_QUIL_LIST_ITER it;
        for (auto *r = static_cast<stru_EVENT_NODE *>(Quil_ListLoopHead(l, &it)); r != nullptr;
             r = static_cast<stru_EVENT_NODE *>(Quil_ListLoopNext(l, &it))) {
            GetState().events.push_back(*r);  // a copy: the caller keeps its records
        }
        // Returned after the records were copied, so events is filled even if the test asks for a
        // failure.
        return GetState().iEventResult;
    };
    e.pfunPushCalenderRsp = [](uint32_t id, stru_QUIL_LIST *l) {
        Calls().Add(Join("Event_PushCalenderRsp", Num(id), Num(l->uiCount)));
        std::lock_guard<std::mutex> lock(g_stateMutex);
        // On a configured failure nothing is taken: the records stay in the list and remain the
        // caller's to free.
        if (GetState().iEventResult != 0) {
            return GetState().iEventResult;
        }
        for (;;) {  // the event task takes the records
            // Removing from the head until null comes back empties the list and takes over every
            // record. The date is copied before the record is freed; the records must come from
            // malloc, and the list structure itself is left to the caller.
            auto *r = static_cast<stru_CMD_DATE_NODE *>(Quil_list_NodeRmvHead(l));
            if (r == nullptr) {
                break;
            }
            GetState().eventDates.push_back(r->acDate);
            free(r);
        }
        return 0;
    };
    e.pfunPushClearLocal = [](const char *d) {
        Calls().Add(Join("Event_PushClearLocal", Text(d)));
        return 0;
    };
    Event_FillCmdSlots(&e);

    stru_NVRCFG_CMD_SLOTS n = {};
    // A JSON body is recorded only as "null" or "body". This shows whether one arrived without
    // tying the text to its content, and the body is not released here.
    n.pfunHandleConfigRsp = [](uint32_t id, const char *d, int ch, uint32_t k, const ST_KESTA_JSON *b, int code) {
        Calls().Add(
            Join("handleConfigRsp", Num(id), Text(d), Num(ch), Num(k), b == nullptr ? "null" : "body", Num(code)));
        return 0;
    };
    n.pfunHandleGetAllSubDevInfoRsp = [](uint32_t id, const char *d, const ST_KESTA_JSON *b, int code) {
        Calls().Add(Join("handleGetAllSubDevInfoRsp", Num(id), Text(d), b == nullptr ? "null" : "body", Num(code)));
        return 0;
    };
    n.pfunSetDeviceInfo = [](const char *d, int ch, const ST_KESTA_JSON *b) {
        Calls().Add(Join("cfg_SetDeviceInfo", Text(d), Num(ch), b == nullptr ? "null" : "body"));
        return 0;
    };
    n.pfunOnUnBindChannel = [](const char *d, int ch) {
        Calls().Add(Join("cfg_OnUnBindChannel", Text(d), Num(ch)));
        return 0;
    };
    n.pfunSetDeviceName = [](const char *d, int ch, const char *name) {
        Calls().Add(Join("cfg_SetDeviceName", Text(d), Num(ch), Text(name)));
        return 0;
    };
    n.pfunBuildTimePolicyJson = [](const str_nq_timepolicy_node *p) -> ST_KESTA_JSON * {
        Calls().Add(Join("cfg_BuildTimePolicyJson", Num(p->PolicyID), Num(p->struActionList.uiCount)));
        // Lets a test play the case in which no JSON can be built. The attempt has already been
        // recorded by then.
        if (GetState().bNoChannelPolicy) {
            return nullptr;
        }
        // Builds a new object holding only the id, as a string: policy 12 gives PolicyID "12". It
        // is returned without being freed here, so releasing it falls to whoever receives it.
        ST_KESTA_JSON *o = Kesta_Json_CreateObject();
        Kesta_Json_AddItemToObject(o, "PolicyID", Kesta_Json_CreateString(std::to_string(p->PolicyID).c_str()));
        return o;
    };
    n.pfunBuildLinkagePolicyJson = [](const stru_NQ_AlarmPolicy_Node *p) -> ST_KESTA_JSON * {
        Calls().Add(Join("cfg_BuildLinkagePolicyJson", Num(p->AIIoTType), U64(p->AIIoTID), Num(p->PolicyID),
                         Events(&p->struEventList)));
        if (GetState().bNoChannelPolicy) {
            return nullptr;
        }
        ST_KESTA_JSON *o = Kesta_Json_CreateObject();
        Kesta_Json_AddItemToObject(o, "PolicyID", Kesta_Json_CreateString(std::to_string(p->PolicyID).c_str()));
        return o;
    };
    n.pfunSetTimePolicy = [](const char *d, int ch, uint32_t op, const str_nq_timepolicy_node *p) {
        Calls().Add(Join("cfg_SetChannelTimePolicy", Text(d), Num(ch), Num(op), Num(p->PolicyID)));
        return 0;
    };
    n.pfunSetLinkagePolicy = [](const char *d, int ch, uint32_t op, const stru_NQ_AlarmPolicy_Node *p) {
        Calls().Add(Join("cfg_SetLinkagePolicy", Text(d), Num(ch), Num(op), Num(p->PolicyID)));
        return 0;
    };
    n.pfunSetChannelInIotProp = [](const char *d, int ch, uint32_t t, uint64_t id, const ST_KESTA_JSON *prop) {
        // Printing allocates the text, so it is recorded first, which copies it, and released
        // afterwards with the library's own function.
        char *pc = Kesta_Json_Print(prop);
        Calls().Add(Join("cfg_SetChannelInIotProp", Text(d), Num(ch), Num(t), U64(id), Text(pc)));
        Kesta_Json_DePrint(pc);
        // Type 9999 lets a test reach the failure path without any setting in the state; the call
        // is still recorded.
        return t == 9999 ? -1 : 0;  // a type the channel has no property node for
    };
    NvrCfg_FillCmdSlots(&n);
}

}  // namespace

// ---- Recorder ----

void Recorder::Add(const std::string &call) {
    // Calls from several threads are stored in the order in which they obtain this lock.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(call);
}

std::vector<std::string> Recorder::Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    // Swapping hands over the calls and empties the list under one lock. With Peek followed by
    // Clear, a call added in between would be lost.
    out.swap(m_calls);
    return out;
}

std::vector<std::string> Recorder::Peek() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

size_t Recorder::Count(const std::string &prefix) {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const std::string &c : m_calls) {
        // Compares only the beginning of each call, so "Cfg_SetCamOsd" counts both
        // Cfg_SetCamOsdInf and Cfg_SetCamOsdShowFlag. Ending the prefix with "(" limits it to one
        // function.
        n += c.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    }
    return n;
}

void Recorder::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

Recorder &Calls() {
    // Created on first use and shared by all the fakes, including those in other source files, so
    // calls through different seams end up in one common order.
    static Recorder s_recorder;
    return s_recorder;
}

// Returns a reference without locking; the caller decides whether it needs g_stateMutex. The
// object itself is never replaced, only assigned to, so the reference stays valid across
// InstallSeams.
State &GetState() {
    static State s_state;
    return s_state;
}

void InstallSeams() {
    {
        std::lock_guard<std::mutex> lock(g_stateMutex);
        // Everything a test configured is discarded here, so settings belong after InstallSeams.
        // The recorded calls and the peer nodes are kept: old calls have to be cleared separately,
        // and node pointers from before stay valid.
        GetState() = State{};
        g_oldSlots.clear();
    }
    stru_LINK_SLOTS link = {};
    link.pfunSendMsg = LinkSendMsg;
    link.pfunSendUnAuthMsg = LinkSendUnAuth;
    link.pfunGetStatus = LinkStatus;
    link.pfunIsAuthorised = LinkAuthorised;
    link.pfunSetResetRequest = [] { Calls().Add("TrasLink_SetResetRequest()"); };
    link.pfunReconnect = [](uint8_t now) { Calls().Add("TrasLink_Reconnect(" + Num(now) + ")"); };
    link.pfunClearHeartbeatCount = [] { Calls().Add("TrasLink_ClearHeartbeatCount()"); };
    link.pfunClearUserToken = [] { Calls().Add("TrasLink_ClearUserToken()"); };
    link.pfunSetSuspendFlag = [](uint8_t f) { Calls().Add("TrasLink_SetSuspendFlag(" + Num(f) + ")"); };
    link.pfunCancelLookup = [] { Calls().Add("TrasLink_CancelLookup()"); };
    Link_FillSlots(&link);

    // This table is extended with one more slot further down and then filled a second time, so the
    // variable has to keep its content until the end of the function.
    stru_PEER_SLOTS peer = {};
    peer.pfunFindNode = PeerFind;
    peer.pfunSendMsg = PeerSend;
    peer.pfunGetOldSlot = PeerOldSlot;
    peer.pfunSlotSendIov = SlotSendIov;
    peer.pfunCheckNetType = PeerNetType;
    peer.pfunSetAllPresenceRefresh = PeerAllRefresh;
    peer.pfunSetPresenceRefresh = PeerRefresh;
    peer.pfunGetLastProxyTime = PeerProxyTime;
    peer.pfunCloseAllP2PSlot = [] { Calls().Add("TrasBase_CloseAllP2PSlot()"); };
    peer.pfunCloseAllOldSlot = [] { Calls().Add("TrasBase_CloseAllOldSlot()"); };
    peer.pfunLoadDeviceList = [] { Calls().Add("TrasPeer_LoadDeviceList()"); };
    peer.pfunGetPresence = [](stru_TRAS_PEER_NODE *p) {
        std::lock_guard<std::mutex> lock(g_stateMutex);
        auto it = GetState().presence.find(NodeOf(p)->did);
        // A peer not listed in presence is reported as 1, so a test lists only the peers that
        // should answer something else.
        return it == GetState().presence.end() ? 1 : it->second;
    };
    // Only the length is recorded. The payload is ignored, so a test cannot check its bytes
    // through this slot.
    peer.pfunSendCustomData = [](stru_TRAS_PEER_NODE *p, const uint8_t *, uint16_t len) {
        Calls().Add(Join("TrasPeer_SendCustomData", NodeOf(p)->did, Num(len)));
        std::lock_guard<std::mutex> lock(g_stateMutex);
        return GetState().iCustomDataResult;
    };
    peer.pfunSetRelayMode = [](stru_TRAS_PEER_NODE *p, uint8_t m) {
        Calls().Add(Join("Tras_SetPeerRelayMode", NodeOf(p)->did, Num(m)));
        return 0;
    };
    Peer_FillSlots(&peer);

    stru_ACCOUNT_SLOTS acc = {};
    acc.pfunSetLocalSignAddr = SetSignAddr;
    acc.pfunGetLocalSignAddr = GetSignAddr;
    acc.pfunSetCachePath = SetCache;
    acc.pfunGetCachePath = GetCache;
    acc.pfunGetLinkSvrAddr = GetLinkAddr;
    acc.pfunSetLinkEncInfo = SetLinkEnc;
    acc.pfunGetLinkEncInfo = GetLinkEnc;
    acc.pfunSetOwnerTokenInf = SetOwner;
    acc.pfunGetOwnerUserId = GetUid;
    acc.pfunGetOwnerUserToken = GetToken;
    acc.pfunGetOwnerAccountType = GetAccountType;
    acc.pfunSetSignedIn = SetSignedIn;
    acc.pfunIsSignedIn = IsSignedIn;
    acc.pfunSetNewVersionInf = SetNewVersion;
    acc.pfunGetOneReqId = NextReqId;
    acc.pfunCancelReq = CancelReq;
    acc.pfunGetCountry = GetCountry;
    acc.pfunGetOwnerOpenId = GetOpenId;
    acc.pfunGetOwnerAccessToken = GetAccessToken;
    acc.pfunExpireGroupSync = ExpireGroupSync;
    Account_FillSlots(&acc);

    stru_CFG_TASK_SLOTS cfg = {SetLinkSvrAddr, SetRedirect, SetAddDev};
    CfgTask_FillSlots(&cfg);
    // Filled by position. GetOldFlag and UnloadPeerConfig have the same signature, so swapping
    // them would compile and show up only as wrong behaviour.
    stru_DEVCFG_SLOTS dev = {GetAwake, GetOldFlag, FindAndCreatDevNode, SetDevSyncState, UnloadPeerConfig,
                             ReqAllDevIotStatus};
    DevCfg_FillSlots(&dev);
    stru_MEDIA_SLOTS media = {MediaNet, CloudClean};
    Media_FillSlots(&media);
    stru_EVENT_SLOTS event = {DiskClean, DiskSize, EventsChanged, PushEventMsg};
    Event_FillSlots(&event);
    FillCmdStore();
    // Added to the table used above, which still holds the other peer functions. Filling from a
    // fresh structure here would pass null for all of them.
    peer.pfunSetNodeNeedDelFlag = [](const char *did) { Calls().Add(Join("TrasPeer_SetNodeNeedDelFlag", Text(did))); };
    Peer_FillSlots(&peer);
    stru_NVRCFG_SLOTS nvr = {};
    nvr.pfunLoadPeerConfig = [](const char *did) {
        Calls().Add(Join("cfg_LoadPeerConfig", Text(did)));
        return 0;
    };
    NvrCfg_FillSlots(&nvr);
}

void RemoveSeams() {
    // Passes null to each fill function that InstallSeams uses, including the three command tables
    // set by FillCmdStore. A table added there needs its counterpart here, or its fakes stay
    // active in later tests. The state and the recorded calls are kept and can still be read
    // afterwards.
    NvrCfg_FillSlots(nullptr);
    Link_FillSlots(nullptr);
    Peer_FillSlots(nullptr);
    Account_FillSlots(nullptr);
    CfgTask_FillSlots(nullptr);
    DevCfg_FillSlots(nullptr);
    Media_FillSlots(nullptr);
    Event_FillSlots(nullptr);
    DevCfg_FillCmdSlots(nullptr);
    Event_FillCmdSlots(nullptr);
    NvrCfg_FillCmdSlots(nullptr);
}

// Gives access to the live answers, so a change takes effect at the next step call. The suspended
// answer is read without recording a call, which keeps it out of the expected order.
StepAnswers &GetStepAnswers() { return g_stepAnswers; }

void InstallSteps() {
    // Resets the answers to their defaults, so a test sets its own after this call, not before.
    g_stepAnswers = StepAnswers{};
    stru_TRAS_STEPS s = {};
    s.pfunLocalLanNetChange = StLanNet;
    s.pfunNatNetChange = StNatNet;
    s.pfunLinkNetChange = StLinkNet;
    s.pfunOldLanNetChange = StOldLanNet;
    s.pfunPeerNetChange = StPeerNet;
    s.pfunLinkIsSuspended = StSuspended;
    s.pfunLinkProcessStatus = StLinkStatus;
    s.pfunLinkSendBuffer = StLinkSend;
    s.pfunNatGetLocalIP = StNatIp;
    s.pfunOldLanProc = StOldLan;
    s.pfunLocalLanSearchDevice = StLanSearch;
    s.pfunPeerProcStatus = StPeerStatus;
    s.pfunP2PSlotProc = StP2P;
    s.pfunOldSlotProc = StOldSlot;
    s.pfunUpdateProc = StUpdate;
    s.pfunP2PSlotSend = StP2PSend;
    s.pfunStreamChannelSend = StStreamSend;
    s.pfunOldSlotSend = StOldSend;
    s.pfunPeerDestroy = StPeerDestroy;
    s.pfunP2PSlotDestroy = StP2PDestroy;
    s.pfunStreamChannelDestroy = StStreamDestroy;
    s.pfunOldSlotDestroy = StOldSlotDestroy;
    s.pfunLocalLanDestroy = StLanDestroy;
    s.pfunNatDestroy = StNatDestroy;
    s.pfunLinkDestroy = StLinkDestroy;
    TrasBase_FillSteps(&s);
}

void RemoveSteps() { TrasBase_ClearSteps(); }

void InstallWaits(int selectResult) {
    // Stored before the waits are installed, so the first select already sees it. The same number
    // is returned until the next InstallWaits.
    g_iSelectResult = selectResult;
    stru_TRAS_WAITS w = {WaitSleep, WaitSelect};
    TrasBase_SetWaits(&w);
}

void RemoveWaits() { TrasBase_SetWaits(nullptr); }

void InstallModules(const std::set<std::string> &failStart) {
    {
        std::lock_guard<std::mutex> lock(g_stateMutex);
        // Replaces the whole set, so names left over from an earlier test, whose module was never
        // started, cannot make a start fail now.
        g_failStart = failStart;
    }
    RegisterAll(std::make_integer_sequence<int, NQ_MOD_COUNT>{});
}

void RestoreModules() {
    for (int i = 0; i < NQ_MOD_COUNT; ++i) {
        // Three modules get their real descriptors back and all other numbers are registered with
        // null. A module that gains a real descriptor needs a branch here, or it stays without one
        // after a test has used InstallModules.
        const stru_NQ_MODULE *pstruReal = i == NQ_MOD_TRANSPORT ? TrasModule_Descriptor()
                                          : i == NQ_MOD_LINK    ? TrasLink_ModuleDescriptor()
                                          : i == NQ_MOD_CFG     ? CfgModule_Descriptor()
                                                                : nullptr;
        NqCore_RegisterModule(i, pstruReal, nullptr);
    }
}

// ---- LogCapture ----

LogCapture::LogCapture() { Quil_LogSetSink(&LogCapture::Sink, this); }

// Clears the sink instead of restoring an earlier one, so captures do not nest: when an inner one
// ends, an outer one receives no more lines. The reset matters because the log holds a raw pointer
// to this object.
LogCapture::~LogCapture() { Quil_LogSetSink(nullptr, nullptr); }

// The log takes a plain function and a user pointer, so this is static and gets its object back
// from pvUser. The line is copied at once and its level is dropped.
void LogCapture::Sink(void *pvUser, int /*iLevel*/, const char *pcLine) {
    auto *self = static_cast<LogCapture *>(pvUser);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    self->m_lines.emplace_back(pcLine);
}

std::vector<std::string> LogCapture::Lines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

// Takes no lock of its own, because CountOf locks the same mutex and locking it twice would
// deadlock.
bool LogCapture::Contains(const std::string &text) { return CountOf(text) > 0; }

size_t LogCapture::CountOf(const std::string &text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const std::string &l : m_lines) {
        // Counts lines, not occurrences: a line containing the text twice adds 1.
        n += l.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

void LogCapture::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}

}  // namespace nqfake
