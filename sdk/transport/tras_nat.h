/* NAT detection: the local IP text and probe port range, the detect-server lookup (2010), the NAT tests from a UDP
 * probe to the server's two ports (201A/201B), the cone check (201C/2020), and the probes that give peers their UDP
 * sockets. Runs on TrasBaseProcThread; probe sockets are read in its select. */
#ifndef TRAS_NAT_H
#define TRAS_NAT_H

#include <atomic>
#include <cstdint>

#include "kesta.h"
#include "transport/tras_frame.h"

#define TRAS_NAT_TYPE_UNKNOWN 0
#define TRAS_NAT_TYPE_CONE 1
#define TRAS_NAT_TYPE_SYMMETRIC 2
#define TRAS_NAT_BASE_PORT 12086

typedef struct stru_TRAS_NAT_PROBE {
    uint8_t ucOwnTest;    /* 1 for the SDK's own test probe */
    uint8_t ucCheckState; /* 0 none, 1 test sent, 2 answered */
    uint16_t usAddrType;  /* QUIL_AF_INET or QUIL_AF_INET6 */
    uint16_t usLocalPort;
    uint16_t usMappedPort; /* "Port" of the last answer */
    uint32_t uiReqSeqId;
    int64_t llLastCheck; /* seconds */
    int iSock;           /* UDP, -1 when closed */
} stru_TRAS_NAT_PROBE;

typedef struct stru_TRAS_NAT_CTX {
    std::atomic<uint8_t> ucNatType;  /* read by the peer threads for net info and status reports */
    std::atomic<uint8_t> ucConeType; /* 0 unknown, 3 cone before the cone test, 1 "Type" 1, 2 otherwise */
    uint8_t ucLocalIpDue;
    uint8_t ucLookupState; /* 0 idle, 1 request due, 2 requested, 3 failed, 4 answered */
    uint8_t ucTestAttempts;
    uint8_t ucServerKnown;
    uint8_t ucTestState; /* 0..7 */
    uint8_t ucConeAttempts;
    uint16_t usBasePort;
    uint32_t uiLookupSeqId;
    char acServerIp[64];
    char acServerDomain[260];
    uint16_t usPort1;
    uint16_t usPort2;
    char acSvrToken[64];
    char acLocalIp[64];
    char acNatIp[64];
    int64_t llLookupTime;
    int64_t llTestTime;
    stru_TRAS_NAT_PROBE *pstruTestProbe;
    stru_TRAS_ENC_INFO struEnc;
} stru_TRAS_NAT_CTX;

/* The context, made on first use (base port 12086, local IP due, lookup due). */
stru_TRAS_NAT_CTX *TrasNat_Get(void);
/* NAT step of the processing pass (llNow seconds): local IP, lookup, test. */
void TrasNat_GetLocalIP(int64_t llNow);
void TrasNat_GetNatServer(stru_TRAS_NAT_CTX *pstruCtx, int64_t llNow);
/* Answer of 2010 (runs on TrasBaseProcThread): 0, or -1 for a stale SEQID. Frees the JSON. */
int TrasNat_ParseGetNatSvrRsp(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg);
void TrasNat_CheckNatType(stru_TRAS_NAT_CTX *pstruCtx, int64_t llNow);
/* Sends 201A from the probe to Port1 (iPortChoice 0) or Port2 (1): 0, or -1 when there is nowhere to send. */
int TrasNat_CheckNat(stru_TRAS_NAT_PROBE *pstruProbe, int iPortChoice, int64_t llNow);
int TrasNat_SendConeCheck(stru_TRAS_NAT_PROBE *pstruProbe, int64_t llNow);
/* A probe with a UDP socket bound in the probe port range, or NULL. */
stru_TRAS_NAT_PROBE *TrasNat_CreatNatHole(void);
/* Closes the probe's socket and frees it; NULL is ignored. */
void TrasNat_FreeProbe(stru_TRAS_NAT_PROBE *pstruProbe);
/* Reads one datagram from the probe's socket and handles it: 0, or -1 after a receive error (socket closed). */
int TrasNat_HolePortRecv(stru_TRAS_NAT_PROBE *pstruProbe);
/* Handles one datagram from the detect server that arrived on the probe. */
void TrasBase_OnPortHoleUDPRecv(stru_TRAS_NAT_PROBE *pstruProbe, uint8_t *pucData, uint32_t uiLen);
/* Forgets addresses and results after a network change. */
void TrasNat_NetChange(void);
/* Frees the test probe and the cipher context (the SDK's destruction). */
void TrasNat_Destroy(void);
/* This side's NAT and cone type for net info and status reports. */
uint8_t TrasNat_LocalNatType(void);
uint8_t TrasNat_LocalConeType(void);
/* Fills the transport steps and the base select part; called once when the transport initialises. */
void TrasNat_Install(void);

#endif /* TRAS_NAT_H */
