// The scan of a program stream (cloud PS files, standard MPEG-PS): one pass over the file through an 8 KiB window
// that is refilled before fewer than 1 KiB remain, so every header the scan reads lies inside the window; packets
// are skipped by their 16-bit length, across refills.
#include <cstdio>
#include <cstring>

#include "kesta.h"
#include "media/file/md_mp4_box.h"
#include "media/file/md_ps_reader.h"
#include "nimbal.h"
#include "quil.h"

// Walks a program stream packet by packet and gathers its duration, picture size, codec and, on
// request, the position of a key point. Md_Cloud_GetVideoDesPs owns the file position and asks
// Window for the bytes there. What it learns depends on packet order: a stream map or descriptor
// text must name the codec before SizeFromPayload can look for a parameter set in a video payload.
// NQ_GetCloudVideoDesPs wraps the same scan without a seek and rounds the length up to seconds.
#define PS_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "MD_PS", (level), __VA_ARGS__)

using mdmp4::Be16;

namespace {

constexpr uint32_t kWindow = 8192;
constexpr uint32_t kRefill = 1024;
constexpr uint32_t kDesText = 512;

class Window {
public:
    explicit Window(QUIL_FILE hFile) : hFile_(hFile) {}
    // The bytes from pos on (at least kRefill of them unless the file ends first); their count, 0 at the end.
    uint32_t At(uint64_t ullPos, const uint8_t **ppucOut) {
        // With 8192 bytes loaded from offset 0, position 7168 still has 1024 left and is served as
        // it is, while 7169 reloads from 7169. Once bEnd_ is set a short tail is accepted, which
        // saves a reload on each step near the end of the file.
        if (ullPos < ullBase_ || ullPos > ullBase_ + uiAvail_ || (ullBase_ + uiAvail_ - ullPos < kRefill && !bEnd_)) {
            Load(ullPos);
        }
        *ppucOut = aucBuf_ + (ullPos - ullBase_);
        return static_cast<uint32_t>(ullBase_ + uiAvail_ - ullPos);
    }

private:
    void Load(uint64_t ullPos) {
        // The window is emptied before the seek, so a failed seek or read leaves a count of 0,
        // which the scan takes as the end of the data.
        ullBase_ = ullPos;
        uiAvail_ = 0;
        if (Quil_FileSeek(hFile_, static_cast<int64_t>(ullPos), QUIL_SEEK_SET) == 0) {
            int n = Quil_FileRead(hFile_, aucBuf_, kWindow);
            uiAvail_ = n > 0 ? static_cast<uint32_t>(n) : 0;
        }
        bEnd_ = uiAvail_ < kWindow;
    }

    QUIL_FILE hFile_;
    uint8_t aucBuf_[kWindow];
    uint64_t ullBase_ = 0;
    uint32_t uiAvail_ = 0;
    bool bEnd_ = false;
};

// Stream type of the video stream E0 in a program stream map (at most two entries are looked at): 4 H.265, 2 H.264,
// 0 when the map does not say.
uint32_t MapEncType(const uint8_t *pucMap, uint32_t uiLen) {
    // Reading starts at byte 6, behind the start code and the 16-bit length, with the top bit
    // first.
    stru_RD_MPEGPS_BITS b = {pucMap, uiLen, 6, 7};
    Rd_MpegPs_GetBits(&b, 16);
    uint32_t uiInfo = Rd_MpegPs_GetBits(&b, 16);
    // An info length that leads past the map is clamped to its end, where the bits read as 0 and
    // no entry can match.
    b.uiByte = b.uiByte + uiInfo < uiLen ? b.uiByte + uiInfo : uiLen;
    for (int i = 0; i < 2; ++i) {
        // On the first pass these 16 bits are the length of the entry table, on the second the
        // info length of the first entry.
        Rd_MpegPs_GetBits(&b, 16);
        uint32_t uiType = Rd_MpegPs_GetBits(&b, 8);
        uint32_t uiId = Rd_MpegPs_GetBits(&b, 8);
        if (uiId == 0xE0 && uiType == 0x24) return 4;
        if (uiId == 0xE0 && uiType == 0x1B) return 2;
    }
    return 0;
}

// The "VIDEO:W=..;H=..;EncType=..;" text of a descriptor packet, scanned from a terminated copy.
void ScanDes(const uint8_t *pucBody, uint32_t uiLen, uint32_t *puiW, uint32_t *puiH, uint32_t *puiEnc) {
    char acText[kDesText + 1];
    uint32_t n = uiLen < kDesText ? uiLen : kDesText;
    std::memcpy(acText, pucBody, n);
    acText[n] = '\0';
    // The body may hold several zero-terminated texts, so the walk goes string by string: "AB", a
    // zero, then "VIDEO:" moves i from 0 to 3.
    for (uint32_t i = 0; i < n; i += static_cast<uint32_t>(std::strlen(acText + i)) + 1) {
        const char *pc = std::strstr(acText + i, "VIDEO:");
        if (pc == nullptr) continue;
        uint32_t w = 0, h = 0, e = 0;
        int got = std::sscanf(pc, "VIDEO:W=%u;H=%u;EncType=%u;", &w, &h, &e);
        if (got >= 2 && w != 0 && h != 0) {
            *puiW = w;
            *puiH = h;
        }
        // The codec is taken over only when all three numbers were parsed, and it then replaces
        // what a stream map gave. 0 and 130 become 2, 132 becomes 4, other values pass unchanged.
        if (got == 3) *puiEnc = (e == 0 || e == 130) ? 2 : e == 132 ? 4 : e;
        return;
    }
}

// The picture size from the first parameter set of the codec in an Annex-B payload; true when one was decoded.
bool SizeFromPayload(const uint8_t *p, uint32_t n, uint32_t uiEnc, uint32_t *puiW, uint32_t *puiH) {
    for (uint32_t i = 0; i + 3 < n; ++i) {
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
        uint32_t uiNal = i + 3;
        // H.265 keeps the type in bits 1 to 6 of the first header byte (0x42 gives 33), H.264 in
        // the low five bits (0x67 gives 7).
        int iType = uiEnc == 4 ? (p[uiNal] >> 1) & 0x3F : p[uiNal] & 0x1F;
        if ((uiEnc == 2 && iType != 7) || (uiEnc == 4 && iType != 33)) continue;
        uint32_t uiEnd = uiNal;
        while (uiEnd + 2 < n && !(p[uiEnd] == 0 && p[uiEnd + 1] == 0 && p[uiEnd + 2] <= 1)) ++uiEnd;
        // The search for the next start code stops two bytes before the end; when it found none,
        // the unit runs to the end of the payload.
        if (uiEnd + 2 >= n) uiEnd = n;
        int w = 0, h = 0, fps = 0;
        // The two decoders differ in success value (0 and 1) and in input: the H.265 one gets the
        // data behind the two-byte unit header. A failed decode lets the loop try the next unit.
        bool bOk = uiEnc == 2 ? h264_decode_sps(p + uiNal, uiEnd - uiNal, &w, &h, &fps) == 0
                              : uiEnd - uiNal > 2 && h265_decode_sps(p + uiNal + 2, uiEnd - uiNal - 2, &w, &h) == 1;
        if (bOk && w > 0 && h > 0) {
            *puiW = static_cast<uint32_t>(w);
            *puiH = static_cast<uint32_t>(h);
            return true;
        }
    }
    return false;
}

}  // namespace

uint32_t Md_Cloud_GetVideoDesPs(const char *pcPath, uint32_t *puiWidth, uint32_t *puiHeight, uint32_t *puiEncType,
                                uint32_t uiSeekTime, uint32_t *puiSeekPos) {
    QUIL_FILE hFile = pcPath != nullptr ? Quil_FileOpen(pcPath, QUIL_FILE_READ) : nullptr;
    if (hFile == nullptr) {
        PS_LOG(QUIL_LOG_ERR, "this file is not exist ,file path :%s", pcPath != nullptr ? pcPath : "(null)");
        return 0;
    }
    bool bSize = puiWidth != nullptr && puiHeight != nullptr && puiEncType != nullptr;
    uint32_t uiW = 0, uiH = 0, uiEnc = 0;
    bool bSizeKnown = false, bFirstDes = true, bSystem = false, bStart = false;
    uint64_t ullStart = 0, ullLast = 0, ullKeyTime = 0, ullKeyPos = 0;
    uint64_t ullPos = 0;
    bool bHaveResult = false;
    uint32_t uiResult = 0;
    // The loop below is left by break alone, so the delete and the close after it run on each way
    // out.
    auto *win = new Window(hFile);
    for (;;) {
        const uint8_t *b = nullptr;
        uint32_t uiLeft = win->At(ullPos, &b);
        if (uiLeft < 4) break;
        if (b[0] == 0x49 && b[1] == 0x4D && b[2] == 0x4B && b[3] == 0x48) { /* "IMKH" file header */
            ullPos += 4;
            continue;
        }
        if (b[0] != 0 || b[1] != 0 || b[2] != 1) {
            ++ullPos;
            continue;
        }
        uint8_t ucId = b[3];
        if (ucId == 0xB9) { /* end code */
            ullPos += 4;
            continue;
        }
        if (ucId == 0xBA) {
            if (uiLeft < 14) break;
            // A pack header is 14 bytes plus the stuffing count in the low three bits of byte 13:
            // 0xFB there gives 3, so 17 bytes are skipped.
            ullPos += 14 + (b[13] & 7);
            continue;
        }
        if (uiLeft < 6) break;
        uint32_t uiLen = Be16(b + 4);
        // A packet can be as long as 65541 bytes, far beyond the window, so parsing is limited to
        // the part that is loaded.
        uint32_t uiInWin = uiLeft < 6 + uiLen ? uiLeft : 6 + uiLen;
        if (ucId == 0xBB) {
            bSystem = true;
        } else if (ucId == 0xBC) {
            if (bSize && uiEnc == 0) uiEnc = MapEncType(b, uiInWin);
        } else if (ucId == 0xBE) {
            if (uiInWin >= 12 && std::memcmp(b + 8, "idex", 4) == 0) break; /* a cloud index closes the media */
            if (bFirstDes && bSize && uiInWin > 6) {
                ScanDes(b + 6, uiInWin - 6, &uiW, &uiH, &uiEnc);
                bSizeKnown = uiW != 0 && uiH != 0;
            }
            bFirstDes = false;
        } else {
            if (uiLeft < 14) break;
            stru_RD_MPEGPS_BITS bits = {b + 6, uiLeft - 6, 0, 7};
            Rd_MpegPs_GetBits(&bits, 8);
            uint32_t uiPtsFlags = Rd_MpegPs_GetBits(&bits, 2);
            Rd_MpegPs_GetBits(&bits, 6);
            uint32_t uiHead = Rd_MpegPs_GetBits(&bits, 8);
            if (uiHead + 3 >= uiLeft - 6) {
                bHaveResult = true; /* a PES header running past the data */
                uiResult = 0;
                break;
            }
            if (ucId == 0xE0 && (uiPtsFlags & 2) != 0) {
                Rd_MpegPs_GetBits(&bits, 4);
                // The 33-bit time stamp comes in pieces of 3, 15 and 15 bits with a marker bit
                // between them; at 90 kHz, 900000 ticks are 10000 ms.
                uint64_t ullPts = static_cast<uint64_t>(Rd_MpegPs_GetBits(&bits, 3)) << 30;
                Rd_MpegPs_GetBits(&bits, 1);
                ullPts |= static_cast<uint64_t>(Rd_MpegPs_GetBits(&bits, 15)) << 15;
                Rd_MpegPs_GetBits(&bits, 1);
                ullPts |= Rd_MpegPs_GetBits(&bits, 15);
                uint64_t ullMs = ullPts / 90;
                if (!bStart) {
                    ullStart = ullMs;
                    bStart = true;
                }
                ullLast = ullMs;
                if (bSize && !bSizeKnown && (uiEnc == 2 || uiEnc == 4) && 9 + uiHead < uiInWin) {
                    bSizeKnown = SizeFromPayload(b + 9 + uiHead, uiInWin - 9 - uiHead, uiEnc, &uiW, &uiH);
                }
                if (puiSeekPos != nullptr && bSystem) {
                    uint64_t ullFromStart = ullMs >= ullStart ? ullMs - ullStart : 0;
                    // With key points at 0, 4000 and 8000 ms and a seek time of 5000, the one at
                    // 8000 stops the scan and the result is 4000 with that PES's position.
                    if (uiSeekTime < ullFromStart) {
                        bHaveResult = true;
                        uiResult = static_cast<uint32_t>(ullKeyTime >= ullStart ? ullKeyTime - ullStart : 0);
                        break;
                    }
                    ullKeyPos = ullPos;
                    ullKeyTime = ullMs;
                    bSystem = false;
                }
            }
        }
        ullPos += 6 + uiLen;
    }
    delete win;
    Quil_FileClose(hFile);
    if (!bHaveResult) uiResult = bStart ? static_cast<uint32_t>(ullLast - ullStart) : 0;
    if (bSize) {
        *puiWidth = uiW;
        *puiHeight = uiH;
        *puiEncType = uiEnc;
    }
    if (puiSeekPos != nullptr) *puiSeekPos = static_cast<uint32_t>(ullKeyPos);
    return uiResult;
}

int NQ_GetCloudVideoDesPs(const char *pcFilePath, uint32_t *puiTotalTime, uint32_t *puiWidth, uint32_t *puiHeight,
                          uint32_t *puiEncType) {
    uint32_t uiW = 0, uiH = 0, uiEnc = 0;
    uint32_t uiMs = Md_Cloud_GetVideoDesPs(pcFilePath, &uiW, &uiH, &uiEnc, 0, nullptr);
    // Part of a second counts as a whole one: 61001 ms gives 62, and 0 stays 0.
    uint32_t uiSeconds = uiMs / 1000 + (uiMs % 1000 != 0 ? 1 : 0);
    if (puiTotalTime != nullptr) *puiTotalTime = uiSeconds;
    if (puiWidth != nullptr) *puiWidth = uiW;
    if (puiHeight != nullptr) *puiHeight = uiH;
    if (puiEncType != nullptr) *puiEncType = uiEnc;
    PS_LOG(QUIL_LOG_INFO, "total time %u,width %u,height %u,enctype %u,filepath %s", uiSeconds, uiW, uiH, uiEnc,
           pcFilePath != nullptr ? pcFilePath : "(null)");
    return 0;
}
