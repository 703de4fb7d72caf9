// MP4 writer. Samples go to the file as they come (one sample per chunk); the sample tables stay in the task and
// become the moov box at close, which is built in a buffer that grows with the tables. The mdat box is sized to end
// where moov begins, so players find moov behind it.
#include "media/file/md_mp4_muxer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/file/md_hvcc.h"
#include "media/file/md_mp4_box.h"
#include "quil.h"

#define MX_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "MD_MP4_MUXER", (level), __VA_ARGS__)

namespace {

using mdmp4::BoxBuf;

// Find masks the id with kTasks - 1, so this has to stay a power of two. Ids are slot number plus
// 32, giving 32 to 63, which leaves 0 free as the failure value of open.
constexpr uint32_t kTasks = 32;
// Units per second for the movie header and the video track. Common frame rates divide it evenly:
// 15 fps gives 40 units a frame, 25 gives 24, 30 gives 20.
constexpr uint32_t kTimeScale = 600;
constexpr uint32_t kDefaultRate = 15;
constexpr uint32_t kMp4Epoch = 2082844800u; /* seconds from 1904 to 1970 */
// Room reserved in each table up front, not a limit: the vectors grow past it. At 15 frames a
// second it lasts 100 minutes.
constexpr uint32_t kTableCap = 90000;
constexpr uint32_t kConvChunk = 1024;
constexpr uint32_t kConvOutLen = 8192;
// Stored with its terminating zero as the name string of the hdlr box in each track.
constexpr const char *kLensText = "radius=0;ccx1=0;ccy1=0;ccx2=0;ccy2=0;angle=0";

// A run of consecutive samples that share one duration, laid out as the stts box wants it.
struct SttsEntry {
    uint32_t uiCount;
    uint32_t uiDelta;
};

// Points into the caller's frame buffer, so it is only good during the write call that split the
// frame.
struct Unit {
    const uint8_t *p; /* payload, behind the start code */
    uint32_t len;
};

// State of one recording. The write calls change it without taking g_mutex, so calls for one task
// have to come one after another; the mutex only guards taking, releasing and destroying slots.
struct Muxer {
    uint32_t uiId = 0;
    QUIL_FILE hFile = nullptr;
    bool bUsed = false;
    bool bAudioSet = false;
    bool bFailed = false; /* a write failed: the file is closed and every later write fails */
    int iMode = MD_MP4_MODE_H264;
    int iErrno = 0;
    std::string strPath;
    ST_KESTA_G711_AAC *pstruConv = nullptr;
    std::vector<uint8_t> convOut;
    uint16_t usWidth = 0;
    uint16_t usHeight = 0;
    std::vector<uint8_t> vps, sps, pps;
    stru_MD_HVCC struHvcc{};

    /* audio */
    int iAudioKind = MD_MP4_AUDIO_AAC;
    int iRawKind = 0; /* 1, 2 or 4 when G.711 or PCM is stored as it is */
    uint32_t uiInRate = 8000;
    uint16_t usChannelCfg = 1;
    // Set by the first audio sample, not by SetAudioType. It is also the time scale of the audio
    // track, so audio durations count samples.
    uint32_t uiSampleRate = 0;
    uint32_t uiFreqIdx = 0;
    uint32_t uiProfile = 1;

    // File position of the next sample, shared by video and audio because both lie in one mdat. It
    // has to advance by exactly the bytes written, or the later stco entries point at the wrong
    // data.
    uint64_t ullOffset = 32;
    // Position of the mdat size field, which is filled in at close.
    uint32_t uiMdatPos = 24;
    int64_t llFirstWall = 0;
    int64_t llLastWall = 0;

    /* video time bookkeeping, 600 units a second */
    uint32_t uiFirstTs = 0;
    // Position of the newest video sample relative to the first one.
    int64_t llLastPos = 0;
    // Stays false when the stamps all equal the first one; FinishStts then ignores them and works
    // from the wall clock.
    bool bPosMoved = false;
    uint64_t ullVideoDur = 0;
    // Counted in uiSampleRate units, unlike the video duration.
    uint64_t ullAudioDur = 0;
    uint32_t uiLastAudioTs = 0;

    // While recording, vStts describes one sample fewer than vStsz, because a video duration is
    // known only when the next frame arrives. aStts gets its entry together with the sample.
    std::vector<SttsEntry> vStts, aStts;
    // vStss holds sample numbers counted from 1; the stco tables hold absolute file offsets.
    std::vector<uint32_t> vStss, vStsz, vStco, aStsz, aStco;

    Muxer() {
        vStts.reserve(kTableCap);
        vStss.reserve(kTableCap);
        vStsz.reserve(kTableCap);
        vStco.reserve(kTableCap);
        aStts.reserve(kTableCap);
        aStsz.reserve(kTableCap);
        aStco.reserve(kTableCap);
        convOut.resize(kConvOutLen);
    }

    // Clearing the tables keeps their memory for the next recording. The handle and converter
    // pointers are simply dropped, so both must have been closed and freed before the slot is
    // released. Mode, path, picture size, id and offset are not touched here; OpenFile sets them
    // right afterwards.
    void Reset() {
        hFile = nullptr;
        bAudioSet = bFailed = false;
        iErrno = 0;
        pstruConv = nullptr;
        vps.clear();
        sps.clear();
        pps.clear();
        Md_Hvcc_Init(&struHvcc);
        iAudioKind = MD_MP4_AUDIO_AAC;
        iRawKind = 0;
        uiInRate = 8000;
        usChannelCfg = 1;
        uiSampleRate = uiFreqIdx = 0;
        uiProfile = 1;
        llFirstWall = llLastWall = 0;
        uiFirstTs = 0;
        llLastPos = 0;
        bPosMoved = false;
        ullVideoDur = ullAudioDur = 0;
        uiLastAudioTs = 0;
        vStts.clear();
        aStts.clear();
        vStss.clear();
        vStsz.clear();
        vStco.clear();
        aStsz.clear();
        aStco.clear();
    }
};

std::mutex g_mutex;
// A record is created when its slot is first needed and reused until Destroy, so a pointer from
// Find stays valid until then.
std::unique_ptr<Muxer> g_tasks[kTasks];
pfun_MD_G711_AAC_ALLOC g_pfunAlloc = Kesta_Format_G711ToAacAlloc;

// Id 33 selects slot 1. Id 1 would select the same slot, which is why the stored id is compared as
// well. A slot that was released fails on bUsed.
Muxer *Find(uint32_t uiId) {
    Muxer *m = g_tasks[uiId & (kTasks - 1)].get();
    if (m == nullptr || !m->bUsed || m->uiId != uiId) {
        MX_LOG(QUIL_LOG_ERR, "tast[%p] taskid[%u] not found", static_cast<void *>(m), uiId);
        return nullptr;
    }
    return m;
}

// The converter is freed before bUsed drops, since from that moment another thread's open may
// reset the slot and lose the pointer. The file has to be closed by the caller beforehand.
void Release(Muxer *m) {
    if (m->pstruConv != nullptr) {
        Kesta_Format_G711ToAacFree(m->pstruConv);
        m->pstruConv = nullptr;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    m->bUsed = false;
}

// A null handle alone means "not created yet" to the video writers, so without bFailed the next
// frame would open the path again and start a new header.
void Fail(Muxer *m) {
    if (m->hFile != nullptr) {
        Quil_FileClose(m->hFile);
        m->hFile = nullptr;
    }
    m->bFailed = true;
}

// A short write counts as a failure too. After -5 the handle is gone, so callers must return
// without touching their tables.
int FwriteCache(Muxer *m, const void *p, uint32_t n) {
    if (m->hFile == nullptr) {
        MX_LOG(QUIL_LOG_ERR, "task[%p] hFileHandle is null", static_cast<void *>(m));
        return -5;
    }
    if (Quil_FileWrite(m->hFile, p, n) != static_cast<int>(n)) {
        // Saved before logging, which may itself change errno.
        m->iErrno = errno;
        MX_LOG(QUIL_LOG_ERR, "task[%p] hFileHandle[%p] write data error %d", static_cast<void *>(m),
               static_cast<void *>(m->hFile), m->iErrno);
        Fail(m);
        return -5;
    }
    return 0;
}

// Steps of 24, 24 and 20 become the two entries {2, 24} and {1, 20}.
void AppendStts(std::vector<SttsEntry> &t, uint32_t uiDelta) {
    if (!t.empty() && t.back().uiDelta == uiDelta) {
        ++t.back().uiCount;
    } else {
        t.push_back({1, uiDelta});
    }
}

// Milliseconds to 1/600 s, whole seconds and remainder apart, rounded towards zero: 1040 ms gives
// 600 + 24 = 624, and -40 ms gives -24.
int64_t ToScale(int64_t llMs) { return llMs / 1000 * kTimeScale + llMs % 1000 * kTimeScale / 1000; }

// Has to run before the new sample is added to vStsz: the count then tells how many samples came
// earlier, and the step computed here is the duration of the previous one. The first sample only
// sets the origin.
void UpdateStts(Muxer *m, uint32_t uiTs) {
    uint32_t n = static_cast<uint32_t>(m->vStsz.size());
    if (n == 0) {
        m->uiFirstTs = uiTs;
        m->llLastPos = 0;
        return;
    }
    // The 32-bit subtraction wraps and is then read as signed, so stamps may roll over: from
    // 0xFFFFFFF0 to 0x18 is 40 ms.
    int64_t rel = static_cast<int64_t>(static_cast<int32_t>(uiTs - m->uiFirstTs));
    uint32_t delta;
    if (n == 1) {
        delta = rel >= 0 && rel <= 1000 ? static_cast<uint32_t>(rel * kTimeScale / 1000) : kTimeScale;
        m->llLastPos = delta;
    } else {
        // Positions are converted from the origin and then subtracted, so rounding does not pile
        // up: stamps of 33, 66 and 99 ms give positions 19, 39 and 59, thus steps 19, 20 and 20.
        int64_t pos = ToScale(rel);
        int64_t d = pos - m->llLastPos;
        // A step backwards or of more than a second is stored as one second. The position still
        // follows the real stamp, so the frames after a jump are measured normally again.
        delta = d >= 0 && d <= kTimeScale ? static_cast<uint32_t>(d) : kTimeScale;
        m->llLastPos = pos;
    }
    if (m->llLastPos != 0) {
        m->bPosMoved = true;
    }
    AppendStts(m->vStts, delta);
    m->ullVideoDur += delta;
}

// Time stamps that never moved: a constant rate from the wall-clock seconds the recording took.
void ConstantRateStts(Muxer *m) {
    uint32_t n = static_cast<uint32_t>(m->vStsz.size());
    int64_t secs = m->llLastWall - m->llFirstWall;
    // The wall clock has whole seconds only: 100 samples over 4 seconds give 25, and a recording
    // within one second gets the default of 15.
    uint32_t rate = secs <= 0 ? kDefaultRate : static_cast<uint32_t>(n / secs);
    // Fewer samples than seconds divide to 0, which must not reach the divisions below.
    if (rate == 0) {
        MX_LOG(QUIL_LOG_WARN, "task[%p] the frame rate is too small %u", static_cast<void *>(m), rate);
        rate = 1;
    }
    // UpdateStts has already put zero-length entries here for the stamps that stood still; they
    // are replaced as a whole.
    m->vStts.clear();
    m->ullVideoDur = 0;
    uint32_t base = kTimeScale / rate;
    // When the rate does not divide 600, the remainder is spread so each group of rate samples
    // lasts exactly one second. At rate 7 the base is 85 and the remainder 5: five samples of 86
    // and two of 85 make 600.
    uint32_t rem = kTimeScale % rate;
    if (rem == 0) {
        m->vStts.push_back({n, base});
        m->ullVideoDur = static_cast<uint64_t>(n) * base;
        return;
    }
    uint32_t left = n;
    while (left >= rate) {
        m->vStts.push_back({rem, base + 1});
        m->vStts.push_back({rate - rem, base});
        m->ullVideoDur += kTimeScale;
        left -= rate;
    }
    // Samples short of a full second get the longer step: 16 samples at rate 7 are two groups and
    // two samples of 86.
    if (left > 0) {
        m->vStts.push_back({left, base + 1});
        m->ullVideoDur += static_cast<uint64_t>(left) * (base + 1);
    }
}

// Brings vStts level with vStsz, so it runs once, just before the moov box is built. The last
// frame has no successor and repeats the previous duration. A recording of a single frame has no
// entry yet and takes the constant-rate way, ending up with 40 units.
void FinishStts(Muxer *m) {
    if (m->bPosMoved && !m->vStts.empty()) {
        ++m->vStts.back().uiCount;
        m->ullVideoDur += m->vStts.back().uiDelta;
    } else {
        ConstantRateStts(m);
    }
}

// Called when the first storable sample is at hand, so a recording without one leaves no file.
// Returns the header length, which is 44 for JPEG and 32 otherwise, or a negative code. A failed
// open does not set bFailed, so a later frame tries again.
int CreateFile(Muxer *m) {
    m->hFile = Quil_FileOpen(m->strPath.c_str(), QUIL_FILE_WRITE);
    if (m->hFile == nullptr) {
        m->iErrno = errno;
        MX_LOG(QUIL_LOG_ERR, "task[%p] %s open fail,errno[%d]", static_cast<void *>(m), m->strPath.c_str(), m->iErrno);
        return -4;
    }
    MX_LOG(QUIL_LOG_INFO, "task[%p] open file hFileHandle[%p]", static_cast<void *>(m), static_cast<void *>(m->hFile));
    BoxBuf h;
    if (m->iMode == MD_MP4_MODE_JPEG) {
        h.U32(36);
        h.Type("ftyp");
        h.Type("isom");
        h.U32(0x200);
        h.Type("isom");
        h.Type("iso2");
        h.Type("mp41");
        h.U32(8);
        h.Type("free");
    } else {
        h.U32(24);
        h.Type("ftyp");
        h.Type("isom");
        h.U32(1);
        h.Type("isom");
        h.Type("avc1");
    }
    m->uiMdatPos = static_cast<uint32_t>(h.b.size());
    // Placeholder; CloseFile seeks back here once the end of the samples is known.
    h.U32(0);
    h.Type("mdat");
    m->ullOffset = h.b.size();
    if (FwriteCache(m, h.b.data(), static_cast<uint32_t>(h.b.size())) != 0) {
        MX_LOG(QUIL_LOG_ERR, "task[%p] write ftyp error", static_cast<void *>(m));
        return -5;
    }
    return static_cast<int>(h.b.size());
}

// Runs before the sample enters vStsz, since the empty table is how the first sample is
// recognised.
void NoteWall(Muxer *m) {
    int64_t now = Quil_Time();
    if (m->vStsz.empty()) {
        m->llFirstWall = now;
    }
    m->llLastWall = now;
}

// Both stco and the mdat size field hold 32 bits, so the samples have to end below 4 GiB.
bool OffsetFits(const Muxer *m, uint64_t ullSize) { return m->ullOffset + ullSize <= 0xFFFFFFFFull; }

// A picture is stored unchanged as one sample. The result is the header length for the sample that
// created the file and 0 for later ones, not the number of bytes stored. The tables change only
// after the data has been written.
int JpgWriteData(Muxer *m, const uint8_t *p, uint32_t n, uint32_t uiTs) {
    int header = 0;
    if (m->vStsz.size() >= MD_MP4_MAX_SAMPLES || !OffsetFits(m, n)) {
        MX_LOG(QUIL_LOG_ERR, "task[%p] have too many video frame %u ", static_cast<void *>(m),
               static_cast<uint32_t>(m->vStsz.size()));
        return -2;
    }
    if (m->hFile == nullptr) {
        header = CreateFile(m);
        if (header < 0) {
            return header;
        }
    }
    if (FwriteCache(m, p, n) != 0) {
        return -5;
    }
    UpdateStts(m, uiTs);
    NoteWall(m);
    m->vStco.push_back(static_cast<uint32_t>(m->ullOffset));
    m->vStsz.push_back(n);
    m->ullOffset += n;
    return header;
}

// Reads the first payload byte, so the unit must not be empty; NaluWrite refuses empty units
// beforehand. H.265 keeps the type in bits 1 to 6 (0x26 gives 19, an IDR picture), H.264 in the
// low five bits (0x65 gives 5).
bool IsKeyUnit(const Muxer *m, const Unit &u) {
    if (m->iMode == MD_MP4_MODE_H265) {
        int t = (u.p[0] >> 1) & 0x3F;
        return t == 19 || t == 20;
    }
    return (u.p[0] & 0x1F) == 5;
}

// Splits Annex-B data at its start codes; a unit's trailing zero bytes belong to the next start code.
uint32_t SplitUnits(const uint8_t *p, uint32_t n, Unit *out, uint32_t cap, bool *pbTooMany) {
    uint32_t count = 0;
    uint32_t i = 0;
    // Start of the open unit, or -1 before the first start code; bytes in front of that code are
    // skipped.
    long cur = -1;
    *pbTooMany = false;
    while (i + 2 < n) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            if (cur >= 0) {
                uint32_t end = i;
                // In 00 00 00 01 67 AA 00 00 00 01 68 the second code is found at index 7. The
                // zero at index 6 is trimmed, so the first unit runs from 4 to 6 and has length 2.
                while (end > static_cast<uint32_t>(cur) && p[end - 1] == 0) {
                    --end;
                }
                out[count - 1].len = end - static_cast<uint32_t>(cur);
            }
            // The unit in front has been closed by now, but the frame is incomplete, and
            // VideoWrite rejects it rather than storing part of it.
            if (count == cap) {
                *pbTooMany = true;
                return count;
            }
            cur = static_cast<long>(i + 3);
            out[count++] = {p + i + 3, 0};
            i += 3;
            continue;
        }
        ++i;
    }
    if (cur >= 0) {
        // The last unit keeps its trailing zeros. A start code at the very end yields length 0,
        // which NaluWrite turns into an error.
        out[count - 1].len = n - static_cast<uint32_t>(cur);
    }
    return count;
}

// The first key frame fixes the parameter sets; sets met in the frames before it count too.
int TakeParameterSets(Muxer *m, const Unit *u, uint32_t n) {
    // The scan stops at the first key unit, so sets placed behind it in the same frame are not
    // seen. Returns 1 to go on, 0 to drop the frame and wait for another, -3 when the sets are too
    // large.
    bool key = false;
    for (uint32_t i = 0; i < n && !key; ++i) {
        int t = m->iMode == MD_MP4_MODE_H265 ? (u[i].p[0] >> 1) & 0x3F : u[i].p[0] & 0x1F;
        std::vector<uint8_t> *dst = nullptr;
        if (m->iMode == MD_MP4_MODE_H265) {
            dst = t == 32 ? &m->vps : t == 33 ? &m->sps : t == 34 ? &m->pps : nullptr;
        } else {
            dst = t == 7 ? &m->sps : t == 8 ? &m->pps : nullptr;
        }
        if (dst != nullptr) {
            // Copied because the units point into the caller's buffer, while the sets are needed
            // until close. A later set of the same type replaces the earlier one.
            dst->assign(u[i].p, u[i].p + u[i].len);
        }
        key = IsKeyUnit(m, u[i]);
    }
    if (!key) {
        MX_LOG(QUIL_LOG_WARN, "task[%p] the first frame is not a iframe", static_cast<void *>(m));
        return 0;
    }
    bool need_vps = m->iMode == MD_MP4_MODE_H265;
    if (m->sps.empty() || m->pps.empty() || (need_vps && m->vps.empty())) {
        MX_LOG(QUIL_LOG_WARN, "task[%p] the first iframe has no parameter sets", static_cast<void *>(m));
        return 0;
    }
    if (m->vps.size() + m->sps.size() + m->pps.size() > MD_MP4_PARAM_AREA) {
        MX_LOG(QUIL_LOG_ERR, "task[%p] parameter sets of %u bytes do not fit", static_cast<void *>(m),
               static_cast<uint32_t>(m->vps.size() + m->sps.size() + m->pps.size()));
        return -3;
    }
    int w = 0;
    int h = 0;
    if (m->iMode == MD_MP4_MODE_H265) {
        Md_Hvcc_Init(&m->struHvcc);
        Md_Hvcc_Parse(&m->struHvcc, m->vps.data(), m->vps.size());
        Md_Hvcc_Parse(&m->struHvcc, m->sps.data(), m->sps.size());
        Md_Hvcc_Parse(&m->struHvcc, m->pps.data(), m->pps.size());
        // Skips the two-byte H.265 unit header; the H.264 decoder below is handed the unit with
        // its header.
        if (m->sps.size() > 2 && H265_Decode_sps_Ex(m->sps.data() + 2, m->sps.size() - 2, &w, &h) != 0) {
            w = h = 0;
        }
    } else {
        int fps = 0;
        if (h264_decode_sps(m->sps.data(), m->sps.size(), &w, &h, &fps) != 0) {
            w = h = 0;
        }
    }
    // Otherwise the size given at open stays in force; the sample entry has only 16 bits for each
    // side.
    if (w > 0 && h > 0 && w <= 0xFFFF && h <= 0xFFFF) {
        m->usWidth = static_cast<uint16_t>(w);
        m->usHeight = static_cast<uint16_t>(h);
    }
    return 1;
}

// Stores one frame as one sample, each unit behind a four-byte big-endian length instead of its
// start code. All checks come before the first write, so a refused frame leaves file and tables as
// they were. Returns the bytes added, including the file header on the first frame; 0 means the
// frame was dropped while waiting for a usable key frame.
int NaluWrite(Muxer *m, const Unit *u, uint32_t n, uint32_t uiTs) {
    if (m->vStsz.size() >= MD_MP4_MAX_SAMPLES) {
        MX_LOG(QUIL_LOG_ERR, "task[%p] have too many video frame %u ", static_cast<void *>(m),
               static_cast<uint32_t>(m->vStsz.size()));
        return -2;
    }
    uint64_t size = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (u[i].len == 0) {
            MX_LOG(QUIL_LOG_ERR, "task[%p] have empty nal", static_cast<void *>(m));
            return -3;
        }
        // Units of 10, 4 and 1000 bytes make a sample of 14 + 8 + 1004 = 1026 bytes.
        size += 4ull + u[i].len;
    }
    if (!OffsetFits(m, size)) {
        MX_LOG(QUIL_LOG_ERR, "task[%p] file would pass 4 GiB", static_cast<void *>(m));
        return -2;
    }
    int header = 0;
    // The parameter sets are settled before the file is created, so the file begins with a key
    // frame.
    if (m->hFile == nullptr) {
        int r = TakeParameterSets(m, u, n);
        if (r <= 0) {
            return r;
        }
        header = CreateFile(m);
        if (header < 0) {
            return header;
        }
    }
    bool key = false;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t len[4];
        mdmp4::PutBe32(len, u[i].len);
        if (FwriteCache(m, len, 4) != 0 || FwriteCache(m, u[i].p, u[i].len) != 0) {
            return -5;
        }
        key = key || IsKeyUnit(m, u[i]);
    }
    UpdateStts(m, uiTs);
    NoteWall(m);
    m->vStsz.push_back(static_cast<uint32_t>(size));
    // Comes after the push into vStsz, because the table size is then the sample's number counted
    // from 1.
    if (key) {
        m->vStss.push_back(static_cast<uint32_t>(m->vStsz.size()));
    }
    m->vStco.push_back(static_cast<uint32_t>(m->ullOffset));
    m->ullOffset += size;
    return header + static_cast<int>(size);
}

// uiDur is in audio samples. The table entries follow the successful write, and the offset
// advances last, since stco needs the position where this sample began.
int WriteAudioSample(Muxer *m, const uint8_t *p, uint32_t n, uint32_t uiDur) {
    if (!OffsetFits(m, n)) {
        return -2;
    }
    if (FwriteCache(m, p, n) != 0) {
        return -5;
    }
    AppendStts(m->aStts, uiDur);
    m->ullAudioDur += uiDur;
    m->aStsz.push_back(n);
    m->aStco.push_back(static_cast<uint32_t>(m->ullOffset));
    m->ullOffset += n;
    return static_cast<int>(n);
}

// Video position now in ms: where the first audio sample has to end for the tracks to start together.
uint64_t VideoPosMs(const Muxer *m) { return static_cast<uint64_t>(m->llLastPos > 0 ? m->llLastPos : 0) * 1000 / 600; }

// Takes one ADTS frame and stores it without its header; what the header says goes into the esds
// box once. The duration stored with a frame is the time since the previous audio frame, so each
// frame ends at its own stamp.
int AacWrite(Muxer *m, const uint8_t *p, uint32_t n, uint32_t uiTs) {
    if (n <= 7) {
        MX_LOG(QUIL_LOG_ERR, "task[%p] uiWriteLen [%d] ", static_cast<void *>(m), static_cast<int>(n));
        return -1;
    }
    if (p[0] != 0xFF || p[1] < 0xF0) {
        MX_LOG(QUIL_LOG_ERR, "task[%p] the audio is not aac", static_cast<void *>(m));
        return -3;
    }
    uint32_t header = (p[1] & 1) != 0 ? 7 : 9; /* protection_absent 0: two CRC bytes follow the header */
    if (n <= header) {
        MX_LOG(QUIL_LOG_ERR, "task[%p] uiWriteLen [%d] ", static_cast<void *>(m), static_cast<int>(n));
        return -1;
    }
    if (m->aStsz.size() >= MD_MP4_MAX_SAMPLES) {
        MX_LOG(QUIL_LOG_ERR, "task[%p] have too many audio frame", static_cast<void *>(m));
        return -2;
    }
    uint32_t dur;
    if (m->aStsz.empty()) {
        // The stream settings come from the first frame only. For bytes 2 and 3 of 0x50 and 0x80
        // the profile is 1, the rate index 4 (44100 Hz) and the channel count 2. The channel field
        // straddles both bytes.
        uint32_t idx = (p[2] >> 2) & 0x0F;
        if (idx > 12) {
            MX_LOG(QUIL_LOG_ERR, "task[%p] the audio is not aac", static_cast<void *>(m));
            return -3;
        }
        m->uiProfile = p[2] >> 6;
        m->uiFreqIdx = idx;
        m->uiSampleRate = mdmp4::kAacRates[idx];
        m->usChannelCfg = static_cast<uint16_t>(((p[2] & 1) << 2) | (p[3] >> 6));
        dur = static_cast<uint32_t>(VideoPosMs(m) * m->uiSampleRate / 1000);
    } else {
        int32_t gap = static_cast<int32_t>(uiTs - m->uiLastAudioTs);
        // A stamp that runs backwards is replaced by 160 ms, which is 1280 units at 8000 Hz.
        if (gap < 0) {
            gap = 160;
        }
        dur = static_cast<uint32_t>(static_cast<uint64_t>(gap) * m->uiSampleRate / 1000);
    }
    int r = WriteAudioSample(m, p + header, n - header, dur);
    // A refused frame leaves the stamp alone, so the next one covers the whole gap.
    if (r >= 0) {
        m->uiLastAudioTs = uiTs;
    }
    return r;
}

// The 13-bit frame length is spread over bytes 3 to 5: 0x80, 0x20, 0x7F give 256 + 3 = 259. A
// missing sync word, or a length that is under 7 or beyond the data, gives 0, which ends the
// caller's walk.
uint32_t AdtsFrameLen(const uint8_t *p, uint32_t n) {
    if (n < 7 || p[0] != 0xFF || (p[1] & 0xF0) != 0xF0) {
        return 0;
    }
    uint32_t len = ((p[3] & 3u) << 11) | (static_cast<uint32_t>(p[4]) << 3) | (p[5] >> 5);
    return len >= 7 && len <= n ? len : 0;
}

int ConvertWrite(Muxer *m, const uint8_t *p, uint32_t n, uint32_t uiTs) {
    int total = 0;
    // Counts across all chunks of one call, so the computed stamps keep rising from chunk to
    // chunk. At 11025 Hz the second frame lies 92 ms and the third 185 ms after uiTs.
    uint32_t frames = 0;
    // Must follow the same rule as SetAudioType, where the converter is given its output rate.
    uint32_t out_rate = m->uiInRate == 8000 ? 11025 : m->uiInRate;
    for (uint32_t at = 0; at < n; at += kConvChunk) {
        uint32_t chunk = n - at < kConvChunk ? n - at : kConvChunk;
        int aac_len = 0;
        // convOut is overwritten for each chunk, so its frames are written out before the next
        // call. A chunk may yield no frame, one or several.
        if (Kesta_Format_G711ToAac(m->pstruConv, p + at, chunk, m->convOut.data(),
                                   static_cast<uint32_t>(m->convOut.size()), &aac_len) != 0 ||
            aac_len < 0) {
            MX_LOG(QUIL_LOG_ERR, "task[%p] have too many audio frame g711", static_cast<void *>(m));
            return -2;
        }
        uint32_t off = 0;
        while (off < static_cast<uint32_t>(aac_len)) {
            uint32_t flen = AdtsFrameLen(m->convOut.data() + off, static_cast<uint32_t>(aac_len) - off);
            if (flen == 0) {
                break;
            }
            /* each further frame of one call starts a frame's time (1024 samples) after the one before */
            uint32_t ts = uiTs + static_cast<uint32_t>(static_cast<uint64_t>(frames) * 1024 * 1000 / out_rate);
            int r = AacWrite(m, m->convOut.data() + off, flen, ts);
            if (r < 0) {
                return r;
            }
            total += r;
            ++frames;
            off += flen;
        }
    }
    return total;
}

// Time stamps play no part here; the duration follows from the data: 160 bytes of G.711 or 320
// bytes of 16-bit PCM are both 160 samples.
int G711Write(Muxer *m, const uint8_t *p, uint32_t n) {
    if (m->aStsz.size() >= MD_MP4_MAX_SAMPLES) {
        MX_LOG(QUIL_LOG_ERR, "task[%p] have too many audio frame", static_cast<void *>(m));
        return -2;
    }
    if (m->aStsz.empty()) {
        m->uiSampleRate = m->uiInRate;
        m->usChannelCfg = 1;
    }
    uint32_t samples = m->iRawKind == MD_MP4_AUDIO_PCM ? n / 2 : n;
    return WriteAudioSample(m, p, n, samples);
}

// The 78 bytes that the three video sample entries have in common. The first 1 refers to the only
// dref entry, 0x00480000 is 72 dpi in 16.16 form, and 0xFFFF means no colour table.
void WriteVisualEntryHead(BoxBuf &b, const char *type, const Muxer *m) {
    b.Zeros(6);
    b.U16(1);
    b.U16(0);
    b.U16(0);
    b.Zeros(12);
    b.U16(m->usWidth);
    b.U16(m->usHeight);
    b.U32(0x00480000);
    b.U32(0x00480000);
    b.U32(0);
    b.U16(1);
    b.Zeros(32);
    b.U16(0x0018);
    b.U16(0xFFFF);
    (void)type;
}

// Writes the length in its four-byte form, where a set high bit means another byte follows. Only
// the last byte carries the value, so len has to stay below 128: 27 becomes 80 80 80 1B.
void WriteDescriptorLen4(BoxBuf &b, uint32_t tag, uint32_t len) {
    b.U8(tag);
    b.U8(0x80);
    b.U8(0x80);
    b.U8(0x80);
    b.U8(len);
}

void WriteVideoEntry(BoxBuf &b, const Muxer *m) {
    if (m->iMode == MD_MP4_MODE_JPEG) {
        size_t e = b.Begin("mp4v");
        WriteVisualEntryHead(b, "mp4v", m);
        size_t es = b.BeginFull("esds", 0);
        // 27 is the 3 bytes of id and flags, 5 + 13 for the decoder descriptor and 5 + 1 for the
        // last one. A change to the contents has to be carried into these lengths by hand.
        WriteDescriptorLen4(b, 3, 27);
        b.U16(1);
        b.U8(0);
        WriteDescriptorLen4(b, 4, 13);
        b.U8(0x6C);
        b.U8(0x11);
        b.U24(0);
        b.U32(13157200);
        b.U32(13157200);
        WriteDescriptorLen4(b, 6, 1);
        b.U8(2);
        b.End(es);
        size_t pa = b.Begin("pasp");
        b.U32(1);
        b.U32(1);
        b.End(pa);
        size_t bt = b.Begin("btrt");
        b.U32(0);
        b.U32(13157200);
        b.U32(13157200);
        b.End(bt);
        b.End(e);
        return;
    }
    if (m->iMode == MD_MP4_MODE_H265) {
        size_t e = b.Begin("hvc1");
        WriteVisualEntryHead(b, "hvc1", m);
        size_t c = b.Begin("hvcC");
        Md_Hvcc_WriteFixed(&m->struHvcc, b);
        const std::vector<uint8_t> *sets[3] = {&m->vps, &m->sps, &m->pps};
        b.U8(3);
        for (int i = 0; i < 3; ++i) {
            // 0x80 marks the array as complete; the types run 32, 33, 34 in the order of sets,
            // with one unit in each.
            b.U8(0x80 | (32 + i));
            b.U16(1);
            b.U16(static_cast<uint32_t>(sets[i]->size()));
            b.Bytes(sets[i]->data(), sets[i]->size());
        }
        b.End(c);
        b.End(e);
        return;
    }
    size_t e = b.Begin("avc1");
    WriteVisualEntryHead(b, "avc1", m);
    size_t c = b.Begin("avcC");
    b.U8(1);
    // Profile, compatibility flags and level are the three bytes behind the unit header of the
    // SPS.
    b.U8(m->sps.size() > 1 ? m->sps[1] : 0);
    b.U8(m->sps.size() > 2 ? m->sps[2] : 0);
    b.U8(m->sps.size() > 3 ? m->sps[3] : 0);
    // Reserved bits plus 3, meaning length prefixes of four bytes; this has to match what
    // NaluWrite puts in front of each unit.
    b.U8(0xFF);
    // Three reserved bits plus a count of one SPS.
    b.U8(0xE1);
    b.U16(static_cast<uint32_t>(m->sps.size()));
    b.Bytes(m->sps.data(), m->sps.size());
    b.U8(1);
    b.U16(static_cast<uint32_t>(m->pps.size()));
    b.Bytes(m->pps.data(), m->pps.size());
    b.End(c);
    b.End(e);
}

void WriteAudioEntry(BoxBuf &b, const Muxer *m) {
    // Indexed by the raw audio kind, which is 1, 2 or 4; sowt is little-endian PCM.
    static const char *kRawTypes[5] = {nullptr, "sowt", "alaw", nullptr, "ulaw"};
    const char *type = m->iRawKind != 0 ? kRawTypes[m->iRawKind] : "mp4a";
    size_t e = b.Begin(type);
    b.Zeros(6);
    b.U16(1);
    b.Zeros(8);
    b.U16(m->iRawKind != 0 ? 1 : m->usChannelCfg);
    b.U16(m->iRawKind == MD_MP4_AUDIO_ALAW || m->iRawKind == MD_MP4_AUDIO_ULAW ? 8 : 16);
    b.U16(0);
    b.U16(0);
    // 16.16 fixed point with an empty fraction: 8000 is written as 0x1F400000.
    b.U32((m->uiSampleRate & 0xFFFF) << 16);
    if (m->iRawKind == 0) {
        size_t es = b.BeginFull("esds", 0);
        b.U8(3);
        // 25 is 3 bytes of id and flags, 2 + 17 for the decoder descriptor and 2 + 1 for the last
        // one; the 17 include the 4 bytes of the nested audio configuration.
        b.U8(25);
        b.U16(0);
        b.U8(0);
        b.U8(4);
        b.U8(17);
        b.U8(0x40);
        b.U8(0x15);
        b.U24(0);
        b.U32(0);
        b.U32(0);
        b.U8(5);
        b.U8(2);
        // Five bits of object type (the ADTS profile plus one), four of rate index, four of
        // channels. Profile 1, index 4 and 2 channels give 0x1210.
        uint32_t asc = ((m->uiProfile + 1) << 11) | (m->uiFreqIdx << 7) | (m->usChannelCfg << 3);
        b.U16(asc);
        b.U8(6);
        b.U8(1);
        b.U8(2);
        b.End(es);
    }
    b.End(e);
}

void WriteStts(BoxBuf &b, const std::vector<SttsEntry> &t) {
    size_t s = b.BeginFull("stts", 0);
    b.U32(static_cast<uint32_t>(t.size()));
    for (const SttsEntry &x : t) {
        b.U32(x.uiCount);
        b.U32(x.uiDelta);
    }
    b.End(s);
}

void WriteList(BoxBuf &b, const char *type, const std::vector<uint32_t> &t, bool bSizeField) {
    size_t s = b.BeginFull(type, 0);
    // Only stsz has this field: a common sample size, where 0 says that the sizes are listed one
    // by one.
    if (bSizeField) {
        b.U32(0);
    }
    b.U32(static_cast<uint32_t>(t.size()));
    for (uint32_t v : t) {
        b.U32(v);
    }
    b.End(s);
}

// A single run for the whole track: from chunk 1 on, one sample per chunk, sample description 1.
// It holds only while each sample gets its own stco entry.
void WriteStsc(BoxBuf &b) {
    size_t s = b.BeginFull("stsc", 0);
    b.U32(1);
    b.U32(1);
    b.U32(1);
    b.U32(1);
    b.End(s);
}

void WriteDinf(BoxBuf &b) {
    size_t d = b.Begin("dinf");
    size_t r = b.BeginFull("dref", 0);
    b.U32(1);
    // Flag 1 says the media is in this same file, so no address string follows.
    size_t u = b.BeginFull("url ", 1);
    b.End(u);
    b.End(r);
    b.End(d);
}

// Durations here are in movie units of 1/600 s for both tracks, which is why the audio track is
// given the video duration as well. Width and height are 16.16 fixed point.
void WriteTkhd(BoxBuf &b, uint32_t uiTrack, uint32_t uiDur, bool bAudio, const Muxer *m) {
    size_t t = b.BeginFull("tkhd", 3);
    b.U32(kMp4Epoch);
    b.U32(kMp4Epoch);
    b.U32(uiTrack);
    b.U32(0);
    b.U32(uiDur);
    b.Zeros(8);
    b.U16(0);
    b.U16(0);
    b.U16(bAudio ? 0x0100 : 0);
    b.U16(0);
    b.Matrix();
    b.U32(bAudio ? 0 : static_cast<uint32_t>(m->usWidth) << 16);
    b.U32(bAudio ? 0 : static_cast<uint32_t>(m->usHeight) << 16);
    b.End(t);
}

// uiDur is counted in uiScale, which is 600 for video and the sample rate for audio, and must
// agree with the stts entries of that track. 0x55C4 is the packed language code "und".
void WriteMdhdHdlr(BoxBuf &b, uint32_t uiScale, uint32_t uiDur, const char *handler) {
    size_t h = b.BeginFull("mdhd", 0);
    b.U32(0x21436587);
    b.U32(0x21436587);
    b.U32(uiScale);
    b.U32(uiDur);
    b.U16(0x55C4);
    b.U16(0);
    b.End(h);
    size_t r = b.BeginFull("hdlr", 0);
    b.U32(0);
    b.Type(handler);
    b.Zeros(12);
    b.Bytes(kLensText, strlen(kLensText) + 1);
    b.End(r);
}

// Needs the time table completed by FinishStts, and describes samples already in the file. Inner
// boxes are ended before the boxes around them.
std::vector<uint8_t> BuildMoov(const Muxer *m) {
    BoxBuf b;
    uint32_t vdur = static_cast<uint32_t>(m->ullVideoDur);
    size_t moov = b.Begin("moov");
    size_t mvhd = b.BeginFull("mvhd", 0);
    b.U32(static_cast<uint32_t>(m->llFirstWall + kMp4Epoch));
    b.U32(static_cast<uint32_t>(m->llLastWall + kMp4Epoch));
    b.U32(kTimeScale);
    b.U32(vdur);
    b.U32(0x00010000);
    b.U16(0x0100);
    b.Zeros(10);
    b.Matrix();
    b.Zeros(24);
    b.U32(0);
    b.End(mvhd);

    size_t trak = b.Begin("trak");
    WriteTkhd(b, 1, vdur, false, m);
    // One edit that plays the whole track from media time 0 at normal speed.
    if (m->iMode == MD_MP4_MODE_JPEG) {
        size_t ed = b.Begin("edts");
        size_t el = b.BeginFull("elst", 0);
        b.U32(1);
        b.U32(vdur);
        b.U32(0);
        b.U32(0x00010000);
        b.End(el);
        b.End(ed);
    }
    size_t mdia = b.Begin("mdia");
    WriteMdhdHdlr(b, kTimeScale, vdur, "vide");
    size_t minf = b.Begin("minf");
    size_t vmhd = b.BeginFull("vmhd", 1);
    b.Zeros(8);
    b.End(vmhd);
    WriteDinf(b);
    size_t stbl = b.Begin("stbl");
    size_t stsd = b.BeginFull("stsd", 0);
    b.U32(1);
    WriteVideoEntry(b, m);
    b.End(stsd);
    WriteStts(b, m->vStts);
    // Without an stss box a player takes each sample as a key frame, which is true of JPEG
    // pictures.
    if (m->iMode != MD_MP4_MODE_JPEG) {
        WriteList(b, "stss", m->vStss, false);
    }
    WriteStsc(b);
    WriteList(b, "stsz", m->vStsz, true);
    WriteList(b, "stco", m->vStco, false);
    b.End(stbl);
    b.End(minf);
    b.End(mdia);
    b.End(trak);

    // Depends on stored samples, not on SetAudioType having been called.
    if (!m->aStsz.empty()) {
        size_t at = b.Begin("trak");
        WriteTkhd(b, 2, vdur, true, m);
        size_t am = b.Begin("mdia");
        WriteMdhdHdlr(b, m->uiSampleRate, static_cast<uint32_t>(m->ullAudioDur), "soun");
        size_t ai = b.Begin("minf");
        size_t smhd = b.BeginFull("smhd", 0);
        b.U32(0);
        b.End(smhd);
        WriteDinf(b);
        size_t as = b.Begin("stbl");
        size_t ad = b.BeginFull("stsd", 0);
        b.U32(1);
        WriteAudioEntry(b, m);
        b.End(ad);
        WriteStts(b, m->aStts);
        WriteStsc(b);
        WriteList(b, "stsz", m->aStsz, true);
        WriteList(b, "stco", m->aStco, false);
        b.End(as);
        b.End(ai);
        b.End(am);
        b.End(at);
    }
    b.End(moov);
    // b.b is a member of a local, so without the move the whole box would be copied.
    return std::move(b.b);
}

}  // namespace

// Only reserves a task; the file is created by the first storable frame, so a path that can't be
// opened shows up there as -4.
uint32_t Md_Mp4Muxer_OpenFile(const char *pcPath, int iMode, uint16_t usWidth, uint16_t usHeight) {
    if (pcPath == nullptr || pcPath[0] == '\0' || strlen(pcPath) > 255) {
        MX_LOG(QUIL_LOG_ERR, "bad path");
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    for (uint32_t i = 0; i < kTasks; ++i) {
        if (g_tasks[i] != nullptr && g_tasks[i]->bUsed) {
            continue;
        }
        if (g_tasks[i] == nullptr) {
            g_tasks[i].reset(new (std::nothrow) Muxer());
            if (g_tasks[i] == nullptr) {
                return 0;
            }
        }
        Muxer *m = g_tasks[i].get();
        m->Reset();
        m->bUsed = true;
        m->uiId = i + kTasks;
        // An unknown mode is handled as H.264.
        m->iMode = iMode == MD_MP4_MODE_JPEG || iMode == MD_MP4_MODE_H265 ? iMode : MD_MP4_MODE_H264;
        m->strPath = pcPath;
        m->usWidth = usWidth;
        m->usHeight = usHeight;
        // The first frame is checked with OffsetFits before CreateFile runs, so the header size
        // has to be counted already.
        m->ullOffset = m->iMode == MD_MP4_MODE_JPEG ? 44 : 32;
        MX_LOG(QUIL_LOG_INFO, "tast[%p] taskid[%u] filename[%s]", static_cast<void *>(m), m->uiId, pcPath);
        return m->uiId;
    }
    MX_LOG(QUIL_LOG_ERR, "mp4 muxer have full");
    return 0;
}

// The first call wins, even with an undefined type; later ones return 0 and change nothing. A task
// without this call takes its audio as AAC.
int Md_Mp4Muxer_SetAudioType(uint32_t uiTaskId, int iAudioType, uint32_t uiSampleRate) {
    Muxer *m = Find(uiTaskId);
    if (m == nullptr) {
        return -1;
    }
    if (m->bAudioSet) {
        MX_LOG(QUIL_LOG_WARN, "tast[%p] audiotype[%d] have set", static_cast<void *>(m), iAudioType);
        return 0;
    }
    m->bAudioSet = true;
    m->uiInRate = uiSampleRate != 0 ? uiSampleRate : 8000;
    if (iAudioType == MD_MP4_AUDIO_PCM || iAudioType == MD_MP4_AUDIO_ALAW || iAudioType == MD_MP4_AUDIO_ULAW) {
        uint32_t out_rate = m->uiInRate == 8000 ? 11025 : m->uiInRate;
        // Input at 8000 Hz is converted to 11025 Hz, other rates are kept. When no converter is to
        // be had, the audio is stored as it comes in.
        m->pstruConv = g_pfunAlloc(static_cast<unsigned>(iAudioType), m->uiInRate, out_rate, 1, 16);
        if (m->pstruConv != nullptr) {
            m->iAudioKind = MD_MP4_AUDIO_AAC;
        } else {
            m->iAudioKind = iAudioType;
            m->iRawKind = iAudioType;
        }
    } else if (iAudioType == MD_MP4_AUDIO_AAC) {
        m->iAudioKind = MD_MP4_AUDIO_AAC;
    } else {
        MX_LOG(QUIL_LOG_WARN, "tast[%p] audiotype[%d] not define", static_cast<void *>(m), iAudioType);
        m->iAudioKind = 0;
        return 1;
    }
    MX_LOG(QUIL_LOG_INFO, "tast[%p] audiotype[%d] format audio  %p  set ok", static_cast<void *>(m), iAudioType,
           static_cast<void *>(m->pstruConv));
    return 1;
}

int Md_Mp4Muxer_VideoWrite(uint32_t uiTaskId, const unsigned char *pucData, uint32_t uiLen, uint32_t uiTimeStamp) {
    Muxer *m = Find(uiTaskId);
    if (m == nullptr) {
        return -1;
    }
    if (pucData == nullptr || uiLen <= 4) {
        MX_LOG(QUIL_LOG_ERR, "frame err pucData[%p] uiLen[%u]", static_cast<const void *>(pucData), uiLen);
        return -1;
    }
    // Tested before the handle is looked at, because the writers read a null handle as a file
    // still to be created.
    if (m->bFailed) {
        MX_LOG(QUIL_LOG_ERR, "task[%p] hFileHandle is null", static_cast<void *>(m));
        return -5;
    }
    if (m->iMode == MD_MP4_MODE_JPEG) {
        return JpgWriteData(m, pucData, uiLen, uiTimeStamp);
    }
    Unit units[MD_MP4_MAX_NALS];
    bool too_many = false;
    uint32_t n = SplitUnits(pucData, uiLen, units, MD_MP4_MAX_NALS, &too_many);
    if (n == 0 || too_many) {
        MX_LOG(QUIL_LOG_ERR, "frame err uiNalNum[%u]", n);
        return -100;
    }
    return NaluWrite(m, units, n, uiTimeStamp);
}

int Md_Mp4Muxer_AudioWrite(uint32_t uiTaskId, const unsigned char *pucData, uint32_t uiLen, uint32_t uiTimeStamp) {
    Muxer *m = Find(uiTaskId);
    if (m == nullptr) {
        return -1;
    }
    if (pucData == nullptr || uiLen == 0) {
        MX_LOG(QUIL_LOG_ERR, "task[%p] audio data len error", static_cast<void *>(m));
        return -2;
    }
    if (m->bFailed) {
        return -5;
    }
    // Until a video frame is stored there is neither a file nor a video position to line the audio
    // up with, so the audio is dropped and 0 returned.
    if (m->vStsz.empty()) {
        MX_LOG(QUIL_LOG_WARN, "task[%p] please to get a i frame", static_cast<void *>(m));
        return 0;
    }
    if (m->iAudioKind == MD_MP4_AUDIO_AAC) {
        if (m->pstruConv != nullptr) {
            return ConvertWrite(m, pucData, uiLen, uiTimeStamp);
        }
        return AacWrite(m, pucData, uiLen, uiTimeStamp);
    }
    if (m->iRawKind == 0) {
        return 0; /* an undefined kind is not stored */
    }
    return G711Write(m, pucData, uiLen);
}

// Completes the time table, appends moov, then goes back to set the mdat size. Returns the size of
// moov or a negative code; the task is released on each way out once it was found, so the id is
// finished even after an error.
int Md_Mp4Muxer_CloseFile(uint32_t uiTaskId) {
    Muxer *m = Find(uiTaskId);
    if (m == nullptr) {
        return -1;
    }
    MX_LOG(QUIL_LOG_INFO, "task[%p] stopin", static_cast<void *>(m));
    // Also reached after a failed write, since Fail has cleared the handle.
    if (m->hFile == nullptr || m->vStsz.empty()) {
        MX_LOG(QUIL_LOG_ERR, "task[%p] write error %d %x", static_cast<void *>(m), m->iErrno,
               static_cast<unsigned>(m->vStsz.size()));
        if (m->hFile != nullptr) {
            Quil_FileClose(m->hFile);
            m->hFile = nullptr;
        }
        Release(m);
        return -1;
    }
    FinishStts(m);
    std::vector<uint8_t> moov;
    try {
        moov = BuildMoov(m);
    } catch (const std::bad_alloc &) {
        MX_LOG(QUIL_LOG_ERR, "task[%p] malloc moov error", static_cast<void *>(m));
        Fail(m);
        Release(m);
        return -6;
    }
    uint32_t moov_at = static_cast<uint32_t>(m->ullOffset);
    int result = static_cast<int>(moov.size());
    if (FwriteCache(m, moov.data(), static_cast<uint32_t>(moov.size())) != 0) {
        MX_LOG(QUIL_LOG_ERR, "task[%p] fwrite error", static_cast<void *>(m));
        result = -5;
    } else if (Quil_FileSeek(m->hFile, m->uiMdatPos, QUIL_SEEK_SET) != 0) {
        MX_LOG(QUIL_LOG_ERR, "task[%p] fseek error", static_cast<void *>(m));
        result = -5;
    } else {
        uint8_t size[4];
        // With the size field at 24 and samples ending at 10032 this writes 10008: the 8 header
        // bytes and 10000 bytes of samples.
        mdmp4::PutBe32(size, moov_at - m->uiMdatPos);
        if (FwriteCache(m, size, 4) != 0) {
            MX_LOG(QUIL_LOG_ERR, "task[%p] write error iWriteLen[%d]", static_cast<void *>(m), 4);
            result = -5;
        }
    }
    // The handle is already null when one of the writes above failed, because Fail closed it. A
    // close that fails turns the result into an error too.
    if (m->hFile != nullptr && Quil_FileClose(m->hFile) != 0) {
        MX_LOG(QUIL_LOG_ERR, "task[%p] fwrite error", static_cast<void *>(m));
        result = -5;
    }
    m->hFile = nullptr;
    MX_LOG(QUIL_LOG_INFO, "task[%p] stop", static_cast<void *>(m));
    Release(m);
    return result;
}

// Affects only later SetAudioType calls; null brings back the default. Converters are released
// with Kesta_Format_G711ToAacFree whatever allocated them, so a replacement has to return
// something that function accepts.
void Md_Mp4Muxer_SetConverterAlloc(pfun_MD_G711_AAC_ALLOC pfunAlloc) {
    g_pfunAlloc = pfunAlloc != nullptr ? pfunAlloc : Kesta_Format_G711ToAacAlloc;
}

// Open recordings are closed without a moov box, so files that are to be playable must go through
// CloseFile first. No other call may be running, as the records that Find hands out are freed
// here.
void Md_Mp4Muxer_Destroy(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto &t : g_tasks) {
        if (t != nullptr && t->bUsed) {
            if (t->hFile != nullptr) {
                Quil_FileClose(t->hFile);
            }
            if (t->pstruConv != nullptr) {
                Kesta_Format_G711ToAacFree(t->pstruConv);
            }
        }
        t.reset();
    }
}
