// The work of a WMediaRender; a player drives one directly and its camera decoders pull frames through it.
#ifndef WMEDIARENDERPRIVATE_H
#define WMEDIARENDERPRIVATE_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "WCallbackInterface.h"
#include "WCallbackObject.h"
#include "WCallbackRecords.h"
#include "WEventRecords.h"
#include "WMediaTypes.h"

// Lock order: the render's mutex may be held while the SDK is called; the status handler takes none of the render's
// locks but its control block's, because the SDK can report a status from inside NQ_GetVideoFrame.
class WMediaRenderPrivate : public WCallbackObject {
public:
    WMediaRenderPrivate(const std::string &deviceId, win::PlayStreamType type);
    // Stops what is still open and ends the status registration; a status report running on another thread is
    // waited for, and none reaches the render afterwards.
    ~WMediaRenderPrivate();
    WMediaRenderPrivate(const WMediaRenderPrivate &) = delete;
    WMediaRenderPrivate &operator=(const WMediaRenderPrivate &) = delete;

    bool startRealTimeStream();
    bool startRealTimeStream(int streamIndex);
    bool startPlayRecordStream(const std::string &time);
    void stopStream();
    bool switchStream(win::CodeStreamType codeStream);
    bool seekStream(const std::string &time);
    int getVideoFrame(unsigned char **data, int *length, int *frameType, unsigned *timeStamp, unsigned *pending,
                      int streamIndex, unsigned *srcTimeStamp);
    int getAudioFrame(unsigned char **data, int *length, unsigned *timeStamp, unsigned *pending);
    bool isCanSpeedPlay();
    bool setStreamPlayScale(double speed, int mode);
    bool setPlayStream(win::CodeStreamType codeStream);
    nq_st_human_region getHumanRegion(unsigned timeStamp);
    bool startLocalRecord(const std::string &path);
    bool stopLocalRecord();
    bool startTalk();
    bool stopTalk();
    bool pause(bool resume);
    stru_NQ_VIDEO_PARAM getVideoParam();
    stru_NQ_AUDIO_PARAM getAudioParam();

    bool getEventCalendar(const std::string &day, const WCallbackInterface<std::vector<std::string>> &callback);
    bool getEventList(const std::string &day, const WCallbackInterface<std::vector<win::DeviceEventInfo>> &callback);
    bool getRecordCalendar(const std::string &day, int cameraId,
                           const WCallbackInterface<std::vector<std::string>> &callback);
    bool getRecordList(const std::string &day, int cameraId,
                       const WCallbackInterface<std::vector<stru_NQ_MEDIA_SLICE_NODE *>> &callback);
    bool deleteAlarmEvent(const std::string &day, const std::vector<win::DeviceEventInfo> &events,
                          const WCallbackInterface<int> &callback);
    bool getAliveStreamImage(int cameraId, enum_NQ_PICTURE_TYPE type,
                             const WCallbackInterface<WAliveJpgCallback> &callback);

    // The status handler's body (the callback centre hands every play-status report to every render).
    void onPlayStatus(int playId, int status, int value);

    // Field access for the player and the decoders.
    int32_t playId() const { return playId_.load(); }
    int32_t talkId() const { return talkId_; }
    int32_t playStatus() const { return playStatus_.load(); }
    win::PlayStreamType streamType() const { return streamType_; }
    void setStreamType(win::PlayStreamType type) { streamType_ = type; }
    win::CodeStreamType codeStream() const { return codeStream_; }
    void setCodeStream(win::CodeStreamType codeStream) { codeStream_ = codeStream; }
    int32_t cameraId() const { return cameraId_; }
    void setCameraId(int32_t cameraId) { cameraId_ = cameraId; }
    bool audioOff() const { return audioOff_; }
    void setAudioOff(bool off) { audioOff_ = off; }
    bool recording() const { return recording_; }
    int32_t streamIndex() const { return streamIndex_; }
    const std::string &deviceId() const { return deviceId_; }
    win::PlayStreamInfo playInfo() const;
    stru_NQ_AUDIO_PARAM audioParam();

    struct MediaServer {
        std::string host;
        int port = 25035;
        std::string encLoad = "3f8a0d62e5b97c14";
        std::string encKey = "e58b1d0a2c7f4396";
    };
    static MediaServer mediaServer();
    static void setMediaServer(const std::string &host, int port);
    static void setMediaServerKeys(const std::string &encLoad, const std::string &encKey);

private:
    struct StatusBlock {
        std::mutex mutex;
        WMediaRenderPrivate *render = nullptr;
    };

    void init(const std::string &deviceId, win::PlayStreamType type);
    // The unlocked bodies; mutex_ is held.
    bool openLive(int streamIndex);
    bool openRecord(const std::string &time);
    void stop();
    bool openLiveFromCodeStream();
    void stepDownIfAsked();
    int streamCount();
    int cameraCount();

    const std::string deviceId_;
    std::atomic<int32_t> playId_{0};
    int32_t talkId_ = 0;
    int32_t streamIndex_ = 0;
    std::atomic<int32_t> playStatus_{0};
    std::atomic<bool> restricted_{false};
    std::atomic<bool> stepDown_{false};
    stru_NQ_AUDIO_PARAM audio_{};
    const std::string deviceCopy_;
    bool audioOff_ = false;
    bool switching_ = false;
    std::atomic<win::CodeStreamType> codeStream_{win::CodeStreamMain};
    int32_t cameraId_ = 65535;
    std::atomic<win::PlayStreamType> streamType_{win::PlayStreamLive};
    bool recording_ = false;
    uint64_t lastSrcTimeStamp_[10] = {};
    std::mutex mutex_;
    std::shared_ptr<StatusBlock> status_;
};

#endif
