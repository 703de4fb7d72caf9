// The library's handle on one media stream of one device: live, a memory-card or cloud recording, a local folder or
// file; frame pulls, play control, local recording, talk, and the record and event requests of the device.
#ifndef WMEDIARENDER_H
#define WMEDIARENDER_H

#include <string>
#include <vector>

#include "WCallbackInterface.h"
#include "WCallbackRecords.h"
#include "WEventRecords.h"
#include "WExport.h"
#include "WMediaTypes.h"

class WMediaRenderPrivate;

// Frame pull results besides the SDK's own: -201 no stream open, -202 the stream was stopped at a play restriction,
// -101 no frame after the SDK's end of the recording (play status 10), -102 no frame while a stream switch runs.
class WIN_EXPORT WMediaRender {
public:
    WMediaRender(const std::string &deviceId, win::PlayStreamType type);
    // Stops a stream (and a talk) still open, then ends the render's registrations.
    ~WMediaRender();
    WMediaRender(const WMediaRender &) = delete;
    WMediaRender &operator=(const WMediaRender &) = delete;

    WMediaRenderPrivate *getPrivate();

    bool startRealTimeStream();
    bool startRealTimeStream(bool withAudio, win::CodeStreamType codeStream);
    // true, also when no stream was open.
    bool stopStream();
    // Only while no stream is open.
    bool setPlayStream(win::CodeStreamType codeStream);
    bool switchStream(win::CodeStreamType codeStream);
    bool setSmoothMode();
    nq_st_human_region getHumanRegionInfByTimeStamp(int timeStamp);
    bool startLocalRecord(const std::string &filePath);
    bool stopLocalRecord();
    int getVideoFrame(unsigned char **data, int *length, int *frameType, unsigned *timeStamp, unsigned *pending,
                      int streamIndex);
    int getAudioFrame(unsigned char **data, int *length, unsigned *timeStamp, unsigned *pending);
    bool startTalk();
    bool stopTalk();
    static bool setTalkAudioParameter(stru_NQ_AUDIO_PARAM *param);
    static bool sendTalkAudioData(unsigned char *data, int length, unsigned timeStamp);
    bool startPlayRecordStream(const std::string &time);
    void setPlayStreamType(win::PlayStreamType type);
    win::PlayStreamType getPlayStreamType();
    bool pauseRecordStream();
    bool resumeRecordStream();
    bool startStreamPlayScale(double speed, int mode);
    bool seekStream(const std::string &time);

    bool getEventCalendar(const std::string &day, WCallbackInterface<std::vector<std::string>> callback);
    bool getEventList(const std::string &day, WCallbackInterface<std::vector<win::DeviceEventInfo>> callback);
    bool getRecordCalendar(const std::string &day, WCallbackInterface<std::vector<std::string>> callback);
    bool getRecordCalendar(const std::string &day, int cameraId, WCallbackInterface<std::vector<std::string>> callback);
    bool getRecordList(const std::string &day, WCallbackInterface<std::vector<stru_NQ_MEDIA_SLICE_NODE *>> callback);
    bool getRecordList(const std::string &day, int cameraId,
                       WCallbackInterface<std::vector<stru_NQ_MEDIA_SLICE_NODE *>> callback);
    bool deleteAlarmEvent(const std::string &day, const std::vector<win::DeviceEventInfo> &events,
                          WCallbackInterface<int> callback);
    bool getAliveStreamImage(WCallbackInterface<WAliveJpgCallback> callback);
    bool getAliveStreamImage(int cameraId, WCallbackInterface<WAliveJpgCallback> callback);
    bool getAliveStreamImage(int cameraId, enum_NQ_PICTURE_TYPE type, WCallbackInterface<WAliveJpgCallback> callback);

    // All zero when the SDK has no description.
    stru_NQ_VIDEO_PARAM getVideoParam();
    // Reads the stream's sound parameters again (keeps the previous ones when the SDK has none).
    stru_NQ_AUDIO_PARAM getAudioParam();

    // The media server of stream type 10: empty host by default (a type-10 open then fails), port 25035. The two
    // key texts of its records are settings too, with the system's defaults; they are never logged.
    static void setMediaServer(const std::string &host, int port);
    static void setMediaServerKeys(const std::string &encLoad, const std::string &encKey);

private:
    WMediaRenderPrivate *d_;
};

#endif
