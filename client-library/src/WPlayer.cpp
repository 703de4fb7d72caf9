/*
 * Forwards the public player calls to WPlayerPrivate, which runs the threads and the play state,
 * or to its render, which holds the stream, recording and talk. The start overloads differ only in
 * which of camera, time, stream type and mute they pass on. Results come back through
 * playStateChange() and streamChange(), while hardware decoding goes to a single shared decoder
 * object.
 */
#include "WPlayer.h"

#include "WGPUDecoder.h"
#include "WMediaSdk.h"
#include "WPlayerPrivate.h"

WPlayer::WPlayer(const std::string &deviceId, win::PlayStreamType type)
    : d_(new WPlayerPrivate(this, deviceId, type)) {}

WPlayer::~WPlayer() {
    // Set before stop(), so that status changes raised while the threads wind down no longer call
    // into a player being destroyed.
    d_->beginDestruction();
    d_->stop();
    delete d_;
}

WPlayerPrivate *WPlayer::getPrivate() { return d_; }

bool WPlayer::startPlayCamera(int cameraId) { return d_->startLive(true, cameraId); }

bool WPlayer::startPlay(long time, win::PlayStreamType type) {
    // Set before the start, and it stays set even if startPlayback() refuses.
    d_->render()->setStreamType(type);
    return d_->startPlayback(time);
}

bool WPlayer::startPlay(long time) { return d_->startPlayback(time); }

// startLive() changes the mute state for any value of 0 or more, so false actively unmutes.
bool WPlayer::startPlay(bool mute) { return d_->startLive(false, 0, mute ? 1 : 0); }

bool WPlayer::startPlay() { return d_->startLive(false, 0); }

// Returns only after both threads have ended, and says true for an idle player too.
bool WPlayer::stopPlay() {
    d_->stop();
    return true;
}

bool WPlayer::pausePlay() { return d_->pause(); }
bool WPlayer::resumePlay() { return d_->resume(); }

// Toggles: main goes to smooth, anything else goes to main.
bool WPlayer::switchStream() {
    return d_->switchStream(d_->render()->codeStream() != win::CodeStreamMain ? win::CodeStreamMain
                                                                              : win::CodeStreamSmooth);
}

bool WPlayer::switchStream(win::CodeStreamType type) { return d_->switchStream(type); }
bool WPlayer::setPlaySpeed(double speed) { return d_->setSpeed(speed); }

bool WPlayer::seekPlay(long time, win::PlayStreamType type) {
    d_->render()->setStreamType(type);
    return d_->seek(time);
}

bool WPlayer::seekPlay(long time) { return d_->seek(time); }

bool WPlayer::setMute(bool mute) {
    d_->setMute(mute);
    return true;
}

bool WPlayer::isMute() { return d_->isMute(); }
bool WPlayer::startRecord(const std::string &filePath) { return d_->render()->startLocalRecord(filePath); }
bool WPlayer::stopRecord() { return d_->render()->stopLocalRecord(); }
bool WPlayer::startTalk() { return d_->render()->startTalk(); }
bool WPlayer::stopTalk() { return d_->render()->stopTalk(); }
// Does nothing by default. It is called on the video thread as well as on the thread that pauses,
// resumes or seeks.
void WPlayer::playStateChange(win::PlayStatus) {}
void WPlayer::streamChange(win::CodeStreamType) {}

bool WPlayer::startPlay(long time, bool mute) { return d_->startPlayback(time, mute ? 1 : 0); }

void WPlayer::setPlayInfo(bool mute, win::CodeStreamType codeStream, int cameraId) {
    d_->setPlayInfo(mute, codeStream, cameraId);
}

win::PlayStreamInfo WPlayer::getPlayInfo() { return d_->render()->playInfo(); }
void WPlayer::setPlayCameraId(int cameraId) { d_->selectCamera(cameraId); }
void WPlayer::playCameraAll() { d_->selectCamera(orvel::player::kAllCameras); }
int WPlayer::getPlayCameraId() { return d_->selectedCamera(); }
void WPlayer::openCamera(int cameraId) { d_->openCamera(cameraId, true); }
void WPlayer::closeCamera(int cameraId) { d_->openCamera(cameraId, false); }
void WPlayer::setPlayStreamType(win::PlayStreamType type) { d_->render()->setStreamType(type); }
win::PlayStreamType WPlayer::getPlayStreamType() { return d_->render()->streamType(); }
win::PlayStatus WPlayer::getPlayStatus() { return d_->state(); }
bool WPlayer::isRecording() { return d_->render()->recording(); }
bool WPlayer::isTalking() { return d_->render()->talkId() != 0; }
int WPlayer::getFileTimeDuration() { return d_->getFileTimeDuration(); }

// The talk format is one for the whole process, not one per player.
bool WPlayer::setTalkAudioParameter(stru_NQ_AUDIO_PARAM *param) { return WPlayerPrivate::setTalkAudioParameter(param); }

bool WPlayer::sendTalkAudioData(char *pcm, int length, unsigned timeStamp) {
    return WPlayerPrivate::sendTalkAudioData(pcm, length, timeStamp);
}

int WPlayer::getRingToneDecAbility(const std::string &deviceId) { return d_->ringToneDecAbility(deviceId); }

// Switches the shared decoder object, so the setting isn't limited to this player.
void WPlayer::openHwDecode() { WGPUDecoder::instance()->openHwDecode(); }
void WPlayer::closeHwDecode() { WGPUDecoder::instance()->closeHwDecode(); }
bool WPlayer::isHwDecode() { return WGPUDecoder::instance()->isHwDecode(); }
