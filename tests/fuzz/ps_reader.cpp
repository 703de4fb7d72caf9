// The private MPEG-PS reader on any file: open (index block, descriptor texts), the descriptions, every piece with a
// small and a large buffer, seeks by time. Only the reader's own codes come back and no piece is longer than the
// buffer or its frame.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "fuzz_util.h"
#include "media/file/md_ps_reader.h"

namespace {
int g_fd = -1;
char g_path[64];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (g_fd < 0) {
        g_fd = memfd_create("ps_reader", 0);
        std::snprintf(g_path, sizeof(g_path), "/proc/self/fd/%d", g_fd);
    }
    if (ftruncate(g_fd, 0) != 0 || pwrite(g_fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    stru_RD_MPEGPS_READER *r = Rd_MpegPs_OpenReader(g_path);
    if (r == nullptr) return 0;
    stru_MD_STREAM_INF v;
    stru_NQ_AUDIO_PARAM a;
    int des = Rd_MpegPs_GetStreamDes(r, &v, &a);
    FUZZ_CHECK(des == 0 || des == -1, "des %d", des);
    uint32_t first = 0, last = 0;
    FUZZ_CHECK(Rd_MpegPs_GetIndexTimes(r, &first, &last) == 0, "index times");
    std::vector<uint8_t> buf(70000);
    const uint32_t sizes[2] = {1500, 70000};
    for (int pass = 0; pass < 2; ++pass) {
        for (int n = 0; n < 100000; ++n) {
            uint32_t len = sizes[pass], kind = 0, ts = 0, flags = 0, flen = 0;
            int res = Rd_MpegPs_Read(r, buf.data(), &len, &kind, &ts, &flags, &flen);
            FUZZ_CHECK(res == 0 || res == -1 || res == RD_MPEGPS_END, "read %d", res);
            if (res != 0) break;
            FUZZ_CHECK(len <= sizes[pass] && len <= flen, "piece %u of a frame of %u", len, flen);
            FUZZ_CHECK(kind == RD_MPEGPS_VIDEO || kind == RD_MPEGPS_AUDIO, "kind %u", kind);
        }
        uint32_t found = 0;
        int s = Rd_MpegPs_SeekByTime(r, pass == 0 ? first + (last - first) / 2 : 0xFFFFFFFFu, &found);
        FUZZ_CHECK(s == 0 || s == -1, "seek %d", s);
        FUZZ_CHECK(s == -1 || first != 0 || last != 0 || found == 0, "seek %u without index times", found);
    }
    Rd_MpegPsCloseReader(r);
    return 0;
}
