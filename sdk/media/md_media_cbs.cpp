// The media API's callback setters of pictures, files, recordings and downloads.
#include "media/md_media_cbs.h"

#include <atomic>

#include "media/cloud/md_cloud.h"

namespace {
// Atomic, so a callback can be replaced on one thread while another reads it. Each stays null
// until its setter is called.
std::atomic<PFUN_NQ_ReqAliveJpgStatus> g_pfunAliveJpg{nullptr};
std::atomic<PFUN_NQ_RecordAliveStream> g_pfunRecordAlive{nullptr};
std::atomic<PFUN_NQ_DownFile> g_pfunDownFile{nullptr};
std::atomic<PFUN_NQ_DownMediaProgress> g_pfunProgress{nullptr};
std::atomic<void *> g_pvRegetMultiMedia{nullptr};
}  // namespace

// Each getter returns the pointer held at that moment, possibly null. Load it once, test that copy
// and call through it, since a second load may give a different value.
PFUN_NQ_ReqAliveJpgStatus Md_AliveJpgCb(void) { return g_pfunAliveJpg.load(); }
PFUN_NQ_RecordAliveStream Md_RecordAliveCb(void) { return g_pfunRecordAlive.load(); }
PFUN_NQ_DownFile Md_DownFileCb(void) { return g_pfunDownFile.load(); }
PFUN_NQ_DownMediaProgress Md_ProgressCb(void) { return g_pfunProgress.load(); }

int NQ_SetReqAliveJpgStatusCbFunc(PFUN_NQ_ReqAliveJpgStatus pfunCb) {
    g_pfunAliveJpg = pfunCb;
    return 0;
}

int NQ_SetRecordAliveStreamCbFunc(PFUN_NQ_RecordAliveStream pfunCb) {
    g_pfunRecordAlive = pfunCb;
    return 0;
}

int NQ_SetDownFileCbFunc(PFUN_NQ_DownFile pfunCb) {
    g_pfunDownFile = pfunCb;
    // The cloud module is handed the same pointer, so both must be updated together; passing null
    // here reaches both too.
    Md_Cloud_SetDownFileCb(pfunCb);
    return 0;
}

int NQ_SetDownMediaProgressCallBackFun(PFUN_NQ_DownMediaProgress pfunCb) {
    g_pfunProgress = pfunCb;
    Md_Cloud_SetProgressCb(pfunCb);
    return 0;
}

int NQ_SetRegetMultiMediaCbFun(void *pvCb) {
    g_pvRegetMultiMedia = pvCb;
    return 0;
}
