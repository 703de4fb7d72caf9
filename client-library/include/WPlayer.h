// The player of one device: pulls, decodes, paces and hands out the pictures and the sound of one stream (live or
// recorded, as a media render opens it), reports its play status, plays at a speed and talks to the device.
#ifndef WPLAYER_H
#define WPLAYER_H

#include <cstdint>
#include <memory>
#include <string>

#include "WExport.h"
#include "WMediaTypes.h"
#include "WVideoFrame.h"

class WPlayerPrivate;

namespace win {

// The play status a player keeps and reports through WPlayer::playStateChange.
enum PlayStatus : int32_t {
    PlayStatusIdle = 0,        // no play runs; never reported (the state after 5, 6 and 10)
    PlayStatusOpening = 1,     // the video thread runs and no picture was shown yet
    PlayStatusPlaying = 2,     // pictures are delivered
    PlayStatusPaused = 3,      // pausePlay succeeded
    PlayStatusStarted = 4,     // the first picture after opening was delivered
    PlayStatusStopped = 5,     // the video thread ended: stopped, or after 11
    PlayStatusEnded = 6,       // the render has no stream or the SDK ended it
    PlayStatusWaiting = 7,     // no picture for a while (not while opening)
    PlayStatusSwitching = 8,   // a stream switch is under way
    PlayStatusSought = 9,      // seekPlay succeeded; 2 follows with the next picture
    PlayStatusTimeout = 10,    // 2000 reads in a row without a picture: the player gave up
    PlayStatusRestricted = 11, // the SDK stopped the stream at a play restriction; 5 follows
};

// One decoded block of sound as WPlayer::onAudioFrame receives it. For AAC the parameters are those of the
// resampled output: 8000 Hz, 1 channel, 16 bits.
struct AudioFrame {
    int32_t codecType = 0;   // 1 PCM, 2 G.711 A-law, 4 G.711 mu-law, 8 AAC
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int32_t bitsPerSample = 0;
    int32_t seconds = 0;       // day base + frame time stamp / 1000
    int32_t milliseconds = 0;  // frame time stamp modulo 1000
    int32_t length = 0;        // bytes of pcm in use
    char pcm[4096] = {};       // interleaved 16-bit samples
};

}  // namespace win

// Derive from it and implement the two outputs. They run on the player's own threads: they must not block for long
// and must not start, stop, pause or resume this player.
//
// A derived class calls stopPlay() first in its own destructor: the outputs are its members, and the threads must
// have ended before they go. ~WPlayer stops the player too, and once destruction has begun no output is called.
class WIN_EXPORT WPlayer {
public:
    WPlayer(const std::string &deviceId, win::PlayStreamType type);
    WPlayer(const WPlayer &) = delete;
    WPlayer &operator=(const WPlayer &) = delete;

    virtual bool startPlayCamera(int cameraId);
    // Times are seconds since the epoch; outside the 32-bit range they give false.
    virtual bool startPlay(long time, win::PlayStreamType type);
    virtual bool startPlay(long time);
    virtual bool startPlay(bool mute);
    virtual bool startPlay();
    virtual bool stopPlay();
    virtual bool pausePlay();
    virtual bool resumePlay();
    virtual bool switchStream();
    virtual bool switchStream(win::CodeStreamType type);
    virtual bool setPlaySpeed(double speed);
    virtual bool seekPlay(long time, win::PlayStreamType type);
    virtual bool seekPlay(long time);
    virtual bool setMute(bool mute);
    virtual bool isMute();
    virtual bool startRecord(const std::string &filePath);
    virtual bool stopRecord();
    virtual bool startTalk();
    virtual bool stopTalk();
    // One delivered picture of one camera, on the video thread. Copy the pointer to keep the frame beyond the call;
    // read it under its lock. region: left, top, width and height of a detected person (all zero for none).
    virtual void onVideoFrame(int cameraId, std::shared_ptr<WVideoFrame> &frame, nq_st_human_region &region) = 0;
    // One decoded block of sound, on the audio thread.
    virtual void onAudioFrame(win::AudioFrame frame) = 0;
    // On the thread that changed the status; the default does nothing.
    virtual void playStateChange(win::PlayStatus status);
    // On the caller's thread after every live start and switch request; the default does nothing.
    virtual void streamChange(win::CodeStreamType type);
    // Stops the player (see the class comment).
    virtual ~WPlayer();

    WPlayerPrivate *getPrivate();

    bool startPlay(long time, bool mute);
    void setPlayInfo(bool mute, win::CodeStreamType codeStream, int cameraId);
    win::PlayStreamInfo getPlayInfo();
    // A camera id below 0 selects all cameras (65535); one the device does not have selects camera 0.
    void setPlayCameraId(int cameraId);
    void playCameraAll();
    int getPlayCameraId();
    // Opens or closes one camera's decoder (65535: all); the selected camera stays.
    void openCamera(int cameraId);
    void closeCamera(int cameraId);
    void setPlayStreamType(win::PlayStreamType type);
    win::PlayStreamType getPlayStreamType();
    win::PlayStatus getPlayStatus();
    bool isRecording();
    bool isTalking();
    // Seconds between the first and last time of an open local file; 0 for other streams (and for local files whose
    // engine gives no times).
    int getFileTimeDuration();

    // The talk parameters of the whole process, also handed to the SDK; true when it accepts them.
    static bool setTalkAudioParameter(stru_NQ_AUDIO_PARAM *param);
    // Encodes at most 8192 bytes of 16-bit PCM by the talk parameters and writes them to the talk stream.
    static bool sendTalkAudioData(char *pcm, int length, unsigned timeStamp);
    // The codec bits the device can play for talk; -1 when the SDK has no camera of it.
    int getRingToneDecAbility(const std::string &deviceId);

    static void openHwDecode();
    static void closeHwDecode();
    static bool isHwDecode();

private:
    WPlayerPrivate *d_;
};

#endif
