// Motion JPEG (or H.264, H.265) frames to H.264: the decoder front end, a copy into an I420 work picture and the
// x264 wrapper. Also the MP4 calls kept for an older interface, which do nothing here.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "av_internal.h"

extern "C" {
#include <libavutil/pixdesc.h>
}
#include "handle_registry.h"
#include "kesta.h"

using kesta::HandleKind;

struct ST_KESTA_MP4_FORMAT {
    kesta::HandleHead head;
    ST_KESTA_AV_DECODER *decoder;
    ST_KESTA_X264_ENCODER *encoder;
    int width;
    int height;
    std::vector<unsigned char> work;  // width x height x 2 bytes; I420 uses the first 3/2 of it
    // Pictures that are not 4:2:0 go through this scaler to 4:2:0 of the same range.
    SwsContext *convert;
    int convert_fmt;
};

namespace {

constexpr int kFrameRate = 10;
constexpr int kBitRate = 1024000;
constexpr int kKeyInterval = 30;
constexpr unsigned kMaxFrame = 2048000;

bool Live(const ST_KESTA_MP4_FORMAT *h) { return kesta::HandleIsLive(h, HandleKind::kMp4Format); }

void Release(ST_KESTA_MP4_FORMAT *h) {
    Kesta_Ffmpeg_Video_DecoderFree(h->decoder);
    Kesta_X264EncoderFree(h->encoder);
    sws_freeContext(h->convert);
    delete h;
}

bool MakeEncoder(ST_KESTA_MP4_FORMAT *h, int w, int hgt) {
    Kesta_X264EncoderFree(h->encoder);
    h->encoder = Kesta_X264EncoderAlloc(w, hgt, 1, kFrameRate, kBitRate, kKeyInterval, nullptr);
    if (h->encoder == nullptr) {
        return false;
    }
    try {
        h->work.assign(static_cast<size_t>(w) * static_cast<size_t>(hgt) * 2, 0);
    } catch (...) {
        return false;
    }
    h->width = w;
    h->height = hgt;
    return true;
}

// Copies the picture row by row (line sizes may exceed the width) into the work buffer as I420. A picture in
// another layout is taken to 4:2:0 first, keeping its range: full-range Motion JPEG stays full range.
bool CopyI420(ST_KESTA_MP4_FORMAT *h, const AVFrame *f) {
    int w = f->width, hgt = f->height;
    unsigned char *y = h->work.data();
    unsigned char *u = y + static_cast<size_t>(w) * hgt;
    unsigned char *v = u + static_cast<size_t>(w / 2) * (hgt / 2);
    auto fmt = static_cast<AVPixelFormat>(f->format);
    if (fmt == AV_PIX_FMT_YUV420P || fmt == AV_PIX_FMT_YUVJ420P) {
        for (int r = 0; r < hgt; ++r) {
            std::memcpy(y + static_cast<size_t>(r) * w, f->data[0] + static_cast<ptrdiff_t>(r) * f->linesize[0],
                        static_cast<size_t>(w));
        }
        for (int r = 0; r < hgt / 2; ++r) {
            std::memcpy(u + static_cast<size_t>(r) * (w / 2), f->data[1] + static_cast<ptrdiff_t>(r) * f->linesize[1],
                        static_cast<size_t>(w / 2));
            std::memcpy(v + static_cast<size_t>(r) * (w / 2), f->data[2] + static_cast<ptrdiff_t>(r) * f->linesize[2],
                        static_cast<size_t>(w / 2));
        }
        return true;
    }
    if (h->convert == nullptr || h->convert_fmt != f->format) {
        sws_freeContext(h->convert);
        // The j formats are full range; naming the target j too keeps the samples as they are.
        const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(fmt);
        bool full = f->color_range == AVCOL_RANGE_JPEG ||
                    (d != nullptr && std::strncmp(d->name, "yuvj", 4) == 0);
        h->convert = sws_getContext(w, hgt, fmt, w, hgt, full ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P,
                                    SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        h->convert_fmt = f->format;
        if (h->convert == nullptr) {
            return false;
        }
    }
    unsigned char *dst[4] = {y, u, v, nullptr};
    int lines[4] = {w, w / 2, w / 2, 0};
    return sws_scale(h->convert, f->data, f->linesize, 0, hgt, dst, lines) == hgt;
}

}  // namespace

extern "C" {

KESTA_API ST_KESTA_MP4_FORMAT *Kesta_Mp4FormatInit(int iInType, int iUnused, int iWidth, int iHeight) {
    (void)iUnused;
    unsigned type;
    switch (iInType) {
        case 2: type = 4; break;  // Motion JPEG
        case 3: type = 1; break;  // H.264
        case 4: type = 3; break;  // H.265
        default:
            std::printf("Could not find video coder: dec %p\n", static_cast<void *>(nullptr));
            return nullptr;
    }
    auto *h = new (std::nothrow) ST_KESTA_MP4_FORMAT{};
    if (h == nullptr) {
        return nullptr;
    }
    h->convert_fmt = AV_PIX_FMT_NONE;
    h->decoder = Kesta_Ffmpeg_Video_DecoderAlloc(type);
    if (h->decoder == nullptr || iWidth <= 0 || iHeight <= 0 || !MakeEncoder(h, iWidth, iHeight) ||
        !kesta::HandleRegister(&h->head, HandleKind::kMp4Format)) {
        Release(h);
        return nullptr;
    }
    return h;
}

KESTA_API int Kesta_Mp4MjpegToH264(ST_KESTA_MP4_FORMAT *pstHandle, const unsigned char *pucFrame, unsigned int uiLen,
                                   unsigned char **ppucOut, unsigned int *puiOutCap) {
    // The decoder's own limit: a larger length would reach FFmpeg as a negative packet size.
    if (!Live(pstHandle) || pucFrame == nullptr || uiLen == 0 || uiLen > kMaxFrame || ppucOut == nullptr ||
        puiOutCap == nullptr) {
        return -1;
    }
    ST_KESTA_MP4_FORMAT *h = pstHandle;
    int result = 0;
    const AVFrame *f = kesta::DecodeRaw(h->decoder, pucFrame, uiLen, &result);
    if (f == nullptr || f->width <= 0 || f->height <= 0) {
        return 0;
    }
    // A new size (by width and height: 640x480 then 480x640 is a new size) makes a new encoder.
    if ((f->width != h->width || f->height != h->height) && !MakeEncoder(h, f->width, f->height)) {
        return 0;
    }
    if (!CopyI420(h, f)) {
        return 0;
    }
    unsigned char *nals[KESTA_X264_NAL_CAP];
    int sizes[KESTA_X264_NAL_CAP];
    int count = 0;
    int total = Kesta_X264EncodeFrame(h->encoder, 0, h->work.data(), nals, sizes, &count, nullptr);
    if (total <= 0) {
        return total;
    }
    unsigned int cap = *ppucOut == nullptr ? 0 : *puiOutCap;
    if (cap < static_cast<unsigned>(total)) {
        // Grows by doubling from at least 1 up to the total; the old content is not kept.
        unsigned int grown = cap == 0 ? 1 : cap;
        while (grown < static_cast<unsigned>(total)) {
            grown *= 2;
        }
        auto *buf = static_cast<unsigned char *>(std::malloc(grown));
        if (buf == nullptr) {
            return -1;
        }
        std::free(*ppucOut);
        *ppucOut = buf;
        *puiOutCap = grown;
    }
    int at = 0;
    for (int i = 0; i < count; ++i) {
        std::memcpy(*ppucOut + at, nals[i], static_cast<size_t>(sizes[i]));
        at += sizes[i];
    }
    return at;
}

KESTA_API int Kesta_Mp4FormatRelease(ST_KESTA_MP4_FORMAT *pstHandle) {
    if (!kesta::HandleRelease(pstHandle, HandleKind::kMp4Format)) {
        return -1;
    }
    Release(pstHandle);
    return 0;
}

// FFmpeg of this generation registers its formats and codecs itself.
KESTA_API int Kesta_Mp4MuxerInit(void) { return 1; }
KESTA_API int Kesta_Mp4MuxerDeInit(void) { return 0; }
KESTA_API int Kesta_Mp4FileOpen(const char *) { return 0; }
KESTA_API int Kesta_Mp4FileClose(void *) { return 0; }
KESTA_API int Kesta_Mp4SetAudioParm(void *, int, int, int) { return 0; }
KESTA_API int Kesta_Mp4WriteAudio(void *, const unsigned char *, unsigned int) { return 0; }
KESTA_API int Kesta_Mp4WriteVideo(void *, const unsigned char *, unsigned int, int) { return 0; }

}  // extern "C"
