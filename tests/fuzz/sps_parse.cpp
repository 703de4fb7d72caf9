// Sequence parameter sets from device streams: all three parsers end inside the input whatever it holds, and a
// size they report is a plausible picture.
#include <vector>

#include "fuzz_util.h"
#include "kesta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
    // Exactly the input's size, so ASan sees any byte read past it.
    std::vector<unsigned char> in(pucData, pucData + uiSize);
    unsigned len = static_cast<unsigned>(uiSize);
    int w = -1, h = -1, fps = -1;
    int rc = h264_decode_sps(in.data(), len, &w, &h, &fps);
    FUZZ_CHECK(rc == 0 || rc == 1, "h264 result %d", rc);
    FUZZ_CHECK(rc != 0 || (w > 0 && h > 0 && fps >= 0), "h264 size %dx%d at %d", w, h, fps);
    FUZZ_CHECK(rc == 0 || uiSize == 0 || (w == 0 && h == 0 && fps == 0), "h264 refused with %dx%d", w, h);
    w = h = -1;
    rc = H265_Decode_sps_Ex(in.data(), len, &w, &h);
    FUZZ_CHECK(rc == 0 || rc == 1, "h265 ex result %d", rc);
    FUZZ_CHECK(rc != 0 || (w >= 0 && h >= 0), "h265 ex size %dx%d", w, h);
    rc = h265_decode_sps(in.data(), len, &w, &h);
    FUZZ_CHECK(rc == 1 || rc == -1, "h265 result %d", rc);
    return 0;
}
