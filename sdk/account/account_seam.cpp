// Account seam: forwards to the account module's slots (or takes the failure path until it is present) and keeps
// the callbacks that the account exports store and the transport calls.
#include "account/account_seam.h"

#include <mutex>

#include "transport/seam_util.h"

namespace {
// Static storage starts this table zeroed, so the operations below take their failure path until
// Account_FillSlots has run. The mutex below is taken by the callback functions and not by the
// forwarders.
stru_ACCOUNT_SLOTS g_struAccountSlots;

// Callbacks are written by application threads and read by the transport threads.
std::mutex g_callbackMutex;
stru_ACCOUNT_CALLBACKS g_struCallbacks;

// Shared check for the copy-out getters. A size of 0 is refused because not even the terminator
// would fit; a size of 1 passes and leaves room for an empty text.
bool OutOk(const char *pcOut, uint32_t uiSize) { return pcOut != nullptr && uiSize > 0; }
}  // namespace

void Account_FillSlots(const stru_ACCOUNT_SLOTS *pstruSlots) { SEAM_FILL(g_struAccountSlots, pstruSlots); }

// A NULL address gives the same -1 as an empty slot, so a caller cannot tell the two apart by the
// result.
int Cfg_SetLocalSignAddr(const char *pcAddr) {
    if (pcAddr == nullptr) {
        return -1;
    }
    // SEAM_FORWARD also supplies this function's return, so nothing may follow it. Its second
    // argument is the result while the slot is empty, and the rest are the slot's arguments in
    // order.
    SEAM_FORWARD(g_struAccountSlots.pfunSetLocalSignAddr, -1, pcAddr);
}

int Cfg_GetLocalSignAddr(char *pcOut, uint32_t uiSize) {
    if (!OutOk(pcOut, uiSize)) {
        return -1;
    }
    SEAM_FORWARD(g_struAccountSlots.pfunGetLocalSignAddr, -1, pcOut, uiSize);
}

int Cfg_SetCachePath(const char *pcPath) {
    if (pcPath == nullptr) {
        return -1;
    }
    SEAM_FORWARD(g_struAccountSlots.pfunSetCachePath, -1, pcPath);
}

int Cfg_GetCachePath(char *pcOut, uint32_t uiSize) {
    if (!OutOk(pcOut, uiSize)) {
        return -1;
    }
    SEAM_FORWARD(g_struAccountSlots.pfunGetCachePath, -1, pcOut, uiSize);
}

int Cfg_GetLinkSvrAddr(stru_CFG_LINK_ADDR *pstruOut) {
    if (pstruOut == nullptr) {
        return -1;
    }
    SEAM_FORWARD(g_struAccountSlots.pfunGetLinkSvrAddr, -1, pstruOut);
}

int Cfg_SetLinkEncInfo(const stru_CFG_LINK_ENC *pstruEnc) {
    if (pstruEnc == nullptr) {
        return -1;
    }
    SEAM_FORWARD(g_struAccountSlots.pfunSetLinkEncInfo, -1, pstruEnc);
}

int Cfg_GetLinkEncInfo(stru_CFG_LINK_ENC *pstruOut) {
    if (pstruOut == nullptr) {
        return -1;
    }
    SEAM_FORWARD(g_struAccountSlots.pfunGetLinkEncInfo, -1, pstruOut);
}

// Neither pointer is checked here, unlike in the setters above, so the slot itself has to cope
// with a NULL.
int Cfg_SetOwnerTokenInf(const char *pcUserId, const char *pcToken) {
    SEAM_FORWARD(g_struAccountSlots.pfunSetOwnerTokenInf, -1, pcUserId, pcToken);
}

int Cfg_GetOwnerUserId(char *pcOut, uint32_t uiSize) {
    if (!OutOk(pcOut, uiSize)) {
        return -1;
    }
    SEAM_FORWARD(g_struAccountSlots.pfunGetOwnerUserId, -1, pcOut, uiSize);
}

int Cfg_GetOwnerUserToken(char *pcOut, uint32_t uiSize) {
    if (!OutOk(pcOut, uiSize)) {
        return -1;
    }
    SEAM_FORWARD(g_struAccountSlots.pfunGetOwnerUserToken, -1, pcOut, uiSize);
}

int Cfg_GetOwnerAccountType(void) { SEAM_FORWARD(g_struAccountSlots.pfunGetOwnerAccountType, -1); }

// The slot returns nothing, hence SEAM_RUN, which takes no fallback value; the caller gets no sign
// that the flag was not stored.
void Cfg_SetSignedIn(uint8_t ucFlag) { SEAM_RUN(g_struAccountSlots.pfunSetSignedIn, ucFlag); }

// The fallback is 0 and not -1, because a caller testing the result as a truth value would read -1
// as signed in.
int Cfg_IsSignedIn(void) { SEAM_FORWARD(g_struAccountSlots.pfunIsSignedIn, 0); }

int Cfg_SetNewVersionInf(int iFlag, const char *pcVersion, const char *pcSubject, const char *pcBrief,
                         const char *pcUrl) {
    SEAM_FORWARD(g_struAccountSlots.pfunSetNewVersionInf, -1, iFlag, pcVersion, pcSubject, pcBrief, pcUrl);
}

// The fallback is 0, which is never a real id. A -1 would turn into 4294967295 in this unsigned
// result and look like a usable one.
uint32_t NQ_GetOneReqId(void) { SEAM_FORWARD(g_struAccountSlots.pfunGetOneReqId, 0u); }

int NQ_CancelReq(uint32_t uiReqId) { SEAM_FORWARD(g_struAccountSlots.pfunCancelReq, -1, uiReqId); }

// The whole record is copied under one lock, so callbacks that are set together are also seen
// together. The caller invokes them from its copy after the lock is gone: std::mutex is not
// recursive, and a callback that called a setter with the lock held would block itself.
void Account_GetCallbacks(stru_ACCOUNT_CALLBACKS *pstruOut) {
    if (pstruOut == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(g_callbackMutex);
    *pstruOut = g_struCallbacks;
}

int Account_SetSeverStatusCb(PFUN_NQ_SeverStatus pfunCb) {
    std::lock_guard<std::mutex> lock(g_callbackMutex);
    g_struCallbacks.pfunSeverStatus = pfunCb;
    return 0;
}

// Both pointers are replaced in one step. Passing NULL for one of them clears it; there is no
// value that means "keep the old one".
int Account_SetSystemNtyCbs(PFUN_NQ_RecvAdvertNty pfunAdvert, PFUN_NQ_RecvSystemNty pfunSystem) {
    std::lock_guard<std::mutex> lock(g_callbackMutex);
    g_struCallbacks.pfunAdvertNty = pfunAdvert;
    g_struCallbacks.pfunSystemNty = pfunSystem;
    return 0;
}

int Account_SetCommonSystemNtyCb(PFUN_NQ_RecvCommonSystemNty pfunCb) {
    std::lock_guard<std::mutex> lock(g_callbackMutex);
    g_struCallbacks.pfunCommonSystemNty = pfunCb;
    return 0;
}

int Account_SetNewAIBumNtcCb(PFUN_NQ_NewAIBumNtc pfunCb) {
    std::lock_guard<std::mutex> lock(g_callbackMutex);
    g_struCallbacks.pfunNewAIBumNtc = pfunCb;
    return 0;
}

int Account_SetWechatCbs(PFUN_NQ_WechatQrCode pfunA, PFUN_NQ_WechatFollowStatus pfunB,
                         PFUN_NQ_WechatStatusChanged pfunC) {
    std::lock_guard<std::mutex> lock(g_callbackMutex);
    g_struCallbacks.pfunWechatQrCode = pfunA;
    g_struCallbacks.pfunWechatFollowStatus = pfunB;
    g_struCallbacks.pfunWechatStatusChanged = pfunC;
    return 0;
}

// The parameters are told apart by position only, so their order must match the assignments below.
// All six are overwritten on each call.
int Account_SetUserOperationCbs(PFUN_NQ_GroupCreated pfun1, PFUN_NQ_SmsPackages pfun2, PFUN_NQ_AccountInfo pfun3,
                                PFUN_NQ_DevJoinedGroup pfun4, PFUN_NQ_BindCode pfun5, PFUN_NQ_CardPackages pfun6) {
    std::lock_guard<std::mutex> lock(g_callbackMutex);
    g_struCallbacks.pfunGroupCreated = pfun1;
    g_struCallbacks.pfunSmsPackages = pfun2;
    g_struCallbacks.pfunAccountInfo = pfun3;
    g_struCallbacks.pfunDevJoinedGroup = pfun4;
    g_struCallbacks.pfunBindCode = pfun5;
    g_struCallbacks.pfunCardPackages = pfun6;
    return 0;
}

int Cfg_GetCountry(char *pcOut, uint32_t uiSize) {
    if (!OutOk(pcOut, uiSize)) {
        return -1;
    }
    SEAM_FORWARD(g_struAccountSlots.pfunGetCountry, -1, pcOut, uiSize);
}

int Cfg_GetOwnerOpenId(char *pcOut, uint32_t uiSize) {
    if (!OutOk(pcOut, uiSize)) {
        return -1;
    }
    SEAM_FORWARD(g_struAccountSlots.pfunGetOwnerOpenId, -1, pcOut, uiSize);
}

int Cfg_GetOwnerAccessToken(char *pcOut, uint32_t uiSize) {
    if (!OutOk(pcOut, uiSize)) {
        return -1;
    }
    SEAM_FORWARD(g_struAccountSlots.pfunGetOwnerAccessToken, -1, pcOut, uiSize);
}

void Cfg_ExpireGroupSync(int iForce) { SEAM_RUN(g_struAccountSlots.pfunExpireGroupSync, iForce); }

namespace {
// A separate table with its own fill call: filling or emptying the account slots leaves the group
// slots as they are.
stru_ACCOUNT_GROUP_SLOTS g_struGroupSlots;
}

void AccountGroup_FillSlots(const stru_ACCOUNT_GROUP_SLOTS *pstruSlots) { SEAM_FILL(g_struGroupSlots, pstruSlots); }

// pvUser may be NULL, since it is only handed through for the visitor. A result of -1 differs from
// 0, which means that there are no groups.
int Cfg_ForEachGroupDevice(PFUN_CFG_GROUP_DEV_VISIT pfunVisit, void *pvUser) {
    if (pfunVisit == nullptr) {
        return -1;
    }
    SEAM_FORWARD(g_struGroupSlots.pfunForEachGroupDevice, -1, pfunVisit, pvUser);
}

int Cfg_SetGroupSyncFlag(const char *pcGid, int iFlag) {
    if (pcGid == nullptr) {
        return -1;
    }
    SEAM_FORWARD(g_struGroupSlots.pfunSetGroupSyncFlag, -1, pcGid, iFlag);
}
