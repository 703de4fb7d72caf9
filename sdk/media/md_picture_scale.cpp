// Scaling of planar YUV 4:2:0 pictures for the application (thumbnails of snapshots and recordings).
#include "kesta.h"
#include "nimbal.h"
#include "quil.h"

#define MD_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "MD_SCALE", (level), __VA_ARGS__)

namespace {

constexpr unsigned kYuv420p = 1;

// Sides must be even because the two colour planes have half the width and half the height. The
// bound of 16384 keeps the offsets small: 16384 x 16384 x 5 is 1342177280, which fits 32 bits.
bool UsableSize(int w, int h) { return w > 0 && h > 0 && w % 2 == 0 && h % 2 == 0 && w <= 16384 && h <= 16384; }

}  // namespace

// Works on raw planes, not JPEG data. The caller owns both buffers, each width x height x 3 / 2
// bytes without padding. Returns 0, or -1 for bad arguments or no scaler.
int NQ_ScaleJpeg(const unsigned char *pucSrc, int iSrcW, int iSrcH, unsigned char *pucDst, int iDstW, int iDstH) {
    if (pucSrc == nullptr || pucDst == nullptr || !UsableSize(iSrcW, iSrcH) || !UsableSize(iDstW, iDstH)) {
        MD_LOG(QUIL_LOG_ERR, "bad picture or size %dx%d -> %dx%d", iSrcW, iSrcH, iDstW, iDstH);
        return -1;
    }
    ST_KESTA_AV_SCALER *s =
        Kesta_Ffmpeg_Video_ScaleAlloc(static_cast<unsigned>(iSrcW), static_cast<unsigned>(iSrcH), kYuv420p,
                                      static_cast<unsigned>(iDstW), static_cast<unsigned>(iDstH), kYuv420p);
    if (s == nullptr) {
        MD_LOG(QUIL_LOG_ERR, "can't make a scaler %dx%d -> %dx%d", iSrcW, iSrcH, iDstW, iDstH);
        return -1;
    }
    const size_t uiSrc = static_cast<size_t>(iSrcW) * iSrcH, uiDst = static_cast<size_t>(iDstW) * iDstH;
    // For 640x480 the first plane takes 307200 bytes, the second starts there and the third at
    // 384000.
    const unsigned char *const apucSrc[3] = {pucSrc, pucSrc + uiSrc, pucSrc + uiSrc * 5 / 4};
    const int aiSrcLine[3] = {iSrcW, iSrcW / 2, iSrcW / 2};
    unsigned char *const apucDst[3] = {pucDst, pucDst + uiDst, pucDst + uiDst * 5 / 4};
    const int aiDstLine[3] = {iDstW, iDstW / 2, iDstW / 2};
    Kesta_Ffmpeg_Video_ScaleFrame(s, apucSrc, aiSrcLine, apucDst, aiDstLine);
    Kesta_Ffmpeg_Video_ScaleFree(s);
    return 0;
}
