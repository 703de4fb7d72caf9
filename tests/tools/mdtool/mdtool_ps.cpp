// mdtool ps-des: a PS file's description through NQ_GetCloudVideoDesPs, then what the private PS reader makes of it
// (descriptions, index times, frames, optionally written out as the video and audio streams).
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mdtool.h"
#include "media/file/md_ps_reader.h"
#include "nimbal.h"

// Prints the SDK's answer first and the reader's second, so both views of one file can be compared
// on its output. The exit status is 0 whatever they found; only bad arguments give 2.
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
            // A second file name or an unknown option clears in, which leads to the usage text
            // below.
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
    // Zeroed so that the line below prints defined values even when no description is found.
    stru_MD_STREAM_INF v{};
    stru_NQ_AUDIO_PARAM a{};
    int des = Rd_MpegPs_GetStreamDes(reader, &v, &a);
    uint32_t first = 0, last = 0;
    Rd_MpegPs_GetIndexTimes(reader, &first, &last);
    printf("reader=1 des=%d venc=%u vwidth=%u vheight=%u fps=%u aenc=%u arate=%u first=%u last=%u", des,
           v.struVideo.uiEncType, v.struVideo.uiWidth, v.struVideo.uiHeight, v.struVideo.uiFrameRate, a.uiEncType,
           a.uiSampleRate, first, last);
    // The seek acts on the same reader as the loop below. A failed one prints found=0.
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
        // len is the buffer's capacity on the way in and the piece's size on the way out, so it
        // must be set again for each read.
        uint32_t len = static_cast<uint32_t>(buf.size()), kind = 0, ts = 0, flags = 0, flen = 0;
        res = Rd_MpegPs_Read(reader, buf.data(), &len, &kind, &ts, &flags, &flen);
        if (res != 0) break;
        // A frame may span several reads, so it is counted at its end flag: 4000 bytes need at
        // least three reads of up to 1500 but count once. The kind check keeps the index inside
        // the array.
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

// mdtool ps-mp4 IN OUT.mp4: a local PS file to MP4 through NQ_OutPutCloudStreamPs on a running SDK; every report is a
// line ("progress ID DONE TOTAL", "file ID PATH|null CODE"); it waits for the file result and the last progress
// (done equals total), and ends 0 when the result was 0.
namespace {

// Starts as nonzero so that it cannot pass for success before a result arrives.
std::atomic<int> g_iConvertCode{1};
std::atomic<bool> g_bConvertDone{false};
std::atomic<bool> g_bConvertLast{false};  // the last progress (done equals total)

void OnConvertProgress(uint32_t uiId, uint32_t uiDone, uint32_t uiTotal) {
    std::printf("progress %u %u %u\n", uiId, uiDone, uiTotal);
    std::fflush(stdout);
    // Equality marks the last report, which the main loop waits for along with the file result.
    if (uiDone == uiTotal) g_bConvertLast = true;
}

void OnConvertFile(uint32_t uiId, const char *pcPath, int iCode) {
    std::printf("file %u %s %d\n", uiId, pcPath != nullptr ? pcPath : "null", iCode);
    std::fflush(stdout);
    // The code is stored before the done flag, so a loop that sees the flag also reads the final
    // code.
    g_iConvertCode = iCode;
    g_bConvertDone = true;
}

}  // namespace

// Starts the SDK in a temporary directory, lets it convert and polls the flags its callbacks set.
// Returns 1 when the SDK or the conversion does not start, and 3 when it fails or gives no result
// in time.
int mdtool_ps_mp4_main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mdtool ps-mp4 IN OUT.mp4\n");
        return 2;
    }
    char work[] = "/tmp/mdtool-work-XXXXXX";
    if (mkdtemp(work) == nullptr || NQ_Init(work, work) != 0 || NQ_Start() != 0) {
        std::fprintf(stderr, "ps-mp4: the SDK does not start\n");
        return 1;
    }
    // Both callbacks are in place before the conversion starts, so no early report is lost.
    NQ_SetDownMediaProgressCallBackFun(OnConvertProgress);
    NQ_SetDownFileCbFunc(OnConvertFile);
    const uint32_t id = NQ_OutPutCloudStreamPs(argv[1], argv[2]);
    std::printf("playid %u\n", id);
    std::fflush(stdout);
    // Both flags are needed, as the loop assumes no order between the two reports. The limit is
    // 120000 sleeps of 1 ms, at least two minutes; an id of 0 skips the wait.
    for (int i = 0; id != 0 && !(g_bConvertDone && g_bConvertLast) && i < 120000; ++i) usleep(1000);
    int iRet = id != 0 && g_bConvertDone && g_iConvertCode == 0 ? 0 : 3;
    if (id != 0) NQ_StopStream(id);
    NQ_Stop();
    NQ_Destroy();
    const std::string rm = std::string("rm -rf '") + work + "'";
    // The directory goes only after NQ_Destroy, when the SDK no longer works in it.
    if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "ps-mp4: %s is left\n", work);
    return id == 0 ? 1 : iRet;
}
