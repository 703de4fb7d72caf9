// The parameter-set parsers against ffprobe's reading of the same ffmpeg-made streams.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kesta.h"
#include "media_fixture.h"

#ifndef MAKE_SPS_SCRIPT
#error MAKE_SPS_SCRIPT must name tests/utility/media/make_sps.py
#endif

namespace kesta_test {
namespace {

// Reads the key=value lines ffprobe prints for the first video stream. A key that is absent reads
// as an empty string through operator[], so a comparison with a number fails instead of passing
// unnoticed.
std::map<std::string, std::string> Probe(const std::string &path) {
    std::map<std::string, std::string> fields;
    std::istringstream lines(RunText("ffprobe -v error -select_streams v:0 -show_entries "
                                     "stream=width,height,coded_width,coded_height,r_frame_rate -of default=nw=1 '" +
                                     path + "'"));
    std::string line;
    while (std::getline(lines, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) {
            fields[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return fields;
}

// Returns the first unit of the given type with its header still on. H.264 keeps the type in the
// low five bits of the first byte (0x67 gives 7); HEVC keeps it in the six bits above the lowest
// one (0x42 gives 33). Without a match the test is marked failed and the result is empty.
Bytes FirstNal(const std::string &path, bool hevc, int type) {
    for (const Bytes &nal : NalUnits(ReadFile(path))) {
        // Empty units have no first byte to read, so they are skipped before the type is taken.
        if (!nal.empty() && (hevc ? (nal[0] >> 1) & 0x3F : nal[0] & 0x1F) == type) {
            return nal;
        }
    }
    ADD_FAILURE() << "no NAL unit of type " << type << " in " << path;
    return {};
}

struct H264Case {
    const char *name;
    const char *size;
    const char *args;
    // False leaves the frame rate out of the comparison; the size is still checked.
    bool progressive;
};

TEST(H264Sps, SizeAndRateMatchFfprobe) {
    const H264Case cases[] = {
        {"720p.h264", "1280x720", "", true},
        {"1080p.h264", "1920x1080", "", true},  // 68 map units, cropped by 8 rows
        {"576i.h264", "720x576", "-flags +ildct+ilme -x264-params interlaced=1:tff=1", false},
    };
    for (const H264Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = MakeStream(dir, c.name, std::string("testsrc2=size=") + c.size + ":rate=25",
                                      std::string("-frames:v 3 -c:v libx264 -bf 0 -g 25 ") + c.args + " -f h264");
        std::map<std::string, std::string> want = Probe(path);
        Bytes sps = FirstNal(path, false, 7);
        // Starting at -1 keeps an output the parser left unset from matching ffprobe's value.
        int w = -1, h = -1, fps = -1;
        ASSERT_EQ(h264_decode_sps(sps.data(), static_cast<unsigned>(sps.size()), &w, &h, &fps), 0);
        EXPECT_EQ(std::to_string(w), want["width"]);
        // The cropped height is expected: 68 map units of 16 rows make 1088, less 8 gives 1080.
        EXPECT_EQ(std::to_string(h), want["height"]);
        if (c.progressive) {
            // ffprobe prints the rate as a fraction, so 25 frames per second has to read "25/1".
            EXPECT_EQ(std::to_string(fps) + "/1", want["r_frame_rate"]);
        }
    }
}

// Hand-written SPS spliced into an x264 stream: ffprobe decodes the stream and says what its size is.
TEST(H264Sps, HandWrittenScalingListsAndEmulationPrevention) {
    // For each mode the script writes two files: the stream with the new parameter set spliced in,
    // for ffprobe, and the parameter set alone, for the parser under test.
    for (const char *mode : {"scaling", "epb"}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        std::string src = MakeStream(dir, "src.h264", "testsrc2=size=1280x720:rate=25",
                                     "-frames:v 3 -c:v libx264 -bf 0 -g 25 -f h264");
        std::string out = dir.File("out.h264");
        std::string sps_path = dir.File("sps.bin");
        kesta_test::Run(std::string("python3 '") + MAKE_SPS_SCRIPT + "' " + mode + " '" + src + "' '" + out + "' '" + sps_path +
            "'");
        std::map<std::string, std::string> want = Probe(out);
        // ffprobe must accept the hand-written set first; otherwise a mismatch below could come
        // from the script and not from the parser.
        ASSERT_EQ(want["width"], "1280");
        ASSERT_EQ(want["height"], "720");
        Bytes sps = ReadFile(sps_path);
        int w = 0, h = 0, fps = 0;
        ASSERT_EQ(h264_decode_sps(sps.data(), static_cast<unsigned>(sps.size()), &w, &h, &fps), 0);
        EXPECT_EQ(w, 1280);
        EXPECT_EQ(h, 720);
        EXPECT_EQ(fps, 25);
    }
}

TEST(H264Sps, RefusedInput) {
    TempDir dir;
    std::string path =
        MakeStream(dir, "s.h264", "testsrc2=size=320x240:rate=25", "-frames:v 1 -c:v libx264 -bf 0 -f h264");
    // A picture parameter set (type 8) is a well-formed unit of the wrong type.
    Bytes pps = FirstNal(path, false, 8);
    int w = 7, h = 7, fps = 7;
    EXPECT_EQ(h264_decode_sps(pps.data(), static_cast<unsigned>(pps.size()), &w, &h, &fps), 1);
    // The outputs went in as 7, so a refusal has to clear them and not just leave them alone.
    EXPECT_EQ(w + h + fps, 0);
    // A valid pointer with no bytes, then a length with no pointer: each half of the argument pair
    // is refused by itself.
    EXPECT_EQ(h264_decode_sps(pps.data(), 0, &w, &h, &fps), 1);
    EXPECT_EQ(h264_decode_sps(nullptr, 5, &w, &h, &fps), 1);

    // 100000 reference-frame offsets: refused before any are read (the standard allows 255).
    std::string out = dir.File("o.h264"), sps_path = dir.File("cycle.bin");
    kesta_test::Run(std::string("python3 '") + MAKE_SPS_SCRIPT + "' cycle:100000 '" + path + "' '" + out + "' '" + sps_path + "'");
    Bytes cycle = ReadFile(sps_path);
    EXPECT_EQ(h264_decode_sps(cycle.data(), static_cast<unsigned>(cycle.size()), &w, &h, &fps), 1);

    // A run of 40 zero bits where an Exp-Golomb code is due.
    Bytes zeros = {0x67, 0x42, 0x00, 0x1E, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(h264_decode_sps(zeros.data(), static_cast<unsigned>(zeros.size()), &w, &h, &fps), 1);
}

// Both HEVC entry points get the same payload but report differently: H265_Decode_sps_Ex gives 0
// for success and 1 for refusal, h265_decode_sps gives 1 and -1. Both are held to the coded size,
// which is the size before cropping.
TEST(H265Sps, CodedSizeMatchesFfprobe) {
    for (const char *pix : {"yuv420p", "yuv420p10le"}) {
        SCOPED_TRACE(pix);
        TempDir dir;
        std::string path = MakeStream(dir, "s.hevc", "testsrc2=size=2560x1440:rate=25",
                                      std::string("-frames:v 1 -pix_fmt ") + pix +
                                          " -c:v libx265 -preset ultrafast -x265-params log-level=error -f hevc");
        std::map<std::string, std::string> want = Probe(path);
        Bytes nal = FirstNal(path, true, 33);
        // At least 23 bytes leave a payload of 21 or more, so the 19-byte call below passes a real
        // prefix.
        ASSERT_GT(nal.size(), 22u);
        // These parsers take the payload without the two-byte HEVC unit header, unlike the H.264
        // one, which gets its header byte too.
        const unsigned char *payload = nal.data() + 2;
        unsigned len = static_cast<unsigned>(nal.size() - 2);
        int w = 0, h = 0;
        EXPECT_EQ(H265_Decode_sps_Ex(payload, len, &w, &h), 0);
        EXPECT_EQ(std::to_string(w), want["coded_width"]);
        EXPECT_EQ(std::to_string(h), want["coded_height"]);
        // Cleared so that the second parser cannot pass on the first one's results.
        w = h = 0;
        EXPECT_EQ(h265_decode_sps(payload, len, &w, &h), 1);
        EXPECT_EQ(std::to_string(w), want["coded_width"]);
        EXPECT_EQ(std::to_string(h), want["coded_height"]);

        int uw = -7, uh = -7;
        EXPECT_EQ(h265_decode_sps(payload, 19, &uw, &uh), -1);
        // On this refusal the outputs keep their old values, where the H.264 parser zeroes them.
        EXPECT_EQ(uw, -7);
        EXPECT_EQ(uh, -7);

        Bytes seven(payload, payload + len);
        // The field sits in bits 3 to 1 of the first payload byte, and 0x0E sets all three. The
        // standard allows values up to 6.
        seven[0] |= 0x0E;  // sps_max_sub_layers_minus1 = 7
        EXPECT_EQ(H265_Decode_sps_Ex(seven.data(), len, &w, &h), 1);
        EXPECT_EQ(h265_decode_sps(seven.data(), len, &w, &h), -1);
    }
}

// Every prefix of real parameter sets, each in a buffer of exactly its size: the parsers end inside it (ASan
// reports any read past the end).
TEST(SpsParsers, EveryPrefixStaysInBounds) {
    TempDir dir;
    std::string h264 =
        MakeStream(dir, "s.h264", "testsrc2=size=1920x1080:rate=25", "-frames:v 1 -c:v libx264 -bf 0 -f h264");
    std::string hevc = MakeStream(dir, "s.hevc", "testsrc2=size=1920x1080:rate=25",
                                  "-frames:v 1 -c:v libx265 -preset ultrafast -x265-params log-level=error -f hevc");
    Bytes s264 = FirstNal(h264, false, 7);
    Bytes s265 = FirstNal(hevc, true, 33);
    // Drops the two-byte unit header, as the HEVC parsers expect the payload alone.
    s265.erase(s265.begin(), s265.begin() + 2);
    for (size_t n = 1; n <= s264.size(); ++n) {
        // A fresh heap block per length puts the first byte past the prefix outside the
        // allocation; a shorter length over the full buffer would hide an overrun.
        std::vector<unsigned char> exact(s264.begin(), s264.begin() + static_cast<ptrdiff_t>(n));
        int w, h, fps;
        int rc = h264_decode_sps(exact.data(), static_cast<unsigned>(n), &w, &h, &fps);
        // Either result is fine, since a cut behind the last field the parser needs may still
        // succeed. Only a value outside its convention fails.
        EXPECT_TRUE(rc == 0 || rc == 1) << n;
    }
    for (size_t n = 1; n <= s265.size(); ++n) {
        std::vector<unsigned char> exact(s265.begin(), s265.begin() + static_cast<ptrdiff_t>(n));
        int w, h;
        int a = H265_Decode_sps_Ex(exact.data(), static_cast<unsigned>(n), &w, &h);
        int b = h265_decode_sps(exact.data(), static_cast<unsigned>(n), &w, &h);
        EXPECT_TRUE((a == 0 || a == 1) && (b == 1 || b == -1)) << n;
    }
}

}  // namespace
}  // namespace kesta_test
