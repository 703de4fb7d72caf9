// The MP4 writer, judged by ffprobe, ffmpeg and a box lister in Python, on streams ffmpeg makes at test time.
#include "media/file/md_mp4_muxer.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media_fixture.h"
#include "mediafile_support.h"
#include "quil.h"

using kesta_test::Bytes;
using kesta_test::RunText;
using kesta_test::TempDir;
using mediafile_test::Probe;

namespace {

// The sources are encoded once and shared: 20 s of H.264 (500 frames, a key frame every 25), 20 s
// of A-law and 4 s of AAC in ADTS. The tests only read them, and each writes its own output file
// in the shared directory.
class Mp4MuxerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        h264_ = mediafile_test::MakeH264(*dir_, "v.h264", 20, "");
        alaw_ = kesta_test::MakeStream(*dir_, "a.alaw", "sine=frequency=440:sample_rate=8000:duration=20",
                                       "-c:a pcm_alaw -f alaw");
        aac_ = kesta_test::MakeStream(*dir_, "a.aac", "sine=frequency=440:sample_rate=16000:duration=4",
                                      "-c:a aac -b:a 32k -f adts");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // The converter allocator is shared by all tasks, so a test that replaced it must not pass its
    // choice on to the next one. This runs even when the test ends early at an ASSERT.
    void TearDown() override { Md_Mp4Muxer_SetConverterAlloc(nullptr); }

    static TempDir *dir_;
    static std::string h264_, alaw_, aac_;
};

TempDir *Mp4MuxerTest::dir_ = nullptr;
std::string Mp4MuxerTest::h264_;
std::string Mp4MuxerTest::alaw_;
std::string Mp4MuxerTest::aac_;

// Video frames every 40 ms, A-law in 320-byte pieces every 40 ms, interleaved.
std::string MuxH264Alaw(const std::string &out, const std::string &h264, const std::string &alaw) {
    std::vector<Bytes> frames = kesta_test::SplitPackets(kesta_test::ReadFile(h264), "h264");
    Bytes audio = kesta_test::ReadFile(alaw);
    uint32_t id = Md_Mp4Muxer_OpenFile(out.c_str(), MD_MP4_MODE_H264, 0, 0);
    // Ids of the writer start at 32; 0 stands for no task.
    EXPECT_GE(id, 32u);
    EXPECT_EQ(1, Md_Mp4Muxer_SetAudioType(id, MD_MP4_AUDIO_ALAW, 8000));
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_GT(Md_Mp4Muxer_VideoWrite(id, frames[i].data(), frames[i].size(), i * 40), 0) << "frame " << i;
        // Video decides the number of rounds, and audio stops as soon as less than a whole
        // 320-byte piece is left. For 20 s both end together: 500 x 320 = 160000 bytes.
        if ((i + 1) * 320 <= audio.size()) {
            // 0 is accepted for audio, unlike for video: a piece that is taken needn't count as
            // written bytes yet.
            EXPECT_GE(Md_Mp4Muxer_AudioWrite(id, audio.data() + i * 320, 320, i * 40), 0);
        }
    }
    EXPECT_GT(Md_Mp4Muxer_CloseFile(id), 0);
    return out;
}

TEST_F(Mp4MuxerTest, H264WithAlawIsOneVideoAndOneAacStreamThatFfmpegReadsCleanly) {
    std::string out = MuxH264Alaw(dir_->File("out.mp4"), h264_, alaw_);

    // The open was given 0 x 0, so 640 x 480 can only come from the stream itself; 20 s x 25 = 500
    // frames.
    EXPECT_EQ("h264,640,480,500\n", Probe(out, "v:0", "stream=codec_name,width,height,nb_read_frames", true));
    // The 8000 Hz A-law went through the converter, hence AAC at 11025 Hz.
    EXPECT_EQ("aac,11025,1\n", Probe(out, "a:0", "stream=codec_name,sample_rate,channels", false));
    double duration = std::stod(Probe(out, "", "format=duration", false));
    EXPECT_NEAR(20.0, duration, 0.1);
    std::string tags = RunText("ffprobe -v error -show_entries format_tags=major_brand,compatible_brands -of "
                               "default=nw=1 '" + out + "'");
    EXPECT_NE(std::string::npos, tags.find("major_brand=isom")) << tags;
    EXPECT_NE(std::string::npos, tags.find("compatible_brands=isomavc1")) << tags;
    EXPECT_EQ("", RunText("ffmpeg -nostdin -v error -i '" + out + "' -f null - 2>&1"));

    // ftyp of 24 bytes, then mdat ending exactly where moov starts.
    std::istringstream list(RunText("python3 '" MP4_BOXES "' '" + out + "'"));
    std::string type[3];
    long size[3], pos[3];
    // The lister prints type, size and position of each top-level box in file order, so three
    // rounds cover ftyp, mdat and moov.
    for (int i = 0; i < 3; ++i) list >> type[i] >> size[i] >> pos[i];
    EXPECT_EQ("ftyp", type[0]);
    // 8 bytes of header, 4 of major brand, 4 of minor version and two compatible brands of 4 each
    // make 24.
    EXPECT_EQ(24, size[0]);
    EXPECT_EQ("mdat", type[1]);
    EXPECT_EQ("moov", type[2]);
    // mdat's size has to be filled in once the last sample is known; if it were off by a byte, a
    // reader stepping from box to box would miss moov. The next check has moov end with the file.
    EXPECT_EQ(pos[2], pos[1] + size[1]);
    EXPECT_EQ(static_cast<long>(kesta_test::ReadFile(out).size()), pos[2] + size[2]);

    // Samples are ffmpeg's own: the same per-packet MD5s as ffmpeg's copy into MP4.
    std::string ref = dir_->File("ref.mp4");
    kesta_test::Run("ffmpeg -nostdin -v error -y -f h264 -i '" + h264_ + "' -c copy '" + ref + "'");
    // The hash covers the data of a packet and not its time, so the comparison is about how frames
    // are packed and leaves timing to other tests.
    auto hashes = [](const std::string &f) {
        return RunText("ffprobe -v error -select_streams v:0 -show_packets -show_data_hash md5 -show_entries "
                       "packet=data_hash -of csv=p=0 '" + f + "'");
    };
    EXPECT_EQ(hashes(ref), hashes(out));
}

TEST_F(Mp4MuxerTest, H265TracksCarryTheHvccFfmpegDerivesAndDecodeCleanly) {
    // Profile and bit depth are part of hvcC, so a 10-bit stream shows whether they are really
    // read from the parameter sets; fixed values for 8 bits would fail the second round.
    for (const char *pix : {"yuv420p", "yuv420p10le"}) {
        SCOPED_TRACE(pix);
        std::string es = kesta_test::MakeStream(
            *dir_, std::string("v_") + pix + ".h265", "testsrc2=size=640x480:rate=25:duration=2",
            std::string("-pix_fmt ") + pix + " -c:v libx265 -x265-params log-level=none:keyint=25:bframes=0 -f hevc");
        std::vector<Bytes> frames = kesta_test::SplitPackets(kesta_test::ReadFile(es), "hevc");
        std::string out = dir_->File(std::string("out_") + pix + ".mp4");
        uint32_t id = Md_Mp4Muxer_OpenFile(out.c_str(), MD_MP4_MODE_H265, 0, 0);
        for (size_t i = 0; i < frames.size(); ++i) {
            ASSERT_GT(Md_Mp4Muxer_VideoWrite(id, frames[i].data(), frames[i].size(), i * 40), 0) << i;
        }
        ASSERT_GT(Md_Mp4Muxer_CloseFile(id), 0);
        std::string ref = dir_->File(std::string("ref_") + pix + ".mp4");
        kesta_test::Run("ffmpeg -nostdin -v error -y -f hevc -i '" + es + "' -c copy '" + ref + "'");
        // Takes the first 22 bytes of hvcC as 44 hex digits, skipping the five characters of its
        // label. They are the fixed fields ahead of the count of parameter set arrays; the arrays
        // themselves are left out of the comparison.
        auto hvcc22 = [](const std::string &f) {
            std::string entry = RunText("python3 '" MP4_BOXES "' '" + f + "' --entry 1");
            size_t at = entry.find("hvcC ");
            return at == std::string::npos ? std::string("none") : entry.substr(at + 5, 44);
        };
        EXPECT_EQ(hvcc22(ref), hvcc22(out));
        EXPECT_EQ("", RunText("ffmpeg -nostdin -v error -i '" + out + "' -f null - 2>&1"));
        EXPECT_EQ("hevc,640,480,50\n", Probe(out, "v:0", "stream=codec_name,width,height,nb_read_frames", true));
    }
}

TEST_F(Mp4MuxerTest, JpegModeWritesAnMjpegTrackBehindItsOwnFtyp) {
    std::string mjpeg = kesta_test::MakeStream(*dir_, "v.mjpeg", "testsrc2=size=320x240:rate=25:duration=1",
                                               "-c:v mjpeg -f mjpeg");
    std::vector<Bytes> pics = kesta_test::SplitPackets(kesta_test::ReadFile(mjpeg), "mjpeg");
    ASSERT_EQ(25u, pics.size());
    std::string out = dir_->File("jpeg.mp4");
    // JPEG mode takes the picture size from the caller, unlike the H.264 and H.265 files opened
    // with 0 x 0.
    uint32_t id = Md_Mp4Muxer_OpenFile(out.c_str(), MD_MP4_MODE_JPEG, 320, 240);
    for (size_t i = 0; i < pics.size(); ++i) {
        // The first write returns 44, the 36 bytes in front plus mdat's 8-byte header; the later
        // ones return 0. A check for a result above 0, as the H.264 tests use, would be wrong in
        // this mode.
        EXPECT_EQ(i == 0 ? 44 : 0, Md_Mp4Muxer_VideoWrite(id, pics[i].data(), pics[i].size(), i * 40));
    }
    ASSERT_GT(Md_Mp4Muxer_CloseFile(id), 0);
    EXPECT_EQ("mjpeg,320,240,25\n", Probe(out, "v:0", "stream=codec_name,width,height,nb_read_frames", true));
    Bytes file = kesta_test::ReadFile(out);
    // Guards the slices below, which reach up to byte 44.
    ASSERT_GT(file.size(), 44u);
    EXPECT_EQ("0000002466747970" "69736f6d00000200" "69736f6d69736f32" "6d70343100000008" "66726565",
              kesta_test::Hex(Bytes(file.begin(), file.begin() + 36)));
    // mdat's size field lies at 36 to 39 and its type at 40 to 43. The size varies with the
    // pictures, so only the type is compared.
    EXPECT_EQ("6d646174", kesta_test::Hex(Bytes(file.begin() + 40, file.begin() + 44)));
}

// Timing: durations as ffprobe reads them from the file.
TEST_F(Mp4MuxerTest, SampleDurationsFollowTheTimeStamps) {
    std::vector<Bytes> frames = kesta_test::SplitPackets(kesta_test::ReadFile(h264_), "h264");
    std::string out = dir_->File("gap.mp4");

    // A 3 s gap after frame 100 counts as exactly one second.
    uint32_t id = Md_Mp4Muxer_OpenFile(out.c_str(), MD_MP4_MODE_H264, 0, 0);
    for (size_t i = 0; i < 200; ++i) {
        // Frame 100 is stamped 4000 and frame 101 is stamped 101 x 40 + 3000 = 7040. The step of
        // 3040 ms belongs to frame 100, as a sample lasts until the next one begins.
        ASSERT_GT(Md_Mp4Muxer_VideoWrite(id, frames[i].data(), frames[i].size(), i * 40 + (i > 100 ? 3000 : 0)), 0);
    }
    ASSERT_GT(Md_Mp4Muxer_CloseFile(id), 0);
    std::string durations = RunText("ffprobe -v error -select_streams v:0 -show_entries packet=duration_time -of "
                                    "csv=p=0 '" + out + "'");
    std::vector<std::string> lines;
    std::istringstream in(durations);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(200u, lines.size());
    // The long step is cut to one second for this sample alone; its neighbours keep 40 ms, so the
    // cut doesn't shift into the following durations.
    EXPECT_EQ("1.000000", lines[100]);
    EXPECT_EQ("0.040000", lines[99]);
    EXPECT_EQ("0.040000", lines[101]);
    // The last frame has no successor to measure against and still needs a duration, here the
    // usual 40 ms.
    EXPECT_EQ("0.040000", lines[199]);
}

TEST_F(Mp4MuxerTest, EqualTimeStampsGiveAConstantRateFromTheWallClock) {
    std::vector<Bytes> frames = kesta_test::SplitPackets(kesta_test::ReadFile(h264_), "h264");
    // stts lists runs as "count duration". Seven frames of the second case, 5 x 86 + 2 x 85, make
    // 600 units, just as 25 x 24 does in the first. Spreading the remainder of 600 / 7 this way
    // keeps rounding from adding up over a long file.
    struct Case {
        uint32_t frames;
        int64_t wall_ms; /* spread over the frames, rounded up */
        const char *stts;
    } cases[] = {
        {50, 2000, "50 24\n"},
        {21, 3000, "5 86\n2 85\n5 86\n2 85\n5 86\n2 85\n"},
        {23, 3000, "5 86\n2 85\n5 86\n2 85\n5 86\n2 85\n2 86\n"},
        {1, 0, "1 40\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frames);
        // The test clock replaces the real one before the file is opened, so the elapsed time the
        // writer sees is exactly what the loop advances.
        Quil_TestClockSet(1700000000000LL);
        std::string out = dir_->File("equal.mp4");
        uint32_t id = Md_Mp4Muxer_OpenFile(out.c_str(), MD_MP4_MODE_H264, 0, 0);
        for (uint32_t i = 0; i < c.frames; ++i) {
            ASSERT_GT(Md_Mp4Muxer_VideoWrite(id, frames[i].data(), frames[i].size(), 5000), 0);
            // Advances between frames but not after the last. The step is wall_ms over the number
            // of gaps, rounded up: 21 frames have 20 gaps, (3000 + 19) / 20 = 150 ms. A single
            // frame has no gap and would divide by zero.
            if (c.frames > 1 && i + 1 < c.frames) Quil_TestClockAdvance((c.wall_ms + c.frames - 2) / (c.frames - 1));
        }
        ASSERT_GT(Md_Mp4Muxer_CloseFile(id), 0);
        // The clock belongs to the whole process, so it has to run normally again for whatever
        // comes next.
        Quil_TestClockReset();
        // 23 frames over 3 s still get the spacing of 7 a second: three whole groups of seven,
        // then two frames of a fourth. The single frame has no elapsed time at all and gets a
        // default duration.
        EXPECT_EQ(c.stts, RunText("python3 '" MP4_BOXES "' '" + out + "' --stts 1"));
    }
}

TEST_F(Mp4MuxerTest, AStreamStartingAtPFramesStartsAtItsFirstIdrAndAudioBeforeItIsDropped) {
    std::vector<Bytes> frames = kesta_test::SplitPackets(kesta_test::ReadFile(h264_), "h264");
    Bytes audio = kesta_test::ReadFile(alaw_);
    std::string out = dir_->File("late.mp4");
    uint32_t id = Md_Mp4Muxer_OpenFile(out.c_str(), MD_MP4_MODE_H264, 0, 0);
    ASSERT_EQ(1, Md_Mp4Muxer_SetAudioType(id, MD_MP4_AUDIO_ALAW, 8000));
    // The audio type can be set once for a task; the second call returns 0 and not an error code.
    ASSERT_EQ(0, Md_Mp4Muxer_SetAudioType(id, MD_MP4_AUDIO_ALAW, 8000));
    int skipped = 0;
    // Key frames come every 25 frames, so starting at 5 puts 20 undecodable frames, 5 to 24, in
    // front of the first usable one.
    for (size_t i = 5; i < frames.size(); ++i) {
        int r = Md_Mp4Muxer_VideoWrite(id, frames[i].data(), frames[i].size(), i * 40);
        if (i < 25) {
            // A frame before the first IDR is passed over with 0, which isn't an error: a caller
            // joining a running stream can simply keep writing.
            EXPECT_EQ(0, r) << i;
            EXPECT_EQ(0, Md_Mp4Muxer_AudioWrite(id, audio.data(), 320, i * 40));
            ++skipped;
        } else {
            EXPECT_GT(r, 0) << i;
        }
    }
    ASSERT_GT(Md_Mp4Muxer_CloseFile(id), 0);
    EXPECT_EQ(20, skipped);
    // 500 - 25 = 475 frames remain, so the file begins with the IDR at index 25.
    EXPECT_EQ("h264,640,480,475\n", Probe(out, "v:0", "stream=codec_name,width,height,nb_read_frames", true));
    // Audio was offered only before the IDR. With none of it kept the file mustn't declare an
    // audio stream, even though the type was set.
    EXPECT_EQ("", Probe(out, "a", "stream=codec_name", false));
    EXPECT_EQ("", RunText("ffmpeg -nostdin -v error -i '" + out + "' -f null - 2>&1"));
}

// Many intra samples with jittered stamps open an stts entry nearly every sample: the moov must still fit. The
// 90000th frame is refused and the file still closes and plays.
TEST_F(Mp4MuxerTest, ALongJitteredAllIntraFileClosesWholeAndRefusesThe90000thFrame) {
    std::string es = mediafile_test::MakeH264(*dir_, "intra.h264", 1, "-s 32x32 -g 1");
    std::vector<Bytes> frames = kesta_test::SplitPackets(kesta_test::ReadFile(es), "h264");
    ASSERT_EQ(25u, frames.size());
    std::string out = dir_->File("long.mp4");
    uint32_t id = Md_Mp4Muxer_OpenFile(out.c_str(), MD_MP4_MODE_H264, 0, 0);
    uint32_t ts = 0;
    for (uint32_t i = 0; i < MD_MP4_MAX_SAMPLES; ++i) {
        // The same 25 encoded frames are used over and over, which reaches the sample limit
        // without encoding an hour of video.
        const Bytes &f = frames[i % frames.size()];
        // 7919 leaves 4 when divided by 5, so the steps run 38, 42, 41, 40, 39 and start again.
        // Neighbouring steps always differ, which keeps stts from merging samples into runs, while
        // the average stays at 40 ms.
        ts += 38 + (i * 7919u) % 5;
        ASSERT_GT(Md_Mp4Muxer_VideoWrite(id, f.data(), f.size(), ts), 0) << i;
    }
    // A full file answers -2 and keeps its task usable, so what was recorded so far can still be
    // closed properly.
    EXPECT_EQ(-2, Md_Mp4Muxer_VideoWrite(id, frames[0].data(), frames[0].size(), ts + 40));
    ASSERT_GT(Md_Mp4Muxer_CloseFile(id), 0);
    // Counting packets doesn't decode them, which matters at this length. The count also fixes
    // MD_MP4_MAX_SAMPLES at 89999.
    EXPECT_EQ("89999\n", Probe(out, "v:0", "stream=nb_read_packets", true, "-count_packets"));
    // Decodes just the last two seconds: reaching them needs the tables to be right up to their
    // end.
    EXPECT_EQ("", RunText("ffmpeg -nostdin -v error -sseof -2 -i '" + out + "' -f null - 2>&1"));
}

TEST_F(Mp4MuxerTest, BadInputIsRefusedWithItsCodeAndNothingWritten) {
    std::vector<Bytes> frames = kesta_test::SplitPackets(kesta_test::ReadFile(h264_), "h264");
    std::string out = dir_->File("bad.mp4");
    uint32_t id = Md_Mp4Muxer_OpenFile(out.c_str(), MD_MP4_MODE_H264, 0, 0);
    // One good frame goes in first, so the refusals below meet a running task and the final count
    // can show that none of them added a sample.
    ASSERT_GT(Md_Mp4Muxer_VideoWrite(id, frames[0].data(), frames[0].size(), 0), 0);

    Bytes empty_unit = frames[1];
    // A start code at the very end with no byte behind it: the last unit has length 0.
    empty_unit.insert(empty_unit.end(), {0, 0, 0, 1});
    Bytes no_start = {0x41, 0x9a, 0x22, 0x11, 0x33, 0x44};
    Bytes many;
    // One unit more than the 32 a frame may have, each of them small and well formed, so only the
    // count can be the reason.
    for (int i = 0; i < 33; ++i) many.insert(many.end(), {0, 0, 0, 1, 0x41, 0x9a, 0x01});
    Bytes not_adts = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 0x11};
    // result is the exact code expected. The codes tell the causes apart: -1 for a bad task,
    // pointer or length, -3 for a malformed unit or a missing ADTS sync, -100 when the units can't
    // be split.
    struct Case {
        const char *name;
        uint32_t id;
        const Bytes *data;
        uint32_t len;
        bool audio;
        int result;
    } cases[] = {
        {"unknown task", 77, &frames[1], 100, false, -1},
        {"null data", id, nullptr, 100, false, -1},
        {"four bytes", id, &frames[1], 4, false, -1},
        {"empty unit", id, &empty_unit, static_cast<uint32_t>(empty_unit.size()), false, -3},
        {"no start code", id, &no_start, static_cast<uint32_t>(no_start.size()), false, -100},
        {"33 units", id, &many, static_cast<uint32_t>(many.size()), false, -100},
        {"audio unknown task", 77, &not_adts, 9, true, -1},
        {"aac without sync", id, &not_adts, 9, true, -3},
        {"aac of 7 bytes", id, &not_adts, 7, true, -1},
    };
    for (const Case &c : cases) {
        const unsigned char *p = c.data != nullptr ? c.data->data() : nullptr;
        int r = c.audio ? Md_Mp4Muxer_AudioWrite(c.id, p, c.len, 40) : Md_Mp4Muxer_VideoWrite(c.id, p, c.len, 40);
        EXPECT_EQ(c.result, r) << c.name;
    }
    ASSERT_GT(Md_Mp4Muxer_CloseFile(id), 0);
    // Only the frame written at the start is in the file. The close above succeeds too, so a
    // refused call doesn't spoil the task.
    EXPECT_EQ("1\n", Probe(out, "v:0", "stream=nb_read_packets", true, "-count_packets"));
    // The first close released the task, so its id is no longer known.
    EXPECT_EQ(-1, Md_Mp4Muxer_CloseFile(id));

    // A file that can't be created.
    std::string nowhere = dir_->File("missing/x.mp4");
    id = Md_Mp4Muxer_OpenFile(nowhere.c_str(), MD_MP4_MODE_H264, 0, 0);
    // The directory doesn't exist, but that comes to light with the first write and its -4, so a
    // caller can't take an id from the open as proof that the file exists.
    EXPECT_EQ(-4, Md_Mp4Muxer_VideoWrite(id, frames[0].data(), frames[0].size(), 0));
    EXPECT_EQ(-1, Md_Mp4Muxer_CloseFile(id));

    // Parameter sets beyond the 1024-byte area.
    std::vector<Bytes> units = kesta_test::NalUnits(frames[0]);
    // The rebuilt frame below relies on the SPS being the first unit: 0x67 is its header byte.
    ASSERT_EQ(0x67, units.front()[0]);
    Bytes big;
    for (const Bytes &u : {units.front(), Bytes(1100, 0x55), units.back()}) {
        big.insert(big.end(), {0, 0, 0, 1});
        big.insert(big.end(), u.begin(), u.end());
    }
    // Turns the filler into a PPS by giving it the header byte 0x68. Its place is behind the first
    // start code, the SPS and the second start code: with an SPS of 20 bytes that is 4 + 20 + 4 =
    // 28.
    big[4 + units.front().size() + 4] = 0x68;
    std::string big_out = dir_->File("big.mp4");
    id = Md_Mp4Muxer_OpenFile(big_out.c_str(), MD_MP4_MODE_H264, 0, 0);
    EXPECT_LT(Md_Mp4Muxer_VideoWrite(id, big.data(), big.size(), 0), 0);
    EXPECT_EQ(-1, Md_Mp4Muxer_CloseFile(id));
    // The parameter sets are refused before anything reaches the disk, so not even an empty file
    // remains.
    EXPECT_FALSE(Quil_FileExists(big_out.c_str()));

    // A closed file without samples never gets a moov; the 33rd open finds no task.
    std::vector<uint32_t> ids;
    // There are 32 tasks with ids 32 to 63. They are all held open here so that the next open
    // finds none free and returns 0.
    for (int i = 0; i < 32; ++i) {
        ids.push_back(Md_Mp4Muxer_OpenFile(out.c_str(), MD_MP4_MODE_H264, 0, 0));
        EXPECT_GE(ids.back(), 32u);
        EXPECT_LE(ids.back(), 63u);
    }
    EXPECT_EQ(0u, Md_Mp4Muxer_OpenFile(out.c_str(), MD_MP4_MODE_H264, 0, 0));
    // Without a sample there is nothing to finish, so each close answers -1; it is still needed to
    // give the task back.
    for (uint32_t i : ids) EXPECT_EQ(-1, Md_Mp4Muxer_CloseFile(i));
}

// The file limit of the process cuts a write short: the task reports it, refuses the rest, and leaves no moov.
TEST_F(Mp4MuxerTest, AFailedWriteEndsTheFileWithoutMoov) {
    std::vector<Bytes> frames = kesta_test::SplitPackets(kesta_test::ReadFile(h264_), "h264");
    std::string out = dir_->File("cut.mp4");
    // A lowered file size limit would also hit the test runner and its later tests, so it is set
    // in a child process.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Going over the limit raises SIGXFSZ, which ends a process by default. Ignored, it lets
        // the write fail with an error the writer can report.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {200000, 200000};
        setrlimit(RLIMIT_FSIZE, &lim);
        uint32_t id = Md_Mp4Muxer_OpenFile(out.c_str(), MD_MP4_MODE_H264, 0, 0);
        int r = 0;
        size_t i = 0;
        // Stops at the first negative result, so r holds the code of the write that failed and i
        // has moved past that frame.
        for (; i < frames.size() && r >= 0; ++i) r = Md_Mp4Muxer_VideoWrite(id, frames[i].data(), frames[i].size(), i * 40);
        // The frame is a good one, but the task has failed for good: it repeats -5 instead of
        // writing on behind a gap.
        int later = Md_Mp4Muxer_VideoWrite(id, frames[0].data(), frames[0].size(), i * 40);
        int close = Md_Mp4Muxer_CloseFile(id);
        // Expectations made in the child wouldn't reach the parent's report, so the three results
        // travel in the exit status. _exit leaves without running the exit handlers inherited from
        // the test runner.
        _exit(r == -5 && later == -5 && close == -1 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status to read, so this is settled first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    std::string list = RunText("python3 '" MP4_BOXES "' '" + out + "'");
    EXPECT_EQ(std::string::npos, list.find("moov")) << list;
}

// Audio roads: A-law stored as it is when no converter can be made; ADTS with CRC stored like ADTS without.
ST_KESTA_G711_AAC *NoConverter(unsigned, unsigned, unsigned, unsigned, unsigned) { return nullptr; }

TEST_F(Mp4MuxerTest, AlawWithoutConverterIsAStandardAlawTrack) {
    // The allocator has to be replaced before the audio type is set inside MuxH264Alaw; TearDown
    // puts the default back.
    Md_Mp4Muxer_SetConverterAlloc(NoConverter);
    std::string out = MuxH264Alaw(dir_->File("raw.mp4"), h264_, alaw_);
    EXPECT_EQ("pcm_alaw,8000,1\n", Probe(out, "a:0", "stream=codec_name,sample_rate,channels", false));
    EXPECT_NEAR(20.0, std::stod(Probe(out, "a:0", "stream=duration", false)), 0.1);
    // Decoding A-law to PCM and encoding it again gives the same bytes, so the output can be
    // compared directly with the source.
    Bytes decoded = kesta_test::Run("ffmpeg -nostdin -v error -i '" + out + "' -map 0:a -f alaw -");
    Bytes source = kesta_test::ReadFile(alaw_);
    // MuxH264Alaw writes whole pieces of 320 bytes, so a shorter rest at the end of the source
    // isn't expected in the file.
    EXPECT_EQ(source.size() - source.size() % 320, decoded.size());
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), source.begin()));
}

TEST_F(Mp4MuxerTest, AdtsWithCrcIsStoredLikeTheSameAudioWithout) {
    std::vector<Bytes> frames = kesta_test::SplitPackets(kesta_test::ReadFile(h264_), "h264");
    std::vector<Bytes> aac = kesta_test::SplitPackets(kesta_test::ReadFile(aac_), "aac");
    ASSERT_GT(aac.size(), 20u);
    std::string hashes[2];
    // Round 0 writes the frames as encoded and round 1 the same frames with a CRC added;
    // everything else is equal, so the stored packets must be too.
    for (int crc = 0; crc < 2; ++crc) {
        std::string out = dir_->File(crc ? "crc.mp4" : "nocrc.mp4");
        uint32_t id = Md_Mp4Muxer_OpenFile(out.c_str(), MD_MP4_MODE_H264, 0, 0);
        ASSERT_EQ(1, Md_Mp4Muxer_SetAudioType(id, MD_MP4_AUDIO_AAC, 16000));
        for (size_t i = 0; i < 100; ++i) {
            ASSERT_GT(Md_Mp4Muxer_VideoWrite(id, frames[i].data(), frames[i].size(), i * 40), 0);
            // AAC frames hold 1024 samples, 64 ms at 16000 Hz, against 40 ms for video. The audio
            // therefore runs out before the 100 video frames do.
            if (i < aac.size()) {
                Bytes a = aac[i];
                if (crc) {
                    // The lowest bit of byte 1 set means that no CRC follows. Clearing it
                    // announces two more bytes, which go in right behind the 7-byte header.
                    a[1] &= 0xFE;
                    a.insert(a.begin() + 7, {0xAB, 0xCD});
                    // The length field counts the CRC as well and has to grow with it. A frame
                    // going from 300 to 302 bytes gets 302 >> 11 = 0 in byte 3, 302 >> 3 = 37 in
                    // byte 4 and 302 & 7 = 6 in the top three bits of byte 5; the other bits of
                    // bytes 3 and 5 are kept.
                    uint32_t len = static_cast<uint32_t>(a.size());
                    a[3] = static_cast<unsigned char>((a[3] & 0xFC) | (len >> 11));
                    a[4] = static_cast<unsigned char>(len >> 3);
                    a[5] = static_cast<unsigned char>((a[5] & 0x1F) | ((len & 7) << 5));
                }
                // The result is the payload without its header, and so the same number in both
                // rounds: 9 bytes come off a frame that is 2 bytes longer.
                ASSERT_EQ(static_cast<int>(aac[i].size()) - 7,
                          Md_Mp4Muxer_AudioWrite(id, a.data(), a.size(), i * 64));
            }
        }
        ASSERT_GT(Md_Mp4Muxer_CloseFile(id), 0);
        hashes[crc] = RunText("ffprobe -v error -select_streams a:0 -show_packets -show_data_hash md5 -show_entries "
                              "packet=data_hash -of csv=p=0 '" + out + "'");
        EXPECT_EQ("aac,16000,1\n", Probe(out, "a:0", "stream=codec_name,sample_rate,channels", false));
        EXPECT_EQ("", RunText("ffmpeg -nostdin -v error -i '" + out + "' -f null - 2>&1"));
    }
    // Equal hashes prove nothing if both probes came back empty.
    EXPECT_FALSE(hashes[0].empty());
    EXPECT_EQ(hashes[0], hashes[1]);
}

}  // namespace
