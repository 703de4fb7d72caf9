// mdtool ps-des: a PS file's description through NQ_GetCloudVideoDesPs, then what the private PS reader makes of it
// (descriptions, index times, frames, optionally written out as the video and audio streams).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mdtool.h"
#include "media/file/md_ps_reader.h"
#include "nimbal.h"

int mdtool_ps_des_main(int argc, char **argv) {
    const char *in = nullptr, *video_out = nullptr, *audio_out = nullptr;
    long seek = -1;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--video-out") == 0 && i + 1 < argc) {
            video_out = argv[++i];
        } else if (strcmp(argv[i], "--audio-out") == 0 && i + 1 < argc) {
            audio_out = argv[++i];
        } else if (strcmp(argv[i], "--seek") == 0 && i + 1 < argc) {
            seek = strtol(argv[++i], nullptr, 10);
        } else if (in == nullptr && argv[i][0] != '-') {
            in = argv[i];
        } else {
            in = nullptr;
            break;
        }
    }
    if (in == nullptr) {
        fprintf(stderr, "usage: mdtool ps-des IN [--seek MS] [--video-out FILE] [--audio-out FILE]\n");
        return 2;
    }
    uint32_t secs = 0, w = 0, h = 0, enc = 0;
    int r = NQ_GetCloudVideoDesPs(in, &secs, &w, &h, &enc);
    printf("result=%d total_s=%u width=%u height=%u enctype=%u\n", r, secs, w, h, enc);

    stru_RD_MPEGPS_READER *reader = Rd_MpegPs_OpenReader(in);
    if (reader == nullptr) {
        printf("reader=0\n");
        return 0;
    }
    stru_MD_STREAM_INF v{};
    stru_NQ_AUDIO_PARAM a{};
    int des = Rd_MpegPs_GetStreamDes(reader, &v, &a);
    uint32_t first = 0, last = 0;
    Rd_MpegPs_GetIndexTimes(reader, &first, &last);
    printf("reader=1 des=%d venc=%u vwidth=%u vheight=%u fps=%u aenc=%u arate=%u first=%u last=%u", des,
           v.struVideo.uiEncType, v.struVideo.uiWidth, v.struVideo.uiHeight, v.struVideo.uiFrameRate, a.uiEncType,
           a.uiSampleRate, first, last);
    if (seek >= 0) {
        uint32_t found = 0;
        int s = Rd_MpegPs_SeekByTime(reader, static_cast<uint32_t>(seek), &found);
        printf(" seek=%d found=%u", s, s == 0 ? found : 0);
    }
    FILE *vf = video_out != nullptr ? fopen(video_out, "wb") : nullptr;
    FILE *af = audio_out != nullptr ? fopen(audio_out, "wb") : nullptr;
    std::vector<uint8_t> buf(1500);
    uint32_t frames[3] = {0, 0, 0};
    int res;
    for (;;) {
        uint32_t len = static_cast<uint32_t>(buf.size()), kind = 0, ts = 0, flags = 0, flen = 0;
        res = Rd_MpegPs_Read(reader, buf.data(), &len, &kind, &ts, &flags, &flen);
        if (res != 0) break;
        if ((flags & RD_MPEGPS_FRAME_END) != 0 && kind < 3) ++frames[kind];
        FILE *f = kind == RD_MPEGPS_VIDEO ? vf : af;
        if (f != nullptr) fwrite(buf.data(), 1, len, f);
    }
    printf(" video_frames=%u audio_frames=%u end=%d\n", frames[RD_MPEGPS_VIDEO], frames[RD_MPEGPS_AUDIO], res);
    if (vf != nullptr) fclose(vf);
    if (af != nullptr) fclose(af);
    Rd_MpegPsCloseReader(reader);
    return 0;
}
