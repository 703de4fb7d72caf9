// The media engine's entry in the life-cycle table: the play caches, the play tasks and the cloud context live from
// NQ_Init to NQ_Destroy; md_mng, the cloud threads and their hooks run from NQ_Start to NQ_Stop.
#include "cfg/devcfg_seam.h"
#include "media/cloud/md_cloud.h"
#include "media/file/md_card_store.h"
#include "media/file/md_mp4_demuxer.h"
#include "media/file/md_mp4_muxer.h"
#include "media/md_cache.h"
#include "media/md_capture.h"
#include "media/md_file_req.h"
#include "media/md_list_req.h"
#include "media/md_play_task.h"
#include "transport/nq_core.h"
#include "transport/tras_base.h"

namespace {

int MediaInit(const char * /*pcWorkPath*/, const char * /*pcCachePath*/) {
    Md_ClearWorkInProduct();
    DevCfg_SetProductFlagSource(Md_GetWorkInProduct);
    if (Md_PlayCacheInit() != 0) return -1;
    if (Md_PlayTaskInit() != 0) return -1;
    Md_CaptureInit();
    Md_ListReqInit();
    // The card root is empty until NQ_SetTfCardPath, so the date-list rebuild never runs at init; the user's card
    // is not written to unasked.
    if (Md_CardStoreInit() != 0) return -1;
    return Md_Cloud_Init();
}

// The cloud threads start after md_mng and stop with it.
int MediaStart() {
    if (Md_PlayTaskStart() != 0) return -1;
    if (stru_TRAS_BASE *b = TrasBase_PeekBase()) {
        b->pfunPeerFileListHook = Md_RecvPeerFileList;
        b->pfunFileStatusHook = Md_RcvDownFileStatus;
        b->pfunJpgsStatusHook = Md_GetGroupJpgsStatus;
    }
    return Md_Cloud_Start();
}

int MediaStop() {
    if (stru_TRAS_BASE *b = TrasBase_PeekBase()) {
        if (b->pfunPeerFileListHook == Md_RecvPeerFileList) b->pfunPeerFileListHook = nullptr;
        if (b->pfunFileStatusHook == Md_RcvDownFileStatus) b->pfunFileStatusHook = nullptr;
        if (b->pfunJpgsStatusHook == Md_GetGroupJpgsStatus) b->pfunJpgsStatusHook = nullptr;
    }
    Md_Cloud_Stop();
    return Md_PlayTaskStop();
}

int MediaDestroy() {
    Md_Cloud_Destroy();
    Md_PlayTaskDestroy();
    Md_FormatDestroy();
    Md_ListReqDestroy();
    Md_CardStoreDestroy();
    Md_FileReqDestroy();
    Md_PlayCacheDestroy();
    Md_AuidoDestroy();
    Md_VideoDestroy();
    Md_Mp4DeMuxer_Destroy();
    Md_Mp4Muxer_Destroy();
    return 0;
}

const stru_NQ_MODULE kMediaModule = {"media", MediaInit, MediaStart, MediaStop, MediaDestroy};

// Registered at load time, as the transport's entry is.
[[maybe_unused]] const bool g_bRegistered = NqCore_RegisterModule(NQ_MOD_MEDIA, &kMediaModule, nullptr) == 0;

}  // namespace
