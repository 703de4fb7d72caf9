#include "nimbal_double_frames.h"

#include <fstream>
#include <iterator>

#include "nimbal_double.h"

namespace nqd {

namespace {

struct Nal {
    size_t start;    // first byte of its start code (a 4-byte code's zero byte included)
    size_t payload;  // the NAL header byte
};

std::vector<Nal> FindNals(const std::vector<unsigned char> &b) {
    std::vector<Nal> nals;
    for (size_t i = 0; i + 3 <= b.size(); ++i) {
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
            size_t start = (i > 0 && b[i - 1] == 0) ? i - 1 : i;
            if (i + 3 < b.size()) {
                nals.push_back({start, i + 3});
            }
            i += 2;
        }
    }
    return nals;
}

}  // namespace

namespace {

// What a NAL unit means for the split, by codec.
struct NalKind {
    bool slice;
    bool firstOfPicture;  // a slice that starts a picture
    bool prefix;          // a parameter set or SEI: it goes with the picture that follows
    bool delimiter;
    bool key;
};

// Splits at the NAL kinds the classifier gives: a delimiter, a prefix after a slice of the unit, or a slice that
// starts a picture after one of the unit.
template <typename Classify>
std::vector<AccessUnit> SplitNals(const std::vector<unsigned char> &b, Classify classify) {
    std::vector<AccessUnit> units;
    std::vector<Nal> nals = FindNals(b);
    bool sliceSeen = false;
    for (size_t n = 0; n < nals.size(); ++n) {
        NalKind kind = classify(b, nals[n].payload);
        bool begins = units.empty() || kind.delimiter || (sliceSeen && (kind.prefix || kind.firstOfPicture));
        if (begins) {
            if (!units.empty()) {
                units.back().length = nals[n].start - units.back().offset;
            }
            AccessUnit unit;
            unit.offset = units.empty() ? 0 : nals[n].start;
            units.push_back(unit);
            sliceSeen = false;
        }
        if (kind.slice) {
            sliceSeen = true;
        }
        if (kind.key) {
            units.back().idr = true;
        }
    }
    if (!units.empty()) {
        units.back().length = b.size() - units.back().offset;
    }
    return units;
}

}  // namespace

std::vector<AccessUnit> splitAccessUnits(const std::vector<unsigned char> &bytes) {
    return SplitNals(bytes, [](const std::vector<unsigned char> &b, size_t at) {
        int type = b[at] & 0x1F;
        bool slice = type == 1 || type == 5;
        bool firstMb = slice && at + 1 < b.size() && (b[at + 1] & 0x80) != 0;
        return NalKind{slice, firstMb, type == 6 || type == 7 || type == 8, type == 9, type == 5};
    });
}

std::vector<AccessUnit> splitHevcAccessUnits(const std::vector<unsigned char> &bytes) {
    return SplitNals(bytes, [](const std::vector<unsigned char> &b, size_t at) {
        int type = (b[at] >> 1) & 0x3F;
        bool slice = type < 32;
        bool firstSlice = slice && at + 2 < b.size() && (b[at + 2] & 0x80) != 0;
        return NalKind{slice, firstSlice, type == 32 || type == 33 || type == 34 || type == 39, type == 35,
                       type >= 16 && type <= 21};
    });
}

std::vector<AccessUnit> splitJpegPictures(const std::vector<unsigned char> &b) {
    std::vector<AccessUnit> units;
    size_t i = 0;
    while (i + 1 < b.size()) {
        if (b[i] != 0xFF || b[i + 1] != 0xD8) {
            ++i;
            continue;
        }
        size_t start = i;
        i += 2;
        // Marker segments carry their length; entropy-coded data ends at a marker other than RSTn or a stuffed 0.
        while (i + 1 < b.size()) {
            if (b[i] != 0xFF) {
                ++i;
                continue;
            }
            unsigned char m = b[i + 1];
            if (m == 0xD9) {
                i += 2;
                break;
            }
            if (m == 0x00 || m == 0xFF || (m >= 0xD0 && m <= 0xD7) || m == 0x01) {
                i += m == 0xFF ? 1 : 2;
                continue;
            }
            if (i + 3 >= b.size()) {
                i = b.size();
                break;
            }
            size_t len = (static_cast<size_t>(b[i + 2]) << 8) | b[i + 3];
            i += 2 + len;
        }
        AccessUnit unit;
        unit.offset = start;
        unit.length = (i > b.size() ? b.size() : i) - start;
        unit.idr = true;
        units.push_back(unit);
    }
    return units;
}

namespace {

std::vector<AccessUnit> Split(FrameSource::Codec codec, const std::vector<unsigned char> &bytes) {
    switch (codec) {
        case FrameSource::Codec::H265:
            return splitHevcAccessUnits(bytes);
        case FrameSource::Codec::Mjpeg:
            return splitJpegPictures(bytes);
        default:
            return splitAccessUnits(bytes);
    }
}

bool ReadFile(const std::string &path, std::vector<unsigned char> *out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

bool FrameSource::open(const std::string &path, int fps, unsigned startMs) {
    return open(path, fps, Codec::H264, startMs);
}

bool FrameSource::open(const std::string &path, int fps, Codec codec, unsigned startMs) {
    if (fps <= 0 || !ReadFile(path, &bytes_)) {
        return false;
    }
    units_ = Split(codec, bytes_);
    codec_ = codec;
    next_ = 0;
    fps_ = fps;
    startMs_ = startMs;
    return true;
}

bool FrameSource::append(const std::string &path) {
    std::vector<unsigned char> more;
    if (!ReadFile(path, &more)) {
        return false;
    }
    const size_t base = bytes_.size();
    for (AccessUnit unit : Split(codec_, more)) {
        unit.offset += base;
        units_.push_back(unit);
    }
    bytes_.insert(bytes_.end(), more.begin(), more.end());
    return true;
}

bool FrameSource::nextStamp(unsigned *stamp) const {
    if (next_ >= units_.size()) {
        return false;
    }
    *stamp = static_cast<unsigned>(next_ * 1000 / fps_);
    return true;
}

int FrameSource::read(unsigned char **data, int *length, int *type, unsigned *timeStamp, unsigned *pending,
                      unsigned *sourceTimeStamp) {
    *length = 0;
    int scripted = resultFor("FrameSource");
    if (scripted != 0 || next_ >= units_.size()) {
        return scripted;
    }
    const AccessUnit &unit = units_[next_];
    unsigned stamp = static_cast<unsigned>(next_ * 1000 / fps_);
    *data = bytes_.data() + unit.offset;
    *length = static_cast<int>(unit.length);
    *type = unit.idr ? 1 : 0;
    *timeStamp = startMs_ + stamp;
    *sourceTimeStamp = stamp;
    ++next_;
    *pending = static_cast<unsigned>(units_.size() - next_);
    return 0;
}

}  // namespace nqd
