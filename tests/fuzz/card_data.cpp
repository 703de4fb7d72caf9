// A memory card's record data file on any content: the reader opens it or refuses it, every packet it gives fits
// the buffer with its header inside it, frames joined from the packets never pass their buffer, and a repair of the
// file leaves one that reads again with at most the index a file can hold.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "fuzz_util.h"
#include "media/file/md_card_store.h"

namespace {
int g_fd = -1;
char g_path[64];
uint8_t g_aucVideo[1 << 18], g_aucAudio[1 << 14];

// Reads every packet; the number of packets read, or -1 when the file did not open.
int ReadAll(uint32_t uiSeek) {
    stru_RCRD_FILE_READER *r = Rcrd_File_OpenReadHandle(g_path);
    if (r == nullptr) return -1;
    FUZZ_CHECK(r->uiIndexCnt <= RCRD_MAX_INDEX, "index %u", r->uiIndexCnt);
    uint32_t uiFound = 0;
    if (uiSeek != 0) Rcrd_File_SeekByTime(r, uiSeek, &uiFound);
    stru_RCRD_FRAME_ASM v, a;
    Rcrd_FrameAsm_Init(&v, g_aucVideo, sizeof(g_aucVideo), 1);
    Rcrd_FrameAsm_Init(&a, g_aucAudio, sizeof(g_aucAudio), 0);
    uint8_t auc[RCRD_PACKET_MAX];
    int n = 0, iCount = 0;
    for (int i = 0; i < 100000; ++i) {
        int iType = 0, iHead = 0, iFlags = 0;
        n = Rcrd_File_ReadPacket(r, auc, sizeof(auc), &iType, &iHead, &iFlags);
        if (n < 0) break;
        if (n == 0) continue;
        ++iCount;
        FUZZ_CHECK(n <= RCRD_PACKET_MAX && iHead <= n, "packet %d head %d", n, iHead);
        const bool bVideo = iType == RCRD_PKT_VIDEO;
        stru_RCRD_FRAME_INF inf = bVideo ? r->struVideo : r->struAudio;
        stru_RCRD_FRAME_ASM &m = bVideo ? v : a;
        if (Rcrd_FrameAsm_Add(&m, auc + iHead, static_cast<uint32_t>(n - iHead),
                              (iFlags & RCRD_FLAG_FIRST) ? &inf : nullptr) == 1) {
            FUZZ_CHECK(m.uiCopied == m.struInf.uiLen && m.uiCopied <= m.uiCap, "frame %u of %u", m.uiCopied,
                       m.struInf.uiLen);
        }
    }
    FUZZ_CHECK(n == -1 || n == RCRD_END, "read %d", n);
    Rcrd_File_CloseReadHandle(r);
    return iCount;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool bInit = Md_CardStoreInit() == 0;
    if (!bInit) return 0;
    if (g_fd < 0) {
        g_fd = memfd_create("card_data", 0);
        std::snprintf(g_path, sizeof(g_path), "/proc/self/fd/%d", g_fd);
    }
    if (ftruncate(g_fd, 0) != 0 || pwrite(g_fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    uint32_t uiSeek = 0;
    if (size >= 4) std::memcpy(&uiSeek, data + size - 4, 4);
    const int iBefore = ReadAll(uiSeek);
    uint32_t uiDur = 0, uiLast = 0;
    if (Rcrd_File_Repair(g_path, &uiDur, &uiLast) == 0 && iBefore >= 0) {
        FUZZ_CHECK(ReadAll(0) >= 0, "a repaired file that opened before no longer opens");
    }
    return 0;
}
