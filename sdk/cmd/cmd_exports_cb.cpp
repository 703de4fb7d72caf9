// The callbacks that the command client keeps, and their setters.
#include <mutex>

#include "cmd/cmd_internal.h"

namespace {
// Written by application threads, read once per answer on cmd_task.
std::mutex g_cbMutex;
stru_CMD_CALLBACKS g_struCallbacks;

// Slot and callback share the type T, so a setter that names a slot of another callback type does
// not compile.
template <typename T>
int Store(T *ppfunSlot, T pfunCb) {
    // One mutex covers all slots, so Cmd_GetCallbacks cannot copy a half-written pointer.
    std::lock_guard<std::mutex> lock(g_cbMutex);
    *ppfunSlot = pfunCb;
    return 0;
}
}  // namespace

// Hands out a copy so that callbacks can run without the lock. A callback called from the copy may
// therefore call a setter, which would deadlock on this non-recursive mutex if it were still held.
// A callback replaced after the copy can still be called once more from it.
void Cmd_GetCallbacks(stru_CMD_CALLBACKS *pstruOut) {
    std::lock_guard<std::mutex> lock(g_cbMutex);
    *pstruOut = g_struCallbacks;
}

void Cmd_SetMediaAxisInfCb(PFUN_NQ_MediaAxisInf pfunCb) { Store(&g_struCallbacks.pfunMediaAxisInf, pfunCb); }

void Cmd_SetGetFileInfCb(PFUN_NQ_GetFileInf pfunCb) { Store(&g_struCallbacks.pfunGetFileInf, pfunCb); }

// Like the other setters, this replaces the earlier callback, stores a null as given and returns
// 0.
int NQ_SetDeviceCheckVersionCbFunc(PFUN_NQ_DeviceCheckVersion pfunCb) {
    return Store(&g_struCallbacks.pfunCheckVersion, pfunCb);
}

int NQ_SetGetPeerSoundFilesRspFuncs(PFUN_NQ_GetPeerSoundFiles pfunCb) {
    return Store(&g_struCallbacks.pfunSoundFiles, pfunCb);
}

int NQ_SetGetPtzStatusFuncs(PFUN_NQ_GetPtzStatus pfunCb) { return Store(&g_struCallbacks.pfunPtzStatus, pfunCb); }

int NQ_SetModifyFenceCB(PFUN_NQ_ModifyFence pfunCb) { return Store(&g_struCallbacks.pfunModifyFence, pfunCb); }

int NQ_SetGetHumanCountCB(PFUN_NQ_GetHumanCount pfunCb) { return Store(&g_struCallbacks.pfunHumanCount, pfunCb); }

int NQ_SetGetPowerLevelStatInfCB(PFUN_NQ_GetPowerLevelStatInf pfunCb) {
    return Store(&g_struCallbacks.pfunPowerStat, pfunCb);
}

int NQ_SetBindSubDevRspFun(PFUN_NQ_BindSubDevRsp pfunCb) { return Store(&g_struCallbacks.pfunBindSubDev, pfunCb); }

int NQ_SetSearchNVRSubDeviceFunc(PFUN_NQ_SearchNVRSubDevice pfunCb) {
    return Store(&g_struCallbacks.pfunSearchNvrSubDev, pfunCb);
}

int NQ_SetGetPhotoFramePicListCB(PFUN_NQ_GetPhotoFramePicList pfunCb) {
    return Store(&g_struCallbacks.pfunPhotoFrame, pfunCb);
}

int NQ_SetRecvCustomDataFunc(PFUN_NQ_RecvCustomData pfunCb) {
    return Store(&g_struCallbacks.pfunRecvCustomData, pfunCb);
}
