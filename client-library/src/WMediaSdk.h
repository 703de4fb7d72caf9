// The SDK's media exports as the media classes call them. An export that nimbal.h does not declare yet (configure
// check ORV_SDK_HAS_<name>) is declared here as a weak reference: liborvel.so then loads against an SDK without it,
// and sdkHas() tells the call site that it is missing, which treats it as a refusal. Unit tests link the SDK test
// double, which defines every one of them.
#ifndef WMEDIASDK_H
#define WMEDIASDK_H

#include <cstdint>

#include <nimbal.h>

#include "WMediaTypes.h"

#define ORV_WEAK_SDK extern "C" __attribute__((weak))

#if !defined(ORV_SDK_HAS_NQ_GetVideoFrame)
ORV_WEAK_SDK int NQ_GetVideoFrame(uint32_t uiPlayId, unsigned char **ppucData, int *piLen, int *piFrameType,
                                  uint32_t *puiTimeStamp, uint32_t *puiPending, int iStreamIndex,
                                  uint32_t *puiSrcTimeStamp);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetVideoDescribe)
ORV_WEAK_SDK int NQ_GetVideoDescribe(uint32_t uiPlayId, int iStreamIndex, stru_NQ_VIDEO_PARAM *pstruParam);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetAudioFrame)
ORV_WEAK_SDK int NQ_GetAudioFrame(uint32_t uiPlayId, unsigned char **ppucData, int *piLen, uint32_t *puiTimeStamp,
                                  uint32_t *puiPending, uint32_t *puiSrcTimeStamp);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetAudioDescribe)
ORV_WEAK_SDK int NQ_GetAudioDescribe(uint32_t uiPlayId, stru_NQ_AUDIO_PARAM *pstruParam);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetStreamRegionInfByTimeStamp)
ORV_WEAK_SDK int NQ_GetStreamRegionInfByTimeStamp(uint32_t uiPlayId, uint32_t uiTimeStamp, int *piRegion);
#endif
#if !defined(ORV_SDK_HAS_NQ_CreatLiveStream)
ORV_WEAK_SDK uint32_t NQ_CreatLiveStream(const char *pcDid, int iAudioFlag, int iAudioId, int iCamId, int iStreamId);
#endif
#if !defined(ORV_SDK_HAS_NQ_CreatLiveStreamEx)
ORV_WEAK_SDK uint32_t NQ_CreatLiveStreamEx(const char *pcDid, int iAudioFlag, int iAudioId, int iCamId,
                                           int iStreamId, int iAutoSwitch);
#endif
#if !defined(ORV_SDK_HAS_NQ_CreateRecordFileStream)
ORV_WEAK_SDK uint32_t NQ_CreateRecordFileStream(const char *pcPath);
#endif
#if !defined(ORV_SDK_HAS_NQ_CreatRecordStream)
ORV_WEAK_SDK uint32_t NQ_CreatRecordStream(const char *pcDid, int iCamId, const char *pcTime);
#endif
#if !defined(ORV_SDK_HAS_NQ_CreatCloudStream)
ORV_WEAK_SDK uint32_t NQ_CreatCloudStream(const char *pcDid, int iCamId, const char *pcTime);
#endif
#if !defined(ORV_SDK_HAS_NQ_CreatTfCardStream)
ORV_WEAK_SDK uint32_t NQ_CreatTfCardStream(int iCamId, const char *pcTime);
#endif
#if !defined(ORV_SDK_HAS_NQ_SetMultiMediaAddrInf)
ORV_WEAK_SDK int NQ_SetMultiMediaAddrInf(const char *pcDid, stru_NQ_MULTIMEDIA_ADDR_INF *pstruAddr);
#endif
#if !defined(ORV_SDK_HAS_NQ_StopStream)
ORV_WEAK_SDK int NQ_StopStream(uint32_t uiPlayId);
#endif
#if !defined(ORV_SDK_HAS_NQ_StopPushAudioStream)
ORV_WEAK_SDK int NQ_StopPushAudioStream(uint32_t uiPlayId);
#endif
#if !defined(ORV_SDK_HAS_NQ_RecordLiveStream)
ORV_WEAK_SDK int NQ_RecordLiveStream(uint32_t uiPlayId, const char *pcPath);
#endif
#if !defined(ORV_SDK_HAS_NQ_StopRecordLiveStream)
ORV_WEAK_SDK int NQ_StopRecordLiveStream(uint32_t uiPlayId);
#endif
#if !defined(ORV_SDK_HAS_NQ_PushAudioStream)
ORV_WEAK_SDK uint32_t NQ_PushAudioStream(const char *pcDid);
#endif
#if !defined(ORV_SDK_HAS_NQ_SetAudioParameter)
ORV_WEAK_SDK int NQ_SetAudioParameter(stru_NQ_AUDIO_PARAM *pstruParam);
#endif
#if !defined(ORV_SDK_HAS_NQ_WriteAudioFrame)
ORV_WEAK_SDK int NQ_WriteAudioFrame(const char *pcData, int iLen, uint32_t uiTimeStamp);
#endif
#if !defined(ORV_SDK_HAS_NQ_PausePlay)
ORV_WEAK_SDK int NQ_PausePlay(uint32_t uiPlayId, int iFlag);
#endif
#if !defined(ORV_SDK_HAS_NQ_ResumePlay)
ORV_WEAK_SDK int NQ_ResumePlay(uint32_t uiPlayId, int iFlag);
#endif
#if !defined(ORV_SDK_HAS_Nq_SetStreamPlayScale)
ORV_WEAK_SDK int Nq_SetStreamPlayScale(uint32_t uiPlayId, int iMode, double dScale);
#endif
#if !defined(ORV_SDK_HAS_NQ_SeekLocalFileStream)
ORV_WEAK_SDK int NQ_SeekLocalFileStream(uint32_t uiPlayId, int iPosition);
#endif
#if !defined(ORV_SDK_HAS_NQ_SetTfCardPath)
ORV_WEAK_SDK int NQ_SetTfCardPath(const char *pcPath);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetPeerRecordCalender)
ORV_WEAK_SDK int NQ_GetPeerRecordCalender(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcDay,
                                          const char *pcSecond);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetCloudMediaCalender)
ORV_WEAK_SDK int NQ_GetCloudMediaCalender(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcDay);
#endif
#if !defined(ORV_SDK_HAS_NQ_ReqTfCardMediaCalender)
ORV_WEAK_SDK int NQ_ReqTfCardMediaCalender(uint32_t uiReqId, int iCamId, const char *pcDay);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetPeerRecordSliceList)
ORV_WEAK_SDK int NQ_GetPeerRecordSliceList(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcTime,
                                           int iCount);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetCloudMediaSliceList)
ORV_WEAK_SDK int NQ_GetCloudMediaSliceList(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcDay);
#endif
#if !defined(ORV_SDK_HAS_NQ_ReqTfCardMediaAxis)
ORV_WEAK_SDK int NQ_ReqTfCardMediaAxis(uint32_t uiReqId, int iCamId, const char *pcTime, int iCount);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetPeerEventCalender)
ORV_WEAK_SDK int NQ_GetPeerEventCalender(uint32_t uiReqId, const char *pcDid, const char *pcDay, const char *pcNone);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetCloudEventCalender)
ORV_WEAK_SDK int NQ_GetCloudEventCalender(uint32_t uiReqId, const char *pcDid, const char *pcDay);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetPeerEventList)
ORV_WEAK_SDK int NQ_GetPeerEventList(uint32_t uiReqId, const char *pcDid, const char *pcDay);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetCloudEventList)
ORV_WEAK_SDK int NQ_GetCloudEventList(uint32_t uiReqId, const char *pcDid, const char *pcDay);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetLiveStreamImage)
ORV_WEAK_SDK int NQ_GetLiveStreamImage(uint32_t uiReqId, const char *pcDid, int iCamId, int iStream,
                                       enum_NQ_PICTURE_TYPE enType);
#endif

namespace orvel {

// Whether the SDK that was loaded has the export: always for one nimbal.h declares, else whether the weak reference
// was bound.
template <typename F>
inline bool sdkHas(F *fn) {
    return fn != nullptr;
}

}  // namespace orvel

#endif
