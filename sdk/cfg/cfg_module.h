/*
 * The cfg module's one entry in the life-cycle table (NQ_MOD_CFG), shared by three parts that land apart: the
 * device configuration store, the account side and the configuration task. Each part hands its own steps to
 * CfgModule_SetPart, so none of them replaces another's.
 *
 * Order: init and start run the parts from CFG_PART_DEVCFG up (the device list exists before the group store makes
 * nodes in it, and both before the task runs); stop and destroy run them the other way round. An init or start that
 * fails undoes the parts already done in that call, so the module is either wholly up or wholly down.
 */
#ifndef CFG_MODULE_H
#define CFG_MODULE_H

#include "transport/nq_core.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum en_CFG_PART {
    CFG_PART_DEVCFG = 0, /* device configuration store: the device list and its files */
    CFG_PART_ACCOUNT,    /* accounts: owner and core files, group store, callbacks */
    CFG_PART_TASK,       /* configuration task: cfg_task's thread and its hooks */
    CFG_PART_COUNT
} en_CFG_PART;

/* Puts a part's steps (copied; pcName may be NULL) into the cfg entry, NULL takes them out. Safe from static
 * initialisers in any order. 0, or -1 for an unknown part. */
int CfgModule_SetPart(int iPart, const stru_NQ_MODULE *pstruPart);

/* The cfg entry as registered in the life-cycle table (tests that replace it put it back with this). */
const stru_NQ_MODULE *CfgModule_Descriptor(void);

#ifdef __cplusplus
}
#endif

#endif /* CFG_MODULE_H */
