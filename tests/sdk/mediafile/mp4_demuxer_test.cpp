// The MP4 reader on our own files and on files ffmpeg writes, judged by ffmpeg's decoders; hostile files under ASan.
#include "media/file/md_mp4_demuxer.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/file/md_mp4_muxer.h"
#include "media_fixture.h"
#include "nimbal.h"
#include "mediafile_support.h"

using kesta_test::Bytes;
using kesta_test::RunText;
using kesta_test::TempDir;

namespace {

// One successful read. kind is 1 for video and 2 for audio, lens holds the length of each unit,
// and data is a copy of the bytes those lengths cover, because ReadAll uses the same buffer for
// the next read.
struct Frame {
    uint32_t kind, time, key;
    std::vector<uint32_t> lens;
    Bytes data;
};

// Every sample of a file; results other than 1 are counted in *bad.
std::vector<Frame> ReadAll(const std::string &path, int *bad = nullptr) {
    std::vector<Frame> out;
    uint32_t size = 0;
    uint32_t id = Md_Mp4DeMuxer_OpenFile(path.c_str(), &size);
    EXPECT_NE(0u, id) << path;
    // A failed open is recorded as a test failure and gives an empty list, so the caller goes on
    // instead of reading with id 0.
    if (id == 0) return out;
    // The open reports the largest buffer a read will need, so one allocation serves the whole
    // file.
    Bytes buf(size);
    uint32_t count, lens[MD_MP4_READ_UNITS], kind, time, offset, key;
    int r;
    // Only 0 ends the loop. Any other result besides 1 is counted and reading goes on, which
    // relies on the reader stepping past the sample it refused.
    while ((r = Md_Mp4DeMuxer_ReadFrame(id, buf.data(), &count, lens, &kind, &time, &offset, &key)) != 0) {
        if (r != 1) {
            if (bad) ++*bad;
            continue;
        }
        Frame f{kind, time, key, std::vector<uint32_t>(lens, lens + count), {}};
        // The frame starts at offset and not at the start of the buffer, and its length is the sum
        // of its units. That range has to stay within size before it is copied.
        uint32_t total = 0;
        for (uint32_t l : f.lens) total += l;
        EXPECT_LE(offset + total, size);
        f.data.assign(buf.begin() + offset, buf.begin() + offset + total);
        out.push_back(std::move(f));
    }
    EXPECT_EQ(0, Md_Mp4DeMuxer_CloseFile(id));
    return out;
}

// Lists the MD5 of each decoded frame. framemd5 writes stream, dts, pts, duration, size and hash,
// so column 6 leaves the times out; a raw stream without time stamps can then be compared with an
// MP4 that has them.
std::string HashColumn(const std::string &cmd) {
    std::string lines = RunText(cmd + " -f framemd5 - | grep -v '^#' | awk -F, '{print $6}'");
    return lines;
}

// The tests share one file made by our own writer: 4 s of video at 25 fps, so 100 frames with key
// frames at 0, 1000, 2000 and 3000 ms, beside 4 s of audio. It is built once for the suite, and
// tests read it or mutate a copy, never the file itself.
class Mp4DemuxerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        std::string h264 = mediafile_test::MakeH264(*dir_, "v.h264", 4, "");
        std::string alaw = kesta_test::MakeStream(*dir_, "a.alaw", "sine=frequency=440:sample_rate=8000:duration=4",
                                                  "-c:a pcm_alaw -f alaw");
        ours_ = dir_->File("ours.mp4");
        std::vector<Bytes> frames = kesta_test::SplitPackets(kesta_test::ReadFile(h264), "h264");
        Bytes audio = kesta_test::ReadFile(alaw);
        uint32_t id = Md_Mp4Muxer_OpenFile(ours_.c_str(), MD_MP4_MODE_H264, 0, 0);
        Md_Mp4Muxer_SetAudioType(id, MD_MP4_AUDIO_ALAW, 8000);
        // One A-law byte is one sample, so 320 bytes at 8000 Hz last the 40 ms of a video frame.
        // 100 frames use up 100 x 320 = 32000 bytes, exactly 4 s of audio; the loop has no bounds
        // check of its own, so both durations have to change together.
        for (size_t i = 0; i < frames.size(); ++i) {
            Md_Mp4Muxer_VideoWrite(id, frames[i].data(), frames[i].size(), i * 40);
            Md_Mp4Muxer_AudioWrite(id, audio.data() + i * 320, 320, i * 40);
        }
        // The file can be read only after this: closing is what completes it.
        EXPECT_GT(Md_Mp4Muxer_CloseFile(id), 0);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static TempDir *dir_;
    static std::string ours_;
};

TempDir *Mp4DemuxerTest::dir_ = nullptr;
std::string Mp4DemuxerTest::ours_;

// Our file, an ffmpeg High-profile file with B-frames (its avcC ends in extension bytes) and an ffmpeg H.265 file
// (sets only in hvcC, with an SEI array): the Annex-B dump decodes to the MP4's own pictures, AAC with its ADTS
// headers to the MP4's own samples.
TEST_F(Mp4DemuxerTest, DumpsDecodeToTheFilesOwnPicturesAndSamples) {
    std::string high = dir_->File("high.mp4");
    kesta_test::Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x480:rate=25:duration=2 -f lavfi -i "
                    "sine=frequency=440:sample_rate=16000:duration=2 -c:v libx264 -profile:v high -c:a aac '" +
                    high + "'");
    std::string hevc = dir_->File("hevc.mp4");
    kesta_test::Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x480:rate=25:duration=2 -c:v libx265 "
                    "-x265-params log-level=none '" + hevc + "'");
    // audio says whether the AAC comparison applies; the H.265 file is made without a sound track.
    struct Case {
        std::string path;
        uint32_t codec;
        bool audio;
    } cases[] = {{ours_, MD_MP4_CODEC_H264, true}, {high, MD_MP4_CODEC_H264, true}, {hevc, MD_MP4_CODEC_H265, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        int bad = 0;
        std::vector<Frame> frames = ReadAll(c.path, &bad);
        EXPECT_EQ(0, bad);
        Bytes video, audio;
        int keys = 0;
        for (const Frame &f : frames) {
            // Units are appended in reading order, which gives one elementary stream for each kind
            // that ffmpeg can open without the MP4 around it.
            Bytes &dst = f.kind == 1 ? video : audio;
            dst.insert(dst.end(), f.data.begin(), f.data.end());
            if (f.kind == 1 && f.key) {
                ++keys;
                // key frames begin with their parameter sets, each behind a 4-byte start code
                ASSERT_GE(f.data.size(), 5u);
                EXPECT_EQ(0, memcmp(f.data.data(), "\0\0\0\1", 4));
                // The byte after the start code is the NAL header. H.264 keeps the type in the low
                // five bits (0x67 & 0x1F = 7, an SPS), H.265 in the six bits above the lowest
                // (0x40 >> 1 = 32, a VPS).
                uint8_t head = f.data[4];
                EXPECT_TRUE(c.codec == MD_MP4_CODEC_H264 ? (head & 0x1F) == 7 : ((head >> 1) & 0x3F) == 32)
                    << int(head);
            }
            if (f.kind == 2) {
                ASSERT_GE(f.data.size(), 7u);
                EXPECT_EQ(0xFF, f.data[0]);
                // The ADTS length is 13 bits spread over bytes 3 to 5 and counts the header too. A
                // 300-byte frame has 0 in the two bits of byte 3, 37 in byte 4 and 4 in the top of
                // byte 5: 37 x 8 + 4 = 300.
                EXPECT_EQ(f.data.size(), ((f.data[3] & 3u) << 11) | (f.data[4] << 3) | (f.data[5] >> 5));
            }
        }
        // Without a key frame the checks on parameter sets above would never have run.
        EXPECT_GE(keys, 1);
        std::string es = dir_->Write("dump.es", video);
        std::string aac = dir_->Write("dump.aac", audio);
        std::string want = HashColumn("ffmpeg -nostdin -v error -i '" + c.path + "' -map 0:v");
        // Two commands that both fail would give equal empty lists, so the reference must hold
        // something before it is compared.
        EXPECT_FALSE(want.empty());
        EXPECT_EQ(want, HashColumn("ffmpeg -nostdin -v error -i '" + es + "'"));
        if (c.audio) {
            // The MP4's edit list would make ffmpeg drop the encoder's priming samples. An ADTS
            // stream has no such list, so the PCM would differ in length unless it is ignored
            // here.
            Bytes want_pcm = kesta_test::Run("ffmpeg -nostdin -v error -ignore_editlist 1 -i '" + c.path +
                                             "' -map 0:a -f s16le -");
            Bytes got_pcm = kesta_test::Run("ffmpeg -nostdin -v error -i '" + aac + "' -f s16le -");
            EXPECT_FALSE(want_pcm.empty());
            EXPECT_TRUE(want_pcm == got_pcm) << want_pcm.size() << " " << got_pcm.size();
        }
    }
    uint32_t ms = 0, w = 0, h = 0, codec = 0;
    // This call takes a path and needs no open task. The file holds 2 s, hence 2000 ms, and 4 is
    // the number it gives for H.265.
    EXPECT_EQ(0, Md_Mp4DeMuxer_GetTotalTime(hevc.c_str(), &ms, &w, &h, &codec));
    EXPECT_EQ(2000u, ms);
    EXPECT_EQ(640u, w);
    EXPECT_EQ(480u, h);
    EXPECT_EQ(4u, codec);
}

TEST_F(Mp4DemuxerTest, SeeksLandOnTheFirstKeyFrameAtOrAfterTheTime) {
    uint32_t size = 0;
    uint32_t id = Md_Mp4DeMuxer_OpenFile(ours_.c_str(), &size);
    ASSERT_NE(0u, id);
    Bytes buf(size);
    // Key frames lie 1000 ms apart. From 1 ms the one at 0 is already past, so 1000 follows; 1000
    // itself counts as reached; 2500 goes on to 3000. Past the end there is no later key frame and
    // the last one, 3000, is used.
    struct Case {
        uint32_t seek_ms, want_ms;
    } cases[] = {{0, 0}, {1, 1000}, {1000, 1000}, {2500, 3000}, {99999, 3000}};
    for (const Case &c : cases) {
        ASSERT_EQ(0, Md_Mp4DeMuxer_SeekFile(id, c.seek_ms));
        uint32_t count, lens[MD_MP4_READ_UNITS], kind = 0, time = 0, offset, key = 0;
        // The first read after a seek must give the video key frame, although the file has audio
        // with the same time stamp.
        ASSERT_EQ(1, Md_Mp4DeMuxer_ReadFrame(id, buf.data(), &count, lens, &kind, &time, &offset, &key));
        EXPECT_EQ(1u, kind) << c.seek_ms;
        EXPECT_EQ(1u, key) << c.seek_ms;
        EXPECT_EQ(c.want_ms, time) << c.seek_ms;
    }
    uint32_t codec = 0, rate = 0, chans = 0;
    // The audio went in as A-law at 8000 Hz, but the writer converts it, so the track is described
    // with the converted codec and rate.
    ASSERT_EQ(0, Md_Mp4DeMuxer_GetAudioDes(id, &codec, &rate, &chans));
    EXPECT_EQ(8u, codec);
    EXPECT_EQ(11025u, rate);
    EXPECT_EQ(1u, chans);
    EXPECT_EQ(0, Md_Mp4DeMuxer_CloseFile(id));
    // A closed id is refused, and opening the same file again gives another id, so a stale one
    // doesn't reach the new task.
    EXPECT_EQ(-1, Md_Mp4DeMuxer_SeekFile(id, 0));
    uint32_t again = Md_Mp4DeMuxer_OpenFile(ours_.c_str(), &size);
    EXPECT_NE(id, again);
    Md_Mp4DeMuxer_CloseFile(again);
}

TEST_F(Mp4DemuxerTest, JpegAndRawAlawTracksReadBack) {
    std::string mjpeg = kesta_test::MakeStream(*dir_, "v.mjpeg", "testsrc2=size=320x240:rate=25:duration=2",
                                               "-c:v mjpeg -f mjpeg");
    std::vector<Bytes> pics = kesta_test::SplitPackets(kesta_test::ReadFile(mjpeg), "mjpeg");
    std::string out = dir_->File("jpeg.mp4");
    uint32_t id = Md_Mp4Muxer_OpenFile(out.c_str(), MD_MP4_MODE_JPEG, 320, 240);
    // An allocator that gives no converter makes the writer store the A-law as it comes, which is
    // the kind of track this test needs.
    Md_Mp4Muxer_SetConverterAlloc([](unsigned, unsigned, unsigned, unsigned, unsigned) -> ST_KESTA_G711_AAC * {
        return nullptr;
    });
    Md_Mp4Muxer_SetAudioType(id, MD_MP4_AUDIO_ALAW, 8000);
    // The content of the audio is never compared below, only its codec and rate, so one repeated
    // byte is enough.
    Bytes alaw(320, 0xD5);
    for (size_t i = 0; i < pics.size(); ++i) {
        Md_Mp4Muxer_VideoWrite(id, pics[i].data(), pics[i].size(), i * 40);
        Md_Mp4Muxer_AudioWrite(id, alaw.data(), alaw.size(), i * 40);
    }
    // The allocator is set without a task id and so is shared; left in place it would change the
    // audio of files written by later tests.
    Md_Mp4Muxer_SetConverterAlloc(nullptr);
    ASSERT_GT(Md_Mp4Muxer_CloseFile(id), 0);
    std::vector<uint32_t> keys;
    int video = 0;
    for (const Frame &f : ReadAll(out)) {
        if (f.kind != 1) continue;
        // Only key frames whose index is a multiple of 20 are gathered: of the 50 pictures these
        // are 0, 20 and 40, and each of them has to be marked as key.
        if (f.key && video % 20 == 0) keys.push_back(video);
        ++video;
    }
    EXPECT_EQ(50, video);
    EXPECT_EQ((std::vector<uint32_t>{0, 20, 40}), keys);
    uint32_t size = 0;
    id = Md_Mp4DeMuxer_OpenFile(out.c_str(), &size);
    uint32_t codec = 0, rate = 0, chans = 0, w = 0, h = 0;
    // Codec 2 at the original 8000 Hz shows that the A-law was stored unconverted; the converted
    // track of the shared file reads as 8 at 11025.
    ASSERT_EQ(0, Md_Mp4DeMuxer_GetAudioDes(id, &codec, &rate, &chans));
    EXPECT_EQ(2u, codec);
    EXPECT_EQ(8000u, rate);
    ASSERT_EQ(0, Md_Mp4DeMuxer_GetVideoDes(id, &codec, &w, &h));
    EXPECT_EQ(1u, codec);
    EXPECT_EQ(320u, w);
    Md_Mp4DeMuxer_CloseFile(id);
}

// Wraps a body in an MP4 box: a 32-bit big-endian size that includes the 8 header bytes, then the
// four-letter type. A 300-byte body gives 308 = 0x134, written as 00 00 01 34. Boxes are nested by
// passing one as the body of another.
Bytes Box(const char *type, const Bytes &body) {
    Bytes b(8 + body.size());
    uint32_t n = static_cast<uint32_t>(b.size());
    b[0] = n >> 24;
    b[1] = n >> 16;
    b[2] = n >> 8;
    b[3] = n;
    memcpy(&b[4], type, 4);
    std::copy(body.begin(), body.end(), b.begin() + 8);
    return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// MP4 fields are big-endian whatever the host is, so the bytes are shifted out one by one: 600 =
// 0x258 becomes 00 00 02 58.
Bytes U32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// A one-track JPEG file by hand, with its tables given.
Bytes HandMade(const Bytes &stsc, const Bytes &stsz, const Bytes &stco, uint32_t mvhd_scale, uint32_t mvhd_dur) {
    // The sample entry's body is 24 + 4 + 50 = 78 bytes, with the picture size as two 16-bit
    // values in the middle: 0x0140 = 320 and 0x00F0 = 240.
    Bytes entry = Cat({Bytes(24, 0), {0x01, 0x40, 0x00, 0xF0}, Bytes(50, 0)});
    // stts gives 3 samples of 600 ticks each, which agrees with the 1800 ticks at 600 a second in
    // mdhd: 3 s.
    Bytes stbl = Box("stbl", Cat({Box("stsd", Cat({U32(0), U32(1), Box("mp4v", entry)})),
                                  Box("stts", Cat({U32(0), U32(1), U32(3), U32(600)})), stsc, stsz, stco}));
    Bytes mdia = Box("mdia", Cat({Box("mdhd", Cat({U32(0), U32(0), U32(0), U32(600), U32(1800), U32(0)})),
                                  Box("hdlr", Cat({U32(0), U32(0), {'v', 'i', 'd', 'e'}, Bytes(13, 0)})),
                                  Box("minf", stbl)}));
    Bytes mvhd = Box("mvhd", Cat({U32(0), U32(0), U32(0), U32(mvhd_scale), U32(mvhd_dur), Bytes(80, 0)}));
    // ftyp takes 8 + 8 = 16 bytes and mdat's header 8 more, so sample data starts at offset 24.
    // Three samples of 100 bytes fill the 300 exactly, at 24, 124 and 224.
    Bytes mdat = Box("mdat", Bytes(300, 0xAB));
    Bytes ftyp = Box("ftyp", {'i', 's', 'o', 'm', 0, 0, 0, 1});
    // moov comes last so that tables of any length leave the chunk offsets unchanged.
    return Cat({ftyp, mdat, Box("moov", Cat({mvhd, Box("trak", mdia)}))});
}

TEST_F(Mp4DemuxerTest, HandMadeFilesGiveTheirLengthOrAreRefused) {
    // One run starting at chunk 1 with one sample per chunk. In stsz below, the common size 0
    // means that each sample has its own entry.
    Bytes good_stsc = Box("stsc", Cat({U32(0), U32(1), U32(1), U32(1), U32(1)}));
    Bytes good_stsz = Box("stsz", Cat({U32(0), U32(0), U32(3), U32(100), U32(100), U32(100)}));
    Bytes good_stco = Box("stco", Cat({U32(0), U32(3), U32(24), U32(124), U32(224)}));
    std::string path = dir_->Write("hand.mp4", HandMade(good_stsc, good_stsz, good_stco, 600, 1800));
    uint32_t ms = 0, w = 0, h = 0, codec = 0;
    EXPECT_EQ(0, Md_Mp4DeMuxer_GetTotalTime(path.c_str(), &ms, &w, &h, &codec));
    // The length comes from the header: 1800 ticks / 600 per second = 3 s.
    EXPECT_EQ(3000u, ms);
    EXPECT_EQ(320u, w);
    EXPECT_EQ(240u, h);
    EXPECT_EQ(1u, codec);
    EXPECT_EQ(3u, ReadAll(path).size());

    // Each case damages one part of the tables or all their counts, and samples says how many
    // frames must still be readable.
    struct Case {
        const char *name;
        Bytes stsc, stsz, stco;
        size_t samples; /* 0: the open fails */
    } cases[] = {
        {"stsc first chunk 0", Box("stsc", Cat({U32(0), U32(1), U32(0), U32(1), U32(1)})), good_stsz, good_stco, 0},
        {"stsc going back", Box("stsc", Cat({U32(0), U32(2), U32(1), U32(1), U32(1), U32(1), U32(2), U32(1)})),
         good_stsz, good_stco, 3},
        {"counts above capacity", Box("stsc", Cat({U32(0), U32(0xFFFFFFF), U32(1), U32(1), U32(1)})),
         Box("stsz", Cat({U32(0), U32(0), U32(0xFFFFFFFF), U32(100), U32(100), U32(100)})),
         Box("stco", Cat({U32(0), U32(0x7FFFFFFF), U32(24), U32(124), U32(224)})), 3},
        {"offset past the end", good_stsc, good_stsz, Box("stco", Cat({U32(0), U32(3), U32(24), U32(124), U32(9000)})),
         2},
        {"size past the end", good_stsc, Box("stsz", Cat({U32(0), U32(0), U32(3), U32(100), U32(100), U32(0x7FFFFFFF)})),
         good_stco, 2},
    };
    for (const Case &c : cases) {
        // The header stays the same for all cases, so a different result can only come from the
        // three tables.
        std::string p = dir_->Write("bad.mp4", HandMade(c.stsc, c.stsz, c.stco, 600, 1800));
        uint32_t size = 0;
        uint32_t id = Md_Mp4DeMuxer_OpenFile(p.c_str(), &size);
        if (c.samples == 0) {
            EXPECT_EQ(0u, id) << c.name;
            continue;
        }
        EXPECT_NE(0u, id) << c.name;
        Md_Mp4DeMuxer_CloseFile(id);
        // The counts far above what a box holds still give the 3 samples really listed. A single
        // entry pointing outside the file costs just that sample: 2 of 3 remain. ReadAll passes
        // over refused reads, so only good frames are counted.
        EXPECT_EQ(c.samples, ReadAll(p).size()) << c.name;
    }

    // A file whose writer never closed it: mdat of size 0 and no moov.
    Bytes unclosed = Cat({Box("ftyp", {'i', 's', 'o', 'm', 0, 0, 0, 1}), U32(0), {'m', 'd', 'a', 't'},
                          Bytes(500, 1)});
    uint32_t size = 0;
    EXPECT_EQ(0u, Md_Mp4DeMuxer_OpenFile(dir_->Write("open.mp4", unclosed).c_str(), &size));
    EXPECT_EQ(0u, Md_Mp4DeMuxer_OpenFile(dir_->File("missing.mp4").c_str(), &size));
    // The two calls report failure differently: an open gives id 0, this one -1.
    EXPECT_EQ(-1, Md_Mp4DeMuxer_GetTotalTime(dir_->File("missing.mp4").c_str(), &ms, &w, &h, &codec));
}

// The first frame export copies the video's first sample as stored, where ffprobe places that packet; a buffer too
// small for it, a missing file and NULL arguments are refused.
TEST_F(Mp4DemuxerTest, FirstFrameIsTheFirstStoredSampleWhereFfprobeFindsIt) {
    const std::string sizes = mediafile_test::Probe(ours_, "v:0", "packet=size", false);
    const std::string poss = mediafile_test::Probe(ours_, "v:0", "packet=pos", false);
    // ffprobe prints one line for each packet, so the text up to the first newline belongs to the
    // first one.
    const size_t size = std::stoul(sizes.substr(0, sizes.find('\n')));
    const size_t pos = std::stoul(poss.substr(0, poss.find('\n')));
    const Bytes file = kesta_test::ReadFile(ours_);
    // Keeps the memcmp below inside the file's bytes should the probed numbers not fit them.
    ASSERT_LE(pos + size, file.size());
    // The buffer is larger than the sample, so success doesn't depend on an exact fit; the call
    // with size - 1 below shows that one byte too few is refused.
    std::vector<char> buf(size + 16, 0);
    ASSERT_EQ(0, NQ_GetLocalFileFirstFrame(ours_.c_str(), static_cast<int>(buf.size()), buf.data()));
    EXPECT_EQ(0, std::memcmp(buf.data(), file.data() + pos, size)) << "the bytes ffprobe gives as the first packet";
    EXPECT_EQ(-1, NQ_GetLocalFileFirstFrame(ours_.c_str(), static_cast<int>(size) - 1, buf.data()));
    EXPECT_EQ(-1, NQ_GetLocalFileFirstFrame(dir_->File("missing.mp4").c_str(), 100, buf.data()));
    EXPECT_EQ(-1, NQ_GetLocalFileFirstFrame(nullptr, 100, buf.data()));
    EXPECT_EQ(-1, NQ_GetLocalFileFirstFrame(ours_.c_str(), 100, nullptr));
}

// A sample of 40 units: every prefix becomes a start code, the 32nd length covers the rest.
TEST_F(Mp4DemuxerTest, ASampleOfMoreThan32UnitsKeepsItsWholeLength) {
    // The writer takes at most 32 units a frame, so the file is ffmpeg's own copy.
    mediafile_test::MakeH264(*dir_, "s.h264", 1, "-s 1280x720 -slices 40");
    // 40 slices need the larger picture: 720 / 16 = 45 rows of macroblocks leave at least one row
    // for each slice, where 480 / 16 = 30 would not.
    std::string out = dir_->File("slices.mp4");
    kesta_test::Run("ffmpeg -nostdin -v error -y -f h264 -i '" + dir_->File("s.h264") + "' -c copy '" + out + "'");
    for (const Frame &f : ReadAll(out)) {
        if (f.kind != 1) continue;
        uint32_t total = 0;
        for (uint32_t l : f.lens) total += l;
        EXPECT_LE(f.lens.size(), 32u);
        EXPECT_EQ(f.data.size(), total);
        size_t starts = 0;
        // H.264 escapes this pattern inside a unit, so each match is a real start code. ReadAll
        // cut data by the sum of the lengths; if the 32nd covered just its own unit, 32 would be
        // found here and not 40. Writing i + 4 <= size avoids an unsigned underflow on short data.
        for (size_t i = 0; i + 4 <= f.data.size(); ++i) starts += memcmp(&f.data[i], "\0\0\0\1", 4) == 0;
        EXPECT_GE(starts, 40u);
    }
    EXPECT_EQ(HashColumn("ffmpeg -nostdin -v error -i '" + out + "'"),
              HashColumn("ffmpeg -nostdin -v error -i '" + dir_->File("s.h264") + "'"));
}

// Random mutations of real files: the reader gives only its own codes and never reads outside a table or buffer.
TEST_F(Mp4DemuxerTest, MutatedFilesGiveOnlyTheReadersCodes) {
    Bytes seed = kesta_test::ReadFile(ours_);
    // A fixed seed makes a failing round repeat with the same bytes.
    std::mt19937 gen(22);
    int opened = 0;
    for (int round = 0; round < 1000; ++round) {
        Bytes m = seed;
        /* mutate inside moov mostly: it sits at the end */
        for (int k = 0; k < 8; ++k) {
            // Picks one of the last 9000 bytes, or of the whole file if it is shorter: the
            // remainder 0 hits the last byte, 8999 the one farthest forward.
            size_t at = m.size() - 1 - gen() % std::min<size_t>(m.size(), 9000);
            m[at] = static_cast<uint8_t>(gen());
        }
        std::string p = dir_->Write("mut.mp4", m);
        uint32_t size = 0;
        uint32_t id = Md_Mp4DeMuxer_OpenFile(p.c_str(), &size);
        if (id == 0) continue;
        ++opened;
        Bytes buf(size);
        uint32_t count, lens[MD_MP4_READ_UNITS], kind, time, offset, key;
        int r, reads = 0;
        // The limit on reads ends the round even if a damaged table claims an enormous number of
        // samples.
        while ((r = Md_Mp4DeMuxer_ReadFrame(id, buf.data(), &count, lens, &kind, &time, &offset, &key)) != 0 &&
               reads < 100000) {
            ASSERT_TRUE(r == 1 || r == -2) << r;
            // Lengths and offset are checked only after a result of 1. The sum is 64 bits wide, so
            // large damaged lengths can't wrap round and pass the comparison with size.
            if (r == 1) {
                uint64_t total = 0;
                for (uint32_t u = 0; u < count; ++u) total += lens[u];
                ASSERT_LE(offset + total, size);
            }
            ++reads;
        }
        // Whether the seek succeeds depends on the damage, so its result isn't checked; it has to
        // survive the damaged tables.
        Md_Mp4DeMuxer_SeekFile(id, gen() % 5000);
        Md_Mp4DeMuxer_CloseFile(id);
    }
    // Rounds refused at the open test nothing further, so enough of the 1000 must get through to
    // the reads.
    EXPECT_GT(opened, 100);
}

}  // namespace
