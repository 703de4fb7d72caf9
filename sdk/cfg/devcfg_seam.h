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

/* What the group store reads of a device node: the device type, AwakeAbility and the sync state (0 new, 1 sync
 * wanted, 2 fetching, 3 synced, 4 unreachable). */
typedef struct stru_DEVCFG_NODE_VIEW {
    uint32_t uiDevType;
    uint8_t ucAwakeAbility;
    int iSyncState;
} stru_DEVCFG_NODE_VIEW;

typedef struct stru_DEVCFG_SLOTS {
    int (*pfunGetAwakeAbility)(const char *pcDid, uint8_t *pucAwake);
    int (*pfunGetOldDevFlag)(const char *pcDid);
    int (*pfunFindAndCreatPeerDevNode)(const char *pcGid, const char *pcDid, struct stru_DEVCFG_NODE_VIEW *pstruOut);
    int (*pfunSetPeerDevSyncState)(const char *pcDid, int iState);
    int (*pfunUnloadPeerConfig)(const char *pcDid);
    int (*pfunReqAllDevIotStatus)(void);
} stru_DEVCFG_SLOTS;

/* Fills the table (NULL entries stay empty); NULL empties it. */
void DevCfg_FillSlots(const stru_DEVCFG_SLOTS *pstruSlots);

/* The device's AwakeAbility into *pucAwake; 0, or -1 when the device has no node. */
int Cfg_GetDevAwakeAbility(const char *pcDid, uint8_t *pucAwake);
/* The device's OldDevFlag: 1 old binary protocol, 0 not, or no node. */
int Cfg_GetDevOldFlag(const char *pcDid);
/* Finds the device's node or makes it (loading its item files), with the group id when given; what the group store
 * reads of it goes to *pstruOut (may be NULL). 0, or -1 without the node. */
int Cfg_FindAndCreatPeerDevNode(const char *pcGid, const char *pcDid, stru_DEVCFG_NODE_VIEW *pstruOut);
/* Sets the sync state of the device's node; 0, or -1 when it has no node. */
int Cfg_SetPeerDevSyncState(const char *pcDid, int iState);
/* Resets the device's node, frees it for reuse and deletes the device's folder; 0 (also without a node). */
int cfg_UnloadPeerConfig(const char *pcDid);
/* Asks again for the IoT status of every loaded device; 0, or -1 without the module. */
int Cfg_ReqAllDevIotStatus(void);

#ifdef __cplusplus
}
#endif

#endif /* DEVCFG_SEAM_H */
