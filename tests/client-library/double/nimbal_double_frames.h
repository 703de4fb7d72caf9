// The double's frame source: an H.264 or H.265 Annex B file split into access units, or a Motion JPEG file split
// into its pictures, read like the SDK's frame cache.
#ifndef NIMBAL_DOUBLE_FRAMES_H
#define NIMBAL_DOUBLE_FRAMES_H

#include <cstddef>
#include <string>
#include <vector>

namespace nqd {

struct AccessUnit {
    size_t offset = 0;  // into the file
    size_t length = 0;
    bool idr = false;
};

// Splits Annex B bytes into access units: a unit starts at an access unit delimiter, at a slice whose
// first_mb_in_slice is 0 after a slice of the unit, or at SPS, PPS or SEI after a slice (they go with the picture
// that follows). Bytes before the first start code go with the first unit.
std::vector<AccessUnit> splitAccessUnits(const std::vector<unsigned char> &bytes);
// The same for H.265 (access unit delimiter, VPS, SPS, PPS and prefix SEI after a slice, or a slice whose
// first_slice_segment_in_pic_flag is set, begin a unit; IRAP pictures are key frames).
std::vector<AccessUnit> splitHevcAccessUnits(const std::vector<unsigned char> &bytes);
// Concatenated JPEG pictures, from each SOI marker to its EOI; every picture is a key frame.
std::vector<AccessUnit> splitJpegPictures(const std::vector<unsigned char> &bytes);

class FrameSource {
public:
    enum class Codec { H264, H265, Mjpeg };
    // false when the file can't be read. Stamps run n * 1000 / fps from startMs on the task's time line, and from 0
    // on the source's.
    bool open(const std::string &path, int fps, unsigned startMs = 0);
    bool open(const std::string &path, int fps, Codec codec, unsigned startMs = 0);
    // Appends a file of the same codec: its units follow, stamps going on. false when it can't be read.
    bool append(const std::string &path);
    // Drops the next n units unread (their stamps go by).
    void skip(size_t n) { next_ = next_ + n < units_.size() ? next_ + n : units_.size(); }
    // The source time stamp of the next unit; false after the last.
    bool nextStamp(unsigned *stamp) const;
    size_t count() const { return units_.size(); }
    // The index of the next unit, and moving it (for readers that keep their own place in one source).
    size_t position() const { return next_; }
    void setPosition(size_t next) { next_ = next < units_.size() ? next : units_.size(); }
    // The next frame as the SDK's reader gives it: 0 with data into the source (valid until the next read), length,
    // type (1 for IDR, else 0), time stamp, frames pending after this one and source time stamp; 0 with length 0
    // after the last unit. A result scripted for "FrameSource" (0, -1 or -100) gives length 0 and that result.
    int read(unsigned char **data, int *length, int *type, unsigned *timeStamp, unsigned *pending,
             unsigned *sourceTimeStamp);

private:
    std::vector<unsigned char> bytes_;
    std::vector<AccessUnit> units_;
    size_t next_ = 0;
    int fps_ = 25;
    Codec codec_ = Codec::H264;
    unsigned startMs_ = 0;
};

}  // namespace nqd

#endif
