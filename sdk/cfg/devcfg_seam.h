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

/* ---- what the store reads from its neighbours ----
 * Each neighbour sets only its own source (NULL clears it): the group store the presence of a device in its group,
 * the account side the application's language, the media engine the production-line flag. Until one is set the store
 * reads presence 0 (not asleep), language 0 and production flag 0. */
typedef int (*PFUN_DEVCFG_GROUP_PRESENCE)(const char *pcGroupId, const char *pcDid); /* 1 online, 2 off, 3 asleep */
typedef int (*PFUN_DEVCFG_VALUE)(void);
void DevCfg_SetGroupPresenceSource(PFUN_DEVCFG_GROUP_PRESENCE pfunSource);
void DevCfg_SetLanguageSource(PFUN_DEVCFG_VALUE pfunSource);
void DevCfg_SetProductFlagSource(PFUN_DEVCFG_VALUE pfunSource);
/* The presence of the device in the group (0 when unknown). */
int DevCfg_GetGroupPresence(const char *pcGroupId, const char *pcDid);
/* The language number of NQ_SetLocalLanguage (0 when unknown). */
int DevCfg_GetLanguage(void);
/* The production-line flag of NQ_SetWorkInProduct (0 when unknown). */
int DevCfg_GetProductFlag(void);

#ifdef __cplusplus
}
#endif

#endif /* DEVCFG_SEAM_H */
