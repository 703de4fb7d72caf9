/*
 * Local-network search and LAN messages: the one LAN context of the SDK (UDP socket, TCP listener, search rounds,
 * UPnP mapping of the listener), run by the processing thread; the exports only set flags, send one datagram or look
 * a node up.
 */
#ifndef TRAS_LAN_H
#define TRAS_LAN_H

#include <stdint.h>

#include <atomic>
#include <mutex>

#include "nimbal.h"
#include "transport/tras_base.h"

extern "C" {

#define TRAS_LAN_UDP_PORT 17758
#define TRAS_LAN_TCP_PORT 15668
#define TRAS_LAN_PEER_PORT 16658
#define TRAS_LAN_AP_PORT 16668
#define TRAS_LAN_KEY_LEN 16
/* Lease of the UPnP mapping: renewed by the hourly request, gone by itself when the SDK is not there to renew it. */
#define TRAS_LAN_UPNP_LEASE_S 7200

typedef struct stru_TRAS_LOCAL_LAN {
    uint8_t ucUdpState; /* 1 open needed, 2 open, 4 failed */
    uint8_t ucTcpState;
    uint8_t ucSearchPending;
    uint8_t ucUpnpDue;
    std::atomic<uint8_t> ucUpnpMapped; /* written by the UPnP worker */
    uint8_t ucBroadcastCounter;
    uint16_t usUdpPort;
    uint16_t usLocalTcpPort;
    uint16_t usPeerPort;
    std::atomic<uint16_t> usUpnpExtPort;
    char acUpnpIp[64]; /* under upnpMutex */
    std::mutex upnpMutex;
    int64_t llStateTime;
    int64_t llUpnpTime;
    int iUdpSock4;
    int iTcpSock4;
    std::atomic<uint8_t> ucApCheckPending;
    std::atomic<uint32_t> uiApCheckTick;
    std::atomic<uint16_t> usMappedPort; /* the port the gateway maps now, 0 none */
} stru_TRAS_LOCAL_LAN;

/* The context, made on first use; NULL without memory. */
stru_TRAS_LOCAL_LAN *TrasLocalLan_Get(void);
/* Closes the sockets and frees the context. */
void TrasLocalLan_Destroy(void);
/* Network change: sockets closed, port back to 15668, a new search and mapping due. */
void TrasLocalLan_NetChange(void);
/* The LAN step of the processing thread at llNow seconds. */
void TrasLocalLan_SearchDevice(int64_t llNow);
/* Sends a frame to every host of each local /24 (this round's half) when iSweep is 1, then as a limited broadcast. */
void TrasLocalLan_Broadcast(stru_TRAS_LOCAL_LAN *pstruLan, const uint8_t *pucFrame, uint32_t uiLen, int iSweep);
/* One datagram received on the UDP socket (at most 512 bytes, read with its length). */
void TrasLocalLan_ParseBroadMsg(const uint8_t *pucData, uint32_t uiLen, const stru_QUIL_ADDR *pstruFrom);
/* Select registration of the processing thread: UDP socket and TCP listener. */
void TrasLocalLan_RegisterSocks(stru_TRAS_SELECT *pstruSel, void *pvOwner);
/* UPnP result (worker thread): writes the external address, port and mapped flag only. */
void TrasLocalLan_UpnpCallback(int iResult, const char *pcLanAddr, const char *pcExtIp, uint16_t usInPort,
                               uint16_t usExtPort);
/* Asks kesta to map the listener's port (tras_lan_upnp.cpp). */
void TrasLocalLan_RequestUpnp(stru_TRAS_LOCAL_LAN *pstruLan);
/* Removes the mapping made, if any (NQ_Stop, network change); iWait 1 waits up to 3 s for the gateway's answer. */
void TrasLocalLan_RemoveUpnp(stru_TRAS_LOCAL_LAN *pstruLan, int iWait);
/* The 16-character LAN key shared with the devices; 0, or -1 for another length. */
int TrasLocalLan_SetLanKey(const char *pcKey);
}

#endif /* TRAS_LAN_H */
