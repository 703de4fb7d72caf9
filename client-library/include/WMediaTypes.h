// Value types of the media classes: frame layouts, stream sources, code streams, the play information record and
// the region value, and the SDK's media records as far as the library's public headers hand them on.
#ifndef WMEDIATYPES_H
#define WMEDIATYPES_H

#include <cstdint>
#include <string>

#include <nimbal.h>

// The picture kind of a live snapshot request, passed through to the SDK unchanged; nimbal.h names no values.
#if !defined(ORV_NQ_PICTURE_TYPE_DEFINED)
#define ORV_NQ_PICTURE_TYPE_DEFINED 1
extern "C" {
/* Picture kinds are passed through to the device as numbers (2 and 4 are used); the last enumerator makes every
 * int a value of the type, so any kind the device knows can be carried. */
typedef enum enum_NQ_PICTURE_TYPE {
    EN_NQ_PICTURE_TYPE_NONE = 0,
    EN_NQ_PICTURE_TYPE_INT_RANGE = 0x7fffffff
} enum_NQ_PICTURE_TYPE;
}
#endif

// Reached only through pointers.
struct stru_NQ_MEDIA_SLICE_NODE;

// A 32-bit region value the media engine keeps per time stamp; its four bytes are left, top, width and height. 0 when
// there is none.
typedef uint32_t nq_st_human_region;

namespace win {

// Layout of a frame's planes.
enum FrameFormatType : int32_t {
    FrameFormatYUV420P = 0,  // Y (w*h), U and V (w/2 * h/2 each)
    FrameFormatNV12 = 1,     // Y (w*h), interleaved UV (w*h/2); plane 2 null
    FrameFormatJPEG = 100,   // plane 0 = one JPEG picture, line size 0 = its byte count
};

// Source of a render's stream, and what the render's device id holds for it.
enum PlayStreamType : int32_t {
    PlayStreamLive = 0,         // live stream of the device (device id)
    PlayStreamRecord = 1,       // the device's memory-card recording (device id)
    PlayStreamCloud = 2,        // cloud recording (device id)
    PlayStreamTfCardFolder = 3, // copy of a memory card in a local folder (the folder)
    PlayStreamLocalFile = 4,    // local record file (the file)
    PlayStreamMediaServer = 10, // live through the configured media server (device id)
};

// Which stream of a camera a live open takes.
enum CodeStreamType : int32_t {
    CodeStreamAuto = -1,   // index 0; the SDK may ask to step down to a lower stream
    CodeStreamMain = 0,    // index 0
    CodeStreamSmooth = 99, // the camera's last stream
    // n >= 1: index n, or 0 when the camera has no such stream
};

struct PlayStreamInfo {
    std::string deviceId;
    bool audioOff = false;
    CodeStreamType codeStream = CodeStreamMain;
    int32_t cameraId = 65535;
};

}  // namespace win

#endif
