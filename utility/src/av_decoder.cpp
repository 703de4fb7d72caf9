// Video and audio decoder front ends over libavcodec: one handle per stream, the decoder's own planes handed out
// without a copy.
#include <chrono>
#include <cstdio>
#include <new>
#include <thread>

#include "av_internal.h"

extern "C" {
#include <libavutil/imgutils.h>
}

using kesta::HandleKind;

namespace {

// Turns compressed video and audio packets into raw planes through libavcodec. An alloc call picks
// a codec and MakeDecoder builds and registers the handle; a decode call checks the handle, sends
// one packet through SendPacket and takes at most one frame back; a free call unregisters the
// handle before ReleaseDecoder destroys it. The frame, packet and scaler inside the handle are
// reused from call to call, so plane pointers given to the caller last only until the next decode
// or free on that handle, and two threads must not decode on one handle at once.
constexpr unsigned kMaxVideoFrame = 2048000;
constexpr int kOpenTries = 10;

// Also takes a half-built decoder: MakeDecoder zeroes the block first, and these FFmpeg free
// functions accept members that are still NULL. It doesn't touch the handle registry, so a
// registered decoder must go through FreeDecoder instead.
void ReleaseDecoder(ST_KESTA_AV_DECODER *dec) {
    avcodec_free_context(&dec->pstAVCodecCtxt);
    av_frame_free(&dec->pstAVFrame);
    av_frame_free(&dec->pstConverted);
    av_packet_free(&dec->pstPacket);
    sws_freeContext(dec->pstConvert);
    delete dec;
}

// Builds the decoder step by step and gives up with NULL at the first step that fails, releasing
// what was made so far. The video flag is fixed here and later decides which family of public
// calls accepts the handle.
ST_KESTA_AV_DECODER *MakeDecoder(const AVCodec *codec, bool video) {
    auto *dec = new (std::nothrow) ST_KESTA_AV_DECODER{};
    if (dec == nullptr) {
        std::printf("malloc ST_KESTA_AV_DECODER fail\n");
        return nullptr;
    }
    dec->bVideo = video;
    dec->iConvertFmt = AV_PIX_FMT_NONE;
    dec->pstAVFrame = av_frame_alloc();
    if (dec->pstAVFrame == nullptr) {
        std::printf("AVD task[%p] alloc pstAVFrame fail\n", static_cast<void *>(dec));
        ReleaseDecoder(dec);
        return nullptr;
    }
    dec->pstAVCodecCtxt = avcodec_alloc_context3(codec);
    if (dec->pstAVCodecCtxt == nullptr) {
        std::printf("AVD task[%p] alloc pstAVCodecCtxt fail\n", static_cast<void *>(dec));
        ReleaseDecoder(dec);
        return nullptr;
    }
    // One thread per decoder: the client runs one decoding thread per player already.
    dec->pstAVCodecCtxt->thread_count = 1;
    dec->pstPacket = av_packet_alloc();
    if (dec->pstPacket == nullptr) {
        ReleaseDecoder(dec);
        return nullptr;
    }
    // Opening is tried up to kOpenTries times with a 30 ms pause after each failure but the last,
    // so a codec that never opens holds the caller for at least 9 * 30 = 270 ms before NULL comes
    // back.
    for (int attempt = 1;; ++attempt) {
        if (avcodec_open2(dec->pstAVCodecCtxt, codec, nullptr) == 0) {
            break;
        }
        if (attempt == kOpenTries) {
            std::printf("AVD task[%p] avcodec_open2, pstAVCodecCtxt[%p], pstVideoCodec[%p], fail\n",
                        static_cast<void *>(dec), static_cast<void *>(dec->pstAVCodecCtxt),
                        static_cast<const void *>(codec));
            ReleaseDecoder(dec);
            return nullptr;
        }
        std::printf("AVD task[%p] avcodec_open2, pstAVCodecCtxt[%p], pstVideoCodec[%p], test\n",
                    static_cast<void *>(dec), static_cast<void *>(dec->pstAVCodecCtxt),
                    static_cast<const void *>(codec));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // Registration comes last, so a handle is never live before its codec is open. Until it
    // succeeds the block belongs to this function alone and can be released directly.
    if (!kesta::HandleRegister(&dec->head, HandleKind::kAvDecoder)) {
        ReleaseDecoder(dec);
        return nullptr;
    }
    std::printf("AVD task[%p] create ok\n", static_cast<void *>(dec));
    return dec;
}

// Both kinds share the handle kind; a video call refuses an audio handle and the other way round.
bool Live(const ST_KESTA_AV_DECODER *dec, bool video) {
    // The order matters: bVideo is read only after the registry has accepted the pointer, so a
    // stale or foreign pointer is not dereferenced here.
    return kesta::HandleIsLive(dec, HandleKind::kAvDecoder) && dec->bVideo == video;
}

// Memory is released only when the kind matches and the registry gives the handle up; otherwise
// the result is -1 and nothing is freed. Success is 1, not 0.
int FreeDecoder(ST_KESTA_AV_DECODER *dec, bool video, const char *tag) {
    if (!Live(dec, video) || !kesta::HandleRelease(dec, HandleKind::kAvDecoder)) {
        std::printf("%s task[%p] check \n", tag, static_cast<void *>(dec));
        return -1;
    }
    ReleaseDecoder(dec);
    return 1;
}

// Sends one packet. When the decoder still holds a picture and can't take the packet, that picture is taken into
// the frame first (it is the one handed out) and the packet sent again, so no picture and no packet is lost.
// Returns the send result; *have_frame tells whether the frame already holds a picture.
int SendPacket(ST_KESTA_AV_DECODER *dec, const unsigned char *data, int len, bool *have_frame) {
    *have_frame = false;
    AVPacket *pkt = dec->pstPacket;
    // The packet borrows the caller's bytes without owning them. The cast drops const just to fit
    // the AVPacket field.
    pkt->data = const_cast<unsigned char *>(data);
    pkt->size = len;
    int ret = avcodec_send_packet(dec->pstAVCodecCtxt, pkt);
    if (ret == AVERROR(EAGAIN) && avcodec_receive_frame(dec->pstAVCodecCtxt, dec->pstAVFrame) == 0) {
        *have_frame = true;
        ret = avcodec_send_packet(dec->pstAVCodecCtxt, pkt);
    }
    // The packet lives as long as the handle, so the borrowed pointer is cleared before the caller
    // may reuse or free its buffer.
    pkt->data = nullptr;
    pkt->size = 0;
    return ret;
}

// A picture outside the table is converted to YUV420P into the handle's own frame; false when that can't be done.
bool ConvertPicture(ST_KESTA_AV_DECODER *dec, const AVFrame *src) {
    // The scaler and its target frame are kept while width, height and format stay the same. A
    // stream that goes from 1280x720 to 1920x1080 fails this test once, gets both rebuilt, and
    // then reuses them again.
    if (dec->pstConvert == nullptr || dec->iConvertW != src->width || dec->iConvertH != src->height ||
        dec->iConvertFmt != src->format) {
        sws_freeContext(dec->pstConvert);
        av_frame_free(&dec->pstConverted);
        dec->pstConvert = sws_getContext(src->width, src->height, static_cast<AVPixelFormat>(src->format),
                                         src->width, src->height, AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr,
                                         nullptr, nullptr);
        dec->pstConverted = av_frame_alloc();
        if (dec->pstConvert == nullptr || dec->pstConverted == nullptr) {
            // sws_freeContext does not clear the pointer, unlike av_frame_free. Without the NULL
            // the next call could take the freed scaler for a usable one, or free it twice.
            sws_freeContext(dec->pstConvert);
            dec->pstConvert = nullptr;
            av_frame_free(&dec->pstConverted);
            return false;
        }
        dec->pstConverted->format = AV_PIX_FMT_YUV420P;
        dec->pstConverted->width = src->width;
        dec->pstConverted->height = src->height;
        if (av_frame_get_buffer(dec->pstConverted, 0) < 0) {
            sws_freeContext(dec->pstConvert);
            dec->pstConvert = nullptr;
            av_frame_free(&dec->pstConverted);
            return false;
        }
        // The source shape is recorded only after scaler and buffer both exist; an earlier failure
        // leaves pstConvert NULL, which forces a new attempt on the next picture.
        dec->iConvertW = src->width;
        dec->iConvertH = src->height;
        dec->iConvertFmt = src->format;
    }
    int rows = sws_scale(dec->pstConvert, src->data, src->linesize, 0, src->height, dec->pstConverted->data,
                         dec->pstConverted->linesize);
    // Source and target have the same height, so a full conversion yields exactly that many rows;
    // fewer rows or a negative error code count as failure.
    return rows == src->height;
}

}  // namespace

namespace kesta {

// Checks neither handle nor buffer, so the caller must have done both. The previous picture is
// dropped first, which ends the life of planes handed out earlier. *result is written only when
// NULL is returned: 0 if the decoder refused the packet and gave no picture, -5 if it took the
// packet but has nothing to show yet.
const AVFrame *DecodeRaw(ST_KESTA_AV_DECODER *dec, const unsigned char *data, unsigned int len, int *result) {
    AVFrame *frame = dec->pstAVFrame;
    av_frame_unref(frame);
    bool have = false;
    int ret = SendPacket(dec, data, static_cast<int>(len), &have);
    if (ret < 0) {
        std::printf("VD task[%p] decode iRet[%d] != uiInFrameLen[%d]\n", static_cast<void *>(dec), ret,
                    static_cast<int>(len));
        if (!have) {
            *result = 0;
            return nullptr;
        }
    }
    // Skipped when SendPacket has already filled the frame; receiving again would overwrite that
    // picture. Any further picture stays in the decoder for a later call.
    if (!have && avcodec_receive_frame(dec->pstAVCodecCtxt, frame) != 0) {
        av_frame_unref(frame);
    }
    // An unreferenced frame has no data pointers, so this one test covers the failed receive
    // above. It is normal for a stream with reordered pictures, where the decoder may need several
    // packets before the first one comes out.
    if (frame->data[0] == nullptr) {
        std::printf("VD task[%p] not out put\n", static_cast<void *>(dec));
        *result = -5;
        return nullptr;
    }
    return frame;
}

}  // namespace kesta

extern "C" {

KESTA_API ST_KESTA_AV_DECODER *Kesta_Ffmpeg_Video_DecoderAlloc(unsigned int uiVideoType) {
    AVCodecID id;
    switch (uiVideoType) {
        case 1: id = AV_CODEC_ID_H264; break;
        case 2: id = AV_CODEC_ID_MPEG4; break;
        case 3: id = AV_CODEC_ID_HEVC; break;
        case 4: id = AV_CODEC_ID_MJPEG; break;
        default:
            std::printf("not support, uiVideoType[%d]\n", static_cast<int>(uiVideoType));
            return nullptr;
    }
    const AVCodec *codec = avcodec_find_decoder(id);
    if (codec == nullptr) {
        std::printf("not find AVCodec, uiVideoType[%d]\n", static_cast<int>(uiVideoType));
        return nullptr;
    }
    return MakeDecoder(codec, true);
}

KESTA_API ST_KESTA_AV_DECODER *Kesta_Ffmpeg_Video_DecoderAllocEx(const char *pcName) {
    const AVCodec *codec = pcName != nullptr ? avcodec_find_decoder_by_name(pcName) : nullptr;
    // The lookup by name also finds audio decoders, so the type is checked before the handle is
    // marked as video.
    if (codec == nullptr || codec->type != AVMEDIA_TYPE_VIDEO) {
        std::printf("not find AVCodec, uiVideoType[%s]\n", pcName != nullptr ? pcName : "(null)");
        return nullptr;
    }
    return MakeDecoder(codec, true);
}

// Returns the input length when a picture is handed out. Otherwise -1 means a refused handle, -2
// or -3 a missing context or frame, -4 bad arguments, and 0 or -5 come from DecodeRaw, with -5
// also given when conversion fails. The output arrays are left untouched in all these failures;
// width, height and format pointers may be NULL.
KESTA_API int Kesta_Ffmpeg_Video_DecodeFrame(ST_KESTA_AV_DECODER *pstHandle, const unsigned char *pucInFrameBuf,
                                             unsigned int uiInFrameLen, unsigned char *apucOutPlane[3],
                                             int aiOutLineSize[3], int *piWidth, int *piHeight, int *piPixFmt) {
    if (!Live(pstHandle, true)) {
        std::printf("VD task[%p] check \n", static_cast<void *>(pstHandle));
        return -1;
    }
    if (pstHandle->pstAVCodecCtxt == nullptr) {
        std::printf("VD task[%p] pstAVCodecCtxt \n", static_cast<void *>(pstHandle));
        return -2;
    }
    if (pstHandle->pstAVFrame == nullptr) {
        std::printf("VD task[%p] pstAVFrame \n", static_cast<void *>(pstHandle));
        return -3;
    }
    if (pucInFrameBuf == nullptr || uiInFrameLen == 0 || uiInFrameLen > kMaxVideoFrame || apucOutPlane == nullptr ||
        aiOutLineSize == nullptr) {
        std::printf("VD task[%p] pucInFrameBuf[%p], uiInFrameLen[%d]\n", static_cast<void *>(pstHandle),
                    static_cast<const void *>(pucInFrameBuf), static_cast<int>(uiInFrameLen));
        return -4;
    }
    int result = 0;
    const AVFrame *frame = kesta::DecodeRaw(pstHandle, pucInFrameBuf, uiInFrameLen, &result);
    if (frame == nullptr) {
        return result;
    }
    const AVFrame *out = frame;
    int code = kesta::PixFmtCode(static_cast<AVPixelFormat>(frame->format));
    if (frame->format == AV_PIX_FMT_YUVJ420P) {
        code = 1;  // the same planes as YUV420P, only the range differs
    } else if (code == 0) {
        if (!pstHandle->bFmtNoted) {
            std::printf("not support, uiPixFmt[%d]\n", frame->format);
            pstHandle->bFmtNoted = true;
        }
        // Reached only for formats without a code. YUV444P, for example, is not in the table, so
        // it is converted and reported as code 1, and the caller never sees code 0.
        if (!ConvertPicture(pstHandle, frame)) {
            std::printf("VD task[%p] not out put\n", static_cast<void *>(pstHandle));
            av_frame_unref(pstHandle->pstAVFrame);
            return -5;
        }
        out = pstHandle->pstConverted;
        code = 1;
    }
    // Unused planes come out as NULL: NV12 fills two entries, a packed format such as RGB24 just
    // the first. Line sizes may exceed the visible width because of padding, so rows must be
    // stepped by them.
    for (int i = 0; i < 3; ++i) {
        apucOutPlane[i] = out->data[i];
        aiOutLineSize[i] = out->linesize[i];
    }
    if (piWidth != nullptr) {
        *piWidth = pstHandle->pstAVCodecCtxt->width;
    }
    if (piHeight != nullptr) {
        *piHeight = pstHandle->pstAVCodecCtxt->height;
    }
    if (piPixFmt != nullptr) {
        *piPixFmt = code;
    }
    return static_cast<int>(uiInFrameLen);
}

KESTA_API int Kesta_Ffmpeg_Video_DecoderFree(ST_KESTA_AV_DECODER *pstHandle) {
    return FreeDecoder(pstHandle, true, "VD");
}

KESTA_API ST_KESTA_AV_DECODER *Kesta_Ffmpeg_Audio_DecoderAlloc(int iAudioType) {
    AVCodecID id;
    switch (iAudioType) {
        case 1: id = AV_CODEC_ID_AAC; break;
        case 2: id = AV_CODEC_ID_MP3; break;
        default:
            std::printf("not support, uiAudioType[%d]\n", iAudioType);
            return nullptr;
    }
    const AVCodec *codec = avcodec_find_decoder(id);
    if (codec == nullptr) {
        std::printf("not find AVCodec, uiAudioType[%d]\n", iAudioType);
        return nullptr;
    }
    return MakeDecoder(codec, false);
}

// Unlike the video call, a missing context or frame gives -1 here, and both bad input and a
// refused packet give 0. All output pointers are optional.
KESTA_API int Kesta_Ffmpeg_Audio_DecodeFrame(ST_KESTA_AV_DECODER *pstHandle, const unsigned char *pucInBuf,
                                             int iInLen, unsigned char *apucOutPlane[4], int *piSamples,
                                             int *piSampleRate, int *piChannels, int *piSampleFmt) {
    if (!Live(pstHandle, false)) {
        std::printf("AD task[%p] check \n", static_cast<void *>(pstHandle));
        return -1;
    }
    if (pstHandle->pstAVCodecCtxt == nullptr) {
        std::printf("AD task[%p] pstAVCodecCtxt \n", static_cast<void *>(pstHandle));
        return -1;
    }
    if (pstHandle->pstAVFrame == nullptr) {
        std::printf("AD task[%p] pstAVFrame \n", static_cast<void *>(pstHandle));
        return -1;
    }
    if (pucInBuf == nullptr || iInLen <= 0) {
        std::printf("AD task[%p] avcodec_decode_audio4 iRet[%d]\n", static_cast<void *>(pstHandle), -1);
        return 0;
    }
    AVFrame *frame = pstHandle->pstAVFrame;
    av_frame_unref(frame);
    bool have = false;
    int ret = SendPacket(pstHandle, pucInBuf, iInLen, &have);
    if (ret < 0 && !have) {
        std::printf("AD task[%p] avcodec_decode_audio4 iRet[%d]\n", static_cast<void *>(pstHandle), ret);
        return 0;
    }
    // No frame is not an error for audio: the call still returns iInLen, with NULL planes and a
    // sample count of 0. Callers must look at *piSamples before they read the planes.
    if (!have && avcodec_receive_frame(pstHandle->pstAVCodecCtxt, frame) != 0) {
        av_frame_unref(frame);
        std::printf("AD task[%p] not iGetFrame[%d]\n", static_cast<void *>(pstHandle), 0);
    }
    AVCodecContext *ctx = pstHandle->pstAVCodecCtxt;
    if (apucOutPlane != nullptr) {
        for (int i = 0; i < 4; ++i) {
            apucOutPlane[i] = frame->data[i];
        }
    }
    // Counted per channel: a stereo frame of 1024 samples holds 2048 values.
    if (piSamples != nullptr) {
        *piSamples = frame->nb_samples;
    }
    if (piSampleRate != nullptr) {
        *piSampleRate = ctx->sample_rate;
    }
    if (piChannels != nullptr) {
        *piChannels = ctx->ch_layout.nb_channels;
    }
    // Tells the caller how to read the planes: FLTP gives code 9, with one plane per channel,
    // while S16 gives code 2, with the channels interleaved in plane 0.
    if (piSampleFmt != nullptr) {
        *piSampleFmt = kesta::SampleFmtCode(ctx->sample_fmt);
    }
    return iInLen;
}

KESTA_API int Kesta_Ffmpeg_Audio_DecoderFree(ST_KESTA_AV_DECODER *pstHandle) {
    return FreeDecoder(pstHandle, false, "AD");
}

}  // extern "C"
