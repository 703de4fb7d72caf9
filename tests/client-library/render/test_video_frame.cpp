// WVideoFrame: a new frame, the JPEG accessors, time stamps, and the layouts the decoder's write step leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "render_test_util.h"

namespace {

// Sizes, data pointers and time stamps all start at zero or null. The format is the exception: it
// starts at a real value, YUV420P, so the format alone does not tell whether a frame holds a
// picture.
TEST(VideoFrame, NewFrameHoldsNothing) {
    WVideoFrame f;
    EXPECT_EQ(f.getWidth(), 0);
    EXPECT_EQ(f.getHeight(), 0);
    EXPECT_EQ(f.getFormat(), win::FrameFormatYUV420P);
    EXPECT_EQ(f.getYLineSize(), 0);
    EXPECT_EQ(f.getULineSize(), 0);
    EXPECT_EQ(f.getVLineSize(), 0);
    EXPECT_EQ(f.getIFrameInterval(), 0);
    EXPECT_EQ(f.getYData(), nullptr);
    EXPECT_EQ(f.getUData(), nullptr);
    EXPECT_EQ(f.getVData(), nullptr);
    EXPECT_EQ(f.getJpgData(), nullptr);
    EXPECT_EQ(f.getJpgDataLen(), 0);
    EXPECT_EQ(f.getTimestamp(), 0);
    EXPECT_EQ(f.getMTimestamp(), 0);
    EXPECT_EQ(f.getEncodeName(), "");
    EXPECT_EQ(f.getFtp(), 0);
    EXPECT_EQ(f.getLocalBitrate(), 0);
}

TEST(VideoFrame, JpegAccessorsOnlyForTheJpegFormat) {
    WVideoFrame f;
    std::vector<unsigned char> bytes(5120, 0x5A);
    // The JPEG bytes go into the buffer that getYData() returns, so both accessors give the same
    // pointer, and the chroma pointers stay null.
    ASSERT_TRUE(orvel::writeJpeg(*f.getPrivate(), bytes.data(), bytes.size()));
    EXPECT_EQ(f.getJpgDataLen(), 5120);
    EXPECT_EQ(f.getJpgData(), f.getYData());
    EXPECT_EQ(f.getUData(), nullptr);
    EXPECT_EQ(f.getVData(), nullptr);
    // Only the format tag changes here and the 5120 bytes stay in the frame, so the null pointer
    // and zero length that follow come from the format check and not from a missing buffer.
    f.getPrivate()->format = win::FrameFormatYUV420P;
    EXPECT_EQ(f.getJpgData(), nullptr);
    EXPECT_EQ(f.getJpgDataLen(), 0);
}

// Seconds are the day base plus the milliseconds divided by 1000 and cut down: 1709251200 +
// 43200500 / 1000 = 1709294400, and 1999 ms gives 1. The millisecond stamp is dayBase * 1000 + ms
// and needs 64-bit arithmetic before the multiplication.
TEST(VideoFrame, TimeStampsFromDayBaseAndMilliseconds) {
    struct Case {
        int32_t dayBase;
        int64_t ms;
        int seconds;
        int64_t epochMs;
    } cases[] = {
        {0, 1999, 1, 1999},                                       // live: no day base
        {0, 0, 0, 0},
        {1709251200, 43200500, 1709294400, 1709251200LL * 1000 + 43200500},
        // A day of 2026: the day base in milliseconds is far above 2^31.
        {1797984000, 86399999, 1798070399, 1797984000LL * 1000 + 86399999},
    };
    for (const Case &c : cases) {
        WVideoFrame f;
        f.getPrivate()->dayBase = c.dayBase;
        f.getPrivate()->timeStamp = c.ms;
        EXPECT_EQ(f.getTimestamp(), c.seconds) << c.dayBase << " " << c.ms;
        EXPECT_EQ(f.getMTimestamp(), c.epochMs) << c.dayBase << " " << c.ms;
    }
}

// The write step packs planes read at any line size; judged against ffmpeg's own planes of the same picture.
TEST(VideoFrame, WriteStepPacksPlanarAndNv12Planes) {
    // Both sizes are even, so the halved chroma planes lose no row or column. Y takes 640 * 360 =
    // 230400 bytes and the chroma half of that, 345600 in all for either format.
    const int w = 640;
    const int h = 360;
    for (const char *fmt : {"yuv420p", "nv12"}) {
        SCOPED_TRACE(fmt);
        const bool nv12 = std::strcmp(fmt, "nv12") == 0;
        std::string raw = rtest::TempDir() + "/picture." + fmt;
        std::string cmd = std::string("ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360 -frames:v 1 -pix_fmt ") +
                          fmt + " -f rawvideo " + raw;
        // ffmpeg must be on the path. An ASSERT is used because without the raw picture there is
        // nothing to compare with.
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::ifstream in(raw, std::ios::binary);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(bytes.size(), static_cast<size_t>(w * h * 3 / 2));

        // The decoder's planes, each row followed by 32 bytes of padding.
        const int pad = 32;
        // NV12 keeps U and V interleaved in one plane, so a chroma row is 640 bytes (320 pairs),
        // against 320 bytes in each planar chroma plane.
        const int cw = nv12 ? w : w / 2;
        // The filler 0xEE lies behind each row, so a copy that took padding along would show up in
        // the final comparison.
        std::vector<unsigned char> y(static_cast<size_t>((w + pad) * h), 0xEE);
        std::vector<unsigned char> c1(static_cast<size_t>((cw + pad) * (h / 2)), 0xEE);
        std::vector<unsigned char> c2(static_cast<size_t>((cw + pad) * (h / 2)), 0xEE);
        const unsigned char *src = bytes.data();
        for (int r = 0; r < h; ++r) {
            std::memcpy(&y[static_cast<size_t>(r) * (w + pad)], src + r * w, w);
        }
        src += w * h;
        for (int r = 0; r < h / 2; ++r) {
            std::memcpy(&c1[static_cast<size_t>(r) * (cw + pad)], src + r * cw, cw);
            if (!nv12) {
                // The V plane follows the whole U plane in the raw file, 180 * 320 = 57600 bytes
                // after U begins.
                std::memcpy(&c2[static_cast<size_t>(r) * (cw + pad)], src + (h / 2) * cw + r * cw, cw);
            }
        }
        orvel::DecodedPicture pic;
        pic.plane[0] = y.data();
        pic.plane[1] = c1.data();
        // The test sets no format on the picture. NV12 shows only in the null third plane, its
        // zero line size and the wider chroma rows, and the frame must be tagged from these.
        pic.plane[2] = nv12 ? nullptr : c2.data();
        pic.lineSize[0] = w + pad;
        pic.lineSize[1] = cw + pad;
        pic.lineSize[2] = nv12 ? 0 : cw + pad;
        pic.width = w;
        pic.height = h;

        WVideoFrame f;
        ASSERT_EQ(orvel::writePicture(*f.getPrivate(), pic), orvel::WriteResult::Written);
        EXPECT_EQ(f.getFormat(), nv12 ? win::FrameFormatNV12 : win::FrameFormatYUV420P);
        EXPECT_EQ(f.getWidth(), w);
        EXPECT_EQ(f.getHeight(), h);
        // The stored line size is the bare width, 640, and not the 672 bytes per row of the
        // source.
        EXPECT_EQ(f.getYLineSize(), w);
        EXPECT_EQ(f.getULineSize(), nv12 ? w : w / 2);
        EXPECT_EQ(f.getUVLineSize(), f.getULineSize());
        EXPECT_EQ(f.getUData(), f.getUVData());
        EXPECT_EQ(f.getVLineSize(), nv12 ? 0 : w / 2);
        EXPECT_EQ(f.getVData() == nullptr, nv12);
        // The length is given explicitly because pixel bytes may be zero, which would end a C
        // string early.
        std::string packed(f.getYData(), static_cast<size_t>(w * h));
        if (nv12) {
            packed.append(f.getUVData(), static_cast<size_t>(w * h / 2));
        } else {
            packed.append(f.getUData(), static_cast<size_t>(w / 2 * h / 2));
            packed.append(f.getVData(), static_cast<size_t>(w / 2 * h / 2));
        }
        EXPECT_TRUE(packed == std::string(bytes.begin(), bytes.end())) << "packed planes differ from ffmpeg's";

        // The frame keeps its size for good: a picture of another size is not written.
        orvel::DecodedPicture other = pic;
        // The planes still hold enough data for a 320 wide picture, so the refusal rests on the
        // changed size alone.
        other.width = 320;
        EXPECT_EQ(orvel::writePicture(*f.getPrivate(), other), orvel::WriteResult::SizeChanged);
        EXPECT_EQ(f.getWidth(), w);
    }
}

TEST(VideoFrame, PicturePlanesThatCannotBeHadAreNotCopied) {
    // Only 64 bytes stand behind the three planes, so the write step has to give up before it
    // copies a row.
    static unsigned char row[64];
    orvel::DecodedPicture pic;
    pic.plane[0] = pic.plane[1] = pic.plane[2] = row;
    pic.lineSize[0] = pic.lineSize[1] = pic.lineSize[2] = 0;
    pic.width = 0x7FFFFFFF;  // Y alone would be 2^62 bytes
    pic.height = 0x7FFFFFFF;
    WVideoFrame f;
    EXPECT_EQ(orvel::writePicture(*f.getPrivate(), pic), orvel::WriteResult::NoMemory);
    // A failed write leaves the frame as new: no size is recorded for planes that were never
    // obtained.
    EXPECT_EQ(f.getWidth(), 0);
    EXPECT_EQ(f.getYData(), nullptr);
}

}  // namespace
