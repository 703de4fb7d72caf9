// One picture of one camera as the library hands it to the program: decoded planes (planar 4:2:0 or NV12) or the
// bytes of one JPEG picture, with its time stamp and the measurements of the decoder that produced it.
#ifndef WVIDEOFRAME_H
#define WVIDEOFRAME_H

#include <cstdint>
#include <string>

#include "WExport.h"
#include "WMediaTypes.h"

class WVideoFramePrivate;

// Shared as std::shared_ptr<WVideoFrame> between the decoder that refills it and its readers. Every reader holds
// lock() ... unlock() around what it reads; the lock is not recursive. The plain getters take no lock.
class WIN_EXPORT WVideoFrame {
public:
    WVideoFrame();
    // Takes over d (deleted with the frame).
    explicit WVideoFrame(WVideoFramePrivate *d);
    ~WVideoFrame();
    WVideoFrame(const WVideoFrame &) = delete;
    WVideoFrame &operator=(const WVideoFrame &) = delete;

    WVideoFramePrivate *getPrivate();

    // Throws std::system_error when the mutex reports an error.
    void lock();
    void unlock();

    // Day base + time stamp / 1000, truncated to 32 bits (seconds since the epoch for recordings).
    int getTimestamp();
    // Day base * 1000 + time stamp, in 64 bits.
    int64_t getMTimestamp();
    // Plane 0 and its byte count for a JPEG frame; null and 0 for any other format.
    char *getJpgData();
    int getJpgDataLen();

    win::FrameFormatType getFormat();
    int getWidth();
    int getHeight();
    char *getYData();
    char *getUData();
    char *getUVData();
    char *getVData();
    int getYLineSize();
    int getULineSize();
    int getUVLineSize();
    int getVLineSize();
    std::string getEncodeName();
    // Frames per second and KiB per second on the stream time stamps, and the same on the arrival times.
    double getFtp();
    double getBitrate();
    double getLocalFtp();
    double getLocalBitrate();
    // Milliseconds between the last two key frames; 0 until two were decoded.
    int getIFrameInterval();

private:
    WVideoFramePrivate *d_;
};

#endif
