// MP4 conversions judged by ffprobe and ffmpeg: merging, re-encoding at another size in place, MJPEG to H.264, and a
// cut-short source that must stay as it was.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media_fixture.h"
#include "mediafile_support.h"
#include "nimbal.h"

using kesta_test::Bytes;
using kesta_test::RunText;
using kesta_test::TempDir;
using mediafile_test::Probe;

namespace {

// codec is pasted between the input and the output path, so it may carry muxer switches such as
// -movflags as well as encoder options.
std::string Mp4(const TempDir &dir, const std::string &name, const std::string &size, int seconds,
                const std::string &codec) {
    std::string path = dir.File(name);
    kesta_test::Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=25:duration=" +
                    std::to_string(seconds) + " " + codec + " '" + path + "'");
    return path;
}

// The pictures go to the null muxer and stderr is folded into the returned text, so "" means
// ffmpeg logged no error while decoding the whole file.
std::string DecodeErrors(const std::string &path) {
    return RunText("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1");
}

TEST(Mp4ConvertTest, MergingThreeTenSecondFilesGivesThemWithTwoJoins) {
    TempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back(Mp4(dir, "part" + std::to_string(i) + ".mp4", "320x240", 10,
                            "-c:v libx264 -profile:v baseline -bf 0 -g 25"));
    }
    // This path is only named, never written: a list entry that can't be opened must be passed
    // over without failing the merge of the other three.
    std::string missing = dir.File("missing.mp4");
    const char *list[4] = {files[0].c_str(), missing.c_str(), files[1].c_str(), files[2].c_str()};
    std::string out = dir.File("merged.mp4");
    // The duration follows from the joins: 3 x 10 s plus 2 x (60 - 40) ms = 30.04 s. The frame
    // count is 3 x 10 x 25 = 750, so no frame is lost or repeated.
    ASSERT_EQ(0, NQ_MergeMediaFile(list, 4, out.c_str()));
    // Each join is one 60 ms step in place of the files' 40 ms.
    EXPECT_NEAR(30.04, std::stod(Probe(out, "v:0", "stream=duration", false)), 0.02);
    EXPECT_EQ("750\n", Probe(out, "v:0", "stream=nb_read_frames", true));
    EXPECT_EQ("", DecodeErrors(out));

    // With no readable input at all the merge fails and mustn't leave an output behind; -1 as the
    // size shows that there is no such file.
    const char *none[1] = {missing.c_str()};
    std::string empty = dir.File("empty.mp4");
    EXPECT_EQ(-1, NQ_MergeMediaFile(none, 1, empty.c_str()));
    EXPECT_EQ(-1, Quil_FileSize(empty.c_str()));
}

TEST(Mp4ConvertTest, ResamplingKeepsTheFramesAndTheSameSizeTouchesNothing) {
    TempDir dir;
    std::string src = Mp4(dir, "r.mp4", "640x480", 2, "-c:v libx264 -profile:v baseline -bf 0 -g 25");
    Bytes before = kesta_test::ReadFile(src);
    // Asking for the size the file already has succeeds without a rewrite, which the byte
    // comparison shows; a re-encode would change the bytes.
    EXPECT_EQ(0, NQ_ResampleMp4File(src.c_str(), 640, 480));
    EXPECT_TRUE(before == kesta_test::ReadFile(src));

    // The result replaces the source, so the probe reads src again: 2 s x 25 = 50 frames at the
    // new size. Nothing named r.tmp may remain beside it.
    ASSERT_EQ(0, NQ_ResampleMp4File(src.c_str(), 320, 240));
    EXPECT_EQ("h264,320,240,50\n", Probe(src, "v:0", "stream=codec_name,width,height,nb_read_frames", true));
    EXPECT_EQ("", DecodeErrors(src));
    EXPECT_EQ(-1, Quil_FileSize(dir.File("r.tmp").c_str()));

    // These are the bytes of a good 640x480 MP4 under another extension, so the refusal comes from
    // the name and not from the content.
    std::string other = dir.Write("clip.bin", before);
    EXPECT_EQ(-1, NQ_ResampleMp4File(other.c_str(), 320, 240));
}

// The sample tables promise more than the file holds (moov in front, mdat cut): the source stays byte-identical.
TEST(Mp4ConvertTest, ACutShortSourceStaysAsItWas) {
    TempDir dir;
    std::string full = Mp4(dir, "full.mp4", "640x480", 2, "-c:v libx264 -profile:v baseline -bf 0 -movflags +faststart");
    Bytes data = kesta_test::ReadFile(full);
    // Cutting the tail removes sample data while the tables in front survive, so the loss shows up
    // in the samples and not in a missing moov.
    data.resize(data.size() * 2 / 3);
    std::string cut = dir.Write("cut.mp4", data);
    EXPECT_EQ(-1, NQ_ResampleMp4File(cut.c_str(), 320, 240));
    EXPECT_TRUE(data == kesta_test::ReadFile(cut));
    // A conversion that fails midway must also clear away its temporary file.
    EXPECT_EQ(-1, Quil_FileSize(dir.File("cut.tmp").c_str()));
}

TEST(Mp4ConvertTest, MjpegBecomesH264WithEveryFrame) {
    TempDir dir;
    std::string mjpeg = kesta_test::MakeStream(dir, "v.mjpeg", "testsrc2=size=320x240:rate=25:duration=2",
                                               "-c:v mjpeg -f mjpeg");
    // The picture count of the raw stream is what the converted file is measured against, so a
    // dropped or doubled picture fails the probe below.
    std::vector<Bytes> pics = kesta_test::SplitPackets(kesta_test::ReadFile(mjpeg), "mjpeg");
    std::string src = dir.File("mjpeg.mp4");
    // A raw MJPEG stream has no time stamps, so -r 25 before -i supplies them; -c copy keeps the
    // JPEG pictures as they are.
    kesta_test::Run("ffmpeg -nostdin -v error -y -f mjpeg -r 25 -i '" + mjpeg + "' -c copy -f mp4 '" + src + "'");
    std::string out = dir.File("h264.mp4");
    ASSERT_EQ(0, NQ_FormatMp4MjpegToH264(src.c_str(), out.c_str()));
    EXPECT_EQ("h264,320,240," + std::to_string(pics.size()) + "\n",
              Probe(out, "v:0", "stream=codec_name,width,height,nb_read_frames", true));
    EXPECT_EQ("", DecodeErrors(out));
    // A well-formed MP4 whose video is already H.264 is refused rather than copied.
    std::string h264 = Mp4(dir, "not_mjpeg.mp4", "320x240", 1, "-c:v libx264");
    EXPECT_EQ(-1, NQ_FormatMp4MjpegToH264(h264.c_str(), dir.File("x.mp4").c_str()));
}

}  // namespace
