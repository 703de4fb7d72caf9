// The peer part's entry: its seam slots, its steps in the transport loops and the slot select, installed when the
// transport initialises (the transport's own life-cycle entry runs it) and taken away at destruction, after the
// transport has freed the nodes and slots.
#include <atomic>

#include "transport/nq_core.h"
#include "transport/peer_seam.h"
#include "transport/tras_lan.h"
#include "transport/tras_nat.h"
#include "transport/tras_peer.h"

namespace {

std::atomic<bool> g_bInstalled{false};

int PeerInit(const char * /*pcWorkPath*/, const char * /*pcCachePath*/) {
    TrasPeer_Install();
    TrasNat_Install();
    return 0;
}

// The gateway's mapping of the listener goes with the SDK.
int PeerStop() {
    TrasLocalLan_RemoveUpnp(TrasLocalLan_Get(), 1);
    return 0;
}

int PeerDestroy() {
    TrasPeer_Uninstall();
    return 0;
}

const stru_NQ_MODULE kPeerModule = {"peer", PeerInit, nullptr, PeerStop, PeerDestroy};

}  // namespace

const stru_NQ_MODULE *TrasPeer_ModuleDescriptor(void) { return &kPeerModule; }

namespace {
int SendCustomData16(stru_TRAS_PEER_NODE *pstruNode, const uint8_t *pucData, uint16_t usLen) {
    return TrasPeer_DoSendCustomData(pstruNode, pucData, usLen);
}

stru_PEER_SLOTS OwnSlots() {
    stru_PEER_SLOTS struSlots = {};
    struSlots.pfunFindNode = TrasPeer_DoFindNode;
    struSlots.pfunSendMsg = TrasPeer_DoSendMsg;
    struSlots.pfunCheckNetType = TrasPeer_DoCheckNetType;
    struSlots.pfunSetAllPresenceRefresh = TrasPeer_DoSetAllPresenceRefresh;
    struSlots.pfunSetPresenceRefresh = TrasPeer_DoSetPresenceRefresh;
    struSlots.pfunGetLastProxyTime = TrasPeer_DoGetLastProxyTime;
    struSlots.pfunCloseAllP2PSlot = TrasP2PSlot_CloseAll;
    struSlots.pfunLoadDeviceList = TrasPeer_DoLoadDeviceList;
    struSlots.pfunParseGetProxyNtf = TrasPeer_DoParseGetProxyNtf;
    struSlots.pfunParsePreGetProxyNtf = TrasPeer_DoParsePreGetProxyNtf;
    struSlots.pfunGetPresence = TrasPeer_DoGetPresence;
    struSlots.pfunSendCustomData = SendCustomData16;
    struSlots.pfunSetRelayMode = TrasPeer_DoSetRelayMode;
    struSlots.pfunGetRelayMode = TrasPeer_DoGetRelayMode;
    struSlots.pfunSetNodeNeedDelFlag = TrasPeer_PostNodeNeedDelFlag;
    return struSlots;
}
}  // namespace

void TrasPeer_Install(void) {
    stru_PEER_SLOTS struSlots = OwnSlots();
    Peer_FillSlots(&struSlots);
    stru_TRAS_STEPS struSteps = {};
    struSteps.pfunPeerNetChange = TrasPeer_NetChange;
    struSteps.pfunPeerProcStatus = TrasPeer_ProcStatus;
    struSteps.pfunP2PSlotProc = TrasBase_ProcP2PSlots;
    struSteps.pfunP2PSlotSend = TrasBase_SendP2PSlots;
    struSteps.pfunPeerDestroy = TrasPeer_Destroy;
    struSteps.pfunP2PSlotDestroy = TrasP2PSlot_Destroy;
    struSteps.pfunLocalLanNetChange = TrasLocalLan_NetChange;
    struSteps.pfunLocalLanSearchDevice = TrasLocalLan_SearchDevice;
    struSteps.pfunLocalLanDestroy = TrasLocalLan_Destroy;
    TrasBase_FillSteps(&struSteps);
    if (!g_bInstalled.exchange(true)) {
        TrasBase_AddSelectPart(TRAS_SELECT_SLOT, TrasP2PSlot_RegisterSocks, nullptr);
        TrasBase_AddSelectPart(TRAS_SELECT_BASE, TrasLocalLan_RegisterSocks, nullptr);
        TrasBase_AddSelectPart(TRAS_SELECT_BASE, TrasPeer_RegisterProbeSocks, nullptr);
    }
}

void TrasPeer_Uninstall(void) {
    if (g_bInstalled.exchange(false)) {
        TrasBase_RemoveSelectPart(TRAS_SELECT_SLOT, TrasP2PSlot_RegisterSocks, nullptr);
        TrasBase_RemoveSelectPart(TRAS_SELECT_BASE, TrasLocalLan_RegisterSocks, nullptr);
        TrasBase_RemoveSelectPart(TRAS_SELECT_BASE, TrasPeer_RegisterProbeSocks, nullptr);
    }
    // Only this part's entries: the legacy module's stay in place.
    stru_PEER_SLOTS struSlots = OwnSlots();
    Peer_ClearSlots(&struSlots);
}
