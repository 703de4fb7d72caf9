// MP4 reader. The top-level boxes are walked in the file; moov is loaded whole (it is small beside the samples) and
// walked in memory, every box bounded by its parent, every sample entry left at its own size, so configuration
// records with extension bytes or extra arrays never derail the walk. Tables are bounded (100000 samples or chunks
// per track, 10000 key frames); samples outside the file are dropped at open, so reads never run past a table.
#include "media/file/md_mp4_demuxer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "media/file/md_mp4_box.h"
#include "quil.h"

// Opens an MP4 by path, turns its sample tables into flat per-sample lists and hands the samples
// out one by one under a numeric task id. Opening runs LoadMoov, then LoadTracks, which uses
// ParseTrak and BuildSide for one video and one audio side; after that the tables are no longer
// needed. Reading and seeking only move the two cursors and fetch sample bytes from the open file.
// A task id must come from a successful open and is valid until its close. GetTotalTime and
// GetFirstFrame work on a path alone and take no task slot.
#define DX_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "MD_MP4", (level), __VA_ARGS__)

namespace {

using mdmp4::Be16;
using mdmp4::Be32;

// Must stay a power of two: Find masks an id with kTasks - 1 to get its slot.
constexpr uint32_t kTasks = 32;
constexpr uint32_t kMaxSamples = 100000;
constexpr uint32_t kMaxKeys = 10000;
constexpr uint64_t kMaxMoov = 64ull << 20;
// Also keeps a sample size within the range of int, which ReadSample needs when it compares the
// count read with the size asked for.
constexpr uint32_t kMaxSampleSize = 32u << 20;
// Upper bound for the parameter sets with their start codes. ReadVideo copies them in front of the
// sample, so MD_MP4_READ_HEADROOM must be at least this large.
constexpr uint32_t kParamArea = 1024;
constexpr uint32_t kJpegKeyStep = 20;

// A view that owns nothing. Spans made from moov point into its vector, which must neither be
// resized nor go away while they are in use.
struct Span {
    const uint8_t *p;
    size_t n;
};

struct Box {
    char type[5];
    Span body;
};

// Next box inside [*pos, end); false at the end or at a header that does not fit.
bool NextBox(Span parent, size_t *pos, Box *out) {
    // The position moves only on success, and by at least the header size, so a loop over NextBox
    // ends. On false neither the position nor the box is changed.
    if (*pos + 8 > parent.n) {
        return false;
    }
    const uint8_t *h = parent.p + *pos;
    uint64_t size = Be32(h);
    size_t head = 8;
    // A size of 1 means that the real size follows the type as 64 bits; a size of 0 means that the
    // box runs to the end of its parent.
    if (size == 1) {
        if (*pos + 16 > parent.n) {
            return false;
        }
        size = (static_cast<uint64_t>(Be32(h + 8)) << 32) | Be32(h + 12);
        head = 16;
    } else if (size == 0) {
        size = parent.n - *pos;
    }
    // The size counts the header too, so a smaller value would make the body length below wrap
    // around. The comparison is made against what is left of the parent, because adding a 64-bit
    // size to the position could overflow.
    if (size < head || size > parent.n - *pos) {
        return false;
    }
    memcpy(out->type, h + 4, 4);
    out->type[4] = '\0';
    out->body = {h + head, static_cast<size_t>(size - head)};
    *pos += static_cast<size_t>(size);
    return true;
}

bool Is(const Box &b, const char *t) { return memcmp(b.type, t, 4) == 0; }

// What one trak says, before it is turned into a Side. uiCodec 0 means not usable: LoadTracks and
// GetTotalTime pass over such a track, so the parsers reject a track by leaving or setting it to
// 0.
struct Track {
    bool bVideo = false;
    bool bAudio = false;
    uint32_t uiScale = 0;
    uint32_t uiCodec = 0;
    uint32_t uiWidth = 0;
    uint32_t uiHeight = 0;
    uint32_t uiRate = 0;
    uint32_t uiChannels = 0;
    uint32_t uiProfile = 0;
    uint32_t uiFreqIdx = 0;
    bool bSetsTooLarge = false;
    std::vector<uint8_t> sets; /* VPS, SPS, PPS, each behind 00 00 00 01 */
    std::vector<uint32_t> setLens;
    std::vector<uint32_t> durations, sizes, chunkOffsets, keys;
    std::vector<uint32_t> stscFirst, stscCount;
    // Tells a missing stss from an empty one: without the box, each sample of a video track counts
    // as a key frame.
    bool bHaveStss = false;
};

struct Demuxer {
    uint32_t uiId = 0;
    bool bUsed = false;
    QUIL_FILE hFile = nullptr;
    uint64_t ullFileSize = 0;
    // times, sizes and offsets run in parallel, one element per kept sample. keys holds zero-based
    // indexes into them, and uiNext is the index of the next sample to be read.
    struct Side {
        uint32_t uiCodec = 0;
        uint32_t uiScale = 0;
        std::vector<uint32_t> times, sizes;
        std::vector<uint64_t> offsets;
        std::vector<uint32_t> keys;
        uint32_t uiNext = 0;
        uint64_t ullDurMs = 0;
        bool bCut = false; /* the tables list samples beyond the end of the file */
    } v, a;
    uint32_t uiWidth = 0, uiHeight = 0;
    uint32_t uiRate = 0, uiChannels = 0, uiProfile = 0, uiFreqIdx = 0;
    std::vector<uint8_t> sets;
    uint32_t auiSetLens[3] = {0, 0, 0};
    uint32_t uiSetCount = 0;
    uint32_t uiLargest = 0;
    std::vector<uint32_t> scratch; /* unit lengths of one sample */
};

// Guards the choice and release of slots. A slot marked bUsed belongs to the holder of its id, so
// parsing and file reads go on outside the lock.
std::mutex g_mutex;
std::unique_ptr<Demuxer> g_tasks[kTasks];
// The last id given out per slot: the slot number plus a multiple of kTasks. Slot 5 gives 37, then
// 69, then 101, and each of them masks back to 5.
uint32_t g_nextId[kTasks];

Demuxer *Find(uint32_t uiId) {
    Demuxer *d = g_tasks[uiId & (kTasks - 1)].get();
    // The whole id is compared, not just the slot, so an id from before a close is refused once
    // the slot has been opened again for another file.
    if (d == nullptr || !d->bUsed || d->uiId != uiId) {
        DX_LOG(QUIL_LOG_ERR, "task[%p] taskid[%u] not found", static_cast<void *>(d), uiId);
        return nullptr;
    }
    return d;
}

void AddSet(Track *t, const uint8_t *p, size_t n) {
    // The four start code bytes count towards the limit. A set that does not fit is left out and
    // the flag is raised; LoadTracks then refuses the whole file, since key frames could not be
    // given complete sets.
    if (t->sets.size() + 4 + n > kParamArea) {
        t->bSetsTooLarge = true;
        return;
    }
    static const uint8_t kStart[4] = {0, 0, 0, 1};
    t->sets.insert(t->sets.end(), kStart, kStart + 4);
    t->sets.insert(t->sets.end(), p, p + n);
    // The length includes the start code, as the unit lengths from ReadVideo do: a set of 24 bytes
    // is stored as 28.
    t->setLens.push_back(static_cast<uint32_t>(4 + n));
}

// avcC: the first SPS and the first PPS. Only 4-byte length prefixes can be rewritten in place.
void ParseAvcc(Track *t, Span s) {
    // The low two bits of byte 4 hold the prefix length minus one, so 3 means four bytes.
    // ReadVideo overwrites each prefix with a start code of the same size, and a shorter prefix
    // would leave no room for it.
    if (s.n < 7 || (s.p[4] & 3) != 3) {
        t->uiCodec = 0;
        return;
    }
    size_t pos = 5;
    for (int kind = 0; kind < 2; ++kind) {
        if (pos >= s.n) {
            t->uiCodec = 0;
            return;
        }
        // The SPS count shares its byte with three reserved bits; the PPS count uses the whole
        // byte.
        uint32_t count = kind == 0 ? s.p[pos] & 0x1F : s.p[pos];
        ++pos;
        for (uint32_t i = 0; i < count; ++i) {
            if (pos + 2 > s.n) {
                t->uiCodec = 0;
                return;
            }
            uint32_t len = Be16(s.p + pos);
            pos += 2;
            // pos is never beyond s.n here, so the subtraction cannot wrap. Sets after the first
            // of a kind are still measured and stepped over, because the PPS list starts behind
            // the last SPS.
            if (len > s.n - pos) {
                t->uiCodec = 0;
                return;
            }
            if (i == 0) {
                AddSet(t, s.p + pos, len);
            }
            pos += len;
        }
    }
}

// hvcC: the first VPS, SPS and PPS of their arrays (in that order), whatever other arrays (SEI) come with them.
void ParseHvcc(Track *t, Span s) {
    if (s.n < 23 || (s.p[21] & 3) != 3) {
        t->uiCodec = 0;
        return;
    }
    Span found[3] = {{nullptr, 0}, {nullptr, 0}, {nullptr, 0}};
    size_t pos = 23;
    // Byte 22 is the number of arrays. Each has a type byte, a 16-bit unit count and then the
    // units with 16-bit lengths. Unlike in ParseAvcc, a record that ends early keeps its codec and
    // whatever sets were found before the break.
    for (uint32_t a = 0; a < s.p[22]; ++a) {
        if (pos + 3 > s.n) {
            break;
        }
        uint32_t type = s.p[pos] & 0x3F;
        uint32_t count = Be16(s.p + pos + 1);
        pos += 3;
        for (uint32_t i = 0; i < count; ++i) {
            if (pos + 2 > s.n) {
                break;
            }
            uint32_t len = Be16(s.p + pos);
            pos += 2;
            if (len > s.n - pos) {
                // Moving to the end also stops the outer loop, whose next check needs three more
                // bytes; otherwise it would read an array header from the middle of a unit.
                pos = s.n;
                break;
            }
            if (type >= 32 && type <= 34 && found[type - 32].p == nullptr) {
                found[type - 32] = {s.p + pos, len};
            }
            pos += len;
        }
    }
    // Types 32, 33 and 34 were filed under 0, 1 and 2, so the sets come out as VPS, SPS, PPS in
    // whatever order the arrays were stored.
    for (const Span &f : found) {
        if (f.p != nullptr) {
            AddSet(t, f.p, f.n);
        }
    }
}

// The first descriptor of a tag inside an esds body (descriptor sizes of up to four 7-bit bytes).
bool FindDescriptor(Span s, uint8_t uiTag, Span *out) {
    size_t pos = 4; /* version and flags */
    while (pos < s.n) {
        uint8_t tag = s.p[pos++];
        uint32_t len = 0;
        for (int i = 0; i < 4 && pos < s.n; ++i) {
            uint8_t b = s.p[pos++];
            // Each byte adds seven bits and its top bit says that another follows: 0x81 0x10 gives
            // 1 * 128 + 16 = 144, and the padded form 0x80 0x80 0x80 0x22 gives 34.
            len = (len << 7) | (b & 0x7F);
            if ((b & 0x80) == 0) {
                break;
            }
        }
        if (len > s.n - pos) {
            return false;
        }
        if (tag == uiTag) {
            *out = {s.p + pos, len};
            return true;
        }
        if (tag == 3) {
            /* ES_Descriptor: ES_ID, flags, then optional fields before the nested descriptors */
            if (len < 3) {
                return false;
            }
            uint8_t flags = s.p[pos + 2];
            size_t skip = 3;
            // Flag 0x80 adds a two-byte stream id, 0x40 a length byte with a URL of that length,
            // and 0x20 another two-byte id. Only these fields are skipped, not the whole
            // descriptor, so that the loop goes on with the descriptors nested inside it.
            if (flags & 0x80) {
                skip += 2;
            }
            if ((flags & 0x40) && pos + skip < s.n) {
                skip += 1 + s.p[pos + skip];
            }
            if (flags & 0x20) {
                skip += 2;
            }
            pos += std::min<size_t>(skip, len);
            continue;
        }
        // The decoder configuration has 13 fixed bytes before its nested descriptors. Stepping
        // over just those brings the loop to tag 5, the AudioSpecificConfig that ParseAudioEntry
        // asks for.
        if (tag == 4) {
            pos += std::min<size_t>(13, len);
            continue;
        }
        pos += len;
    }
    return false;
}

void ParseAudioEntry(Track *t, const Box &e) {
    if (e.body.n < 28) {
        return;
    }
    t->uiChannels = Be16(e.body.p + 16);
    // The rate is a 16.16 fixed-point number and only its whole part is read: 0xAC440000 gives
    // 44100. For mp4a the value from the configuration replaces it below.
    t->uiRate = Be16(e.body.p + 24);
    if (Is(e, "alaw") || Is(e, "ulaw") || Is(e, "sowt")) {
        t->uiCodec = Is(e, "alaw") ? MD_MP4_ACODEC_ALAW : Is(e, "ulaw") ? MD_MP4_ACODEC_ULAW : MD_MP4_ACODEC_PCM;
        return;
    }
    if (!Is(e, "mp4a")) {
        return;
    }
    /* QuickTime sound descriptions of version 1 and 2 carry 16 and 36 more bytes before their boxes */
    uint32_t version = Be16(e.body.p + 8);
    size_t skip = version == 1 ? 44 : version == 2 ? 64 : 28;
    if (e.body.n < skip) {
        return;
    }
    Span children = {e.body.p + skip, e.body.n - skip};
    size_t pos = 0;
    Box b;
    while (NextBox(children, &pos, &b)) {
        Span asc;
        if (!Is(b, "esds") || !FindDescriptor(b.body, 5, &asc) || asc.n < 2) {
            continue;
        }
        uint32_t word = Be16(asc.p);
        // The two bytes hold 5 bits of object type, 4 of rate index and 4 of channel
        // configuration. 0x1210 gives object 2, index 4 (44100 Hz) and 2 channels.
        uint32_t object = word >> 11;
        uint32_t idx = (word >> 7) & 0x0F;
        uint32_t chan = (word >> 3) & 0x0F;
        // An index above 12 has no entry in kAacRates. Returning here leaves uiCodec at 0, so the
        // file is read as if this track were absent.
        if (word == 0 || object == 0 || idx > 12) {
            DX_LOG(QUIL_LOG_WARN, "configinfo err");
            return;
        }
        // ADTS stores the object type minus one, so the value is kept in the form that ReadAudio
        // puts into its header.
        t->uiProfile = object - 1;
        t->uiFreqIdx = idx;
        t->uiRate = mdmp4::kAacRates[idx];
        if (chan > 4) {
            /* G.711 marked by the channel configuration, as files of earlier versions of this writer did */
            t->uiCodec = chan == 5 ? MD_MP4_ACODEC_PCM : MD_MP4_ACODEC_ALAW;
            t->uiChannels = 1;
            t->uiRate = 8000;
        } else {
            t->uiCodec = MD_MP4_ACODEC_AAC;
            t->uiChannels = chan;
        }
        return;
    }
}

void ParseVideoEntry(Track *t, const Box &e) {
    if (e.body.n < 78) {
        return;
    }
    t->uiWidth = Be16(e.body.p + 24);
    t->uiHeight = Be16(e.body.p + 26);
    if (Is(e, "mp4v") || Is(e, "jpeg")) {
        t->uiCodec = MD_MP4_CODEC_JPEG;
        return;
    }
    bool avc = Is(e, "avc1") || Is(e, "avc3");
    bool hevc = Is(e, "hvc1") || Is(e, "hev1");
    if (!avc && !hevc) {
        return;
    }
    // Set before the record is parsed, because ParseAvcc and ParseHvcc clear it again when they
    // reject the record.
    t->uiCodec = avc ? MD_MP4_CODEC_H264 : MD_MP4_CODEC_H265;
    Span children = {e.body.p + 78, e.body.n - 78};
    size_t pos = 0;
    Box b;
    while (NextBox(children, &pos, &b)) {
        if (avc && Is(b, "avcC")) {
            ParseAvcc(t, b.body);
            return;
        }
        if (hevc && Is(b, "hvcC")) {
            ParseHvcc(t, b.body);
            return;
        }
    }
    t->uiCodec = 0; /* no configuration record */
}

// A full box's entry count and the span of its entries; false when the count claims more than the box holds.
bool Entries(Span body, size_t skip, size_t entry, uint32_t *count, Span *out) {
    // Fails only when the count field itself does not fit. A count larger than the box is cut to
    // the whole entries present: an stts body of 16 bytes has room for one entry of 8, so a count
    // of 5 becomes 1.
    if (body.n < skip + 4) {
        return false;
    }
    *count = Be32(body.p + skip);
    *out = {body.p + skip + 4, body.n - skip - 4};
    uint64_t have = out->n / entry;
    if (*count > have) {
        *count = static_cast<uint32_t>(have);
    }
    return true;
}

// The handler must be known before this runs, since bAudio and bVideo decide how the sample entry
// is read. With bTablesToo false only stsd is looked at, which is enough for GetTotalTime.
void ParseStbl(Track *t, Span stbl, bool bTablesToo) {
    size_t pos = 0;
    Box b;
    while (NextBox(stbl, &pos, &b)) {
        uint32_t n = 0;
        Span e;
        if (Is(b, "stsd")) {
            size_t p2 = 0;
            Box entry;
            // The entry list starts behind version, flags and entry count, 8 bytes in all. Only
            // the first entry is used.
            if (b.body.n >= 8 && NextBox({b.body.p + 8, b.body.n - 8}, &p2, &entry)) {
                if (t->bAudio) {
                    ParseAudioEntry(t, entry);
                } else if (t->bVideo) {
                    ParseVideoEntry(t, entry);
                }
            }
            continue;
        }
        if (!bTablesToo) {
            continue;
        }
        if (Is(b, "stts") && Entries(b.body, 4, 8, &n, &e)) {
            for (uint32_t i = 0; i < n && t->durations.size() < kMaxSamples; ++i) {
                uint32_t count = Be32(e.p + 8 * i);
                uint32_t delta = Be32(e.p + 8 * i + 4);
                // One entry stands for a run of samples with the same duration, so {3, 512}
                // appends 512 three times. The count comes from the file and may be huge; capping
                // it by the room left bounds the memory used.
                uint32_t room = kMaxSamples - static_cast<uint32_t>(t->durations.size());
                t->durations.insert(t->durations.end(), std::min(count, room), delta);
            }
        } else if (Is(b, "stss") && Entries(b.body, 4, 4, &n, &e)) {
            t->bHaveStss = true;
            for (uint32_t i = 0; i < n && t->keys.size() < kMaxKeys; ++i) {
                uint32_t s = Be32(e.p + 4 * i);
                if (s != 0) {
                    // stss numbers samples from 1 while the lists here start at 0. An entry of 0
                    // names no sample and would wrap around.
                    t->keys.push_back(s - 1);
                }
            }
        } else if (Is(b, "stsc") && Entries(b.body, 4, 12, &n, &e)) {
            for (uint32_t i = 0; i < n && i < kMaxSamples; ++i) {
                t->stscFirst.push_back(Be32(e.p + 12 * i));
                t->stscCount.push_back(Be32(e.p + 12 * i + 4));
            }
        } else if (Is(b, "stsz") && b.body.n >= 12) {
            uint32_t constant = Be32(b.body.p + 4);
            uint32_t count = std::min(Be32(b.body.p + 8), kMaxSamples);
            // A nonzero constant applies to all samples and no list follows. Otherwise the list
            // starts behind the count at offset 8, which is why Entries is told to skip 8 bytes
            // here and not 4.
            if (constant != 0) {
                t->sizes.assign(count, constant);
            } else if (Entries(b.body, 8, 4, &n, &e)) {
                for (uint32_t i = 0; i < n && i < kMaxSamples; ++i) {
                    t->sizes.push_back(Be32(e.p + 4 * i));
                }
            }
        } else if (Is(b, "stco") && Entries(b.body, 4, 4, &n, &e)) {
            for (uint32_t i = 0; i < n && i < kMaxSamples; ++i) {
                t->chunkOffsets.push_back(Be32(e.p + 4 * i));
            }
        }
    }
}

// One trak: handler, time scale, sample entry and (when asked) the tables.
Track ParseTrak(Span trak, bool bTablesToo) {
    Track t;
    size_t pos = 0;
    Box b;
    while (NextBox(trak, &pos, &b)) {
        if (!Is(b, "mdia")) {
            continue;
        }
        /* hdlr and mdhd come before minf in every writer we know; read them first anyway */
        size_t p2 = 0;
        Box c;
        while (NextBox(b.body, &p2, &c)) {
            if (Is(c, "mdhd") && c.body.n >= 24) {
                // Version 1 has 64-bit creation and modification times, which move the time scale
                // from offset 12 to 20.
                t.uiScale = c.body.p[0] == 1 ? (c.body.n >= 24 ? Be32(c.body.p + 20) : 0) : Be32(c.body.p + 12);
            } else if (Is(c, "hdlr") && c.body.n >= 12) {
                t.bVideo = memcmp(c.body.p + 8, "vide", 4) == 0;
                t.bAudio = memcmp(c.body.p + 8, "soun", 4) == 0;
            }
        }
        p2 = 0;
        while (NextBox(b.body, &p2, &c)) {
            if (!Is(c, "minf")) {
                continue;
            }
            size_t p3 = 0;
            Box d;
            while (NextBox(c.body, &p3, &d)) {
                if (Is(d, "stbl")) {
                    ParseStbl(&t, d.body, bTablesToo);
                }
            }
        }
    }
    return t;
}

// Loads the body of the first top-level moov; also gives mvhd's scale and duration.
bool LoadMoov(QUIL_FILE f, uint64_t ullFileSize, std::vector<uint8_t> *moov) {
    uint64_t pos = 0;
    while (pos + 8 <= ullFileSize) {
        uint8_t h[16];
        if (Quil_FileSeek(f, static_cast<int64_t>(pos), QUIL_SEEK_SET) != 0 || Quil_FileRead(f, h, 8) != 8) {
            return false;
        }
        uint64_t size = Be32(h);
        uint64_t head = 8;
        if (size == 1) {
            if (Quil_FileRead(f, h + 8, 8) != 8) {
                return false;
            }
            size = (static_cast<uint64_t>(Be32(h + 8)) << 32) | Be32(h + 12);
            head = 16;
        } else if (size == 0) {
            size = ullFileSize - pos;
        }
        // The body must lie inside the file. A size below the header would also stop the walk from
        // moving forward.
        if (size < head || size > ullFileSize - pos) {
            if (size == 8) {
                DX_LOG(QUIL_LOG_WARN, "mp4 file error, may not a mp4 or file is destory");
            }
            return false;
        }
        if (memcmp(h + 4, "moov", 4) == 0) {
            if (size - head > kMaxMoov) {
                return false;
            }
            moov->resize(static_cast<size_t>(size - head));
            // No seek is needed: the header reads, 8 or 16 bytes, left the file position at the
            // first byte of the body. A short read counts as failure.
            return Quil_FileRead(f, moov->data(), static_cast<uint32_t>(moov->size())) ==
                   static_cast<int>(moov->size());
        }
        pos += size;
    }
    return false;
}

uint32_t ToMs(uint64_t units, uint32_t scale) {
    // Whole seconds and the remainder are converted separately, so that units * 1000 cannot
    // overflow. 135000 units at 90000 give 1000 + 45000 * 1000 / 90000 = 1500. The scale must not
    // be 0; BuildSide replaces a 0 with 1000 beforehand.
    return static_cast<uint32_t>(units / scale * 1000 + units % scale * 1000 / scale);
}

// Per-sample times and file offsets; samples without a chunk or outside the file are dropped.
void BuildSide(const Track &t, uint64_t ullFileSize, Demuxer::Side *s) {
    s->uiCodec = t.uiCodec;
    s->uiScale = t.uiScale != 0 ? t.uiScale : 1000;
    uint32_t n = static_cast<uint32_t>(std::min(t.sizes.size(), t.durations.size()));
    s->times.clear();
    s->sizes.clear();
    s->offsets.clear();
    uint32_t sample = 0;
    uint32_t entry = 0;
    for (uint32_t chunk = 0; chunk < t.chunkOffsets.size() && sample < n; ++chunk) {
        // An stsc entry holds from its first chunk, counted from 1, up to the next entry. With
        // entries {1: 3 samples} and {4: 1 sample}, chunks 1 to 3 hold three each and later ones
        // hold one.
        while (entry + 1 < t.stscFirst.size() && t.stscFirst[entry + 1] <= chunk + 1) {
            ++entry;
        }
        if (entry >= t.stscFirst.size() || t.stscFirst[entry] == 0 || t.stscFirst[entry] > chunk + 1) {
            break; /* a table that does not start at chunk 1 or goes backwards */
        }
        uint64_t off = t.chunkOffsets[chunk];
        for (uint32_t k = 0; k < t.stscCount[entry] && sample < n; ++k, ++sample) {
            uint32_t size = t.sizes[sample];
            if (size == 0 || size > kMaxSampleSize || off + size > ullFileSize) {
                s->bCut = true;
                // Lowering n ends the outer loop as well. Everything from the first bad sample on
                // is dropped, so the kept samples are an unbroken run from the start and their
                // indexes still match the duration and key tables.
                n = sample;
                break;
            }
            s->offsets.push_back(off);
            s->sizes.push_back(size);
            off += size;
        }
    }
    uint64_t sum = 0;
    for (uint32_t i = 0; i < s->sizes.size(); ++i) {
        // Times are taken from the running sum in track units, so rounding does not add up. At
        // scale 30000 with steps of 1001 the fourth sample starts at 3003 units, which is 100 ms;
        // adding up rounded steps of 33 would give 99.
        s->times.push_back(ToMs(sum, s->uiScale));
        sum += t.durations[i];
    }
    s->ullDurMs = ToMs(sum, s->uiScale);
    s->keys.clear();
    uint32_t count = static_cast<uint32_t>(s->sizes.size());
    // JPEG pictures each stand alone, so the seek points are simply spaced kJpegKeyStep samples
    // apart and any stss is ignored.
    if (t.uiCodec == MD_MP4_CODEC_JPEG || (!t.bHaveStss && t.bVideo)) {
        uint32_t step = t.uiCodec == MD_MP4_CODEC_JPEG ? kJpegKeyStep : 1;
        for (uint32_t i = 0; i < count && s->keys.size() < kMaxKeys; i += step) {
            s->keys.push_back(i);
        }
    } else {
        for (uint32_t k : t.keys) {
            // Keys of dropped samples are left out, because SeekFile uses a key as an index into
            // times and offsets without checking it.
            if (k < count) {
                s->keys.push_back(k);
            }
        }
    }
    s->uiNext = 0;
}

void TakeSets(Demuxer *d, const Track &t) {
    d->sets = t.sets;
    d->uiSetCount = static_cast<uint32_t>(std::min<size_t>(t.setLens.size(), 3));
    for (uint32_t i = 0; i < d->uiSetCount; ++i) {
        d->auiSetLens[i] = t.setLens[i];
    }
}

bool LoadTracks(Demuxer *d, const std::vector<uint8_t> &moov) {
    Span s = {moov.data(), moov.size()};
    size_t pos = 0;
    Box b;
    bool have_v = false, have_a = false;
    while (NextBox(s, &pos, &b)) {
        if (!Is(b, "trak")) {
            continue;
        }
        Track t = ParseTrak(b.body, true);
        // The first usable track of each kind wins. One with codec 0 does not take the place, so a
        // later track of the same kind can still be chosen.
        if (t.bVideo && !have_v && t.uiCodec != 0) {
            if (t.bSetsTooLarge) {
                DX_LOG(QUIL_LOG_ERR, "parameter sets beyond %u bytes", kParamArea);
                return false;
            }
            have_v = true;
            BuildSide(t, d->ullFileSize, &d->v);
            d->uiWidth = t.uiWidth;
            d->uiHeight = t.uiHeight;
            TakeSets(d, t);
        } else if (t.bAudio && !have_a && t.uiCodec != 0) {
            have_a = true;
            BuildSide(t, d->ullFileSize, &d->a);
            d->uiRate = t.uiRate;
            d->uiChannels = t.uiChannels;
            d->uiProfile = t.uiProfile;
            d->uiFreqIdx = t.uiFreqIdx;
        }
    }
    d->uiLargest = 0;
    for (uint32_t z : d->v.sizes) d->uiLargest = std::max(d->uiLargest, z);
    for (uint32_t z : d->a.sizes) d->uiLargest = std::max(d->uiLargest, z);
    // A file without one readable sample fails to open. The largest sample sets the buffer size
    // that OpenFile reports.
    return d->uiLargest != 0;
}

bool IsKey(uint32_t codec, uint8_t head) {
    if (codec == MD_MP4_CODEC_H265) {
        // The H.265 unit type sits in bits 1 to 6 of the first header byte: 0x26 gives 19, an IDR
        // picture. Types 16 to 21 are random access pictures and 32 to 34 parameter sets. In H.264
        // the low five bits count: 0x65 gives 5 (IDR) and 0x67 gives 7 (SPS).
        uint32_t t = (head >> 1) & 0x3F;
        return (t >= 16 && t <= 21) || (t >= 32 && t <= 34);
    }
    uint32_t t = head & 0x1F;
    return t == 5 || t == 7;
}

bool IsSps(uint32_t codec, uint8_t head) {
    return codec == MD_MP4_CODEC_H265 ? ((head >> 1) & 0x3F) == 33 : (head & 0x1F) == 7;
}

int ReadSample(Demuxer *d, uint64_t off, uint32_t size, unsigned char *dst) {
    if (Quil_FileSeek(d->hFile, static_cast<int64_t>(off), QUIL_SEEK_SET) != 0 ||
        Quil_FileRead(d->hFile, dst, size) != static_cast<int>(size)) {
        return -2;
    }
    return 0;
}

int ReadVideo(Demuxer *d, unsigned char *buf, uint32_t *count, uint32_t lens[], uint32_t *time, uint32_t *offset,
              uint32_t *key) {
    Demuxer::Side &v = d->v;
    // The cursor moves before anything can fail, so -2 costs just this sample and a caller that
    // simply calls again gets on to the next one.
    uint32_t i = v.uiNext++;
    uint32_t size = v.sizes[i];
    unsigned char *data = buf + MD_MP4_READ_HEADROOM;
    if (ReadSample(d, v.offsets[i], size, data) != 0) {
        return -2;
    }
    *time = v.times[i];
    if (v.uiCodec == MD_MP4_CODEC_JPEG) {
        *count = 1;
        lens[0] = size;
        *offset = MD_MP4_READ_HEADROOM;
        *key = 1;
        return 1;
    }
    d->scratch.clear();
    bool is_key = false, has_sps = false;
    for (uint32_t pos = 0; pos < size;) {
        if (size - pos < 4) {
            return -2;
        }
        uint32_t len = Be32(data + pos);
        // A zero length is refused because the byte after the prefix is read below as the unit
        // header. The remaining size is at least 4 here, so the subtraction cannot wrap.
        if (len == 0 || len > size - pos - 4) {
            DX_LOG(QUIL_LOG_ERR_REPEAT, "sample %u: unit lengths do not add up", i);
            return -2;
        }
        // Turns the length prefix into the start code 00 00 00 01 without moving data. Units of 10
        // and 20 bytes become one run of 38 bytes with lengths 14 and 24.
        mdmp4::PutBe32(data + pos, 1);
        is_key = is_key || IsKey(v.uiCodec, data[pos + 4]);
        has_sps = has_sps || IsSps(v.uiCodec, data[pos + 4]);
        d->scratch.push_back(len + 4);
        pos += 4 + len;
    }
    uint32_t n = 0;
    *offset = MD_MP4_READ_HEADROOM;
    // A decoder that starts at this picture needs the parameter sets, which MP4 keeps in the
    // sample entry. They go right in front of the sample in the headroom and the offset moves back
    // by their size. A sample with its own SPS is left as it is.
    if (is_key && !has_sps && !d->sets.empty()) {
        uint32_t total = static_cast<uint32_t>(d->sets.size());
        memcpy(data - total, d->sets.data(), total);
        *offset -= total;
        for (uint32_t s = 0; s < d->uiSetCount; ++s) {
            lens[n++] = d->auiSetLens[s];
        }
    }
    for (uint32_t u = 0; u < d->scratch.size(); ++u) {
        if (n < MD_MP4_READ_UNITS) {
            lens[n++] = d->scratch[u];
        } else {
            // When the length array is full, further units are added to its last element. The
            // lengths then still sum to the whole data, which callers use to get the sample size.
            lens[MD_MP4_READ_UNITS - 1] += d->scratch[u];
        }
    }
    *count = n;
    *key = is_key ? 1 : 0;
    return 1;
}

int ReadAudio(Demuxer *d, unsigned char *buf, uint32_t *count, uint32_t lens[], uint32_t *time, uint32_t *offset) {
    Demuxer::Side &a = d->a;
    uint32_t i = a.uiNext++;
    uint32_t size = a.sizes[i];
    if (ReadSample(d, a.offsets[i], size, buf + MD_MP4_READ_HEADROOM) != 0) {
        return -2;
    }
    *time = a.times[i];
    *count = 1;
    *offset = MD_MP4_READ_HEADROOM;
    lens[0] = size;
    if (a.uiCodec == MD_MP4_ACODEC_AAC) {
        uint32_t frame = size + 7;
        // The ADTS length field has 13 bits and counts the 7 header bytes too, so a raw frame may
        // have at most 8184 bytes.
        if (frame > 0x1FFF) {
            return -2;
        }
        // Builds an ADTS header without checksum directly in front of the frame, since MP4 stores
        // AAC without one. The channel count and the length are split across bytes: for 200 raw
        // bytes the length is 207, giving h[4] = 25 and h[5] = 0xFF. G.711 and PCM samples go out
        // without a header.
        unsigned char *h = buf + MD_MP4_READ_HEADROOM - 7;
        h[0] = 0xFF;
        h[1] = 0xF1;
        h[2] = static_cast<unsigned char>(((d->uiProfile & 3) << 6) | (d->uiFreqIdx << 2) | ((d->uiChannels >> 2) & 1));
        h[3] = static_cast<unsigned char>(((d->uiChannels & 3) << 6) | (frame >> 11));
        h[4] = static_cast<unsigned char>(frame >> 3);
        h[5] = static_cast<unsigned char>(((frame & 7) << 5) | 0x1F);
        h[6] = 0xFC;
        *offset -= 7;
        lens[0] = frame;
    }
    return 1;
}

}  // namespace

uint32_t Md_Mp4DeMuxer_OpenFile(const char *pcPath, uint32_t *puiBufSize) {
    if (pcPath == nullptr || puiBufSize == nullptr) {
        DX_LOG(QUIL_LOG_ERR, "in pucFileName");
        return 0;
    }
    Demuxer *d = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (uint32_t i = 0; i < kTasks && d == nullptr; ++i) {
            if (g_tasks[i] != nullptr && g_tasks[i]->bUsed) {
                continue;
            }
            if (g_tasks[i] == nullptr) {
                g_tasks[i].reset(new (std::nothrow) Demuxer());
                if (g_tasks[i] == nullptr) {
                    DX_LOG(QUIL_LOG_ERR, "malloc fail");
                    return 0;
                }
                g_nextId[i] = i + kTasks;
            } else {
                // A reused slot gets a new id. If the addition wraps past 32 bits the numbering
                // starts over at i + kTasks, so an id is never 0, which stands for failure.
                g_nextId[i] += kTasks;
                if (g_nextId[i] < kTasks) {
                    g_nextId[i] = i + kTasks;
                }
            }
            d = g_tasks[i].get();
            d->bUsed = true;
            d->uiId = g_nextId[i];
        }
    }
    if (d == nullptr) {
        DX_LOG(QUIL_LOG_ERR, "too many road");
        return 0;
    }
    // The object is kept between files, so what the last one left must go: a file without audio
    // would otherwise still show the old audio side.
    d->v = Demuxer::Side();
    d->a = Demuxer::Side();
    d->sets.clear();
    d->uiSetCount = 0;
    d->uiWidth = d->uiHeight = d->uiRate = d->uiChannels = 0;
    int64_t size = Quil_FileSize(pcPath);
    d->hFile = size > 0 ? Quil_FileOpen(pcPath, QUIL_FILE_READ) : nullptr;
    if (d->hFile == nullptr) {
        DX_LOG(QUIL_LOG_ERR, "open %s err", pcPath);
        std::lock_guard<std::mutex> lock(g_mutex);
        d->bUsed = false;
        return 0;
    }
    d->ullFileSize = static_cast<uint64_t>(size);
    std::vector<uint8_t> moov;
    bool ok = false;
    // The tables are sized from file contents, so running out of memory is treated like a broken
    // file. Without the catch the exception would leave the slot marked as used and the file open.
    try {
        ok = LoadMoov(d->hFile, d->ullFileSize, &moov) && LoadTracks(d, moov);
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    if (!ok) {
        DX_LOG(QUIL_LOG_ERR, "%s have err", pcPath);
        Quil_FileClose(d->hFile);
        d->hFile = nullptr;
        std::lock_guard<std::mutex> lock(g_mutex);
        d->bUsed = false;
        return 0;
    }
    d->scratch.reserve(4096);
    *puiBufSize = d->uiLargest + MD_MP4_READ_HEADROOM;
    DX_LOG(QUIL_LOG_INFO, "task[%p] taskid[%u] pucFileName[%s] create", static_cast<void *>(d), d->uiId, pcPath);
    return d->uiId;
}

int Md_Mp4DeMuxer_ReadFrame(uint32_t uiTaskId, unsigned char *pucBuf, uint32_t *puiUnitCount,
                            uint32_t auiUnitLen[MD_MP4_READ_UNITS], uint32_t *puiKind, uint32_t *puiTimeMs,
                            uint32_t *puiOffset, uint32_t *puiKeyFrame) {
    Demuxer *d = Find(uiTaskId);
    if (d == nullptr || pucBuf == nullptr || puiUnitCount == nullptr || auiUnitLen == nullptr ||
        puiKind == nullptr || puiTimeMs == nullptr || puiOffset == nullptr || puiKeyFrame == nullptr) {
        DX_LOG(QUIL_LOG_ERR, "inpar is null");
        return -1;
    }
    bool v_left = d->v.uiNext < d->v.sizes.size();
    bool a_left = d->a.uiNext < d->a.sizes.size();
    // Samples come out in the order of their file offsets, not of their times, so the file is read
    // forwards in its own interleaving. With video next at 5000 and audio at 4000, the audio
    // sample comes first. When both sides are used up the result is 0.
    if (v_left && (!a_left || d->a.offsets[d->a.uiNext] >= d->v.offsets[d->v.uiNext])) {
        *puiKind = 1;
        return ReadVideo(d, pucBuf, puiUnitCount, auiUnitLen, puiTimeMs, puiOffset, puiKeyFrame);
    }
    if (a_left) {
        *puiKind = 2;
        *puiKeyFrame = 0;
        return ReadAudio(d, pucBuf, puiUnitCount, auiUnitLen, puiTimeMs, puiOffset);
    }
    return 0;
}

int Md_Mp4DeMuxer_SeekFile(uint32_t uiTaskId, uint32_t uiTimeMs) {
    Demuxer *d = Find(uiTaskId);
    if (d == nullptr) {
        return -1;
    }
    DX_LOG(QUIL_LOG_INFO, "uiTimeStamp[%u]", uiTimeMs);
    if (!d->v.keys.empty()) {
        // Goes to the first listed key frame at or after the time, or to the last one if there is
        // none. With keys at 0, 2000 and 4000 ms, a seek to 2100 lands on 4000, and so does a seek
        // to 9000.
        uint32_t target = d->v.keys.back();
        for (uint32_t k : d->v.keys) {
            if (d->v.times[k] >= uiTimeMs) {
                target = k;
                break;
            }
        }
        d->v.uiNext = target;
        uint64_t off = d->v.offsets[target];
        uint32_t a = 0;
        // Audio is lined up by file offset because ReadFrame interleaves by offset; audio stored
        // before the key frame would otherwise be handed out ahead of it.
        while (a < d->a.offsets.size() && d->a.offsets[a] < off) {
            ++a;
        }
        d->a.uiNext = a;
    } else {
        uint32_t a = 0;
        while (a < d->a.times.size() && d->a.times[a] < uiTimeMs) {
            ++a;
        }
        d->a.uiNext = a;
    }
    return 0;
}

int Md_Mp4DeMuxer_GetAudioDes(uint32_t uiTaskId, uint32_t *puiCodec, uint32_t *puiRate, uint32_t *puiChannels) {
    Demuxer *d = Find(uiTaskId);
    if (d == nullptr || puiCodec == nullptr || puiRate == nullptr || puiChannels == nullptr) {
        return -1;
    }
    // A file without usable audio is reported as -1. GetVideoDes differs: for a file without video
    // it returns 0 with codec, width and height all 0.
    if (d->a.uiCodec == 0) {
        DX_LOG(QUIL_LOG_INFO, "task[%p] have no audio", static_cast<void *>(d));
        return -1;
    }
    *puiCodec = d->a.uiCodec;
    *puiRate = d->uiRate;
    *puiChannels = d->uiChannels;
    return 0;
}

int Md_Mp4DeMuxer_GetVideoDes(uint32_t uiTaskId, uint32_t *puiCodec, uint32_t *puiWidth, uint32_t *puiHeight) {
    Demuxer *d = Find(uiTaskId);
    if (d == nullptr || puiCodec == nullptr || puiWidth == nullptr || puiHeight == nullptr) {
        return -1;
    }
    *puiCodec = d->v.uiCodec;
    *puiWidth = d->uiWidth;
    *puiHeight = d->uiHeight;
    return 0;
}

int64_t Md_Mp4DeMuxer_GetDuration(uint32_t uiTaskId) {
    Demuxer *d = Find(uiTaskId);
    if (d == nullptr) {
        return -1;
    }
    return static_cast<int64_t>(std::max(d->v.ullDurMs, d->a.ullDurMs));
}

int Md_Mp4DeMuxer_IsWhole(uint32_t uiTaskId) {
    Demuxer *d = Find(uiTaskId);
    if (d == nullptr) {
        return -1;
    }
    // Gives 0 when BuildSide stopped at a sample that was empty, too large or past the end of the
    // file. The conversion in place asks for 1 here before it replaces its source.
    return d->v.bCut || d->a.bCut ? 0 : 1;
}

int Md_Mp4DeMuxer_CloseFile(uint32_t uiTaskId) {
    Demuxer *d = Find(uiTaskId);
    if (d == nullptr) {
        return -1;
    }
    Quil_FileClose(d->hFile);
    d->hFile = nullptr;
    // The slot is released last, after the handle is closed and cleared, so that a concurrent open
    // cannot take it while the old file is still attached. The object itself stays for the next
    // open.
    std::lock_guard<std::mutex> lock(g_mutex);
    d->bUsed = false;
    return 0;
}

int Md_Mp4DeMuxer_GetTotalTime(const char *pcPath, uint32_t *puiTotalMs, uint32_t *puiWidth, uint32_t *puiHeight,
                               uint32_t *puiCodec) {
    if (pcPath == nullptr || puiTotalMs == nullptr || puiWidth == nullptr || puiHeight == nullptr ||
        puiCodec == nullptr) {
        return -1;
    }
    int64_t size = Quil_FileSize(pcPath);
    QUIL_FILE f = size > 0 ? Quil_FileOpen(pcPath, QUIL_FILE_READ) : nullptr;
    if (f == nullptr) {
        DX_LOG(QUIL_LOG_ERR, "open %s file err ", pcPath);
        return -1;
    }
    std::vector<uint8_t> moov;
    bool loaded = false;
    try {
        loaded = LoadMoov(f, static_cast<uint64_t>(size), &moov);
    } catch (const std::bad_alloc &) {
        loaded = false;
    }
    Quil_FileClose(f);
    if (!loaded) {
        DX_LOG(QUIL_LOG_ERR, "the file have error box");
        return -3;
    }
    Span s = {moov.data(), moov.size()};
    size_t pos = 0;
    Box b;
    uint64_t total = 0;
    bool visual = false;
    while (NextBox(s, &pos, &b)) {
        if (Is(b, "mvhd") && b.body.n >= 20) {
            // Version 1 has the scale at 20 and a 64-bit duration at 24; version 0 has them at 12
            // and 16, both 32 bits wide. A scale of 600 with a duration of 4500 gives 7500 ms.
            bool v1 = b.body.p[0] == 1;
            uint32_t scale = v1 ? (b.body.n >= 32 ? Be32(b.body.p + 20) : 0) : Be32(b.body.p + 12);
            uint64_t dur = v1 ? (b.body.n >= 32 ? (static_cast<uint64_t>(Be32(b.body.p + 24)) << 32) |
                                                      Be32(b.body.p + 28)
                                                : 0)
                              : Be32(b.body.p + 16);
            total = scale != 0 ? dur * 1000 / scale : 0;
        } else if (Is(b, "trak") && !visual) {
            // Width, height and codec are written only when a usable video track is found, so
            // callers set them to 0 first and can tell a file without video by codec 0.
            Track t = ParseTrak(b.body, false);
            if (t.bVideo && t.uiCodec != 0) {
                visual = true;
                *puiWidth = t.uiWidth;
                *puiHeight = t.uiHeight;
                *puiCodec = t.uiCodec;
            }
        }
    }
    *puiTotalMs = static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
    DX_LOG(QUIL_LOG_INFO, "load mp4 file %s info,totaltime %u", pcPath, *puiTotalMs);
    // A duration of 0 counts as an error, though the other results have been filled in by then.
    return total == 0 ? -3 : 0;
}

int Md_Mp4DeMuxer_GetFirstFrame(const char *pcPath, uint32_t uiBufSize, unsigned char *pucBuf) {
    if (pcPath == nullptr || pucBuf == nullptr) return -1;
    const int64_t size = Quil_FileSize(pcPath);
    QUIL_FILE f = size > 0 ? Quil_FileOpen(pcPath, QUIL_FILE_READ) : nullptr;
    if (f == nullptr) {
        DX_LOG(QUIL_LOG_ERR, "open %s file err ", pcPath);
        return -1;
    }
    std::vector<uint8_t> moov;
    bool loaded = false;
    try {
        loaded = LoadMoov(f, static_cast<uint64_t>(size), &moov);
    } catch (const std::bad_alloc &) {
        loaded = false;
    }
    int iRet = -1;
    Span s = {moov.data(), moov.size()};
    size_t pos = 0;
    Box b;
    while (loaded && NextBox(s, &pos, &b)) {
        if (!Is(b, "trak")) continue;
        // Only the first trak is tried, whatever its handler. Its first sample starts at the first
        // chunk offset, so stsc is not needed. The bytes are copied as stored, with length
        // prefixes and without parameter sets, and the length is not reported.
        Track t = ParseTrak(b.body, true);
        if (!t.sizes.empty() && !t.chunkOffsets.empty()) {
            const uint32_t uiLen = t.sizes[0];
            const uint64_t ullEnd = static_cast<uint64_t>(t.chunkOffsets[0]) + uiLen;
            // A sample that does not fit, or lies beyond the end of a cut file, is not copied.
            if (uiLen > 0 && uiLen <= uiBufSize && ullEnd <= static_cast<uint64_t>(size) &&
                Quil_FileSeek(f, t.chunkOffsets[0], QUIL_SEEK_SET) == 0 &&
                Quil_FileRead(f, pucBuf, uiLen) == static_cast<int>(uiLen)) {
                iRet = 0;
            }
        }
        break;
    }
    Quil_FileClose(f);
    return iRet;
}

void Md_Mp4DeMuxer_Destroy(void) {
    // Frees each slot, including those still open, so ids given out before are no longer found. No
    // other reader call may be running, since those use the slot's object without holding the
    // lock.
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto &t : g_tasks) {
        if (t != nullptr && t->hFile != nullptr) {
            Quil_FileClose(t->hFile);
        }
        t.reset();
    }
}
