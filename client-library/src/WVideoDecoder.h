// One camera's decoder in a player: pulls the camera's next frame through the render, decodes it (or passes a JPEG
// picture through) into the camera's WVideoFrame, and measures the stream.
#ifndef WVIDEODECODER_H
#define WVIDEODECODER_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <kesta.h>

#include "WMediaTypes.h"
#include "WVideoFrame.h"

class WMediaRenderPrivate;

// Results of parseVideoStream.
enum : int {
    WDECODE_WRITTEN = 0,       // a picture or JPEG frame was written; also a frame dropped by a closed decoder
    WDECODE_NO_PICTURE = 1,    // the frame gave no picture (also the retry after a fall-back)
    WDECODE_NO_STREAM = 3,     // render -201, or -101 (end of a recording)
    WDECODE_BAD_FRAME = 4,     // other render codes, no data, no description, a new picture size, no codec type left
    WDECODE_NOT_KEY = 5,       // a frame other than a key frame while only key frames are wanted
    WDECODE_SWITCHED = 6,      // render -102: the stream was switched; the decoder resets before the next picture
    WDECODE_STOPPED = 7,       // render -202: the render stopped its stream at a play restriction
};

// Lock order: the decoder's mutex, then the frame's lock or the adapter probe's mutex.
class WVideoDecoder {
public:
    // The camera's index is the stream index of its pulls; the SDK describes streams 0 to 7 only, so a decoder of
    // camera 8 or above finds no description and gives 4.
    explicit WVideoDecoder(int cameraId, bool open = true);
    ~WVideoDecoder();
    WVideoDecoder(const WVideoDecoder &) = delete;
    WVideoDecoder &operator=(const WVideoDecoder &) = delete;

    int parseVideoStream(WMediaRenderPrivate *render, int *pending, bool keyFramesOnly);
    // Opens the codec for the codec type when none is open; a hardware decoder that does not open moves straight on
    // to the next adapter and finally to software.
    void decoderAlloc();
    // Frees the codec, clears the description and puts a new empty frame in place of the old one.
    void reset();
    void setOpen(bool open);
    // reset() under the decoder's mutex, for a caller on another thread than the one pulling (or between pulls).
    void lockedReset();
    bool isOpen();

    std::shared_ptr<WVideoFrame> frame();
    int cameraId() const { return cameraId_; }
    int regionValue();
    int frameType();
    std::string codecName();
    int codecType();
    int hardwareKind();

private:
    int handleFrame(WMediaRenderPrivate *render, int rc, unsigned char *data, int length, int type,
                    unsigned timeStamp, unsigned pending, unsigned playTimeStamp, bool keyFramesOnly);
    int countFailure(WMediaRenderPrivate *render, const unsigned char *data, int length, int type);
    int writePicture(WMediaRenderPrivate *render, const unsigned char *const planes[3], const int lineSizes[3],
                     int width, int height, int length, int type, unsigned timeStamp, unsigned pending,
                     unsigned playTimeStamp);
    bool readDescription(WMediaRenderPrivate *render);
    void freeCodec();
    void updateStatistics(unsigned playTimeStamp, int length);

    const int32_t cameraId_;
    bool open_;
    stru_NQ_VIDEO_PARAM description_{};
    int32_t codecType_ = 0;
    std::string codecName_;
    ST_KESTA_AV_DECODER *codec_ = nullptr;
    int32_t pending_ = 0;
    int32_t frameType_ = 0;
    int32_t region_ = 0;
    std::shared_ptr<WVideoFrame> frame_;
    bool resetRequested_ = false;
    bool descriptionChanged_ = false;  // the SDK met a stream-information node
    bool softwareOpenFailed_ = false;  // not tried again before the next reset
    int32_t hardwareKind_ = 0;
    int32_t failures_ = 0;
    int32_t keyFailures_ = 0;
    std::mutex mutex_;
    std::vector<uint32_t> stamps_;
    std::vector<uint32_t> ticks_;
    std::vector<int32_t> lengths_;
    double streamFrameRate_ = 0;
    double streamBitRate_ = 0;
    double localFrameRate_ = 0;
    double localBitRate_ = 0;
    int64_t lastKeyTimeStamp_ = -1;  // none yet; survives resets
};

#endif
