/*
 * The configuration task as the transport reaches it: the link address record it keeps, the redirect flag on which
 * it asks the platform for its domain information, and the add-device machine. The cfg module fills the slots when it
 * initialises (CfgTask_FillSlots); until then each call takes its failure path (-1 or nothing done) and logs that once.
 *
 * Its hook: the cfg module's start step stores Cfg_PushRecvNetMsg (type PFUN_TRAS_MSG_HOOK, transport/tras_base.h)
 * as the context's pfunCfgHook and registers channel-data type 6. The hook receives the sender name; the
 * configuration task takes group and account notices only from "link_server" and drops them from any device.
 */
#ifndef CFG_SEAM_H
#define CFG_SEAM_H

#include <stdint.h>

#include "kesta.h"

#ifdef __cplusplus
extern "C" {
#endif

/* States of the add-device machine. */
#define CFG_ADDDEV_STATE_DONE 4

struct stru_CFG_PEERDEV_NODE;

typedef struct stru_CFG_TASK_SLOTS {
    int (*pfunSetLinkSvrAddr)(const char *pcIpv4, const char *pcIpv6, uint16_t usPort, const char *pcDomain);
    void (*pfunSetRedirectFlag)(uint8_t ucFlag);
    int (*pfunSetAddDevState)(int iState);
} stru_CFG_TASK_SLOTS;

/* Fills the table (NULL entries stay empty); NULL empties it. */
void CfgTask_FillSlots(const stru_CFG_TASK_SLOTS *pstruSlots);
/* Fills only the non-NULL entries, leaving the others as they are: the account side fills the link address and the
 * redirect flag, the configuration task the add-device state. */
void CfgTask_MergeSlots(const stru_CFG_TASK_SLOTS *pstruSlots);

/* Stores the link address (IPv4 and IPv6 at most 64 characters, domain at most 260) and sets the platform-address
 * flag when any differs; 0, or -1 without the module. */
int Cfg_SetLinkSvrAddr(const char *pcIpv4, const char *pcIpv6, uint16_t usPort, const char *pcDomain);
/* Sets or clears the redirect flag; while set and the link runs, the task sends "4174" once. */
void Cfg_SetRedirectFlag(uint8_t ucFlag);
/* Puts the add-device machine into a state (4: done); 0, or -1 without the module. */
int Cfg_SetAddDevState(int iState);
/* The configuration task's applier of a change answer's BODY, set apart from the table (NULL clears it). */
typedef int (*PFUN_CFG_PARSE_ITEMS)(struct stru_CFG_PEERDEV_NODE *pstruNode, const ST_KESTA_JSON *pstruBody);
void CfgTask_SetItemApplier(PFUN_CFG_PARSE_ITEMS pfunApplier);
/* Applies the items of a change answer's BODY to the node (the node mutex is not held by the caller); 0, or -1
 * without the applier. */
int Cfg_ParsePeerCfgItems(struct stru_CFG_PEERDEV_NODE *pstruNode, const ST_KESTA_JSON *pstruBody);

#ifdef __cplusplus
}
#endif

#endif /* CFG_SEAM_H */
