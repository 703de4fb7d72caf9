/*
 * Holds one picture, either raw planes or a whole JPEG, in malloc'd buffers that the frame owns.
 * The two write functions fill a WVideoFramePrivate, and WVideoFrame's getters hand out its
 * pointers and figures without copying planes. Neither side takes the mutex itself: the writer and
 * the reader each hold it around their whole use of the frame.
 */
#include "WVideoFrame.h"

#include <cstdlib>
#include <cstring>
#include <system_error>

#include "WVideoFramePrivate.h"

// Clearing the pointers makes a second call harmless, as free accepts null.
void WVideoFramePrivate::freePlanes() {
    for (auto &p : plane) {
        std::free(p);
        p = nullptr;
    }
}

namespace orvel {

// The first picture fixes the frame's size and format; a later one that differs is refused with
// SizeChanged and nothing is written, so the buffers never need to grow. Bad input also returns
// NoMemory.
WriteResult writePicture(WVideoFramePrivate &f, const DecodedPicture &pic) {
    if (pic.width <= 0 || pic.height <= 0 || pic.plane[0] == nullptr || pic.plane[1] == nullptr) {
        return WriteResult::NoMemory;
    }
    // Two planes mean NV12, with U and V interleaved in the second; three mean YUV420P.
    const bool nv12 = pic.plane[2] == nullptr;
    const win::FrameFormatType format = nv12 ? win::FrameFormatNV12 : win::FrameFormatYUV420P;
    const size_t w = static_cast<size_t>(pic.width);
    const size_t h = static_cast<size_t>(pic.height);
    const size_t half = w / 2;
    if (f.width == 0) {
        // Far past any camera's picture (16384 x 16384): refused before the allocator is asked.
        if (w * h > (static_cast<size_t>(1) << 28)) {
            return WriteResult::NoMemory;
        }
        // A frame without a width may still hold a JPEG buffer, which is released here.
        f.freePlanes();
        const size_t ySize = w * h;
        // For 1920 x 1080, Y takes 2073600 bytes; NV12 chroma takes 1036800, and YUV420P takes
        // 518400 for each of U and V.
        const size_t cSize = nv12 ? ySize / 2 : (half * h) / 2;
        unsigned char *y = static_cast<unsigned char *>(std::malloc(ySize));
        // A tiny picture can have 0 chroma bytes, and malloc(0) may return null, which would look
        // like a failed allocation.
        unsigned char *c1 = static_cast<unsigned char *>(std::malloc(cSize == 0 ? 1 : cSize));
        unsigned char *c2 = nv12 ? nullptr : static_cast<unsigned char *>(std::malloc(cSize == 0 ? 1 : cSize));
        if (y == nullptr || c1 == nullptr || (!nv12 && c2 == nullptr)) {
            std::free(y);
            std::free(c1);
            std::free(c2);
            return WriteResult::NoMemory;
        }
        f.plane[0] = y;
        f.plane[1] = c1;
        f.plane[2] = c2;
        f.width = pic.width;
        f.height = pic.height;
        f.format = format;
        f.lineSize[0] = pic.width;
        f.lineSize[1] = nv12 ? pic.width : static_cast<int32_t>(half);
        f.lineSize[2] = nv12 ? 0 : static_cast<int32_t>(half);
    } else if (f.width != pic.width || f.height != pic.height || f.format != format) {
        return WriteResult::SizeChanged;
    }
    // Copied row by row because the decoder's line size may exceed the width; the stored rows are
    // packed without padding.
    for (size_t r = 0; r < h; ++r) {
        std::memcpy(f.plane[0] + r * w, pic.plane[0] + r * static_cast<size_t>(pic.lineSize[0]), w);
    }
    for (size_t r = 0; r < h / 2; ++r) {
        if (nv12) {
            std::memcpy(f.plane[1] + r * w, pic.plane[1] + r * static_cast<size_t>(pic.lineSize[1]), w);
        } else {
            std::memcpy(f.plane[1] + r * half, pic.plane[1] + r * static_cast<size_t>(pic.lineSize[1]), half);
            std::memcpy(f.plane[2] + r * half, pic.plane[2] + r * static_cast<size_t>(pic.lineSize[2]), half);
        }
    }
    return WriteResult::Written;
}

// The byte count is kept in the 32-bit lineSize[0], hence the limit. A buffer is reused only when
// the length is exactly the same.
bool writeJpeg(WVideoFramePrivate &f, const unsigned char *data, size_t length) {
    if (length > static_cast<size_t>(INT32_MAX)) {
        return false;
    }
    if (f.format != win::FrameFormatJPEG || static_cast<size_t>(f.lineSize[0]) != length || f.plane[0] == nullptr) {
        // Allocated before the old planes are freed, so a failed allocation leaves the previous
        // picture intact.
        auto *buffer = static_cast<unsigned char *>(std::malloc(length == 0 ? 1 : length));
        if (buffer == nullptr) {
            return false;
        }
        f.freePlanes();
        f.plane[0] = buffer;
        f.format = win::FrameFormatJPEG;
        f.lineSize[0] = static_cast<int32_t>(length);
        f.lineSize[1] = 0;
        f.lineSize[2] = 0;
    }
    std::memcpy(f.plane[0], data, length);
    return true;
}

}  // namespace orvel

WVideoFrame::WVideoFrame() : d_(new WVideoFramePrivate()) {}
// Takes ownership of d, which the destructor deletes; null gets a fresh empty part.
WVideoFrame::WVideoFrame(WVideoFramePrivate *d) : d_(d != nullptr ? d : new WVideoFramePrivate()) {}
WVideoFrame::~WVideoFrame() { delete d_; }

WVideoFramePrivate *WVideoFrame::getPrivate() { return d_; }

// Hold this from the first getter until the last use of a returned pointer, since a writer may
// overwrite or free the buffer once it gets the lock.
void WVideoFrame::lock() { d_->mutex.lock(); }  // std::mutex::lock throws std::system_error itself
void WVideoFrame::unlock() { d_->mutex.unlock(); }

// dayBase is in seconds and timeStamp in milliseconds: 1700000000 and 1500 give 1700000001 here
// and 1700000001500 from getMTimestamp.
int WVideoFrame::getTimestamp() {
    int64_t seconds = static_cast<int64_t>(d_->dayBase) + d_->timeStamp / 1000;
    return static_cast<int>(static_cast<uint32_t>(seconds));
}
int64_t WVideoFrame::getMTimestamp() { return static_cast<int64_t>(d_->dayBase) * 1000 + d_->timeStamp; }

char *WVideoFrame::getJpgData() {
    return d_->format == win::FrameFormatJPEG ? reinterpret_cast<char *>(d_->plane[0]) : nullptr;
}
int WVideoFrame::getJpgDataLen() { return d_->format == win::FrameFormatJPEG ? d_->lineSize[0] : 0; }

win::FrameFormatType WVideoFrame::getFormat() { return d_->format; }
int WVideoFrame::getWidth() { return d_->width; }
int WVideoFrame::getHeight() { return d_->height; }
// Not tied to a format: for a JPEG frame this is the compressed data.
char *WVideoFrame::getYData() { return reinterpret_cast<char *>(d_->plane[0]); }
char *WVideoFrame::getUData() { return reinterpret_cast<char *>(d_->plane[1]); }
char *WVideoFrame::getUVData() { return getUData(); }
// Null for NV12, whose V samples lie in the plane returned by getUVData.
char *WVideoFrame::getVData() { return reinterpret_cast<char *>(d_->plane[2]); }
int WVideoFrame::getYLineSize() { return d_->lineSize[0]; }
int WVideoFrame::getULineSize() { return d_->lineSize[1]; }
int WVideoFrame::getUVLineSize() { return getULineSize(); }
int WVideoFrame::getVLineSize() { return d_->lineSize[2]; }
std::string WVideoFrame::getEncodeName() { return d_->encodeName; }
double WVideoFrame::getFtp() { return d_->streamFrameRate; }
double WVideoFrame::getBitrate() { return d_->streamBitRate; }
double WVideoFrame::getLocalFtp() { return d_->localFrameRate; }
double WVideoFrame::getLocalBitrate() { return d_->localBitRate; }
int WVideoFrame::getIFrameInterval() { return d_->keyFrameInterval; }
