// The decoder, scaler and resampler front ends, judged by the ffmpeg program on streams it made.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kesta.h"
#include "media_fixture.h"

namespace kesta_test {
namespace {

// Entry i of md5s and codes describes the i-th picture that came out, not the i-th packet, since
// packets without a picture add nothing. Pictures follows the same index but stays empty unless
// asked for, and width and height hold the last picture's size.
struct Decoded {
    std::vector<std::string> md5s;
    std::vector<Bytes> pictures;  // packed I420, kept when asked
    std::vector<int> codes;
    int width = 0;
    int height = 0;
};

// Feeds one packet per call and hashes or packs the planes before the next call, so nothing here
// relies on plane memory outliving a later decode. The decoder is not flushed at the end, so
// pictures it still holds for reordering are missing from the result; callers have to allow for
// that.
Decoded DecodeAll(ST_KESTA_AV_DECODER *dec, const std::vector<Bytes> &packets, bool keep) {
    Decoded out;
    for (const Bytes &p : packets) {
        unsigned char *planes[3] = {};
        int lines[3] = {};
        int w = 0, h = 0, fmt = 0;
        int rc = Kesta_Ffmpeg_Video_DecodeFrame(dec, p.data(), static_cast<unsigned>(p.size()), planes, lines, &w, &h,
                                                &fmt);
        if (rc == -5) {
            continue;  // the decoder holds the picture back (B-frames); it comes with a later call
        }
        // A decoded packet is reported by its full size, so a partly consumed one fails here. The
        // check does not stop the loop, and the function returns a value, which rules out the
        // ASSERT macros.
        EXPECT_EQ(rc, static_cast<int>(p.size()));
        // Zero and the other negative codes bring no picture, so the planes must not be hashed.
        if (rc <= 0) {
            continue;
        }
        out.width = w;
        out.height = h;
        out.codes.push_back(fmt);
        out.md5s.push_back(PackedMd5(planes, lines, w, h));
        if (keep) {
            out.pictures.push_back(PackI420(planes, lines, w, h));
        }
    }
    return out;
}

// One generated stream and how to read it back: type is the number given to the decoder allocator,
// parser tells SplitPackets how to cut the file, and args holds the encoder and container options
// for ffmpeg.
struct VideoCase {
    const char *name;
    unsigned type;
    const char *parser;
    const char *size;
    const char *args;
    int frames;
    size_t held_back;  // pictures a decoder with reordering still holds at the end of the stream
};

class VideoDecode : public ::testing::TestWithParam<VideoCase> {};

TEST_P(VideoDecode, PlanesMatchFfmpegFrameMd5) {
    const VideoCase &c = GetParam();
    TempDir dir;
    // The frame limit goes before the case's own options, giving for example "-frames:v 30 -c:v
    // libx264 ..." for the first case.
    std::string path = MakeStream(dir, c.name, std::string("testsrc2=size=") + c.size + ":rate=25",
                                  std::string("-frames:v ") + std::to_string(c.frames) + " " + c.args);
    std::vector<std::string> want = FrameMd5s(path);
    // Checks the reference itself first: if ffmpeg made or read fewer frames than asked, the
    // comparison below would prove little.
    ASSERT_EQ(want.size(), static_cast<size_t>(c.frames));
    ST_KESTA_AV_DECODER *dec = Kesta_Ffmpeg_Video_DecoderAlloc(c.type);
    ASSERT_NE(dec, nullptr);
    Decoded got = DecodeAll(dec, SplitPackets(ReadFile(path), c.parser), false);
    // Written as a sum so that the unsigned sizes cannot wrap below zero. For hevc, 30 frames with
    // 8 held back accepts 22 to 30 pictures; with 0 held back the two bounds demand the exact
    // count.
    ASSERT_GE(got.md5s.size() + c.held_back, want.size());
    ASSERT_LE(got.md5s.size(), want.size());
    // Runs over what was decoded, which the bound above keeps within want. Picture i must equal
    // frame i, so only the tail of the stream may be missing, not a picture in the middle.
    for (size_t i = 0; i < got.md5s.size(); ++i) {
        EXPECT_EQ(got.md5s[i], want[i]) << "frame " << i;
        EXPECT_EQ(got.codes[i], 1) << "frame " << i;
    }
    EXPECT_EQ(Kesta_Ffmpeg_Video_DecoderFree(dec), 1);
}

// With -bf 0 the encoder makes no B-frames, so each packet yields its picture at once and nothing
// is held back; the hevc case leaves them on and needs the allowance. The case name becomes part
// of the test name, where gtest takes only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Codecs, VideoDecode,
    ::testing::Values(
        VideoCase{"h264_720p", 1, "h264", "1280x720", "-c:v libx264 -bf 0 -g 25 -f h264", 30, 0},
        VideoCase{"h264_1080p", 1, "h264", "1920x1080", "-c:v libx264 -bf 0 -g 25 -f h264", 10, 0},
        VideoCase{"hevc", 3, "hevc", "1280x720",
                  "-c:v libx265 -x265-params keyint=25:open-gop=0:log-level=error -f hevc", 30, 8},
        VideoCase{"mpeg4", 2, "mpeg4", "640x480", "-c:v mpeg4 -bf 0 -g 25 -f m4v", 30, 0},
        VideoCase{"mjpeg", 4, "mjpeg", "640x480", "-c:v mjpeg -pix_fmt yuvj420p -f mjpeg", 10, 0}),
    [](const ::testing::TestParamInfo<VideoCase> &info) { return std::string(info.param.name); });

// Pictures outside the code table (4:2:2 Motion JPEG, 10-bit HEVC) come out as 8-bit 4:2:0 planes, close to
// what ffmpeg's own conversion gives.
TEST(VideoDecode, OtherFormatsConvertToYuv420) {
    struct Case {
        const char *name;
        unsigned type;
        const char *parser;
        const char *args;
    };
    // B-frames are off in the HEVC case, so ten packets must give exactly ten pictures without a
    // held-back allowance.
    const Case cases[] = {
        {"mjpeg422", 4, "mjpeg", "-c:v mjpeg -pix_fmt yuvj422p -f mjpeg"},
        {"hevc10", 3, "hevc",
         "-c:v libx265 -pix_fmt yuv420p10le -x265-params keyint=25:open-gop=0:bframes=0:log-level=error -f hevc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = MakeStream(dir, c.name, "testsrc2=size=640x360:rate=25", std::string("-frames:v 10 ") + c.args);
        // Run is qualified because a test body is a member function of a class derived from
        // testing::Test, whose own Run would otherwise be found first.
        Bytes ref = kesta_test::Run("ffmpeg -nostdin -v error -i '" + path +
                        "' -sws_flags fast_bilinear -pix_fmt yuv420p -f rawvideo -");
        ST_KESTA_AV_DECODER *dec = Kesta_Ffmpeg_Video_DecoderAlloc(c.type);
        ASSERT_NE(dec, nullptr);
        Decoded got = DecodeAll(dec, SplitPackets(ReadFile(path), c.parser), true);
        // Packed 4:2:0 size: 230400 luma bytes plus two chroma planes of 57600 each, 345600 in
        // all.
        const size_t frame = 640 * 360 * 3 / 2;
        ASSERT_EQ(got.pictures.size(), 10u);
        ASSERT_EQ(ref.size(), frame * 10);
        for (size_t i = 0; i < got.pictures.size(); ++i) {
            EXPECT_EQ(got.codes[i], 1);
            ASSERT_EQ(got.pictures[i].size(), frame);
            // Both sides convert the pixel format, so closeness is asked for rather than equal
            // bytes.
            EXPECT_GT(Psnr8(got.pictures[i].data(), ref.data() + i * frame, frame), 40.0) << "frame " << i;
        }
        Kesta_Ffmpeg_Video_DecoderFree(dec);
    }
}

TEST(VideoDecode, BadInputAndHandles) {
    // The library reports refusals on stdout, and the exact wording is part of what is checked.
    // Each capture must be fetched before another one starts.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Kesta_Ffmpeg_Video_DecoderAlloc(5), nullptr);
    EXPECT_EQ(Kesta_Ffmpeg_Video_DecoderAllocEx("no_such_decoder_name"), nullptr);
    EXPECT_EQ(Kesta_Ffmpeg_Video_DecoderAllocEx("aac"), nullptr);  // an audio decoder is no video decoder
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("not support, uiVideoType[5]\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("not find AVCodec, uiVideoType[no_such_decoder_name]\n"), std::string::npos);

    ST_KESTA_AV_DECODER *dec = Kesta_Ffmpeg_Video_DecoderAllocEx("h264");
    ASSERT_NE(dec, nullptr);
    // As long as the largest size passed below, so the claimed length is true even for the call
    // that is expected to be refused for its size.
    std::vector<unsigned char> big(2048001, 0);
    unsigned char *planes[3];
    int lines[3];
    // Code -4 stands for bad input on a good handle: an empty packet, one that is too large, or
    // null data. A bad handle gives -1 instead.
    EXPECT_EQ(Kesta_Ffmpeg_Video_DecodeFrame(dec, big.data(), 0, planes, lines, nullptr, nullptr, nullptr), -4);
    EXPECT_EQ(Kesta_Ffmpeg_Video_DecodeFrame(dec, big.data(), 2048001, planes, lines, nullptr, nullptr, nullptr), -4);
    EXPECT_EQ(Kesta_Ffmpeg_Video_DecodeFrame(dec, nullptr, 10, planes, lines, nullptr, nullptr, nullptr), -4);
    // An audio call refuses a video handle.
    EXPECT_EQ(Kesta_Ffmpeg_Audio_DecodeFrame(dec, big.data(), 10, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    // The refused free must leave the decoder alive, which the successful video free on the next
    // line confirms.
    EXPECT_EQ(Kesta_Ffmpeg_Audio_DecoderFree(dec), -1);
    EXPECT_EQ(Kesta_Ffmpeg_Video_DecoderFree(dec), 1);
    // The freed handle is refused without its memory being read (the registry answers first).
    EXPECT_EQ(Kesta_Ffmpeg_Video_DecodeFrame(dec, big.data(), 100, planes, lines, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(Kesta_Ffmpeg_Video_DecoderFree(dec), -1);
    EXPECT_EQ(Kesta_Ffmpeg_Video_DecoderFree(nullptr), -1);
    // The address of a local is readable memory that was not handed out as a handle, so it must be
    // turned down like the freed and null ones.
    int local = 0;
    EXPECT_EQ(Kesta_Ffmpeg_Video_DecoderFree(reinterpret_cast<ST_KESTA_AV_DECODER *>(&local)), -1);
}

// Garbage between frames costs at most the pictures up to the next key frame; the same stream fed again decodes
// to the same pictures.
TEST(VideoDecode, CorruptPacketLeavesDecoderUsable) {
    TempDir dir;
    std::string path = MakeStream(dir, "s.h264", "testsrc2=size=320x240:rate=25",
                                  "-frames:v 25 -c:v libx264 -bf 0 -g 25 -f h264");
    std::vector<std::string> want = FrameMd5s(path);
    std::vector<Bytes> packets = SplitPackets(ReadFile(path), "h264");
    ST_KESTA_AV_DECODER *dec = Kesta_Ffmpeg_Video_DecoderAlloc(1);
    ASSERT_NE(dec, nullptr);
    // Puts the decoder in mid-stream, with reference pictures in place, before the junk arrives;
    // the output itself is not needed.
    DecodeAll(dec, std::vector<Bytes>(packets.begin(), packets.begin() + 5), false);
    // Capturing here only keeps decoder messages out of the test log; the text is dropped.
    testing::internal::CaptureStdout();
    Bytes junk = RandomBytes(3000, 7);
    // Bytes 0, 0, 1 are the H.264 start code, and 0x65 & 0x1F is 5, the unit type of an IDR slice,
    // so the junk gets past the framing and reaches slice decoding.
    junk[0] = 0, junk[1] = 0, junk[2] = 1, junk[3] = 0x65;  // looks like a slice of a key frame
    unsigned char *planes[3];
    int lines[3];
    int rc = Kesta_Ffmpeg_Video_DecodeFrame(dec, junk.data(), static_cast<unsigned>(junk.size()), planes, lines,
                                            nullptr, nullptr, nullptr);
    testing::internal::GetCapturedStdout();
    // What the decoder makes of the junk is left open: no picture, a picture held back, or the
    // whole packet consumed. The real demand is the full match after it, which works because the
    // stream is fed again from its opening key frame.
    EXPECT_TRUE(rc == 0 || rc == -5 || rc == 3000) << rc;
    Decoded again = DecodeAll(dec, packets, false);
    ASSERT_EQ(again.md5s.size(), want.size());
    EXPECT_EQ(again.md5s, want);
    Kesta_Ffmpeg_Video_DecoderFree(dec);
}

TEST(VideoScale, FullHdToQuarterMatchesFfmpeg) {
    TempDir dir;
    std::string path = MakeStream(dir, "s.h264", "testsrc2=size=1920x1080:rate=25",
                                  "-frames:v 5 -c:v libx264 -bf 0 -g 25 -f h264");
    Bytes ref = kesta_test::Run("ffmpeg -nostdin -v error -i '" + path +
                    "' -sws_flags fast_bilinear -s 640x360 -pix_fmt yuv420p -f rawvideo -");
    const size_t frame = 640 * 360 * 3 / 2;
    ASSERT_EQ(ref.size(), 5 * frame);
    ST_KESTA_AV_DECODER *dec = Kesta_Ffmpeg_Video_DecoderAlloc(1);
    ST_KESTA_AV_SCALER *sc = Kesta_Ffmpeg_Video_ScaleAlloc(1920, 1080, 1, 640, 360, 1);
    ASSERT_NE(dec, nullptr);
    ASSERT_NE(sc, nullptr);
    Bytes target(frame);
    // The three planes lie back to back in one buffer: luma at 0, the first chroma plane at 230400
    // and the second at 288000, ending at 345600.
    unsigned char *dst[3] = {target.data(), target.data() + 640 * 360, target.data() + 640 * 360 * 5 / 4};
    const int dst_lines[3] = {640, 320, 320};
    int n = 0;
    for (const Bytes &p : SplitPackets(ReadFile(path), "h264")) {
        unsigned char *planes[3];
        int lines[3];
        // Must stop the test on failure, because planes and lines are uninitialised until a
        // picture arrives. The stream has no B-frames, so each packet is expected to give one.
        ASSERT_GT(Kesta_Ffmpeg_Video_DecodeFrame(dec, p.data(), static_cast<unsigned>(p.size()), planes, lines, nullptr,
                                                 nullptr, nullptr),
                  0);
        const unsigned char *const src[3] = {planes[0], planes[1], planes[2]};
        // The return value is the number of output rows, here the full target height.
        EXPECT_EQ(Kesta_Ffmpeg_Video_ScaleFrame(sc, src, lines, dst, dst_lines), 360);
        // The target is overwritten on each round, so it is compared at once with the n-th frame
        // of the reference.
        EXPECT_GT(Psnr8(target.data(), ref.data() + n * frame, frame), 40.0) << "picture " << n;
        ++n;
    }
    EXPECT_EQ(n, 5);
    EXPECT_EQ(Kesta_Ffmpeg_Video_ScaleFree(sc), 1);
    EXPECT_EQ(Kesta_Ffmpeg_Video_ScaleFree(sc), -1);
    EXPECT_EQ(Kesta_Ffmpeg_Audio_ScaleFree(reinterpret_cast<ST_KESTA_AV_SCALER *>(dec)), -1);
    Kesta_Ffmpeg_Video_DecoderFree(dec);

    testing::internal::CaptureStdout();
    // An unknown pixel format is reported but still yields a scaler, whereas a zero width, tried
    // last, yields null.
    ST_KESTA_AV_SCALER *fallback = Kesta_Ffmpeg_Video_ScaleAlloc(64, 64, 99, 32, 32, 1);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(fallback, nullptr);
    EXPECT_NE(printed.find("not support, uiPixFmt[99]\n"), std::string::npos);
    Kesta_Ffmpeg_Video_ScaleFree(fallback);
    EXPECT_EQ(Kesta_Ffmpeg_Video_ScaleAlloc(0, 64, 1, 32, 32, 1), nullptr);
}

// Decodes every packet and takes the samples through the resampler to S16 at the given layout and rate.
std::vector<short> DecodeAudio(const std::string &path, int type, const char *parser, int dst_channels, int dst_rate) {
    std::vector<short> pcm;
    ST_KESTA_AV_DECODER *dec = Kesta_Ffmpeg_Audio_DecoderAlloc(type);
    EXPECT_NE(dec, nullptr);
    // Created only once the first samples arrive, since the source layout, format and rate come
    // from the decoder. The later blocks go through the same resampler, so the stream must keep
    // these values.
    ST_KESTA_AV_SCALER *rs = nullptr;
    for (const Bytes &p : SplitPackets(ReadFile(path), parser)) {
        unsigned char *planes[4] = {};
        int samples = 0, rate = 0, channels = 0, fmt = 0;
        int rc = Kesta_Ffmpeg_Audio_DecodeFrame(dec, p.data(), static_cast<int>(p.size()), planes, &samples, &rate,
                                                &channels, &fmt);
        EXPECT_EQ(rc, static_cast<int>(p.size()));
        if (samples <= 0) {
            continue;
        }
        if (rs == nullptr) {
            rs = Kesta_Ffmpeg_Audio_ScaleAlloc(channels, fmt, rate, dst_channels, 2, dst_rate);
            EXPECT_NE(rs, nullptr);
        }
        // Room for the block plus 256 samples per channel; 1024 stereo samples get 2560 shorts.
        // This suits output rates no higher than the source, as with the 48000 and 16000 used
        // here, and would have to grow for upsampling.
        std::vector<short> block(static_cast<size_t>(samples + 256) * dst_channels);
        const unsigned char *const src[4] = {planes[0], planes[1], planes[2], planes[3]};
        // Starts at a value that is no sample count, so a call that leaves it unwritten shows up
        // as a mismatch with n.
        int made = -2;
        int n = Kesta_Ffmpeg_Audio_ScaleFrame(rs, src, samples, reinterpret_cast<unsigned char *>(block.data()),
                                              samples + 256, &made);
        EXPECT_EQ(n, made);
        // The count is per channel, so it is multiplied by the channels to get shorts. Samples
        // still inside the resampler after the last packet are not drained, so the result may end
        // slightly early.
        pcm.insert(pcm.end(), block.begin(), block.begin() + static_cast<ptrdiff_t>(n) * dst_channels);
    }
    EXPECT_EQ(Kesta_Ffmpeg_Audio_ScaleFree(rs), 1);
    EXPECT_EQ(Kesta_Ffmpeg_Audio_DecoderFree(dec), 1);
    return pcm;
}

// Copies the bytes instead of casting the pointer, which avoids alignment and aliasing trouble. An
// odd last byte is dropped, and the s16le data is taken in host order, so a little-endian host is
// assumed.
std::vector<short> AsShorts(const Bytes &b) {
    std::vector<short> s(b.size() / 2);
    std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
}

TEST(AudioDecode, SamplesMatchFfmpeg) {
    struct Case {
        const char *name;
        int type;
        const char *parser;
        const char *args;
    };
    // The MP3 is written without an ID3v2 tag or Xing frame, so the file holds plain audio frames.
    const Case cases[] = {
        {"a.aac", 1, "aac", "-ac 2 -c:a aac -b:a 128k -f adts"},
        {"a.mp3", 2, "mp3", "-ac 2 -c:a libmp3lame -write_xing 0 -id3v2_version 0 -f mp3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = MakeStream(dir, c.name, "sine=frequency=440:sample_rate=48000:duration=2", c.args);
        std::vector<short> ref = AsShorts(kesta_test::Run("ffmpeg -nostdin -v error -i '" + path + "' -f s16le -"));
        std::vector<short> got = DecodeAudio(path, c.type, c.parser, 2, 48000);
        // At least 144000 shorts, or 1.5 of the 2 seconds in stereo, so that a nearly empty result
        // cannot pass the comparison over the shorter length.
        ASSERT_GT(got.size(), 48000u * 2 * 3 / 2);
        // Allows the ends to differ by 4608 shorts, which is two stereo MP3 frames of 1152 samples
        // per channel.
        ASSERT_NEAR(static_cast<double>(got.size()), static_cast<double>(ref.size()), 2 * 2304.0);
        size_t n = std::min(got.size(), ref.size());
        size_t off = 0;
        for (size_t i = 0; i < n; ++i) {
            // A difference of one step is taken as rounding. The counter moves only for larger
            // ones, and the first four are printed while the rest are just counted.
            if (std::abs(got[i] - ref[i]) > 1 && ++off < 5) {
                ADD_FAILURE() << "sample " << i << ": " << got[i] << " vs " << ref[i];
            }
        }
        EXPECT_EQ(off, 0u);

        // This pass mixes down and resamples by three to one, so it is judged by signal-to-noise
        // ratio rather than sample by sample.
        std::vector<short> mono = DecodeAudio(path, c.type, c.parser, 1, 16000);
        std::vector<short> mono_ref =
            AsShorts(kesta_test::Run("ffmpeg -nostdin -v error -i '" + path + "' -ar 16000 -ac 1 -f s16le -"));
        size_t m = std::min(mono.size(), mono_ref.size());
        ASSERT_GT(m, 16000u * 3 / 2);
        EXPECT_GT(Psnr16(mono.data(), mono_ref.data(), m), 40.0);
    }
}

TEST(AudioDecode, BadTypesAndCodes) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(Kesta_Ffmpeg_Audio_DecoderAlloc(3), nullptr);
    ST_KESTA_AV_SCALER *rs = Kesta_Ffmpeg_Audio_ScaleAlloc(5, 42, 8000, 1, 2, 16000);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("not support, uiAudioType[3]\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("not support, uiChannel[5]\n"), std::string::npos);
    EXPECT_NE(printed.find("not support, SampleFmt[42]\n"), std::string::npos);
    ASSERT_NE(rs, nullptr);  // taken as mono S16
    // Going from 8000 to 16000 doubles 800 samples to at most 1600. The resampler keeps a few back
    // for its filter, hence the range from above 1500 to 1600, and 1700 leaves spare room.
    std::vector<short> in(800, 1000), out(1700);
    const unsigned char *const src[1] = {reinterpret_cast<const unsigned char *>(in.data())};
    // The count pointer may be null; the return value carries the same number.
    int n = Kesta_Ffmpeg_Audio_ScaleFrame(rs, src, 800, reinterpret_cast<unsigned char *>(out.data()), 1700, nullptr);
    EXPECT_GT(n, 1500);
    EXPECT_LE(n, 1600);
    EXPECT_EQ(Kesta_Ffmpeg_Video_ScaleFree(rs), -1);  // a picture call refuses a resampler
    EXPECT_EQ(Kesta_Ffmpeg_Audio_ScaleFree(rs), 1);
    EXPECT_EQ(Kesta_Ffmpeg_Audio_ScaleFrame(rs, src, 800, reinterpret_cast<unsigned char *>(out.data()), 1700, &n), -1);
    // A zero source rate is refused outright, unlike the unknown channel count and sample format
    // above, which fall back to defaults.
    EXPECT_EQ(Kesta_Ffmpeg_Audio_ScaleAlloc(1, 2, 0, 1, 2, 16000), nullptr);
}

}  // namespace
}  // namespace kesta_test
