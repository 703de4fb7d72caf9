/*
 * Device configuration nodes as the transport reaches them. The configuration store fills the slots when it
 * initialises (DevCfg_FillSlots); until then every device reads as "no node" and that is logged once.
 */
#ifndef DEVCFG_SEAM_H
#define DEVCFG_SEAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct stru_DEVCFG_SLOTS {
    int (*pfunGetAwakeAbility)(const char *pcDid, uint8_t *pucAwake);
    int (*pfunGetOldDevFlag)(const char *pcDid);
} stru_DEVCFG_SLOTS;

/* Fills the table (NULL entries stay empty); NULL empties it. */
void DevCfg_FillSlots(const stru_DEVCFG_SLOTS *pstruSlots);

/* The device's AwakeAbility into *pucAwake; 0, or -1 when the device has no node. */
int Cfg_GetDevAwakeAbility(const char *pcDid, uint8_t *pucAwake);
/* The device's OldDevFlag: 1 old binary protocol, 0 not, or no node. */
int Cfg_GetDevOldFlag(const char *pcDid);

/* ---- what the peer module reports to the device configuration nodes ---- */

typedef struct stru_DEVCFG_PEER_SLOTS {
    int (*pfunSetPeerDevCanUseStatus)(const char *pcDid, const char *pcGroupId, uint32_t uiOldFlag, int32_t iCanUse,
                                      int iUsable);
    int (*pfunHasChargeInUse)(const char *pcDid);
} stru_DEVCFG_PEER_SLOTS;

/* Fills the table (NULL entries stay empty); NULL empties it. */
void DevCfg_FillPeerSlots(const stru_DEVCFG_PEER_SLOTS *pstruSlots);
/* A device's slot became usable (iUsable 1; iCanUse 1 when it is the device's own access point) or not (0: the
 * node status becomes 4). 0, or -1 without the module or node. */
int Cfg_SetPeerDevCanUseStatus(const char *pcDid, const char *pcGroupId, uint32_t uiOldFlag, int32_t iCanUse,
                               int iUsable);
/* 1 when the device's configuration node holds at least one ChargeList package in use (relay requests then ask
 * for MediaType 1), else 0 (also without the module or node). */
int Cfg_PeerDevHasChargeInUse(const char *pcDid);

#ifdef __cplusplus
}
#endif

#endif /* DEVCFG_SEAM_H */
