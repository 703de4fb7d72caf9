// The double's media side: play tasks made by the openers, frame sources per stream index (H.264, H.265 or Motion
// JPEG files, delivered at once or on the OS layer's clock), video descriptions, region values, play-status reports,
// and the device records the media classes read (camera counts, stream counts, SDK version).
#ifndef NIMBAL_DOUBLE_MEDIA_H
#define NIMBAL_DOUBLE_MEDIA_H

#include <cstdint>
#include <functional>
#include <string>

#include <nimbal.h>

#include "nimbal_double.h"
#include "nimbal_double_frames.h"

// The SDK's media records and exports that nimbal.h does not declare yet; the build sets ORV_SDK_HAS_<name> once it
// does, and then the header's own declarations hold. The records carry the same guard as the client library's
// copy, so a test that includes both gets one definition.
// The picture kind of a live snapshot request, passed through to the SDK unchanged; nimbal.h names no values.
#if !defined(ORV_NQ_PICTURE_TYPE_DEFINED)
#define ORV_NQ_PICTURE_TYPE_DEFINED 1
extern "C" {
typedef enum enum_NQ_PICTURE_TYPE { EN_NQ_PICTURE_TYPE_NONE = 0 } enum_NQ_PICTURE_TYPE;
}
#endif

extern "C" {
#if !defined(ORV_SDK_HAS_NQ_GetVideoDescribe)
int NQ_GetVideoDescribe(uint32_t uiPlayId, int iStreamIndex, stru_NQ_VIDEO_PARAM *pstruParam);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetAudioDescribe)
int NQ_GetAudioDescribe(uint32_t uiPlayId, stru_NQ_AUDIO_PARAM *pstruParam);
#endif
#if !defined(ORV_SDK_HAS_NQ_CreatLiveStream)
uint32_t NQ_CreatLiveStream(const char *pcDid, int iAudioFlag, int iAudioId, int iCamId, int iStreamId);
#endif
#if !defined(ORV_SDK_HAS_NQ_CreatLiveStreamEx)
uint32_t NQ_CreatLiveStreamEx(const char *pcDid, int iAudioFlag, int iAudioId, int iCamId, int iStreamId,
                              int iAutoSwitch);
#endif
#if !defined(ORV_SDK_HAS_NQ_CreateRecordFileStream)
uint32_t NQ_CreateRecordFileStream(const char *pcPath);
#endif
#if !defined(ORV_SDK_HAS_NQ_CreatRecordStream)
uint32_t NQ_CreatRecordStream(const char *pcDid, int iCamId, const char *pcTime);
#endif
#if !defined(ORV_SDK_HAS_NQ_CreatCloudStream)
uint32_t NQ_CreatCloudStream(const char *pcDid, int iCamId, const char *pcTime);
#endif
#if !defined(ORV_SDK_HAS_NQ_CreatTfCardStream)
uint32_t NQ_CreatTfCardStream(int iCamId, const char *pcTime);
#endif
#if !defined(ORV_SDK_HAS_NQ_StopStream)
int NQ_StopStream(uint32_t uiPlayId);
#endif
#if !defined(ORV_SDK_HAS_NQ_StopPushAudioStream)
int NQ_StopPushAudioStream(uint32_t uiPlayId);
#endif
#if !defined(ORV_SDK_HAS_NQ_RecordLiveStream)
int NQ_RecordLiveStream(uint32_t uiPlayId, const char *pcPath);
#endif
#if !defined(ORV_SDK_HAS_NQ_StopRecordLiveStream)
int NQ_StopRecordLiveStream(uint32_t uiPlayId);
#endif
#if !defined(ORV_SDK_HAS_NQ_PushAudioStream)
uint32_t NQ_PushAudioStream(const char *pcDid);
#endif
#if !defined(ORV_SDK_HAS_NQ_SetAudioParameter)
int NQ_SetAudioParameter(stru_NQ_AUDIO_PARAM *pstruParam);
#endif
#if !defined(ORV_SDK_HAS_NQ_WriteAudioFrame)
int NQ_WriteAudioFrame(const char *pcData, int iLen, uint32_t uiTimeStamp);
#endif
#if !defined(ORV_SDK_HAS_NQ_PausePlay)
int NQ_PausePlay(uint32_t uiPlayId, int iFlag);
#endif
#if !defined(ORV_SDK_HAS_NQ_ResumePlay)
int NQ_ResumePlay(uint32_t uiPlayId, int iFlag);
#endif
#if !defined(ORV_SDK_HAS_Nq_SetStreamPlayScale)
int Nq_SetStreamPlayScale(uint32_t uiPlayId, int iMode, double dScale);
#endif
#if !defined(ORV_SDK_HAS_NQ_SeekLocalFileStream)
int NQ_SeekLocalFileStream(uint32_t uiPlayId, int iPosition);
#endif
#if !defined(ORV_SDK_HAS_NQ_SetTfCardPath)
int NQ_SetTfCardPath(const char *pcPath);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetPeerRecordCalender)
int NQ_GetPeerRecordCalender(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcDay, const char *pcSecond);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetCloudMediaCalender)
int NQ_GetCloudMediaCalender(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcDay);
#endif
#if !defined(ORV_SDK_HAS_NQ_ReqTfCardMediaCalender)
int NQ_ReqTfCardMediaCalender(uint32_t uiReqId, int iCamId, const char *pcDay);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetPeerRecordSliceList)
int NQ_GetPeerRecordSliceList(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcTime, int iCount);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetCloudMediaSliceList)
int NQ_GetCloudMediaSliceList(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcDay);
#endif
#if !defined(ORV_SDK_HAS_NQ_ReqTfCardMediaAxis)
int NQ_ReqTfCardMediaAxis(uint32_t uiReqId, int iCamId, const char *pcTime, int iCount);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetPeerEventCalender)
int NQ_GetPeerEventCalender(uint32_t uiReqId, const char *pcDid, const char *pcDay, const char *pcNone);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetCloudEventCalender)
int NQ_GetCloudEventCalender(uint32_t uiReqId, const char *pcDid, const char *pcDay);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetPeerEventList)
int NQ_GetPeerEventList(uint32_t uiReqId, const char *pcDid, const char *pcDay);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetCloudEventList)
int NQ_GetCloudEventList(uint32_t uiReqId, const char *pcDid, const char *pcDay);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetLiveStreamImage)
int NQ_GetLiveStreamImage(uint32_t uiReqId, const char *pcDid, int iCamId, int iStream, enum_NQ_PICTURE_TYPE enType);
#endif
}

namespace nqd {
namespace media {

// Forgets tasks, sources, descriptions, regions, devices and hooks (nqd::reset() does not).
void reset();

// The play id the next opener gives: by default a fresh id (NextId()); 0 or 0xFFFFFFFF makes that opener fail.
void scriptPlayId(const std::string &opener, uint32_t playId);

// Frames of stream index idx for every task, from a file split as codec gives it; stamps n * 1000 / fps from startMs.
// false when the file can't be read.
bool setSource(int idx, const std::string &path, FrameSource::Codec codec, int fps, unsigned startMs = 0);
// Appends a second file to the source of idx (its frames follow the first file's, stamps going on).
bool appendSource(int idx, const std::string &path);
// Drops the next n frames of idx unread.
void skipFrames(int idx, size_t n);
// At once (default), or each frame only once the OS layer's tick has reached the tick of the first pull + its stamp.
void setPaced(bool paced);
// Off (default): the tasks share each source's place and pacing start. On: every task reads each source from its
// start and paces from its own first pull, as separate devices would stream.
void setSourcePerTask(bool perTask);
// The description NQ_GetVideoDescribe gives for idx (indexes 0 to 7 only); none set: -1.
void setDescription(int idx, const stru_NQ_VIDEO_PARAM &param);
void setAudioDescription(const stru_NQ_AUDIO_PARAM &param);
// The region value for frames whose time stamp is ts; none: the region call gives -1.
void setRegion(unsigned ts, int value);
// Runs hook on the pulling thread inside every NQ_GetVideoFrame, before the frame is read (null: none).
void setPullHook(std::function<void(uint32_t playId)> hook);
// Opens a task as the named opener does (its scripted id, else a fresh one; 0 and 0xFFFFFFFF open nothing), for the
// double's other exports that make play tasks (downloads); NQ_StopStream closes it.
uint32_t openTask(const char *opener);
// Video pulls made so far, and the open tasks.
int pullCount();
bool isOpen(uint32_t playId);

// NQ_GetDevInfo knows the device (SdkVersion as given), NQ_GetCameraCnt gives cameras; NQ_GetCameraInfo gives a
// camera 0 node with that stream count, or no node when streams is 0.
void setDevice(const std::string &deviceId, uint32_t sdkVersion, int cameras, int streams);

// Where play-status reports go: the slot of NQ_SetPlayMediaStatusCbFunc when the library installed one, else fn.
void setStatusFunction(void (*fn)(int playId, int status, int value));
// A report, on a thread of that name ("md_mng" by default) that is waited for; or on the calling thread.
void fireStatus(int playId, int status, int value, const char *threadName = "md_mng");
void fireStatusHere(int playId, int status, int value);

}  // namespace media
}  // namespace nqd

#endif
