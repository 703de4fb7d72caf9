// A memory card's MPEG-PS file read as the card's playback and conversions read it, through a read handle: every
// piece fits the packet buffer, frames joined from the pieces with the handle's frame information never pass their
// buffer, and seeks and the first and last stamps work on any content.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_util.h"
#include "media/file/md_card_store.h"

namespace {
char g_path[64];  // a named file: the handle takes its reader from the ".ps" ending
void RemoveFile() { unlink(g_path); }
uint8_t g_aucVideo[1 << 18], g_aucAudio[1 << 14];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool bInit = Md_CardStoreInit() == 0;
    if (!bInit) return 0;
    if (g_path[0] == '\0') {
        std::snprintf(g_path, sizeof(g_path), "/tmp/fuzz_card_ps_%d.ps", static_cast<int>(getpid()));
        std::atexit(RemoveFile);
    }
    if (FILE *f = std::fopen(g_path, "wb")) {
        const bool bOk = std::fwrite(data, 1, size, f) == size;
        if (std::fclose(f) != 0 || !bOk) return 0;
    } else {
        return 0;
    }
    stru_RCRD_READ_HANDLE *h = Rcrd_Read_OpenFileByName(g_path);
    if (h == nullptr) return 0;
    uint32_t uiFirst = 0, uiLast = 0, uiFound = 0;
    FUZZ_CHECK(Rcrd_Read_GetFileTimeDes(h, &uiFirst, &uiLast) == 0, "time des of an open handle");
    if (size >= 4) {
        uint32_t uiSeek = 0;
        std::memcpy(&uiSeek, data + size - 4, 4);
        Rcrd_Read_SeekByTime(h, uiSeek, &uiFound);
    }
    stru_RCRD_FRAME_ASM v, a;
    Rcrd_FrameAsm_Init(&v, g_aucVideo, sizeof(g_aucVideo), 1);
    Rcrd_FrameAsm_Init(&a, g_aucAudio, sizeof(g_aucAudio), 0);
    uint8_t auc[RCRD_PACKET_MAX];
    int n = 0;
    for (int i = 0; i < 100000; ++i) {
        int iType = 0, iHead = -1, iFlags = 0;
        n = Rcrd_Read_ReadOnePackect(h, auc, sizeof(auc), &iType, &iHead, &iFlags);
        if (n < 0) break;
        if (n == 0) continue;
        FUZZ_CHECK(n <= RCRD_PACKET_MAX && iHead == 0, "piece %d head %d", n, iHead);
        const bool bVideo = iType == RCRD_PKT_VIDEO;
        FUZZ_CHECK(bVideo || iType == RCRD_PKT_AUDIO, "kind %d", iType);
        stru_RCRD_FRAME_INF inf{};
        if (bVideo) {
            Rcrd_Read_GetFrameInfo(h, &inf.uiLen, &inf.uiStamp, &inf.uiType);
        } else {
            Rcrd_Read_GetAudioFrameInfo(h, &inf.uiLen, &inf.uiStamp);
        }
        stru_RCRD_FRAME_ASM &m = bVideo ? v : a;
        if (Rcrd_FrameAsm_Add(&m, auc, static_cast<uint32_t>(n), (iFlags & RCRD_FLAG_FIRST) ? &inf : nullptr) == 1) {
            FUZZ_CHECK(m.uiCopied == m.struInf.uiLen && m.uiCopied <= m.uiCap, "frame %u of %u", m.uiCopied,
                       m.struInf.uiLen);
        }
    }
    FUZZ_CHECK(n == -1 || n == RCRD_END, "read %d", n);
    Rcrd_Read_CloseReadHandle(h);
    return 0;
}
