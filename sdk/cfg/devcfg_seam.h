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

#ifdef __cplusplus
}
#endif

#endif /* DEVCFG_SEAM_H */
