// The UPnP mapping of the LAN listener: requested through kesta, renewed hourly (the lease is two hours), and
// removed at NQ_Stop and at a network change, so no mapping outlives the SDK that needed it.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "kesta.h"
#include "transport/tras_lan.h"
#include "transport/tras_peer.h"

namespace {

constexpr auto kRemoveWait = std::chrono::seconds(3);

std::mutex g_removeMutex;
std::condition_variable g_removeCv;
uint32_t g_uiRemoveDone = 0;  // removals answered so far, under g_removeMutex
uint32_t g_uiRemoveAsked = 0;

void OnMapped(int iResult, const char *pcLanAddr, const char *pcExtAddr, int iExtPort, int iInPort,
              uint32_t /*uiUser*/) {
    PEER_LOG(QUIL_LOG_INFO, "upnp map result %d lan %s ext %s:%d", iResult, pcLanAddr, pcExtAddr, iExtPort);
    TrasLocalLan_UpnpCallback(iResult, pcLanAddr, pcExtAddr, static_cast<uint16_t>(iInPort),
                              static_cast<uint16_t>(iExtPort));
}

void OnRemoved(int iResult, const char *, const char *, int iExtPort, int, uint32_t uiTicket) {
    PEER_LOG(QUIL_LOG_INFO, "upnp unmap result %d port %d", iResult, iExtPort);
    std::lock_guard<std::mutex> lock(g_removeMutex);
    if (uiTicket > g_uiRemoveDone) {
        g_uiRemoveDone = uiTicket;
    }
    g_removeCv.notify_all();
}

}  // namespace

void TrasLocalLan_RequestUpnp(stru_TRAS_LOCAL_LAN *l) {
    if (Kesta_UpnpDetectAndPortForward("TCP", l->usLocalTcpPort, l->usLocalTcpPort, 0, OnMapped) != 1) {
        PEER_LOG(QUIL_LOG_WARN, "upnp request for port %u not started", l->usLocalTcpPort);
    }
}

void TrasLocalLan_RemoveUpnp(stru_TRAS_LOCAL_LAN *l, int iWait) {
    if (l == nullptr) {
        return;
    }
    uint16_t usPort = l->usMappedPort.exchange(0);
    l->ucUpnpMapped = 0;
    if (usPort == 0) {
        return;
    }
    uint32_t uiTicket = 0;
    {
        std::lock_guard<std::mutex> lock(g_removeMutex);
        uiTicket = ++g_uiRemoveAsked;
    }
    if (Kesta_UpnpRemovePortForward("TCP", usPort, uiTicket, OnRemoved) != 1 || !iWait) {
        return;
    }
    std::unique_lock<std::mutex> lock(g_removeMutex);
    g_removeCv.wait_for(lock, kRemoveWait, [uiTicket] { return g_uiRemoveDone >= uiTicket; });
}
