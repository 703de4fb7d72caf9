// The MP4 reader on any file: the length and first-frame queries, the box walk and sample tables at open, then
// every sample, a seek and the length query. Only the reader's own codes come back, and every delivered sample lies inside the buffer size it asked for.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "fuzz_util.h"
#include "media/file/md_mp4_demuxer.h"

namespace {
int g_fd = -1;
char g_path[64];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (g_fd < 0) {
        g_fd = memfd_create("mp4_reader", 0);
        std::snprintf(g_path, sizeof(g_path), "/proc/self/fd/%d", g_fd);
    }
    if (ftruncate(g_fd, 0) != 0 || pwrite(g_fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    uint32_t ms = 0, w = 0, h = 0, codec = 0;
    int total = Md_Mp4DeMuxer_GetTotalTime(g_path, &ms, &w, &h, &codec);
    FUZZ_CHECK(total == 0 || total == -1 || total == -3, "total time %d", total);
    std::vector<unsigned char> first(4096);
    int got = Md_Mp4DeMuxer_GetFirstFrame(g_path, static_cast<uint32_t>(first.size()), first.data());
    FUZZ_CHECK(got == 0 || got == -1, "first frame %d", got);
    uint32_t buf_size = 0;
    uint32_t id = Md_Mp4DeMuxer_OpenFile(g_path, &buf_size);
    if (id == 0) return 0;
    std::vector<unsigned char> buf(buf_size);
    for (int pass = 0; pass < 2; ++pass) {
        uint32_t count, lens[MD_MP4_READ_UNITS], kind, time, offset, key;
        int r;
        while ((r = Md_Mp4DeMuxer_ReadFrame(id, buf.data(), &count, lens, &kind, &time, &offset, &key)) != 0) {
            FUZZ_CHECK(r == 1 || r == -2, "read %d", r);
            if (r != 1) continue;
            uint64_t sum = 0;
            for (uint32_t u = 0; u < count; ++u) sum += lens[u];
            FUZZ_CHECK(count >= 1 && count <= MD_MP4_READ_UNITS, "units %u", count);
            FUZZ_CHECK(offset + sum <= buf_size, "sample past the buffer");
        }
        Md_Mp4DeMuxer_SeekFile(id, size > 0 ? data[0] * 100u : 0);
    }
    Md_Mp4DeMuxer_CloseFile(id);
    return 0;
}
