/*
 * Runs the peer part against fakes and lets a test act as the remote side of a connection. SetUp
 * fills the slot tables of the neighbouring modules with functions that answer from static lists
 * or write each call down as text, and TearDown empties them again. Device() keeps the fake group
 * data and the peer nodes in step, and Slot() wraps one end of a socket pair. Feed() carries bytes
 * from the far end into a slot, Drain() carries queued output back and cuts it into frames. The
 * lists are shared by all tests of the process, so SetUp has to clear them.
 */
#include "peer_fixture.h"

#include <fcntl.h>

#include <cstring>
#include <sstream>

#include "account/account_seam.h"
#include "cfg/devcfg_seam.h"
#include "cmd/cmd_seam.h"
#include "event/event_seam.h"
#include "nvrcfg/nvrcfg_seam.h"
#include "transport/peer_seam.h"

using nqfake::Calls;

namespace peertest {

// Function-local statics, because the fakes below are plain functions with no fixture object
// through which to reach the data.
std::vector<GroupDev> &Groups() {
    static std::vector<GroupDev> g;
    return g;
}
std::vector<std::string> &StatusLines() {
    static std::vector<std::string> v;
    return v;
}
std::vector<std::string> &P2pLines() {
    static std::vector<std::string> v;
    return v;
}

std::set<std::string> &ChargeDevices() {
    static std::set<std::string> s;
    return s;
}

namespace {

// The view borrows the strings of the entry, so its pointers hold only as long as that entry is
// unchanged, and a visitor must not add to or clear Groups() during the walk. Returns the number
// of entries, 0 for none.
int ForEachGroupDevice(PFUN_CFG_GROUP_DEV_VISIT pfunVisit, void *pvUser) {
    for (const GroupDev &d : Groups()) {
        stru_CFG_GROUP_DEV_VIEW v = {d.gid.c_str(), d.did.c_str(), d.secret.c_str(), d.ctei.c_str(),
                                     d.presence,    d.groupUsed,   d.deviceUsed,  ""};
        pfunVisit(&v, pvUser);
    }
    return static_cast<int>(Groups().size());
}
int SetSyncFlag(const char *gid, int flag) {
    Calls().Add("Cfg_SetGroupSyncFlag(" + std::string(gid) + "," + std::to_string(flag) + ")");
    return 0;
}
int CanUse(const char *name, const char *gid, uint32_t ov, int32_t ap, int usable) {
    Calls().Add("Cfg_SetPeerDevCanUseStatus(" + std::string(name) + "," + gid + "," + std::to_string(ov) + "," +
                std::to_string(ap) + "," + std::to_string(usable) + ")");
    return 0;
}
int HasCharge(const char *did) { return ChargeDevices().count(did) ? 1 : 0; }
int NvrStatus(const char *name, int status) {
    Calls().Add("cfg_OnPeerDeviceStatusChange(" + std::string(name) + "," + std::to_string(status) + ")");
    return 0;
}
int NewEvent(const char *did, uint32_t type, uint32_t event) {
    Calls().Add("Event_NotifyNewIotEvent(" + std::string(did) + "," + std::to_string(type) + "," +
                std::to_string(event) + ")");
    return 0;
}
// Records the full length but at most 16 bytes of content: a 20-byte message shows 20 followed by
// its first 16 bytes.
int CustomData(const char *did, const uint8_t *data, uint32_t len) {
    Calls().Add("Cmd_RecvCustomData(" + std::string(did) + "," + std::to_string(len) + "," +
                std::string(reinterpret_cast<const char *>(data), len > 16 ? 16 : len) + ")");
    return 0;
}
void OnStatus(const char *gid, const char *name, uint32_t status) {
    StatusLines().push_back(std::string(gid) + "|" + name + "|" + std::to_string(status));
}
void OnP2p(const char *did, uint32_t st, uint32_t local, uint32_t peer) {
    P2pLines().push_back(std::string(did) + "|" + std::to_string(st) + "|" + std::to_string(local) + "|" +
                         std::to_string(peer));
}

}  // namespace

// Tras_Destroy comes first to drop what an earlier test may have left. The fakes, callbacks and
// clock are in place before Tras_Init, so whatever it calls already meets them.
void PeerTest::SetUp() {
    Tras_Destroy();
    nqfake::InstallSeams();
    TrasPeer_Install();
    stru_ACCOUNT_GROUP_SLOTS g = {ForEachGroupDevice, SetSyncFlag};
    AccountGroup_FillSlots(&g);
    stru_DEVCFG_PEER_SLOTS d = {CanUse, HasCharge};
    DevCfg_FillPeerSlots(&d);
    stru_NVRCFG_PEER_SLOTS v = {NvrStatus};
    NvrCfg_FillPeerSlots(&v);
    stru_EVENT_PEER_SLOTS e = {NewEvent};
    Event_FillPeerSlots(&e);
    stru_CMD_PEER_SLOTS c = {CustomData};
    Cmd_FillPeerSlots(&c);
    NQ_SetDeviceStatusCbFunc(OnStatus, 7);
    NQ_SetDeviceP2pResultCbFunc(OnP2p);
    Groups().clear();
    ChargeDevices().clear();
    StatusLines().clear();
    P2pLines().clear();
    nqfake::GetState().userToken = "UserToken0123456789abcdef";
    // Time and tick start from fixed values, so timeouts measured on this clock depend on how far
    // a test advances it.
    Quil_TestClockSet(1700000000000LL);
    Quil_TestClockSetTick(1000000);
    ASSERT_EQ(0, Tras_Init());
    ASSERT_NE(nullptr, TrasBase_GetBase());
    Tras_SetNetType(1);
    // Done after the net type is set, so that a test does not begin with a network change waiting
    // to be processed.
    TRAS_FLAG_SET(TrasBase_GetBase()->ucNetChange, 0);
    // Forgets the calls recorded during the set-up, so that a test counts its own only.
    Calls().Clear();
}

// The transport is destroyed while the fakes are still installed, as its destroy steps may call
// them. Only then are the tables emptied and the test's descriptors closed.
void PeerTest::TearDown() {
    Tras_Destroy();  // the peer part's destroy steps free nodes and slots
    NQ_SetDeviceStatusCbFunc(nullptr, 0);
    NQ_SetDeviceP2pResultCbFunc(nullptr);
    AccountGroup_FillSlots(nullptr);
    DevCfg_FillPeerSlots(nullptr);
    NvrCfg_FillPeerSlots(nullptr);
    Event_FillPeerSlots(nullptr);
    Cmd_FillPeerSlots(nullptr);
    TrasPeer_Uninstall();
    nqfake::RemoveSeams();
    Quil_TestClockReset();
    for (int fd : m_fds) {
        close(fd);
    }
}

// The group entry goes in before the node is updated, so a walk over the group data finds the
// device too. A second call with the same DID and another GID adds a second entry, which puts the
// device into two groups.
stru_TRAS_PEER_NODE *PeerTest::Device(const char *pcDid, const char *pcGid, uint8_t ucPresence) {
    GroupDev d;
    d.gid = pcGid;
    d.did = pcDid;
    d.presence = ucPresence;
    Groups().push_back(d);
    TrasPeer_UpdateNodeInf(pcGid, pcDid, "", ucPresence, 0, 0);
    return TrasPeer_FindNode(pcDid);
}

// sv[0] goes to the slot, sv[1] to the test, and only sv[1] is listed for closing in TearDown. If
// no pair can be made, the result is null and *piFar keeps its value.
stru_TRAS_SLOT *PeerTest::Slot(stru_TRAS_PEER_NODE *n, uint8_t ucType, int *piFar) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
        return nullptr;
    }
    // Both ends must not block: ReadAll() stops at the first read without data, and a receive step
    // on an idle slot has to return.
    fcntl(sv[0], F_SETFL, O_NONBLOCK);
    fcntl(sv[1], F_SETFL, O_NONBLOCK);
    m_fds.push_back(sv[1]);
    *piFar = sv[1];
    stru_QUIL_ADDR a = {};
    // The socket pair has no IP address, so the slot is given one to carry as its peer.
    Quil_InetAddr("127.0.0.2", 15668, &a);
    stru_TRAS_SLOT *s = TrasP2PSlot_NewTcp(sv[0], &a);
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    p->ucConn = TRAS_CONN_CONNECTED;
    p->ucType = ucType;
    if (n != nullptr) {
        std::snprintf(p->acPeerDid, sizeof(p->acPeerDid), "%s", n->acDid);
        p->pstruOwner = n;
        p->ucHasPeer = 1;
        p->ucEntity = n->ucEntity;
    }
    return s;
}

// Sets the tested state and lets the real state machine take the last step, so that whatever this
// step does for the owning node happens as well.
stru_TRAS_SLOT *PeerTest::AliveSlot(stru_TRAS_PEER_NODE *n, uint8_t ucType, int *piFar, int64_t llNow) {
    stru_TRAS_SLOT *s = Slot(n, ucType, piFar);
    TrasSlot_Part(s)->ucState = TRAS_SLOT_ST_TESTED;
    TrasP2PSlot_ProcTcpState(s, llNow);
    return s;
}

std::vector<uint8_t> PeerTest::ReadAll(int iFar) {
    std::vector<uint8_t> out;
    uint8_t buf[8192];
    for (;;) {
        ssize_t n = read(iFar, buf, sizeof(buf));
        if (n <= 0) {
            break;
        }
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

std::vector<Frame> PeerTest::Drain(stru_TRAS_SLOT *s, int iFar) {
    std::vector<uint8_t> bytes;
    // Flushing and reading take turns because the socket buffer may hold less than the queue. The
    // loop ends when a flush sends nothing and reports no more, or after 64 turns.
    for (int i = 0; i < 64; ++i) {
        int iMore = 0;
        int n = TrasP2PSlot_Flush(s, &iMore);
        std::vector<uint8_t> got = ReadAll(iFar);
        bytes.insert(bytes.end(), got.begin(), got.end());
        if (n <= 0 && !iMore) {
            break;
        }
    }
    std::vector<Frame> frames;
    size_t i = 0;
    while (i + 8 <= bytes.size()) {
        Frame f;
        f.ucClass = bytes[i + 2];
        f.ucCmd = bytes[i + 3];
        // The length is big-endian: 0x01 0xF8 is 504, so the next frame starts 512 bytes on.
        size_t len = (static_cast<size_t>(bytes[i + 4]) << 8) | bytes[i + 5];
        f.ucEnc = bytes[i + 6];
        // An incomplete frame at the end is left out of the result, and its bytes are already
        // consumed, so a later Drain() will not see them.
        if (i + 8 + len > bytes.size()) {
            break;
        }
        f.body.assign(bytes.begin() + static_cast<long>(i) + 8, bytes.begin() + static_cast<long>(i + 8 + len));
        frames.push_back(f);
        i += 8 + len;
    }
    return frames;
}

void PeerTest::Feed(stru_TRAS_SLOT *s, int iFar, const std::vector<uint8_t> &bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        // At most 2048 bytes are written before the slot reads, so that a long input does not fill
        // the socket: 5000 bytes go as 2048, 2048 and 904.
        size_t chunk = bytes.size() - off < 2048 ? bytes.size() - off : 2048;
        ssize_t n = write(iFar, bytes.data() + off, chunk);
        if (n <= 0) {
            break;
        }
        off += static_cast<size_t>(n);
        TrasP2PSlot_TcpRecv(s);
    }
    // Runs even for empty input, which lets a test trigger a receive step alone, for example after
    // closing the far end.
    TrasP2PSlot_TcpRecv(s);
}

// The mark has to come between sending and processing: a slot closed by the send step then already
// counts as seen by the receive side when the state machine looks at it.
void PeerTest::SlotSteps(int64_t llNow, int iTimes) {
    for (int i = 0; i < iTimes; ++i) {
        TrasBase_SendP2PSlots();
        MarkReceiveSawClose();
        TrasBase_ProcP2PSlots(llNow);
    }
}

void PeerTest::MarkReceiveSawClose() {
    // The receive thread's mark, as its registration gives it.
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    // The list is walked under its mutex, and a slot without a P2P part is passed over.
    Quil_MutexLock(b->hP2PSlotListMutex);
    stru_QUIL_LIST_ITER it;
    for (auto *s = static_cast<stru_TRAS_SLOT *>(Quil_ListLoopHead(&b->struP2PSlots, &it)); s != nullptr;
         s = static_cast<stru_TRAS_SLOT *>(Quil_ListLoopNext(&b->struP2PSlots, &it))) {
        stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
        if (p != nullptr && p->ucState == TRAS_SLOT_ST_CLOSED) {
            p->ucRecvSawClose = 1;
        }
    }
    Quil_MutexUnLock(b->hP2PSlotListMutex);
}

// The length field has 16 bits, high byte first, so it describes bodies up to 65535 bytes. A body
// of 56 bytes gives 0x00 0x38.
std::vector<uint8_t> MakeFrame(uint8_t ucClass, uint8_t ucCmd, const std::string &body, uint8_t ucEnc) {
    std::vector<uint8_t> f(8 + body.size());
    const uint8_t aucHead[8] = {0x23, 0x24, ucClass, ucCmd, static_cast<uint8_t>(body.size() >> 8),
                                static_cast<uint8_t>(body.size() & 0xFF), ucEnc, 0};
    std::memcpy(f.data(), aucHead, sizeof(aucHead));
    if (!body.empty()) {
        std::memcpy(f.data() + 8, body.data(), body.size());
    }
    return f;
}

// Follows the path one name at a time, so "BODY.TCPPort" looks up BODY and then TCPPort in it.
// Text that does not parse gives "<absent>" like a missing member, and a member that is not a
// string gives "<object>" whatever its type.
std::string JsonText(const std::vector<uint8_t> &body, const std::string &path) {
    ST_KESTA_JSON *o = Kesta_Json_ParseWithLength(reinterpret_cast<const char *>(body.data()), body.size());
    const ST_KESTA_JSON *cur = o;
    std::stringstream ss(path);
    std::string part;
    while (cur != nullptr && std::getline(ss, part, '.')) {
        cur = Kesta_Json_GetObjectItem(cur, part.c_str());
    }
    std::string out = "<absent>";
    const char *pc = nullptr;
    if (cur != nullptr && Kesta_Json_GetString(cur, &pc) == 0) {
        out = pc;
    } else if (cur != nullptr) {
        out = "<object>";
    }
    // The text has been copied into out by now. cur points into this tree and must not be used
    // after it.
    Kesta_Json_Delete(o);
    return out;
}

}  // namespace peertest
