// The cloud PS file's trailing index ("idex"): a block that passes the check holds at most 511 entries in host
// order, each time in ms.
#include <cstring>

#include "fuzz_util.h"
#include "media/cloud/md_cloud_session.h"

namespace {
stru_MD_CLOUD_STREAM_TASK g_s;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
    std::memset(&g_s, 0, sizeof(g_s));
    std::memcpy(g_s.aucIdx, pucData, uiSize < MD_CLOUD_IDX_LEN ? uiSize : MD_CLOUD_IDX_LEN);
    if (Md_Cloud_CheckPsIndex(&g_s) == 0) {
        uint32_t n = 0;
        std::memcpy(&n, g_s.aucIdx + 12, 4);
        FUZZ_CHECK(n <= 511 && g_s.uiIdxValid == 1, "count %u", n);
    }
    return 0;
}
