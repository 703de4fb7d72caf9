// Picture scaler and converter over libswscale, audio resampler over libswresample, and the format codes both
// share with the decoders.
#include <cstdio>
#include <new>

#include "av_internal.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

using kesta::HandleKind;

namespace kesta {

namespace {

// Scales and converts pictures, resamples audio, and translates between the public format codes
// and FFmpeg's formats. An alloc call turns codes into FFmpeg formats, builds the scaler or
// resampler and passes the block to Register; frame calls check it with Live and run the
// conversion into the caller's buffers; FreeScaler unregisters and destroys it. Both kinds share
// one struct, told apart by whether pstAVResampler is set. A code is an entry's position in these
// tables plus one, so reordering or inserting entries would change the meaning of codes callers
// already use.
const AVPixelFormat kPixFmts[] = {
    AV_PIX_FMT_YUV420P,  AV_PIX_FMT_YUYV422,  AV_PIX_FMT_NV12,     AV_PIX_FMT_NV21,     AV_PIX_FMT_RGB24,
    AV_PIX_FMT_BGR24,    AV_PIX_FMT_ARGB,     AV_PIX_FMT_RGBA,     AV_PIX_FMT_ABGR,     AV_PIX_FMT_BGRA,
    AV_PIX_FMT_RGB565BE, AV_PIX_FMT_RGB565LE, AV_PIX_FMT_BGR565BE, AV_PIX_FMT_BGR565LE,
};

// Packed formats hold codes 1 to 5 and their planar forms 6 to 10 in the same order, so S16 is 2
// and S16P is 7.
const AVSampleFormat kSampleFmts[] = {
    AV_SAMPLE_FMT_U8,  AV_SAMPLE_FMT_S16,  AV_SAMPLE_FMT_S32,  AV_SAMPLE_FMT_FLT,  AV_SAMPLE_FMT_DBL,
    AV_SAMPLE_FMT_U8P, AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_S32P, AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_DBLP,
};

constexpr int kPixFmtCount = static_cast<int>(sizeof(kPixFmts) / sizeof(kPixFmts[0]));
constexpr int kSampleFmtCount = static_cast<int>(sizeof(kSampleFmts) / sizeof(kSampleFmts[0]));

}  // namespace

// NV12 sits at index 2 and gives 3. The 0 for an unlisted format is what makes the video decoder
// convert a picture, so it must not become a valid code.
int PixFmtCode(AVPixelFormat fmt) {
    for (int i = 0; i < kPixFmtCount; ++i) {
        if (kPixFmts[i] == fmt) {
            return i + 1;
        }
    }
    return 0;
}

// Valid codes run from 1 to 14. Both 0 and 15 take the fallback, so a caller can't tell from the
// result alone that its code was unknown.
AVPixelFormat PixFmtOfCode(unsigned int code) {
    if (code < 1 || code > static_cast<unsigned>(kPixFmtCount)) {
        std::printf("not support, uiPixFmt[%d]\n", static_cast<int>(code));
        return AV_PIX_FMT_YUV420P;
    }
    return kPixFmts[code - 1];
}

int SampleFmtCode(AVSampleFormat fmt) {
    for (int i = 0; i < kSampleFmtCount; ++i) {
        if (kSampleFmts[i] == fmt) {
            return i + 1;
        }
    }
    // 2 is the code of S16, the same format SampleFmtOfCode falls back to.
    return 2;
}

AVSampleFormat SampleFmtOfCode(int code) {
    if (code < 1 || code > kSampleFmtCount) {
        std::printf("not support, SampleFmt[%d]\n", code);
        return AV_SAMPLE_FMT_S16;
    }
    return kSampleFmts[code - 1];
}

}  // namespace kesta

namespace {

// Any code other than 1 or 2 is logged and treated as mono, so a request for 6 channels gives a
// one-channel layout rather than a failure. These default layouts own no heap memory, so callers
// need not uninitialise them.
AVChannelLayout LayoutOf(int code) {
    AVChannelLayout layout;
    if (code == 2) {
        av_channel_layout_default(&layout, 2);
    } else {
        if (code != 1) {
            std::printf("not support, uiChannel[%d]\n", code);
        }
        av_channel_layout_default(&layout, 1);
    }
    return layout;
}

// Takes ownership of the block: if the registry refuses it, everything is freed here and NULL
// comes back, so callers return the result and don't touch their own pointer again. One of the two
// contexts is NULL, which both free functions accept.
ST_KESTA_AV_SCALER *Register(ST_KESTA_AV_SCALER *s) {
    if (!kesta::HandleRegister(&s->head, HandleKind::kAvScaler)) {
        sws_freeContext(s->pstAVScaler);
        swr_free(&s->pstAVResampler);
        delete s;
        return nullptr;
    }
    return s;
}

// A picture call refuses a resampler handle and the other way round.
bool Live(const ST_KESTA_AV_SCALER *s, bool picture) {
    // The registry is asked first, so the block is read only once it is known to be live.
    return kesta::HandleIsLive(s, HandleKind::kAvScaler) && (s->pstAVResampler == nullptr) == picture;
}

// Gives 1 on success and -1 for a refused handle. The registry must let go of the handle before
// its contexts are destroyed, so that it doesn't list freed memory.
int FreeScaler(ST_KESTA_AV_SCALER *s, bool picture, const char *tag) {
    if (!Live(s, picture) || !kesta::HandleRelease(s, HandleKind::kAvScaler)) {
        std::printf("%s task[%p] check \n", tag, static_cast<void *>(s));
        return -1;
    }
    sws_freeContext(s->pstAVScaler);
    swr_free(&s->pstAVResampler);
    delete s;
    return 1;
}

}  // namespace

extern "C" {

KESTA_API ST_KESTA_AV_SCALER *Kesta_Ffmpeg_Video_ScaleAlloc(unsigned int uiSrcW, unsigned int uiSrcH,
                                                            unsigned int uiSrcPixFmt, unsigned int uiDstW,
                                                            unsigned int uiDstH, unsigned int uiDstPixFmt) {
    AVPixelFormat src = kesta::PixFmtOfCode(uiSrcPixFmt);
    AVPixelFormat dst = kesta::PixFmtOfCode(uiDstPixFmt);
    auto *s = new (std::nothrow) ST_KESTA_AV_SCALER{};
    if (s == nullptr) {
        return nullptr;
    }
    // Sizes beyond int are refused by FFmpeg's own checks once cast; keep them out before the cast.
    bool sane = uiSrcW > 0 && uiSrcH > 0 && uiDstW > 0 && uiDstH > 0 && uiSrcW <= 16384 && uiSrcH <= 16384 &&
                uiDstW <= 16384 && uiDstH <= 16384;
    // Skipping the call leaves pstAVScaler NULL from the zeroed block, so a bad size ends in the
    // same failure branch as a refusal by sws_getContext. A side of 16384 is accepted, 16385 is
    // not.
    if (sane) {
        s->pstAVScaler = sws_getContext(static_cast<int>(uiSrcW), static_cast<int>(uiSrcH), src,
                                        static_cast<int>(uiDstW), static_cast<int>(uiDstH), dst, SWS_FAST_BILINEAR,
                                        nullptr, nullptr, nullptr);
    }
    if (s->pstAVScaler == nullptr) {
        std::printf("VS task[%p] sws_getContext fail, uiSrcW[%u], uiSrcH[%u], uiSrcPixFmt[%u], uiDstW[%u], "
                    "uiDstH[%u]\n, uiDstPixFmt[%u]\n",
                    static_cast<void *>(s), uiSrcW, uiSrcH, uiSrcPixFmt, uiDstW, uiDstH, uiDstPixFmt);
        delete s;
        return nullptr;
    }
    // Kept because sws_scale wants the number of source rows on every call, while the frame call
    // doesn't receive it.
    s->iSrcHeight = static_cast<int>(uiSrcH);
    std::printf("VS task[%p] create, uiSrcW[%u], uiSrcH[%u], uiSrcPixFmt[%u], uiDstW[%u], uiDstH[%u], "
                "uiDstPixFmt[%u]\n",
                static_cast<void *>(s), uiSrcW, uiSrcH, uiSrcPixFmt, uiDstW, uiDstH, uiDstPixFmt);
    return Register(s);
}

// Planes and line sizes must fit the sizes and formats given at alloc, since this call carries
// none of them.
KESTA_API int Kesta_Ffmpeg_Video_ScaleFrame(ST_KESTA_AV_SCALER *pstHandle, const unsigned char *const apucSrc[],
                                            const int aiSrcLineSize[], unsigned char *const apucDst[],
                                            const int aiDstLineSize[]) {
    if (!Live(pstHandle, true)) {
        std::printf("VS task[%p] check \n", static_cast<void *>(pstHandle));
        return -1;
    }
    if (pstHandle->pstAVScaler == nullptr || apucSrc == nullptr || aiSrcLineSize == nullptr || apucDst == nullptr ||
        aiDstLineSize == nullptr) {
        std::printf("VS task[%p] pstAVScaler\n", static_cast<void *>(pstHandle));
        return -1;
    }
    // The whole picture goes in as one slice starting at row 0. The result is the number of rows
    // written, so a 1080 to 720 scaler returns 720.
    return sws_scale(pstHandle->pstAVScaler, apucSrc, aiSrcLineSize, 0, pstHandle->iSrcHeight, apucDst,
                     aiDstLineSize);
}

KESTA_API int Kesta_Ffmpeg_Video_ScaleFree(ST_KESTA_AV_SCALER *pstHandle) {
    return FreeScaler(pstHandle, true, "VS");
}

KESTA_API ST_KESTA_AV_SCALER *Kesta_Ffmpeg_Audio_ScaleAlloc(int iSrcChannel, int iSrcSampleFmt, int iSrcSampleRate,
                                                            int iDstChannel, int iDstSampleFmt, int iDstSampleRate) {
    AVChannelLayout in = LayoutOf(iSrcChannel);
    AVChannelLayout out = LayoutOf(iDstChannel);
    AVSampleFormat in_fmt = kesta::SampleFmtOfCode(iSrcSampleFmt);
    AVSampleFormat out_fmt = kesta::SampleFmtOfCode(iDstSampleFmt);
    SwrContext *swr = nullptr;
    // The tests run left to right: a bad rate stops before anything is allocated and swr is still
    // NULL, which swr_free accepts. If swr_init fails, the context already exists and is freed by
    // the same line.
    if (iSrcSampleRate <= 0 || iDstSampleRate <= 0 ||
        swr_alloc_set_opts2(&swr, &out, out_fmt, iDstSampleRate, &in, in_fmt, iSrcSampleRate, 0, nullptr) < 0 ||
        swr_init(swr) < 0) {
        swr_free(&swr);
        return nullptr;
    }
    auto *s = new (std::nothrow) ST_KESTA_AV_SCALER{};
    if (s == nullptr) {
        swr_free(&swr);
        return nullptr;
    }
    // Setting this pointer is also what marks the handle as a resampler for Live.
    s->pstAVResampler = swr;
    std::printf("AS task[%p] create, uiSrcChannel[%u], uiSrcSampleFmt[%u], uiSrcSampleRate[%u], uiDstChannel[%u], "
                "uiDstSampleFmt[%u], uiDstSampleRate[%u]\n",
                static_cast<void *>(s), static_cast<unsigned>(iSrcChannel), static_cast<unsigned>(iSrcSampleFmt),
                static_cast<unsigned>(iSrcSampleRate), static_cast<unsigned>(iDstChannel),
                static_cast<unsigned>(iDstSampleFmt), static_cast<unsigned>(iDstSampleRate));
    return Register(s);
}

// iDstCapacity counts samples per channel, not bytes: 1024 for stereo S16 needs 1024 * 2 * 2 =
// 4096 bytes at pucDst. The return value and *piDstSamples use the same unit, and *piDstSamples is
// left alone on failure.
KESTA_API int Kesta_Ffmpeg_Audio_ScaleFrame(ST_KESTA_AV_SCALER *pstHandle, const unsigned char *const apucSrc[],
                                            int iSrcSamples, unsigned char *pucDst, int iDstCapacity,
                                            int *piDstSamples) {
    if (!Live(pstHandle, false)) {
        std::printf("AS task[%p] check \n", static_cast<void *>(pstHandle));
        return -1;
    }
    // A NULL source is allowed with 0 samples: swr_convert then flushes what it still holds, which
    // is how the tail of a stream is fetched.
    if (pucDst == nullptr || iDstCapacity < 0 || iSrcSamples < 0 || (apucSrc == nullptr && iSrcSamples > 0)) {
        std::printf("AS task[%p] pstAVScaler \n", static_cast<void *>(pstHandle));
        return -1;
    }
    unsigned char *out[1] = {pucDst};
    // The count can differ from call to call, because the resampler keeps input that doesn't fit
    // the capacity or is still needed for its filter.
    int n = swr_convert(pstHandle->pstAVResampler, out, iDstCapacity, const_cast<const uint8_t **>(apucSrc),
                        iSrcSamples);
    if (n < 0) {
        return -1;
    }
    if (piDstSamples != nullptr) {
        *piDstSamples = n;
    }
    return n;
}

KESTA_API int Kesta_Ffmpeg_Audio_ScaleFree(ST_KESTA_AV_SCALER *pstHandle) {
    return FreeScaler(pstHandle, false, "AS");
}

}  // extern "C"
