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

std::vector<AccessUnit> splitAccessUnits(const std::vector<unsigned char> &b) {
    std::vector<AccessUnit> units;
    std::vector<Nal> nals = FindNals(b);
    bool sliceSeen = false;
    for (size_t n = 0; n < nals.size(); ++n) {
        int type = b[nals[n].payload] & 0x1F;
        bool slice = type == 1 || type == 5;
        bool firstMb = slice && nals[n].payload + 1 < b.size() && (b[nals[n].payload + 1] & 0x80) != 0;
        bool prefix = type == 6 || type == 7 || type == 8;
        bool begins = units.empty() || type == 9 || (sliceSeen && (prefix || firstMb));
        if (begins) {
            if (!units.empty()) {
                units.back().length = nals[n].start - units.back().offset;
            }
            AccessUnit unit;
            unit.offset = units.empty() ? 0 : nals[n].start;
            units.push_back(unit);
            sliceSeen = false;
        }
        if (slice) {
            sliceSeen = true;
        }
        if (type == 5) {
            units.back().idr = true;
        }
    }
    if (!units.empty()) {
        units.back().length = b.size() - units.back().offset;
    }
    return units;
}

bool FrameSource::open(const std::string &path, int fps, unsigned startMs) {
    std::ifstream in(path, std::ios::binary);
    if (!in || fps <= 0) {
        return false;
    }
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    units_ = splitAccessUnits(bytes_);
    next_ = 0;
    fps_ = fps;
    startMs_ = startMs;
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
