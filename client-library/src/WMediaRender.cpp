/*
 * Public face of a media stream that mostly forwards to the WMediaRenderPrivate it owns and
 * returns the result unchanged. A few calls add something here: a start with options stores them
 * first, scaled play needs a running play, and the short overloads fill in a camera or picture
 * type. Two of the talk calls bypass the private object and go to the SDK functions directly, with
 * nothing that names this object.
 */
#include "WMediaRender.h"

#include "WMediaRenderPrivate.h"
#include "WMediaSdk.h"

WMediaRender::WMediaRender(const std::string &deviceId, win::PlayStreamType type)
    : d_(new WMediaRenderPrivate(deviceId, type)) {}
// Ends the life of the private object, so a pointer obtained from getPrivate() must not be used
// afterwards, nor deleted by its holder.
WMediaRender::~WMediaRender() { delete d_; }

WMediaRenderPrivate *WMediaRender::getPrivate() { return d_; }

bool WMediaRender::startRealTimeStream() { return d_->startRealTimeStream(); }
bool WMediaRender::startRealTimeStream(bool withAudio, win::CodeStreamType codeStream) {
    // Both options are set before the start so that it runs with them. The sense flips on the way:
    // withAudio true becomes setAudioOff(false).
    d_->setAudioOff(!withAudio);
    d_->setCodeStream(codeStream);
    return d_->startRealTimeStream();
}
bool WMediaRender::stopStream() {
    d_->stopStream();
    // The private call reports no result, so true says only that the stop was passed on.
    return true;
}
bool WMediaRender::setPlayStream(win::CodeStreamType codeStream) { return d_->setPlayStream(codeStream); }
bool WMediaRender::switchStream(win::CodeStreamType codeStream) { return d_->switchStream(codeStream); }
// Smooth mode is no separate state here, just a switch to another code stream, so a later
// switchStream replaces it.
bool WMediaRender::setSmoothMode() { return d_->switchStream(win::CodeStreamSmooth); }
nq_st_human_region WMediaRender::getHumanRegionInfByTimeStamp(int timeStamp) {
    // The cast keeps the bits: a negative time stamp such as -1 arrives as 4294967295 where
    // unsigned has 32 bits.
    return d_->getHumanRegion(static_cast<unsigned>(timeStamp));
}
bool WMediaRender::startLocalRecord(const std::string &filePath) { return d_->startLocalRecord(filePath); }
bool WMediaRender::stopLocalRecord() { return d_->stopLocalRecord(); }
int WMediaRender::getVideoFrame(unsigned char **data, int *length, int *frameType, unsigned *timeStamp,
                                unsigned *pending, int streamIndex) {
    // The private call takes a seventh argument that this interface does not offer, hence the
    // null.
    return d_->getVideoFrame(data, length, frameType, timeStamp, pending, streamIndex, nullptr);
}
int WMediaRender::getAudioFrame(unsigned char **data, int *length, unsigned *timeStamp, unsigned *pending) {
    return d_->getAudioFrame(data, length, timeStamp, pending);
}
bool WMediaRender::startTalk() { return d_->startTalk(); }
bool WMediaRender::stopTalk() { return d_->stopTalk(); }
bool WMediaRender::setTalkAudioParameter(stru_NQ_AUDIO_PARAM *param) {
    // The presence test must come first: && then skips the call when the SDK function is absent.
    // False therefore means either that it is absent or that it returned something other than 0.
    return orvel::sdkHas(&NQ_SetAudioParameter) && NQ_SetAudioParameter(param) == 0;
}
bool WMediaRender::sendTalkAudioData(unsigned char *data, int length, unsigned timeStamp) {
    // Same guard as above. The cast changes only the pointer type that the SDK asks for, not the
    // audio bytes.
    return orvel::sdkHas(&NQ_WriteAudioFrame) &&
           NQ_WriteAudioFrame(reinterpret_cast<const char *>(data), length, timeStamp) == 0;
}
bool WMediaRender::startPlayRecordStream(const std::string &time) { return d_->startPlayRecordStream(time); }
void WMediaRender::setPlayStreamType(win::PlayStreamType type) { d_->setStreamType(type); }
win::PlayStreamType WMediaRender::getPlayStreamType() { return d_->streamType(); }
// Pause and resume share one private call whose flag reads the other way round from its name:
// false pauses, true resumes.
bool WMediaRender::pauseRecordStream() { return d_->pause(false); }
bool WMediaRender::resumeRecordStream() { return d_->pause(true); }
bool WMediaRender::startStreamPlayScale(double speed, int mode) {
    // A play id of 0 counts as nothing playing, so the speed is refused here and not passed on.
    if (d_->playId() == 0) {
        return false;
    }
    return d_->setStreamPlayScale(speed, mode);
}
bool WMediaRender::seekStream(const std::string &time) { return d_->seekStream(time); }

bool WMediaRender::getEventCalendar(const std::string &day, WCallbackInterface<std::vector<std::string>> callback) {
    return d_->getEventCalendar(day, callback);
}
bool WMediaRender::getEventList(const std::string &day,
                                WCallbackInterface<std::vector<win::DeviceEventInfo>> callback) {
    return d_->getEventList(day, callback);
}
bool WMediaRender::getRecordCalendar(const std::string &day, WCallbackInterface<std::vector<std::string>> callback) {
    // Without a camera id the request goes to camera 0, as in the short forms of getRecordList and
    // getAliveStreamImage.
    return d_->getRecordCalendar(day, 0, callback);
}
bool WMediaRender::getRecordCalendar(const std::string &day, int cameraId,
                                     WCallbackInterface<std::vector<std::string>> callback) {
    return d_->getRecordCalendar(day, cameraId, callback);
}
bool WMediaRender::getRecordList(const std::string &day,
                                 WCallbackInterface<std::vector<stru_NQ_MEDIA_SLICE_NODE *>> callback) {
    return d_->getRecordList(day, 0, callback);
}
bool WMediaRender::getRecordList(const std::string &day, int cameraId,
                                 WCallbackInterface<std::vector<stru_NQ_MEDIA_SLICE_NODE *>> callback) {
    return d_->getRecordList(day, cameraId, callback);
}
bool WMediaRender::deleteAlarmEvent(const std::string &day, const std::vector<win::DeviceEventInfo> &events,
                                    WCallbackInterface<int> callback) {
    return d_->deleteAlarmEvent(day, events, callback);
}
bool WMediaRender::getAliveStreamImage(WCallbackInterface<WAliveJpgCallback> callback) {
    // The two shorter overloads fix the picture type to the same value; change both together, or
    // the result will depend on whether a camera id was given.
    return d_->getAliveStreamImage(0, static_cast<enum_NQ_PICTURE_TYPE>(2), callback);
}
bool WMediaRender::getAliveStreamImage(int cameraId, WCallbackInterface<WAliveJpgCallback> callback) {
    return d_->getAliveStreamImage(cameraId, static_cast<enum_NQ_PICTURE_TYPE>(2), callback);
}
bool WMediaRender::getAliveStreamImage(int cameraId, enum_NQ_PICTURE_TYPE type,
                                       WCallbackInterface<WAliveJpgCallback> callback) {
    return d_->getAliveStreamImage(cameraId, type, callback);
}

stru_NQ_VIDEO_PARAM WMediaRender::getVideoParam() { return d_->getVideoParam(); }
stru_NQ_AUDIO_PARAM WMediaRender::getAudioParam() { return d_->getAudioParam(); }

// Calls a static function of the private class, so the server applies to the class and not to this
// one object; the same holds for the keys below.
void WMediaRender::setMediaServer(const std::string &host, int port) { WMediaRenderPrivate::setMediaServer(host, port); }
void WMediaRender::setMediaServerKeys(const std::string &encLoad, const std::string &encKey) {
    WMediaRenderPrivate::setMediaServerKeys(encLoad, encKey);
}
