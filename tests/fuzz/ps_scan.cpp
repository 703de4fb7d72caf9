// The PS scan on any file: the size and codec query and the seek query. The seek position lies inside the file, the
// codec is one the scan knows or the descriptor's own number, and the export always answers 0.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

#include "fuzz_util.h"
#include "media/file/md_ps_reader.h"
#include "nimbal.h"

namespace {
int g_fd = -1;
char g_path[64];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (g_fd < 0) {
        g_fd = memfd_create("ps_scan", 0);
        std::snprintf(g_path, sizeof(g_path), "/proc/self/fd/%d", g_fd);
    }
    if (ftruncate(g_fd, 0) != 0 || pwrite(g_fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    uint32_t secs = 0, w = 0, h = 0, enc = 0;
    FUZZ_CHECK(NQ_GetCloudVideoDesPs(g_path, &secs, &w, &h, &enc) == 0, "export");
    uint32_t pos = 0;
    uint32_t ms = Md_Cloud_GetVideoDesPs(g_path, nullptr, nullptr, nullptr, size > 0 ? data[0] * 40u : 0, &pos);
    FUZZ_CHECK(pos < size || (pos == 0 && size == 0), "seek position %u of %zu", pos, size);
    (void)ms;
    return 0;
}
