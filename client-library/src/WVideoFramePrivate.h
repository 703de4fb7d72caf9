// The data of a WVideoFrame, for the library's writers (the camera decoder and the player).
#ifndef WVIDEOFRAMEPRIVATE_H
#define WVIDEOFRAMEPRIVATE_H

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "WMediaTypes.h"

class WVideoFramePrivate {
public:
    int32_t width = 0;
    int32_t height = 0;
    win::FrameFormatType format = win::FrameFormatYUV420P;
    int32_t dayBase = 0;    // seconds since the epoch of the local midnight the player started or sought to
    int64_t timeStamp = 0;  // milliseconds, as the media engine gives them
    unsigned char *plane[3] = {nullptr, nullptr, nullptr};
    int32_t lineSize[3] = {0, 0, 0};
    std::string encodeName;
    double streamFrameRate = 0;
    double streamBitRate = 0;
    double localFrameRate = 0;
    double localBitRate = 0;
    int32_t keyFrameInterval = 0;
    std::mutex mutex;

    ~WVideoFramePrivate() { freePlanes(); }
    void freePlanes();
};

namespace orvel {

// The decoder's picture, as the front end hands it out: plane pointers and their line sizes; plane[2] is null for
// a Y plane with one interleaved UV plane.
struct DecodedPicture {
    const unsigned char *plane[3] = {nullptr, nullptr, nullptr};
    int lineSize[3] = {0, 0, 0};
    int width = 0;
    int height = 0;
};

enum class WriteResult { Written, SizeChanged, NoMemory };

// Writes the picture into the frame's planes, packed at width (Y, UV) or width / 2 (U, V) bytes a row, and records
// the layout. The caller holds the frame's lock. A new frame (width 0) takes the picture's size and format and gets
// its planes; a frame of another size is left as it is (SizeChanged); planes whose size does not fit are not
// allocated and nothing is copied (NoMemory).
WriteResult writePicture(WVideoFramePrivate &frame, const DecodedPicture &picture);

// Makes plane 0 hold the JPEG bytes (reallocated only when the byte count changes). false, frame unchanged, when
// the buffer can't be had. The caller holds the frame's lock.
bool writeJpeg(WVideoFramePrivate &frame, const unsigned char *data, size_t length);

}  // namespace orvel

#endif
