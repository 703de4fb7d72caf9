// The account part of the cfg module: makes the configuration folders, loads the owner, core and per-user files at
// NQ_Init, fills the account seam and its entries of the configuration-task seam, saves at NQ_Stop and frees the
// stores at NQ_Destroy.
#include <atomic>
#include <cstring>

#include "account/acc_store.h"
#include "accsvc/accsvc.h"
#include "account/account_seam.h"
#include "account/bhavr_queue.h"
#include "cfg/cfg_module.h"
#include "cfg/cfg_seam.h"

// Slot functions of the other account files.
int Acc_GetLocalSignAddr(char *pcOut, uint32_t uiSize);
int Acc_GetCachePath(char *pcOut, uint32_t uiSize);
int Acc_GetLinkSvrAddr(stru_CFG_LINK_ADDR *pstruOut);
int Acc_SetLinkEncInfo(const stru_CFG_LINK_ENC *pstruEnc);
int Acc_GetLinkEncInfo(stru_CFG_LINK_ENC *pstruOut);
int Acc_GetOwnerUserId(char *pcOut, uint32_t uiSize);
int Acc_GetOwnerUserToken(char *pcOut, uint32_t uiSize);
int Acc_GetOwnerAccountType(void);
int Acc_GetOwnerOpenId(char *pcOut, uint32_t uiSize);
int Acc_GetOwnerAccessToken(char *pcOut, uint32_t uiSize);
uint32_t Acc_GetOneReqId(void);
int Acc_CancelReq(uint32_t uiReqId);
// Not a slot function: AccountDestroy calls it directly.
void Cfg_BehaviourReset(void);

namespace {

// Held apart from the owner record and its lock. AccountInit does not set it, even when a token
// was read from ownercfg.db, so a stored token alone does not count as signed in.
std::atomic<uint8_t> g_ucSignedIn{0};

void SetSignedIn(uint8_t ucFlag) { g_ucSignedIn.store(ucFlag ? 1 : 0); }
int IsSignedIn() { return g_ucSignedIn.load() ? 1 : 0; }
int SetLinkSvrAddr(const char *pcIpv4, const char *pcIpv6, uint16_t usPort, const char *pcDomain) {
    return Cfg_SetLinkSvrAddr_Impl(pcIpv4, pcIpv6, usPort, pcDomain);
}

// Mode 0700 keeps both folders to the user the process runs under. The null file name asks for the
// path of the core folder itself.
int MakeFolders() {
    char acRoot[CFG_PATH_LEN];
    if (Acc_ConfigRoot(acRoot, sizeof(acRoot)) != 0 || Quil_DirMake(acRoot, 0700) != 0) {
        return -1;
    }
    char acPath[CFG_PATH_LEN];
    if (Acc_FilePath(acPath, sizeof(acPath), CFG_CORE_DIR, nullptr) != 0 || Quil_DirMake(acPath, 0700) != 0) {
        return -1;
    }
    return 0;
}

// The slots are filled before anything can fail, so they are in place even when this returns -1.
// Only the folders and the queue can stop the start: the results of the loads are ignored, so a
// first start without any files goes through.
int AccountInit(const char *, const char *pcCachePath) {
    Account_FillSlot();
    if (MakeFolders() != 0) {
        CFG_LOG(QUIL_LOG_ERR, "can't make the configuration folders");
        return -1;
    }
    NQ_ReqPoolInit();
    if (BHavr_QueueCreate() != 0) {
        return -1;
    }
    Cfg_LoadCoreCfg();
    Cfg_LoadOwnerUsrCfg();
    Cfg_SetBehaviourFlag(1, 0);
    char acUid[64] = {0};
    // Cfg_LoadOwnerUsrCfg must have run by now, as the id it reads picks the per-user files.
    // Without an id, as after a sign-out, those three loads are skipped.
    if (Cfg_GetOwnerUserId(acUid, sizeof(acUid)) == 0 && acUid[0] != '\0') {
        Cfg_LoadUserGroupCfg(acUid);
        Cfg_LoadPaidOrderCfg(acUid);
        Cfg_LoadBevariorCfg(acUid);
    }
    // Null or empty leaves the cache path as it stands after the loads.
    if (pcCachePath != nullptr && pcCachePath[0] != '\0') {
        Cfg_SetCachePath_Impl(pcCachePath);
    }
    return 0;
}

// Each save is tried even when an earlier one failed, so one bad file does not cost the others.
// The result covers the owner and user files; the results of the core and peer saves are dropped.
int AccountStop() {
    int iRet = Cfg_SaveOwnerUsrCfg();
    Cfg_SaveCoreCfg();
    if (Cfg_SaveUserCfg() != 0) {
        iRet = -1;
    }
    Cfg_SavePeerUsrCfg();
    return iRet;
}

// Writes nothing to disk, so AccountStop has to come first if changes are to be kept.
int AccountDestroy() {
    Cfg_FreeGroupList();
    Cfg_FreeMemberList();
    Cfg_FreePaidOrderList();
    Cfg_BehaviourReset();
    NQ_ReqPoolDestroy();
    NQ_AIReqPoolDestroy();
    BHavr_QueueDelete();
    Cfg_CoreReset();
    Cfg_OwnerReset();
    g_ucSignedIn.store(0);
    return 0;
}

const stru_NQ_MODULE kAccountPart = {"account", AccountInit, nullptr, AccountStop, AccountDestroy};
// The value does not matter, the initialiser does: it registers the part while static objects are
// set up, with no call from elsewhere. This works only if this object file is linked in.
[[maybe_unused]] const bool g_bRegistered = CfgModule_SetPart(CFG_PART_ACCOUNT, &kAccountPart) == 0;

}  // namespace

void Account_FillSlot(void) {
    // Zeroed first, so a slot not assigned below is null rather than garbage.
    stru_ACCOUNT_SLOTS s = {};
    s.pfunSetLocalSignAddr = Cfg_SetLocalSignAddr_Impl;
    s.pfunGetLocalSignAddr = Acc_GetLocalSignAddr;
    s.pfunSetCachePath = Cfg_SetCachePath_Impl;
    s.pfunGetCachePath = Acc_GetCachePath;
    s.pfunGetLinkSvrAddr = Acc_GetLinkSvrAddr;
    s.pfunSetLinkEncInfo = Acc_SetLinkEncInfo;
    s.pfunGetLinkEncInfo = Acc_GetLinkEncInfo;
    s.pfunSetOwnerTokenInf = Cfg_SetOwnerTokenInf_Impl;
    s.pfunGetOwnerUserId = Acc_GetOwnerUserId;
    s.pfunGetOwnerUserToken = Acc_GetOwnerUserToken;
    s.pfunGetOwnerAccountType = Acc_GetOwnerAccountType;
    s.pfunSetSignedIn = SetSignedIn;
    s.pfunIsSignedIn = IsSignedIn;
    s.pfunSetNewVersionInf = Cfg_SetNewVersionInf_Impl;
    s.pfunGetOneReqId = Acc_GetOneReqId;
    s.pfunCancelReq = Acc_CancelReq;
    s.pfunGetCountry = Cfg_GetCountry_Impl;
    s.pfunGetOwnerOpenId = Acc_GetOwnerOpenId;
    s.pfunGetOwnerAccessToken = Acc_GetOwnerAccessToken;
    s.pfunExpireGroupSync = Cfg_ExpireGroupSync_Impl;
    Account_FillSlots(&s);
    // Only the account side's entries: the configuration task fills its own.
    stru_CFG_TASK_SLOTS t = {};
    t.pfunSetLinkSvrAddr = SetLinkSvrAddr;
    t.pfunSetRedirectFlag = Cfg_SetRedirectFlag_Impl;
    CfgTask_MergeSlots(&t);
    // Filled by position: the order must match the fields of the struct.
    stru_ACCOUNT_GROUP_SLOTS g = {Acc_ForEachGroupDevice, Cfg_SetGroupSyncFlag};
    AccountGroup_FillSlots(&g);
}

const stru_NQ_MODULE *Account_PartDescriptor(void) { return &kAccountPart; }

int NQ_SetCountry(const char *pcCountry) { return Cfg_SetCountry_Impl(pcCountry); }
