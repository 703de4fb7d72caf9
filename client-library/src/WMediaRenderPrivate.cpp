/*
 * Runs one device stream on top of the SDK: opens it live, from recordings or from a file, hands
 * out its frames and closes it. The state turns on playId_: zero means nothing is open, the
 * openers refuse while it is nonzero, and stop() returns it to zero. Public methods that open or
 * close lock mutex_ and call unlocked bodies, which can then chain without locking twice. Status
 * reports only set atomic flags, and frame pulls act on them later. Calendar, list and image
 * requests need no open stream; they register a callback and pass its id to the SDK.
 */
#include "WMediaRenderPrivate.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include <quil.h>

#include "WCallbackCenter.h"
#include "WConverters.h"
#include "WLibraryInfo.h"
#include "WMediaSdk.h"
#include "WMediaWait.h"

using orvel::sdkHas;

namespace {

// Sent as the camera number when a device has several cameras and no valid one is chosen.
// cameraId_ starts at this same value, so an untouched render on a three-camera device fails the 0
// to 2 range check and asks for all of them.
constexpr int32_t kAllCameras = 65535;

// Allocated once and never freed, so it stays usable while static objects are being destroyed at
// exit.
std::mutex &ServerMutex() {
    static std::mutex *m = new std::mutex();
    return *m;
}
// Returns a reference to the shared record, so callers must hold ServerMutex() for as long as they
// touch it.
WMediaRenderPrivate::MediaServer &Server() {
    static auto *server = new WMediaRenderPrivate::MediaServer();
    return *server;
}

// The text goes through "%s" so that a percent sign in a message is not taken as a format.
void Warn(const char *function, const char *module, const char *message) {
    Quil_LogPrintf(function, __LINE__, module, 4, "%s", message);
}

void Info(const char *function, int line, const std::string &message) {
    WLibraryInfo::instance()->writeLog(1, line, function, message);
}

// 0 and 0xFFFFFFFF (the record-file opener's -1) are both failures.
bool PlayIdOk(uint32_t id) { return id != 0 && id != 0xFFFFFFFFu; }

// Text that does not fit is cut at size - 1 characters, and the result is still null-terminated.
void Copy(char *to, size_t size, const std::string &from) { std::snprintf(to, size, "%s", from.c_str()); }

}  // namespace

// The status block has to exist before init() runs, because init() publishes this render through
// it.
WMediaRenderPrivate::WMediaRenderPrivate(const std::string &deviceId, win::PlayStreamType type)
    : deviceId_(deviceId), deviceCopy_(deviceId), status_(std::make_shared<StatusBlock>()) {
    init(deviceId, type);
}

WMediaRenderPrivate::~WMediaRenderPrivate() {
    {
        // A report running now finishes first; later ones find no render.
        std::lock_guard<std::mutex> lock(status_->mutex);
        // The registered handler shares ownership of the block, so a late report still locks a
        // live mutex and finds null here instead of a destroyed render.
        status_->render = nullptr;
    }
    removeCallback();
    std::lock_guard<std::mutex> lock(mutex_);
    stop();
}

void WMediaRenderPrivate::init(const std::string &deviceId, win::PlayStreamType type) {
    streamType_ = type;
    // Set before the callback is registered, so the first report already finds the render.
    status_->render = this;
    WCallbackCenter *centre = WCallbackCenter::instance();
    int reqId = static_cast<int>(NQ_GetOneReqId());
    std::shared_ptr<StatusBlock> block = status_;
    // Captures the block and not this: the copy held by the callback centre must not depend on the
    // render's lifetime.
    WCallbackInterface<WMediaPlayStatusCallback> iface(this, [block](WCallback<WMediaPlayStatusCallback> r) {
        std::lock_guard<std::mutex> lock(block->mutex);
        if (block->render != nullptr) {
            block->render->onPlayStatus(r.data.playId, r.data.status, r.data.value);
        }
    });
    centre->addCallback(reqId, iface);
    // For this type deviceId carries the card's path. It is given to the SDK once here, which is
    // why the card calls further down pass no device id.
    if (type == win::PlayStreamTfCardFolder && sdkHas(&NQ_SetTfCardPath)) {
        NQ_SetTfCardPath(deviceId.c_str());
    }
}

// Runs on whichever thread delivers the report and must not take mutex_, since a pull may hold it
// on that same thread. It therefore touches only atomics and the constant deviceId_.
void WMediaRenderPrivate::onPlayStatus(int playId, int status, int value) {
    // Reports for other renders' handles are dropped here, and so are reports that arrive before
    // playId_ is stored or after stop() clears it.
    int32_t mine = playId_.load();
    if (mine == 0 || playId != mine) {
        return;
    }
    Info("WMediaRenderPrivate::init::onPlayStatus", __LINE__,
         "play status change device id:" + deviceId_ + " playHandle:" + std::to_string(playId) +
             " status: " + std::to_string(status) + " code:" + std::to_string(value));
    // Code -84 makes the next video pull close the stream and return -202. Status 10 with another
    // code leaves the stream open and only turns empty pulls into -101.
    if (status == 10 && value == -84) {
        restricted_ = true;
    } else if (status == 20) {
        // Carried out by the next pull, under the render's mutex: this thread may be inside NQ_GetVideoFrame.
        stepDown_ = true;
    }
    playStatus_ = status;
}

// Returns a copy, so openLive() can read the strings without holding the server lock during SDK
// calls.
WMediaRenderPrivate::MediaServer WMediaRenderPrivate::mediaServer() {
    std::lock_guard<std::mutex> lock(ServerMutex());
    return Server();
}

// Host and port change under one lock, so a reader never sees a new host with an old port. Streams
// that are already open keep going; the next openLive() picks up the change.
void WMediaRenderPrivate::setMediaServer(const std::string &host, int port) {
    std::lock_guard<std::mutex> lock(ServerMutex());
    Server().host = host;
    Server().port = port;
}

void WMediaRenderPrivate::setMediaServerKeys(const std::string &encLoad, const std::string &encKey) {
    std::lock_guard<std::mutex> lock(ServerMutex());
    Server().encLoad = encLoad;
    Server().encKey = encKey;
}

// An unknown device counts as having one stream, which steers the openers to index 0. Only camera
// entry 0 is asked, so its count stands for all cameras of the device.
int WMediaRenderPrivate::streamCount() {
    stru_CFG_CAMERA_NODE *camera = NQ_GetCameraInfo(deviceId_.c_str(), 0);
    return camera == nullptr ? 1 : static_cast<int>(camera->StreamCount);
}

// An unknown device counts as one camera, so the openers use camera 0.
int WMediaRenderPrivate::cameraCount() {
    return NQ_GetDevInfo(deviceCopy_.c_str()) != nullptr ? NQ_GetCameraCnt(deviceCopy_.c_str()) : 1;
}

bool WMediaRenderPrivate::startRealTimeStream() {
    std::lock_guard<std::mutex> lock(mutex_);
    return openLiveFromCodeStream();
}

// Turns the code stream into a stream index. With three streams, smooth gives the last one, 2;
// main and automatic give 0; other values are used as the index themselves.
bool WMediaRenderPrivate::openLiveFromCodeStream() {
    int code = codeStream_.load();
    int index;
    if (code == win::CodeStreamSmooth) {
        index = streamCount() - 1;
    } else if (code == win::CodeStreamMain || code == win::CodeStreamAuto) {
        index = 0;
    } else {
        index = code;
    }
    // Guards against a negative index, such as smooth on a camera that reports zero streams (0 - 1
    // = -1).
    return openLive(index < 0 ? 0 : index);
}

// Opens the given index without changing codeStream_, so a later switchStream() still compares
// against the old choice.
bool WMediaRenderPrivate::startRealTimeStream(int streamIndex) {
    std::lock_guard<std::mutex> lock(mutex_);
    return openLive(streamIndex);
}

// Needs mutex_ held. Picks the camera, then the SDK opener that fits the stream type, and stores
// the handle only on success, so a failed open leaves playId_ at zero.
bool WMediaRenderPrivate::openLive(int index) {
    if (playId_ != 0) {
        return false;
    }
    // setStreamType() can change the type without the lock; a single copy keeps the decisions
    // below consistent with each other.
    const win::PlayStreamType type = streamType_;
    int camera = 0;
    if (type != win::PlayStreamLocalFile) {
        // An index past the end falls back to the first stream: 2 on a two-stream device opens 0.
        if (index >= streamCount()) {
            index = 0;
        }
        int cameras = cameraCount();
        // A device with a single camera keeps camera 0, whatever cameraId_ says.
        if (cameras > 1) {
            if (cameraId_ >= 0 && cameraId_ < cameras) {
                // Applies only when one camera out of several is picked. The wait runs under
                // mutex_, so other locking calls on this render wait too.
                orvel::mediaWait(200);
                camera = cameraId_;
            } else {
                camera = kAllCameras;
            }
        }
    }
    const int withAudio = audioOff_ ? 0 : 1;
    uint32_t id = 0;
    if (type == win::PlayStreamMediaServer) {
        MediaServer server = mediaServer();
        if (server.host.empty()) {
            Warn("WMediaRenderPrivate::startRealTimeStream", "warning", "no media server address is set");
            return false;
        }
        // Both exports are checked first, so no address is set when the stream could not be opened
        // afterwards.
        if (!sdkHas(&NQ_SetMultiMediaAddrInf) || !sdkHas(&NQ_CreatLiveStreamEx)) {
            return false;
        }
        stru_NQ_MULTIMEDIA_ADDR_INF addr;
        // Fields that are not filled in below go to the SDK as zero.
        std::memset(&addr, 0, sizeof(addr));
        addr.MediaPort = static_cast<uint16_t>(server.port);
        addr.EncType = 49;
        Copy(addr.AccessToken, sizeof(addr.AccessToken), deviceId_);  // the record's device-id field
        Copy(addr.ResourceID, sizeof(addr.ResourceID), deviceId_);
        Copy(addr.MediaIP, sizeof(addr.MediaIP), server.host);
        Copy(addr.EncLoad, sizeof(addr.EncLoad), server.encLoad);
        Copy(addr.EncKey, sizeof(addr.EncKey), server.encKey);
        // The address has to be in place before the opener runs, because the opener is not given
        // it as an argument.
        NQ_SetMultiMediaAddrInf(deviceId_.c_str(), &addr);
        // Only the Ex opener takes the media-server route; the plain one always asks the peer slot.
        camera = 0;
        id = NQ_CreatLiveStreamEx(deviceId_.c_str(), withAudio, 0, camera, index, 0);
    } else if (type == win::PlayStreamLocalFile) {
        if (!sdkHas(&NQ_CreateRecordFileStream)) {
            return false;
        }
        // For a local file deviceId_ names the file; camera, stream index and audio flag play no
        // part in this call.
        id = NQ_CreateRecordFileStream(deviceId_.c_str());
    } else {
        // Any remaining type becomes live from here on. A render created for recordings then
        // counts as live in isCanSpeedPlay(), openRecord() and the request methods.
        streamType_ = win::PlayStreamLive;
        if (!sdkHas(&NQ_CreatLiveStreamEx)) {
            return false;
        }
        id = NQ_CreatLiveStreamEx(deviceId_.c_str(), withAudio, 0, camera, index,
                                  codeStream_.load() == win::CodeStreamAuto ? 1 : 0);
    }
    if (!PlayIdOk(id)) {
        return false;
    }
    // Stored as signed; casting back to uint32_t for SDK calls restores the same bits.
    playId_ = static_cast<int32_t>(id);
    Info("WMediaRenderPrivate::startRealTimeStream", __LINE__,
         "start play stream playHandle:" + std::to_string(static_cast<int32_t>(id)) +
             " cameraId:" + std::to_string(camera) + " streamId:" + std::to_string(index));
    // stepDownIfAsked() counts on from this index.
    streamIndex_ = index;
    if (sdkHas(&NQ_GetAudioDescribe)) {
        NQ_GetAudioDescribe(id, &audio_);
    }
    // A restriction belongs to one stream, so a new one starts without it.
    restricted_ = false;
    return true;
}

bool WMediaRenderPrivate::startPlayRecordStream(const std::string &time) {
    std::lock_guard<std::mutex> lock(mutex_);
    return openRecord(time);
}

// Needs mutex_ held. Serves the three recording types and refuses the others; as in openLive(),
// the handle is stored only after a successful open.
bool WMediaRenderPrivate::openRecord(const std::string &time) {
    if (playId_ != 0) {
        return false;
    }
    // cameraId_ is not consulted for playback: a device with several cameras is asked for all of
    // them.
    const int camera = cameraCount() > 1 ? kAllCameras : 0;
    uint32_t id = 0;
    switch (streamType_.load()) {
        case win::PlayStreamRecord:
            // A missing export yields id 0, which PlayIdOk() rejects just like a failed open.
            id = sdkHas(&NQ_CreatRecordStream) ? NQ_CreatRecordStream(deviceId_.c_str(), camera, time.c_str()) : 0;
            break;
        case win::PlayStreamCloud:
            id = sdkHas(&NQ_CreatCloudStream) ? NQ_CreatCloudStream(deviceId_.c_str(), camera, time.c_str()) : 0;
            break;
        case win::PlayStreamTfCardFolder:
            id = sdkHas(&NQ_CreatTfCardStream) ? NQ_CreatTfCardStream(camera, time.c_str()) : 0;
            break;
        default:
            Warn("WMediaRenderPrivate::startPlayRecordStream", "warning", "实时流播放类型不允许播放回放流");
            return false;
    }
    if (!PlayIdOk(id)) {
        return false;
    }
    playId_ = static_cast<int32_t>(id);
    orvel::mediaWait(100);
    if (sdkHas(&NQ_GetAudioDescribe)) {
        NQ_GetAudioDescribe(id, &audio_);
    }
    restricted_ = false;
    return true;
}

void WMediaRenderPrivate::stopStream() {
    std::lock_guard<std::mutex> lock(mutex_);
    stop();
}

// Needs mutex_ held and may be called with nothing open. Recording ends first, while its stream
// handle is still open, then the talk, then the stream itself.
void WMediaRenderPrivate::stop() {
    const int32_t id = playId_;
    if (id != 0 && recording_ && sdkHas(&NQ_StopRecordLiveStream)) {
        // The flag is cleared only when the SDK confirms with 0.
        if (NQ_StopRecordLiveStream(static_cast<uint32_t>(id)) == 0) {
            recording_ = false;
        }
    }
    // A talk opened without a stream ends here too: nothing else would stop it.
    if (talkId_ != 0) {
        if (sdkHas(&NQ_StopPushAudioStream)) {
            NQ_StopPushAudioStream(static_cast<uint32_t>(talkId_));
        }
        talkId_ = 0;
    }
    if (id == 0) {
        return;
    }
    if (sdkHas(&NQ_StopStream)) {
        NQ_StopStream(static_cast<uint32_t>(id));
    }
    // Zeroing the handle makes onPlayStatus() ignore further reports for it. The resets below keep
    // a pending restriction, step-down or status 10 from acting on the next stream. switching_ is
    // left alone, as it has to last across the reopen.
    playId_ = 0;
    std::memset(&audio_, 0, sizeof(audio_));
    playStatus_ = 1;
    restricted_ = false;
    stepDown_ = false;
}

// With nothing open this only stores the choice for the next open and returns true. Asking for the
// current value returns false.
bool WMediaRenderPrivate::switchStream(win::CodeStreamType t) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (t == codeStream_.load()) {
        return false;
    }
    // Values of zero and below, such as the automatic -1, pass even when the device has just one
    // stream.
    if (t > 0 && streamCount() <= 1) {
        return false;
    }
    codeStream_ = t;
    if (playId_ == 0) {
        return true;
    }
    Info("WMediaRenderPrivate::switchStream", __LINE__, " switch stream : " + std::to_string(static_cast<int>(t)));
    stop();
    // Until a pull delivers data, getVideoFrame() answers -102, so the caller can tell a switch in
    // progress from a closed stream.
    switching_ = true;
    return openLiveFromCodeStream();
}

void WMediaRenderPrivate::stepDownIfAsked() {
    // The exchange consumes the request even if it is turned down below, so one report causes at
    // most one step.
    if (!stepDown_.exchange(false) || playId_ == 0) {
        return;
    }
    // Automatic streams are opened with code stream -1; an explicit camera id of -1 asks for it too.
    if (codeStream_.load() != win::CodeStreamAuto && cameraId_ != -1) {
        return;
    }
    const int next = streamIndex_ + 1;
    // With three streams the index goes 0, 1, 2 and then stays. Without this check openLive()
    // would replace an index of 3 with 0 and jump back to the first stream.
    if (next >= streamCount()) {
        return;
    }
    // openLive() refuses while a handle is set, so the old stream must go first. This also ends a
    // running talk or recording.
    stop();
    openLive(next);
}

// Returns the SDK's result or a code of its own: -201 nothing open, -202 restricted, -102
// switching, -101 no data at status 10, -1 export missing. mutex_ stays held through the SDK call,
// so a stop or switch from another thread waits for the pull to finish.
int WMediaRenderPrivate::getVideoFrame(unsigned char **data, int *length, int *frameType, unsigned *timeStamp,
                                       unsigned *pending, int streamIndex, unsigned *srcTimeStamp) {
    std::lock_guard<std::mutex> lock(mutex_);
    *length = 0;
    // Comes before playId_ is read, because it may replace the handle.
    stepDownIfAsked();
    if (playId_ == 0) {
        return switching_ ? -102 : -201;
    }
    if (restricted_) {
        // Clears both the flag and the handle, so -202 is reported once per restriction.
        stop();
        return -202;
    }
    if (!sdkHas(&NQ_GetVideoFrame)) {
        return -1;
    }
    const int32_t id = playId_;
    unsigned src = 0;
    uint32_t len = 0, type = 0;
    int rc = NQ_GetVideoFrame(static_cast<uint32_t>(id), data, &len, &type, timeStamp, pending, streamIndex, &src);
    // The caller's length and type are signed: a frame past INT_MAX bytes can't be handed on.
    *length = len > static_cast<uint32_t>(INT32_MAX) ? 0 : static_cast<int>(len);
    *frameType = static_cast<int>(type);
    // The only output pointer that may be null.
    if (srcTimeStamp != nullptr) {
        *srcTimeStamp = src;
    }
    if (rc >= 0 && *length > 0) {
        if (streamIndex >= 0 && streamIndex < 10) {
            // Signed arithmetic keeps backward jumps visible: 1000 after 5000 gives -4000, where
            // an unsigned difference would wrap to a huge value. Streams outside the ten slots
            // still deliver frames but are not tracked.
            const int64_t delta = static_cast<int64_t>(src) - static_cast<int64_t>(lastSrcTimeStamp_[streamIndex]);
            lastSrcTimeStamp_[streamIndex] = src;
            // Logs frames of type 1 and gaps beyond 2000 in either direction; a gap of exactly
            // 2000 or a steady 40 stays quiet.
            if (*frameType == 1 || delta > 2000 || delta < -2000) {
                WLibraryInfo::instance()->writeLog(
                    0, __LINE__, "WMediaRenderPrivate::getVideoFrame",
                    "play handle:" + std::to_string(id) + " camera id:" + std::to_string(streamIndex) +
                        " frame type:" + std::to_string(*frameType) + " frame size:" + std::to_string(*length) +
                        " timestamp:" + std::to_string(*timeStamp) + " srcTimestamp:" + std::to_string(src) +
                        " interval:" + std::to_string(delta) + " frame count:" + std::to_string(*pending));
            }
        }
        // The first pull with data ends the switch.
        switching_ = false;
        return rc;
    }
    if (playStatus_ == 10) {
        rc = -101;
    }
    // Checked last so that a switch in progress wins over -101.
    if (switching_) {
        rc = -102;
    }
    return rc;
}

// Takes no mutex_, so audio does not wait behind a video pull. It works on one snapshot of the
// handle and leaves switching_ alone, which is a plain bool guarded by that mutex. Only a negative
// SDK result becomes -101.
int WMediaRenderPrivate::getAudioFrame(unsigned char **data, int *length, unsigned *timeStamp, unsigned *pending) {
    *length = 0;
    const int32_t id = playId_;
    if (id == 0) {
        return -201;
    }
    if (!sdkHas(&NQ_GetAudioFrame)) {
        return -1;
    }
    unsigned playTime = 0;
    uint32_t len = 0;
    int rc = NQ_GetAudioFrame(static_cast<uint32_t>(id), data, &len, timeStamp, pending, &playTime);
    *length = len > static_cast<uint32_t>(INT32_MAX) ? 0 : static_cast<int>(len);
    if (rc < 0 && playStatus_ == 10) {
        rc = -101;
    }
    return rc;
}

// A local file is repositioned within its open handle. Other types are closed and reopened at the
// new time, which gives a new playId_ and ends any talk or recording.
bool WMediaRenderPrivate::seekStream(const std::string &time) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (playId_ == 0) {
        return false;
    }
    if (streamType_ == win::PlayStreamLocalFile) {
        std::tm tm{};
        const char *end = strptime(time.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
        if (end == nullptr) {
            return false;
        }
        // The parsed text says nothing about daylight saving; -1 lets mktime work it out for the
        // local time zone.
        tm.tm_isdst = -1;
        const time_t seconds = std::mktime(&tm);
        if (seconds == static_cast<time_t>(-1) || !sdkHas(&NQ_SeekLocalFileStream)) {
            return false;
        }
        // The engine's clock is 32 bits wide: the low 32 bits of the calendar milliseconds.
        const int64_t ms = static_cast<int64_t>(seconds) * 1000;
        // For 1700000000 seconds, ms is 1700000000000, its low 32 bits are 3487918080, and as an
        // int that is -807049216. A negative position is therefore normal.
        const int position = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(ms) & 0xFFFFFFFFu));
        return NQ_SeekLocalFileStream(static_cast<uint32_t>(playId_.load()), position) == 0;
    }
    stop();
    return openRecord(time);
}

// Live never qualifies; cloud, card and file playback do. Of the rest, a device id containing an
// underscore is enough, and otherwise it takes the recording type and a new enough SDK on the
// device.
bool WMediaRenderPrivate::isCanSpeedPlay() {
    const int type = streamType_;
    if (type == win::PlayStreamLive) {
        Warn("WMediaRenderPrivate::isCanSpeedPlay", "win", "实时流不允许设置倍速");
        return false;
    }
    if (type == win::PlayStreamCloud || type == win::PlayStreamTfCardFolder || type == win::PlayStreamLocalFile) {
        return true;
    }
    if (deviceId_.find('_') != std::string::npos) {
        return true;
    }
    stru_NQ_DEVICE_INFO *info = NQ_GetDevInfo(deviceId_.c_str());
    // An unknown device gets version 0 and is refused. The limit itself is excluded: 0x03060000
    // fails, 0x03060001 passes.
    const uint32_t version = info != nullptr ? info->SdkVersion : 0;
    return type == win::PlayStreamRecord && version > 0x03060000u;
}

bool WMediaRenderPrivate::setStreamPlayScale(double speed, int mode) {
    if (!isCanSpeedPlay()) {
        Warn("WMediaRenderPrivate::setStreamPlayScale", "win", "该播放流无法设置倍速");
        return false;
    }
    const int32_t id = playId_;
    return id != 0 && sdkHas(&Nq_SetStreamPlayScale) && Nq_SetStreamPlayScale(static_cast<uint32_t>(id), mode, speed) == 0;
}

// Only sets the choice for the next open, hence the refusal while a stream runs; switchStream() is
// the way to change an open one.
bool WMediaRenderPrivate::setPlayStream(win::CodeStreamType codeStream) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (playId_ != 0) {
        return false;
    }
    codeStream_ = codeStream;
    return true;
}

// Zero also stands for no open stream, a missing export and an SDK failure, so callers can't tell
// these apart from a zero region.
nq_st_human_region WMediaRenderPrivate::getHumanRegion(unsigned timeStamp) {
    const int32_t id = playId_;
    uint32_t value = 0;
    if (id == 0 || !sdkHas(&NQ_GetStreamRegionInfByTimeStamp) ||
        NQ_GetStreamRegionInfByTimeStamp(static_cast<uint32_t>(id), timeStamp, &value) != 0) {
        return 0;
    }
    return static_cast<nq_st_human_region>(value);
}

bool WMediaRenderPrivate::startLocalRecord(const std::string &path) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (playId_ == 0) {
        return false;
    }
    // A second start succeeds without using its path; the first recording simply goes on.
    if (recording_) {
        return true;
    }
    if (!sdkHas(&NQ_RecordLiveStream) || NQ_RecordLiveStream(static_cast<uint32_t>(playId_.load()), path.c_str()) != 0) {
        return false;
    }
    recording_ = true;
    return true;
}

// Returns true when the stream is open but not recording, and false when nothing is open. After an
// SDK failure the flag stays set, so the call can be repeated.
bool WMediaRenderPrivate::stopLocalRecord() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (playId_ == 0) {
        return false;
    }
    if (!recording_) {
        return true;
    }
    if (!sdkHas(&NQ_StopRecordLiveStream) || NQ_StopRecordLiveStream(static_cast<uint32_t>(playId_.load())) != 0) {
        return false;
    }
    recording_ = false;
    return true;
}

// Needs only the device, not an open stream. A failed push leaves talkId_ at zero, so another
// attempt is possible.
bool WMediaRenderPrivate::startTalk() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (talkId_ != 0 || !sdkHas(&NQ_PushAudioStream)) {
        return false;
    }
    uint32_t id = NQ_PushAudioStream(deviceId_.c_str());
    talkId_ = static_cast<int32_t>(id);
    return id != 0;
}

bool WMediaRenderPrivate::stopTalk() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (talkId_ == 0) {
        return false;
    }
    if (sdkHas(&NQ_StopPushAudioStream)) {
        NQ_StopPushAudioStream(static_cast<uint32_t>(talkId_));
    }
    talkId_ = 0;
    return true;
}

// True resumes and false pauses; both work on the open handle without taking mutex_.
bool WMediaRenderPrivate::pause(bool resume) {
    const int32_t id = playId_;
    if (id == 0) {
        return false;
    }
    if (resume) {
        return sdkHas(&NQ_ResumePlay) && NQ_ResumePlay(static_cast<uint32_t>(id), 3) == 0;
    }
    return sdkHas(&NQ_PausePlay) && NQ_PausePlay(static_cast<uint32_t>(id), 3) == 0;
}

stru_NQ_VIDEO_PARAM WMediaRenderPrivate::getVideoParam() {
    stru_NQ_VIDEO_PARAM param;
    std::memset(&param, 0, sizeof(param));
    const int32_t id = playId_;
    if (id != 0 && sdkHas(&NQ_GetVideoDescribe) && NQ_GetVideoDescribe(static_cast<uint32_t>(id), 0, &param) != 0) {
        // Wipes anything a failing call may have written, so callers get either a full description
        // or all zeros.
        std::memset(&param, 0, sizeof(param));
    }
    return param;
}

// Asks the SDK afresh and updates the cache; if that fails, the last known values are returned.
// After stop() those are zeros.
stru_NQ_AUDIO_PARAM WMediaRenderPrivate::getAudioParam() {
    std::lock_guard<std::mutex> lock(mutex_);
    stru_NQ_AUDIO_PARAM param;
    std::memset(&param, 0, sizeof(param));
    if (playId_ != 0 && sdkHas(&NQ_GetAudioDescribe) &&
        NQ_GetAudioDescribe(static_cast<uint32_t>(playId_.load()), &param) == 0) {
        audio_ = param;
    }
    return audio_;
}

// Reads just the cached values, with no SDK call.
stru_NQ_AUDIO_PARAM WMediaRenderPrivate::audioParam() {
    std::lock_guard<std::mutex> lock(mutex_);
    return audio_;
}

win::PlayStreamInfo WMediaRenderPrivate::playInfo() const {
    win::PlayStreamInfo info;
    info.deviceId = deviceCopy_;
    info.audioOff = audioOff_;
    info.codeStream = codeStream_.load();
    info.cameraId = cameraId_;
    return info;
}

// ---- requests ----

namespace {

// The callback is registered before the request is sent, so an answer that comes at once already
// finds it.
template <typename T>
int Register(const WCallbackInterface<T> &callback) {
    int id = static_cast<int>(NQ_GetOneReqId());
    WCallbackCenter::instance()->addCallback(id, callback);
    return id;
}

// A missing export refuses like the SDK would.
template <typename F, typename... Args>
int Call(F *fn, Args... args) {
    // The -1 counts as a failure for each caller, since they accept only 0 or pass the result on
    // to postFailure().
    return sdkHas(fn) ? fn(args...) : -1;
}

}  // namespace

// The type is checked before Register(), so a refused type leaves no callback behind. The return
// value only says whether the SDK accepted the request; the days arrive through the callback.
bool WMediaRenderPrivate::getEventCalendar(const std::string &day,
                                           const WCallbackInterface<std::vector<std::string>> &callback) {
    const int type = streamType_;
    if (type != win::PlayStreamRecord && type != win::PlayStreamCloud) {
        Warn("WMediaRenderPrivate::getEventCalendar", "warning", "未设置播放类型");
        return false;
    }
    const int id = Register(callback);
    const uint32_t req = static_cast<uint32_t>(id);
    int rc = type == win::PlayStreamRecord
                 ? Call(&NQ_GetPeerEventCalender, req, deviceId_.c_str(), day.c_str(), static_cast<const char *>(nullptr))
                 : Call(&NQ_GetCloudEventCalender, req, deviceId_.c_str(), day.c_str());
    return rc == 0;
}

bool WMediaRenderPrivate::getEventList(const std::string &day,
                                       const WCallbackInterface<std::vector<win::DeviceEventInfo>> &callback) {
    const int type = streamType_;
    if (type != win::PlayStreamRecord && type != win::PlayStreamCloud) {
        Warn("WMediaRenderPrivate::getEventList", "warning", "未设置播放类型");
        return false;
    }
    const int id = Register(callback);
    const uint32_t req = static_cast<uint32_t>(id);
    int rc = type == win::PlayStreamRecord ? Call(&NQ_GetPeerEventList, req, deviceId_.c_str(), day.c_str())
                                           : Call(&NQ_GetCloudEventList, req, deviceId_.c_str(), day.c_str());
    return rc == 0;
}

// Returns true in every case: the result code goes to the callback centre under the request's id
// instead of back to the caller.
bool WMediaRenderPrivate::getRecordCalendar(const std::string &day, int cameraId,
                                            const WCallbackInterface<std::vector<std::string>> &callback) {
    const int id = Register(callback);
    const uint32_t req = static_cast<uint32_t>(id);
    int rc;
    switch (streamType_.load()) {
        case win::PlayStreamRecord:
            rc = Call(&NQ_GetPeerRecordCalender, req, deviceId_.c_str(), cameraId, day.c_str(),
                      static_cast<const char *>(nullptr));
            break;
        case win::PlayStreamCloud:
            rc = Call(&NQ_GetCloudMediaCalender, req, deviceId_.c_str(), cameraId, day.c_str());
            break;
        case win::PlayStreamTfCardFolder:
            rc = Call(&NQ_ReqTfCardMediaCalender, req, cameraId, day.c_str());
            break;
        default:
            Warn("WMediaRenderPrivate::getRecordCalendar", "warning", "未设置播放类型");
            // Keeps an unsuitable stream type apart from the -1 that Call() gives for a missing
            // export.
            rc = -2;
            break;
    }
    WCallbackCenter::instance()->postFailure(id, rc);
    return true;
}

bool WMediaRenderPrivate::getRecordList(const std::string &day, int cameraId,
                                        const WCallbackInterface<std::vector<stru_NQ_MEDIA_SLICE_NODE *>> &callback) {
    const int id = Register(callback);
    const uint32_t req = static_cast<uint32_t>(id);
    // The peer and card calls take a start time, so midnight is appended to the day; the cloud
    // call takes the bare day.
    const std::string from = day + " 00:00:00";
    int rc;
    switch (streamType_.load()) {
        case win::PlayStreamRecord:
            rc = Call(&NQ_GetPeerRecordSliceList, req, deviceId_.c_str(), cameraId, from.c_str(), 200);
            break;
        case win::PlayStreamCloud:
            rc = Call(&NQ_GetCloudMediaSliceList, req, deviceId_.c_str(), cameraId, day.c_str());
            break;
        case win::PlayStreamTfCardFolder:
            rc = Call(&NQ_ReqTfCardMediaAxis, req, cameraId, from.c_str(), 200);
            break;
        default:
            Warn("WMediaRenderPrivate::getRecordList", "warning", "未设置播放类型");
            rc = -2;
            break;
    }
    WCallbackCenter::instance()->postFailure(id, rc);
    return true;
}

// Only cloud events can be deleted. The type and the converted list are checked before Register(),
// so the early refusals leave neither a callback nor a list behind.
bool WMediaRenderPrivate::deleteAlarmEvent(const std::string &day, const std::vector<win::DeviceEventInfo> &events,
                                           const WCallbackInterface<int> &callback) {
    const int type = streamType_;
    if (type == win::PlayStreamRecord) {
        Warn("WMediaRenderPrivate::deleteAlarmEvent", "warning", "tf卡事件不支持删除");
        return false;
    }
    if (type != win::PlayStreamCloud) {
        Warn("WMediaRenderPrivate::deleteAlarmEvent", "warning", "未设置播放类型");
        return false;
    }
    stru_QUIL_LIST *list = orvel::toQuilEventList(events);
    if (list == nullptr) {
        return false;
    }
    const int id = Register(callback);
    // The SDK copies the events; the list is the library's and goes at once.
    int rc = Call(&NQ_DelCloudEvent, static_cast<uint32_t>(id), deviceId_.c_str(), 0, day.c_str(), list);
    orvel::freeQuilList(list);
    return rc == 0;
}

// Works without an open stream, since it uses the device id and not playId_.
bool WMediaRenderPrivate::getAliveStreamImage(int cameraId, enum_NQ_PICTURE_TYPE type,
                                              const WCallbackInterface<WAliveJpgCallback> &callback) {
    const int id = Register(callback);
    return Call(&NQ_GetLiveStreamImage, static_cast<uint32_t>(id), deviceId_.c_str(), cameraId, -1, type) == 0;
}
