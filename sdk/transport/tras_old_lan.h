/*
 * The legacy LAN protocol: the old-protocol LAN record (TCP listener, UDP socket, broadcast rounds), the search and
 * direct datagrams (256 bytes to UDP 5564) and the devices' search answers. Runs on the processing thread; the
 * record lives from its first use to the transport's destruction.
 */
#ifndef TRAS_OLD_LAN_H
#define TRAS_OLD_LAN_H

#include <stdint.h>

#include "transport/tras_base.h"

extern "C" {

#define TRAS_OLD_LAN_TCP_PORT 9001
#define TRAS_OLD_LAN_UDP_PORT 5584
#define TRAS_OLD_LAN_UDP_PORT2 5586
#define TRAS_OLD_LAN_DEVICE_PORT 5564
#define TRAS_OLD_LAN_DGRAM 256
#define TRAS_OLD_LAN_UPDATE_PORT 6785 /* devices' update discovery */
/* An answer must reach the end of its CTEI field. */
#define TRAS_OLD_LAN_ANSWER_MIN 76

typedef struct stru_TRAS_OLD_LAN {
    uint8_t ucUdpState; /* 1 open needed, 2 open, 4 failed (retried after more than 5 s) */
    uint8_t ucBroadcastPending;
    uint8_t ucTcpState;
    uint32_t uiHostCounter; /* first host of the next broadcast round: 0, 130, then done */
    uint16_t usUdpPort;
    uint16_t usTcpPort;
    int64_t llStateTime;
    int iUdpSock;
    int iTcpSock;
} stru_TRAS_OLD_LAN;

/* The record, made on first use (TCP port 9001, sockets -1, both open steps due); NULL without memory. */
stru_TRAS_OLD_LAN *TrasOldLan_Get(void);
/* Tests: the first listening port and the devices' UDP port of the next record (9001 and 5564 by default). */
void TrasOldLan_SetPorts(uint16_t usTcpPort, uint16_t usDevicePort);
/* One step: sockets opened when due, a pending broadcast round sent; 0, or -1 without a record or context. */
int TrasOldLan_Proc(int64_t llNow);
/* One search round to the hosts of the record's host counter on every local IPv4 network, then the limited
 * broadcast; -1 without a user token. */
int TrasOldLan_SendBroadcast(void);
/* The direct datagram to one device IP; -1 without a user token. */
int TrasOldLan_SendDirect(const char *pcIp);
/* The update discovery round: hosts 1..254 of every local IPv4 network and the limited broadcast, UDP port 6785;
 * -1 without a context or a user token. */
int TrasOldLan_SendUpdateDiscovery(void);
/* One received datagram; answers other than search (0x10) and QR (0x40) are ignored (-1). */
int TrasOldLan_ProcDatagram(const uint8_t *pucData, uint32_t uiLen, const stru_QUIL_ADDR *pstruFrom);
/* A search answer (at least TRAS_OLD_LAN_ANSWER_MIN bytes): the node of its own DID gets the device's local TCP
 * address and OVFlag 1; 0, or -1 when nothing changed. */
int TrasOld_ProcLansearch(const uint8_t *pucData, const stru_QUIL_ADDR *pstruFrom);
/* Network change: both sockets reopened and a search due. */
void TrasOldLan_NetChange(void);
/* Closes the sockets and frees the record. */
void TrasOldLan_Destroy(void);
/* Fills the LAN entries of the peer seam, the LAN steps and the base select part; Uninstall also frees the record. */
void TrasOldLan_Install(void);
void TrasOldLan_Uninstall(void);
}

#endif /* TRAS_OLD_LAN_H */
