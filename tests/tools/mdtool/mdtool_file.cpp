// mdtool's file subcommands: mux and demux through the MP4 writer and reader, mp4info, play-local.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mdtool.h"
#include "media/file/md_mp4_demuxer.h"
#include "media/file/md_mp4_muxer.h"
#include "nimbal.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Appends the whole file to *out in 64 KiB pieces without clearing it first, so callers pass an
// empty vector. An empty file gives true and adds nothing; only a failed open gives false.
bool Load(const char *path, Bytes *out) {
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        fprintf(stderr, "cannot open %s\n", path);
        return false;
    }
    unsigned char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) out->insert(out->end(), chunk, chunk + n);
    fclose(f);
    return true;
}

// Holds offsets into the scanned buffer rather than copies, so a Nal is meaningful only with the
// same bytes it was found in.
struct Nal {
    size_t start; /* of the start code */
    size_t head;  /* first byte after it */
};

std::vector<Nal> FindNals(const Bytes &es) {
    std::vector<Nal> nals;
    // The bound asks for at least one byte after the start code, so head is an index inside the
    // buffer.
    for (size_t i = 0; i + 3 < es.size(); ++i) {
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) {
            // A zero before 00 00 01 belongs to a four-byte start code. For 00 00 00 01 67 at
            // offset 0 the match is at i = 1, giving start 0 and head 4.
            size_t start = i > 0 && es[i - 1] == 0 ? i - 1 : i;
            nals.push_back({start, i + 3});
            i += 2;
        }
    }
    return nals;
}

// Access units of an Annex-B stream: a new one starts at a parameter set, SEI or delimiter after a picture's slices,
// or at the first slice of a picture.
std::vector<Bytes> AccessUnits(const Bytes &es, bool h265) {
    std::vector<Nal> nals = FindNals(es);
    std::vector<Bytes> aus;
    // Starting at 0 rather than at the first start code keeps any leading bytes in the first unit.
    size_t au_start = 0;
    bool have_vcl = false;
    for (size_t k = 0; k < nals.size(); ++k) {
        const Nal &n = nals[k];
        // The H.265 slice test reads head + 2. A unit too short for that can only be at the end of
        // the stream, and it stays in the last access unit.
        if (n.head + 2 >= es.size()) break;
        // H.264 has the type in the low five bits of a one-byte header (0x67 gives 7, 0x65 gives
        // 5); H.265 has it in bits 1 to 6 of the first of two header bytes (0x40 gives 32).
        int type = h265 ? (es[n.head] >> 1) & 0x3F : es[n.head] & 0x1F;
        bool vcl = h265 ? type < 32 : type >= 1 && type <= 5;
        // H.265 has a first-slice flag as the top bit after its header. In H.264 the first
        // macroblock number is Exp-Golomb coded, and 0 is the single bit 1, so a set top bit means
        // the slice begins a picture.
        bool first_slice = vcl && (h265 ? (es[n.head + 2] & 0x80) != 0 : (es[n.head + 1] & 0x80) != 0);
        bool prefix = h265 ? (type >= 32 && type <= 39) : (type == 6 || (type >= 7 && type <= 9) || (type >= 14 && type <= 18));
        // Without have_vcl each parameter set would open a unit of its own. H.264 types 7, 8, 5
        // (first slice), 5 (later slice), 1 (first slice) give two units: 7 8 5 5, and 1.
        if (have_vcl && (first_slice || prefix)) {
            aus.emplace_back(es.begin() + au_start, es.begin() + n.start);
            au_start = n.start;
            have_vcl = false;
        }
        have_vcl = have_vcl || vcl;
    }
    // No later unit closes the last one, so it runs to the end of the buffer.
    if (au_start < es.size()) aus.emplace_back(es.begin() + au_start, es.end());
    return aus;
}

// Splits at each FF D8 FF, a JPEG start marker followed by the next marker. A picture runs up to
// the next such place or the end of the data; bytes before the first are dropped.
std::vector<Bytes> JpegPictures(const Bytes &es) {
    std::vector<Bytes> pics;
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < es.size(); ++i) {
        if (es[i] == 0xFF && es[i + 1] == 0xD8 && es[i + 2] == 0xFF) starts.push_back(i);
    }
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] : es.size();
        pics.emplace_back(es.begin() + starts[k], es.begin() + end);
    }
    return pics;
}

std::vector<Bytes> AdtsFrames(const Bytes &es) {
    std::vector<Bytes> frames;
    size_t pos = 0;
    while (pos + 7 <= es.size()) {
        // The 13-bit ADTS frame length counts the header too and is spread over bytes 3 to 5. With
        // 0x80, 0x2E, 0x7F it is 0 + 368 + 3 = 371 bytes.
        size_t len = ((es[pos + 3] & 3u) << 11) | (es[pos + 4] << 3) | (es[pos + 5] >> 5);
        // A length under the 7-byte header would stall or misplace pos. Splitting ends at the
        // first place that is no whole frame, so a cut-off tail is left out.
        if (es[pos] != 0xFF || len < 7 || pos + len > es.size()) break;
        frames.emplace_back(es.begin() + pos, es.begin() + pos + len);
        pos += len;
    }
    return frames;
}

}  // namespace

// Cuts both elementary streams into frames in memory, then writes them interleaved by time.
// Returns 2 for bad arguments or unreadable input, and 0 only when every write and the closing
// succeeded.
int mdtool_mux_main(int argc, char **argv) {
    const char *out = nullptr, *video = nullptr, *audio = nullptr;
    int mode = MD_MP4_MODE_H264, kind = 0, fps = 25;
    uint32_t rate = 8000;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option that lacks its value matches no branch and is reported as unknown.
        bool has_value = i + 1 < argc;
        if (a == "-o" && has_value) out = argv[++i];
        else if (a == "--video" && has_value) video = argv[++i];
        else if (a == "--h265") mode = MD_MP4_MODE_H265;
        else if (a == "--jpeg") mode = MD_MP4_MODE_JPEG;
        else if (a == "--fps" && has_value) fps = atoi(argv[++i]);
        else if (a == "--rate" && has_value) rate = static_cast<uint32_t>(atoi(argv[++i]));
        else if ((a == "--alaw" || a == "--ulaw" || a == "--pcm" || a == "--aac") && has_value) {
            // Kind and file are set together, so when several audio options are given the last one
            // wins.
            kind = a == "--alaw" ? MD_MP4_AUDIO_ALAW : a == "--ulaw" ? MD_MP4_AUDIO_ULAW
                 : a == "--pcm" ? MD_MP4_AUDIO_PCM : MD_MP4_AUDIO_AAC;
            audio = argv[++i];
        } else {
            fprintf(stderr, "mux: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    Bytes ves, aes;
    // The inputs load only after the cheaper checks pass. A frame rate of 0 must stop here because
    // the time stamps divide by it.
    if (out == nullptr || video == nullptr || fps <= 0 || !Load(video, &ves) || (audio && !Load(audio, &aes))) {
        fprintf(stderr, "usage: mdtool mux -o OUT --video ES [--h265|--jpeg] [--fps N] [--alaw|--ulaw|--pcm|--aac FILE] [--rate HZ]\n");
        return 2;
    }
    std::vector<Bytes> frames = mode == MD_MP4_MODE_JPEG ? JpegPictures(ves) : AccessUnits(ves, mode == MD_MP4_MODE_H265);
    std::vector<Bytes> apieces;
    std::vector<uint32_t> ats;
    if (kind == MD_MP4_AUDIO_AAC) {
        apieces = AdtsFrames(aes);
        // An AAC frame is taken as 1024 samples. Computing from the index keeps rounding from
        // adding up: at 44100 Hz frame 10 gets 232 ms, where ten steps of 23 would give 230.
        for (size_t i = 0; i < apieces.size(); ++i) ats.push_back(static_cast<uint32_t>(i * 1024 * 1000 / rate));
    } else if (kind != 0) {
        // At 8000 Hz this is 320 bytes for A-law or u-law and 640 for 16-bit PCM. A remainder
        // shorter than one piece is not written.
        size_t piece = (kind == MD_MP4_AUDIO_PCM ? 2 : 1) * rate / 25; /* 40 ms */
        for (size_t at = 0; at + piece <= aes.size(); at += piece) {
            apieces.emplace_back(aes.begin() + at, aes.begin() + at + piece);
            ats.push_back(static_cast<uint32_t>(apieces.size() - 1) * 40);
        }
    }
    uint32_t id = Md_Mp4Muxer_OpenFile(out, mode, 0, 0);
    if (id == 0) return 1;
    if (kind != 0) Md_Mp4Muxer_SetAudioType(id, kind, rate);
    size_t ai = 0;
    int failures = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        // Milliseconds from the frame index: 25 fps gives 0, 40, 80, and 30 fps gives 0, 33, 66,
        // 100.
        uint32_t ts = static_cast<uint32_t>(i * 1000 / fps);
        if (Md_Mp4Muxer_VideoWrite(id, frames[i].data(), static_cast<uint32_t>(frames[i].size()), ts) < 0) ++failures;
        // Audio follows the picture whose time has reached it, and audio later than the last
        // picture is not written. Two frames at 25 fps take the pieces at 0 and 40 ms but not the
        // one at 80, so ai ends at 2.
        for (; ai < apieces.size() && ats[ai] <= ts; ++ai) {
            if (Md_Mp4Muxer_AudioWrite(id, apieces[ai].data(), static_cast<uint32_t>(apieces[ai].size()), ats[ai]) < 0)
                ++failures;
        }
    }
    int moov = Md_Mp4Muxer_CloseFile(id);
    printf("frames=%zu audio=%zu failures=%d moov=%d\n", frames.size(), ai, failures, moov);
    return moov > 0 && failures == 0 ? 0 : 1;
}

// Writes each frame to the file of its kind and prints the counts. Unreadable frames show up only
// as bad= in that line; the exit status stays 0.
int mdtool_demux_main(int argc, char **argv) {
    std::vector<const char *> args;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--annexb") != 0) args.push_back(argv[i]); /* Annex B is the only output form */
    }
    if (args.size() < 2) {
        fprintf(stderr, "usage: mdtool demux [--annexb] IN VIDEO_OUT [AUDIO_OUT]\n");
        return 2;
    }
    uint32_t size = 0;
    uint32_t id = Md_Mp4DeMuxer_OpenFile(args[0], &size);
    if (id == 0) {
        fprintf(stderr, "demux: %s does not open\n", args[0]);
        return 1;
    }
    FILE *vout = fopen(args[1], "wb");
    FILE *aout = args.size() > 2 ? fopen(args[2], "wb") : nullptr;
    // The size reported by the open call dimensions the single buffer that every read reuses.
    Bytes buf(size);
    uint32_t count, lens[MD_MP4_READ_UNITS], kind, time, offset, key;
    unsigned video = 0, audio = 0, keys = 0, bad = 0;
    int r;
    while ((r = Md_Mp4DeMuxer_ReadFrame(id, buf.data(), &count, lens, &kind, &time, &offset, &key)) != 0) {
        // Zero ends the loop, while a negative result is counted and reading goes on with the next
        // call.
        if (r < 0) {
            ++bad;
            continue;
        }
        uint32_t total = 0;
        // One frame arrives as count units whose lengths are in lens. They are written as a single
        // run from offset, so only the sum is needed.
        for (uint32_t u = 0; u < count; ++u) total += lens[u];
        FILE *f = kind == 1 ? vout : aout;
        if (f != nullptr) fwrite(buf.data() + offset, 1, total, f);
        if (kind == 1) {
            ++video;
            keys += key;
        } else {
            ++audio;
        }
    }
    Md_Mp4DeMuxer_CloseFile(id);
    if (vout) fclose(vout);
    if (aout) fclose(aout);
    printf("video=%u keys=%u audio=%u bad=%u\n", video, keys, audio, bad);
    return 0;
}

// Asks for the totals by path and then opens the file separately for the audio description. Only
// the first result decides the exit status.
int mdtool_mp4info_main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: mdtool mp4info IN\n");
        return 2;
    }
    uint32_t ms = 0, w = 0, h = 0, codec = 0;
    int r = Md_Mp4DeMuxer_GetTotalTime(argv[1], &ms, &w, &h, &codec);
    printf("result=%d total_ms=%u width=%u height=%u codec=%u\n", r, ms, w, h, codec);
    uint32_t size = 0;
    uint32_t id = Md_Mp4DeMuxer_OpenFile(argv[1], &size);
    printf("open=%s", id != 0 ? "1" : "0");
    uint32_t ac = 0, ar = 0, ach = 0;
    if (id != 0 && Md_Mp4DeMuxer_GetAudioDes(id, &ac, &ar, &ach) == 0) {
        printf(" audio_codec=%u audio_rate=%u audio_channels=%u", ac, ar, ach);
    }
    printf("\n");
    if (id != 0) Md_Mp4DeMuxer_CloseFile(id);
    return r == 0 ? 0 : 1;
}

namespace {

// These are atomic because OnStatus writes them while the play loop polls. Status 10 is counted,
// not flagged, since the exit status asks for exactly one.
std::atomic<int> g_status10{0};
std::atomic<int> g_status3{0};
// The value -1000 remains in the final "opened=" when no status 1 came.
std::atomic<int> g_opened{-1000};

void OnStatus(uint32_t, int iStatus, int iValue) {
    if (iStatus == 10) ++g_status10;
    if (iStatus == 3 || iStatus == 9) ++g_status3;  // a seek's answer: 3 of local MP4 files, 9 of PS files
    if (iStatus == 1) g_opened = iValue;
}

}  // namespace

// A local file through the SDK's exports only: every video frame (Annex B) and audio frame as delivered, in order,
// until status 10. Prints the description and the counts. With --seek MS, the first key frame after opening is
// followed by a seek, and the dump restarts from the frame the seek gives. As "play-ps" the same for a local PS file
// (NQ_PlayDownCloudPs, NQ_SeekCloudStreamPs).
int mdtool_play_local_main(int argc, char **argv) {
    // argv[0] is the subcommand's name, so one function serves both play-local and play-ps.
    const bool ps = strcmp(argv[0], "play-ps") == 0;
    std::vector<const char *> args;
    long seek = -1;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--seek") == 0 && i + 1 < argc) {
            seek = atol(argv[++i]);
        } else {
            args.push_back(argv[i]);
        }
    }
    if (args.size() < 2) {
        fprintf(stderr, "usage: mdtool play-local IN VIDEO_OUT [AUDIO_OUT] [--seek MS]\n");
        return 2;
    }
    char work[] = "/tmp/mdtool-work-XXXXXX";
    if (mkdtemp(work) == nullptr || NQ_Init(work, work) != 0 || NQ_Start() != 0) {
        fprintf(stderr, "play-local: the SDK does not start\n");
        return 1;
    }
    // Set before the stream is created, so that the status of its opening is not missed.
    NQ_SetPlayMediaStatusCbFunc(OnStatus);
    uint32_t id = ps ? NQ_PlayDownCloudPs(args[0], "", "") : NQ_CreatLocalFileStream(args[0]);
    printf("playid=%s\n", id != 0 ? "set" : "0");
    if (id == 0) {
        NQ_Stop();
        NQ_Destroy();
        rmdir(work);
        return 1;
    }
    FILE *vout = fopen(args[1], "wb");
    FILE *aout = args.size() > 2 ? fopen(args[2], "wb") : nullptr;
    unsigned video = 0, audio = 0, idle = 0;
    bool described = false, seeked = seek < 0;
    // Idle counts passes in a row without data, each sleeping 1 ms, so about three silent seconds
    // end the dump when status 10 does not come.
    while (g_status10 == 0 && idle < 3000) {
        uint8_t *data = nullptr;
        uint32_t len = 0, type = 0;
        bool got = false;
        if (NQ_GetVideoFrame(id, &data, &len, &type, nullptr, nullptr, 0, nullptr) == 0 && len > 0) {
            got = true;
            // Tried again with each video frame until the description is available, then printed
            // once.
            if (!described) {
                stru_NQ_VIDEO_PARAM p{};
                if (NQ_GetVideoDescribe(id, 0, &p) == 0) {
                    printf("video_codec=%u width=%u height=%u\n", p.uiEncType, p.uiWidth, p.uiHeight);
                    described = true;
                }
            }
            if (!seeked && type == 1) {
                seeked = true;
                if (ps) {
                    NQ_SeekCloudStreamPs(id, static_cast<uint32_t>(seek));
                } else {
                    NQ_SeekLocalFileStream(id, static_cast<int>(seek));
                }
                while (g_status3 == 0 && idle++ < 3000) usleep(1000);
                // The wait above shares idle with the main loop, so a seek left unanswered also
                // ends the dump.
                printf("seek_status=%d\n", g_status3.load());
                if (vout) {
                    fclose(vout);
                    // Reopening with "wb" empties the file. The key frame that triggered the seek
                    // is neither written nor counted.
                    vout = fopen(args[1], "wb");
                }
                video = 0;
                continue;
            }
            if (vout) fwrite(data, 1, len, vout);
            ++video;
        }
        // Audio is asked for in every pass, whether or not video came, so neither stream waits for
        // the other.
        if (NQ_GetAudioFrame(id, &data, &len, nullptr, nullptr, nullptr) == 0 && len > 0) {
            got = true;
            if (aout) fwrite(data, 1, len, aout);
            ++audio;
        }
        if (got) {
            idle = 0;
        } else {
            ++idle;
            usleep(1000);
        }
    }
    stru_NQ_AUDIO_PARAM ap{};
    if (NQ_GetAudioDescribe(id, &ap) == 0) printf("audio_codec=%u audio_rate=%u\n", ap.uiEncType, ap.uiSampleRate);
    NQ_StopStream(id);
    if (vout) fclose(vout);
    if (aout) fclose(aout);
    printf("opened=%d video=%u audio=%u status10=%d\n", g_opened.load(), video, audio, g_status10.load());
    usleep(300000); /* md_mng closes the task after its close countdown */
    NQ_Stop();
    NQ_Destroy();
    std::string rm = std::string("rm -rf '") + work + "'";
    if (system(rm.c_str()) != 0) fprintf(stderr, "play-local: %s left behind\n", work);
    // A timeout leaves the count at 0 and a repeated end makes it 2 or more; both are failures.
    return g_status10 == 1 ? 0 : 1;
}
