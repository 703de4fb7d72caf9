#include "nimbal_double_media.h"

#include "nimbal_double_device.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "nimbal_double_audio.h"
#include "nimbal_double_records.h"

using nqd::jsonNumber;
using nqd::jsonText;

namespace nqd {
namespace media {

namespace {

struct Stream {
    FrameSource source;
    bool loaded = false;
    bool haveDescription = false;
    stru_NQ_VIDEO_PARAM description{};
};

struct State {
    std::recursive_mutex mutex;
    std::map<std::string, uint32_t> playIds;
    std::set<uint32_t> open;
    std::map<int, Stream> streams;
    std::map<unsigned, int> regions;
    bool paced = false;
    bool pacingStarted = false;
    uint32_t pacingTick = 0;
    // Each task reads the sources from their start on its own time line (many players on one source).
    bool perTask = false;
    std::map<std::pair<uint32_t, int>, size_t> taskPositions;  // (play id, stream index) -> next unit
    std::map<uint32_t, uint32_t> taskTicks;                    // play id -> tick of its first pull
    bool haveAudio = false;
    stru_NQ_AUDIO_PARAM audio{};
    std::function<void(uint32_t)> hook;
    int pulls = 0;
    void (*statusFn)(int, int, int) = nullptr;
};

State &S() {
    static State *state = new State();
    return *state;
}

uint32_t Open(const char *opener) {
    State &s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    uint32_t id;
    auto it = s.playIds.find(opener);
    if (it != s.playIds.end()) {
        id = it->second;
    } else {
        id = NextId();
    }
    if (id != 0 && id != 0xFFFFFFFFu) {
        s.open.insert(id);
    }
    return id;
}

int Close(uint32_t playId) {
    State &s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    return s.open.erase(playId) != 0 ? 0 : -1;
}

bool Known(uint32_t playId) {
    State &s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    return s.open.count(playId) != 0;
}

std::string AudioJson(const stru_NQ_AUDIO_PARAM *p) {
    if (p == nullptr) {
        return "null";
    }
    return "{\"EncType\":" + jsonNumber(p->uiEncType) + ",\"SampleRate\":" + jsonNumber(p->uiSampleRate) +
           ",\"Channel\":" + jsonNumber(p->uiChannel) + ",\"Depth\":" + jsonNumber(p->uiDepth) + "}";
}

}  // namespace

void reset() {
    State &s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.playIds.clear();
    s.open.clear();
    s.streams.clear();
    s.regions.clear();
    s.paced = false;
    s.pacingStarted = false;
    s.perTask = false;
    s.taskPositions.clear();
    s.taskTicks.clear();
    s.haveAudio = false;
    s.hook = nullptr;
    s.pulls = 0;
    s.statusFn = nullptr;
    nqd::audio::reset();
}

uint32_t openTask(const char *opener) { return Open(opener); }

void scriptPlayId(const std::string &opener, uint32_t playId) {
    State &s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.playIds[opener] = playId;
}

bool setSource(int idx, const std::string &path, FrameSource::Codec codec, int fps, unsigned startMs) {
    State &s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    Stream &stream = s.streams[idx];
    stream.loaded = stream.source.open(path, fps, codec, startMs);
    return stream.loaded;
}

bool appendSource(int idx, const std::string &path) {
    State &s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    auto it = s.streams.find(idx);
    return it != s.streams.end() && it->second.loaded && it->second.source.append(path);
}

void skipFrames(int idx, size_t n) {
    State &s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    auto it = s.streams.find(idx);
    if (it != s.streams.end()) {
        it->second.source.skip(n);
    }
}

void setPaced(bool paced) {
    State &s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.paced = paced;
    s.pacingStarted = false;
}

void setSourcePerTask(bool perTask) {
    State &s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.perTask = perTask;
    s.taskPositions.clear();
    s.taskTicks.clear();
}

void setDescription(int idx, const stru_NQ_VIDEO_PARAM &param) {
    State &s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.streams[idx].description = param;
    s.streams[idx].haveDescription = true;
}

void setAudioDescription(const stru_NQ_AUDIO_PARAM &param) {
    State &s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.audio = param;
    s.haveAudio = true;
}

void setRegion(unsigned ts, int value) {
    State &s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.regions[ts] = value;
}

void setPullHook(std::function<void(uint32_t)> hook) {
    State &s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.hook = std::move(hook);
}

int pullCount() {
    State &s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    return s.pulls;
}

bool isOpen(uint32_t playId) { return Known(playId); }

// The device records live in the double's one device store (nimbal_double_device.h), which its getters read.
void setDevice(const std::string &deviceId, uint32_t sdkVersion, int cameras, int streams) {
    setDeviceInfo(deviceId, "{\"SdkVersion\":" + std::to_string(sdkVersion) + "}");
    if (streams > 0) {
        setCamera(deviceId, 0, "{\"CamId\":0,\"StreamCount\":" + std::to_string(streams) + "}");
    }
    setCameraCount(deviceId, cameras);
}

void setStatusFunction(void (*fn)(int, int, int)) {
    State &s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.statusFn = fn;
}

void fireStatusHere(int playId, int status, int value) {
    auto fn = reinterpret_cast<void (*)(int, int, int)>(slot("NQ_SetPlayMediaStatusCbFunc"));
    if (fn == nullptr) {
        State &s = S();
        std::lock_guard<std::recursive_mutex> lock(s.mutex);
        fn = s.statusFn;
    }
    if (fn == nullptr) {
        failEmptySlot("NQ_SetPlayMediaStatusCbFunc", 0);
    }
    fn(playId, status, value);
}

void fireStatus(int playId, int status, int value, const char *threadName) {
    fireOn(threadName, [&] { fireStatusHere(playId, status, value); });
}

}  // namespace media
}  // namespace nqd

using nqd::media::S;

extern "C" {

uint32_t NQ_CreatLiveStream(const char *pcDid, int iAudioFlag, int iAudioId, int iCamId, int iStreamId) {
    nqd::record(__func__, {jsonText(pcDid), jsonNumber(iAudioFlag), jsonNumber(iAudioId), jsonNumber(iCamId),
                           jsonNumber(iStreamId)});
    return nqd::media::Open(__func__);
}

uint32_t NQ_CreatLiveStreamEx(const char *pcDid, int iAudioFlag, int iAudioId, int iCamId, int iStreamId,
                              int iAutoSwitch) {
    nqd::record(__func__, {jsonText(pcDid), jsonNumber(iAudioFlag), jsonNumber(iAudioId), jsonNumber(iCamId),
                           jsonNumber(iStreamId), jsonNumber(iAutoSwitch)});
    return nqd::media::Open(__func__);
}

uint32_t NQ_CreateRecordFileStream(const char *pcPath) {
    nqd::record(__func__, {jsonText(pcPath)});
    if (pcPath == nullptr || pcPath[0] == '\0') {
        return 0xFFFFFFFFu;
    }
    return nqd::media::Open(__func__);
}

uint32_t NQ_CreatRecordStream(const char *pcDid, int iCamId, const char *pcTime) {
    nqd::record(__func__, {jsonText(pcDid), jsonNumber(iCamId), jsonText(pcTime)});
    return nqd::media::Open(__func__);
}

uint32_t NQ_CreatCloudStream(const char *pcDid, int iCamId, const char *pcTime) {
    nqd::record(__func__, {jsonText(pcDid), jsonNumber(iCamId), jsonText(pcTime)});
    return nqd::media::Open(__func__);
}

uint32_t NQ_CreatTfCardStream(int iCamId, const char *pcTime) {
    nqd::record(__func__, {jsonNumber(iCamId), jsonText(pcTime)});
    return nqd::media::Open(__func__);
}

uint32_t NQ_PushAudioStream(const char *pcDid) {
    nqd::record(__func__, {jsonText(pcDid)});
    return nqd::media::Open(__func__);
}

int NQ_SetMultiMediaAddrInf(const char *pcDid, const stru_NQ_MULTIMEDIA_ADDR_INF *p) {
    std::string rec = "null";
    if (p != nullptr) {
        rec = "{\"MediaPort\":" + jsonNumber(p->MediaPort) + ",\"EncType\":" + jsonNumber(p->EncType) +
              ",\"AccessToken\":" + jsonText(p->AccessToken) + ",\"ResourceID\":" + jsonText(p->ResourceID) +
              ",\"MediaIP\":" + jsonText(p->MediaIP) + ",\"Domain\":" + jsonText(p->Domain) +
              ",\"EncLoad\":" + jsonText(p->EncLoad) + ",\"EncKey\":" + jsonText(p->EncKey) + "}";
    }
    nqd::record(__func__, {jsonText(pcDid), rec});
    return nqd::resultFor(__func__);
}

int NQ_StopStream(uint32_t uiPlayId) {
    nqd::record(__func__, {jsonNumber(uiPlayId)});
    int rc = nqd::media::Close(uiPlayId);
    int scripted = nqd::resultFor(__func__);
    return scripted != 0 ? scripted : rc;
}

int NQ_StopPushAudioStream(uint32_t uiPlayId) {
    nqd::record(__func__, {jsonNumber(uiPlayId)});
    int rc = nqd::media::Close(uiPlayId);
    int scripted = nqd::resultFor(__func__);
    return scripted != 0 ? scripted : rc;
}

int NQ_RecordLiveStream(uint32_t uiPlayId, const char *pcPath) {
    nqd::record(__func__, {jsonNumber(uiPlayId), jsonText(pcPath)});
    return nqd::resultFor(__func__);
}

int NQ_StopRecordLiveStream(uint32_t uiPlayId) {
    nqd::record(__func__, {jsonNumber(uiPlayId)});
    return nqd::resultFor(__func__);
}

int NQ_SetAudioParameter(stru_NQ_AUDIO_PARAM *p) {
    nqd::record(__func__, {nqd::media::AudioJson(p)});
    return nqd::resultFor(__func__);
}

int NQ_WriteAudioFrame(const char *pcData, int iLen, uint32_t uiTimeStamp) {
    nqd::record(__func__, {jsonNumber(iLen), jsonNumber(uiTimeStamp)});
    if (pcData != nullptr && iLen > 0) {
        nqd::audio::noteWritten(pcData, static_cast<size_t>(iLen));
    }
    return pcData == nullptr ? -2 : nqd::resultFor(__func__);
}

int NQ_PausePlay(uint32_t uiPlayId, int iFlag) {
    nqd::record(__func__, {jsonNumber(uiPlayId), jsonNumber(iFlag)});
    int rc = nqd::resultFor(__func__);
    if (rc == 0 && nqd::media::Known(uiPlayId)) {
        nqd::audio::setPaused(uiPlayId, true);
    }
    return rc;
}

int NQ_ResumePlay(uint32_t uiPlayId, int iFlag) {
    nqd::record(__func__, {jsonNumber(uiPlayId), jsonNumber(iFlag)});
    int rc = nqd::resultFor(__func__);
    if (rc == 0) {
        nqd::audio::setPaused(uiPlayId, false);
    }
    return rc;
}

int Nq_SetStreamPlayScale(uint32_t uiPlayId, int iMode, double dScale) {
    nqd::record(__func__, {jsonNumber(uiPlayId), jsonNumber(iMode), std::to_string(dScale)});
    int rc = nqd::resultFor(__func__);
    if (rc == 0) {
        nqd::audio::setSpeed(uiPlayId, dScale);
    }
    return rc;
}

int NQ_SeekLocalFileStream(uint32_t uiPlayId, int iPosition) {
    nqd::record(__func__, {jsonNumber(uiPlayId), jsonNumber(iPosition)});
    return nqd::resultFor(__func__);
}

int NQ_SetTfCardPath(const char *pcPath) {
    nqd::record(__func__, {jsonText(pcPath)});
    return 0;
}

int NQ_GetVideoFrame(uint32_t uiPlayId, uint8_t **ppucData, uint32_t *piLen, uint32_t *piFrameType,
                     uint32_t *puiTimeStamp, uint32_t *puiPending, int iStreamIndex, uint32_t *puiSrcTimeStamp) {
    auto &s = S();
    std::function<void(uint32_t)> hook;
    {
        std::lock_guard<std::recursive_mutex> lock(s.mutex);
        ++s.pulls;
        hook = s.hook;
    }
    *piLen = 0;
    if (hook) {
        hook(uiPlayId);
    }
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (s.open.count(uiPlayId) == 0) {
        return -1;
    }
    auto it = s.streams.find(iStreamIndex);
    if (it == s.streams.end() || !it->second.loaded) {
        return -1;
    }
    if (nqd::audio::paused(uiPlayId)) {
        return 0;
    }
    nqd::FrameSource &source = it->second.source;
    size_t *position = nullptr;
    if (s.perTask) {
        position = &s.taskPositions[{uiPlayId, iStreamIndex}];
        source.setPosition(*position);
    }
    if (s.paced) {
        unsigned stamp = 0;
        uint32_t now = Quil_GetTickCount();
        uint32_t first = now;
        if (s.perTask) {
            first = s.taskTicks.emplace(uiPlayId, now).first->second;
        } else {
            if (!s.pacingStarted) {
                s.pacingStarted = true;
                s.pacingTick = now;
            }
            first = s.pacingTick;
        }
        // Recordings run at the task's speed: a frame is due at its stamp / speed.
        if (source.nextStamp(&stamp) &&
            static_cast<double>(static_cast<uint32_t>(now - first)) < stamp / nqd::audio::speed(uiPlayId)) {
            return 0;
        }
    }
    int type = 0;
    unsigned ts = 0;
    unsigned pending = 0;
    unsigned src = 0;
    int len = 0;
    int rc = source.read(ppucData, &len, &type, &ts, &pending, &src);
    if (position != nullptr) *position = source.position();
    *piLen = len > 0 ? static_cast<uint32_t>(len) : 0;
    if (rc == 0 && *piLen > 0) {
        *piFrameType = type;
        *puiTimeStamp = ts;
        *puiPending = pending;
        *puiSrcTimeStamp = src;
    }
    return rc;
}

int NQ_GetVideoDescribe(uint32_t uiPlayId, int iStreamIndex, stru_NQ_VIDEO_PARAM *p) {
    auto &s = S();
    int scripted = nqd::resultFor(__func__);
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (scripted != 0) {
        return scripted;
    }
    if (p == nullptr || iStreamIndex < 0 || iStreamIndex > 7 || s.open.count(uiPlayId) == 0) {
        return -1;
    }
    auto it = s.streams.find(iStreamIndex);
    if (it == s.streams.end() || !it->second.haveDescription) {
        return -1;
    }
    *p = it->second.description;
    return 0;
}

int NQ_GetAudioFrame(uint32_t uiPlayId, uint8_t **ppucData, uint32_t *piLen, uint32_t *puiTimeStamp,
                     uint32_t *puiPending, uint32_t *puiSrcTimeStamp) {
    *piLen = 0;
    int scripted = nqd::resultFor(__func__);
    if (scripted != 0) {
        return scripted;
    }
    return nqd::audio::pull(uiPlayId, nqd::media::Known(uiPlayId), ppucData, piLen, puiTimeStamp, puiPending,
                            puiSrcTimeStamp);
}

int NQ_GetAudioDescribe(uint32_t uiPlayId, stru_NQ_AUDIO_PARAM *p) {
    nqd::record(__func__, {jsonNumber(uiPlayId)});
    auto &s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (p == nullptr || s.open.count(uiPlayId) == 0 || !s.haveAudio) {
        return -1;
    }
    *p = s.audio;
    return 0;
}

int NQ_GetStreamRegionInfByTimeStamp(uint32_t uiPlayId, uint32_t uiTimeStamp, uint32_t *piRegion) {
    auto &s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (piRegion == nullptr || s.open.count(uiPlayId) == 0) {
        return -1;
    }
    auto it = s.regions.find(uiTimeStamp);
    if (it == s.regions.end()) {
        return -1;
    }
    *piRegion = it->second;
    return 0;
}

int NQ_GetPeerRecordCalender(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcDay, const char *pcSecond) {
    nqd::record(__func__, {jsonNumber(uiReqId), jsonText(pcDid), jsonNumber(iCamId), jsonText(pcDay),
                           jsonText(pcSecond)});
    return nqd::resultFor(__func__);
}
int NQ_GetCloudMediaCalender(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcDay) {
    nqd::record(__func__, {jsonNumber(uiReqId), jsonText(pcDid), jsonNumber(iCamId), jsonText(pcDay)});
    return nqd::resultFor(__func__);
}
int NQ_ReqTfCardMediaCalender(uint32_t uiReqId, int iCamId, const char *pcDay) {
    nqd::record(__func__, {jsonNumber(uiReqId), jsonNumber(iCamId), jsonText(pcDay)});
    return nqd::resultFor(__func__);
}
int NQ_GetPeerRecordSliceList(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcTime, int iCount) {
    nqd::record(__func__, {jsonNumber(uiReqId), jsonText(pcDid), jsonNumber(iCamId), jsonText(pcTime),
                           jsonNumber(iCount)});
    return nqd::resultFor(__func__);
}
int NQ_GetCloudMediaSliceList(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcDay) {
    nqd::record(__func__, {jsonNumber(uiReqId), jsonText(pcDid), jsonNumber(iCamId), jsonText(pcDay)});
    return nqd::resultFor(__func__);
}
int NQ_ReqTfCardMediaAxis(uint32_t uiReqId, int iCamId, const char *pcTime, int iCount) {
    nqd::record(__func__, {jsonNumber(uiReqId), jsonNumber(iCamId), jsonText(pcTime), jsonNumber(iCount)});
    return nqd::resultFor(__func__);
}
int NQ_GetPeerEventCalender(uint32_t uiReqId, const char *pcDid, const char *pcDay, const char *pcNone) {
    nqd::record(__func__, {jsonNumber(uiReqId), jsonText(pcDid), jsonText(pcDay), jsonText(pcNone)});
    return nqd::resultFor(__func__);
}
int NQ_GetCloudEventCalender(uint32_t uiReqId, const char *pcDid, const char *pcDay) {
    nqd::record(__func__, {jsonNumber(uiReqId), jsonText(pcDid), jsonText(pcDay)});
    return nqd::resultFor(__func__);
}
int NQ_GetPeerEventList(uint32_t uiReqId, const char *pcDid, const char *pcDay) {
    nqd::record(__func__, {jsonNumber(uiReqId), jsonText(pcDid), jsonText(pcDay)});
    return nqd::resultFor(__func__);
}
int NQ_GetCloudEventList(uint32_t uiReqId, const char *pcDid, const char *pcDay) {
    nqd::record(__func__, {jsonNumber(uiReqId), jsonText(pcDid), jsonText(pcDay)});
    return nqd::resultFor(__func__);
}
int NQ_GetLiveStreamImage(uint32_t uiReqId, const char *pcDid, int iCamId, int iStream, enum_NQ_PICTURE_TYPE enType) {
    nqd::record(__func__, {jsonNumber(uiReqId), jsonText(pcDid), jsonNumber(iCamId), jsonNumber(iStream),
                           jsonNumber(static_cast<int>(enType))});
    return nqd::resultFor(__func__);
}

}  // extern "C"
