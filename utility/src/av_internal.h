// Shared by the decoder and scaler front ends: the handle blocks and the mapping between the library's own pixel
// and sample format codes and FFmpeg's. Not installed.
#ifndef KESTA_AV_INTERNAL_H
#define KESTA_AV_INTERNAL_H

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "handle_registry.h"
#include "kesta.h"

struct ST_KESTA_AV_DECODER {
    kesta::HandleHead head;
    AVCodecContext *pstAVCodecCtxt;
    AVFrame *pstAVFrame;
    AVPacket *pstPacket;
    bool bVideo;
    // Pictures outside the code table are converted to YUV420P here; the scaler is remade when the source changes.
    SwsContext *pstConvert;
    AVFrame *pstConverted;
    int iConvertW;
    int iConvertH;
    int iConvertFmt;
    bool bFmtNoted;  // the "not support" line for an outside format is printed once per handle, not per frame
};

struct ST_KESTA_AV_SCALER {
    kesta::HandleHead head;
    SwsContext *pstAVScaler;  // picture scaler, or NULL for a resampler
    SwrContext *pstAVResampler;
    int iSrcHeight;
};

namespace kesta {

// The library's pixel format code of an FFmpeg format, or 0 when it has none.
int PixFmtCode(AVPixelFormat fmt);
// FFmpeg's format of a code; a code outside the table prints "not support, uiPixFmt[%d]\n" and gives YUV420P.
AVPixelFormat PixFmtOfCode(unsigned int code);
// Sample formats likewise: an unknown FFmpeg format gives code 2; an unknown code prints its line and gives S16.
int SampleFmtCode(AVSampleFormat fmt);
AVSampleFormat SampleFmtOfCode(int code);

// Decodes one packet with a live video decoder and gives its picture as FFmpeg made it (valid until the next call
// on the handle), or NULL when none came out; *result gets the public call's code for that case (0 or -5).
const AVFrame *DecodeRaw(ST_KESTA_AV_DECODER *dec, const unsigned char *data, unsigned int len, int *result);

}  // namespace kesta

#endif  // KESTA_AV_INTERNAL_H
