// Baseline H.264 encoding over Debian's libx264, tuned for live talk-back and transcoding: ultrafast, zero latency,
// periodic intra refresh, key frames requested by the caller's interval.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>

extern "C" {
#include <x264.h>
}

#include "handle_registry.h"
#include "kesta.h"

using kesta::HandleKind;

// State of one encoder, created by Kesta_X264EncoderAlloc and owned by the caller until
// Kesta_X264EncoderFree. The functions here take no lock on these fields, so calls on the same
// handle must not overlap.
struct ST_KESTA_X264_ENCODER {
    kesta::HandleHead head;
    x264_param_t param;
    x264_t *encoder;
    x264_picture_t in;
    x264_picture_t out;
    int width;
    int height;
    int keyint;
    int bitrate;
    // Pictures since the last IDR request; compared with keyint to time the next one.
    int counter;
    unsigned int pixfmt;
    int nal_cap;
    // A change queued by Kesta_X264EncoderReSet, applied before the next picture.
    bool pending;
    int pending_bitrate;
    int pending_keyint;
};

namespace {

// Filled once under g_defaults_once and only copied afterwards, so each encoder changes its own
// copy.
x264_param_t g_defaults;
std::once_flag g_defaults_once;

// Sets colour space and strides for format codes 1 to 4 and rejects others. At width 640 the
// planar formats get strides 640, 320 and 320, the interleaved ones 640 and 640. The plane
// pointers follow with each picture.
bool SetPicture(x264_picture_t *pic, unsigned int fmt, int w) {
    switch (fmt) {
        case 1:
        case 2:
            pic->img.i_csp = fmt == 1 ? X264_CSP_I420 : X264_CSP_YV12;
            pic->img.i_plane = 3;
            pic->img.i_stride[0] = w;
            pic->img.i_stride[1] = w / 2;
            pic->img.i_stride[2] = w / 2;
            return true;
        case 3:
        case 4:
            pic->img.i_csp = fmt == 3 ? X264_CSP_NV12 : X264_CSP_NV21;
            pic->img.i_plane = 2;
            pic->img.i_stride[0] = w;
            pic->img.i_stride[1] = w;
            return true;
        default:
            return false;
    }
}

// Takes bits per second while x264 counts in kilobits: 1500000 becomes 1500. Peak rate equals
// average rate and the buffer holds one second of it, which keeps the stream close to constant
// rate.
void SetRate(x264_param_t *p, int bitrate) {
    p->rc.i_rc_method = X264_RC_ABR;
    p->rc.i_bitrate = bitrate / 1000;
    p->rc.i_vbv_max_bitrate = bitrate / 1000;
    p->rc.i_vbv_buffer_size = bitrate / 1000;
}

bool Live(const ST_KESTA_X264_ENCODER *h) { return kesta::HandleIsLive(h, HandleKind::kX264Encoder); }

// An IDR slice behind a four- or three-byte start code.
bool IsIdr(const x264_nal_t &nal) {
    // At least five bytes are needed, since the NAL header is at p[4] after a four-byte start
    // code.
    if (nal.i_payload <= 4) {
        return false;
    }
    const uint8_t *p = nal.p_payload;
    if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) {
        // The low five bits are the NAL type and 5 is an IDR slice: 0x65 gives 5, 0x41 gives 1.
        return (p[4] & 0x1F) == 5;
    }
    return p[0] == 0 && p[1] == 0 && p[2] == 1 && (p[3] & 0x1F) == 5;
}

}  // namespace

extern "C" {

KESTA_API ST_KESTA_X264_ENCODER *Kesta_X264EncoderAlloc(int iWidth, int iHeight, unsigned int uiInPixFmt,
                                                        int iFrameRate, int iBitRate, int iKeyFrameInterval,
                                                        int *piNalCap) {
    if (iWidth <= 0 || iHeight <= 0 || iWidth > 16384 || iHeight > 16384 || iFrameRate <= 0) {
        return nullptr;
    }
    auto *h = new (std::nothrow) ST_KESTA_X264_ENCODER{};
    if (h == nullptr) {
        std::printf("pstX264Encoder malloc fail\n");
        return nullptr;
    }
    x264_picture_init(&h->in);
    x264_picture_init(&h->out);
    // Must follow x264_picture_init, which clears the picture, and come before p.i_csp is copied
    // from it.
    if (!SetPicture(&h->in, uiInPixFmt, iWidth)) {
        std::printf("not support uiInPixFmt[%u]\n", uiInPixFmt);
        std::printf("X264task[%p] Kesta_X264SetImg failed\n", static_cast<void *>(h));
        delete h;
        return nullptr;
    }
    std::call_once(g_defaults_once, [] { x264_param_default_preset(&g_defaults, "ultrafast", "zerolatency"); });
    x264_param_t &p = h->param;
    p = g_defaults;
    // Two threads without slicing means frame threading, so x264 can hold a picture back and a
    // call may return 0 with no NALs.
    p.i_threads = 2;
    p.b_sliced_threads = 0;
    p.i_width = iWidth;
    p.i_height = iHeight;
    p.i_csp = h->in.img.i_csp;
    p.i_level_idc = 21;
    // These are x264's own limits. The caller's iKeyFrameInterval is not passed on;
    // Kesta_X264EncodeFrame enforces it by counting pictures.
    p.i_keyint_max = 255;
    p.i_keyint_min = 50;
    // Spreads intra blocks over many pictures, avoiding the size peaks of regular key frames.
    p.b_intra_refresh = 1;
    p.i_bframe = 0;
    p.b_cabac = 0;
    p.b_interlaced = 0;
    SetRate(&p, iBitRate);
    p.i_fps_num = static_cast<uint32_t>(iFrameRate);
    p.i_fps_den = 1;
    // IsIdr depends on these start codes; with length prefixes instead, key frames would go
    // unnoticed.
    p.b_annexb = 1;
    p.i_log_level = X264_LOG_ERROR;
    // Comes after the other settings so that the baseline limits have the last word.
    x264_param_apply_profile(&p, "baseline");
    h->encoder = x264_encoder_open(&p);
    if (h->encoder == nullptr) {
        std::printf("X264task[%p] x264_encoder_open failed\n", static_cast<void *>(h));
        delete h;
        return nullptr;
    }
    h->width = iWidth;
    h->height = iHeight;
    h->keyint = iKeyFrameInterval;
    h->bitrate = iBitRate;
    h->pixfmt = uiInPixFmt;
    h->nal_cap = KESTA_X264_NAL_CAP;
    // Registered last, so a handle becomes live only when fully built; on failure the open encoder
    // must be closed as well.
    if (!kesta::HandleRegister(&h->head, HandleKind::kX264Encoder)) {
        x264_encoder_close(h->encoder);
        delete h;
        return nullptr;
    }
    if (piNalCap != nullptr) {
        *piNalCap = h->nal_cap;
    }
    std::printf("X264task[%p] create ok, iWidth[%d], iHeight[%d], uiInPixFmt[%d], iBitRate[%d], iKeyFrameInterval[%d]\n",
                static_cast<void *>(h), iWidth, iHeight, static_cast<int>(uiInPixFmt), iBitRate, iKeyFrameInterval);
    return h;
}

// Encodes one tightly packed picture. The NAL pointers handed out belong to x264 and hold only
// until the next call on this encoder, so the caller must send or copy them first.
KESTA_API int Kesta_X264EncodeFrame(ST_KESTA_X264_ENCODER *pstHandle, int iForceKey, const unsigned char *pucPicture,
                                    unsigned char *apucNal[KESTA_X264_NAL_CAP], int aiNalSize[KESTA_X264_NAL_CAP],
                                    int *piNalCount, int *piKeyFrame) {
    if (!Live(pstHandle) || pucPicture == nullptr || apucNal == nullptr || aiNalSize == nullptr ||
        piNalCount == nullptr) {
        std::printf("X264task[%p] check\n", static_cast<void *>(pstHandle));
        return -1;
    }
    ST_KESTA_X264_ENCODER *h = pstHandle;
    if (h->pending) {
        x264_param_t now;
        // Starting from the encoder's current parameters means only the rate settings change.
        x264_encoder_parameters(h->encoder, &now);
        SetRate(&now, h->pending_bitrate);
        int err = x264_encoder_reconfig(h->encoder, &now);
        if (err == 0) {
            h->bitrate = h->pending_bitrate;
            h->keyint = h->pending_keyint;
            std::printf("X264task[%p], ReSet success\n", static_cast<void *>(h));
        } else {
            std::printf("X264task[%p], ReSet error iErr[%d]\n", static_cast<void *>(h), err);
        }
        // Cleared even after an error, so a rejected change is dropped, not retried with each
        // picture, and the old rate and interval stay.
        h->pending = false;
    }
    if (iForceKey != 0) {
        h->in.i_type = X264_TYPE_IDR;
        h->counter = 0;
    } else if (h->counter++ >= h->keyint) {
        h->in.i_type = X264_TYPE_IDR;
        h->counter = 0;
    } else {
        h->in.i_type = X264_TYPE_AUTO;
    }
    auto *base = const_cast<unsigned char *>(pucPicture);
    size_t luma = static_cast<size_t>(h->width) * static_cast<size_t>(h->height);
    h->in.img.plane[0] = base;
    switch (h->pixfmt) {
        case 1:
        case 2:
            h->in.img.plane[1] = base + luma;
            // For 640x480, luma takes 307200 bytes, so the chroma planes start at 307200 and
            // 384000. YV12 uses the same offsets; its colour space tells x264 that V comes first.
            h->in.img.plane[2] = base + luma * 5 / 4;
            break;
        case 3:
        case 4:
            h->in.img.plane[1] = base + luma;
            break;
        default:
            std::printf("X264task[%p], not support uiInPixFmt[%u]\n", static_cast<void *>(h), h->pixfmt);
            return -2;
    }
    x264_nal_t *nals = nullptr;
    int count = 0;
    int rc = x264_encoder_encode(h->encoder, &nals, &count, &h->in, &h->out);
    // Advances even when nothing came out, because x264 needs rising timestamps.
    h->in.i_pts++;
    // Covers errors, a picture held back, and more NALs than the caller's arrays can take. Errors
    // keep their negative code, the others return 0, and piKeyFrame is not written.
    if (rc <= 0 || count <= 0 || count > h->nal_cap) {
        std::printf("X264task[%p] not out frame, return[%d], iNalNum[%d]\n", static_cast<void *>(h), rc, count);
        *piNalCount = 0;
        return rc > 0 ? 0 : rc;
    }
    int key = 0;
    for (int i = 0; i < count; ++i) {
        apucNal[i] = nals[i].p_payload;
        aiNalSize[i] = nals[i].i_payload;
        if (IsIdr(nals[i])) {
            key = 1;
        }
    }
    *piNalCount = count;
    if (piKeyFrame != nullptr) {
        *piKeyFrame = key;
    }
    return rc;
}

// Only queues the change; the next Kesta_X264EncodeFrame applies it. Returns 1 when queued and 0
// when an earlier change is still waiting, in which case the new values are discarded.
KESTA_API int Kesta_X264EncoderReSet(ST_KESTA_X264_ENCODER *pstHandle, int iBitRate, int iKeyFrameInterval) {
    if (!Live(pstHandle)) {
        std::printf("X264task[%p] check\n", static_cast<void *>(pstHandle));
        return -1;
    }
    if (pstHandle->pending) {
        return 0;
    }
    pstHandle->pending_bitrate = iBitRate;
    pstHandle->pending_keyint = iKeyFrameInterval;
    pstHandle->pending = true;
    return 1;
}

KESTA_API int Kesta_X264EncoderFree(ST_KESTA_X264_ENCODER *pstHandle) {
    // Released before anything is destroyed, so the handle is no longer live by the time its
    // memory goes. Pictures x264 still holds back are not flushed.
    if (!kesta::HandleRelease(pstHandle, HandleKind::kX264Encoder)) {
        std::printf("X264task[%p] check\n", static_cast<void *>(pstHandle));
        return -1;
    }
    x264_encoder_close(pstHandle->encoder);
    delete pstHandle;
    return 1;
}

}  // extern "C"

