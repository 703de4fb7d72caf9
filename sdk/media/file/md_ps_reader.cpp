// The private MPEG-PS reader of memory-card pieces and cloud PS files. Everything read from the file is bounded: the
// descriptor text is scanned from a terminated copy of fixed size, a PES shorter than its 13 header bytes is damage,
// a PES never hands out more than its frame header promised, and index entries that point past the data end the
// index.
#include "media/file/md_ps_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "media/file/md_mp4_box.h"
#include "quil.h"

#define PS_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "MD_PS", (level), __VA_ARGS__)

using mdmp4::Be16;
using mdmp4::Be32;

namespace {

constexpr uint32_t kDesTextMax = 1024; /* descriptor text kept for scanning; the rest is skipped */
constexpr uint8_t kDesVideo = 4;       /* descriptor flag: a video description follows */
constexpr uint8_t kDesAudio = 2;       /* descriptor flag: an audio description follows */
// The unread state is 0, so a record fresh from calloc starts in it. The invalid state only rules
// out seeking by time; reading the file in order still works.
constexpr uint8_t kIndexUnread = 0, kIndexRead = 1, kIndexInvalid = 255;

// Maps a moment to a byte offset from the file start. ReadIndex keeps an entry only if its offset
// lies before the index block.
struct IndexEntry {
    uint32_t uiPos;
    uint32_t uiTime;
};

}  // namespace

// Holds one open file and the parse state that lets a frame be handed out over many Rd_MpegPs_Read
// calls. Between calls uiPesLeft stays at or below uiFrameLeft, because ReadPes refuses a PES that
// would break this.
struct stru_RD_MPEGPS_READER {
    uint8_t ucDesFlags;
    uint8_t ucIndexState;
    // Set when the current PES payload exceeds RD_MPEGPS_LARGE_PES. The end of such a PES is not
    // reported, so it and the next one look like a single PES to the caller.
    uint8_t ucLargePes;
    uint8_t ucKind;
    uint8_t ucFrameType;
    // The next bytes handed out begin a frame; cleared once RD_MPEGPS_FRAME_START has been
    // reported.
    uint8_t ucFrameStart;
    // The last PES was reported as ended, so the next bytes handed out carry RD_MPEGPS_PES_START.
    // It stays 0 after a large PES.
    uint8_t ucPesEnd;
    uint32_t uiPesLeft;
    // Bytes the current frame still lacks. Any value but 0 when a new frame header or an audio PES
    // arrives means the earlier frame was cut short.
    uint32_t uiFrameLeft;
    uint32_t uiTimeStamp;
    uint32_t uiFrameLen;
    uint32_t uiFileSize;
    // Mirrors the position of hFile, so all reads and seeks must go through ReadExact and SeekTo
    // to keep the two equal.
    uint32_t uiFilePos;
    QUIL_FILE hFile;
    uint32_t uiEntries; /* valid entries of astruEntries */
    IndexEntry astruEntries[RD_MPEGPS_INDEX_ENTRIES];
    stru_MD_STREAM_INF struVideo;
    stru_NQ_AUDIO_PARAM struAudio;
};

namespace {

// Succeeds only if all n bytes arrive. A short read still advances uiFilePos by what was read, so
// the mirrored position stays true after a failure.
bool ReadExact(stru_RD_MPEGPS_READER *r, void *pv, uint32_t n) {
    if (n == 0) return true;
    int got = Quil_FileRead(r->hFile, pv, n);
    if (got > 0) r->uiFilePos += static_cast<uint32_t>(got);
    return got == static_cast<int>(n);
}

// uiFilePos changes only when the seek succeeded.
bool SeekTo(stru_RD_MPEGPS_READER *r, uint32_t uiPos) {
    if (Quil_FileSeek(r->hFile, uiPos, QUIL_SEEK_SET) != 0) return false;
    r->uiFilePos = uiPos;
    return true;
}

// Makes the next Rd_MpegPs_Read parse a unit header at the current file position and flag its
// bytes as the start of both a frame and a PES. The file position itself is not touched.
void ResetFrameState(stru_RD_MPEGPS_READER *r) {
    r->ucFrameStart = 1;
    r->ucPesEnd = 1;
    r->ucLargePes = 0;
    r->uiPesLeft = 0;
    r->uiFrameLeft = 0;
}

// The block is read where it lies; the current position is restored by the caller. Entries past the frames (into the
// block itself or beyond the file) end the list; a list without one usable entry is no index.
int ReadIndex(stru_RD_MPEGPS_READER *r) {
    uint8_t aucBlock[RD_MPEGPS_INDEX_SIZE];
    // The block is the tail of the file. The caller must have checked that the file is at least
    // that long, or this unsigned subtraction would wrap.
    uint32_t uiStart = r->uiFileSize - RD_MPEGPS_INDEX_SIZE;
    if (!SeekTo(r, uiStart) || !ReadExact(r, aucBlock, sizeof(aucBlock))) {
        PS_LOG(QUIL_LOG_ERR, "reader %p read index fail1", static_cast<void *>(r));
        r->ucIndexState = kIndexInvalid;
        return -1;
    }
    // The block must open with the start code 00 00 01 BE and hold the value 1 in bytes 6 and 7;
    // otherwise the tail is ordinary data.
    if (aucBlock[0] != 0 || aucBlock[1] != 0 || aucBlock[2] != 1 || aucBlock[3] != 0xBE || Be16(aucBlock + 6) != 1) {
        PS_LOG(QUIL_LOG_WARN, "reader %p read index fail2", static_cast<void *>(r));
        r->ucIndexState = kIndexInvalid;
        return 0;
    }
    r->uiEntries = 0;
    for (uint32_t i = 0; i < RD_MPEGPS_INDEX_ENTRIES; ++i) {
        // Entries are 8 bytes each behind an 8-byte head: entry 2 has its position in bytes 24 to
        // 27 and its time in bytes 28 to 31.
        const uint8_t *p = aucBlock + 8 + i * 8;
        uint32_t uiPos = Be32(p), uiTime = Be32(p + 4);
        // Offset 0 is valid for the first entry only, as frames may begin at the file start; in a
        // later entry it marks the end of the list.
        if (i > 0 && uiPos == 0) break;
        if (uiPos >= uiStart) break;
        r->astruEntries[i] = {uiPos, uiTime};
        r->uiEntries = i + 1;
    }
    r->ucIndexState = r->uiEntries > 0 ? kIndexRead : kIndexInvalid;
    if (r->uiEntries == 0) PS_LOG(QUIL_LOG_WARN, "reader %p index points past its data", static_cast<void *>(r));
    return 0;
}

void ScanVideoText(const char *pcText, stru_MD_STREAM_INF *v) {
    stru_NQ_VIDEO_PARAM &p = v->struVideo;
    stru_NQ_VIDEO_CIRCLE &c = v->struCircle;
    stru_NQ_VIDEO_DISTORTION &d = v->struDistortion;
    // sscanf stops at the first key that does not match, so the fields behind it keep their
    // earlier values, which are 0 after calloc. The order of the arguments must follow the order
    // of the keys.
    std::sscanf(pcText,
                "VIDEO:R=%u;W=%u;H=%u;EncType=%u;SmartFlag=%u;Quality=%u;BitRate=%u;FrameRate=%u;FrameInterval=%u;"
                "RateType=%u;Radius=%u;Angle=%lf;Cc1x=%u;Cc1y=%u;Cc2x=%u;Cc2y=%u;fx=%lf;fy=%lf;a=%lf;b=%lf;scale=%lf;",
                &p.uiResolution, &p.uiWidth, &p.uiHeight, &p.uiEncType, &p.uiSmart, &p.uiQuality, &p.uiBitRate,
                &p.uiFrameRate, &p.uiInterval, &p.uiRateType, &c.uiRadius, &c.dAngle, &c.uiC1X, &c.uiC1Y, &c.uiC2X,
                &c.uiC2Y, &d.dFx, &d.dFy, &d.dFa, &d.dFb, &d.dScale);
}

void ScanAudioText(const char *pcText, stru_NQ_AUDIO_PARAM *a) {
    std::sscanf(pcText, "AUDIO:EncodeType=%u;SampleRate=%u;Channels=%u;depth=%u;", &a->uiEncType, &a->uiSampleRate,
                &a->uiChannel, &a->uiDepth);
}

// Looks for a 00 00 01 BE block at byte 4 and leaves the file position where ReadPes has to start:
// behind the block, or at 0 when there is none. A missing descriptor is no error; the flags then
// stay 0.
int ReadDes(stru_RD_MPEGPS_READER *r) {
    uint8_t aucHead[12];
    if (!SeekTo(r, 0) || !ReadExact(r, aucHead, sizeof(aucHead))) {
        PS_LOG(QUIL_LOG_ERR, "reader %p read fail", static_cast<void *>(r));
        return -1;
    }
    const uint8_t *p = aucHead + 4;
    if (p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] != 0xBE) {
        return SeekTo(r, 0) ? 0 : -1;
    }
    uint32_t uiLen = Be16(p + 4);
    // The length counts the two bytes already read into p[6] and p[7], so a smaller value would
    // make the subtraction below wrap.
    if (uiLen < 2) {
        PS_LOG(QUIL_LOG_ERR, "reader %p descriptor length %u", static_cast<void *>(r), uiLen);
        return -1;
    }
    r->ucDesFlags = p[7];
    uint32_t uiText = uiLen - 2;
    uint32_t uiKept = uiText < kDesTextMax ? uiText : kDesTextMax;
    char acText[kDesTextMax + 1];
    // With a length of 1502 the text has 1500 bytes: 1024 are kept and 476 skipped by seeking. A
    // seek may succeed beyond the end of the file, hence the separate check of the position
    // against the size.
    if (!ReadExact(r, acText, uiKept) || (uiText > uiKept && !SeekTo(r, r->uiFilePos + (uiText - uiKept))) ||
        r->uiFilePos > r->uiFileSize) {
        PS_LOG(QUIL_LOG_ERR, "reader %p read fail", static_cast<void *>(r));
        return -1;
    }
    acText[uiKept] = '\0';
    /* the texts may hold NUL bytes between them: look past each */
    for (uint32_t i = 0; i < uiKept; i += static_cast<uint32_t>(std::strlen(acText + i)) + 1) {
        const char *pcVideo = std::strstr(acText + i, "VIDEO:");
        const char *pcAudio = std::strstr(acText + i, "AUDIO:");
        // A text counts only if its flag is set too. Both texts may stand in one piece or in
        // separate ones; if a kind appears in several pieces, the later values overwrite the
        // earlier.
        if ((r->ucDesFlags & kDesVideo) != 0 && pcVideo != nullptr) ScanVideoText(pcVideo, &r->struVideo);
        if ((r->ucDesFlags & kDesAudio) != 0 && pcAudio != nullptr) ScanAudioText(pcAudio, &r->struAudio);
    }
    return 0;
}

// Finds the next video or audio PES: 0, -1 (damage) or RD_MPEGPS_END.
int ReadPes(stru_RD_MPEGPS_READER *r) {
    for (;;) {
        uint8_t h[20];
        if (!ReadExact(r, h, 6)) return RD_MPEGPS_END;
        if (h[0] != 0 || h[1] != 0 || h[2] != 1) {
            PS_LOG(QUIL_LOG_ERR_REPEAT, "reader %p not startcode? %d %d %d", static_cast<void *>(r), h[0], h[1], h[2]);
            return -1;
        }
        uint8_t ucId = h[3];
        // A frame header takes 20 bytes in all: the type is the upper half of byte 14 and the
        // frame length is in bytes 16 to 19. That length is the budget for the video PES units
        // that follow.
        if (ucId == 0xBA) {
            if (!ReadExact(r, h + 6, 14)) return RD_MPEGPS_END;
            /* a frame header while the last frame still misses bytes: that frame was cut, this one starts anew */
            if (r->uiFrameLeft != 0) r->ucFrameStart = 1;
            r->ucFrameType = h[14] >> 4;
            r->uiFrameLen = r->uiFrameLeft = Be32(h + 16);
            continue;
        }
        uint32_t uiLen = Be16(h + 4);
        // Other units are stepped over by their length. The end is checked first, because seeking
        // past it might not fail.
        if (ucId != 0xE0 && ucId != 0xC0) {
            if (static_cast<uint64_t>(r->uiFilePos) + uiLen > r->uiFileSize) return RD_MPEGPS_END;
            if (!SeekTo(r, r->uiFilePos + uiLen)) return RD_MPEGPS_END;
            continue;
        }
        if (uiLen < 13) {
            PS_LOG(QUIL_LOG_ERR_REPEAT, "reader %p pes length %u", static_cast<void *>(r), uiLen);
            return -1;
        }
        if (!ReadExact(r, h + 6, 13)) return RD_MPEGPS_END;
        r->uiTimeStamp = Be32(h + 6 + 8);
        // The 13 header bytes count towards the PES length. A length of exactly 13 leaves no
        // payload, and Rd_MpegPs_Read then succeeds with 0 bytes.
        r->uiPesLeft = uiLen - 13;
        r->ucLargePes = r->uiPesLeft > RD_MPEGPS_LARGE_PES ? 1 : 0;
        if (ucId == 0xE0) {
            r->ucKind = RD_MPEGPS_VIDEO;
        } else {
            r->ucKind = RD_MPEGPS_AUDIO;
            // Audio needs no frame header: each PES is a whole frame of its own. This overwrites
            // the budget of an unfinished video frame, so further video payload needs a new frame
            // header first.
            r->ucFrameType = 1;
            if (r->uiFrameLeft != 0) r->ucFrameStart = 1;
            r->uiFrameLen = r->uiFrameLeft = r->uiPesLeft;
        }
        // Only video can fail here, since audio has just set both counts equal. For example, a
        // 500-byte payload is refused when the frame lacks only 200.
        if (r->uiPesLeft > r->uiFrameLeft) {
            PS_LOG(QUIL_LOG_ERR_REPEAT, "reader %p pes of %u bytes in a frame missing %u", static_cast<void *>(r),
                   r->uiPesLeft, r->uiFrameLeft);
            ResetFrameState(r); /* nothing of this PES is handed out, also not by a later call */
            return -1;
        }
        return 0;
    }
}

}  // namespace

stru_RD_MPEGPS_READER *Rd_MpegPs_OpenReader(const char *pcPath) {
    if (pcPath == nullptr) {
        PS_LOG(QUIL_LOG_ERR, "Rd_MpegPs_OpenReader: no path");
        return nullptr;
    }
    // Zeroed memory matters: it sets the descriptor flags to none and gives defaults to
    // description fields the text does not fill.
    auto *r = static_cast<stru_RD_MPEGPS_READER *>(std::calloc(1, sizeof(stru_RD_MPEGPS_READER)));
    if (r == nullptr) {
        PS_LOG(QUIL_LOG_ERR, "%s malloc fail", pcPath);
        return nullptr;
    }
    ResetFrameState(r);
    int64_t llSize = Quil_FileSize(pcPath);
    r->hFile = llSize >= 0 ? Quil_FileOpen(pcPath, QUIL_FILE_READ) : nullptr;
    if (r->hFile == nullptr) {
        PS_LOG(QUIL_LOG_ERR, "%s open file fail errno %d", pcPath, errno);
        std::free(r);
        return nullptr;
    }
    /* positions are 32-bit in the index: larger files are read up to 4 GiB */
    r->uiFileSize = llSize > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(llSize);
    if (r->uiFileSize < RD_MPEGPS_INDEX_SIZE || ReadIndex(r) != 0) {
        if (r->uiFileSize < RD_MPEGPS_INDEX_SIZE) {
            PS_LOG(QUIL_LOG_ERR, "reader %p read index fail1", static_cast<void *>(r));
        }
        PS_LOG(QUIL_LOG_ERR, "%s parse index fail", pcPath);
        Rd_MpegPsCloseReader(r);
        return nullptr;
    }
    // Must come after ReadIndex, which leaves the position at the end of the file; ReadDes moves
    // it back to the first unit to be read.
    if (ReadDes(r) != 0) {
        PS_LOG(QUIL_LOG_ERR, "%s parse des fail", pcPath);
        Rd_MpegPsCloseReader(r);
        return nullptr;
    }
    PS_LOG(QUIL_LOG_INFO, "%s open, reader %p", pcPath, static_cast<void *>(r));
    return r;
}

// Succeeds if at least one kind is described. Either output may be NULL, and the output of a kind
// without a description is left untouched, so callers should preset it.
int Rd_MpegPs_GetStreamDes(stru_RD_MPEGPS_READER *pstruReader, stru_MD_STREAM_INF *pstruVideo,
                           stru_NQ_AUDIO_PARAM *pstruAudio) {
    if (pstruReader == nullptr) {
        PS_LOG(QUIL_LOG_ERR, "Rd_MpegPs_GetStreamDes: no reader");
        return -1;
    }
    if ((pstruReader->ucDesFlags & (kDesVideo | kDesAudio)) == 0) {
        PS_LOG(QUIL_LOG_WARN, "reader %p have no avdes", static_cast<void *>(pstruReader));
        return -1;
    }
    if ((pstruReader->ucDesFlags & kDesVideo) != 0 && pstruVideo != nullptr) *pstruVideo = pstruReader->struVideo;
    if ((pstruReader->ucDesFlags & kDesAudio) != 0 && pstruAudio != nullptr) *pstruAudio = pstruReader->struAudio;
    return 0;
}

// On entry *puiLen is the buffer size, on success the bytes delivered. A call never crosses a PES
// border: a 5000-byte payload read with a 2000-byte buffer comes as 2000, 2000 and 1000. When the
// result is not 0, the output values are unchanged, though the buffer may hold part of a failed
// read.
int Rd_MpegPs_Read(stru_RD_MPEGPS_READER *pstruReader, uint8_t *pucBuf, uint32_t *puiLen, uint32_t *puiKind,
                   uint32_t *puiTimeStamp, uint32_t *puiFlags, uint32_t *puiFrameLen) {
    stru_RD_MPEGPS_READER *r = pstruReader;
    if (r == nullptr || pucBuf == nullptr || puiLen == nullptr || puiKind == nullptr || puiTimeStamp == nullptr ||
        puiFlags == nullptr || puiFrameLen == nullptr || *puiLen == 0) {
        PS_LOG(QUIL_LOG_ERR, "Rd_MpegPs_Read: bad arguments");
        return -1;
    }
    if (r->uiPesLeft == 0) {
        int iRet = ReadPes(r);
        if (iRet != 0) return iRet;
    }
    uint32_t n = r->uiPesLeft < *puiLen ? r->uiPesLeft : *puiLen;
    if (!ReadExact(r, pucBuf, n)) {
        PS_LOG(QUIL_LOG_ERR_REPEAT, "reader %p read fail", static_cast<void *>(r));
        return RD_MPEGPS_END;
    }
    r->uiPesLeft -= n;
    // Cannot wrap, because ReadPes made sure that the PES payload fits into what the frame still
    // lacks.
    r->uiFrameLeft -= n;
    *puiLen = n;
    uint32_t uiFlags = 0;
    if (r->ucFrameStart != 0) {
        uiFlags |= RD_MPEGPS_FRAME_START;
        r->ucFrameStart = 0;
    }
    // One call can report both start and end, when the whole frame fits into the buffer and lies
    // in one PES.
    if (r->uiFrameLeft == 0) {
        uiFlags |= RD_MPEGPS_FRAME_END;
        r->ucFrameStart = 1;
    }
    if (r->ucPesEnd != 0) {
        uiFlags |= RD_MPEGPS_PES_START;
        r->ucPesEnd = 0;
    }
    // After a large PES neither its end nor the start of the next is flagged; the end comes with
    // the first PES in the run that is not large.
    if (r->uiPesLeft == 0 && r->ucLargePes == 0) {
        uiFlags |= RD_MPEGPS_PES_END;
        r->ucPesEnd = 1;
    }
    *puiKind = r->ucKind;
    *puiTimeStamp = r->uiTimeStamp;
    *puiFrameLen = r->uiFrameLen;
    *puiFlags = uiFlags | (static_cast<uint32_t>(r->ucFrameType) << 4);
    return 0;
}

// Expects entry times in rising order and lands before the wanted time where it can. With times 0,
// 1000 and 2000, asking for 1500 or exactly 2000 gives 1000, asking for 0 gives 0, and asking for
// 9000 gives 2000.
int Rd_MpegPs_SeekByTime(stru_RD_MPEGPS_READER *pstruReader, uint32_t uiTime, uint32_t *puiFound) {
    stru_RD_MPEGPS_READER *r = pstruReader;
    if (r == nullptr || puiFound == nullptr) {
        PS_LOG(QUIL_LOG_ERR, "Rd_MpegPs_SeekByTime: bad arguments");
        return -1;
    }
    if (r->ucIndexState == kIndexInvalid) return -1;
    if (r->ucIndexState == kIndexUnread) {
        uint32_t uiPos = r->uiFilePos;
        if (ReadIndex(r) != 0) {
            PS_LOG(QUIL_LOG_ERR, "parse index fail");
            return -1;
        }
        if (r->ucIndexState != kIndexRead) {
            SeekTo(r, uiPos);
            return -1;
        }
    }
    /* the entry before the first one at or after the time; every entry earlier: the last one */
    uint32_t uiTake = r->uiEntries;
    for (uint32_t i = 0; i < r->uiEntries; ++i) {
        if (r->astruEntries[i].uiTime >= uiTime) {
            // uiTake is the chosen index plus one, so taking i selects entry i - 1; the first
            // entry has none before it and is taken itself.
            uiTake = i == 0 ? 1 : i;
            break;
        }
    }
    if (uiTake == 0) {
        PS_LOG(QUIL_LOG_ERR, "reader %p seek fail", static_cast<void *>(r));
        return -1;
    }
    const IndexEntry &e = r->astruEntries[uiTake - 1];
    if (!SeekTo(r, e.uiPos)) {
        PS_LOG(QUIL_LOG_ERR, "reader %p seek fail", static_cast<void *>(r));
        return -1;
    }
    *puiFound = e.uiTime;
    // Drops what was left of the old PES. Otherwise the next read would hand out unit headers at
    // the new position as payload. A failed seek keeps the old state.
    ResetFrameState(r);
    PS_LOG(QUIL_LOG_INFO, "reader %p seek %u %u", static_cast<void *>(r), uiTime, e.uiTime);
    return 0;
}

// Without a usable index the call still returns 0 and both times are 0. The read state guarantees
// at least one entry, so the last index cannot wrap.
int Rd_MpegPs_GetIndexTimes(stru_RD_MPEGPS_READER *pstruReader, uint32_t *puiFirst, uint32_t *puiLast) {
    if (pstruReader == nullptr || puiFirst == nullptr || puiLast == nullptr) {
        PS_LOG(QUIL_LOG_ERR, "Rd_MpegPs_GetIndexTimes: bad arguments");
        return -1;
    }
    bool bValid = pstruReader->ucIndexState == kIndexRead;
    *puiFirst = bValid ? pstruReader->astruEntries[0].uiTime : 0;
    *puiLast = bValid ? pstruReader->astruEntries[pstruReader->uiEntries - 1].uiTime : 0;
    return 0;
}

// Accepts NULL and a reader without a file, and frees the record, so the pointer must not be used
// afterwards.
void Rd_MpegPsCloseReader(stru_RD_MPEGPS_READER *pstruReader) {
    if (pstruReader == nullptr) return;
    if (pstruReader->hFile != nullptr) Quil_FileClose(pstruReader->hFile);
    std::free(pstruReader);
}

// Reads from iBit downwards, so bits come highest first if iBit starts at 7. For the byte 0xA5, 3
// bits give 101 = 5 and the next 5 bits give 00101 = 5. Beyond 32 bits only the last 32 remain in
// the result.
uint32_t Rd_MpegPs_GetBits(stru_RD_MPEGPS_BITS *pstruBits, int iCount) {
    if (pstruBits == nullptr || iCount <= 0) return 0;
    uint32_t uiValue = 0;
    for (int i = 0; i < iCount; ++i) {
        uint32_t uiBit = 0;
        // Past the end of the data zeros are delivered and uiByte stays at uiLen, so the caller
        // gets no error and must compare the two to notice it.
        if (pstruBits->uiByte < pstruBits->uiLen) {
            uiBit = (pstruBits->pucData[pstruBits->uiByte] >> pstruBits->iBit) & 1u;
        }
        uiValue = (uiValue << 1) | uiBit;
        if (--pstruBits->iBit < 0) {
            pstruBits->iBit = 7;
            if (pstruBits->uiByte < pstruBits->uiLen) ++pstruBits->uiByte;
        }
    }
    return uiValue;
}
