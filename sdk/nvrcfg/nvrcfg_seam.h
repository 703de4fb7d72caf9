/*
 * The recorder-channel configuration manager as the transport reaches it: the channel status changes and the
 * configuration load tasks that the platform's custom notices ask for. The manager fills the slots when it
 * initialises (NvrCfg_FillSlots); until then each call gives -1 and logs that once.
 */
#ifndef NVRCFG_SEAM_H
#define NVRCFG_SEAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct stru_NVRCFG_SLOTS {
    int (*pfunOnSubDeviceStatusChange)(const char *pcDid, int iChannel, int iState, uint64_t ullTime);
    int (*pfunAddLoadConfigTask)(const char *pcDid, int iChannel, uint32_t uiKind, int iMaxTries);
} stru_NVRCFG_SLOTS;

/* Fills the table (NULL entries stay empty); NULL empties it. */
void NvrCfg_FillSlots(const stru_NVRCFG_SLOTS *pstruSlots);

/* A recorder channel's state changed (state, status-change or offline time in seconds): posted to the manager's
 * update thread; 0, or -1 when it can't be posted or without the module. */
int cfg_OnSubDeviceStatusChange(const char *pcDid, int iChannel, int iState, uint64_t ullTime);
/* Queues a load task for (recorder, channel, configuration kind) with at most iMaxTries attempts; 0, or a negative
 * value when it can't be queued or without the module. */
int cfg_AddLoadConfigTask(const char *pcDid, int iChannel, uint32_t uiKind, int iMaxTries);

/* ---- the recorder status report of the peer module ---- */

typedef struct stru_NVRCFG_PEER_SLOTS {
    int (*pfunOnPeerDeviceStatusChange)(const char *pcName, int iStatus);
} stru_NVRCFG_PEER_SLOTS;

/* Fills the table (NULL entries stay empty); NULL empties it. */
void NvrCfg_FillPeerSlots(const stru_NVRCFG_PEER_SLOTS *pstruSlots);
/* A device's reachability changed (5 usable, else its presence); 0, or -1 without the module. */
int cfg_OnPeerDeviceStatusChange(const char *pcName, int iStatus);

#ifdef __cplusplus
}
#endif

#endif /* NVRCFG_SEAM_H */
