// MP4 file conversions on the caller's thread: MJPEG to H.264, re-encoding at another size in place, and merging.
// Each reads with its own reader and writes with its own writer. An output is kept only when the writer's close wrote
// moov (it had video); a file re-encoded in place replaces the source only when the source was also read to its end
// and whole, by one rename; otherwise nothing of the attempt is left.
#include <algorithm>
#include <deque>
#include <cstring>
#include <string>
#include <vector>

#include "kesta.h"
#include "media/file/md_mp4_demuxer.h"
#include "media/file/md_mp4_muxer.h"
#include "nimbal.h"
#include "quil.h"

#define CV_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "MD_MP4_CONV", (level), __VA_ARGS__)

namespace {

struct Sample {
    int iResult = 0; /* of the last read: 1 a sample, 0 the end, below 0 an error */
    uint32_t uiCount = 0, auiLens[MD_MP4_READ_UNITS] = {}, uiKind = 0, uiTime = 0, uiOffset = 0, uiKey = 0;
    uint32_t Len() const {
        uint32_t n = 0;
        for (uint32_t i = 0; i < uiCount; ++i) n += auiLens[i];
        return n;
    }
};

// A reader with its buffer; Next() skips samples that could not be read (-2) and stops at the end or on -1.
class Reader {
public:
    explicit Reader(const char *pcPath) { uiId_ = Md_Mp4DeMuxer_OpenFile(pcPath, &uiSize_); }
    ~Reader() {
        if (uiId_ != 0) Md_Mp4DeMuxer_CloseFile(uiId_);
    }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
    bool Ok() {
        if (uiId_ != 0 && buf_.empty()) buf_.resize(uiSize_);
        return uiId_ != 0;
    }
    uint32_t Id() const { return uiId_; }
    bool Next(Sample *s) {
        do {
            s->iResult = Md_Mp4DeMuxer_ReadFrame(uiId_, buf_.data(), &s->uiCount, s->auiLens, &s->uiKind, &s->uiTime,
                                                 &s->uiOffset, &s->uiKey);
        } while (s->iResult == -2);
        bEnd_ = s->iResult == 0;
        return s->iResult == 1;
    }
    bool End() const { return bEnd_ && Md_Mp4DeMuxer_IsWhole(uiId_) == 1; }
    const unsigned char *Data(const Sample &s) const { return buf_.data() + s.uiOffset; }

private:
    uint32_t uiId_ = 0;
    uint32_t uiSize_ = 0;
    bool bEnd_ = false;
    std::vector<unsigned char> buf_;
};

int MuxerAudioType(uint32_t uiCodec) {
    return uiCodec == MD_MP4_ACODEC_AAC ? MD_MP4_AUDIO_AAC : static_cast<int>(uiCodec);
}

// The audio kind of the reader's track into the writer (raw G.711 stays raw: it is not converted twice).
void CopyAudioType(const Reader &r, uint32_t uiWriter) {
    uint32_t codec = 0, rate = 0, chans = 0;
    if (Md_Mp4DeMuxer_GetAudioDes(r.Id(), &codec, &rate, &chans) == 0) {
        Md_Mp4Muxer_SetAudioType(uiWriter, MuxerAudioType(codec), rate);
    }
}

// Closes the writer and keeps its output only when moov was written and (where asked) the input was read whole.
bool Finish(uint32_t uiWriter, bool bInputWhole, const std::string &strOut) {
    int moov = Md_Mp4Muxer_CloseFile(uiWriter);
    if (bInputWhole && moov > 0) return true;
    CV_LOG(QUIL_LOG_ERR, "conversion to %s incomplete (input whole %d, moov %d)", strOut.c_str(), bInputWhole ? 1 : 0,
           moov);
    Quil_FileRemove(strOut.c_str());
    return false;
}

int WriteAudio(uint32_t uiWriter, const Reader &r, const Sample &s, uint32_t uiTime) {
    return Md_Mp4Muxer_AudioWrite(uiWriter, r.Data(s), s.Len(), uiTime);
}

// One picture into the encoder; what comes out is written with the time stamp of the oldest picture waiting.
void EncodeWrite(ST_KESTA_X264_ENCODER *enc, const unsigned char *picture, uint32_t writer, std::deque<uint32_t> *times) {
    unsigned char *nals[KESTA_X264_NAL_CAP] = {};
    int sizes[KESTA_X264_NAL_CAP] = {};
    int count = 0;
    if (Kesta_X264EncodeFrame(enc, 0, picture, nals, sizes, &count, nullptr) <= 0 || times->empty()) return;
    std::vector<unsigned char> frame;
    for (int i = 0; i < count; ++i) frame.insert(frame.end(), nals[i], nals[i] + sizes[i]);
    if (!frame.empty()) Md_Mp4Muxer_VideoWrite(writer, frame.data(), static_cast<uint32_t>(frame.size()), times->front());
    times->pop_front();
}

}  // namespace

int NQ_FormatMp4MjpegToH264(const char *pcSrcFile, const char *pcDstFile) {
    uint32_t ms = 0, w = 0, h = 0, codec = 0;
    if (pcSrcFile == nullptr || pcDstFile == nullptr ||
        Md_Mp4DeMuxer_GetTotalTime(pcSrcFile, &ms, &w, &h, &codec) != 0 || codec != MD_MP4_CODEC_JPEG) {
        CV_LOG(QUIL_LOG_ERR, "no MJPEG file to convert");
        return -1;
    }
    ST_KESTA_MP4_FORMAT *conv = Kesta_Mp4FormatInit(2, 3, static_cast<int>(w), static_cast<int>(h));
    if (conv == nullptr) return -1;
    Reader r(pcSrcFile);
    uint32_t writer = r.Ok() ? Md_Mp4Muxer_OpenFile(pcDstFile, MD_MP4_MODE_H264, static_cast<uint16_t>(w),
                                                    static_cast<uint16_t>(h))
                             : 0;
    if (writer == 0) {
        Kesta_Mp4FormatRelease(conv);
        return -1;
    }
    CopyAudioType(r, writer);
    unsigned char *out = nullptr;
    unsigned int out_cap = 0;
    std::deque<uint32_t> times; /* the encoder hands a picture out one picture late */
    std::vector<unsigned char> last;
    Sample s;
    while (r.Next(&s)) {
        if (s.uiKind == 2) {
            WriteAudio(writer, r, s, s.uiTime);
            continue;
        }
        times.push_back(s.uiTime);
        last.assign(r.Data(s), r.Data(s) + s.Len());
        int n = Kesta_Mp4MjpegToH264(conv, last.data(), static_cast<unsigned>(last.size()), &out, &out_cap);
        if (n > 0) {
            Md_Mp4Muxer_VideoWrite(writer, out, static_cast<uint32_t>(n), times.front());
            times.pop_front();
        }
    }
    /* the held picture comes out behind a repeat of the last one, which stays behind */
    if (times.size() == 1 && !last.empty()) {
        int n = Kesta_Mp4MjpegToH264(conv, last.data(), static_cast<unsigned>(last.size()), &out, &out_cap);
        if (n > 0) Md_Mp4Muxer_VideoWrite(writer, out, static_cast<uint32_t>(n), times.front());
    }
    free(out);
    Kesta_Mp4FormatRelease(conv);
    return Finish(writer, true, pcDstFile) ? 0 : -1;
}

int NQ_ResampleMp4File(const char *pcFile, int iWidth, int iHeight) {
    uint32_t ms = 0, w = 0, h = 0, codec = 0;
    if (pcFile == nullptr || iWidth <= 0 || iHeight <= 0 || (iWidth & 1) != 0 || (iHeight & 1) != 0 ||
        Md_Mp4DeMuxer_GetTotalTime(pcFile, &ms, &w, &h, &codec) != 0) {
        return -1;
    }
    std::string path = pcFile;
    size_t ext = path.find(".mp4");
    if (ext == std::string::npos) ext = path.find(".mov");
    if (ext == std::string::npos) return -1;
    if (w == static_cast<uint32_t>(iWidth) && h == static_cast<uint32_t>(iHeight)) return 0;
    if (codec != MD_MP4_CODEC_H264 && codec != MD_MP4_CODEC_H265) return -1;
    std::string tmp = path.substr(0, ext) + ".tmp";
    Reader r(pcFile);
    if (!r.Ok()) return -1;
    uint32_t writer = Md_Mp4Muxer_OpenFile(tmp.c_str(), MD_MP4_MODE_H264, static_cast<uint16_t>(iWidth),
                                           static_cast<uint16_t>(iHeight));
    ST_KESTA_AV_DECODER *dec = Kesta_Ffmpeg_Video_DecoderAlloc(codec == MD_MP4_CODEC_H264 ? 1 : 3);
    ST_KESTA_X264_ENCODER *enc = Kesta_X264EncoderAlloc(iWidth, iHeight, 1, 20, 2048000, 20, nullptr);
    bool ok = writer != 0 && dec != nullptr && enc != nullptr;
    if (writer != 0) CopyAudioType(r, writer);
    size_t plane = static_cast<size_t>(iWidth) * static_cast<size_t>(iHeight);
    std::vector<unsigned char> picture(ok ? plane * 3 / 2 : 0);
    ST_KESTA_AV_SCALER *scaler = nullptr;
    int src_w = 0, src_h = 0;
    std::deque<uint32_t> times; /* the encoder hands a picture out one picture late */
    Sample s;
    while (ok && r.Next(&s)) {
        if (s.uiKind == 2) {
            WriteAudio(writer, r, s, s.uiTime);
            continue;
        }
        unsigned char *planes[3] = {nullptr, nullptr, nullptr};
        int lines[3] = {0, 0, 0};
        int pw = 0, ph = 0, fmt = 0;
        if (Kesta_Ffmpeg_Video_DecodeFrame(dec, r.Data(s), s.Len(), planes, lines, &pw, &ph, &fmt) <= 0) continue;
        if (scaler == nullptr || pw != src_w || ph != src_h) {
            if (scaler != nullptr) Kesta_Ffmpeg_Video_ScaleFree(scaler);
            scaler = Kesta_Ffmpeg_Video_ScaleAlloc(static_cast<unsigned>(pw), static_cast<unsigned>(ph),
                                                   static_cast<unsigned>(fmt), static_cast<unsigned>(iWidth),
                                                   static_cast<unsigned>(iHeight), 1);
            src_w = pw;
            src_h = ph;
            if (scaler == nullptr) {
                ok = false;
                break;
            }
        }
        unsigned char *dst[3] = {picture.data(), picture.data() + plane, picture.data() + plane * 5 / 4};
        const int dst_lines[3] = {iWidth, iWidth / 2, iWidth / 2};
        const unsigned char *const src[3] = {planes[0], planes[1], planes[2]};
        if (Kesta_Ffmpeg_Video_ScaleFrame(scaler, src, lines, dst, dst_lines) <= 0) continue;
        times.push_back(s.uiTime);
        EncodeWrite(enc, picture.data(), writer, &times);
    }
    /* the held picture comes out behind a repeat of the last one, which stays behind */
    if (ok && times.size() == 1) EncodeWrite(enc, picture.data(), writer, &times);
    if (scaler != nullptr) Kesta_Ffmpeg_Video_ScaleFree(scaler);
    if (dec != nullptr) Kesta_Ffmpeg_Video_DecoderFree(dec);
    if (enc != nullptr) Kesta_X264EncoderFree(enc);
    if (writer == 0) return -1;
    if (!Finish(writer, ok && r.End(), tmp)) return -1;
    /* one rename over the source: the original stays whole until the new file is complete */
    if (Quil_FileRename(tmp.c_str(), pcFile) != 0) {
        Quil_FileRemove(tmp.c_str());
        return -1;
    }
    return 0;
}

int NQ_MergeMediaFile(const char *const *ppcFiles, uint32_t uiCount, const char *pcDstFile) {
    if (ppcFiles == nullptr || pcDstFile == nullptr) return -1;
    uint32_t writer = 0, first_codec = 0;
    bool started = false;
    uint32_t clock_v = 0, clock_a = 0, last_v = 0, last_a = 0;
    for (uint32_t f = 0; f < uiCount; ++f) {
        const char *path = ppcFiles[f];
        uint32_t ms = 0, w = 0, h = 0, codec = 0;
        if (path == nullptr || Md_Mp4DeMuxer_GetTotalTime(path, &ms, &w, &h, &codec) != 0 || codec == 0) continue;
        if (writer != 0 && codec != first_codec) continue;
        Reader r(path);
        if (!r.Ok()) continue;
        if (writer == 0) {
            int mode = codec == MD_MP4_CODEC_JPEG ? MD_MP4_MODE_JPEG
                       : codec == MD_MP4_CODEC_H265 ? MD_MP4_MODE_H265
                                                    : MD_MP4_MODE_H264;
            writer = Md_Mp4Muxer_OpenFile(pcDstFile, mode, static_cast<uint16_t>(w), static_cast<uint16_t>(h));
            if (writer == 0) return -1;
            first_codec = codec;
            CopyAudioType(r, writer);
        }
        Sample s;
        while (r.Next(&s)) {
            if (!started) {
                if (s.uiKind != 1 || s.uiKey == 0) continue;
                started = true;
                clock_v = clock_a = last_v = last_a = s.uiTime;
            }
            uint32_t &clock = s.uiKind == 1 ? clock_v : clock_a;
            uint32_t &last = s.uiKind == 1 ? last_v : last_a;
            uint32_t step = s.uiTime - last;
            clock += step < 4001 ? step : 60;
            last = s.uiTime;
            int res = s.uiKind == 1 ? Md_Mp4Muxer_VideoWrite(writer, r.Data(s), s.Len(), clock)
                                    : WriteAudio(writer, r, s, clock);
            if (res == -2 || res == -5) break;
        }
    }
    if (writer == 0) return -1;
    return Finish(writer, true, pcDstFile) ? 0 : -1;
}
