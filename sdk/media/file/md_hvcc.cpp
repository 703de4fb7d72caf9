// HEVC parameter sets read as far as the hvcC record needs them. The unit is unescaped first, then read bit by bit;
// every read stays inside the copy (bits past its end read as zero and mark the reader bad).
#include "media/file/md_hvcc.h"

#include <algorithm>
#include <vector>

namespace {

// MSB-first cursor over an owned, already unescaped copy of the unit. The bad mark is sticky, so
// parsers can read a run of fields and test Bad() once, before a value bounds a loop or decides
// success.
class Bits {
public:
    explicit Bits(std::vector<uint8_t> data) : d_(std::move(data)) {}

    uint32_t U(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            v = (v << 1) | Bit();
        }
        return v;
    }
    uint64_t U64(int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) {
            v = (v << 1) | Bit();
        }
        return v;
    }
    void Skip(int n) {
        for (int i = 0; i < n; ++i) {
            Bit();
        }
    }
    // Unsigned Exp-Golomb: n leading zeros, a one, then n more bits, giving 2^n - 1 plus those
    // bits. For 00101, n is 2 and the result is 3 + 1 = 4. More than 31 zeros would not fit 32
    // bits, so that marks the reader bad, which also ends the loop at the end of data.
    uint32_t Ue() {
        int zeros = 0;
        while (Bit() == 0) {
            if (++zeros > 31 || bad_) {
                bad_ = true;
                return 0;
            }
        }
        return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + U64(zeros));
    }
    // A signed code has the same length as an unsigned one, and no caller needs the value, so the
    // sign mapping is left out.
    void Se() { Ue(); }
    bool Bad() const { return bad_; }
    // Unread bits, used to reject counts that the remaining data could not hold.
    size_t Left() const { return d_.size() * 8 > pos_ ? d_.size() * 8 - pos_ : 0; }

private:
    uint32_t Bit() {
        if (pos_ >= d_.size() * 8) {
            bad_ = true;
            return 0;
        }
        uint32_t v = (d_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u;
        ++pos_;
        return v;
    }

    std::vector<uint8_t> d_;
    size_t pos_ = 0;
    bool bad_ = false;
};

// Drops the emulation prevention byte: 00 00 03 01 becomes 00 00 01. The zero count restarts after
// a dropped 03, so 00 00 03 00 00 03 loses both. Without this step every field behind such a byte
// would be read 8 bits late.
std::vector<uint8_t> Unescape(const uint8_t *p, size_t n) {
    std::vector<uint8_t> out;
    out.reserve(n);
    int zeros = 0;
    for (size_t i = 0; i < n; ++i) {
        if (zeros >= 2 && p[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = p[i] == 0 ? zeros + 1 : 0;
        out.push_back(p[i]);
    }
    return out;
}

// Merges the general profile, tier and level into the record, then steps over the sub-layer
// entries so that the caller continues at the right bit. The sub-layer count comes from a 3-bit
// field, at most 7, which keeps the arrays of 8 in range.
void ProfileTierLevel(Bits &b, stru_MD_HVCC *c, uint32_t uiMaxSubLayersMinus1) {
    uint8_t space = static_cast<uint8_t>(b.U(2));
    uint8_t tier = static_cast<uint8_t>(b.U(1));
    uint8_t idc = static_cast<uint8_t>(b.U(5));
    uint32_t compat = b.U(32);
    uint64_t constraint = b.U64(48);
    uint8_t level = static_cast<uint8_t>(b.U(8));
    c->ucProfileSpace = space;
    // A higher tier replaces the level, since levels of different tiers don't compare: tier 0
    // level 120 followed by tier 1 level 93 gives 93. This must run before ucTier is updated
    // below.
    if (c->ucTier < tier) {
        c->ucLevelIdc = level;
    } else {
        c->ucLevelIdc = std::max(c->ucLevelIdc, level);
    }
    c->ucTier = std::max(c->ucTier, tier);
    c->ucProfileIdc = std::max(c->ucProfileIdc, idc);
    // Only flags set in each merged parameter set survive, hence the all-ones start in
    // Md_Hvcc_Init.
    c->uiCompatFlags &= compat;
    c->ullConstraintFlags &= constraint;

    uint8_t profilePresent[8] = {0};
    uint8_t levelPresent[8] = {0};
    for (uint32_t i = 0; i < uiMaxSubLayersMinus1; ++i) {
        profilePresent[i] = static_cast<uint8_t>(b.U(1));
        levelPresent[i] = static_cast<uint8_t>(b.U(1));
    }
    if (uiMaxSubLayersMinus1 > 0) {
        // With at least one sub-layer the flag pairs are padded to 8 entries: 2 sub-layers are
        // followed by 6 pairs, 12 bits.
        b.Skip(2 * static_cast<int>(8 - uiMaxSubLayersMinus1));
    }
    for (uint32_t i = 0; i < uiMaxSubLayersMinus1; ++i) {
        if (profilePresent[i]) {
            // 88 bits are the sub-layer's profile part: 2 + 1 + 5, 32 compatibility and 48
            // constraint bits.
            b.Skip(88);
        }
        if (levelPresent[i]) {
            b.Skip(8);
        }
    }
}

void SubLayerHrd(Bits &b, uint32_t uiCpbCntMinus1, bool bSubPic) {
    for (uint32_t i = 0; i <= uiCpbCntMinus1 && !b.Bad(); ++i) {
        b.Ue();
        b.Ue();
        if (bSubPic) {
            b.Ue();
            b.Ue();
        }
        b.Skip(1);
    }
}

// Nothing here reaches the record; the HRD is walked only because its length varies and the
// segmentation field in Vui lies behind it.
bool HrdParameters(Bits &b, uint32_t uiMaxSubLayersMinus1) {
    uint32_t nal = b.U(1);
    uint32_t vcl = b.U(1);
    bool subPic = false;
    if (nal || vcl) {
        subPic = b.U(1) != 0;
        if (subPic) {
            b.Skip(19);
        }
        b.Skip(8);
        if (subPic) {
            b.Skip(4);
        }
        b.Skip(15);
    }
    for (uint32_t i = 0; i <= uiMaxSubLayersMinus1; ++i) {
        uint32_t fixedWithinCvs = 1;
        uint32_t lowDelay = 0;
        uint32_t cpbCntMinus1 = 0;
        // The second flag is present only when the first is 0; otherwise the rate counts as fixed
        // within the sequence, so the default of 1 stays.
        if (!b.U(1)) {
            fixedWithinCvs = b.U(1);
        }
        if (fixedWithinCvs) {
            b.Ue();
        } else {
            lowDelay = b.U(1);
        }
        if (!lowDelay) {
            cpbCntMinus1 = b.Ue();
            // The standard allows at most 32 CPB entries; the check also bounds the loops in
            // SubLayerHrd.
            if (cpbCntMinus1 > 31) {
                return false;
            }
        }
        if (nal) {
            SubLayerHrd(b, cpbCntMinus1, subPic);
        }
        if (vcl) {
            SubLayerHrd(b, cpbCntMinus1, subPic);
        }
        if (b.Bad()) {
            return false;
        }
    }
    return true;
}

// Walks the optional VUI groups in stream order to reach min_spatial_segmentation_idc. The fields
// after it are not read, as nothing behind the VUI is needed.
bool Vui(Bits &b, stru_MD_HVCC *c, uint32_t uiMaxSubLayersMinus1) {
    // The 8-bit aspect ratio code is read only when its flag is set; 255 means an explicit width
    // and height of 16 bits each follow.
    if (b.U(1) && b.U(8) == 255) {
        b.Skip(32);
    }
    if (b.U(1)) {
        b.Skip(1);
    }
    if (b.U(1)) {
        b.Skip(4);
        if (b.U(1)) {
            b.Skip(24);
        }
    }
    if (b.U(1)) {
        b.Ue();
        b.Ue();
    }
    b.Skip(3);
    if (b.U(1)) {
        for (int i = 0; i < 4; ++i) {
            b.Ue();
        }
    }
    if (b.U(1)) {
        b.Skip(64);
        if (b.U(1)) {
            b.Ue();
        }
        if (b.U(1) && !HrdParameters(b, uiMaxSubLayersMinus1)) {
            return false;
        }
    }
    if (b.U(1)) {
        b.Skip(3);
        uint32_t minSpatial = b.Ue();
        if (!b.Bad()) {
            // The smallest value of the merged sets wins. The Bad() test keeps a 0 from a
            // truncated read out of the minimum.
            c->uiMinSpatialSegmentation = std::min(c->uiMinSpatialSegmentation, minSpatial);
        }
    }
    return !b.Bad();
}

bool ScalingListData(Bits &b) {
    for (int size = 0; size < 4; ++size) {
        for (int matrix = 0; matrix < (size == 3 ? 2 : 6); ++matrix) {
            if (!b.U(1)) {
                b.Ue();
                continue;
            }
            // Gives 16 coefficients for 4x4 lists and 64 for the larger sizes, which are coded as
            // 8x8. Sizes 2 and 3 carry a DC value in front.
            int coeffs = std::min(64, 1 << (4 + (size << 1)));
            if (size > 1) {
                b.Se();
            }
            for (int i = 0; i < coeffs && !b.Bad(); ++i) {
                b.Se();
            }
        }
    }
    return !b.Bad();
}

// Steps over one reference picture set and stores its picture count in auiDeltaPocs[uiIdx],
// because a later set predicted from it has no length of its own. Sets must therefore be parsed in
// index order.
bool ShortTermRefPicSet(Bits &b, uint32_t uiIdx, uint32_t auiDeltaPocs[64]) {
    if (uiIdx != 0 && b.U(1)) {
        b.Skip(1);
        b.Ue();
        uint32_t n = 0;
        // One round per picture of the previous set plus one for that set itself: a count of 3
        // gives 4 rounds. The second flag is present only when the first is 0, and an entry with
        // both 0 is dropped from the new count.
        for (uint32_t i = 0; i <= auiDeltaPocs[uiIdx - 1] && !b.Bad(); ++i) {
            uint32_t used = b.U(1);
            uint32_t useDelta = used ? 0 : b.U(1);
            if (used || useDelta) {
                ++n;
            }
        }
        auiDeltaPocs[uiIdx] = n;
        return !b.Bad();
    }
    uint32_t neg = b.Ue();
    uint32_t pos = b.Ue();
    // Each picture takes at least 2 bits, so counts beyond the remaining data fail early. The
    // 64-bit sum is tested first, so neg + pos can't wrap by the time it is compared with 32.
    if (b.Bad() || (static_cast<uint64_t>(neg) + pos) * 2 > b.Left() || neg + pos > 32) {
        return false;
    }
    auiDeltaPocs[uiIdx] = neg + pos;
    for (uint32_t i = 0; i < neg + pos; ++i) {
        b.Ue();
        b.Skip(1);
    }
    return !b.Bad();
}

int ParseVps(Bits &b, stru_MD_HVCC *c) {
    b.Skip(12);
    uint32_t maxSub = b.U(3);
    c->ucNumTemporalLayers = std::max<uint8_t>(c->ucNumTemporalLayers, static_cast<uint8_t>(maxSub + 1));
    b.Skip(17);
    ProfileTierLevel(b, c, maxSub);
    return b.Bad() ? -1 : 0;
}

// Fields are positional: even unused ones must be consumed at their exact length, or everything
// after them is misread. Chroma format and bit depths are overwritten by each SPS, not merged.
int ParseSps(Bits &b, stru_MD_HVCC *c) {
    b.Skip(4);
    uint32_t maxSub = b.U(3);
    c->ucNumTemporalLayers = std::max<uint8_t>(c->ucNumTemporalLayers, static_cast<uint8_t>(maxSub + 1));
    c->ucTemporalIdNested = static_cast<uint8_t>(b.U(1));
    ProfileTierLevel(b, c, maxSub);
    b.Ue();
    // The mask keeps the value within the 2 bits that Md_Hvcc_WriteFixed ORs it into; the bit
    // depths are masked to 3 bits for the same reason.
    c->ucChromaFormat = static_cast<uint8_t>(b.Ue() & 3);
    if (c->ucChromaFormat == 3) {
        b.Skip(1);
    }
    b.Ue();
    b.Ue();
    if (b.U(1)) {
        for (int i = 0; i < 4; ++i) {
            b.Ue();
        }
    }
    c->ucBitDepthLumaMinus8 = static_cast<uint8_t>(b.Ue() & 7);
    c->ucBitDepthChromaMinus8 = static_cast<uint8_t>(b.Ue() & 7);
    uint32_t log2MaxPocLsb = b.Ue() + 4;
    // When the flag is 0 only the highest sub-layer's triple is coded, so the loop runs once.
    uint32_t first = b.U(1) ? 0 : maxSub;
    for (uint32_t i = first; i <= maxSub; ++i) {
        b.Ue();
        b.Ue();
        b.Ue();
    }
    for (int i = 0; i < 6; ++i) {
        b.Ue();
    }
    if (b.U(1) && b.U(1) && !ScalingListData(b)) {
        return -1;
    }
    b.Skip(2);
    if (b.U(1)) {
        b.Skip(8);
        b.Ue();
        b.Ue();
        b.Skip(1);
    }
    uint32_t numSets = b.Ue();
    // The limit of 64 matches the size of deltaPocs.
    if (numSets > 64 || b.Bad()) {
        return -1;
    }
    uint32_t deltaPocs[64] = {0};
    for (uint32_t i = 0; i < numSets; ++i) {
        if (!ShortTermRefPicSet(b, i, deltaPocs)) {
            return -1;
        }
    }
    if (b.U(1)) {
        uint32_t numLongTerm = b.Ue();
        if (numLongTerm > 32 || log2MaxPocLsb > 16) {
            return -1;
        }
        for (uint32_t i = 0; i < numLongTerm; ++i) {
            // Each entry is a picture order count of log2MaxPocLsb bits plus one flag, which is
            // why that value was kept from earlier in the SPS.
            b.Skip(static_cast<int>(log2MaxPocLsb) + 1);
        }
    }
    b.Skip(2);
    if (b.U(1) && !Vui(b, c, maxSub)) {
        return -1;
    }
    return b.Bad() ? -1 : 0;
}

int ParsePps(Bits &b, stru_MD_HVCC *c) {
    b.Ue();
    b.Ue();
    b.Skip(7);
    b.Ue();
    b.Ue();
    b.Se();
    b.Skip(2);
    if (b.U(1)) {
        b.Ue();
    }
    b.Se();
    b.Se();
    b.Skip(4);
    uint32_t tiles = b.U(1);
    uint32_t entropy = b.U(1);
    if (b.Bad()) {
        return -1;
    }
    // Parallelism type codes of the hvcC record: 0 mixed or unknown, 1 slices, 2 tiles, 3
    // wavefront. The last PPS parsed decides.
    if (entropy && tiles) {
        c->ucParallelismType = 0;
    } else if (entropy) {
        c->ucParallelismType = 3;
    } else if (tiles) {
        c->ucParallelismType = 2;
    } else {
        c->ucParallelismType = 1;
    }
    return 0;
}

}  // namespace

void Md_Hvcc_Init(stru_MD_HVCC *c) {
    *c = stru_MD_HVCC{};
    c->uiCompatFlags = 0xFFFFFFFFu;
    c->ullConstraintFlags = 0xFFFFFFFFFFFFull;
    // One above the largest value written, so 4097 still standing at the end means no VUI supplied
    // one.
    c->uiMinSpatialSegmentation = 4097;
}

int Md_Hvcc_Parse(stru_MD_HVCC *c, const uint8_t *pucNal, size_t uiLen) {
    if (c == nullptr || pucNal == nullptr || uiLen < 3) {
        return -1;
    }
    // The type is the six bits after the top bit of the first header byte: 0x40 gives 32 (VPS),
    // 0x42 gives 33 (SPS), 0x44 gives 34 (PPS).
    int type = (pucNal[0] >> 1) & 0x3F;
    if (type < 32 || type > 34) {
        return 0;
    }
    Bits b(Unescape(pucNal + 2, uiLen - 2));
    if (type == 32) {
        return ParseVps(b, c);
    }
    if (type == 33) {
        return ParseSps(b, c);
    }
    return ParsePps(b, c);
}

void Md_Hvcc_WriteFixed(const stru_MD_HVCC *c, mdmp4::BoxBuf &buf) {
    // A segmentation never supplied is written as 0, and parallelism then also becomes 0, since
    // the type means nothing without it.
    uint32_t minSpatial = c->uiMinSpatialSegmentation > 4096 ? 0 : c->uiMinSpatialSegmentation;
    uint32_t parallelism = minSpatial == 0 ? 0 : c->ucParallelismType;
    buf.U8(1);
    buf.U8((c->ucProfileSpace << 6) | (c->ucTier << 5) | (c->ucProfileIdc & 0x1F));
    buf.U32(c->uiCompatFlags);
    // The 48 constraint bits go out as the upper 32, then the lower 16.
    buf.U32(static_cast<uint32_t>(c->ullConstraintFlags >> 16));
    buf.U16(static_cast<uint32_t>(c->ullConstraintFlags & 0xFFFF));
    buf.U8(c->ucLevelIdc);
    // The ORed high bits here and in the next four bytes are the record's reserved bits, which
    // must be ones.
    buf.U16(0xF000 | minSpatial);
    buf.U8(0xFC | parallelism);
    buf.U8(0xFC | c->ucChromaFormat);
    buf.U8(0xF8 | c->ucBitDepthLumaMinus8);
    buf.U8(0xF8 | c->ucBitDepthChromaMinus8);
    buf.U16(0);
    buf.U8(((c->ucNumTemporalLayers & 7) << 3) | ((c->ucTemporalIdNested & 1) << 2) | 3);
}
