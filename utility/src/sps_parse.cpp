// Sequence parameter set parsers for H.264 and H.265: the picture size (and for H.264 the frame rate) a stream
// announces, read without a decoder. Every read stays inside the input; bytes past its end read as zero bits.
#include <climits>
#include <cstddef>
#include <cstdint>

#include "kesta.h"

namespace {

// Reads bits from the most significant down, dropping each emulation-prevention byte (0x03 after two zero bytes)
// as it is fetched, so the input is never copied.
class BitReader {
public:
    BitReader(const unsigned char *data, size_t len) : data_(data), len_(len) {}

    uint32_t bits(int n) {  // n <= 32
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) {
            v = (v << 1) | bit();
        }
        return static_cast<uint32_t>(v);
    }

    void skip(int n) {
        for (int i = 0; i < n; ++i) {
            bit();
        }
    }

    // ue(v); a code of more than 31 leading zeros (only noise or a run past the end makes one) marks the reader bad.
    uint32_t ue() {
        int zeros = 0;
        while (bit() == 0) {
            if (++zeros > 31) {
                bad_ = true;
                return 0;
            }
        }
        uint64_t v = (uint64_t{1} << zeros) - 1 + bits(zeros);
        if (v > UINT32_MAX - 1) {
            bad_ = true;
            return 0;
        }
        return static_cast<uint32_t>(v);
    }

    int32_t se() {
        uint32_t k = ue();
        int64_t v = (k & 1) != 0 ? (static_cast<int64_t>(k) + 1) / 2 : -(static_cast<int64_t>(k) / 2);
        return static_cast<int32_t>(v);
    }

    bool bad() const { return bad_; }

private:
    uint32_t bit() {
        if (left_ == 0) {
            cur_ = fetch();
            left_ = 8;
        }
        --left_;
        return (cur_ >> left_) & 1u;
    }

    uint8_t fetch() {
        if (pos_ >= len_) {
            return 0;
        }
        uint8_t b = data_[pos_++];
        if (zeros_ >= 2 && b == 3) {
            zeros_ = 0;
            if (pos_ >= len_) {
                return 0;
            }
            b = data_[pos_++];
        }
        zeros_ = b == 0 ? zeros_ + 1 : 0;
        return b;
    }

    const unsigned char *data_;
    size_t len_;
    size_t pos_ = 0;
    uint8_t cur_ = 0;
    int left_ = 0;
    int zeros_ = 0;
    bool bad_ = false;
};

bool HighProfile(uint32_t profile) {
    switch (profile) {
        case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138:
        case 139: case 134: case 135: case 144:
            return true;
        default:
            return false;
    }
}

void SkipScalingList(BitReader &r, int size) {
    int64_t last = 8;
    int64_t next = 8;
    for (int j = 0; j < size && !r.bad(); ++j) {
        if (next != 0) {
            // delta_scale is -128..127 in a valid stream; noise may give any 32-bit value.
            next = ((last + r.se()) % 256 + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
}

constexpr int64_t kMaxDimension = INT_MAX;

int H264Parse(const unsigned char *buf, unsigned int len, int *width, int *height, int *fps) {
    BitReader r(buf, len);
    r.skip(3);  // forbidden_zero_bit, nal_ref_idc
    if (r.bits(5) != 7) {
        return 1;
    }
    uint32_t profile = r.bits(8);
    r.skip(8 + 8);  // constraint flags and reserved bits, level_idc
    r.ue();         // seq_parameter_set_id
    uint32_t chroma = 1;
    bool separate = false;
    if (HighProfile(profile)) {
        chroma = r.ue();
        if (chroma > 3) {
            return 1;
        }
        if (chroma == 3) {
            separate = r.bits(1) != 0;
        }
        r.ue();
        r.ue();     // bit depths
        r.skip(1);  // qpprime_y_zero_transform_bypass_flag
        if (r.bits(1) != 0) {
            int lists = chroma != 3 ? 8 : 12;
            for (int i = 0; i < lists && !r.bad(); ++i) {
                if (r.bits(1) != 0) {
                    SkipScalingList(r, i < 6 ? 16 : 64);
                }
            }
        }
    }
    r.ue();  // log2_max_frame_num_minus4
    uint32_t poc_type = r.ue();
    if (poc_type == 0) {
        r.ue();
    } else if (poc_type == 1) {
        r.skip(1);
        r.se();
        r.se();
        uint32_t cycle = r.ue();
        if (cycle > 255) {
            return 1;
        }
        for (uint32_t i = 0; i < cycle && !r.bad(); ++i) {
            r.se();
        }
    }
    r.ue();     // max_num_ref_frames
    r.skip(1);  // gaps_in_frame_num_value_allowed_flag
    int64_t mbs_w = static_cast<int64_t>(r.ue()) + 1;
    int64_t map_h = static_cast<int64_t>(r.ue()) + 1;
    int64_t frame_mbs_only = r.bits(1);
    if (frame_mbs_only == 0) {
        r.skip(1);
    }
    if (r.bad()) {
        return 1;
    }
    int64_t w = 16 * mbs_w;
    int64_t h = 16 * (2 - frame_mbs_only) * map_h;
    r.skip(1);  // direct_8x8_inference_flag
    if (r.bits(1) != 0) {
        int64_t left = r.ue(), right = r.ue(), top = r.ue(), bottom = r.ue();
        // Crop units follow the chroma sampling: 4:2:0 halves both ways, 4:2:2 only across, 4:4:4 and mono none.
        int64_t unit_x = (chroma == 1 || chroma == 2) && !separate ? 2 : 1;
        int64_t unit_y = (chroma == 1 && !separate ? 2 : 1) * (2 - frame_mbs_only);
        w -= unit_x * (left + right);
        h -= unit_y * (top + bottom);
    }
    if (r.bad() || w <= 0 || h <= 0 || w > kMaxDimension || h > kMaxDimension) {
        return 1;
    }
    int rate = 0;
    if (r.bits(1) != 0) {  // VUI
        if (r.bits(1) != 0 && r.bits(8) == 255) {
            r.skip(32);
        }
        if (r.bits(1) != 0) {
            r.skip(1);
        }
        if (r.bits(1) != 0) {
            r.skip(4);
            if (r.bits(1) != 0) {
                r.skip(24);
            }
        }
        if (r.bits(1) != 0) {
            r.ue();
            r.ue();
        }
        if (r.bits(1) != 0) {
            uint32_t units = r.bits(32);
            uint32_t scale = r.bits(32);
            if (units != 0 && !r.bad()) {
                rate = static_cast<int>(scale / (2 * static_cast<uint64_t>(units)));
            }
        }
    }
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    *fps = rate;
    return 0;
}

// 0 when bit depths are equal, 1 when they differ, -1 for a rejected field. The size goes out once it is read.
int H265Parse(const unsigned char *buf, unsigned int len, int *width, int *height) {
    BitReader r(buf, len);
    r.skip(4);  // sps_video_parameter_set_id
    uint32_t sub_layers = r.bits(3);
    if (sub_layers > 6) {
        return -1;
    }
    r.skip(1);       // sps_temporal_id_nesting_flag
    r.skip(88 + 8);  // general profile and level
    bool profile_present[8] = {};
    bool level_present[8] = {};
    for (uint32_t i = 0; i < sub_layers; ++i) {
        profile_present[i] = r.bits(1) != 0;
        level_present[i] = r.bits(1) != 0;
    }
    if (sub_layers > 0) {
        for (uint32_t i = sub_layers; i < 8; ++i) {
            r.skip(2);
        }
    }
    for (uint32_t i = 0; i < sub_layers; ++i) {
        if (profile_present[i]) {
            r.skip(88);
        }
        if (level_present[i]) {
            r.skip(8);
        }
    }
    if (r.ue() >= 16) {
        return -1;
    }
    uint32_t chroma = r.ue();
    if (chroma > 3 || r.bad()) {
        return -1;
    }
    if (chroma == 3) {
        r.skip(1);
    }
    uint32_t w = r.ue();
    uint32_t h = r.ue();
    if (r.bad() || w > kMaxDimension || h > kMaxDimension) {
        return -1;
    }
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    if (r.bits(1) != 0) {
        r.ue();
        r.ue();
        r.ue();
        r.ue();
    }
    uint32_t luma_depth = r.ue();
    uint32_t chroma_depth = r.ue();
    if (r.bad()) {
        return -1;
    }
    return luma_depth == chroma_depth ? 0 : 1;
}

}  // namespace

extern "C" {

KESTA_API int h264_decode_sps(const unsigned char *pucBuf, unsigned int uiLen, int *piWidth, int *piHeight,
                              int *piFps) {
    if (pucBuf == nullptr || uiLen == 0 || piWidth == nullptr || piHeight == nullptr || piFps == nullptr) {
        return 1;
    }
    *piWidth = 0;
    *piHeight = 0;
    *piFps = 0;
    return H264Parse(pucBuf, uiLen, piWidth, piHeight, piFps);
}

KESTA_API int H265_Decode_sps_Ex(const unsigned char *pucBuf, unsigned int uiLen, int *piWidth, int *piHeight) {
    if (pucBuf == nullptr || uiLen == 0 || piWidth == nullptr || piHeight == nullptr) {
        return 1;
    }
    return H265Parse(pucBuf, uiLen, piWidth, piHeight) == 0 ? 0 : 1;
}

KESTA_API int h265_decode_sps(const unsigned char *pucBuf, unsigned int uiLen, int *piWidth, int *piHeight) {
    if (pucBuf == nullptr || uiLen < 20 || piWidth == nullptr || piHeight == nullptr) {
        return -1;
    }
    return H265Parse(pucBuf, uiLen, piWidth, piHeight) == 0 ? 1 : -1;
}

}  // extern "C"
