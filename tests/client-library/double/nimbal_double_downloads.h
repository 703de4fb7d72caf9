// The double's downloads, conversions and picture files, memory card, AI faces, robot sound files and time album:
// their exports are journaled with every argument (lists walked) and answered with scripted results; the report
// slots of file downloads and progress are fired on named threads as the SDK's media and cloud threads fire them.
#ifndef NIMBAL_DOUBLE_DOWNLOADS_H
#define NIMBAL_DOUBLE_DOWNLOADS_H

#include <cstdint>
#include <string>

#include <nimbal.h>

#include "nimbal_double.h"

// The exports nimbal.h does not declare yet, with the signatures the SDK's media side gives them; the build sets
// ORV_SDK_HAS_<name> once the header has its own declaration.
extern "C" {
#if !defined(ORV_SDK_HAS_NQ_DownRecordStreamByTime)
uint32_t NQ_DownRecordStreamByTime(const char *pcDid, int iCamId, const char *pcStartTime, const char *pcEndTime,
                                   const char *pcSavePath);
#endif
#if !defined(ORV_SDK_HAS_NQ_DownCloudStreamByTime)
uint32_t NQ_DownCloudStreamByTime(const char *pcDid, int iCamId, const char *pcStartTime, const char *pcEndTime,
                                  const char *pcSavePath);
#endif
#if !defined(ORV_SDK_HAS_NQ_FormatTfcardMediaListToMp4)
int NQ_FormatTfcardMediaListToMp4(uint32_t uiReqId, stru_QUIL_LIST *pstruFiles, const char *pcOutPath);
#endif
#if !defined(ORV_SDK_HAS_NQ_StopFormat)
int NQ_StopFormat(uint32_t uiReqId);
#endif
#if !defined(ORV_SDK_HAS_NQ_CollectPeerLogFile)
int NQ_CollectPeerLogFile(uint32_t uiReqId, const char *pcDid, const char *pcLocalPath);
#endif
#if !defined(ORV_SDK_HAS_NQ_SetDownFileCbFunc)
int NQ_SetDownFileCbFunc(void (*pfunCb)(uint32_t uiReqId, const char *pcPath, int iCode));
#endif
#if !defined(ORV_SDK_HAS_NQ_SetDownMediaProgressCallBackFun)
int NQ_SetDownMediaProgressCallBackFun(void (*pfunCb)(uint32_t uiId, uint32_t uiDone, uint32_t uiTotal));
#endif
}

namespace nqd {
namespace downloads {

// Forgets the running conversions (nqd::reset() does not).
void reset();

// The library's file-download slot with (id, path, code) and its progress slot with (id, done, total): on a new
// thread of that name, waited for, or on the calling thread (from inside another export's call hook). Abort when the
// library installed no slot.
void fireFile(uint32_t id, const char *path, int code, const char *threadName = "media");
void fireProgress(uint32_t id, uint32_t done, uint32_t total, const char *threadName = "media");
void fireFileHere(uint32_t id, const char *path, int code);
void fireProgressHere(uint32_t id, uint32_t done, uint32_t total);

// Whether a conversion of that request id was started and not stopped.
bool converting(uint32_t reqId);

}  // namespace downloads
}  // namespace nqd

#endif
