// Scaling of YUV 4:2:0 pictures: each plane lands where the layout puts it at the new size, and unusable sizes or
// pictures are refused without touching the output.
#include <gtest/gtest.h>

#include <vector>

#include "nimbal.h"

namespace {

// Lays the planes one after another: w*h bytes of y, then a quarter as many of u, then the same of
// v. For 64x48 that is y up to 3072, u up to 3840 and v up to 4608.
std::vector<unsigned char> Flat(int w, int h, unsigned char y, unsigned char u, unsigned char v) {
    const size_t n = static_cast<size_t>(w) * h;
    std::vector<unsigned char> p(n * 3 / 2);
    std::fill(p.begin(), p.begin() + n, y);
    std::fill(p.begin() + n, p.begin() + n * 5 / 4, u);
    std::fill(p.begin() + n * 5 / 4, p.end(), v);
    return p;
}

TEST(PictureScaleTest, EveryPlaneKeepsItsValueAtTheNewSize) {
    const std::vector<unsigned char> src = Flat(64, 48, 200, 50, 150);
    // Half size, double size, and a size of another shape whose chroma planes are 17x10, so an odd
    // plane width is met as well.
    for (auto [w, h] : {std::pair{32, 24}, std::pair{128, 96}, std::pair{34, 20}}) {
        std::vector<unsigned char> dst(static_cast<size_t>(w) * h * 3 / 2, 0);
        ASSERT_EQ(0, NQ_ScaleJpeg(src.data(), 64, 48, dst.data(), w, h)) << w << "x" << h;
        EXPECT_EQ(Flat(w, h, 200, 50, 150), dst) << w << "x" << h;
    }
}

TEST(PictureScaleTest, UnusablePicturesAndSizesAreRefused) {
    const std::vector<unsigned char> src = Flat(64, 48, 1, 2, 3);
    // The 7s are a marker: the comparison at the end fails if a refused call changed a single
    // byte.
    std::vector<unsigned char> dst(64 * 48 * 2, 7);
    // Each row spoils one argument of a 64x48 to 32x24 call: null source, null target, zero width,
    // negative width, odd source width, odd target height.
    struct Case {
        const unsigned char *pucSrc;
        int iSrcW, iSrcH;
        unsigned char *pucDst;
        int iDstW, iDstH;
    } cases[] = {{nullptr, 64, 48, dst.data(), 32, 24},    {src.data(), 64, 48, nullptr, 32, 24},
                 {src.data(), 0, 48, dst.data(), 32, 24},  {src.data(), 64, 48, dst.data(), -32, 24},
                 {src.data(), 63, 48, dst.data(), 32, 24}, {src.data(), 64, 48, dst.data(), 32, 25}};
    for (const Case &c : cases) {
        EXPECT_EQ(-1, NQ_ScaleJpeg(c.pucSrc, c.iSrcW, c.iSrcH, c.pucDst, c.iDstW, c.iDstH))
            << c.iSrcW << "x" << c.iSrcH << " -> " << c.iDstW << "x" << c.iDstH;
    }
    EXPECT_EQ(std::vector<unsigned char>(64 * 48 * 2, 7), dst);
}

}  // namespace
