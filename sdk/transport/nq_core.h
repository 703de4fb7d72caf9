/*
 * SDK core: the life-cycle table that NQ_Init, NQ_Start, NQ_Stop and NQ_Destroy run, and the process-wide settings
 * with their change flags.
 *
 * Every module registers one descriptor in the table (NqCore_RegisterModule), usually from its own file at load
 * time. The four life calls run the registered modules' steps in a fixed order that is an interface between all
 * modules; modules that are not registered are skipped. The table keeps each module's init and running flags, so a
 * step runs only when its module needs it, and a start that fails leaves the running flag clear for the next
 * NQ_Start to try again.
 */
#ifndef NQ_CORE_H
#define NQ_CORE_H

#include <stdint.h>

#include "nimbal.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NQ_LOG_MODULE "NQ_TASK"
#define NQ_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, NQ_LOG_MODULE, (level), __VA_ARGS__)

/* Modules of the life-cycle table. */
typedef enum en_NQ_MODULE {
    NQ_MOD_CFG = 0,      /* account-side configuration and cfg_task */
    NQ_MOD_SSL,          /* TLS library set-up */
    NQ_MOD_CMD,          /* command task */
    NQ_MOD_CMD_OLD,      /* channel-data type 5 of the old command protocol */
    NQ_MOD_MEDIA,        /* media engine: caches, md_mng, cloud playback threads */
    NQ_MOD_TRANSPORT,    /* transport context and its three threads */
    NQ_MOD_MEDIA_SERVER, /* media-server client and MULTI_MEDIA */
    NQ_MOD_HTTP,         /* HTTP(S) client and HttpClientThread */
    NQ_MOD_LISTS,        /* the further module lists of the account side */
    NQ_MOD_DISK,         /* disk-space task DP_TASK */
    NQ_MOD_EVENT,        /* event module and Notice_Internal_Task */
    NQ_MOD_CLOUD,        /* cloud upload threads */
    NQ_MOD_BEHAVIOUR,    /* behaviour task */
    NQ_MOD_NVR,          /* recorder-channel configuration manager */
    NQ_MOD_LINK,         /* server link: its steps, select part and seam slots; its record before the threads run */
    NQ_MOD_COUNT
} en_NQ_MODULE;

/* A module's life steps; a NULL step has nothing to do for that phase. Each returns 0, or -1 when it failed (the
 * module's flag then stays as it was). pfunInit gets the two folders of NQ_Init. */
typedef struct stru_NQ_MODULE {
    const char *pcName;
    int (*pfunInit)(const char *pcWorkPath, const char *pcCachePath);
    int (*pfunStart)(void);
    int (*pfunStop)(void);
    int (*pfunDestroy)(void);
} stru_NQ_MODULE;

/* Puts a module's descriptor (copied) into the table, NULL takes it out; the old one is copied to pstruOld when
 * given. 0, or -1 for an unknown module or while the SDK is between NQ_Init and NQ_Destroy. */
int NqCore_RegisterModule(int iModule, const stru_NQ_MODULE *pstruModule, stru_NQ_MODULE *pstruOld);
/* The module's flags: bit 0 initialised, bit 1 running. */
uint32_t NqCore_GetModuleFlags(int iModule);
/* The transport's own descriptor (tests that replace the transport put it back with this). */
const stru_NQ_MODULE *TrasModule_Descriptor(void);

/* ---- settings ---- */

#define NQ_ABILITY_ADDR_LEN 256
#define NQ_AUTH_ID_LEN 32
#define NQ_APP_VERSION_LEN 32
#define NQ_REGION_LEN 32
#define NQ_SERVER_ID_LEN 32

/* Change flags of the core configuration record (read and cleared by the cfg task when it saves). */
#define NQ_FLAG_PLAT_ADDR 0x1 /* sign-in, ability platform, cache folder, link address, region, server id, ciphers */
#define NQ_FLAG_CORE_REC 0x2  /* identity, application version, OS type, SDK version */

/* Sets change flags. */
void NqCore_MarkChanged(uint32_t uiFlags);
/* The change flags; bClear 1 also clears them. */
uint32_t NqCore_GetChangeFlags(int iClear);

/* Copies of the settings, taken under the settings lock (texts terminated, cut to uiSize - 1); 0, or -1 for NULL. */
int NqCore_GetAbilityPlatAddr(char *pcOut, uint32_t uiSize);
int NqCore_GetAuthInfo(char *pcCompanyId, uint32_t uiCompanySize, char *pcAppId, uint32_t uiAppSize);
int NqCore_GetAppVersion(char *pcOut, uint32_t uiSize);
int NqCore_GetRegion(char *pcOut, uint32_t uiSize);
int NqCore_GetServerId(char *pcOut, uint32_t uiSize);
int NqCore_GetOsType(void);
int NqCore_GetCacheWorkMode(void);
/* The SDK version stored in the core record (0 until NQ_Init writes NQ_SDK_VERSION or the core file is loaded). */
uint32_t NqCore_GetStoredSdkVersion(void);
/* The core file's loader hands the stored version over here; no flag is set. */
void NqCore_LoadStoredSdkVersion(uint32_t uiVersion);

/* Region and server id of a link answer or redirect: stored (at most 32 characters) with the platform-address flag
 * when different; 1 changed, 0 equal or NULL. */
int NqCore_SetRegion(const char *pcRegion);
int NqCore_SetServerId(const char *pcServerId);

/* The six answer callbacks, as their setters stored them. */
typedef struct stru_NQ_ANSWER_CALLBACKS {
    PFUN_NQ_GetDeviceTimeAndZone pfunTimeAndZone;
    PFUN_NQ_GetTfcardInf pfunTfcardInf;
    PFUN_NQ_GetIotsStatus pfunIotsStatus;
    PFUN_NQ_GetDevWifiList pfunWifiList;
    PFUN_NQ_GetDevWifiList pfunWifiHistory;
    PFUN_NQ_GetDevCurNetInfo pfunCurNetInfo;
    PFUN_NQ_CommonWithParas pfunCommonWithParas;
    PFUN_NQ_GetLocalCacheSize pfunLocalCacheSize;
} stru_NQ_ANSWER_CALLBACKS;

/* A snapshot of the stored callbacks (call them after it, not under any lock). */
void NqCore_GetAnswerCallbacks(stru_NQ_ANSWER_CALLBACKS *pstruOut);

/* Test only: the built-in default sign-in address that NQ_Init and NQ_Start hand to the account side. */
const char *NqCore_DefaultSignAddr(void);

#ifdef __cplusplus
}
#endif

#endif /* NQ_CORE_H */
