// The frame source is judged by ffmpeg: inputs made by ffmpeg, unit sizes and key flags from ffprobe.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "nimbal_double.h"
#include "nimbal_double_frames.h"

namespace {

// Collects the command's standard output until end of file. The exit status is dropped, so a
// failing command shows up only as text that does not match.
std::string Output(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
        out.append(buf, n);
    }
    pclose(p);
    return out;
}

// options goes unquoted into the ffmpeg command line, so one string can hold several arguments.
struct Input {
    const char *name;
    const char *options;
    int frames;
};

// Each input stresses a different way of splitting the stream: several slices that belong to one
// picture, delimiters between pictures, reordered pictures, and a lone frame.
TEST(FrameSource, UnitsMatchFfprobeAndRebuildTheFile) {
    char dir[] = "/tmp/orvel-frames-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const Input inputs[] = {
        {"gop25", "-bf 0 -g 25", 50},
        {"bframes", "-bf 2", 50},
        {"slices", "-x264-params slices=4", 50},
        {"aud", "-x264-params aud=1", 50},
        {"single", "", 1},
    };
    for (const Input &in : inputs) {
        SCOPED_TRACE(in.name);
        std::string file = std::string(dir) + "/" + in.name + ".h264";
        std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=25 -frames:v " +
                           std::to_string(in.frames) + " -c:v libx264 " + in.options + " -f h264 " + file;
        ASSERT_EQ(std::system(make.c_str()), 0) << make;

        nqd::FrameSource source;
        ASSERT_TRUE(source.open(file, 25));
        std::string count = Output("ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " +
                                file);
        // The newline is added because ffprobe ends its line with one: 50 units must equal "50\n".
        EXPECT_EQ(std::to_string(source.count()) + "\n", count);

        std::string packets = Output("ffprobe -v error -show_entries packet=size,flags -of csv=p=0 " + file);
        std::istringstream lines(packets);
        std::string rebuilt, line;
        std::ofstream joined(file + ".joined", std::ios::binary);
        // Has no bound of its own: it ends at the zero-length read or when an ASSERT fails.
        for (size_t n = 0;; ++n) {
            unsigned char *data = nullptr;
            int length = -1, type = -1;
            unsigned stamp = 0, pending = 0, sourceStamp = 0;
            ASSERT_EQ(source.read(&data, &length, &type, &stamp, &pending, &sourceStamp), 0);
            if (length == 0) {
                EXPECT_EQ(n, source.count()) << "length 0 only after the last unit";
                break;
            }
            ASSERT_TRUE(std::getline(lines, line)) << "more units than ffprobe's packets";
            std::string expected = std::to_string(length) + "," + (type == 1 ? "K_" : "__");
            // Compares only the prefix, such as "5000,K_" for a 5000-byte key unit, so flag
            // characters after that do not matter.
            EXPECT_EQ(line.substr(0, expected.size()), expected) << "unit " << n;
            // At 25 frames per second a unit lasts 1000 / 25 = 40 ms, so unit 3 is stamped 120.
            EXPECT_EQ(stamp, n * 40);
            EXPECT_EQ(sourceStamp, n * 40);
            // Counts the units left after this one: 49 for the first of 50, 0 for the last.
            EXPECT_EQ(pending, source.count() - n - 1);
            joined.write(reinterpret_cast<const char *>(data), length);
        }
        // Closing flushes the buffered bytes; otherwise cmp could read a short file.
        joined.close();
        EXPECT_EQ(std::system(("cmp -s " + file + " " + file + ".joined").c_str()), 0) << "units put together";
    }
    std::system((std::string("rm -rf ") + dir).c_str());
}

TEST(FrameSource, ScriptedResultsGiveNoFrame) {
    char path[] = "/tmp/orvel-frame-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // One whole unit of 7 bytes: a start code, then a NAL header whose low five bits (0x65 & 0x1F
    // = 5) mark an IDR slice, hence type 1 below.
    const unsigned char idr[] = {0, 0, 0, 1, 0x65, 0x88, 0x84};
    ASSERT_EQ(write(fd, idr, sizeof(idr)), static_cast<ssize_t>(sizeof(idr)));
    close(fd);
    nqd::reset();
    // Scripts the first and second reads. The third must still deliver the file's only unit at the
    // starting stamp, which shows that failed reads consume neither data nor time.
    nqd::scriptResultAt("FrameSource", 1, -1);
    nqd::scriptResultAt("FrameSource", 2, -100);
    nqd::FrameSource source;
    // The third argument shifts stamp to start at 1000, while sourceStamp still starts at 0.
    ASSERT_TRUE(source.open(path, 25, 1000));
    unsigned char *data = nullptr;
    // The starting values differ from the expected ones, so the checks fail if read leaves an
    // output untouched.
    int length = -1, type = 0;
    unsigned stamp = 0, pending = 9, sourceStamp = 0;
    EXPECT_EQ(source.read(&data, &length, &type, &stamp, &pending, &sourceStamp), -1);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(source.read(&data, &length, &type, &stamp, &pending, &sourceStamp), -100);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(source.read(&data, &length, &type, &stamp, &pending, &sourceStamp), 0);
    EXPECT_EQ(length, 7);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(stamp, 1000u) << "the task's time line";
    EXPECT_EQ(sourceStamp, 0u);
    EXPECT_EQ(pending, 0u);
    unlink(path);
}

}  // namespace
